// Finding image embeds: a cheap search of the whole text for the lines that may hold one first; then, only
// when there are such lines, CommonMark's reading of the note (CommonMarkTree) gives its Markdown images
// and says where its code is; img tags come from the HTML tokeniser on the candidate lines, outside code.

#include "Editor/ImageEmbeds.h"

#include "Editor/BlockRoles.h"
#include "Markdown/CommonMark.h"
#include "Markdown/HTMLEntities.h"
#include "Markdown/HTMLSpans.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::MarkdownSpans {

// White space is spelled out as [\t\n\f\r\p{Z}], the set the pattern was written against; PCRE's \s
// would add VT and NEL.
const QRegularExpression& attributeRx()
{
    static const QRegularExpression rx(
        QStringLiteral("([A-Za-z_:@][A-Za-z0-9_:.@-]*)"
                       "(?:[\\t\\n\\f\\r\\p{Z}]*=[\\t\\n\\f\\r\\p{Z}]*"
                       "(\"[^\"]*\"|'[^']*'|[^\\t\\n\\f\\r\\p{Z}>\"'][^\\t\\n\\f\\r\\p{Z}>]*))?"));
    return rx;
}

namespace {

// Lines whose content is longer than this are not tokenised for HTML.
constexpr qsizetype htmlLineLimit = 5000;

bool isSpaceOrTabUnit(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTabUnit(text[start]))
        ++start;
    while (end > start && isSpaceOrTabUnit(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// The paragraph holding `position`, as the platform's string storage delimits paragraphs: only LF, CR,
// CR LF and U+2029 end one (U+2028 and U+0085 end lines, not paragraphs). The range includes the break.
TextRange paragraphRange(QStringView text, qsizetype position)
{
    auto isParagraphBreak = [](QChar c) { return c == u'\n' || c == u'\r' || c.unicode() == 0x2029; };
    qsizetype start = position;
    while (start > 0 && !isParagraphBreak(text[start - 1]))
        --start;
    qsizetype end = position;
    while (end < text.size() && !isParagraphBreak(text[end]))
        ++end;
    if (end < text.size()) {
        end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    }
    return TextRange::fromBounds(start, end);
}

std::optional<int> pixels(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    QString text = unicode::lowercased(trimSpacesAndTabs(*value));
    if (text.endsWith(u"px"))
        text.chop(2);
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    int number = 0;
    for (QChar c : std::as_const(text)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    if (number < 1)
        return std::nullopt;
    return number;
}

std::optional<QString> decodedAttribute(const HTMLSpans::Tag& tag, QStringView name)
{
    const std::optional<QString> raw = tag.raw(name);
    if (!raw)
        return std::nullopt;
    return HTMLEntities::decode(*raw, true);
}

// The img tags of one line (with its break) that starts at `at` of `text`, `length` units of it its content,
// outside `codeRanges` (the line's code, relative to the line).
QList<ImageEmbed> tagsOnLine(QStringView line, qsizetype length, qsizetype at, QStringView text,
                             const QList<TextRange>& codeRanges)
{
    QList<ImageEmbed> result;
    if (length > htmlLineLimit || !line.first(length).contains(u'<'))
        return result;
    for (const HTMLSpans::Token& token : HTMLSpans::tokens(line, length, codeRanges)) {
        if (!token.isTag() || token.tag.isClose || token.tag.name != u"img")
            continue;
        const std::optional<QString> source = token.tag.raw(u"src");
        if (!source)
            continue;
        std::optional<QString> target = isEmbeddable(*source);
        if (!target)
            continue;
        const qsizetype location = token.tag.range.location + at;
        result.append(ImageEmbed{TextRange{location, token.tag.range.length}, paragraphRange(text, location),
                                 std::move(*target), pixels(decodedAttribute(token.tag, u"width")),
                                 pixels(decodedAttribute(token.tag, u"height")), decodedAttribute(token.tag, u"alt")});
    }
    return result;
}

// Where an inline image's destination is written in its source, given where it may start (just after
// "]("): spaces and one line break skipped, then "<...>" (the span inside the brackets) or a run without
// spaces or controls in which parentheses pair up and a backslash escapes the next unit.
TextRange destinationSpan(QStringView source, qsizetype from)
{
    qsizetype i = from;
    bool lineBreak = false;
    while (i < source.size() && (isSpaceOrTabUnit(source[i]) || (source[i] == u'\n' && !lineBreak))) {
        lineBreak = lineBreak || source[i] == u'\n';
        ++i;
    }
    if (i < source.size() && source[i] == u'<') {
        qsizetype close = i + 1;
        while (close < source.size() && source[close] != u'>' && source[close] != u'\n') {
            if (source[close] == u'\\' && close + 1 < source.size())
                ++close;
            ++close;
        }
        return TextRange::fromBounds(i + 1, std::min(close, source.size()));
    }
    qsizetype end = i;
    int depth = 0;
    while (end < source.size()) {
        const QChar c = source[end];
        if (c.unicode() <= 0x20)
            break;
        if (c == u'\\' && end + 1 < source.size()) {
            end += 2;
            continue;
        }
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth == 0)
                break;
            --depth;
        }
        ++end;
    }
    return TextRange::fromBounds(i, end);
}

// Where "](" stands in an inline image's source: after the image's description (its last inline, if any).
qsizetype descriptionEnd(const CommonMarkTree& tree, cmark_node* image, TextRange range)
{
    qsizetype after = range.location + 2;
    cmark_node* last = CommonMarkTree::firstChild(image);
    while (last && CommonMarkTree::next(last))
        last = CommonMarkTree::next(last);
    if (last)
        after = std::clamp(tree.range(last).end(), after, range.end());
    const qsizetype open = tree.text().indexOf(u"](", after);
    return open >= 0 && open + 2 < range.end() ? open : -1;
}

// The embed of an image of `tree` (whose text is `text` from `offset`), or absent when it is none: written
// inline ("![alt](target)", a reference gives no place to change), with an embeddable target.
std::optional<ImageEmbed> markdownImage(const CommonMarkTree& tree, cmark_node* image, QStringView text, qsizetype offset)
{
    const TextRange range = tree.range(image);
    if (range.location < 0 || range.end() > tree.text().size())
        return std::nullopt;
    const QStringView source = tree.text().sliced(range.location, range.length);
    if (!source.startsWith(u"![") || !source.endsWith(u')'))
        return std::nullopt;
    const qsizetype open = descriptionEnd(tree, image, range);
    if (open < 0)
        return std::nullopt;
    const TextRange destination = destinationSpan(source, open - range.location + 2);
    std::optional<QString> target = isEmbeddable(source.sliced(destination.location, destination.length));
    if (!target)
        return std::nullopt;
    const QStringView alt = source.sliced(2, open - range.location - 2);
    const qsizetype location = range.location + offset;
    return ImageEmbed{TextRange{location, range.length}, paragraphRange(text, location), std::move(*target),
                      std::nullopt, std::nullopt,
                      alt.isEmpty() ? std::nullopt : std::optional<QString>(alt.toString())};
}

// The embeds of the Markdown images of `tree`, each at its place in `text` (the tree's text is `text` from
// `offset`), images in a link or an image's description included.
void appendMarkdownImages(QList<ImageEmbed>& out, const CommonMarkTree& tree, QStringView text, qsizetype offset)
{
    tree.walk([&](cmark_node* node) {
        if (CommonMarkTree::kind(node) == CommonMarkTree::Kind::image) {
            if (std::optional<ImageEmbed> embed = markdownImage(tree, node, text, offset))
                out.append(std::move(*embed));
        }
        return true;
    });
}

// Where the target is written inside one embed's source, relative to the source; absent when it cannot
// be found.
std::optional<TextRange> writtenTarget(QStringView source)
{
    if (source.startsWith(u'!')) {
        const CommonMarkTree tree(source);
        std::optional<TextRange> found;
        tree.walk([&](cmark_node* node) {
            if (found || CommonMarkTree::kind(node) != CommonMarkTree::Kind::image)
                return !found;
            const TextRange range = tree.range(node);
            if (range.location != 0 || range.length != source.size())
                return true;
            if (const qsizetype open = descriptionEnd(tree, node, range); open >= 0)
                found = destinationSpan(source, open + 2);
            return false;
        });
        return found;
    }
    if (source.size() < 4)
        return std::nullopt;
    const QStringView attributes = source.sliced(4);
    for (auto it = attributeRx().globalMatch(attributes); it.hasNext();) {
        const auto match = it.next();
        if (unicode::lowercased(match.capturedView(1)) != u"src")
            continue;
        if (!match.hasCaptured(2))
            return std::nullopt;
        TextRange value{match.capturedStart(2) + 4, match.capturedLength(2)};
        const QChar first = source[value.location];
        if (first == u'\'' || first == u'"')
            value = TextRange{value.location + 1, std::max<qsizetype>(value.length - 2, 0)};
        return value;
    }
    return std::nullopt;
}

bool isImgAt(QStringView text, qsizetype i)
{
    return i + 3 < text.size() && (text[i + 1] == u'i' || text[i + 1] == u'I')
           && (text[i + 2] == u'm' || text[i + 2] == u'M') && (text[i + 3] == u'g' || text[i + 3] == u'G');
}

// The first index at or after `from` whose unit is "!" or "<" (`size` when none). This runs over every unit
// of the note on every edit: with SSE2, eight units are tested at a time.
qsizetype nextInteresting(const char16_t* units, qsizetype from, qsizetype size)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i bang = _mm_set1_epi16(u'!');
    const __m128i less = _mm_set1_epi16(u'<');
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(chunk, bang), _mm_cmpeq_epi16(chunk, less));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + qsizetype(__builtin_ctz(unsigned(mask)) / 2);
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = units[i];
        if (c == u'!' || c == u'<')
            return i;
    }
    return size;
}

