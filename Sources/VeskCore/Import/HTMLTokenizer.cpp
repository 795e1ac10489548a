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
    qsizetype start(qsizetype i) const { return m_starts[size_t(i)]; }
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

namespace {

// Both scans below read a tag's inner text forward, one character (cluster) at a time, without a table of
// its characters: an image's inner text holds its whole data URI, often many kilobytes, of which only the
// first few characters and the quotes are looked at. They read a view, so the tokenizer passes the inner
// text where it stands in the page instead of a copy of it.
QString tagNameIn(QStringView text)
{
    const qsizetype n = text.size();
    unicode::GraphemeWalker walker(text);
    qsizetype start = 0;
    while (start < n && unicode::isSpaceOrTab(unicode::scalarAt(text, start)))
        start = walker.next(start);
    // The name stops at the first character that is neither "-" nor a letter or number, so before any
    // spaces or tabs that end the text.
    qsizetype stop = start;
    while (stop < n) {
        const qsizetype next = walker.next(stop);
        const bool hyphen = next == stop + 1 && text[stop] == u'-';
        if (!hyphen && !htmlIsLetterOrNumber(unicode::scalarAt(text, stop)))
            break;
        stop = next;
    }
    return unicode::lowercased(text.mid(start, stop - start));
}

QHash<QString, QString> attributesIn(QStringView text)
{
    QHash<QString, QString> attributes;
    const qsizetype n = text.size();
    // Positions are UTF-16 offsets, always at a character boundary.
    unicode::GraphemeWalker walker(text);
    const auto next = [&walker](qsizetype p) { return walker.next(p); };
    const auto is = [&text, n](qsizetype p, char16_t unit) {
        return p < n && text[p] == unit && unicode::isGraphemeBoundary(text, p + 1);
    };
    const auto isWhiteSpace = [&text, n](qsizetype p) {
        return p < n && unicode::isWhiteSpaceProperty(unicode::scalarAt(text, p));
    };
    qsizetype p = 0;
    while (p < n && !isWhiteSpace(p))
        p = next(p);
    if (p >= n)
        return attributes;
    for (;;) {
        while (p < n && (isWhiteSpace(p) || is(p, u'/')))
            p = next(p);
        const qsizetype nameStart = p;
        while (p < n && !isWhiteSpace(p) && !is(p, u'=') && !is(p, u'/'))
            p = next(p);
        if (p == nameStart)
            break;
        const QString name = unicode::lowercased(text.mid(nameStart, p - nameStart));
        while (p < n && isWhiteSpace(p))
            p = next(p);
        if (p >= n || !is(p, u'=')) {
            attributes.insert(name, QString());
            continue;
        }
        ++p;
        while (p < n && isWhiteSpace(p))
            p = next(p);
        QStringView value;
        if (is(p, u'"') || is(p, u'\'')) {
            const char16_t quote = text[p].unicode();
            const qsizetype valueStart = ++p;
            p = unicode::indexOfLoneUnit(text, quote, p);
            value = text.mid(valueStart, p - valueStart);
            if (p < n)
                ++p;
        } else {
            const qsizetype valueStart = p;
            while (p < n && !isWhiteSpace(p) && !is(p, u'>'))
                p = next(p);
            value = text.mid(valueStart, p - valueStart);
        }
        attributes.insert(name, decodeEntities(value.toString()));
    }
    return attributes;
}

} // namespace

QString tagName(const QString& inner)
{
    return tagNameIn(inner);
}

QHash<QString, QString> parseAttributes(const QString& inner)
{
    return attributesIn(inner);
}

