// Block styling of one line: frontmatter, table rows (grid or source), fence lines and fenced code, and
// the block kinds of ordinary lines (headings, lists, tasks, quotes, callouts, dividers), before their
// inline spans; with the fence-line index and the table look-ups the line styling reads.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/BlockModel.h"
#include "Editor/BlockPresentation.h"
#include "Editor/MarkdownSpanPasses.h"
#include "Markdown/TextLines.h"
#include "Markdown/UnicodeText.h"

namespace vesk {

namespace {

constexpr qsizetype longLine = 5001; // a line this long (break included) keeps the base attributes

qsizetype leadingBlanks(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return n;
}

QStringView trimmedView(QStringView line)
{
    return line.trimmed();
}

bool isFenceLine(QStringView line)
{
    const QStringView trimmed = trimmedView(line);
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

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

// The fence test of the table scan's own fence walk: a platform line (break included) that trims to a
// start of three backticks or tildes.
bool opensOrClosesFence(QStringView text, const lines::TextLine& line)
{
    const QStringView trimmed = unicode::trimWhitespaceAndNewlines(text.mid(line.start, line.length));
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// The fence lines among the platform lines starting in [from, to) of `text`, `from` being a line start.
void collectFenceLines(QStringView text, qsizetype from, qsizetype to, std::vector<qsizetype>& out)
{
    for (qsizetype start = from; start < text.size() && start < to;) {
        const lines::TextLine line = lines::lineStartingAt(text, start);
        if (opensOrClosesFence(text, line))
            out.push_back(line.start);
        start = line.end();
    }
}

} // namespace

bool MarkdownHighlighter::insideFenceAt(qsizetype location)
{
    Facts& f = facts();
    if (!f.fenceLinesKnown) {
        f.fenceLines.clear();
        collectFenceLines(f.text, 0, f.text.size(), f.fenceLines);
        f.fenceLinesKnown = true;
    }
    const qsizetype from = f.frontmatter ? f.frontmatter->end() : 0;
    const auto first = std::lower_bound(f.fenceLines.begin(), f.fenceLines.end(), from);
    const auto last = std::lower_bound(first, f.fenceLines.end(), location);
    return (last - first) % 2 == 1;
}

bool MarkdownHighlighter::fencedThroughout(TextRange lines)
{
    if (!insideFenceAt(lines.location))
        return false;
    const std::vector<qsizetype>& fences = m_facts.fenceLines;
    const auto next = std::lower_bound(fences.begin(), fences.end(), lines.location);
    return next == fences.end() || *next >= lines.end();
}

void MarkdownHighlighter::followFenceLines(qsizetype start, qsizetype gone, qsizetype come)
{
    if (!m_facts.fenceLinesKnown)
        return;
    // The "\n" lines around the edit, read in the new text (what lies before and after the edit is the same
    // in both): a line feed always ends a platform line, so these bound whole lines in either text.
    const QString& text = m_facts.text;
    const qsizetype delta = come - gone;
    const qsizetype a = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
    const qsizetype newline = text.indexOf(u'\n', start + come);
    const qsizetype newEnd = newline < 0 ? text.size() : newline + 1;
    const qsizetype oldEnd = newEnd - delta;
    std::vector<qsizetype>& lines = m_facts.fenceLines;
    const auto first = std::lower_bound(lines.begin(), lines.end(), a);
    const auto last = std::lower_bound(first, lines.end(), oldEnd);
    for (auto it = last; it != lines.end(); ++it)
        *it += delta;
    std::vector<qsizetype> found;
    collectFenceLines(text, a, newEnd, found);
    const auto at = lines.erase(first, last);
    lines.insert(at, found.begin(), found.end());
}

std::vector<MarkdownTable::Table> MarkdownHighlighter::tablesMeeting(TextRange range)
{
    const QString& all = text();
    const TextRange stretch = MarkdownTable::widened(range, all, m_facts.frontmatter);
    return MarkdownTable::tables(all, range, m_facts.frontmatter, insideFenceAt(stretch.location));
}

std::optional<MarkdownTable::Table> MarkdownHighlighter::tableHolding(qsizetype offset)
{
    const QString& all = text();
    const TextRange stretch = MarkdownTable::widened(TextRange{offset, 0}, all, m_facts.frontmatter);
    return MarkdownTable::table(offset, all, m_facts.frontmatter, insideFenceAt(stretch.location));
}

const MarkdownTable::Table* MarkdownHighlighter::tableAt(qsizetype lineStart, qsizetype lineLength, bool inFence)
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
    const TextRange run = MarkdownTable::widened(TextRange{lineStart, lineLength}, f.text, f.frontmatter);
    for (MarkdownTable::Table& table : MarkdownTable::tables(f.text, run, f.frontmatter, inFence)) {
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

MarkdownHighlighter::StyledLine MarkdownHighlighter::styleBlock(const QTextBlock& block, const QString& line,
                                                                int previous)
{
    const qsizetype start = block.position();
    const bool hasBreak = block.next().isValid();
    Facts& f = facts();
    bool inFence = previous > 0 && (previous & 1);

    m_line = line;
    LineStyleBuffer buffer(theme, line.size(), hasBreak);
    const TextRange lineRange{start, buffer.size()};
    const TextRange whole{0, buffer.size()};
    const bool revealed = touches(revealRange, lineRange);
    qreal indent = 0;
    bool fenced = false; // a fence line or a line of code between fences

    const MarkdownTable::Table* table = nullptr;
    if (line.contains(u'|') && !(f.frontmatter && lineRange.end() <= f.frontmatter->end()))
        table = tableAt(start, line.size(), inFence);

    if (f.frontmatter && lineRange.end() <= f.frontmatter->end()) {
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
    } else if (isFenceLine(line)) {
        fenced = true;
        inFence = !inFence;
        buffer.setFont(whole, FontSpec::of(theme.mono, true));
        buffer.setForeground(whole, theme.faint);
        buffer.setBackground(whole, theme.codeBackground);
        if (revealed)
            buffer.setForeground(whole, theme.faint);
        else
            buffer.hide(whole);
    } else if (inFence) {
        fenced = true;
        buffer.setFont(whole, FontSpec::of(theme.mono, true));
        buffer.setForeground(whole, theme.text);
        buffer.setBackground(whole, theme.codeBackground);
    } else {
        const BlockModel::Classification c = BlockModel::classify(line);
        if (c.kind.tag == MarkdownBlock::Kind::Tag::quote || c.kind.tag == MarkdownBlock::Kind::Tag::callout)
            indent = 16;
        styleLine(buffer, line, revealed);
    }
    if (f.duplicateTitle && f.duplicateTitle->intersects(lineRange) && !touches(revealRange, *f.duplicateTitle)) {
        const TextRange part = f.duplicateTitle->intersection(lineRange);
        const TextRange local{part.location - start, part.length};
        buffer.hide(local);
        buffer.clearBackground(local);
    }
    // Fence lines and the code between them are code, not prose.
    if (m_spellChecker && m_spellingNow && buffer.size() < longLine && !fenced)
        markSpelling(buffer, line);
    if (buffer.size() < longLine)
        buffer.keepVisibleScript(line);

    StyledLine styled;
    styled.formats = settledFormats(buffer.formats(m_formatCache), int(line.size()));
    styled.state = inFence ? 1 : 0;
    styled.collapsed = buffer.allHidden();
    styled.indent = indent;
    return styled;
}

void MarkdownHighlighter::styleLine(LineStyleBuffer& buffer, QStringView line, bool revealed)
{
    const BlockModel::Classification c = BlockModel::classify(line);
    const qsizetype indent = leadingBlanks(line);
    const qsizetype len = buffer.size();
    const TextRange whole{0, len};
    using Tag = MarkdownBlock::Kind::Tag;
    switch (c.kind.tag) {
    case Tag::heading:
        buffer.setFont(whole, FontSpec::of(theme.heading(c.kind.level), false));
        buffer.marker(TextRange{0, std::min(len, indent + c.kind.level + 1)}, revealed);
        break;
    case Tag::ordered: {
        const qsizetype digits = QString::number(c.kind.number).size();
        buffer.setForeground(TextRange{0, std::min(len, indent + digits + 2)}, theme.faint);
        break;
    }
    case Tag::task: {
        const qsizetype markerEnd = std::min(len, indent + 6);
        buffer.setForeground(TextRange{0, markerEnd}, c.kind.done ? theme.accent : theme.faint);
        if (c.kind.done && markerEnd < len) {
            const TextRange rest = TextRange::fromBounds(markerEnd, len);
            buffer.setForeground(rest, theme.faint);
            buffer.setStrike(rest);
        }
        break;
    }
    case Tag::bullet:
        buffer.setForeground(TextRange{0, std::min(len, indent + 2)}, theme.faint);
        break;
    case Tag::quote:
    case Tag::callout: {
        buffer.setForeground(whole, theme.faint);
        if (c.kind.tag == Tag::callout) {
            const qsizetype bracket = line.indexOf(u']');
            if (bracket >= 0)
                buffer.setForeground(TextRange{0, std::min(len, bracket + 1)}, theme.accent);
        }
        const bool spaced = line.mid(indent).startsWith(u"> ");
        buffer.marker(TextRange{0, std::min(len, indent + (spaced ? 2 : 1))}, revealed);
        break;
    }
    case Tag::divider:
        buffer.setForeground(whole, theme.faint);
        break;
    default:
        break;
    }
    inlineSpans(buffer, line, revealed);
}

} // namespace vesk
