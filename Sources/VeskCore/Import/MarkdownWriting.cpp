// Line starts, hard breaks and emphasis written so that CommonMark reads them as meant.

#include "Import/MarkdownWriting.h"

#include "Import/HTMLToMarkdown.h"

#include <optional>
#include <utility>

namespace vesk::markdownwriting {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Spaces and tabs only: the line was trimmed, so these are the ones inside it.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// White space as the autolinks' scan for an address's end knows it: ASCII only.
bool isAutolinkSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isASCIILetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A character a host name may hold as the autolinks read it: neither white space nor punctuation.
bool isHostCharacter(QStringView text, qsizetype at)
{
    char32_t c = text[at].unicode();
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    else if (text[at].isLowSurrogate())
        return true; // the second half of a character looked at already
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x202F || c == 0x205F || c == 0x3000)
        return false;
    if (c < 0x80)
        return !((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E));
    return !QChar::isPunct(c);
}

// Whether the domain at `start` is one the autolinks take: host characters, "-", "_" and "."; no "_" in
// its last two parts; a "www." address needs a ".".
bool takesDomain(QStringView text, qsizetype start, bool needsDot)
{
    qsizetype dots = 0;
    qsizetype underscoresBefore = 0;
    qsizetype underscores = 0;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_') {
            ++underscores;
        } else if (c == u'.') {
            underscoresBefore = std::exchange(underscores, 0);
            ++dots;
        } else if (c != u'-' && !isHostCharacter(text, i)) {
            break;
        }
    }
    return underscoresBefore == 0 && underscores == 0 && (!needsDot || dots > 0);
}

// Where an address from `start` ends as the autolinks read it: at white space or "<", less trailing
// punctuation, an entity-like "&name;" and unbalanced ")".
qsizetype bareLinkEnd(QStringView text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && !isAutolinkSpace(text[end]) && text[end] != u'<')
        ++end;
    while (end > start) {
        const QChar last = text[end - 1];
        if (QStringView(u"?!.,:*_~'\"").contains(last)) {
            --end;
        } else if (last == u';') {
            qsizetype name = end - 2;
            while (name > start && isASCIILetter(text[name]))
                --name;
            end = name < end - 2 && text[name] == u'&' ? name : end - 1;
        } else if (last == u')') {
            const QStringView link = text.sliced(start, end - start);
            if (link.count(u')') <= link.count(u'('))
                break;
            --end;
        } else {
            break;
        }
    }
    return end;
}

// An address the autolinks would link from `at`: its start, its end and whether it is a "www." one.
struct BareLink {
    qsizetype start = 0;
    qsizetype end = 0;
    bool www = false;
    bool domainTaken = false;
};

std::optional<BareLink> bareLinkAt(QStringView text, qsizetype at, qsizetype earliest)
{
    if (text[at] == u':') {
        if (at + 3 >= text.size() || text[at + 1] != u'/' || text[at + 2] != u'/' || !isHostCharacter(text, at + 3))
            return std::nullopt;
        qsizetype start = at;
        while (start > earliest && isASCIILetter(text[start - 1]))
            --start;
        const QStringView scheme = text.sliced(start, at - start);
        if (scheme.compare(u"http", Qt::CaseInsensitive) != 0 && scheme.compare(u"https", Qt::CaseInsensitive) != 0
            && scheme.compare(u"ftp", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return BareLink{start, std::max(bareLinkEnd(text, start), at + 4), false, takesDomain(text, at + 3, false)};
    }
    if (text[at] == u'w' && text.sliced(at).startsWith(u"www.")) {
        if (at > 0 && !isAutolinkSpace(text[at - 1]) && !QStringView(u"*_~(").contains(text[at - 1]))
            return std::nullopt;
        const qsizetype end = bareLinkEnd(text, at);
        if (end <= at + 4)
            return std::nullopt;
        return BareLink{at, end, true, takesDomain(text, at, true)};
    }
    return std::nullopt;
}

} // namespace

QString escapeWithBareLinks(QStringView text, const std::function<QString(QStringView)>& escape)
{
    if (!text.contains(u"://") && !text.contains(u"www."))
        return escape(text);
    QString out;
    qsizetype written = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::optional<BareLink> link = bareLinkAt(text, i, written);
        if (!link)
            continue;
        out += escape(text.sliced(written, link->start - written));
        // Bare, where the autolink reads the page's text as it stands: up to the white space after it, the
        // escaping changes nothing.
        qsizetype space = link->end;
        while (space < text.size() && !isAutolinkSpace(text[space]))
            ++space;
        const QStringView reach = text.sliced(link->start, space - link->start);
        if (link->domainTaken && space < text.size() && escape(reach) == reach) {
            out += reach;
            written = space;
            i = space;
            continue;
        }
        if (link->www) {
            const QStringView address = text.sliced(link->start, link->end - link->start);
            out += u'[' + escape(address) + QStringLiteral("](") + HTMLToMarkdown::linkDestination(QStringLiteral("http://") + address.toString()) + u')';
            written = link->end;
        } else {
            // An autolink shows its text as it stands, but for character references, and holds no ">" or
            // control character: it ends before any.
            qsizetype end = link->start;
            while (end < link->end) {
                const QChar c = text[end];
                if (c == u'>' || c.unicode() < 0x20 || c.unicode() == 0x7F)
                    break;
                if (c == u'&') {
                    qsizetype name = end + 1;
                    if (name < link->end && text[name] == u'#')
                        ++name;
                    while (name < link->end && (isASCIILetter(text[name]) || (text[name] >= u'0' && text[name] <= u'9')))
                        ++name;
                    if (name < link->end && text[name] == u';')
                        break;
                }
                ++end;
            }
            out += u'<' + text.sliced(link->start, end - link->start).toString() + u'>';
            written = end;
        }
        i = written - 1;
    }
    out += escape(text.sliced(written));
    return out;
}

