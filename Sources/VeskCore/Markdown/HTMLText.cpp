#include "Markdown/HTMLText.h"

#include "Markdown/HTMLEntities.h"
#include "Markdown/UnicodeText.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

namespace vesk {

namespace {

// MARK: - Characters and lines

bool isSimpleUnit(char16_t c) { return c < 0x80 && c != u'\r'; }

// The offset `count` characters (grapheme clusters) into the text, or -1 when the text has at most
// `count` characters. ASCII text, the common case, never reaches ICU.
qsizetype offsetAfterCharacters(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return -1; // never more characters than units
    bool simple = true;
    for (qsizetype k = 0; k <= count && simple; ++k)
        simple = isSimpleUnit(text[k].unicode());
    if (simple)
        return count;
    unicode::GraphemeWalker walker(text);
    qsizetype position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        position = walker.next(position);
        if (position >= text.size())
            return -1;
    }
    return position;
}

qsizetype characterCount(QStringView text)
{
    for (QChar c : text) {
        if (!isSimpleUnit(c.unicode()))
            return unicode::graphemeCount(text);
    }
    return text.size();
}

QStringView droppingLeadingSpaces(QStringView text)
{
    qsizetype k = 0;
    while (k < text.size() && text[k] == u' ')
        ++k;
    return text.mid(k);
}

bool isHTMLSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// MARK: - Element tables

const QSet<QString>& rawTextElements()
{
    static const QSet<QString> names{"script", "style", "xmp", "iframe", "noembed", "noframes"};
    return names;
}

const QSet<QString>& blockElements()
{
    static const QSet<QString> names{"address", "article", "aside", "blockquote", "body", "center", "dialog",
                                     "div", "dl", "fieldset", "figcaption", "figure", "footer", "form", "header",
                                     "hgroup", "main", "nav", "p", "section", "summary", "details", "legend",
                                     "menu", "search"};
    return names;
}

// For an element whose end tag may be left out: the start tags that close it.
const QSet<QString>* optionalEndClosers(const QString& open)
{
    static const QHash<QString, QSet<QString>> table{
        {"p", {"p", "div", "ul", "ol", "table", "section", "article", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
               "blockquote", "header", "footer", "nav", "aside", "form", "hr", "dl", "details", "main"}},
        {"li", {"li"}},
        {"dt", {"dt", "dd"}},
        {"dd", {"dt", "dd"}},
        {"option", {"option", "optgroup"}},
        {"td", {"td", "th", "tr"}},
        {"th", {"td", "th", "tr"}},
        {"tr", {"tr"}},
    };
    const auto it = table.constFind(open);
    return it == table.constEnd() ? nullptr : &it.value();
}

// End tags that end the skipping of a hidden element whose own end tag may be left out.
bool closesSkippedOptionalEnd(const QString& name)
{
    static const QSet<QString> extra{"table", "tbody", "tr", "ul", "ol", "dl", "select"};
    return blockElements().contains(name) || extra.contains(name);
}

int headingLevelOf(const QString& name)
{
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return name[1].unicode() - u'0';
    return 0;
}

// What a tag name means to the scanner, looked up once per tag instead of comparing the name against
// every table in turn.
enum class Tag {
    other, rawText, noscript, title, textarea, plaintext, foreign, br, paragraph, img, heading, li, list,
    lineItem, tr, cell, pre,
};

struct TagInfo {
    Tag tag = Tag::other;
    bool isVoid = false;
    bool block = false; // a name of blockElements (a paragraph break at its start and end)
};

TagInfo classify(const QString& name)
{
    static const QHash<QString, TagInfo> table = [] {
        QHash<QString, TagInfo> made;
        for (const QString& raw : rawTextElements())
            made[raw].tag = Tag::rawText;
        for (const QString& block : blockElements()) {
            made[block].tag = Tag::paragraph;
            made[block].block = true;
        }
        made["hr"].tag = Tag::paragraph;
        made["table"].tag = Tag::paragraph;
        made["noscript"].tag = Tag::noscript;
        made["title"].tag = Tag::title;
        made["textarea"].tag = Tag::textarea;
        made["plaintext"].tag = Tag::plaintext;
        made["svg"].tag = Tag::foreign;
        made["math"].tag = Tag::foreign;
        made["br"].tag = Tag::br;
        made["img"].tag = Tag::img;
        for (const char* heading : {"h1", "h2", "h3", "h4", "h5", "h6"})
            made[heading].tag = Tag::heading;
        made["li"].tag = Tag::li;
        made["ul"].tag = Tag::list;
        made["ol"].tag = Tag::list;
        for (const char* item : {"dt", "dd", "option", "caption"})
            made[item].tag = Tag::lineItem;
        made["tr"].tag = Tag::tr;
        made["td"].tag = Tag::cell;
        made["th"].tag = Tag::cell;
        made["pre"].tag = Tag::pre;
        made["listing"].tag = Tag::pre;
        for (const QString& element : HTMLEntities::voidElements())
            made[element].isVoid = true;
        return made;
    }();
    return table.value(name);
}

// MARK: - Scanner

// Reads UTF-8 bytes once, appending to one output buffer. Positions are byte offsets into `b` and `out`.
class PageTextScanner {
public:
    PageTextScanner(const char* bytes, qsizetype size, bool scriptingEnabled)
        : b(bytes), n(size), scriptingEnabled(scriptingEnabled)
    {
        out.reserve(size / 4);
    }

