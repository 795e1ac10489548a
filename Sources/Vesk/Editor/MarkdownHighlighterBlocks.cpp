// Block styling of one line: frontmatter, table rows (grid or source), fence lines and fenced code, and
// the block kinds of ordinary lines (headings, lists, tasks, quotes, callouts, dividers), before their
// inline spans; with the fence-line index and the table look-ups the line styling reads.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/BlockPresentation.h"
#include "Editor/MarkdownSpanPasses.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

constexpr qsizetype longLine = 5001; // a line this long (break included) keeps the base attributes

// Formats in the form the base class leaves in a line's layout when they are set one by one: within the
// text, neighbouring ranges of one format merged, ranges of the default format dropped. Lines styled either
// way then compare equal when their styles are the same.
QList<QTextLayout::FormatRange> settledFormats(const QList<QTextLayout::FormatRange>& formats, int length)
{
    QList<QTextLayout::FormatRange> out;
    out.reserve(formats.size());
    const QTextCharFormat none;
    for (QTextLayout::FormatRange range : formats) {
        const int end = std::min(range.start + range.length, length);
        range.start = std::max(range.start, 0);
        range.length = end - range.start;
        if (range.length <= 0 || range.format == none)
            continue;
        if (!out.isEmpty() && out.last().start + out.last().length == range.start && out.last().format == range.format)
            out.last().length += range.length;
        else
            out.append(range);
    }
    return out;
}

} // namespace

const LineRole& MarkdownHighlighter::roleAt(qsizetype location)
{
    Facts& f = facts();
    QTextDocument* doc = document();
    const QTextBlock block = doc ? doc->findBlock(int(std::clamp<qsizetype>(location, 0, f.text.size()))) : QTextBlock();
    return f.roles.role(f.text, block.isValid() ? block.blockNumber() : 0);
}

bool MarkdownHighlighter::insideFenceAt(qsizetype location)
{
    return roleAt(location).isCode();
}

bool MarkdownHighlighter::codeThroughout(TextRange lines)
{
    Facts& f = facts();
    QTextDocument* doc = document();
    if (!doc)
        return false;
    for (QTextBlock block = doc->findBlock(int(lines.location)); block.isValid() && block.position() < lines.end();
         block = block.next()) {
        if (!f.roles.role(f.text, block.blockNumber()).isCode())
            return false;
    }
    return true;
}

std::vector<MarkdownTable::Table> MarkdownHighlighter::tablesMeeting(TextRange range)
{
    Facts& f = facts();
    return MarkdownTable::tables(f.text, range, f.frontmatter, f.roles);
}

std::optional<MarkdownTable::Table> MarkdownHighlighter::tableHolding(qsizetype offset)
{
    Facts& f = facts();
    return MarkdownTable::table(offset, f.text, f.frontmatter, f.roles);
}

const MarkdownTable::Table* MarkdownHighlighter::tableAt(qsizetype lineStart, qsizetype lineLength)
{
    Facts& f = facts();
    auto find = [&]() -> const MarkdownTable::Table* {
        for (const MarkdownTable::Table& table : f.tables)
            if (table.range.location <= lineStart && lineStart < table.range.end() + 1)
                for (const MarkdownTable::Row& row : table.rows)
                    if (row.line.location == lineStart)
                        return &table;
        return nullptr;
    };
    if (const MarkdownTable::Table* found = find())
        return found;
    if (f.noTableAt.contains(lineStart))
        return nullptr;
    // The whole run of pipe lines around the line is scanned once: every table in it is kept, and every other
    // line of it is known to be no row. Scanning it again for each of its lines would make a long run of pipe
    // lines that are no table (wikilinks with aliases, say) cost the square of its length.
    const TextRange run = MarkdownTable::widened(TextRange{lineStart, lineLength}, f.text, f.frontmatter, f.roles);
    for (MarkdownTable::Table& table : MarkdownTable::tables(f.text, run, f.frontmatter, f.roles)) {
        const bool known = std::any_of(f.tables.begin(), f.tables.end(),
                                       [&](const MarkdownTable::Table& t) { return t.range == table.range; });
        if (!known)
            f.tables.push_back(std::move(table));
    }
    for (qsizetype start = run.location; start < run.end() && start < f.text.size();) {
        const lines::TextLine line = lines::lineStartingAt(f.text, start);
        const bool row = std::any_of(f.tables.begin(), f.tables.end(), [&](const MarkdownTable::Table& table) {
            return table.range.location <= line.start && line.start < table.range.end() + 1;
        });
        if (!row)
            f.noTableAt.insert(line.start);
        start = std::max(line.end(), start + 1);
    }
    if (const MarkdownTable::Table* found = find())
        return found;
    f.noTableAt.insert(lineStart);
    return nullptr;
}

