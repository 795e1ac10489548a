// The grid's cells (display text and styled runs from a table cell's source) and its geometry lookups.

#include "Editor/MarkdownTableGrid.h"

#include "Editor/MarkdownSpanPasses.h"
#include "Markdown/MarkdownSpans.h"

#include <QRegularExpression>
#include <cmath>

namespace vesk::MarkdownTableGrid {

// --- Geometry ---

QRectF Layout::cellRect(qsizetype row, qsizetype column) const
{
    Q_ASSERT(row >= 0 && size_t(row) < rowHeights.size());
    Q_ASSERT(column >= 0 && size_t(column) < columnWidths.size());
    // Positions are running sums of the extents before the cell: with widths 50 and 30, column 1
    // starts at x 50. Rows work the same way with heights.
    double x = 0;
    for (qsizetype c = 0; c < column; ++c)
        x += columnWidths[size_t(c)];
    double y = 0;
    for (qsizetype r = 0; r < row; ++r)
        y += rowHeights[size_t(r)];
    return QRectF(x, y, columnWidths[size_t(column)], rowHeights[size_t(row)]);
}

namespace {

// The first index whose running sum is greater than `value`; the last index when rounding leaves none.
qsizetype firstEndingAfter(const std::vector<double>& extents, double value)
{
    // The comparison is strict, so a value exactly on an edge belongs to the next extent: with 50
    // and 30, the value 50 gives index 1. Empty extents would give -1, which the caller rules out
    // beforehand.
    double edge = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        edge += extents[i];
        if (edge > value)
            return qsizetype(i);
    }
    return qsizetype(extents.size()) - 1;
}

} // namespace

std::optional<CellIndex> Layout::cell(QPointF point) const
{
    const double x = point.x();
    const double y = point.y();
    // The negated comparisons also refuse NaN.
    if (!(x >= 0) || !(y >= 0) || !(x < size.width()) || !(y < size.height()))
        return std::nullopt;
    if (columnWidths.empty() || rowHeights.empty())
        return std::nullopt;
    return CellIndex{firstEndingAfter(rowHeights, y), firstEndingAfter(columnWidths, x)};
}

// A row counts when it overlaps the band from top to bottom, and merely touching an edge is no
// overlap. With three rows of height 20, the band 20 to 40 gives first 1 and end 2, so row 1
// alone; the end is exclusive.
RowRange Layout::rows(double top, double bottom) const
{
    qsizetype first = -1;
    qsizetype last = -1;
    double rowTop = 0;
    for (size_t i = 0; i < rowHeights.size(); ++i) {
        const double rowBottom = rowTop + rowHeights[i];
        if (rowTop < bottom && top < rowBottom) {
            if (first < 0)
                first = qsizetype(i);
            last = qsizetype(i);
        }
        rowTop = rowBottom;
    }
    if (first < 0)
        return RowRange{0, 0};
    return RowRange{first, last + 1};
}

// --- Cells ---

