// Span passes: the inline spans (from the note's CommonMark reading, Editor/InlineSpanReading.h), the block pass (each line as CommonMark reads it alone), the full pass (fences,
// code blocks, frontmatter, table rows and ordinary lines) and the table-row pass.

#include "Editor/MarkdownSpanPasses.h"

#include "Editor/BlockModel.h"
#include "Editor/BlockRoles.h"
#include "Editor/InlineSpanReading.h"
#include "Markdown/HTMLSpans.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace vesk::MarkdownSpans {

// The patterns are those of the editor's line styler. The tag pattern spells out what a word character
// is in the regular-expression dialect the styler was written for (alphabetic, marks, decimal digits,
// connector punctuation, ZWNJ and ZWJ), because PCRE's own \w leaves out combining marks: a tag written
// with a decomposed accent would otherwise stop before the accent.
const QRegularExpression& codeRx()
{
    static const QRegularExpression rx(QStringLiteral("`[^`\\n]+`"));
    return rx;
}

const QRegularExpression& highlightRx()
{
    static const QRegularExpression rx(QStringLiteral("==([^=\\n]+)=="));
    return rx;
}

const QRegularExpression& wikilinkRx()
{
    static const QRegularExpression rx(QStringLiteral("!?\\[\\[([^\\]\\n]+)\\]\\]"));
    return rx;
}

const QRegularExpression& tagRx()
{
    static const QRegularExpression rx(
        QStringLiteral("(?<![\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}/])"
                       "#([A-Za-z][\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}/-]*)"));
    return rx;
}

qsizetype contentLength(QStringView text)
{
    const qsizetype n = text.size();
    if (n > 0 && text[n - 1] == u'\n' && !(n > 1 && text[n - 2] == u'\r'))
        return n - 1;
    return n;
}

namespace {

// Appends `items` to `list`, growing its capacity geometrically: QList::append(QList) allocates exactly
// what is needed, which makes a pass that gathers its spans line by line quadratic.
template <typename T>
void appendAll(QList<T>& list, QList<T>&& items)
{
    if (items.isEmpty())
        return;
    const qsizetype needed = list.size() + items.size();
    if (list.capacity() < needed)
        list.reserve(std::max(needed, list.capacity() * 2));
    for (T& item : items)
        list.append(std::move(item));
}

// The tags of a line of an HTML block, where CommonMark reads no Markdown: hidden markup, and a line of
// nothing but markup hidden whole.
QList<Span> htmlBlockSpans(QStringView line, qsizetype at)
{
    QList<Span> result;
    const HTMLSpans::LineScan scan = HTMLSpans::scan(line, contentLength(line), {});
    for (const Span& span : scan.spans) {
        if (span.style.kind != Style::Kind::htmlMarkup && span.style.kind != Style::Kind::htmlInert)
            continue;
        Span shifted = span;
        shifted.range.location += at;
        for (TextRange& marker : shifted.markers)
            marker.location += at;
        result.append(std::move(shifted));
    }
    if (scan.markupOnly) {
        const TextRange all{at, line.size()};
        result.append(Span{all, Style::htmlMarkup(), {all}});
    }
    return result;
}

} // namespace

QList<Span> inlineSpans(QStringView text, qsizetype at)
{
    const TextRange cell{0, contentLength(text)};
    QList<Span> result = cellSpans(text, std::span<const TextRange>(&cell, 1));
    for (Span& span : result) {
        span.range.location += at;
        for (TextRange& marker : span.markers)
            marker.location += at;
    }
    return result;
}

QList<Span> blockSpans(QStringView line, qsizetype at)
{
    // The line as CommonMark reads it on its own.
    const std::vector<LineRole> roles = BlockRoles::readWhole(line.first(contentLength(line)), std::nullopt);
    return blockSpans(line, at, roles.empty() ? LineRole{} : roles.front());
}