MarkdownHighlighter::StyledLine MarkdownHighlighter::styleBlock(const QTextBlock& block, const QString& line, int)
{
    const qsizetype start = block.position();
    const bool hasBreak = block.next().isValid();
    Facts& f = facts();
    // A copy: reading the line's inlines may read other lines' roles, which moves the roles held.
    const LineRole role = f.roles.role(f.text, block.blockNumber());

    m_line = line;
    m_lineNumber = block.blockNumber();
    LineStyleBuffer buffer(theme, line.size(), hasBreak);
    const TextRange lineRange{start, buffer.size()};
    const TextRange whole{0, buffer.size()};
    const bool revealed = touches(revealRange, lineRange);
    qreal indent = 0;
    const bool frontmatterLine = f.frontmatter && lineRange.end() <= f.frontmatter->end();

    const MarkdownTable::Table* table = nullptr;
    if (role.isTable() && line.contains(u'|') && !frontmatterLine)
        table = tableAt(start, line.size());

    if (frontmatterLine) {
        buffer.setFont(whole, FontSpec::of(theme.mono, true));
        buffer.setForeground(whole, theme.faint);
        if (touches(revealRange, *f.frontmatter))
            buffer.setForeground(whole, theme.faint);
        else
            buffer.hide(whole);
    } else if (table) {
        const bool tableRevealed = isFocused() && touches(revealRange, table->range);
        const bool grid = !tableRevealed && gridLayout(*table).has_value();
        qsizetype rowIndex = 0;
        while (rowIndex < qsizetype(table->rows.size()) && table->rows[size_t(rowIndex)].line.location != start)
            ++rowIndex;
        const MarkdownTable::Row& row = table->rows[size_t(rowIndex)];
        if (grid) {
            buffer.hide(whole);
        } else if (!row.line.isEmpty() && row.line.end() <= f.text.size()) {
            const TextRange rowLine{row.line.location - start, row.line.length};
            if (table->isColumnPadded())
                buffer.setFont(rowLine, FontSpec::of(theme.mono, true));
            QList<TextRange> markers;
            for (MarkdownSpans::Span span : MarkdownSpans::tableRowSpans(*table, rowIndex, f.text)) {
                span.range.location -= start;
                for (TextRange& m : span.markers)
                    m.location -= start;
                applySpan(buffer, span, markers, true);
            }
            for (const TextRange& m : markers)
                buffer.marker(m, tableRevealed);
        }
    } else if (buffer.size() >= longLine) {
        // Too long to style: the base attributes only.
    } else {
        if (role.quoteDepth > 0)
            indent = 16;
        styleLine(buffer, line, role, revealed);
    }
    if (f.duplicateTitle && f.duplicateTitle->intersects(lineRange) && !touches(revealRange, *f.duplicateTitle)) {
        const TextRange part = f.duplicateTitle->intersection(lineRange);
        const TextRange local{part.location - start, part.length};
        buffer.hide(local);
        buffer.clearBackground(local);
    }
    // Fence lines and code are code, not prose.
    if (m_spellChecker && m_spellingNow && buffer.size() < longLine && !role.isCode())
        markSpelling(buffer, line);
    if (buffer.size() < longLine)
        buffer.keepVisibleScript(line);

    StyledLine styled;
    styled.formats = settledFormats(buffer.formats(m_formatCache), int(line.size()));
    styled.state = 0;
    styled.collapsed = buffer.allHidden();
    styled.indent = indent;
    return styled;
}