// The starts of the lines worth a look, found in one pass over the text: the lines that contain "![" or
// "<img" (any case), in order, each once.
std::vector<qsizetype> candidateLines(QStringView text)
{
    std::vector<qsizetype> found;
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();

    // Line starts are found by looking back from a hit, never further back than the previous hit, so that
    // a long line with many hits is still read once.
    qsizetype knownStart = 0;  // the line start found last
    qsizetype knownUpTo = 0;   // no line break lies in [knownStart, knownUpTo)
    auto lineStart = [&](qsizetype position) {
        qsizetype j = position;
        while (j > knownUpTo && !lines::isLineBreak(units[j - 1]))
            --j;
        if (j > knownUpTo) // a break at j - 1; otherwise the position shares the line of `knownUpTo`
            knownStart = j;
        knownUpTo = position;
        return knownStart;
    };
    for (qsizetype i = 0; i < size; ++i) {
        i = nextInteresting(units, i, size);
        if (i >= size)
            break;
        if (units[i] == u'!' ? (i + 1 < size && units[i + 1] == u'[') : isImgAt(text, i)) {
            const qsizetype start = lineStart(i);
            if (found.empty() || found.back() != start)
                found.push_back(start);
        }
    }
    return found;
}

// What CommonMark reads in one window of the note (whole lines from a line where a top-level block or an
// item of a top-level list begins, up to the next such line): its Markdown images (ranges relative to the
// window, no paragraph yet) and its code (blocks with their fences, and spans), in text order.
struct WindowReading {
    QList<ImageEmbed> images;
    std::vector<TextRange> code;
};

