/*
 * Finds the pipe tables of a text, measures their cells and paints them as grids. currentTables
 * supplies the tables, decision turns one into a layout and cell models, and setRendered takes
 * those back as the list of grids that draw, hit, tint and arrowDownTarget work from. That list
 * has to be in text order, because draw stops at the first grid below the painted area.
 * GridMeasurer styles cell text both for measuring and for drawing, so the sizes a grid was
 * decided on match what is painted. The parsed text, its tables and its line roles are kept
 * between calls and must move together, since a small change is read as a difference from them.
 */
#include "Editor/TableGridRenderer.h"

#include "Editor/BlockPresentation.h"
#include "Editor/LineStyle.h"
#include "Editor/MarkdownDocumentLayout.h"
#include "Editor/MarkdownTextView.h"
#include "Markdown/MarkdownSpans.h"
#include "Markdown/UnicodeText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QWindow>
#include <cstring>
#include <iterator>
#include <tuple>

namespace vesk {
namespace {

// Taken off both sides of the text column in availableWidth and added to the left edge in
// gridFrame; the two have to agree or a full-width grid would overrun the column.
constexpr qreal gridLineFragmentPadding = 5;
// Counted in UTF-16 units. At this length or above, decision gives no grid and followInertEdits
// stops searching for tables.
constexpr qsizetype gridSizeLimit = 200000;

QColor fromCSS(const CSSColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

} // namespace

// --- Measuring ---

GridMeasurer::GridMeasurer(const MarkdownHighlighterTheme& theme) : m_theme(theme)
{
    // Only the weight differs from the body font, while the line height comes from the body font
    // itself and serves as the least height of a cell.
    m_header = theme.body;
    m_header.setWeight(QFont::DemiBold);
    m_lineHeight = QFontMetricsF(theme.body).height();
}

std::unique_ptr<QTextLayout> GridMeasurer::layout(const MarkdownTableGrid::Cell& cell, std::optional<double> width,
                                                  bool aligned) const
{
    using K = MarkdownTableGrid::RunStyle::Kind;
    // A line separator breaks the line inside a single QTextLayout, which a plain newline does
    // not. It replaces one character with one, so the run ranges still point at the same text.
    QString text = cell.text;
    text.replace(u'\n', QChar::LineSeparator);
    LineStyleBuffer buffer(m_theme, text.size(), false);
    const TextRange all{0, text.size()};
    if (cell.isHeader)
        buffer.setFont(all, FontSpec::of(m_header, false));
    // Keeps a run that reaches past the end of the cell text from styling positions that do not
    // exist.
    auto clip = [&](TextRange r) { return r.intersection(all); };
    // The passes over the runs go from coarse to fine. Code replaces the whole font, so it comes
    // before scaling, bold and italic, which adjust the font they find; run later, it would wipe
    // them out.
    for (const MarkdownTableGrid::Run& run : cell.runs)
        if (run.style.kind == K::code) {
            buffer.setFont(clip(run.range), FontSpec::of(m_theme.mono, true));
            buffer.setBackground(clip(run.range), m_theme.codeBackground);
        }
    for (const MarkdownTableGrid::Run& run : cell.runs)
        if (run.style.kind == K::scale)
            buffer.forEach(clip(run.range), [&](CharStyle& c) { c.size = float(c.size * run.style.scale); });
    // Light body text is taken to mean a dark editor, which picks the background that a cell's own
    // colours must be legible against.
    const bool dark = m_theme.text.lightnessF() > 0.5;
    for (const MarkdownTableGrid::Run& run : cell.runs) {
        const TextRange r = clip(run.range);
        switch (run.style.kind) {
        case K::bold:
            buffer.addBold(r);
            break;
        case K::italic:
            buffer.addItalic(r);
            break;
        case K::strikethrough:
            buffer.setStrike(r);
            break;
        case K::underline:
            buffer.setUnderline(r);
            break;
        case K::highlight:
            buffer.setBackground(r, QColor(255, 204, 0, int(0.28 * 255)));
            break;
        case K::link:
            buffer.setForeground(r, m_theme.accent);
            break;
        case K::faint:
            buffer.setForeground(r, m_theme.faint);
            break;
        case K::color:
            buffer.setForeground(r, fromCSS(run.style.color.legible(dark ? CSSColor::darkEditorBackground
                                                                          : CSSColor::lightEditorBackground)));
            break;
        // Code and scale were applied in the passes above; sub and sup wait for the pass below.
        default:
            break;
        }
    }
    // The baseline shift is a share of the character size, so it is worked out after scaling: at
    // size 10 a subscript gets -2 and a superscript 3.5.
    for (const MarkdownTableGrid::Run& run : cell.runs) {
        if (run.style.kind == K::sub)
            buffer.forEach(clip(run.range), [](CharStyle& c) { c.baseline = -0.2f * c.size; });
        else if (run.style.kind == K::sup)
            buffer.forEach(clip(run.range), [](CharStyle& c) { c.baseline = 0.35f * c.size; });
    }
    QHash<CharStyle, QTextCharFormat> cache;
    auto layout = std::make_unique<QTextLayout>(text, m_theme.body);
    layout->setFormats(buffer.formats(cache));
    QTextOption option;
    // Breaks between words where it can and inside a word where it must, so a long unbroken string
    // still fits a narrow column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (aligned) {
        switch (cell.alignment) {
        case TableAlignment::center:
            option.setAlignment(Qt::AlignHCenter);
            break;
        case TableAlignment::right:
            option.setAlignment(Qt::AlignRight);
            break;
        default:
            option.setAlignment(Qt::AlignLeft);
            break;
        }
    }
    layout->setTextOption(option);
    // QTextLayout does not stack its lines; each is placed at the summed height of those before
    // it.
    qreal y = 0;
    layout->beginLayout();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // Without a width the line is made so wide that only the separators break it, which gives
        // the natural width. A given width can be zero or negative once padding is taken off a
        // narrow column, hence the floor of 1.
        line.setLineWidth(width ? std::max(*width, 1.0) : 1e7);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

QSizeF GridMeasurer::size(const MarkdownTableGrid::Cell& cell, std::optional<double> width)
{
    // Laid out without the cell's alignment, which moves lines sideways but does not change the
    // width or height wanted here.
    const std::unique_ptr<QTextLayout> laid = layout(cell, width, false);
    qreal natural = 0;
    qreal height = 0;
    for (int i = 0; i < laid->lineCount(); ++i) {
        natural = std::max(natural, laid->lineAt(i).naturalTextWidth());
        height += laid->lineAt(i).height();
    }
    // With a width given, that width is returned as it came, even if the text needs less;
    // otherwise the widest line counts. An empty cell still gets the height of one body line.
    return QSizeF(width ? *width : natural, std::max(height, m_lineHeight));
}

// An estimate: the three words with the most characters are measured and the widest of them wins.
// For "a bbb cc dddd" that is dddd, bbb and cc, and a is left out. A short word of very wide
// letters can therefore be missed.
double GridMeasurer::longestWordWidth(const MarkdownTableGrid::Cell& cell)
{
    static const QRegularExpression words(QStringLiteral("\\S+"));
    std::vector<std::pair<qsizetype, qsizetype>> found; // start, length
    for (auto it = words.globalMatch(cell.text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.emplace_back(m.capturedStart(), m.capturedLength());
    }
    if (found.empty())
        return 0;
    // Sorted by character count, longest first; among equal lengths the earlier word stays ahead
    // and is kept by the cut to three.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (found.size() > 3)
        found.resize(3);
    // The cell is laid out once on a single line and the words are read off it, so they have their
    // real styling. Swapping a newline for a space keeps the offsets found above valid.
    MarkdownTableGrid::Cell oneLine = cell;
    oneLine.text.replace(u'\n', u' ');
    const std::unique_ptr<QTextLayout> laid = layout(oneLine, std::nullopt, false);
    if (laid->lineCount() == 0)
        return 0;
    const QTextLine line = laid->lineAt(0);
    double widest = 0;
    // The distance between the cursor positions at both ends of the word. In right-to-left text
    // the end lies left of the start, so the sign is dropped.
    for (const auto& [start, length] : found)
        widest = std::max(widest, std::abs(line.cursorToX(int(start + length)) - line.cursorToX(int(start))));
    return widest;
}

// --- Renderer ---

TableGridRenderer::TableGridRenderer(bool enabled, const MarkdownHighlighterTheme& theme)
    : m_enabled(enabled), m_measurer(theme), m_policy(MarkdownTableGrid::Policy::mac(theme.body.pointSizeF())), m_cache(64)
{
}

namespace {

// The length of the longest common prefix of `a` and `b`, compared a stretch at a time.
qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype length = std::min(a.size(), b.size());
    constexpr qsizetype stretch = 2048;
    qsizetype at = 0;
    // Whole stretches are compared as memory, and the first one that differs is left to the loop
    // below. With the first difference at 5000, two stretches reach 4096 and 904 single steps do
    // the rest.
    while (at + stretch <= length && std::memcmp(a.data() + at, b.data() + at, stretch * sizeof(QChar)) == 0)
        at += stretch;
    while (at < length && a[at] == b[at])
        ++at;
    return at;
}

// The length of the longest common suffix of `a` and `b`, at most `limit`.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype limit)
{
    // The limit keeps the suffix from overlapping a prefix already counted. From "aa" to "aaa" the
    // prefix is 2, so the limit is 0 and the change reads as one character inserted at 2, not as a
    // suffix sharing the same letters.
    const qsizetype length = std::min({a.size(), b.size(), limit});
    constexpr qsizetype stretch = 2048;
    qsizetype at = 0;
    while (at + stretch <= length
           && std::memcmp(a.data() + a.size() - at - stretch, b.data() + b.size() - at - stretch, stretch * sizeof(QChar)) == 0)
        at += stretch;
    while (at < length && a[a.size() - 1 - at] == b[b.size() - 1 - at])
        ++at;
    return at;
}

// Whether the lines of `lines` (whole "\n" lines) hold a line break other than "\n": such a break parts the
// rows of a table from CommonMark's lines, so a change to one is read with the whole text.
bool holdsOtherBreaks(QStringView lines)
{
    for (QChar c : lines)
        if (c == u'\r' || c == QChar(0x85) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

} // namespace

// The returned reference is to m_tables, so its contents change with the next call for another
// text. Asking again for the same text returns at once and leaves m_keptLines as it was.
const std::vector<MarkdownTable::Table>& TableGridRenderer::currentTables(const QString& text)
{
    if (m_parsed && m_parsedText == text)
        return m_tables;
    const std::optional<TextRange> frontmatter = MarkdownSpans::frontmatterRange(text);
    // When followTextChange refuses, it has already brought m_roles to the new text, so the roles
    // are reset here only for the first reading.
    if (!m_parsed || !followTextChange(text, frontmatter)) {
        if (!m_parsed)
            m_roles.reset(text, frontmatter);
        m_keptLines = false;
        m_tables.clear();
        // A text without a pipe skips the search, as it can hold no pipe table.
        if (text.contains(u'|'))
            m_tables = MarkdownTable::tables(text, std::nullopt, frontmatter, m_roles);
    }
    // A copy of our own, in a buffer kept from call to call: sharing the caller's text (the highlighter's copy
    // of the note) would make its next edit copy the whole note.
    m_parsedText.resize(0);
    m_parsedText.append(QStringView(text));
    m_parsedFrontmatter = frontmatter;
    m_parsed = true;
    return m_tables;
}

bool TableGridRenderer::followTextChange(const QString& text, std::optional<TextRange> frontmatter)
{
    // Tables are runs of table lines. When the text changed within a few lines, only the tables around those
    // lines, and around any other line whose CommonMark reading the change altered, can differ from before:
    // those are read again, the tables above stay and the tables below move with the text. A change that
    // reaches into the frontmatter or moves its end counts every line of the old and the new frontmatter as
    // changed (lines it gives up may hold a table).
    const std::optional<TextRange> oldFrontmatter = m_parsedFrontmatter;
    const QStringView old = m_parsedText;
    const QStringView now = text;
    qsizetype prefix = commonPrefix(old, now);
    // What the prefix already covers in the shorter text is not offered to the suffix, so the
    // changed ranges below cannot have a negative length.
    qsizetype suffix = commonSuffix(old, now, std::min(old.size(), now.size()) - prefix);
    const qsizetype oldFloor = oldFrontmatter ? oldFrontmatter->end() : 0;
    const qsizetype newFloor = frontmatter ? frontmatter->end() : 0;
    // Widens the change to the start of the text, and to the end of the frontmatter if it stopped
    // short of it. With frontmatter ending at 20 and one character typed at 10, the old change
    // becomes 0 to 20 and the new one 0 to 21.
    if (frontmatter != oldFrontmatter || prefix <= std::max(oldFloor, newFloor)) {
        prefix = 0;
        suffix = std::min({suffix, old.size() - oldFloor, now.size() - newFloor});
    }
    const qsizetype oldEnd = old.size() - suffix;
    const qsizetype newEnd = now.size() - suffix;
    constexpr qsizetype largestChange = 4096;
    // Above this size on either side the whole text is read instead. The roles are reset first,
    // because the caller goes on to use them for the new text.
    if (oldEnd - prefix > largestChange || newEnd - prefix > largestChange) {
        m_roles.reset(text, frontmatter);
        return false;
    }
    // Done before the remaining early returns, so that m_roles matches the new text whichever way
    // this method ends.
    const BlockRoles::Changed changed = m_roles.edit(now, frontmatter, prefix, oldEnd - prefix, newEnd - prefix);
    // The text before the prefix is common to both, so one line start serves old and new. Zero is
    // handled apart because lastIndexOf takes a start of -1 to mean the last character and would
    // search from the end.
    const qsizetype lineStart = prefix == 0 ? 0 : now.lastIndexOf(u'\n', prefix - 1) + 1;
    // The end includes the newline, and the last line of a text ends with the text.
    auto lineEnd = [](QStringView in, qsizetype from) {
        const qsizetype at = in.indexOf(u'\n', from);
        return at < 0 ? in.size() : at + 1;
    };
    const TextRange oldLines = TextRange::fromBounds(lineStart, lineEnd(old, oldEnd));
    TextRange newLines = TextRange::fromBounds(lineStart, lineEnd(now, newEnd));
    if (holdsOtherBreaks(old.mid(oldLines.location, oldLines.length))
        || holdsOtherBreaks(now.mid(newLines.location, newLines.length)))
        return false;
    // Positive when the text grew; adding it takes an old position below the change to its new
    // place.
    const qsizetype delta = now.size() - old.size();
    // Lines read otherwise than before: those above the change stand where they stood, those below it
    // moved by `delta`. Far from the change (a fence opened above much text), the whole text is read.
    if (!changed.isEmpty()) {
        // The roles count in lines, with `end` one past the last changed line, so the end of the
        // final line is the end of the text.
        const qsizetype from = m_roles.lineStart(changed.first);
        const qsizetype to = changed.end < m_roles.lineCount() ? m_roles.lineStart(changed.end) : now.size();
        if (from < 0 || newLines.location - from > largestChange || to - newLines.end() > largestChange)
            return false;
        newLines = newLines.united(TextRange::fromBounds(from, std::max(from, to)));
    }
    // The same lines in old positions, for comparison with tables that have not moved yet. If
    // three characters were inserted and the new lines run from 40 to 63, the old ones run from 40
    // to 60.
    const TextRange oldChanged = TextRange::fromBounds(newLines.location, std::max(newLines.location, newLines.end() - delta));
    // Every table that touched the changed lines (a table just above or below them may take them in) is
    // read again; the tables found there take their places.
    std::vector<MarkdownTable::Table> next;
    std::vector<MarkdownTable::Table> below;
    // The lines of the tables met, where they lie after the change: a position after the changed lines moves.
    std::vector<std::tuple<qsizetype, qsizetype, size_t>> metLines;
    auto moved = [&](qsizetype position) { return position >= oldLines.end() ? position + delta : position; };
    TextRange region = newLines;
    // From here on the tables are moved out of m_tables, so there must be no return of false after
    // this point: the caller relies on the whole list being replaced.
    for (MarkdownTable::Table& table : m_tables) {
        // Both comparisons are strict, so a table that merely touches the changed lines at either
        // end is read again rather than kept.
        if (table.range.end() < oldChanged.location) {
            next.push_back(std::move(table));
        } else if (table.range.location > oldChanged.end()) {
            MarkdownTable::shift(table, delta);
            below.push_back(std::move(table));
        } else {
            metLines.emplace_back(moved(table.range.location), moved(table.range.end()), table.rows.size());
            // The region grows to cover the whole of a table that was met, because an edit in one
            // row can split it, shorten it or end it.
            region = region.united(TextRange::fromBounds(moved(table.range.location), moved(table.range.end())));
        }
    }
    std::vector<std::tuple<qsizetype, qsizetype, size_t>> foundLines;
    for (MarkdownTable::Table& table : MarkdownTable::tables(now, region, frontmatter, m_roles)) {
        foundLines.emplace_back(table.range.location, table.range.end(), table.rows.size());
        next.push_back(std::move(table));
    }
    // Compares start, end and row count, in order. A letter typed in the header of a table from 40
    // to 100 gives 40 to 101 on both sides and counts as kept; a row added or a table split does
    // not.
    m_keptLines = foundLines == metLines;
    // Tables above, tables found again, then tables below: this puts the list back in text order.
    std::move(below.begin(), below.end(), std::back_inserter(next));
    m_tables = std::move(next);
    return true;
}

void TableGridRenderer::followInertEdits(const std::vector<std::pair<qsizetype, qsizetype>>& edits, const QString& text)
{
    // The edits are applied one after another, so a later position is compared with grids that
    // earlier edits have already moved. Their order must therefore be the order in which they were
    // made.
    for (const auto& [position, delta] : edits)
        for (Rendered& entry : m_rendered)
            if (entry.table.range.location > position)
                MarkdownTable::shift(entry.table, delta);
    // The tables follow each keystroke while it is the only change: found again around it, which is cheap,
    // where after many keystrokes spread over the note the next edit would have to read the whole text.
    if (m_enabled && m_parsed && text.size() < gridSizeLimit)
        currentTables(text);
}

qreal TableGridRenderer::availableWidth(const MarkdownTextView& view)
{
    // For a layout 700 wide with an inset of 20 this gives 700 - 40 - 10 = 650.
    return view.markdownLayout()->width() - 2 * view.markdownLayout()->horizontalInset() - 2 * gridLineFragmentPadding;
}

std::optional<std::pair<MarkdownTableGrid::Layout, MarkdownTableGrid::Cells>>
TableGridRenderer::decision(const MarkdownTable::Table& table, const MarkdownTextView& view, const QString* text)
{
    if (!m_enabled)
        return std::nullopt;
    // The view's text is fetched only when the caller did not pass one.
    const QString own = text ? QString() : view.string();
    const QString& all = text ? *text : own;
    // A table that ends past the text belongs to some other text, and its ranges could not be read
    // from this one.
    if (all.size() >= gridSizeLimit || all.size() < table.range.end())
        return std::nullopt;
    const qreal width = availableWidth(view);
    if (width < 100)
        return std::nullopt;
    // Refuses on the table and policy alone, before any cell is measured.
    if (MarkdownTableGrid::precheck(table, m_policy))
        return std::nullopt;
    auto [decided, cells] = m_cache.decision(table, all, width, m_policy, m_measurer);
    if (!MarkdownTableGrid::isGrid(decided))
        return std::nullopt;
    return std::make_pair(std::get<MarkdownTableGrid::Layout>(decided), std::move(cells));
}

bool TableGridRenderer::setRendered(std::vector<Grid> grids)
{
    // A different number of grids is a change by itself, even if each remaining grid finds its old
    // cell texts.
    bool changed = grids.size() != m_rendered.size();
    std::vector<Rendered> next;
    // Where the grid after the last one matched would be in the old list: when grids came or went before
    // it, the rest follow in the same order, so the search starts there rather than comparing each grid
    // with every old one (a comparison reads every cell).
    size_t expected = 0;
    for (Grid& grid : grids) {
        Rendered entry{std::move(grid.table), std::move(grid.layout), std::move(grid.cellModels), {}};
        // The table's position is left out on purpose: a grid that only moved keeps its laid-out
        // cells, which hold no place in the document.
        auto same = [&](const Rendered& old) { return old.layout == entry.layout && old.cellModels == entry.cellModels; };
        // Most grids are as they were at their place in the list; the cell texts of any other grid with the
        // same geometry and cells will do too.
        if (const size_t at = next.size(); at < m_rendered.size() && same(m_rendered[at])) {
            entry.cells = m_rendered[at].cells;
            expected = at + 1;
        } else {
            changed = true;
            // If the old grids were A, B, C and the new ones are B, C, then B is found at place 1
            // and the search for C starts at place 2, its match.
            const auto from = m_rendered.begin() + std::ptrdiff_t(std::min(expected, m_rendered.size()));
            auto old = std::find_if(from, m_rendered.end(), same);
            // Nothing from the expected place on: look through the grids before it as well, for
            // one that moved down the list.
            if (old == m_rendered.end()) {
                const auto before = std::find_if(m_rendered.begin(), from, same);
                old = before == from ? m_rendered.end() : before;
            }
            if (old != m_rendered.end()) {
                // Copies shared pointers, so the layouts themselves are shared with the old entry
                // rather than made again.
                entry.cells = old->cells;
                expected = size_t(old - m_rendered.begin()) + 1;
            }
        }
        if (entry.cells.empty())
            entry.cells = cellTexts(entry);
        next.push_back(std::move(entry));
    }
    m_rendered = std::move(next);
    // The tints are kept by place in the list, so they mean nothing once the list is replaced;
    // selectionChanged starts again from empty sets.
    m_tinted.clear();
    return changed;
}

std::vector<std::vector<std::shared_ptr<QTextLayout>>> TableGridRenderer::cellTexts(const Rendered& entry) const
{
    std::vector<std::vector<std::shared_ptr<QTextLayout>>> cells;
    // The widths are those of the columns less the padding on both sides, the same padding that
    // draw adds at the left. Cells beyond the layout's columns get no text, so a row here can be
    // shorter or longer than its neighbour but not wider than the grid.
    for (const auto& row : entry.cellModels) {
        std::vector<std::shared_ptr<QTextLayout>> texts;
        for (size_t column = 0; column < row.size() && column < entry.layout.columnWidths.size(); ++column)
            texts.push_back(std::shared_ptr<QTextLayout>(
                m_measurer.layout(row[column], entry.layout.columnWidths[column] - 2 * m_policy.padX, true)));
        cells.push_back(std::move(texts));
    }
    return cells;
}

bool TableGridRenderer::updateColours()
{
    if (!m_measurer.updateColours())
        return false;
    // The colours are part of the formats inside the laid-out text, so a new palette shows only
    // once the layouts are made again.
    for (Rendered& entry : m_rendered)
        entry.cells = cellTexts(entry);
    return true;
}

std::optional<QRectF> TableGridRenderer::gridFrame(const Rendered& entry, const MarkdownTextView& view) const
{
    QTextDocument* doc = view.document();
    // A QTextDocument counts a closing paragraph separator that is not part of the text. A table
    // reaching past the text cannot be placed, so there is no frame.
    if (doc->characterCount() - 1 < entry.table.range.end())
        return std::nullopt;
    // The grid hangs from the block of the table's last source line, not its first, with the
    // policy's margin above it.
    const QTextBlock block = doc->findBlock(int(entry.table.lastRow().line.location));
    if (!block.isValid())
        return std::nullopt;
    const QRectF blockRect = view.markdownLayout()->blockBoundingRect(block);
    const qreal x = view.markdownLayout()->horizontalInset() + gridLineFragmentPadding;
    const qreal y = blockRect.top() + m_policy.marginTop;
    return QRectF(std::round(x), std::round(y), std::round(entry.layout.size.width()),
                  std::round(entry.layout.size.height()));
}

namespace {

// Whether some selected range of length 1 or more overlaps `range`.
bool selects(const QList<TextRange>& selection, TextRange range)
{
    for (const TextRange& s : selection)
        if (s.length > 0 && s.intersects(range))
            return true;
    return false;
}

} // namespace

// Works from source ranges to displayed cells. A cell gets the number row x columns + column,
// which draw and selectionChanged rely on too: row 2, column 1 of three columns is 7.
std::set<qsizetype> TableGridRenderer::tint(const Rendered& entry, const QList<TextRange>& selection) const
{
    std::set<qsizetype> cells;
    if (!selects(selection, entry.table.range))
        return cells;
    const qsizetype columns = qsizetype(entry.layout.columnWidths.size());
    const qsizetype displayed = qsizetype(entry.layout.rowHeights.size());
    for (qsizetype row = 0; row < displayed; ++row) {
        // Source row 1, the delimiter row under the header, is not displayed. Displayed row 0 is
        // source row 0, while displayed row 1 is source row 2.
        const qsizetype source = row == 0 ? 0 : row + 1;
        if (source >= qsizetype(entry.table.rows.size()))
            break;
        for (const MarkdownTable::Cell& cell : entry.table.rows[size_t(source)].cells) {
            if (cell.column >= columns)
                continue;
            for (const TextRange& s : selection) {
                if (s.length < 1)
                    continue;
                // An empty cell has no characters to overlap with, so it counts as covered when
                // the selection contains its position.
                const bool covered = cell.content.isEmpty() ? s.contains(cell.content.location) : s.intersects(cell.content);
                if (covered) {
                    cells.insert(row * columns + cell.column);
                    break;
                }
            }
        }
    }
    return cells;
}

void TableGridRenderer::draw(QPainter& painter, const MarkdownTextView& view, const QRectF& dirty,
                             const QList<TextRange>& selection, bool keyWindow)
{
    if (m_rendered.empty())
        return;
    const QWindow* window = view.window() ? view.window()->windowHandle() : nullptr;
    // Without a native window the screen's ratio is unknown and 2 is assumed. The hairline is one
    // device pixel: 0.5 units at a ratio of 2.
    const qreal scale = window ? std::max<qreal>(window->devicePixelRatio(), 1) : 2;
    const qreal hairline = 1 / scale;
    const QPalette palette = view.palette();
    const QColor separator = palette.color(QPalette::Mid);
    QColor band = palette.color(QPalette::Text);
    band.setAlphaF(0.06);
    const QColor tintColor = keyWindow ? palette.color(QPalette::Active, QPalette::Highlight)
                                       : palette.color(QPalette::Inactive, QPalette::Highlight);
    for (const Rendered& entry : m_rendered) {
        // Each grid is painted from the bottom up: background over the hidden source, header band,
        // tints, separators, border, and the cell texts last so that nothing covers them.
        const std::optional<QRectF> frame = gridFrame(entry, view);
        // The grids are in text order: once one starts below what is painted, so do the rest (and finding
        // their places would lay out every line above them).
        if (frame && frame->top() - 2 > dirty.bottom())
            break;
        if (!frame || !frame->adjusted(-2, -2, 2, 2).intersects(dirty))
            continue;
        const std::set<qsizetype> tinted = tint(entry, selection);
        // The text system paints the selection of the hidden source on the line that holds the grid: cover it
        // with the view's background before the grid is drawn over that line.
        if (view.viewport()->autoFillBackground() && selects(selection, entry.table.range)) {
            const QTextBlock block = view.document()->findBlock(int(entry.table.lastRow().line.location));
            if (block.isValid()) {
                const QRectF line = view.markdownLayout()->blockBoundingRect(block).intersected(dirty);
                if (!line.isEmpty())
                    painter.fillRect(line, view.viewport()->palette().color(view.viewport()->backgroundRole()));
            }
        }
        // The dirty area is turned into the grid's own coordinates, and only the rows it meets
        // have their tints and texts drawn.
        const MarkdownTableGrid::RowRange rows = entry.layout.rows(dirty.top() - frame->top(), dirty.bottom() - frame->top());
        const qsizetype columns = qsizetype(entry.layout.columnWidths.size());
        painter.save();
        QPainterPath rounded;
        // A stroke is centred on its path, so moving the path in by half a hairline keeps the
        // border within the frame.
        rounded.addRoundedRect(frame->adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2), 6, 6);
        // Keeps the fills inside the rounded corners; intersecting leaves the clip the painter
        // came with in force.
        painter.setClipPath(rounded, Qt::IntersectClip);
        if (rows.lowerBound == 0 && !rows.isEmpty())
            painter.fillRect(QRectF(frame->left(), frame->top(), frame->width(), entry.layout.rowHeights[0]), band);
        for (qsizetype row = rows.lowerBound; row < rows.upperBound; ++row)
            for (qsizetype column = 0; column < columns; ++column)
                if (tinted.count(row * columns + column))
                    painter.fillRect(entry.layout.cellRect(row, column).translated(frame->topLeft()), tintColor);
        qreal y = frame->top();
        // Lines go between rows, so there is none under the last. Adding 1 on the left rather than
        // subtracting from the unsigned size keeps the loop from running when there are no rows.
        // The columns below work the same way.
        for (size_t row = 0; row + 1 < entry.layout.rowHeights.size(); ++row) {
            y += entry.layout.rowHeights[row];
            painter.fillRect(QRectF(frame->left(), y, frame->width(), hairline), separator);
        }
        qreal x = frame->left();
        for (size_t column = 0; column + 1 < entry.layout.columnWidths.size(); ++column) {
            x += entry.layout.columnWidths[column];
            painter.fillRect(QRectF(x, frame->top(), hairline, frame->height()), separator);
        }
        // The clip has to go before the border is stroked, or it would cut off the outer half of
        // the line.
        painter.restore();
        painter.save();
        painter.setPen(QPen(separator, hairline));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
        painter.restore();
        // Bounded by the texts as well as the layout, because a row of cells may hold fewer texts
        // than the grid has columns.
        for (qsizetype row = rows.lowerBound; row < rows.upperBound && row < qsizetype(entry.cells.size()); ++row)
            for (qsizetype column = 0; column < std::min<qsizetype>(qsizetype(entry.cells[size_t(row)].size()), columns);
                 ++column) {
                const QRectF cell = entry.layout.cellRect(row, column).translated(frame->topLeft());
                entry.cells[size_t(row)][size_t(column)]->draw(&painter,
                                                               cell.topLeft() + QPointF(m_policy.padX, m_policy.padY));
            }
    }
}

void TableGridRenderer::selectionChanged(MarkdownTextView& view)
{
    if (m_rendered.empty())
        return;
    // A bare caret leaves the list empty, so the tints come out empty and earlier ones are
    // cleared.
    QList<TextRange> selection;
    if (view.textCursor().hasSelection())
        selection.append(view.selectedRange());
    for (size_t i = 0; i < m_rendered.size(); ++i) {
        const std::set<qsizetype> now = tint(m_rendered[i], selection);
        // A grid with no tint recorded yet compares as an empty set, so a repaint is asked for
        // only where the covered cells differ from those last noted.
        if (now == m_tinted[i])
            continue;
        m_tinted[i] = now;
        view.viewport()->update();
    }
}

std::optional<std::pair<MarkdownTable::Table, qsizetype>> TableGridRenderer::hit(QPointF point,
                                                                                const MarkdownTextView& view) const
{
    // The point must be in document coordinates, like the frames. A point inside a frame but in no
    // cell moves on to the next grid; one in a cell gives a copy of the table with the source
    // offset for the caret.
    for (const Rendered& entry : m_rendered) {
        const std::optional<QRectF> frame = gridFrame(entry, view);
        if (!frame || !frame->contains(point))
            continue;
        if (auto cell = entry.layout.cell(point - frame->topLeft()))
            return std::make_pair(entry.table, entry.table.caretOffset(cell->row, cell->column));
    }
    return std::nullopt;
}

std::optional<TextRange> TableGridRenderer::arrowDownTarget(TextRange from, TextRange to) const
{
    // Only a plain caret is redirected; a move that extends a selection keeps its own target.
    if (!to.isEmpty())
        return std::nullopt;
    for (const Rendered& entry : m_rendered) {
        const MarkdownTable::Table& table = entry.table;
        // The move must start above the table and land within it, up to the end of its last line.
        // With a table from 50 to 90, going from 45 to 52 is sent to the first header cell, while
        // going from 55 to 70 is left alone.
        if (table.range.location > from.location && table.range.location <= to.location
            && table.lastRow().line.end() >= to.location) {
            if (table.header().cells.empty())
                return std::nullopt;
            return TextRange{table.header().cells.front().content.location, 0};
        }
    }
    return std::nullopt;
}

} // namespace vesk
