#include "Import/CSVTable.h"

#include "Markdown/UnicodeText.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace vesk {

// Walks the text a piece at a time, storing each field's characters as it goes. Every piece but the last
// ends just after a line feed, where a user-perceived character always ends, so each piece is walked on
// its own and only the fields are kept.
class CSVTable::Parser {
public:
    void walk(QStringView text, bool last);
    CSVTable finish();

private:
    void append(QStringView characters);
    void endField();
    void endRow();

    CSVTable m_table;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    bool m_started = false;
    bool m_inQuotes = false;
    bool m_haveHeaders = false;
    size_t m_rowStart = 0;       // the current row's first field in m_fields
    qsizetype m_fieldStart = 0;  // the current field's first byte in m_characters
};

void CSVTable::Parser::append(QStringView characters)
{
    QByteArray& out = m_table.m_characters;
    const qsizetype at = out.size();
    out.resize(at + m_encoder.requiredSpace(characters.size()));
    char* end = m_encoder.appendToBuffer(out.data() + at, characters);
    out.truncate(end - out.constData());
}

void CSVTable::Parser::endField()
{
    const qsizetype end = m_table.m_characters.size();
    m_table.m_fields.push_back(Field{m_fieldStart, end - m_fieldStart});
    m_fieldStart = end;
}

void CSVTable::Parser::endRow()
{
    std::vector<Field>& fields = m_table.m_fields;
    // A row of one field that is empty or only spaces and tabs is a blank line: it is dropped.
    if (fields.size() - m_rowStart == 1 && unicode::trimSpaces(m_table.field(m_rowStart)).isEmpty()) {
        m_fieldStart = fields.back().offset;
        m_table.m_characters.truncate(m_fieldStart);
        fields.pop_back();
        return;
    }
    if (!m_haveHeaders) {
        // The first row that is not blank names the columns.
        m_haveHeaders = true;
        for (size_t i = m_rowStart; i < fields.size(); ++i)
            m_table.headers.append(unicode::trimmedSpaces(m_table.field(i)));
        fields.clear();
        m_table.m_characters.truncate(0);
        m_fieldStart = 0;
        return;
    }
    m_table.m_rowEnds.push_back(fields.size());
    m_rowStart = fields.size();
}

void CSVTable::Parser::walk(QStringView text, bool last)
{
    // The characters of the current field not yet stored: the run [runStart, position).
    qsizetype runStart = 0;
    if (!m_started) {
        m_started = true;
        if (text.startsWith(QChar(0xFEFF)))
            runStart = 1;
    }
    const auto flushRun = [&](qsizetype upTo) {
        if (upTo > runStart)
            append(text.mid(runStart, upTo - runStart));
    };
    unicode::GraphemeWalker walker(text);
    qsizetype position = runStart;
    const auto isUnit = [&](qsizetype at, qsizetype end, char16_t unit) { return end - at == 1 && text[at] == unit; };
    // CR LF, CR and LF each end a line ("\r\n" is one user-perceived character).
    const auto isLineEnd = [&](qsizetype at, qsizetype end) {
        return isUnit(at, end, u'\n') || isUnit(at, end, u'\r') || (end - at == 2 && text[at] == u'\r' && text[at + 1] == u'\n');
    };
    while (position < text.size()) {
        const qsizetype end = walker.next(position);
        if (m_inQuotes) {
            if (isUnit(position, end, u'"')) {
                flushRun(position);
                // A piece ends with a line feed: a quote is never its last character but in the last piece.
                if (end < text.size()) {
                    const qsizetype afterNext = walker.next(end);
                    if (isUnit(end, afterNext, u'"')) {
                        append(u"\"");
                        position = runStart = afterNext;
                        continue;
                    }
                }
                m_inQuotes = false;
                runStart = end;
            } else if (isLineEnd(position, end) && !isUnit(position, end, u'\n')) {
                // A line break inside a field is kept as LF, whichever way the file wrote it.
                flushRun(position);
                append(u"\n");
                runStart = end;
            }
        } else if (isUnit(position, end, u'"')) {
            flushRun(position);
            m_inQuotes = true;
            runStart = end;
        } else if (isUnit(position, end, u',')) {
            flushRun(position);
            endField();
            runStart = end;
        } else if (isLineEnd(position, end)) {
            flushRun(position);
            endField();
            endRow();
            runStart = end;
        }
        position = end;
    }
    // A field still open goes on in the next piece.
    flushRun(position);
    if (last && (m_table.m_characters.size() > m_fieldStart || m_table.m_fields.size() > m_rowStart)) {
        endField();
        endRow();
    }
}

