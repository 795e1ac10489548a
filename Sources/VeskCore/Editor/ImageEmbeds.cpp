// Finding image embeds: a cheap search of the whole text for the lines that may hold one first; then, only
// when there are such lines, CommonMark's reading of the note (CommonMarkTree) says where its code blocks,
// code spans and HTML blocks are. Per line, Markdown images by pattern and img tags from the HTML
// tokeniser, both kept out of code and (for Markdown images) out of HTML.

#include "Editor/ImageEmbeds.h"

#include "Markdown/CommonMark.h"
#include "Markdown/HTMLEntities.h"
#include "Markdown/HTMLSpans.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::MarkdownSpans {

const QRegularExpression& imageRx()
{
    static const QRegularExpression rx(QStringLiteral("!\\[([^\\]\\n]*)\\]\\(([^)\\n]+)\\)"));
    return rx;
}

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

bool intersectsAnyOf(TextRange range, const QList<TextRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return r.intersects(range); });
}

// The embeds of one line (with its break) that starts at `at` of `text`, `length` units of it its content.
// `codeRanges` are the line's code (relative to the line); `inHTMLBlock` says that the line is raw HTML to
// CommonMark, which holds tags but no Markdown images. `paragraph` is the paragraph of the previous call,
// replaced when the line lies outside it.
QList<ImageEmbed> embedsOnLine(QStringView line, qsizetype length, qsizetype at, QStringView text,
                               const QList<TextRange>& codeRanges, bool inHTMLBlock, TextRange& paragraph)
{
    QList<ImageEmbed> result;
    const QStringView content = line.first(length);
    const bool mayHoldHTML = length <= htmlLineLimit && content.contains(u'<');
    const bool hasImage = !inHTMLBlock && line.contains(u"![");
    if (!mayHoldHTML && !hasImage)
        return result;

    QList<TextRange> excluded = codeRanges;
    QList<HTMLSpans::Token> tokens;
    if (mayHoldHTML) {
        tokens = HTMLSpans::tokens(line, length, codeRanges);
        if (!tokens.isEmpty())
            excluded.append(HTMLSpans::scan(line, length, codeRanges).mask);
    }

    // Lines of one paragraph (split by U+2028 or U+0085) share it: it is looked up once.
    if (!paragraph.contains(at))
        paragraph = paragraphRange(text, at);

    if (hasImage) {
        for (auto it = imageRx().globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole{match.capturedStart(), match.capturedLength()};
            const TextRange tail = TextRange::fromBounds(match.capturedEnd(1), whole.end());
            if (intersectsAnyOf(TextRange{whole.location, 2}, excluded) || intersectsAnyOf(tail, excluded))
                continue;
            QStringView written = trimSpacesAndTabs(match.capturedView(2));
            if (written.size() >= 2 && written.startsWith(u'<') && written.endsWith(u'>'))
                written = written.sliced(1, written.size() - 2);
            std::optional<QString> target = isEmbeddable(written);
            if (!target)
                continue;
            const QStringView alt = match.capturedView(1);
            result.append(ImageEmbed{TextRange{whole.location + at, whole.length}, paragraph, std::move(*target),
                                     std::nullopt, std::nullopt,
                                     alt.isEmpty() ? std::nullopt : std::optional<QString>(alt.toString())});
        }
    }

    for (const HTMLSpans::Token& token : std::as_const(tokens)) {
        if (!token.isTag() || token.tag.isClose || token.tag.name != u"img")
            continue;
        const std::optional<QString> source = token.tag.raw(u"src");
        if (!source)
            continue;
        std::optional<QString> target = isEmbeddable(*source);
        if (!target)
            continue;
        result.append(ImageEmbed{TextRange{token.tag.range.location + at, token.tag.range.length}, paragraph,
                                 std::move(*target), pixels(decodedAttribute(token.tag, u"width")),
                                 pixels(decodedAttribute(token.tag, u"height")), decodedAttribute(token.tag, u"alt")});
    }

    std::stable_sort(result.begin(), result.end(), [](const ImageEmbed& a, const ImageEmbed& b) {
        return a.range.location < b.range.location;
    });
    return result;
}