QList<Span> blockSpans(QStringView line, qsizetype at, const LineRole& role)
{
    const qsizetype length = contentLength(line);
    const QStringView content = line.first(length);

    qsizetype indent = 0;
    while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
        ++indent;
    auto clamp = [length](qsizetype x) { return std::clamp<qsizetype>(x, 0, length); };

    using Item = LineRole::Item;
    const TextRange whole{at, length};
    QList<Span> result;
    // The container whose marker comes first (a line that opens a block quote and a list item styles the
    // one whose marker comes first), then the leaf block the line's text begins.
    const bool quoteFirst = role.quoteTo > 0 && (role.item == Item::none || role.quoteTo <= role.markerFrom);
    if (quoteFirst) {
        const QStringView rest = unicode::trimSpaces(content.sliced(std::min<qsizetype>(role.quoteTo, length)));
        const qsizetype bracket = rest.startsWith(u"[!") ? line.indexOf(u']') : -1;
        if (bracket >= 0) {
            const qsizetype typeStart = line.indexOf(u"[!") + 2;
            return {Span{whole, Style::callout(line.sliced(typeStart, bracket - typeStart).toString()),
                         {TextRange{at, clamp(bracket + 1)}}}};
        }
        const qsizetype k = line.sliced(indent).startsWith(u"> ") ? 2 : 1;
        result.append(Span{whole, Style::quote(), {TextRange{at, clamp(indent + k)}}});
    } else {
        switch (role.item) {
        case Item::ordered: {
            // The marker covers the digits as written ("007. " as well as "7. "), the delimiter and its space.
            const TextRange marker{at, clamp(indent + BlockModel::writtenNumberLength(content) + 2)};
            result.append(Span{marker, Style::listMarker(), {marker}});
            break;
        }
        case Item::task:
        case Item::doneTask:
            result.append(Span{TextRange{at, clamp(indent + 6)}, Style::task(role.item == Item::doneTask), {}});
            break;
        case Item::bullet: {
            const TextRange marker{at, clamp(indent + 2)};
            result.append(Span{marker, Style::listMarker(), {marker}});
            break;
        }
        case Item::none:
            break;
        }
    }
    // Where the leaf's own text begins, after the containers' markers and the spaces before it.
    qsizetype from = std::clamp<qsizetype>(std::max(role.quoteTo, role.markerTo), 0, length);
    while (from < length && (line[from] == u' ' || line[from] == u'\t'))
        ++from;
    using Leaf = LineRole::Leaf;
    switch (role.leaf) {
    case Leaf::heading:
        result.append(Span{whole, Style::heading(role.headingLevel), {TextRange{at, clamp(from + role.headingLevel + 1)}}});
        break;
    case Leaf::setextText:
        // A setext heading: its text lines, and the underline hidden as syntax.
        result.append(Span{whole, Style::heading(role.headingLevel), {}});
        break;
    case Leaf::setextUnderline:
        result.append(Span{whole, Style::heading(role.headingLevel), {whole}});
        break;
    case Leaf::thematicBreak:
        result.append(Span{whole, Style::divider(), {}});
        break;
    default:
        break;
    }
    return result;
}

QList<Span> lineSpans(QStringView line, qsizetype at)
{
    // The line as CommonMark reads it on its own.
    QList<Span> result = spans(line, std::nullopt, std::nullopt);
    for (Span& span : result) {
        span.range.location += at;
        for (TextRange& marker : span.markers)
            marker.location += at;
    }
    return result;
}

QList<Span> tableRowSpans(const MarkdownTable::Table& table, qsizetype row, QStringView text)
{
    if (row < 0 || row >= qsizetype(table.rows.size()))
        return {};
    const MarkdownTable::Row& r = table.rows[size_t(row)];
    if (r.kind == MarkdownTable::RowKind::delimiter)
        return {Span{r.line, Style::table(r.kind), {r.line}}};

    QList<TextRange> markers;
    for (const MarkdownTable::Cell& cell : r.cells)
        markers.append(QList<TextRange>(cell.escapes.begin(), cell.escapes.end()));
    markers.append(QList<TextRange>(r.pipes.begin(), r.pipes.end()));
    std::stable_sort(markers.begin(), markers.end(),
                     [](const TextRange& a, const TextRange& b) { return a.location < b.location; });

    QList<Span> result{Span{r.line, Style::table(r.kind), std::move(markers)}};
    // The cells as cmark-gfm reads a row's cells. Tables are used as given; a range beyond the text (a stale
    // table) is cut, never read past.
    const TextRange bounds{0, text.size()};
    std::vector<TextRange> cells;
    for (const MarkdownTable::Cell& cell : r.cells)
        cells.push_back(cell.content.intersection(bounds));
    appendAll(result, cellSpans(text, cells));
    return result;
}