WindowReading readWindow(QStringView window, CommonMarkTree::Begins begins)
{
    WindowReading out;
    const CommonMarkTree tree(window, begins);
    tree.walk([&](cmark_node* node) {
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::codeBlock:
        case CommonMarkTree::Kind::code:
            out.code.push_back(tree.range(node));
            return false;
        case CommonMarkTree::Kind::image:
            if (std::optional<ImageEmbed> embed = markdownImage(tree, node, window, 0))
                out.images.append(std::move(*embed));
            return true;
        default:
            return true;
        }
    });
    return out;
}

// The readings of windows, kept by their text on each thread, so that an edit reads only the windows it
// touched. They are dropped now and then, so that a long session holds no readings of old text.
const WindowReading& windowReading(QStringView window, CommonMarkTree::Begins begins)
{
    thread_local QHash<QString, WindowReading> readings[2];
    QHash<QString, WindowReading>& windows = readings[begins == CommonMarkTree::Begins::document ? 0 : 1];
    if (windows.size() > 4096)
        windows.clear();
    const QString key = window.toString();
    auto found = windows.find(key);
    if (found == windows.end())
        found = windows.insert(key, readWindow(window, begins));
    return *found;
}

// The note the embeds were last asked of on this thread, followed from one call to the next the way the
// editor follows its note: its lines' roles (BlockRoles, read again only around what changed) say where the
// windows of the note begin.
struct FollowedNote {
    QString text;
    std::optional<TextRange> frontmatter;
    BlockRoles roles;
    bool started = false;

