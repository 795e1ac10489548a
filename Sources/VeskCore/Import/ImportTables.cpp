#include "Import/ImportTables.h"

#include <algorithm>

namespace vesk::importtables {

QStringList markdownLines(const std::vector<QStringList>& allRows)
{
    std::vector<QStringList> rows;
    for (const QStringList& row : allRows) {
        if (!row.isEmpty())
            rows.push_back(row);
    }
    if (rows.empty())
        return {};
    qsizetype width = 0;
    for (const QStringList& row : rows)
        width = std::max(width, row.size());
    const auto line = [width](QStringList row) {
        while (row.size() < width)
            row.append(QString());
        for (QString& cell : row)
            cell.replace(u'|', QStringLiteral("\\|"));
        return QStringLiteral("| ") + row.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList lines;
    lines.append(line(rows.front()));
    lines.append(u'|' + QStringLiteral(" --- |").repeated(width));
    for (size_t i = 1; i < rows.size(); ++i)
        lines.append(line(rows[i]));
    return lines;
}

QString folded(const std::vector<QStringList>& rows)
{
    QStringList rowTexts;
    for (const QStringList& row : rows) {
        if (!row.isEmpty())
            rowTexts.append(row.join(QStringLiteral(" | ")));
    }
    return rowTexts.join(QStringLiteral(" / "));
}

} // namespace vesk::importtables
