// Inline span styling of one line: code spans, inline HTML, bold, italic, strikethrough, highlight,
// wikilinks, links, autolinks and tags as the note's CommonMark reading gives them (Editor/InlineSpanReading.h),
// each with its markers (hidden away from the caret, faint at it);
// the spans the text model gives (HTML, table cells) applied one by one, and inline HTML styles. What is
// not prose (code, link targets, addresses, markup) is left out of spell-checking here.

#include "Editor/MarkdownHighlighter.h"

#include "Editor/MarkdownSpanPasses.h"
#include "Markdown/HTMLSpans.h"
#include "Markdown/MarkdownScanner.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// The alpha is 0.28 * 255 = 71.4, cut to 71, so the fill is translucent and lies as a tint behind
// the text.
const QColor highlightYellow(255, 204, 0, int(0.28 * 255));

// A group that took no part in the match gives location -1 and length 0, so check the range before
// using it for anything but group 0.
TextRange groupRange(const QRegularExpressionMatch& m, int group)
{
    return TextRange{m.capturedStart(group), m.capturedLength(group)};
}

// A web or mail address written out in the text: spelling leaves it alone.
const QRegularExpression& addressRx()
{
    // Static, so the pattern is compiled once. The first half runs to the next space or angle
    // bracket, taking trailing punctuation with it; the mail half needs a dot after the "@", so
    // "a@b" does not match.
    static const QRegularExpression rx(QStringLiteral(
        "(?:\\b[A-Za-z][A-Za-z0-9+.-]*://|\\bwww\\.)[^\\s<>]+|[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"));
    return rx;
}

// The target part of a wikilink between its brackets: up to the alias's "|" (and the "\" that escapes it
// in a table row), or all of it.
TextRange wikilinkTarget(QStringView line, TextRange open, TextRange close)
{
    // Clamping keeps 0 <= from <= to <= line.size(), so the slice below stays valid even when a
    // marker reaches past the line.
    const qsizetype from = std::clamp<qsizetype>(open.end(), 0, line.size());
    const qsizetype to = std::clamp<qsizetype>(close.location, from, line.size());
    // The bar's offsets count from the slice, hence `from +` below. For "[[Plan|the plan]]" with
    // brackets at 0..2 and 15..17, from is 2, linkEnd is 4 and the target is 2..6.
    const std::optional<MarkdownScanner::WikilinkBar> bar = MarkdownScanner::wikilinkBar(line.mid(from, to - from));
    return TextRange::fromBounds(from, bar ? from + bar->linkEnd : to);
}

} // namespace

// Works in three steps whose order matters: gather the spans in line offsets, style each through
// applySpan, which collects their markers, then style the markers on top. Spans can nest, so a
// marker styled at once could be recoloured by a later span.
void MarkdownHighlighter::inlineSpans(LineStyleBuffer& buffer, QStringView line, bool revealed, bool markdown)
{
    QList<TextRange> markers;
    QList<MarkdownSpans::Span> spans;
    bool markupOnly = false;
    if (markdown) {
        // The line's inlines as cmark-gfm reads the block holding it, in note offsets.
        Facts& f = facts();
        spans = m_inlines.lineSpans(f.text, f.roles, m_lineNumber, f.revision);
        // The buffer counts from the line's first character, so ranges and markers must shift by
        // the same amount: in a line starting at 120, a span at 125 moves to 5. The whole-line
        // test below compares the shifted values.
        const qsizetype start = f.roles.lineStart(m_lineNumber);
        for (MarkdownSpans::Span& span : spans) {
            span.range.location -= start;
            for (TextRange& m : span.markers)
                m.location -= start;
            // A line of nothing but markup: hidden whole below.
            if (span.style.kind == MarkdownSpans::Style::Kind::htmlMarkup && span.range.location == 0
                && span.range.length >= line.size() && span.markers.size() == 1 && span.markers.front() == span.range)
                markupOnly = true;
        }
    } else {
        // A line of an HTML block: its tags, and no Markdown.
        const HTMLSpans::LineScan scan = HTMLSpans::scan(line, line.size(), {});
        // The scan sees just this line, so its ranges are line offsets already and need no shift.
        spans = scan.spans;
        markupOnly = scan.markupOnly;
        for (const TextRange& m : scan.mask)
            buffer.leaveUnchecked(m);
    }
    for (const MarkdownSpans::Span& span : std::as_const(spans)) {
        // Skipped so that its marker is not collected as well; the whole-line marker at the end
        // hides the line in one go.
        if (markupOnly && span.range.location == 0 && span.range.length >= line.size()
            && span.style.kind == MarkdownSpans::Style::Kind::htmlMarkup)
            continue;
        if (span.style.kind == MarkdownSpans::Style::Kind::htmlMarkup)
            for (const TextRange& m : span.markers)
                buffer.leaveUnchecked(m);
        applySpan(buffer, span, markers, false);
    }
    for (const TextRange& m : markers) {
        if (!m.isEmpty() && m.end() <= buffer.size()) {
            buffer.marker(m, revealed);
            buffer.leaveUnchecked(m); // syntax, link targets among it: never prose
        }
    }
    // Each address the pattern can match holds one of these three strings, so the cheap searches
    // spare most lines the regular expression. Without a spell checker the exemption has no use.
    if (m_spellChecker && (line.contains(u"://") || line.contains(u"www.") || line.contains(u'@'))) {
        for (auto it = addressRx().globalMatch(line); it.hasNext();)
            buffer.leaveUnchecked(groupRange(it.next(), 0));
    }
    if (markupOnly)
        buffer.marker(TextRange{0, buffer.size()}, revealed);
}