    void follow(QStringView now, const std::optional<TextRange>& frontmatterNow)
    {
        if (!started || frontmatterNow != frontmatter) {
            roles.reset(now, frontmatterNow);
        } else if (now != QStringView(text)) {
            const qsizetype shorter = std::min(text.size(), now.size());
            qsizetype prefix = 0;
            while (prefix < shorter && text[prefix] == now[prefix])
                ++prefix;
            qsizetype suffix = 0;
            while (suffix < shorter - prefix && text[text.size() - 1 - suffix] == now[now.size() - 1 - suffix])
                ++suffix;
            roles.edit(now, frontmatterNow, prefix, text.size() - prefix - suffix, now.size() - prefix - suffix);
        }
        text = now.toString();
        frontmatter = frontmatterNow;
        started = true;
    }
};

// The ranges of `sorted` (in text order, none inside another) that meet [from, to), relative to `from`;
// `next` is where the search of the previous (earlier) line stopped.
QList<TextRange> rangesOnLine(const std::vector<TextRange>& sorted, size_t& next, qsizetype from, qsizetype to)
{
    while (next < sorted.size() && sorted[next].end() <= from)
        ++next;
    QList<TextRange> out;
    for (size_t k = next; k < sorted.size() && sorted[k].location < to; ++k) {
        const qsizetype start = std::max(sorted[k].location, from);
        const qsizetype end = std::min(sorted[k].end(), to);
        if (end > start || sorted[k].isEmpty())
            out.append(TextRange::fromBounds(start - from, end - from));
    }
    return out;
}

