// Span passes: the inline pass (patterns over a line's content, with code spans and inline HTML
// suppressing what they cover), the block pass (each line as CommonMark reads it alone), the full pass (fences,
// code blocks, frontmatter, table rows and ordinary lines) and the table-row pass.

#include "Editor/MarkdownSpanPasses.h"

#include "Editor/BlockModel.h"
#include "Editor/BlockRoles.h"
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

const QRegularExpression& boldRx()
{
    static const QRegularExpression rx(QStringLiteral("\\*\\*([^*\\n]+)\\*\\*"));
    return rx;
}

const QRegularExpression& italicRx()
{
    static const QRegularExpression rx(QStringLiteral("(?<![*])\\*([^*\\n]+)\\*(?![*])"));
    return rx;
}

const QRegularExpression& strikeRx()
{
    static const QRegularExpression rx(QStringLiteral("~~([^~\\n]+)~~"));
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

const QRegularExpression& linkRx()
{
    static const QRegularExpression rx(QStringLiteral("\\[([^\\]\\n]*)\\]\\(([^)\\n]+)\\)"));
    return rx;
}

const QRegularExpression& autolinkRx()
{
    // No space, no other angle bracket, and "://" or "@" inside: a web address or a mail address. A tag
    // name is followed by a space, "/" or ">", so no HTML tag reads as one.
    static const QRegularExpression rx(QStringLiteral("<([^<>\\s]*(?:://|@)[^<>\\s]*)>"));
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

TextRange moved(TextRange range, qsizetype by)
{
    return TextRange{range.location + by, range.length};
}

TextRange capturedRange(const QRegularExpressionMatch& match, int group)
{
    return TextRange{match.capturedStart(group), match.capturedLength(group)};
}

bool intersectsAny(TextRange range, const QList<TextRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return r.intersects(range); });
}

bool anyIntersectsAny(std::initializer_list<TextRange> ranges, const QList<TextRange>& others)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return intersectsAny(r, others); });
}

// The inline pass. Ranges are found relative to `line` and moved by `at` when written into spans.
QList<Span> inlineSpans(QStringView line, qsizetype at, bool wholeLine)
{
    QList<Span> result;
    const QStringView content = line.first(contentLength(line));
    if (content.isEmpty())
        return result;

    // Code spans first: every other inline style skips what they cover.
    QList<TextRange> codeRanges;
    if (content.contains(u'`')) {
        for (auto it = codeRx().globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange range = capturedRange(match, 0);
            codeRanges.append(range);
            result.append(Span{moved(range, at), Style::code(),
                               {TextRange{range.location + at, 1}, TextRange{range.end() - 1 + at, 1}}});
        }
    }

    HTMLSpans::LineScan scan;
    if (content.contains(u'<'))
        scan = HTMLSpans::scan(line, content.size(), codeRanges);
    for (const Span& span : std::as_const(scan.spans)) {
        Span shifted = span;
        shifted.range = moved(span.range, at);
        for (TextRange& marker : shifted.markers)
            marker = moved(marker, at);
        result.append(std::move(shifted));
    }
    const QList<TextRange>& mask = scan.mask;
    if (wholeLine && scan.markupOnly) {
        const TextRange all{at, line.size()};
        result.append(Span{all, Style::htmlMarkup(), {all}});
    }

    struct Delimited {
        const QRegularExpression& rx;
        Style style;
        qsizetype width;
        char16_t mark;
    };
    const Delimited delimited[] = {
        {boldRx(), Style::bold(), 2, u'*'},
        {italicRx(), Style::italic(), 1, u'*'},
        {strikeRx(), Style::strikethrough(), 2, u'~'},
        {highlightRx(), Style::highlight(), 2, u'='},
    };
    for (const Delimited& kind : delimited) {
        // Every match needs its delimiter twice: a cheap test skips most lines.
        if (!content.contains(kind.mark))
            continue;
        for (auto it = kind.rx.globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole = capturedRange(match, 0);
            if (intersectsAny(whole, codeRanges))
                continue;
            const TextRange open{whole.location, kind.width};
            const TextRange close{whole.end() - kind.width, kind.width};
            if (anyIntersectsAny({open, close}, mask))
                continue;
            result.append(Span{moved(capturedRange(match, 1), at), kind.style, {moved(open, at), moved(close, at)}});
        }
    }

    if (content.contains(u"[[")) {
        for (auto it = wikilinkRx().globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole = capturedRange(match, 0);
            if (intersectsAny(whole, codeRanges))
                continue;
            const TextRange open{whole.location, content[whole.location] == u'!' ? 3 : 2};
            const TextRange close{whole.end() - 2, 2};
            if (anyIntersectsAny({open, close}, mask))
                continue;
            result.append(Span{moved(whole, at), Style::link(), {moved(open, at), moved(close, at)}});
        }
    }

    QList<TextRange> links; // whole link syntax: an angle-bracket target inside one is no autolink
    if (content.contains(u"](")) {
        for (auto it = linkRx().globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole = capturedRange(match, 0);
            links.append(whole);
            if (intersectsAny(whole, codeRanges))
                continue;
            const TextRange label = capturedRange(match, 1);
            const TextRange open{whole.location, 1};
            if (anyIntersectsAny({open, TextRange{label.end(), 2}, TextRange{whole.end() - 1, 1}}, mask))
                continue;
            result.append(Span{moved(label, at), Style::link(),
                               {moved(open, at), moved(TextRange::fromBounds(label.end(), whole.end()), at)}});
        }
    }

    if (content.contains(u'<')) {
        for (auto it = autolinkRx().globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole = capturedRange(match, 0);
            if (intersectsAny(whole, codeRanges) || intersectsAny(whole, mask) || intersectsAny(whole, links))
                continue;
            result.append(Span{moved(capturedRange(match, 1), at), Style::link(),
                               {TextRange{whole.location + at, 1}, TextRange{whole.end() - 1 + at, 1}}});
        }
    }

    if (content.contains(u'#')) {
        for (auto it = tagRx().globalMatch(content); it.hasNext();) {
            const auto match = it.next();
            const TextRange whole = capturedRange(match, 0);
            if (intersectsAny(whole, codeRanges) || intersectsAny(whole, mask))
                continue;
            result.append(Span{moved(whole, at), Style::tag(), {}});
        }
    }
    return result;
}

} // namespace