void escapeBangBeforeLink(QString& markdown)
{
    if (!markdown.endsWith(u'!'))
        return;
    qsizetype backslashes = 0;
    while (backslashes + 1 < markdown.size() && markdown.at(markdown.size() - 2 - backslashes) == u'\\')
        ++backslashes;
    if (backslashes % 2 == 0)
        markdown.insert(markdown.size() - 1, u'\\');
}

bool opensBlock(QStringView line)
{
    if (line.isEmpty())
        return false;
    const QChar first = line[0];
    const auto endsOrSpace = [&](qsizetype at) { return at >= line.size() || isBlank(line[at]); };
    switch (first.unicode()) {
    case u'#': {
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == u'#')
            ++hashes;
        return hashes <= 6 && endsOrSpace(hashes);
    }
    case u'>':
        return true;
    case u'-':
    case u'+':
    case u'*':
        if (endsOrSpace(1))
            return true;
        break;
    case u'`':
    case u'~':
        return line.startsWith(QString(3, first));
    default:
        break;
    }
    if (isDigit(first)) {
        qsizetype digits = 0;
        while (digits < line.size() && isDigit(line[digits]))
            ++digits;
        return digits <= 9 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')') && endsOrSpace(digits + 1);
    }
    // A line of nothing but "=" underlines a setext heading; one of "-", ":", "|" (with a "-") underlines one,
    // draws a rule or is a table's delimiter row ("|---|", ":-", "--|--"); three "*" or "_" draw a rule.
    bool onlyEquals = true;
    bool onlyDelimiterRow = true;
    bool hasDash = false;
    qsizetype stars = 0;
    qsizetype underscores = 0;
    for (const QChar c : line) {
        if (isBlank(c))
            continue;
        onlyEquals = onlyEquals && c == u'=';
        onlyDelimiterRow = onlyDelimiterRow && (c == u'-' || c == u':' || c == u'|');
        hasDash = hasDash || c == u'-';
        stars += c == u'*' ? 1 : 0;
        underscores += c == u'_' ? 1 : 0;
    }
    const qsizetype marks = line.size() - line.count(u' ') - line.count(u'\t');
    return onlyEquals || (onlyDelimiterRow && hasDash) || (marks >= 3 && (stars == marks || underscores == marks));
}

QString escapeLineStart(const QString& line)
{
    if (!opensBlock(line))
        return line;
    // An ordered item's marker is escaped at its "." or ")"; every other block at its first character.
    if (isDigit(line[0])) {
        qsizetype digits = 0;
        while (isDigit(line[digits]))
            ++digits;
        return line.left(digits) + u'\\' + line.mid(digits);
    }
    return u'\\' + line;
}

bool isFlankingSpace(QChar c)
{
    return c.isNull() || c.isSpace();
}

bool isFlankingPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
    return c.isPunct();
}

bool delimiterCanOpen(QChar before, QChar first)
{
    if (isFlankingSpace(first))
        return false;
    return !isFlankingPunctuation(first) || isFlankingSpace(before) || isFlankingPunctuation(before);
}

bool delimiterCanClose(QChar last, QChar after)
{
    if (isFlankingSpace(last))
        return false;
    return !isFlankingPunctuation(last) || isFlankingSpace(after) || isFlankingPunctuation(after);
}

QString emphasis(const QString& content, const QString& marker, const QString& htmlTag, QChar before, QChar after)
{
    qsizetype start = 0;
    qsizetype end = content.size();
    while (start < end && content[start].isSpace())
        ++start;
    while (end > start && content[end - 1].isSpace())
        --end;
    if (start == end)
        return content;
    const QString leading = content.left(start);
    const QString trailing = content.mid(end);
    const QString inner = content.mid(start, end - start);
    const QChar outerBefore = leading.isEmpty() ? before : leading.back();
    const QChar outerAfter = trailing.isEmpty() ? after : trailing.front();
    // An odd run of backslashes ending the content would escape the closing marker.
    qsizetype backslashes = 0;
    while (backslashes < inner.size() && inner[inner.size() - 1 - backslashes] == u'\\')
        ++backslashes;
    const bool closes = delimiterCanClose(inner.back(), outerAfter) && backslashes % 2 == 0;
    if (delimiterCanOpen(outerBefore, inner.front()) && closes)
        return leading + marker + inner + marker + trailing;
    return leading + u'<' + htmlTag + u'>' + inner + QStringLiteral("</") + htmlTag + u'>' + trailing;
}

} // namespace vesk::markdownwriting
