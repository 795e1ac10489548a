#include "Index/Chunker.h"

#include "Markdown/CommonMark.h"
#include "Markdown/MarkdownScanner.h"
#include "Markdown/UnicodeText.h"

#include <algorithm>

namespace vesk::Chunker {

namespace {

// Grapheme count without building a break iterator for plain runs: a line of code units below U+0300 that
// holds no CR has as many characters as units, which is most lines of most notes.
qsizetype characterCount(QStringView line)
{
    for (const QChar c : line)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return unicode::graphemeCount(line);
    return line.size();
}

struct Heading {
    qsizetype lastLine = 0;
    qsizetype level = 1;
    QString text;
};

// The headings as CommonMark reads them (ATX and setext, at any depth of quotes and lists; never inside code
// or HTML), by their first line.
std::vector<std::optional<Heading>> headingsByLine(const CommonMarkTree& tree)
{
    std::vector<std::optional<Heading>> byLine(size_t(tree.lineCount()));
    tree.walk([&](cmark_node* node) {
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::heading: {
            const qsizetype first = tree.firstLine(node);
            if (first >= 0 && first < qsizetype(byLine.size())) {
                byLine[size_t(first)] = Heading{std::max(first, tree.lastLine(node)),
                                                CommonMarkTree::headingLevel(node),
                                                MarkdownScanner::headingText(tree, node)};
            }
            return false;
        }
        case CommonMarkTree::Kind::paragraph:
        case CommonMarkTree::Kind::codeBlock:
        case CommonMarkTree::Kind::htmlBlock:
        case CommonMarkTree::Kind::table:
            return false;
        default:
            return true;
        }
    });
    return byLine;
}

// The passages with their places counted in UTF-16 code units.
std::vector<Passage> unitPassages(const CommonMarkTree& tree, int maxCharacters, int maxChunks)
{
    const QStringView body = tree.text();
    std::vector<Passage> finished;
    QStringList trail; // entry 0 is level 1; a skipped level holds ""
    qsizetype bufferStart = -1; // the body offset of the buffer's first line; -1 while the buffer is empty
    qsizetype bufferEnd = 0;    // the offset just past its last line
    qsizetype running = 0;
    const std::vector<std::optional<Heading>> headings = headingsByLine(tree);
    qsizetype lineIndex = -1;
    qsizetype skipThrough = -1; // the last line of the heading just taken into the trail

    const auto flush = [&] {
        if (bufferStart < 0)
            return;
        // The buffer's lines are consecutive lines of the body, so joined with line feeds they are the
        // body's text from the first line's start to the last line's end.
        const QStringView joined = body.mid(bufferStart, bufferEnd - bufferStart);
        const QStringView kept = unicode::trimWhitespaceAndNewlines(joined);
        const qsizetype start = bufferStart + (kept.data() - joined.data());
        bufferStart = -1;
        running = 0;
        if (kept.isEmpty())
            return;
        QStringList parts;
        for (const QString& entry : trail)
            if (!entry.isEmpty())
                parts << entry;
        finished.push_back(Passage{parts.join(QStringLiteral(" > ")), start, kept.size()});
    };

    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype end = body.indexOf(u'\n', start);
        if (end < 0)
            end = body.size();
        const qsizetype lineStart = start;
        const QStringView line = body.mid(start, end - start);
        start = end + 1;
        ++lineIndex;

        if (lineIndex <= skipThrough)
            continue;
        if (lineIndex < qsizetype(headings.size()) && headings[size_t(lineIndex)]) {
            const Heading& heading = *headings[size_t(lineIndex)];
            flush();
            while (trail.size() > heading.level - 1)
                trail.removeLast();
            while (trail.size() < heading.level - 1)
                trail << QString();
            trail << heading.text;
            skipThrough = heading.lastLine;
            continue;
        }
        const qsizetype length = characterCount(line);
        if (bufferStart >= 0 && running + length > maxCharacters)
            flush();
        if (bufferStart < 0)
            bufferStart = lineStart;
        bufferEnd = end;
        running += length + 1;
        if (qsizetype(finished.size()) >= maxChunks)
            break;
    }
    flush();
    if (qsizetype(finished.size()) > maxChunks)
        finished.resize(std::size_t(std::max(maxChunks, 0)));
    return finished;
}

// Code points in body[from, to): a surrogate pair counts once, any other unit once.
qsizetype codePointsBetween(QStringView body, qsizetype from, qsizetype to)
{
    qsizetype count = 0;
    for (qsizetype i = from; i < to; ++i) {
        if (body[i].isHighSurrogate() && i + 1 < to && body[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// The UTF-16 offset of code point `points` counted from unit `from`.
qsizetype unitOfCodePoint(QStringView body, qsizetype from, qsizetype points)
{
    qsizetype i = from;
    for (; points > 0 && i < body.size(); --points) {
        if (body[i].isHighSurrogate() && i + 1 < body.size() && body[i + 1].isLowSurrogate())
            ++i;
        ++i;
    }
    return i;
}

// A passage's text: its heading trail and a blank line when there is a trail, then its slice of the body.
QString withTrail(const QString& trail, QStringView slice)
{
    if (trail.isEmpty())
        return slice.toString();
    QString text;
    text.reserve(trail.size() + 2 + slice.size());
    text.append(trail).append(QLatin1String("\n\n")).append(slice);
    return text;
}

} // namespace

QString Passage::text(QStringView body) const
{
    const qsizetype from = unitOfCodePoint(body, 0, start);
    const qsizetype to = unitOfCodePoint(body, from, length);
    const QStringView slice = body.mid(from, to - from);
    return withTrail(trail, slice);
}

std::vector<Passage> passages(QStringView body, int maxCharacters, int maxChunks)
{
    return passages(CommonMarkTree(body), maxCharacters, maxChunks);
}

std::vector<Passage> passages(const CommonMarkTree& tree, int maxCharacters, int maxChunks)
{
    const QStringView body = tree.text();
    std::vector<Passage> result = unitPassages(tree, maxCharacters, maxChunks);
    // From code units to code points in one walk: the passages come in body order.
    qsizetype unit = 0;
    qsizetype point = 0;
    for (Passage& passage : result) {
        point += codePointsBetween(body, unit, passage.start);
        unit = passage.start;
        const qsizetype length = codePointsBetween(body, passage.start, passage.start + passage.length);
        passage.start = point;
        passage.length = length;
    }
    return result;
}

QStringList chunks(QStringView body, int maxCharacters, int maxChunks)
{
    QStringList result;
    for (const Passage& passage : unitPassages(CommonMarkTree(body), maxCharacters, maxChunks)) {
        const QStringView slice = body.mid(passage.start, passage.length);
        result << withTrail(passage.trail, slice);
    }
    return result;
}

} // namespace vesk::Chunker
