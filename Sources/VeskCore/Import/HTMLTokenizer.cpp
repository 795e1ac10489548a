// The lexical layer of the HTML converter: tokens, tag names, attributes, character references, white
// space and inline escaping, all over user-perceived characters.

#include "Import/HTMLToMarkdown.h"

#include "Markdown/UnicodeText.h"

#include <QSet>

#include <unicode/uchar.h>

#include <array>
#include <utility>

namespace vesk::HTMLToMarkdown {

namespace {

// The extended grapheme clusters of a text as UTF-16 start offsets; character i is
// [starts[i], starts[i + 1]). Positions below count characters.
class HTMLClusters {
public:
    explicit HTMLClusters(QStringView text)
        : m_text(text)
    {
        m_starts.reserve(size_t(text.size()) + 1);
        unicode::GraphemeWalker walker(text);
        qsizetype position = 0;
        while (position < text.size()) {
            m_starts.push_back(position);
            position = walker.next(position);
        }
        m_starts.push_back(text.size());
    }

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // Whether character i is exactly the one code unit `unit`.
    bool is(qsizetype i, char16_t unit) const
    {
        return m_starts[size_t(i) + 1] - m_starts[size_t(i)] == 1 && m_text[m_starts[size_t(i)]] == unit;
    }
    char32_t firstScalar(qsizetype i) const { return unicode::scalarAt(m_text, m_starts[size_t(i)]); }
    QStringView range(qsizetype from, qsizetype to) const
    {
        return m_text.mid(m_starts[size_t(from)], m_starts[size_t(to)] - m_starts[size_t(from)]);
    }
    bool isWhiteSpace(qsizetype i) const { return unicode::isWhiteSpaceProperty(firstScalar(i)); }

private:
    QStringView m_text;
    std::vector<qsizetype> m_starts;
};

bool htmlIsLetterOrNumber(char32_t c)
{
    const int8_t type = u_charType(UChar32(c));
    return u_isalpha(UChar32(c)) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

const QHash<QString, char32_t>& namedEntities()
{
    static const QHash<QString, char32_t> table{
        {QStringLiteral("amp"), 0x26},      {QStringLiteral("lt"), 0x3C},      {QStringLiteral("gt"), 0x3E},
        {QStringLiteral("quot"), 0x22},     {QStringLiteral("apos"), 0x27},    {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("ndash"), 0x2013},  {QStringLiteral("mdash"), 0x2014}, {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("lsquo"), 0x2018},  {QStringLiteral("rsquo"), 0x2019}, {QStringLiteral("ldquo"), 0x201C},
        {QStringLiteral("rdquo"), 0x201D},  {QStringLiteral("bull"), 0x2022},  {QStringLiteral("middot"), 0xB7},
        {QStringLiteral("copy"), 0xA9},     {QStringLiteral("reg"), 0xAE},     {QStringLiteral("trade"), 0x2122},
        {QStringLiteral("deg"), 0xB0},      {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("pound"), 0xA3},
        {QStringLiteral("yen"), 0xA5},      {QStringLiteral("times"), 0xD7},   {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("laquo"), 0xAB},    {QStringLiteral("raquo"), 0xBB},   {QStringLiteral("sect"), 0xA7},
        {QStringLiteral("para"), 0xB6},     {QStringLiteral("dagger"), 0x2020}, {QStringLiteral("permil"), 0x2030},
        {QStringLiteral("prime"), 0x2032},  {QStringLiteral("frac12"), 0xBD},  {QStringLiteral("frac14"), 0xBC},
    };
    return table;
}

// References that decode without their ";", tried in this order.
constexpr std::array<std::pair<const char16_t*, char32_t>, 5> entitiesWithoutSemicolon{{
    {u"quot", 0x22}, {u"nbsp", 0xA0}, {u"amp", 0x26}, {u"lt", 0x3C}, {u"gt", 0x3E}}};

void appendScalar(QString& out, char32_t c)
{
    out.append(QString::fromUcs4(&c, 1));
}

// A number of a character reference: digits in `base` with at most one leading sign, read as an
// unsigned 32-bit value ("-0" reads as 0; any other negative, an overflow or no digits do not read).
std::optional<quint32> referenceNumber(QStringView digits, int base)
{
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar unit : digits) {
        const char16_t c = unit.unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint32(value);
}

std::optional<char32_t> decodeReferenceBody(QStringView body)
{
    if (body.startsWith(u'#')) {
        QStringView rest = body.mid(1);
        int base = 10;
        if (rest.startsWith(u'x') || rest.startsWith(u'X')) {
            base = 16;
            rest = rest.mid(1);
        }
        const std::optional<quint32> value = referenceNumber(rest, base);
        if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF))
            return std::nullopt;
        return char32_t(*value);
    }
    const auto& table = namedEntities();
    if (const auto found = table.constFind(unicode::lowercased(body)); found != table.constEnd())
        return *found;
    return std::nullopt;
}

// Whether character i, just after a "<", begins a tag: an ASCII letter (a start tag) or "/" (an end tag).
bool opensTag(const HTMLClusters& chars, qsizetype i)
{
    if (i >= chars.size())
        return false;
    if (chars.is(i, u'/'))
        return true;
    const char32_t c = chars.firstScalar(i);
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

} // namespace

bool isVoidElement(const QString& name)
{
    static const QSet<QString> names{QStringLiteral("br"),   QStringLiteral("hr"),    QStringLiteral("img"),
                                     QStringLiteral("input"), QStringLiteral("meta"), QStringLiteral("link"),
                                     QStringLiteral("col"),  QStringLiteral("area"),  QStringLiteral("base"),
                                     QStringLiteral("source"), QStringLiteral("wbr")};
    return names.contains(name);
}

bool isRunSplitTag(const QString& name)
{
    // Headings are blocks: two headings in a row are two headings, never one run split in two.
    static const QSet<QString> names{QStringLiteral("b"),  QStringLiteral("strong"), QStringLiteral("i"),
                                     QStringLiteral("em"), QStringLiteral("s"),      QStringLiteral("strike"),
                                     QStringLiteral("del"), QStringLiteral("u"),     QStringLiteral("code")};
    return names.contains(name);
}

QString tagName(const QString& inner)
{
    const HTMLClusters chars(inner);
    qsizetype start = 0;
    qsizetype end = chars.size();
    while (start < end && unicode::isSpaceOrTab(chars.firstScalar(start)))
        ++start;
    while (end > start && unicode::isSpaceOrTab(chars.firstScalar(end - 1)))
        --end;
    qsizetype stop = start;
    while (stop < end && (chars.is(stop, u'-') || htmlIsLetterOrNumber(chars.firstScalar(stop))))
        ++stop;
    return unicode::lowercased(chars.range(start, stop));
}

QHash<QString, QString> parseAttributes(const QString& inner)
{
    QHash<QString, QString> attributes;
    const HTMLClusters chars(inner);
    const qsizetype n = chars.size();
    qsizetype p = 0;
    while (p < n && !chars.isWhiteSpace(p))
        ++p;
    if (p >= n)
        return attributes;
    for (;;) {
        while (p < n && (chars.isWhiteSpace(p) || chars.is(p, u'/')))
            ++p;
        const qsizetype nameStart = p;
        while (p < n && !chars.isWhiteSpace(p) && !chars.is(p, u'=') && !chars.is(p, u'/'))
            ++p;
        if (p == nameStart)
            break;
        const QString name = unicode::lowercased(chars.range(nameStart, p));
        while (p < n && chars.isWhiteSpace(p))
            ++p;
        if (p >= n || !chars.is(p, u'=')) {
            attributes.insert(name, QString());
            continue;
        }
        ++p;
        while (p < n && chars.isWhiteSpace(p))
            ++p;
        QStringView value;
        if (p < n && (chars.is(p, u'"') || chars.is(p, u'\''))) {
            const char16_t quote = chars.is(p, u'"') ? u'"' : u'\'';
            const qsizetype valueStart = ++p;
            while (p < n && !chars.is(p, quote))
                ++p;
            value = chars.range(valueStart, p);
            if (p < n)
                ++p;
        } else {
            const qsizetype valueStart = p;
            while (p < n && !chars.isWhiteSpace(p) && !chars.is(p, u'>'))
                ++p;
            value = chars.range(valueStart, p);
        }
        attributes.insert(name, decodeEntities(value.toString()));
    }
    return attributes;
}

std::vector<Token> tokenize(const QString& html)
{
    std::vector<Token> tokens;
    const HTMLClusters chars(html);
    const qsizetype n = chars.size();
    // nextClose[i]: the first ">" at or after character i, or n. One backward pass makes every search for
    // the end of a tag constant time, so unmatched "<" cost nothing extra.
    std::vector<qsizetype> nextClose(size_t(n) + 1, n);
    for (qsizetype i = n - 1; i >= 0; --i)
        nextClose[size_t(i)] = chars.is(i, u'>') ? i : nextClose[size_t(i) + 1];

    qsizetype bufferStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > bufferStart)
            tokens.push_back(Token::makeText(chars.range(bufferStart, end).toString()));
    };
    qsizetype i = 0;
    while (i < n) {
        if (!chars.is(i, u'<')) {
            ++i;
            continue;
        }
        if (i + 3 < n && chars.is(i + 1, u'!') && chars.is(i + 2, u'-') && chars.is(i + 3, u'-')) {
            flush(i);
            qsizetype k = i + 4;
            while (k + 2 < n && !(chars.is(k, u'-') && chars.is(k + 1, u'-') && chars.is(k + 2, u'>')))
                ++k;
            i = k + 2 < n ? k + 3 : n;
            bufferStart = i;
            continue;
        }
        if (i + 1 < n && (chars.is(i + 1, u'!') || chars.is(i + 1, u'?'))) {
            flush(i);
            const qsizetype close = nextClose[size_t(i)];
            i = close < n ? close + 1 : n;
            bufferStart = i;
            continue;
        }
        const qsizetype j = nextClose[size_t(i) + 1];
        if (j >= n || !opensTag(chars, i + 1)) {
            // A "<" that no letter or "/" follows ("a < b", "x<=0", "<-"), or that no ">" follows anywhere,
            // is text, as HTML reads it.
            ++i;
            continue;
        }
        flush(i);
        const QString inner = chars.range(i + 1, j).toString();
        if (inner.startsWith(u'/')) {
            tokens.push_back(Token::makeClose(tagName(inner.mid(unicode::nextGraphemeBoundary(inner, 0)))));
            i = j + 1;
            bufferStart = i;
            continue;
        }
        const QString name = tagName(inner);
        const bool endsWithSlash = j - 1 > i && chars.is(j - 1, u'/');
        const bool selfClosing = endsWithSlash || isVoidElement(name);
        tokens.push_back(Token::makeOpen(name, parseAttributes(inner), selfClosing));
        i = j + 1;
        if (name == u"script" || name == u"style") {
            // Skip the content up to "</name" in any letter case, then past the next ">".
            const QString closer = QStringLiteral("</") + name;
            const qsizetype length = closer.size();
            qsizetype k = i;
            bool found = false;
            for (; k + length <= n; ++k) {
                qsizetype m = 0;
                while (m < length) {
                    const QStringView c = chars.range(k + m, k + m + 1);
                    if (c.size() != 1 || QChar::toLower(c.front().unicode()) != closer[m].unicode())
                        break;
                    ++m;
                }
                if (m == length) {
                    found = true;
                    break;
                }
            }
            const qsizetype end = found ? nextClose[size_t(k)] : n;
            i = end < n ? end + 1 : n;
        }
        bufferStart = i;
    }
    flush(n);
    return tokens;
}