    HTMLExtract run();

private:
    // An attribute as byte ranges of the tag; its value is decoded only when asked for.
    struct Attribute {
        qsizetype nameStart = 0, nameLength = 0;
        qsizetype valueStart = 0, valueLength = 0;
        bool nameASCII = true;
    };

    const char* const b;
    const qsizetype n;
    const bool scriptingEnabled;
    qsizetype i = 0;
    QByteArray out;
    int pendingBreak = 0;
    bool pendingSpace = false;
    bool atLineStart = true;
    int preDepth = 0;
    int listDepth = 0;
    int svgDepth = 0;
    int cellInRow = 0;
    std::optional<QString> skipName;
    int skipCount = 0;
    int headingLevel = 0;
    qsizetype headingTextStart = 0;
    QList<HTMLExtract::Heading> headings;
    std::optional<QString> title;
    std::optional<QString> firstH1;
    std::vector<Attribute> attributes; // of the tag being read, reused
    bool selfClosing = false;

    bool skipping() const { return skipName.has_value(); }

    // Output
    void flush();
    void output(const char* bytes, qsizetype length)
    {
        flush();
        out.append(bytes, length);
        atLineStart = false;
    }
    void text(const char* bytes, qsizetype length);
    void text(const QString& decoded)
    {
        const QByteArray utf8 = decoded.toUtf8();
        text(utf8.constData(), utf8.size());
    }
    void lineBreak() { owedBreak(1); }
    void paragraphBreak() { owedBreak(2); }
    void owedBreak(int kind)
    {
        if (headingLevel == 0) {
            pendingBreak = std::max(pendingBreak, kind);
            pendingSpace = false;
        } else {
            pendingSpace = true;
        }
    }