CSVTable CSVTable::Parser::finish()
{
    if (!m_haveHeaders)
        return CSVTable();
    m_table.m_characters.squeeze();
    m_table.m_fields.shrink_to_fit();
    m_table.m_rowEnds.shrink_to_fit();
    return std::move(m_table);
}

namespace {

// The length of the last bytes of `bytes` that begin a UTF-8 sequence without ending it (0 when the bytes
// end on a whole sequence or with bytes no sequence begins with, which the decoder then refuses).
qsizetype csvIncompleteUTF8Tail(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = uchar(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead lies further back
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

CSVTable CSVTable::parse(QStringView text)
{
    Parser parser;
    parser.walk(text, true);
    return parser.finish();
}

std::optional<CSVTable> CSVTable::parseFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Each block handed to the decoder ends on a whole sequence, so a sequence cut at the end of the file
    // is an error rather than state left behind. The decoded text is walked up to its last line feed; the
    // rest waits for the next block.
    QStringDecoder decoder(QStringDecoder::Utf8);
    Parser parser;
    constexpr qsizetype blockSize = qsizetype(1) << 20;
    QByteArray block(blockSize, Qt::Uninitialized);
    qsizetype carried = 0; // the start of a sequence the last block cut, moved to the front of this one
    QString pending;
    for (;;) {
        const qint64 read = file.read(block.data() + carried, blockSize - carried);
        if (read < 0)
            return std::nullopt;
        if (read == 0) {
            if (carried > 0)
                return std::nullopt;
            break;
        }
        const qsizetype filled = carried + qsizetype(read);
        const qsizetype whole = filled - csvIncompleteUTF8Tail(QByteArrayView(block.constData(), filled));
        pending += decoder.decode(QByteArrayView(block.constData(), whole));
        if (decoder.hasError())
            return std::nullopt;
        carried = filled - whole;
        std::memmove(block.data(), block.constData() + whole, size_t(carried));
        if (const qsizetype lineFeed = pending.lastIndexOf(u'\n'); lineFeed >= 0) {
            parser.walk(QStringView(pending).first(lineFeed + 1), false);
            pending.remove(0, lineFeed + 1);
        }
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    parser.walk(pending, true);
    return parser.finish();
}

QString CSVTable::Row::operator[](qsizetype column) const
{
    Q_ASSERT(column >= 0 && column < m_count);
    return m_table->field(m_first + size_t(column));
}

QStringList CSVTable::Row::toStringList() const
{
    QStringList list;
    list.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        list.append((*this)[i]);
    return list;
}

QString CSVTable::field(size_t index) const
{
    const Field& field = m_fields[index];
    return QString::fromUtf8(m_characters.constData() + field.offset, field.length);
}

CSVTable::Row CSVTable::row(size_t index) const
{
    const size_t first = index == 0 ? 0 : m_rowEnds[index - 1];
    return Row(this, first, qsizetype(m_rowEnds[index] - first));
}

std::vector<QStringList> CSVTable::rowLists() const
{
    std::vector<QStringList> rows;
    rows.reserve(rowCount());
    for (size_t i = 0; i < rowCount(); ++i)
        rows.push_back(row(i).toStringList());
    return rows;
}

std::optional<QString> CSVTable::value(const QString& header, const Row& row) const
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