// The embeds of `text` on the lines starting at `candidates`, where `roles` are the text's lines' roles.
QList<ImageEmbed> embedsOnLines(QStringView text, const std::vector<qsizetype>& candidates, BlockRoles& roles)
{
    // Markdown images are the images CommonMark reads in the windows holding the candidate lines, img tags
    // are read from the lines themselves outside the code read there; lines of code hold none. Frontmatter
    // lines are no Markdown of the note: each is read as a text of its own.
    QList<ImageEmbed> result;

    qsizetype windowEndLine = -1; // the window read last: its lines end before this one
    qsizetype windowStart = 0;
    std::vector<TextRange> windowCode; // its code, in the note's offsets
    size_t nextCode = 0;
    for (const qsizetype start : candidates) {
        const lines::TextLine line = lines::lineStartingAt(text, start);
        const QStringView content = text.sliced(line.start, line.contentLength);
        const qsizetype roleLine = roles.lineAt(line.start);
        const LineRole role = roles.role(text, roleLine);
        if (role.leaf == LineRole::Leaf::frontmatter) {
            if (content.contains(u"!["))
                appendMarkdownImages(result, CommonMarkTree(content), text, line.start);
            for (ImageEmbed& embed : tagsOnLine(text.sliced(line.start, line.length), line.contentLength, line.start,
                                                text, {}))
                result.append(std::move(embed));
            continue;
        }
        if (role.isCode())
            continue; // a line of code, or a fence, holds no embeds
        if (roleLine >= windowEndLine) {
            qsizetype first = roleLine;
            while (first > 0 && !roles.role(text, first).unitStart
                   && roles.role(text, first - 1).leaf != LineRole::Leaf::frontmatter)
                --first;
            qsizetype end = roleLine + 1;
            while (end < roles.lineCount() && !roles.role(text, end).unitStart)
                ++end;
            windowEndLine = end;
            windowStart = roles.lineStart(first);
            const qsizetype windowEnd = end < roles.lineCount() ? roles.lineStart(end) : text.size();
            // A window after the note's first body line begins within the note.
            const bool within = first > 0 && roles.role(text, first - 1).leaf != LineRole::Leaf::frontmatter;
            const WindowReading& reading =
                windowReading(text.sliced(windowStart, windowEnd - windowStart),
                              within ? CommonMarkTree::Begins::withinDocument : CommonMarkTree::Begins::document);
            for (const ImageEmbed& image : reading.images) {
                const qsizetype location = image.range.location + windowStart;
                ImageEmbed embed = image;
                embed.range.location = location;
                embed.lineRange = paragraphRange(text, location);
                result.append(std::move(embed));
            }
            windowCode.clear();
            for (const TextRange& code : reading.code)
                windowCode.push_back(TextRange{code.location + windowStart, code.length});
            nextCode = 0;
        }
        const QList<TextRange> lineCode = rangesOnLine(windowCode, nextCode, line.start, line.start + line.contentLength);
        for (ImageEmbed& embed : tagsOnLine(text.sliced(line.start, line.length), line.contentLength, line.start, text,
                                            lineCode))
            result.append(std::move(embed)); // one by one: QList::append(QList) grows by exactly what it needs
    }
    // In text order; at one place a Markdown image before a tag.
    std::stable_sort(result.begin(), result.end(), [](const ImageEmbed& a, const ImageEmbed& b) {
        return a.range.location < b.range.location;
    });
    return result;
}

} // namespace

QList<ImageEmbed> imageEmbeds(QStringView text)
{
    // A fast search finds the lines that may hold an embed ("![" or "<img" in any case) first: a text with
    // none needs no roles of its lines.
    if (text.isEmpty())
        return {};
    const std::vector<qsizetype> candidates = candidateLines(text);
    if (candidates.empty())
        return {};
    thread_local FollowedNote followed;
    followed.follow(text, frontmatterRange(text));
    return embedsOnLines(text, candidates, followed.roles);
}

QList<ImageEmbed> imageEmbeds(QStringView text, BlockRoles& roles)
{
    if (text.isEmpty())
        return {};
    const std::vector<qsizetype> candidates = candidateLines(text);
    if (candidates.empty())
        return {};
    return embedsOnLines(text, candidates, roles);
}

std::optional<TextRange> spelledTarget(QStringView target, QStringView replacement, QStringView text)
{
    for (const ImageEmbed& embed : imageEmbeds(text)) {
        if (embed.target != target)
            continue;
        const std::optional<TextRange> written = writtenTarget(text.sliced(embed.range.location, embed.range.length));
        if (!written)
            continue;
        const TextRange range{written->location + embed.range.location, written->length};
        QString changed = text.toString();
        changed.replace(range.location, range.length, replacement.toString());
        for (const ImageEmbed& again : imageEmbeds(changed)) {
            if (again.range.location == embed.range.location && again.target == replacement)
                return range;
        }
    }
    return std::nullopt;
}

} // namespace vesk::MarkdownSpans