// Styles one span and hands its markers back through `markers` instead of drawing them.
// Neighbouring characters are read from m_line, so m_line must hold the line that the span's
// offsets refer to.
void MarkdownHighlighter::applySpan(LineStyleBuffer& buffer, const MarkdownSpans::Span& span, QList<TextRange>& markers,
                                    bool inCell)
{
    using K = MarkdownSpans::Style::Kind;
    const TextRange r = span.range;
    // Guards the style writes: an empty range, or one outside the buffer, is not styled, though
    // its markers may still be collected.
    const bool styled = !r.isEmpty() && r.end() <= buffer.size() && r.location >= 0;
    bool append = true;
    switch (span.style.kind) {
    case K::heading:
        if (styled) {
            // In a table cell a heading just turns bold and keeps the cell's font size; elsewhere
            // the font for its level replaces the current one.
            if (inCell)
                buffer.addBold(r);
            else
                buffer.setFont(r, FontSpec::of(theme.heading(span.style.level), false));
        }
        break;
    // These kinds get no inline style here, and their markers are not handed back, so inlineSpans
    // would neither hide nor fade them.
    case K::callout:
    case K::task:
    case K::fence:
    case K::codeBlock:
    case K::quote:
    case K::listMarker:
    case K::divider:
    case K::frontmatter:
        append = false;
        break;
    case K::htmlStyled:
        if (styled)
            applyHTML(buffer, r, span.style.html);
        if (span.style.html.monospace)
            buffer.leaveUnchecked(r);
        break;
    case K::table:
        // Table markers are coloured faint right here and kept off the list, so they stay visible
        // even with the caret elsewhere.
        append = false;
        if (span.style.rowKind == MarkdownTable::RowKind::delimiter) {
            if (styled)
                buffer.setForeground(r, theme.faint);
        } else {
            if (styled && span.style.rowKind == MarkdownTable::RowKind::header)
                buffer.addBold(r);
            for (const TextRange& m : span.markers)
                if (!m.isEmpty() && m.end() <= buffer.size() && m.location >= 0)
                    buffer.setForeground(m, theme.faint);
        }
        break;
    case K::bold:
        if (styled)
            buffer.addBold(r);
        break;
    case K::italic:
        if (styled)
            buffer.addItalic(r);
        break;
    case K::strikethrough:
        if (styled)
            buffer.setStrike(r);
        break;
    case K::highlight:
        if (styled)
            buffer.setBackground(r, highlightYellow);
        break;
    case K::code:
        if (styled) {
            buffer.setFont(r, FontSpec::of(theme.mono, true));
            buffer.setBackground(r, theme.codeBackground);
            if (inCell)
                buffer.setForeground(r, theme.text);
        }
        buffer.leaveUnchecked(r);
        break;
    case K::link:
        if (styled) {
            buffer.setForeground(r, theme.accent);
            if (!span.markers.isEmpty()) {
                const TextRange first = span.markers.first();
                // An image's "!" stands before the link's own marker and must be hidden with it.
                // In "![alt](x)" the first marker is the "[" at 1, so 0..1 is added. Before an
                // autolink's "<" the "!" is ordinary text and stays.
                if (first.length == 1 && first.location >= 1 && first.location < m_line.size()
                    && m_line[first.location - 1] == u'!' && m_line[first.location] != u'<')
                    markers.append(TextRange{first.location - 1, 1});
            }
        }
        if (span.markers.isEmpty()) {
            // An address written out: not prose.
            buffer.leaveUnchecked(r);
        } else if (span.markers.size() == 2) {
            // An autolink's address, or a wikilink's target: link targets are not prose.
            const TextRange open = span.markers.first();
            // A one-character opening other than "<" matches neither branch: the text of an
            // ordinary link is prose and stays checked. For a wikilink just the target is exempt,
            // so an alias is still checked.
            if (open.length == 1 && open.location >= 0 && open.location < m_line.size() && m_line[open.location] == u'<')
                buffer.leaveUnchecked(r);
            else if (open.length > 1)
                buffer.leaveUnchecked(wikilinkTarget(m_line, open, span.markers.last()));
        }
        break;
    case K::tag:
        if (styled)
            buffer.setForeground(r, theme.accent);
        break;
    case K::htmlMarkup:
        break;
    case K::htmlInert:
        if (styled)
            buffer.setForeground(r, theme.faint);
        buffer.leaveUnchecked(r);
        break;
    }
    // Done for all kinds, because markers that are not appended never reach the loop in
    // inlineSpans that exempts them.
    for (const TextRange& m : span.markers)
        buffer.leaveUnchecked(m);
    if (append)
        markers.append(span.markers);
}

