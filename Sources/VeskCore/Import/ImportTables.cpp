/*
 * Writes rows of cell texts as a pipe table or as one folded line, and tells for finished Markdown
 * whether an offset lies in a table row. Both writers drop rows without cells first, so such a row
 * never becomes the header. TableRows collects the row ranges once in its constructor and contains
 * then just searches them, while wikilinkInCell works from the link's text alone.
 */
#include "Import/ImportTables.h"

#include "Editor/MarkdownTable.h"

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
    // The row is taken by value, so padding and escaping change a copy. With width 3, the cells
    // "a|b" and "c" become "| a\|b | c |  |".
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

TableRows::TableRows(QStringView text)
{
    // A text without a "|" holds no table: most notes are passed over without a scan.
    if (!text.contains(u'|'))
        return;
    for (const MarkdownTable::Table& table : MarkdownTable::tables(text, std::nullopt, std::nullopt)) {
        for (const MarkdownTable::Row& row : table.rows)
            m_rows.push_back(row.line);
    }
}

bool TableRows::contains(qsizetype offset) const
{
    // The rows are in text order and do not overlap: the last row starting at or before the offset decides.
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), offset,
                                        [](qsizetype position, const TextRange& row) { return position < row.location; });
    // An offset before the first row, or an empty list, gives begin(), which has no predecessor to
    // look at.
    return after != m_rows.begin() && std::prev(after)->contains(offset);
}

QString wikilinkInCell(const QString& link)
{
    const qsizetype open = link.indexOf(QStringLiteral("[["));
    // In "[[a|b]]" the bar is at 3 and the result is "[[a\|b]]". A bar found here is at least 2,
    // so reading the character before it is in range.
    const qsizetype bar = open < 0 ? -1 : link.indexOf(u'|', open + 2);
    if (bar < 0 || link[bar - 1] == u'\\')
        return link;
    QString escaped = link;
    escaped.insert(bar, u'\\');
    return escaped;
}

} // namespace vesk::importtables