QList<Span> inlineSpans(QStringView text, qsizetype at)
{
    QList<Span> result = inlineSpans(text, at, false);
    for (Span& span : result) {
        if (span.style.kind != Style::Kind::htmlMarkup || span.markers.size() != 1 || span.markers.front() != span.range
            || span.range.length < 4)
            continue;
        const qsizetype start = span.range.location - at;
        if (start < 0 || start + 4 > text.size())
            continue;
        if (unicode::lowercased(text.sliced(start, 4)) == u"<img")
            span = Span{span.range, Style::htmlInert(), {}};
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
    // A line that opens a block quote and a list item styles the one whose marker comes first.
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
        return {Span{whole, Style::quote(), {TextRange{at, clamp(indent + k)}}}};
    }
    switch (role.item) {
    case Item::ordered: {
        // The marker covers the digits as written ("007. " as well as "7. "), the delimiter and its space.
        const TextRange marker{at, clamp(indent + BlockModel::writtenNumberLength(content) + 2)};
        return {Span{marker, Style::listMarker(), {marker}}};
    }
    case Item::task:
    case Item::doneTask:
        return {Span{TextRange{at, clamp(indent + 6)}, Style::task(role.item == Item::doneTask), {}}};
    case Item::bullet: {
        const TextRange marker{at, clamp(indent + 2)};
        return {Span{marker, Style::listMarker(), {marker}}};
    }
    case Item::none:
        break;
    }
    if (role.leaf == LineRole::Leaf::heading)
        return {Span{whole, Style::heading(role.headingLevel), {TextRange{at, clamp(indent + role.headingLevel + 1)}}}};
    if (role.leaf == LineRole::Leaf::thematicBreak)
        return {Span{whole, Style::divider(), {}}};
    return {};
}

QList<Span> lineSpans(QStringView line, qsizetype at)
{
    QList<Span> result = blockSpans(line, at);
    appendAll(result, inlineSpans(line, at, true));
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
    const TextRange bounds{0, text.size()};
    for (const MarkdownTable::Cell& cell : r.cells) {
        if (cell.content.isEmpty())
            continue;
        // Tables are used as given; a range beyond the text (a stale table) is cut, never read past.
        const TextRange content = cell.content.intersection(bounds);
        if (content.isEmpty())
            continue;
        appendAll(result, inlineSpans(text.sliced(content.location, content.length), content.location));
    }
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
        } else if (role.leaf == Leaf::html) {
            // Raw HTML: its tags, and no Markdown.
            for (const Span& span : inlineSpans(lineText, line.start, true)) {
                if (span.style.kind == Style::Kind::htmlMarkup || span.style.kind == Style::Kind::htmlInert)
                    result.append(span);
            }
        } else {
            appendAll(result, blockSpans(lineText, line.start, role));
            appendAll(result, inlineSpans(lineText, line.start, true));
        }
        start = line.end();
    }
    return result;
}

} // namespace vesk::MarkdownSpans