void MarkdownHighlighter::applyHTML(LineStyleBuffer& buffer, TextRange range, const HTMLStyle& style)
{
    if (range.isEmpty() || range.end() > buffer.size())
        return;
    if (style.bold)
        buffer.addBold(range);
    if (style.italic)
        buffer.addItalic(range);
    if (style.monospace || style.scale != 1 || style.baseline != HTMLStyle::Baseline::normal) {
        const float bodySize = float(theme.body.pointSizeF());
        const float monoSize = float(theme.mono.pointSizeF());
        // Works character by character because sizes may already differ within the range, as when
        // a heading is in it; each one scales from its own size.
        buffer.forEach(range, [&](CharStyle& c) {
            // The mono flag stops nested monospace elements from shrinking the text twice. With
            // body 15 and mono 13, a character of size 30 becomes 26 once.
            if (style.monospace && !c.mono) {
                c.size = c.size * monoSize / bodySize;
                c.mono = true;
                c.weight = c.weight >= QFont::DemiBold ? QFont::Bold : QFont::Normal;
            }
            // Taken after the monospace change but before scaling, so the shift below follows the
            // final size: 20 at scale 0.75 gives size 15, raised by 5.25 for sup or lowered by 3
            // for sub.
            const float p = c.size;
            if (style.scale != 1)
                c.size = float(p * style.scale);
            if (style.baseline == HTMLStyle::Baseline::sub)
                c.baseline = float(p * style.scale * -0.2);
            else if (style.baseline == HTMLStyle::Baseline::sup)
                c.baseline = float(p * style.scale * 0.35);
        });
    }
    if (style.underline)
        buffer.setUnderline(range);
    if (style.strikethrough)
        buffer.setStrike(range);
    const std::optional<CSSColor> light = style.textColor(CSSColor::lightEditorBackground);
    const std::optional<CSSColor> dark = style.textColor(CSSColor::darkEditorBackground);
    // The colour is worked out against both editor backgrounds and applied only when both give a
    // result; otherwise the present colour stays.
    if (light && dark) {
        // The appearance is read from the theme itself: light text means a dark background.
        const bool darkAppearance = theme.text.lightnessF() > 0.5;
        const CSSColor& c = darkAppearance ? *dark : *light;
        buffer.setForeground(range, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)));
    }
    if (style.background) {
        const CSSColor& c = *style.background;
        buffer.setBackground(range, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)));
    }
}

} // namespace vesk