void MarkdownHighlighter::styleLine(LineStyleBuffer& buffer, QStringView line, const LineRole& role, bool revealed)
{
    using Leaf = LineRole::Leaf;
    using Item = LineRole::Item;
    const qsizetype len = buffer.size();
    const TextRange whole{0, len};
    // Where the line's own text begins, after the markers of the quotes and list items around it.
    const qsizetype prefix = std::clamp<qsizetype>(std::max(role.quoteTo, role.markerTo), 0, line.size());
    const TextRange content = TextRange::fromBounds(prefix, len);

    if (role.quoteDepth > 0 && !role.isCode()) {
        buffer.setForeground(whole, theme.faint);
        // A callout: a quote whose text begins "[!type]".
        const QStringView text = line.mid(prefix);
        if (text.startsWith(u"[!")) {
            const qsizetype bracket = text.indexOf(u']');
            if (bracket >= 0)
                buffer.setForeground(TextRange{0, std::min(len, prefix + bracket + 1)}, theme.accent);
        }
    }

    switch (role.leaf) {
    case Leaf::heading: {
        buffer.setFont(whole, FontSpec::of(theme.heading(role.headingLevel), false));
        // The hash signs and the space after them, with what comes before them.
        qsizetype at = prefix;
        while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
            ++at;
        buffer.marker(TextRange{0, std::min(len, at + role.headingLevel + 1)}, revealed);
        break;
    }
    case Leaf::setextText:
        buffer.setFont(content, FontSpec::of(theme.heading(role.headingLevel), false));
        break;
    case Leaf::setextUnderline:
        buffer.marker(content.isEmpty() ? whole : TextRange::fromBounds(prefix, len), revealed);
        break;
    case Leaf::fence:
        buffer.setFont(content, FontSpec::of(theme.mono, true));
        buffer.setForeground(content, theme.faint);
        buffer.setBackground(content, theme.codeBackground);
        buffer.marker(prefix == 0 ? whole : content, revealed);
        break;
    case Leaf::code:
        buffer.setFont(content, FontSpec::of(theme.mono, true));
        buffer.setForeground(content, theme.text);
        buffer.setBackground(content, theme.codeBackground);
        break;
    case Leaf::thematicBreak:
        buffer.setForeground(content, theme.faint);
        break;
    default:
        break;
    }

    switch (role.item) {
    case Item::none:
        break;
    case Item::bullet:
    case Item::ordered:
        buffer.setForeground(TextRange::fromBounds(role.markerFrom, std::min<qsizetype>(len, role.markerTo)), theme.faint);
        break;
    case Item::task:
    case Item::doneTask: {
        const bool done = role.item == Item::doneTask;
        const qsizetype markerEnd = std::min<qsizetype>(len, role.markerTo);
        buffer.setForeground(TextRange::fromBounds(role.markerFrom, markerEnd), done ? theme.accent : theme.faint);
        if (done && markerEnd < len) {
            const TextRange rest = TextRange::fromBounds(markerEnd, len);
            buffer.setForeground(rest, theme.faint);
            buffer.setStrike(rest);
        }
        break;
    }
    }
    if (role.quoteTo > 0)
        buffer.marker(TextRange::fromBounds(role.quoteFrom, std::min<qsizetype>(len, role.quoteTo)), revealed);

    switch (role.leaf) {
    case Leaf::fence:
    case Leaf::code:
    case Leaf::setextUnderline:
    case Leaf::frontmatter:
        break;
    case Leaf::html:
        inlineSpans(buffer, line, revealed, false);
        break;
    default:
        inlineSpans(buffer, line, revealed);
        break;
    }
}

} // namespace vesk
