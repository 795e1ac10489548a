// Line starts, hard breaks and emphasis written so that CommonMark reads them as meant.

#include "Import/MarkdownWriting.h"

namespace vesk::markdownwriting {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Spaces and tabs only: the line was trimmed, so these are the ones inside it.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

} // namespace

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
