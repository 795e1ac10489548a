#include "Import/CSVTable.h"

#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

bool csvIsBlankRow(const QStringList& row)
{
    return row.size() == 1 && unicode::trimSpaces(row.first()).isEmpty();
}

} // namespace

CSVTable CSVTable::parse(const QString& input)
{
    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');

    std::vector<QStringList> parsed;
    QString field;
    QStringList row;
    bool inQuotes = false;
    unicode::GraphemeWalker walker(text);
    qsizetype position = 0;
    const auto isUnit = [&](qsizetype at, qsizetype end, char16_t unit) { return end - at == 1 && text[at] == unit; };
    while (position < text.size()) {
        const qsizetype end = walker.next(position);
        const QStringView character = QStringView(text).mid(position, end - position);
        if (inQuotes) {
            if (isUnit(position, end, u'"')) {
                if (end < text.size()) {
                    const qsizetype afterNext = walker.next(end);
                    if (isUnit(end, afterNext, u'"')) {
                        field += u'"';
                        position = afterNext;
                        continue;
                    }
                }
                inQuotes = false;
            } else {
                field += character;
            }
        } else if (isUnit(position, end, u'"')) {
            inQuotes = true;
        } else if (isUnit(position, end, u',')) {
            row.append(field);
            field.clear();
        } else if (isUnit(position, end, u'\n')) {
            row.append(field);
            parsed.push_back(row);
            field.clear();
            row.clear();
        } else {
            field += character;
        }
        position = end;
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        parsed.push_back(row);
    }
    std::erase_if(parsed, csvIsBlankRow);

    CSVTable table;
    if (parsed.empty())
        return table;
    for (const QString& name : parsed.front())
        table.headers.append(unicode::trimmedSpaces(name));
    table.rows.assign(std::make_move_iterator(parsed.begin() + 1), std::make_move_iterator(parsed.end()));
    return table;
}

std::optional<QString> CSVTable::value(const QString& header, const QStringList& row) const
{
    const QString wanted = unicode::caseFolded(header);
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (unicode::caseFolded(headers[i]) != wanted)
            continue;
        if (i >= row.size())
            return std::nullopt;
        const QString trimmed = unicode::trimmedWhitespaceAndNewlines(row[i]);
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }
    return std::nullopt;
}

} // namespace vesk