    // Markup
    void tag();
    void startTag(const QString& tagName);
    void endTag(const QString& tagName);
    const QString& readName();
    QString name; // of the tag being read
    void readAttributes();
    std::optional<QString> attr(QStringView name) const;
    bool isHidden(const QString& name) const;
    std::pair<qsizetype, qsizetype> findEndTag(const QString& name) const;
    std::optional<std::pair<char32_t, qsizetype>> reference(qsizetype at) const;
    void comment();
    void skipPast(const char* sequence, qsizetype length);
    bool match(const char* sequence) const;
    bool matchCI(const char* sequence) const;
    void closeHeading();
    HTMLExtract finish();
};

HTMLExtract PageTextScanner::run()
{
    while (i < n) {
        const char c = b[i];
        if (c == '&') {
            if (skipping()) {
                ++i;
                continue;
            }
            const auto ref = reference(i);
            if (!ref) {
                text("&", 1);
                ++i;
                continue;
            }
            i += ref->second;
            if (ref->first == 0x00A0) {
                if (preDepth == 0)
                    pendingSpace = true;
                else
                    text(" ", 1);
            } else {
                const char32_t scalar = ref->first;
                text(QString::fromUcs4(&scalar, 1));
            }
        } else if (c == '<') {
            tag();
        } else {
            qsizetype end = i + 1;
            while (end < n && b[end] != '&' && b[end] != '<')
                ++end;
            if (!skipping())
                text(b + i, end - i);
            i = end;
        }
    }
    return finish();
}

void PageTextScanner::flush()
{
    if (pendingBreak >= 1 && !out.isEmpty()) {
        int have = 0;
        for (qsizetype k = out.size() - 1; k >= 0 && out[k] == '\n' && have < pendingBreak; --k)
            ++have;
        for (; have < pendingBreak; ++have)
            out.append('\n');
        atLineStart = true;
    }
    pendingBreak = 0;
    if (pendingSpace && !atLineStart && !out.isEmpty())
        out.append(' ');
    pendingSpace = false;
}

// The text rules, byte by byte; runs of ordinary bytes are appended in one piece (after the first,
// flush() has nothing left to do).
void PageTextScanner::text(const char* bytes, qsizetype length)
{
    qsizetype k = 0;
    while (k < length) {
        const unsigned char c = static_cast<unsigned char>(bytes[k]);
        if (c > 0x20 && c != 0x7F) {
            qsizetype end = k + 1;
            while (end < length) {
                const unsigned char d = static_cast<unsigned char>(bytes[end]);
                if (d <= 0x20 || d == 0x7F)
                    break;
                ++end;
            }
            output(bytes + k, end - k);
            k = end;
            continue;
        }
        ++k;
        const bool spaceLike = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
        if (!spaceLike)
            continue; // other C0 controls and DEL are dropped
        if (preDepth == 0) {
            pendingSpace = true;
        } else if (c == '\r') {
            // dropped inside pre
        } else if (c == '\n') {
            pendingSpace = false;
            if (headingLevel == 0) {
                out.append('\n');
                atLineStart = true;
            } else {
                pendingSpace = true;
            }
        } else {
            output(bytes + k - 1, 1);
        }
    }
}

bool PageTextScanner::match(const char* sequence) const
{
    const qsizetype length = qsizetype(std::strlen(sequence));
    return n - i >= length && std::memcmp(b + i, sequence, size_t(length)) == 0;
}

bool PageTextScanner::matchCI(const char* sequence) const
{
    const qsizetype length = qsizetype(std::strlen(sequence));
    if (n - i < length)
        return false;
    for (qsizetype k = 0; k < length; ++k) {
        if (asciiLower(b[i + k]) != sequence[k])
            return false;
    }
    return true;
}

void PageTextScanner::skipPast(const char* sequence, qsizetype length)
{
    const QByteArrayView rest(b + i, n - i);
    const qsizetype found = rest.indexOf(QByteArrayView(sequence, length));
    i = found < 0 ? n : i + found + length;
}

// The tag name from `i`, up to whitespace, "/" or ">", lower-cased (Unicode-aware beyond ASCII).
const QString& PageTextScanner::readName()
{
    const qsizetype start = i;
    bool ascii = true;
    while (i < n && !isHTMLSpace(b[i]) && b[i] != '/' && b[i] != '>') {
        if (static_cast<unsigned char>(b[i]) >= 0x80)
            ascii = false;
        ++i;
    }
    if (ascii) {
        // The buffer is reused from tag to tag: no allocation once it is long enough.
        name.resize(i - start);
        QChar* units = name.data();
        for (qsizetype k = start; k < i; ++k)
            units[k - start] = QChar(char16_t(asciiLower(b[k])));
    } else {
        name = unicode::lowercased(QString::fromUtf8(b + start, i - start));
    }
    return name;
}

void PageTextScanner::tag()
{
    const bool tagStart = i + 1 < n
        && (isAsciiLetter(b[i + 1]) || b[i + 1] == '/' || b[i + 1] == '!' || b[i + 1] == '?');
    if (!tagStart) {
        if (!skipping())
            text("<", 1);
        ++i;
        return;
    }
    const char next = b[i + 1];
    if (next == '?') {
        skipPast(">", 1);
        return;
    }
    if (next == '/') {
        if (i + 2 >= n || !isAsciiLetter(b[i + 2])) {
            skipPast(">", 1);
            return;
        }
        i += 2;
        readName();
        readAttributes();
        endTag(name);
        return;
    }
    if (next == '!') {
        if (match("<!--"))
            comment();
        else if (matchCI("<![cdata["))
            skipPast("]]>", 3);
        else
            skipPast(">", 1);
        return;
    }
    i += 1;
    readName();
    readAttributes();
    startTag(name);
}

void PageTextScanner::comment()
{
    i += 4;
    if (i < n && b[i] == '>') {
        ++i;
        return;
    }
    if (match("->")) {
        i += 2;
        return;
    }
    while (i < n) {
        const QByteArrayView rest(b + i, n - i);
        const qsizetype found = rest.indexOf("--");
        if (found < 0)
            break;
        const qsizetype at = i + found;
        if (at + 2 < n && b[at + 2] == '>') {
            i = at + 3;
            return;
        }
        if (at + 3 < n && b[at + 2] == '!' && b[at + 3] == '>') {
            i = at + 4;
            return;
        }
        i = at + 1;
    }
    i = n; // unterminated: the rest is comment
}

void PageTextScanner::readAttributes()
{
    attributes.clear();
    selfClosing = false;
    while (i < n) {
        while (i < n && isHTMLSpace(b[i]))
            ++i;
        if (i >= n)
            break;
        if (b[i] == '/') {
            selfClosing = true;
            ++i;
            continue;
        }
        if (b[i] == '>') {
            ++i;
            return;
        }
        Attribute attribute;
        attribute.nameStart = i;
        while (i < n && !isHTMLSpace(b[i]) && b[i] != '/' && b[i] != '=' && b[i] != '>') {
            if (static_cast<unsigned char>(b[i]) >= 0x80)
                attribute.nameASCII = false;
            ++i;
        }
        attribute.nameLength = i - attribute.nameStart;
        while (i < n && isHTMLSpace(b[i]))
            ++i;
        if (i < n && b[i] == '=') {
            ++i;
            while (i < n && isHTMLSpace(b[i]))
                ++i;
            if (i < n && (b[i] == '"' || b[i] == '\'')) {
                const char quote = b[i++];
                attribute.valueStart = i;
                while (i < n && b[i] != quote)
                    ++i;
                attribute.valueLength = i - attribute.valueStart;
                if (i < n)
                    ++i; // the closing mark
            } else {
                attribute.valueStart = i;
                while (i < n && !isHTMLSpace(b[i]) && b[i] != '>')
                    ++i;
                attribute.valueLength = i - attribute.valueStart;
            }
        }
        selfClosing = false; // the flag holds only for a "/" right before ">"
        if (attribute.nameLength > 0)
            attributes.push_back(attribute);
    }
}

std::optional<QString> PageTextScanner::attr(QStringView name) const
{
    for (const Attribute& a : attributes) {
        bool same = false;
        if (a.nameASCII) {
            same = a.nameLength == name.size();
            for (qsizetype k = 0; same && k < a.nameLength; ++k)
                same = char16_t(static_cast<unsigned char>(asciiLower(b[a.nameStart + k]))) == name[k].unicode();
        } else {
            same = unicode::lowercased(QString::fromUtf8(b + a.nameStart, a.nameLength)) == name;
        }
        if (same)
            return HTMLEntities::decode(QString::fromUtf8(b + a.valueStart, a.valueLength), true);
    }
    return std::nullopt;
}

bool PageTextScanner::isHidden(const QString& name) const
{
    if (name == u"template")
        return true;
    if (name == u"dialog" && !attr(u"open"))
        return true;
    if (const auto hidden = attr(u"hidden"); hidden && unicode::lowercased(*hidden) != u"until-found")
        return true;
    if (const auto style = attr(u"style")) {
        QString compact;
        for (QChar c : unicode::lowercased(*style)) {
            if (!unicode::isSpaceOrTab(c.unicode()))
                compact.append(c);
        }
        if (compact.contains(u"display:none") || compact.contains(u"visibility:hidden"))
            return true;
    }
    return false;
}

// The "<" of the end tag of `name` from `i`, and the position behind its name; both the end of the input
// when there is none.
std::pair<qsizetype, qsizetype> PageTextScanner::findEndTag(const QString& name) const
{
    const qsizetype length = name.size();
    qsizetype from = i;
    while (from < n) {
        const void* found = std::memchr(b + from, '<', size_t(n - from));
        if (!found)
            break;
        const qsizetype at = static_cast<const char*>(found) - b;
        from = at + 1;
        if (at + 1 >= n || b[at + 1] != '/' || at + 2 + length > n)
            continue;
        bool same = true;
        for (qsizetype k = 0; same && k < length; ++k)
            same = char16_t(static_cast<unsigned char>(asciiLower(b[at + 2 + k]))) == name[k].unicode();
        if (!same)
            continue;
        const qsizetype behind = at + 2 + length;
        if (behind == n || isHTMLSpace(b[behind]) || b[behind] == '/' || b[behind] == '>')
            return {at, behind};
    }
    return {n, n};
}

std::optional<std::pair<char32_t, qsizetype>> PageTextScanner::reference(qsizetype at) const
{
    qsizetype k = at + 1;
    if (k >= n)
        return std::nullopt;
    if (b[k] == '#') {
        ++k;
        bool hex = false;
        if (k < n && (b[k] == 'x' || b[k] == 'X')) {
            hex = true;
            ++k;
        }
        quint32 value = 0;
        const qsizetype digitsStart = k;
        while (k < n) {
            const char c = b[k];
            int digit = -1;
            if (isAsciiDigit(c))
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = std::min<quint32>(value * (hex ? 16 : 10) + quint32(digit), 0x110000);
            ++k;
        }
        if (k == digitsStart)
            return std::nullopt;
        if (k < n && b[k] == ';')
            ++k;
        return std::pair{HTMLEntities::scalarForCodePoint(value), k - at};
    }
    if (!isAsciiLetter(b[k]) && !isAsciiDigit(b[k]))
        return std::nullopt;
    const qsizetype nameStart = k;
    while (k < n && k - nameStart < 32 && (isAsciiLetter(b[k]) || isAsciiDigit(b[k])))
        ++k;
    const QString name = QString::fromLatin1(b + nameStart, k - nameStart);
    if (k < n && b[k] == ';') {
        if (const auto scalar = HTMLEntities::scalarNamed(name))
            return std::pair{*scalar, k + 1 - at};
    }
    if (HTMLEntities::legacyNames().contains(name)) {
        if (const auto scalar = HTMLEntities::scalarNamed(name))
            return std::pair{*scalar, k - at};
    }
    return std::nullopt;
}

void PageTextScanner::startTag(const QString& tagName)
{
    const TagInfo info = classify(tagName);
    if (info.tag == Tag::rawText || (info.tag == Tag::noscript && scriptingEnabled)) {
        i = findEndTag(tagName).second;
        skipPast(">", 1);
        return;
    }
    if (info.tag == Tag::title || info.tag == Tag::textarea) {
        const auto [lt, behind] = findEndTag(tagName);
        const QString content = HTMLEntities::decode(QString::fromUtf8(b + i, lt - i), false);
        const bool found = lt < n;
        i = behind;
        skipPast(">", 1);
        if (info.tag == Tag::textarea) {
            if (!skipping()) {
                lineBreak();
                text(content);
                lineBreak();
            }
        } else if (!title && svgDepth == 0 && found) {
            // Also while skipping: a hidden head still names the page.
            const QString collapsed = HTMLText::collapse(content);
            if (!collapsed.isEmpty())
                title = collapsed;
        }
        return;
    }
    if (info.tag == Tag::plaintext) {
        if (!skipping())
            text(b + i, n - i);
        i = n;
        return;
    }
    if (skipping()) {
        const QSet<QString>* closers = optionalEndClosers(*skipName);
        if (closers && skipCount == 1 && closers->contains(tagName)) {
            // The hidden element's end tag was left out: this start tag closes it.
            skipName.reset();
            skipCount = 0;
        } else {
            if (tagName == *skipName && !info.isVoid
                && !(selfClosing && (svgDepth >= 1 || *skipName == u"svg" || *skipName == u"math")))
                ++skipCount;
            return;
        }
    }
    const bool foreign = info.tag == Tag::foreign;
    if (foreign && !selfClosing)
        ++svgDepth;
    if (!info.isVoid && !(selfClosing && (svgDepth >= 1 || foreign)) && isHidden(tagName)) {
        skipName = tagName;
        skipCount = 1;
        return;
    }

    switch (info.tag) {
    case Tag::br:
        pendingSpace = false;
        if (headingLevel > 0) {
            pendingSpace = true;
        } else {
            out.append('\n');
            atLineStart = true;
        }
        break;
    case Tag::paragraph:
        paragraphBreak();
        break;
    case Tag::img:
        if (const auto alt = attr(u"alt")) {
            const QString collapsed = HTMLText::collapse(*alt);
            if (!collapsed.isEmpty()) {
                pendingSpace = true;
                flush();
                out.append(collapsed.toUtf8());
                pendingSpace = true;
                atLineStart = false;
            }
        }
        break;
    case Tag::heading: {
        const int level = headingLevelOf(tagName);
        closeHeading();
        paragraphBreak();
        flush();
        out.append('\x01'); // marks the line as a real heading until finish()
        out.append(QByteArray(level, '#'));
        out.append(' ');
        atLineStart = true;
        headingLevel = level;
        headingTextStart = out.size();
        break;
    }
    case Tag::li:
        lineBreak();
        flush();
        out.append("- ");
        atLineStart = true;
        break;
    case Tag::list:
        if (listDepth == 0)
            paragraphBreak();
        else
            lineBreak();
        ++listDepth;
        break;
    case Tag::lineItem:
        lineBreak();
        break;
    case Tag::tr:
        lineBreak();
        cellInRow = 0;
        break;
    case Tag::cell:
        if (cellInRow >= 1) {
            pendingSpace = false;
            flush();
            out.append(" | ");
            atLineStart = true;
        }
        ++cellInRow;
        break;
    case Tag::pre:
        paragraphBreak();
        ++preDepth;
        if (i < n && b[i] == '\n')
            ++i;
        break;
    default:
        break;
    }
}

void PageTextScanner::endTag(const QString& tagName)
{
    if (skipping()) {
        if (tagName == *skipName) {
            if (--skipCount == 0) {
                skipName.reset();
                if (tagName == u"svg" || tagName == u"math")
                    svgDepth = std::max(svgDepth - 1, 0);
            }
        } else if (optionalEndClosers(*skipName) && skipCount == 1 && closesSkippedOptionalEnd(tagName)) {
            skipName.reset();
            skipCount = 0;
        }
        return;
    }
    const TagInfo info = classify(tagName);
    switch (info.tag) {
    case Tag::foreign:
        svgDepth = std::max(svgDepth - 1, 0);
        break;
    case Tag::heading:
        closeHeading();
        paragraphBreak();
        break;
    case Tag::list:
        listDepth = std::max(listDepth - 1, 0);
        if (listDepth > 0)
            lineBreak();
        else
            paragraphBreak();
        break;
    case Tag::pre:
        preDepth = std::max(preDepth - 1, 0);
        paragraphBreak();
        break;
    case Tag::tr:
    case Tag::li:
    case Tag::lineItem:
        lineBreak();
        break;
    default:
        // "table", "p" and the other block elements.
        if (info.block || tagName == u"table")
            paragraphBreak();
        break;
    }
}

void PageTextScanner::closeHeading()
{
    if (headingLevel == 0)
        return;
    const QString headingText = HTMLText::collapse(QString::fromUtf8(out.constData() + headingTextStart,
                                                           out.size() - headingTextStart));
    if (!headingText.isEmpty()) {
        headings.append(HTMLExtract::Heading{headingLevel, headingText});
        if (headingLevel == 1 && !firstH1)
            firstH1 = headingText;
    } else {
        out.truncate(std::max<qsizetype>(headingTextStart - (headingLevel + 2), 0));
        if (out.isEmpty() || out.endsWith('\n'))
            atLineStart = true;
    }
    headingLevel = 0;
    pendingSpace = false;
}

HTMLExtract PageTextScanner::finish()
{
    closeHeading();
    const QString all = QString::fromUtf8(out);
    out.clear();
    QStringList lines;
    bool lastBlank = true;
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView line = QStringView(all).mid(start, end - start);
        start = end + 1;

        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        bool heading = false;
        if (line.startsWith(u'\x01')) {
            line = line.mid(1);
            heading = true;
        } else {
            qsizetype k = 0;
            while (k < line.size() && (line[k] == u' ' || line[k] == u'\t'))
                ++k;
            if (line.mid(k) == u"-")
                continue; // an empty list item
        }
        if (unicode::trimSpaces(line).isEmpty()) {
            if (!lastBlank)
                lines.append(QString());
            lastBlank = true;
            continue;
        }
        lines.append(HTMLText::wrapEscaped(line, HTMLText::maxLineCharacters, heading));
        lastBlank = false;
    }
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    HTMLExtract extract;
    extract.text = lines.join(u'\n');
    extract.title = title ? title : firstH1;
    extract.headings = std::move(headings);
    return extract;
}

} // namespace