std::vector<Token> coalesceSplitRuns(const std::vector<Token>& tokens)
{
    std::vector<Token> merged;
    merged.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == Token::Kind::close && isRunSplitTag(token.text) && i + 1 < tokens.size()) {
            const Token& next = tokens[i + 1];
            if (next.kind == Token::Kind::open && next.text == token.text && !next.selfClosing) {
                ++i;
                continue;
            }
        }
        merged.push_back(token);
    }
    return merged;
}

QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    const HTMLClusters chars(text);
    const qsizetype n = chars.size();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < n) {
        if (!chars.is(i, u'&')) {
            out += chars.range(i, i + 1);
            ++i;
            continue;
        }
        qsizetype semicolon = -1;
        for (qsizetype k = i + 1; k < n && k <= i + 11; ++k) {
            if (chars.is(k, u';')) {
                semicolon = k;
                break;
            }
        }
        if (semicolon >= 0) {
            if (const std::optional<char32_t> c = decodeReferenceBody(chars.range(i + 1, semicolon))) {
                appendScalar(out, *c);
                i = semicolon + 1;
            } else {
                out += u'&';
                ++i;
            }
            continue;
        }
        bool decoded = false;
        for (const auto& [name, scalar] : entitiesWithoutSemicolon) {
            const QStringView wanted(name);
            qsizetype m = 0;
            while (m < wanted.size() && i + 1 + m < n && chars.is(i + 1 + m, wanted[m].unicode()))
                ++m;
            if (m == wanted.size()) {
                appendScalar(out, scalar);
                i += 1 + m;
                decoded = true;
                break;
            }
        }
        if (!decoded) {
            out += u'&';
            ++i;
        }
    }
    return out;
}