// Where the target is written inside one embed's source, relative to the source; absent when it cannot
// be found.
std::optional<TextRange> writtenTarget(QStringView source)
{
    if (source.startsWith(u'!')) {
        const qsizetype open = source.indexOf(u"](");
        if (open < 0 || source.size() < open + 3)
            return std::nullopt;
        qsizetype start = open + 2;
        qsizetype end = source.size() - 1;
        while (start < end && isSpaceOrTabUnit(source[start]))
            ++start;
        while (end > start && isSpaceOrTabUnit(source[end - 1]))
            --end;
        if (end - start >= 2 && source[start] == u'<' && source[end - 1] == u'>') {
            ++start;
            --end;
        }
        return TextRange::fromBounds(start, end);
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

// Where CommonMark reads code (blocks with their fences, and spans) and HTML blocks in a note, in text
// order. The frontmatter is not Markdown: it is read as blank lines, so that nothing in it opens a block.
struct CodeAndHTMLBlocks {
    std::vector<TextRange> code;
    std::vector<TextRange> htmlBlocks;
};

CodeAndHTMLBlocks codeAndHTMLBlocks(QStringView text, const std::optional<TextRange>& frontmatter)
{
    QString blanked;
    QStringView markdown = text;
    if (frontmatter) {
        blanked = text.toString();
        for (qsizetype i = 0; i < frontmatter->end(); ++i) {
            if (blanked[i] != u'\n')
                blanked[i] = u' ';
        }
        markdown = blanked;
    }
    CodeAndHTMLBlocks found;
    const CommonMarkTree tree(markdown);
    tree.walk([&](cmark_node* node) {
        switch (CommonMarkTree::kind(node)) {
        case CommonMarkTree::Kind::codeBlock:
        case CommonMarkTree::Kind::code:
            found.code.push_back(tree.range(node));
            return false;
        case CommonMarkTree::Kind::htmlBlock:
            found.htmlBlocks.push_back(tree.range(node));
            return false;
        default:
            return true;
        }
    });
    return found;
}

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

} // namespace

QList<ImageEmbed> imageEmbeds(QStringView text)
{
    // The editor asks on every edit, so the whole text is never walked line by line: a fast search finds
    // the lines that may hold an embed ("![" or "<img" in any case), and only when there are some is the
    // note read for its code and HTML blocks; then only those lines are looked at, in text order.
    QList<ImageEmbed> result;
    if (text.isEmpty())
        return result;
    const std::vector<qsizetype> candidates = candidateLines(text);
    if (candidates.empty())
        return result;
    const std::optional<TextRange> frontmatter = frontmatterRange(text);
    const CodeAndHTMLBlocks blocks = codeAndHTMLBlocks(text, frontmatter);
    size_t nextCode = 0;
    size_t nextHTML = 0;
    TextRange paragraph{-1, 0};
    for (const qsizetype start : candidates) {
        const lines::TextLine line = lines::lineStartingAt(text, start);
        const qsizetype contentEnd = line.start + line.contentLength;
        QList<TextRange> code;
        bool inHTMLBlock = false;
        if (!frontmatter || line.start >= frontmatter->end()) {
            code = rangesOnLine(blocks.code, nextCode, line.start, contentEnd);
            // A line wholly inside code (a code block's line, a fence) holds no embeds.
            if (code.size() == 1 && code.front().location == 0 && code.front().length == line.contentLength)
                continue;
            inHTMLBlock = !rangesOnLine(blocks.htmlBlocks, nextHTML, line.start, contentEnd).isEmpty();
        }
        for (ImageEmbed& embed : embedsOnLine(text.sliced(line.start, line.length), line.contentLength, line.start,
                                              text, code, inHTMLBlock, paragraph))
            result.append(std::move(embed)); // one by one: QList::append(QList) grows by exactly what it needs
    }
    return result;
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