// MARK: - Interface

HTMLExtract HTMLText::extract(QStringView html, bool scriptingEnabled)
{
    QByteArray utf8 = html.toUtf8();
    if (utf8.size() > maxScanBytes)
        utf8.truncate(maxScanBytes);
    PageTextScanner scanner(utf8.constData(), utf8.size(), scriptingEnabled);
    return scanner.run();
}

QString HTMLText::removingControlCharacters(QStringView text)
{
    auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F;
    };
    if (std::none_of(text.begin(), text.end(), isControl))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!isControl(c))
            out.append(c);
    }
    return out;
}

QString HTMLText::collapse(QStringView input)
{
    const QString text = removingControlCharacters(input);
    QString out;
    out.reserve(text.size());
    bool owedSpace = false;
    for (qsizetype k = 0; k < text.size();) {
        qsizetype units = 1;
        const char32_t c = unicode::scalarAt(text, k, &units);
        // Line breaks separate words too: titles and headings are often written across lines.
        if (c == 0x00A0 || unicode::isWhitespaceOrNewline(c)) {
            owedSpace = !out.isEmpty();
        } else {
            if (owedSpace)
                out.append(u' ');
            owedSpace = false;
            out.append(QStringView(text).mid(k, units));
        }
        k += units;
    }
    return out;
}