const QRegularExpression& breakRx()
{
    // White space spelled as [\t\n\f\r\p{Z}]: the set the tag rule was written against.
    static const QRegularExpression rx(QStringLiteral("<br[\\t\\n\\f\\r\\p{Z}]*/?>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return rx;
}

namespace {

using MarkdownSpans::Span;
using MarkdownSpans::Style;

// The match has to start at the first unit and also cover the whole text, so "<br/>" passes while
// "<br>x" does not.
bool isLineBreakTag(QStringView text)
{
    const QRegularExpressionMatch match = breakRx().match(text, 0, QRegularExpression::NormalMatch,
                                                              QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() && match.capturedLength() == text.size();
}

// The working state of one cell: per source unit a hidden and a break flag, the code stretches, and the
// runs in source positions.
class CellBuilder {
public:
    // Keeps a view and no copy, so the source text has to stay alive and unchanged until finish
    // has run.
    explicit CellBuilder(QStringView source)
        : m_source(source), m_hidden(size_t(source.size()), false), m_break(size_t(source.size()), false)
    {
    }

    QStringView source() const { return m_source; }
    qsizetype size() const { return m_source.size(); }

    void hide(TextRange range)
    {
        // Markers may reach outside the cell's source; the part that does is ignored, so callers
        // need not check their ranges before hiding them.
        const TextRange clamped = range.intersection(TextRange{0, size()});
        for (qsizetype i = clamped.location; i < clamped.end(); ++i)
            m_hidden[size_t(i)] = true;
    }
    void hide(const QList<TextRange>& ranges)
    {
        for (const TextRange& range : ranges)
            hide(range);
    }
    bool isHidden(qsizetype i) const { return i >= 0 && i < size() && m_hidden[size_t(i)]; }
    bool anyHidden(TextRange range) const
    {
        const TextRange clamped = range.intersection(TextRange{0, size()});
        for (qsizetype i = clamped.location; i < clamped.end(); ++i) {
            if (m_hidden[size_t(i)])
                return true;
        }
        return false;
    }
    // Unlike hide this does not check its index, so the caller has to pass a position inside the
    // source.
    void markBreak(qsizetype i) { m_break[size_t(i)] = true; }

    // Runs are collected in source positions and may overlap, one for each style on a stretch.
    // They can be added before or after hiding, because finish moves them once all flags are
    // known.
    void addRun(TextRange range, RunStyle style) { m_runs.push_back(Run{range, style}); }
    void addRun(TextRange range, RunStyle::Kind kind) { addRun(range, RunStyle::of(kind)); }

    void addCode(TextRange range) { m_code.push_back(range); }
    bool overlapsCode(TextRange range) const
    {
        return std::any_of(m_code.begin(), m_code.end(), [&](const TextRange& c) { return c.intersects(range); });
    }

    // The display text and the runs moved onto it.
    void finish(Cell& cell) const
    {
        const qsizetype n = size();
        // Maps each source position to where it lands in the display text, with one extra entry so
        // that a run ending at the very end can be looked up. For "**ab**" with its four stars
        // hidden the entries are 0, 0, 0, 1, 2, 2, 2, so a run over 0 to 6 becomes 0 to 2.
        std::vector<qsizetype> display(size_t(n) + 1);
        QString text;
        text.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            display[size_t(i)] = text.size();
            // The break flag is tested before the hidden flag because a line-break tag carries
            // both on its first unit. "a<br>b" thus gives "a", a line feed and "b", the other
            // units of the tag being dropped.
            if (m_break[size_t(i)])
                text.append(u'\n');
            else if (!m_hidden[size_t(i)])
                text.append(m_source[i]);
        }
        display[size_t(n)] = text.size();

        // Dropped units may leave half a surrogate pair behind: it shows as U+FFFD, one unit for one.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                // Steps over the low half of a whole pair, which would otherwise be taken for a
                // lone one on the next turn.
                ++i;
            } else if (c.isSurrogate()) {
                text[i] = QChar(QChar::ReplacementCharacter);
            }
        }

        cell.text = std::move(text);
        cell.runs.clear();
        for (const Run& run : m_runs) {
            const qsizetype start = display[size_t(std::clamp<qsizetype>(run.range.location, 0, n))];
            const qsizetype end = display[size_t(std::clamp<qsizetype>(run.range.end(), 0, n))];
            // A run whose units were all hidden has shrunk to nothing and is left out.
            if (end > start)
                cell.runs.push_back(Run{TextRange::fromBounds(start, end), run.style});
        }
    }

private:
    QStringView m_source;
    std::vector<bool> m_hidden;
    std::vector<bool> m_break;
    std::vector<TextRange> m_code;
    std::vector<Run> m_runs;
};

// Tells the kinds of link apart by the opening marker alone: one that starts with "<" is a tag,
// one longer than a single unit is a wikilink or embed, and a single unit is a bracketed label. A
// span without exactly an opening and a closing marker is left as plain text.
void applyLink(CellBuilder& builder, const Span& span)
{
    if (span.markers.size() != 2)
        return;
    const TextRange open = span.markers[0];
    const TextRange close = span.markers[1];
    const QStringView source = builder.source();
    const bool openInside = open.location >= 0 && open.location < source.size();
    if (openInside && source[open.location] == u'<') {
        // An HTML link or autolink: the tags go, the text stays.
        builder.hide(open);
        builder.hide(close);
        builder.addRun(span.range, RunStyle::Kind::link);
    } else if (open.length > 1) {
        // "[[target|alias]]" shows the alias, "[[target]]" the target; "![[...]]" is an embed.
        builder.hide(open);
        builder.hide(close);
        qsizetype pipe = -1;
        // The first pipe parts target from alias. Inside a table cell that pipe is written with a
        // backslash: in "[[Note\|see]]" it sits at 7, so 2 to 8 is hidden, backslash included, and
        // 8 to 11 shows "see".
        for (qsizetype i = std::max<qsizetype>(open.end(), 0); i < std::min(close.location, source.size()); ++i) {
            if (source[i] == u'|') {
                pipe = i;
                break;
            }
        }
        // The larger bound keeps the range from turning negative when the closing marker starts
        // before the opening one ends.
        TextRange shown = TextRange::fromBounds(open.end(), std::max(open.end(), close.location));
        if (pipe >= 0) {
            builder.hide(TextRange::fromBounds(open.end(), pipe + 1));
            shown = TextRange::fromBounds(pipe + 1, std::max(pipe + 1, close.location));
        }
        builder.addRun(shown, open.length == 3 ? RunStyle::Kind::faint : RunStyle::Kind::link);
    } else {
        // "[label](target)", or "![alt](target)" whose "!" goes too and whose alt text shows faint.
        builder.hide(open);
        builder.hide(close);
        const qsizetype bang = open.location - 1;
        // The "!" lies outside the markers, so it is looked up one unit before the opening
        // bracket. One that is already hidden no longer counts as the sign of an image.
        if (bang >= 0 && bang < source.size() && source[bang] == u'!' && !builder.isHidden(bang)) {
            builder.hide(TextRange{bang, 1});
            builder.addRun(span.range, RunStyle::Kind::faint);
        } else {
            builder.addRun(span.range, RunStyle::Kind::link);
        }
    }
}

// One span can carry several properties at once, and each adds its own run over the same range.
// Whoever draws the runs has to combine them and not expect a single one per stretch.
void applyHTMLStyle(CellBuilder& builder, const Span& span)
{
    builder.hide(span.markers);
    const HTMLStyle& style = span.style.html;
    if (style.bold)
        builder.addRun(span.range, RunStyle::Kind::bold);
    if (style.italic)
        builder.addRun(span.range, RunStyle::Kind::italic);
    if (style.underline)
        builder.addRun(span.range, RunStyle::Kind::underline);
    if (style.strikethrough)
        builder.addRun(span.range, RunStyle::Kind::strikethrough);
    if (style.monospace)
        builder.addRun(span.range, RunStyle::Kind::code);
    if (style.scale != 1)
        builder.addRun(span.range, RunStyle::scaled(style.scale));
    if (style.baseline == HTMLStyle::Baseline::sub)
        builder.addRun(span.range, RunStyle::Kind::sub);
    else if (style.baseline == HTMLStyle::Baseline::sup)
        builder.addRun(span.range, RunStyle::Kind::sup);
    if (style.color)
        builder.addRun(span.range, RunStyle::colored(*style.color));
    // The background's own colour is not passed on, only the fact that there is one. A fully
    // transparent background adds no run.
    if (style.background && style.background->alpha > 0)
        builder.addRun(span.range, RunStyle::Kind::highlight);
}

QStringView slice(QStringView text, TextRange range)
{
    const TextRange clamped = range.intersection(TextRange{0, text.size()});
    return text.sliced(clamped.location, clamped.length);
}

} // namespace