QString collapseWhitespace(const QString& text)
{
    // A run of printable ASCII without spaces has nothing to collapse and no cluster of more than one unit
    // that could start with white space.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
    if (plain)
        return text;
    // In ASCII text every character is one unit, apart from CR LF, which is white space either way.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString out;
        out.reserve(text.size());
        bool inAsciiRun = false;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u' ' || (u >= 0x09 && u <= 0x0D)) {
                if (!inAsciiRun)
                    out += u' ';
                inAsciiRun = true;
            } else {
                out += c;
                inAsciiRun = false;
            }
        }
        return out;
    }
    const HTMLClusters chars(text);
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars.isWhiteSpace(i)) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += chars.range(i, i + 1);
            inRun = false;
        }
    }
    return out;
}

QString escapeInline(const QString& text)
{
    // Most runs hold no marker at all: they come back without a cluster pass.
    const bool hasMarker = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'*' || u == u'_' || u == u'`' || u == u'[' || u == u']';
    });
    if (!hasMarker)
        return text;
    const HTMLClusters chars(text);
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars.is(i, u'*') || chars.is(i, u'_') || chars.is(i, u'`') || chars.is(i, u'[') || chars.is(i, u']'))
            out += u'\\';
        out += chars.range(i, i + 1);
    }
    return out;
}

} // namespace vesk::HTMLToMarkdown