bool HTMLText::looksLikeHeading(QStringView text)
{
    qsizetype hashes = 0;
    while (hashes < text.size() && text[hashes] == u'#')
        ++hashes;
    if (hashes == 0 || hashes > 6)
        return false;
    return hashes == text.size() || text[hashes] == u' ';
}

bool HTMLText::looksLikeRule(QStringView text)
{
    const QStringView trimmed = unicode::trimSpaces(text);
    return trimmed.size() >= 3 && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c == u'-'; });
}

bool HTMLText::needsEscape(QStringView line)
{
    // The same white space the note scan trims (every space separator, the no-break space common in
    // saved pages included, and the tab): a line it would read as a fence or heading is escaped.
    const QStringView rest = unicode::trimSpaces(line);
    return looksLikeHeading(rest) || rest.startsWith(u"```") || rest.startsWith(u"~~~") || looksLikeRule(rest);
}

QString HTMLText::escaped(QStringView line)
{
    if (needsEscape(line))
        return u'\\' + line.toString();
    return line.toString();
}

std::optional<qsizetype> HTMLText::cut(QStringView text, int limit)
{
    const qsizetype position = offsetAfterCharacters(text, std::max(limit, 0));
    if (position < 0)
        return std::nullopt;
    // The search starts at the limit position itself: a space there ends a piece of exactly `limit`
    // characters.
    const qsizetype space = text.first(position + 1).lastIndexOf(u' ');
    if (space > 0) {
        for (qsizetype k = 0; k < space; ++k) {
            if (text[k] != u' ')
                return space;
        }
    }
    return position;
}