std::vector<Token> tokenize(const QString& html)
{
    // Positions are UTF-16 offsets. Every character the tokenizer looks for ("<", ">", "!", "?", "-", "/" and
    // the letters of "</script" and "</style") is one unit, and a unit that stands alone is a whole character
    // (cluster), so the page is searched unit by unit and cluster boundaries are asked about only where such
    // a unit is found: no table per character is built over a page of many megabytes.
    std::vector<Token> tokens;
    const QStringView text(html);
    const qsizetype n = text.size();
    const auto is = [&text, n](qsizetype at, char16_t unit) {
        return at >= 0 && at < n && text[at] == unit && unicode::isLoneUnitCluster(text, at);
    };
    // The first ">" at or after a position, or n. The positions asked about never go back, so an answer is
    // kept until a later position passes it: a text with many "<" and no ">" after them costs one scan.
    qsizetype foundClose = -1;
    const auto nextClose = [&](qsizetype from) {
        if (foundClose < from)
            foundClose = unicode::indexOfLoneUnit(text, u'>', from);
        return foundClose;
    };

    qsizetype bufferStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > bufferStart)
            tokens.push_back(Token::makeText(text.mid(bufferStart, end - bufferStart).toString()));
    };
    qsizetype i = 0;
    while (i < n) {
        i = unicode::indexOfLoneUnit(text, u'<', i);
        if (i >= n)
            break;
        if (is(i + 1, u'!') && is(i + 2, u'-') && is(i + 3, u'-')) {
            flush(i);
            qsizetype k = i + 4;
            for (;; ++k) {
                k = text.indexOf(u"-->", k);
                if (k < 0 || (is(k, u'-') && is(k + 1, u'-') && is(k + 2, u'>')))
                    break;
            }
            i = k >= 0 ? k + 3 : n;
            bufferStart = i;
            continue;
        }
        if (is(i + 1, u'!') || is(i + 1, u'?')) {
            flush(i);
            const qsizetype close = nextClose(i);
            i = close < n ? close + 1 : n;
            bufferStart = i;
            continue;
        }
        const qsizetype j = nextClose(i + 1);
        // A tag begins with an ASCII letter (a start tag) or "/" (an end tag) right after the "<".
        const char16_t first = i + 1 < n ? text[i + 1].unicode() : 0;
        const bool opensTag = is(i + 1, u'/') || (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
        if (j >= n || !opensTag) {
            // A "<" that no letter or "/" follows ("a < b", "x<=0", "<-"), or that no ">" follows anywhere,
            // is text, as HTML reads it.
            ++i;
            continue;
        }
        flush(i);
        const QStringView inner = text.mid(i + 1, j - i - 1);
        if (inner.startsWith(u'/')) {
            tokens.push_back(Token::makeClose(tagNameIn(inner.mid(unicode::nextGraphemeBoundary(inner, 0)))));
            i = j + 1;
            bufferStart = i;
            continue;
        }
        const QString name = tagNameIn(inner);
        const bool endsWithSlash = j - 1 > i && is(j - 1, u'/');
        const bool selfClosing = endsWithSlash || isVoidElement(name);
        tokens.push_back(Token::makeOpen(name, attributesIn(inner), selfClosing));
        i = j + 1;
        if (name == u"script" || name == u"style") {
            // Skip the content up to "</name" in any letter case, then past the next ">".
            const QString closer = QStringLiteral("</") + name;
            const qsizetype length = closer.size();
            qsizetype k = i;
            bool found = false;
            for (;; ++k) {
                k = unicode::indexOfLoneUnit(text, u'<', k);
                if (k + length > n)
                    break;
                qsizetype m = 1;
                while (m < length && text[k + m].toLower() == closer[m] && unicode::isLoneUnitCluster(text, k + m))
                    ++m;
                if (m == length) {
                    found = true;
                    break;
                }
            }
            const qsizetype end = found ? nextClose(k) : n;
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

namespace {

// Whether a "<" followed by `c` may begin Markdown's inline HTML or a URI autolink.
bool opensMarkupAfterLessThan(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'/' || c == U'!' || c == U'?';
}

} // namespace

namespace {

bool isASCIIPunctuationScalar(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Whether the text from `at` (just after an "&") reads as the rest of a character reference in Markdown:
// "#" and 1 to 7 digits, "#x" and 1 to 6 hexadecimal digits, or a name of ASCII letters and digits; then ";".
// Any name is taken, known or not: a backslash before an "&" that needed none shows the same "&".
bool startsCharacterReference(const QString& text, qsizetype at)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isHex = [&](QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    enum class Form { name, decimal, hexadecimal };
    qsizetype i = at;
    Form form = Form::name;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        form = Form::decimal;
        if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
            ++i;
            form = Form::hexadecimal;
        }
    } else if (i >= text.size() || !isLetter(text[i])) {
        return false;
    }
    const qsizetype longest = form == Form::name ? 32 : form == Form::decimal ? 7 : 6;
    const auto accepts = [&](QChar c) {
        return form == Form::name ? isLetter(c) || isDigit(c) : form == Form::decimal ? isDigit(c) : isHex(c);
    };
    const qsizetype first = i;
    while (i < text.size() && i - first < longest && accepts(text[i]))
        ++i;
    return i > first && i < text.size() && text[i] == u';';
}

} // namespace

QString escapeInline(const QString& text)
{
    // Most runs hold no marker at all: they come back without a cluster pass.
    const bool hasMarker = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'*' || u == u'_' || u == u'`' || u == u'[' || u == u']' || u == u'<' || u == u'\\' || u == u'&' || u == u'~';
    });
    if (!hasMarker)
        return text;
    const HTMLClusters chars(text);
    QString out;
    out.reserve(text.size() + 8);
    qsizetype tildeRunEnd = 0;
    bool escapeTildes = false;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        // GitHub's strikethrough pairs runs of one or two tildes of equal length: those are escaped whole,
        // longer runs ("~~~~" under a plain-text heading) never strike and stay as they are.
        if (chars.is(i, u'~') && i >= tildeRunEnd) {
            tildeRunEnd = i;
            while (tildeRunEnd < chars.size() && chars.is(tildeRunEnd, u'~'))
                ++tildeRunEnd;
            escapeTildes = tildeRunEnd - i <= 2;
        }
        // A "<" before an ASCII letter, "/", "!" or "?" may open a tag, a comment, a declaration or an
        // autolink, which a Markdown reader hides or turns into markup: text such as "<xsl:sort>" keeps its
        // brackets shown. One at the end of a run is escaped too, since the next run's text follows it there.
        // Any other "<" ("a <= b", "<-") reads as itself and is left alone.
        const bool opensMarkup = chars.is(i, u'<') && (i + 1 == chars.size() || opensMarkupAfterLessThan(chars.firstScalar(i + 1)));
        // A backslash escapes the ASCII punctuation after it (the next run's first character, at the end of
        // a run). One before white space may come to end a line, where the white space is trimmed and a hard
        // break ("\") or a cell's "<br>" follows it. Elsewhere ("C:\Users") it reads as itself.
        const bool escapingBackslash = chars.is(i, u'\\')
            && (i + 1 == chars.size() || isASCIIPunctuationScalar(chars.firstScalar(i + 1)) || chars.isWhiteSpace(i + 1));
        if (opensMarkup || escapingBackslash || (chars.is(i, u'&') && startsCharacterReference(text, chars.start(i) + 1))
            || chars.is(i, u'*') || chars.is(i, u'_') || chars.is(i, u'`') || chars.is(i, u'[') || chars.is(i, u']') || (chars.is(i, u'~') && escapeTildes))
            out += u'\\';
        out += chars.range(i, i + 1);
    }
    return out;
}

} // namespace vesk::HTMLToMarkdown