QList<Span> spans(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter,
                  std::span<const MarkdownTable::Table> tables)
{
    BlockRoles roles;
    roles.reset(text, frontmatter);
    return spans(text, range, frontmatter, roles, tables);
}

QList<Span> spans(QStringView text, std::optional<TextRange> range, std::optional<TextRange> frontmatter,
                  BlockRoles& roles, std::span<const MarkdownTable::Table> tables)
{
    QList<Span> result;
    const qsizetype length = text.size();
    if (length == 0)
        return result;

    TextRange region{0, length};
    if (range) {
        const qsizetype location = std::max<qsizetype>(range->location, 0);
        if (location > length)
            region = TextRange{0, 0};
        else
            region = TextRange::fromBounds(location, std::clamp(range->end(), location, length));
    }
    const qsizetype end = std::max(region.location + 1, region.end());
    // Notes run at about one span per 30 units; reserving that up front spares a long pass the copies of
    // repeated growth (a span is a large record).
    result.reserve(region.length / 32 + 8);

    // Table rows by line start, so that each line costs one lookup rather than a search of the tables.
    QHash<qsizetype, std::pair<const MarkdownTable::Table*, qsizetype>> rows;
    for (const MarkdownTable::Table& table : tables) {
        for (size_t i = 0; i < table.rows.size(); ++i)
            rows.insert(table.rows[i].line.location, {&table, qsizetype(i)});
    }

    // What each line is comes from the note's CommonMark reading: code, fences and HTML blocks as cmark-gfm
    // ends them, list markers only where an item begins.
    const qsizetype frontmatterEnd = frontmatter ? frontmatter->end() : -1;
    InlineReading inlines;
    qsizetype start = lines::lineAt(text, region.location).start;
    using Leaf = LineRole::Leaf;
    while (start < end && start < length) {
        const lines::TextLine line = lines::lineStartingAt(text, start);
        if (line.length == 0)
            break;
        const TextRange lineRange = line.range();
        const QStringView lineText = text.sliced(line.start, line.length);
        // Roles split lines at "\n" only; a line a lone CR or U+2028 ends shares the role of its "\n" line.
        const LineRole role = roles.role(text, roles.lineAt(line.start));
        if (frontmatter && lineRange.end() <= frontmatterEnd) {
            result.append(Span{lineRange, Style::frontmatter(), {lineRange}});
        } else if (line.length > longLineLimit) {
            // Too long to style on every keystroke; it stays plain.
        } else if (role.leaf == Leaf::fence) {
            result.append(Span{lineRange, Style::fence(), {lineRange}});
        } else if (role.leaf == Leaf::code) {
            result.append(Span{lineRange, Style::codeBlock(), {}});
        } else if (const auto found = rows.constFind(line.start); found != rows.constEnd()) {
            appendAll(result, tableRowSpans(*found->first, found->second, text));
        } else if (role.isTable()) {
            // A table row the tables given leave out (a line without a pipe that continues a table): one cell.
            const TextRange cell{line.start, contentLength(lineText)};
            appendAll(result, cellSpans(text, std::span<const TextRange>(&cell, 1)));
        } else if (role.leaf == Leaf::html) {
            // Raw HTML: its tags, and no Markdown.
            appendAll(result, htmlBlockSpans(lineText, line.start));
        } else {
            appendAll(result, blockSpans(lineText, line.start, role));
            appendAll(result, inlines.lineSpans(text, roles, roles.lineAt(line.start), 0));
        }
        start = line.end();
    }
    return result;
}

} // namespace vesk::MarkdownSpans