// The order matters: escapes and span markers are hidden first, line-break tags are turned into
// line feeds next because that step looks at what is already hidden, and finish comes last since
// it reads all the flags.
Cell displayCell(const MarkdownTable::Cell& cell, QStringView text, TableAlignment alignment, bool isHeader)
{
    Cell result{QString(), {}, alignment, isHeader};
    // A table is used as given; a content range beyond the text is cut rather than read past.
    const TextRange content = cell.content.intersection(TextRange{0, text.size()});
    // A blank cell still carries its alignment and header flag, so the grid can lay it out like
    // the others.
    if (cell.content.isEmpty() || content.isEmpty())
        return result;
    const QStringView source = text.sliced(content.location, content.length);
    CellBuilder builder(source);

    // An escaped pipe shows as a pipe: its backslash goes.
    for (const TextRange& escape : cell.escapes)
        builder.hide(TextRange{escape.location - content.location, 1});

    // Read at offset 0, so that the spans use the same positions as the builder, which count from
    // the start of the content and not of the note.
    for (const Span& span : MarkdownSpans::inlineSpans(source, 0)) {
        switch (span.style.kind) {
        case Style::Kind::bold:
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::bold);
            break;
        case Style::Kind::italic:
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::italic);
            break;
        case Style::Kind::strikethrough:
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::strikethrough);
            break;
        case Style::Kind::highlight:
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::highlight);
            break;
        case Style::Kind::code:
            // The code style can come with markers other than backticks. Only stretches marked by
            // backticks are recorded, and those keep a "<br>" inside them as literal text.
            if (!span.markers.isEmpty() && slice(source, span.markers.front()).startsWith(u'`'))
                builder.addCode(span.range);
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::code);
            break;
        case Style::Kind::tag:
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::link);
            break;
        case Style::Kind::heading:
            builder.hide(span.markers);
            builder.addRun(span.range, RunStyle::Kind::bold);
            break;
        case Style::Kind::link:
            applyLink(builder, span);
            break;
        case Style::Kind::htmlStyled:
            applyHTMLStyle(builder, span);
            break;
        case Style::Kind::htmlMarkup:
            // Markup vanishes, except a line-break tag: it becomes a line feed below.
            for (const TextRange& marker : span.markers) {
                // The tag is left visible on purpose, since the pass below skips any tag that has
                // a hidden unit and the line feed would be lost.
                if (!isLineBreakTag(slice(source, marker)))
                    builder.hide(marker);
            }
            break;
        case Style::Kind::htmlInert:
            // An inert tag stays readable in faint type. A line-break tag gets no run because it
            // is about to become a line feed.
            if (!isLineBreakTag(slice(source, span.range)))
                builder.addRun(span.range, RunStyle::Kind::faint);
            break;
        default:
            break;
        }
    }

    // Line-break tags become line feeds, except in code and where something already hid them.
    if (source.contains(u'<')) {
        for (auto it = breakRx().globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            const TextRange range{match.capturedStart(), match.capturedLength()};
            if (builder.overlapsCode(range) || builder.anyHidden(range))
                continue;
            // The whole tag is hidden but only its first unit is marked, so one tag yields exactly
            // one line feed.
            builder.hide(range);
            builder.markBreak(range.location);
        }
    }

    builder.finish(result);
    return result;
}

// Makes every displayed row as wide as the list of alignments. With three columns, a row of two
// cells gets a blank third one, and the fourth cell of a longer row is not shown.
Cells cells(const MarkdownTable::Table& table, QStringView text)
{
    Cells result;
    if (table.rows.empty())
        return result;
    const size_t columns = table.alignments.size();
    auto addRow = [&](const MarkdownTable::Row& row) {
        const bool isHeader = row.kind == MarkdownTable::RowKind::header;
        std::vector<Cell> displayed;
        displayed.reserve(columns);
        for (size_t c = 0; c < columns; ++c) {
            if (c < row.cells.size())
                displayed.push_back(displayCell(row.cells[c], text, table.alignments[c], isHeader));
            else
                displayed.push_back(Cell{QString(), {}, table.alignments[c], isHeader});
        }
        result.push_back(std::move(displayed));
    };
    addRow(table.rows.front());
    // Index 1 is the delimiter row, which has no place in the grid. Displayed row 1 is therefore
    // table row 2, the same numbering that caretOffset expects.
    for (size_t r = 2; r < table.rows.size(); ++r)
        addRow(table.rows[r]);
    return result;
}

} // namespace vesk::MarkdownTableGrid
