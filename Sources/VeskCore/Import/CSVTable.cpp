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
    // The text is walked where it lies, never copied: a table as large as the file it came from is all
    // the memory a parse adds. Each field is gathered in one reused buffer and stored at its exact size.
    QStringView text(input);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);

    std::vector<QStringList> parsed;
    QString field;
    QStringList row;
    bool inQuotes = false;
    // A field's characters not yet copied into `field`: the run [runStart, position).
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype upTo) {
        if (upTo > runStart)
            field.append(text.mid(runStart, upTo - runStart));
    };
    const auto endField = [&] {
        row.append(QString(field.constData(), field.size()));
        field.truncate(0);
    };
    const auto endRow = [&] {
        endField();
        parsed.push_back(std::move(row));
        row = QStringList();
        row.reserve(parsed.front().size());
    };
    unicode::GraphemeWalker walker(text);
    qsizetype position = 0;
    const auto isUnit = [&](qsizetype at, qsizetype end, char16_t unit) { return end - at == 1 && text[at] == unit; };
    // CR LF, CR and LF each end a line ("\r\n" is one user-perceived character).
    const auto isLineEnd = [&](qsizetype at, qsizetype end) {
        return isUnit(at, end, u'\n') || isUnit(at, end, u'\r') || (end - at == 2 && text[at] == u'\r' && text[at + 1] == u'\n');
    };
    while (position < text.size()) {
        const qsizetype end = walker.next(position);
        if (inQuotes) {
            if (isUnit(position, end, u'"')) {
                flushRun(position);
                if (end < text.size()) {
                    const qsizetype afterNext = walker.next(end);
                    if (isUnit(end, afterNext, u'"')) {
                        field += u'"';
                        position = runStart = afterNext;
                        continue;
                    }
                }
                inQuotes = false;
                runStart = end;
            } else if (isLineEnd(position, end) && !isUnit(position, end, u'\n')) {
                // A line break inside a field is kept as LF, whichever way the file wrote it.
                flushRun(position);
                field += u'\n';
                runStart = end;
            }
        } else if (isUnit(position, end, u'"')) {
            flushRun(position);
            inQuotes = true;
            runStart = end;
        } else if (isUnit(position, end, u',')) {
            flushRun(position);
            endField();
            runStart = end;
        } else if (isLineEnd(position, end)) {
            flushRun(position);
            endRow();
            runStart = end;
        }
        position = end;
    }
    flushRun(position);
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        parsed.push_back(std::move(row));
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