QStringList HTMLText::wrap(QStringView line, int limit)
{
    if (limit < 1)
        return {line.toString()};
    QStringList pieces;
    QStringView rest = line;
    while (const auto position = cut(rest, limit)) {
        pieces.append(rest.first(*position).toString());
        rest = droppingLeadingSpaces(rest.mid(*position));
    }
    if (!rest.isEmpty())
        pieces.append(rest.toString());
    return pieces;
}

QStringList HTMLText::wrapEscaped(QStringView line, int limit, bool keepingFirst)
{
    if (limit < 2)
        return wrap(line, limit);
    QStringList pieces;
    QStringView rest = line;
    bool first = true;
    while (!rest.isEmpty()) {
        const auto position = cut(rest, limit);
        qsizetype length = position.value_or(rest.size());
        QString piece = rest.first(length).toString();
        if (!(keepingFirst && first)) {
            piece = escaped(piece);
            if (piece.size() > limit && characterCount(piece) > limit) {
                if (const auto shorter = cut(rest, limit - 1)) {
                    length = *shorter;
                    piece = escaped(rest.first(length));
                }
            }
        }
        pieces.append(piece);
        rest = droppingLeadingSpaces(rest.mid(length));
        first = false;
    }
    return pieces;
}

} // namespace vesk
