/*
 * Turns a search passage into at most two lines of text with highlight ranges, and paints such a
 * line. lines folds the white space, carries the ranges over into the folded text, lets
 * QTextLayout find the first break and then fits or elides the rest by measuring it. Each step
 * moves the ranges along with the text, so paint can use them directly as format ranges. Offsets
 * count UTF-16 units throughout.
 */
#include "Views/RowPassage.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>

namespace vesk::RowPassage {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// The passage with every run of white space shown as one space and none at either end; `position[k]` is
// where the passage's unit k lands in the folded text (k up to the passage's length).
struct Folded {
    QString text;
    std::vector<qsizetype> position;
};

// For "a  b", with two spaces, the text becomes "a b" and position holds 0, 1, 2, 2, 3: the second
// space and the b share offset 2, and the last entry is the end of the text.
Folded fold(const QString& passage)
{
    Folded folded;
    folded.text.reserve(passage.size());
    // One entry more than the passage has units, because a range's end may equal the passage's
    // length.
    folded.position.resize(std::size_t(passage.size()) + 1);
    for (qsizetype i = 0; i < passage.size(); ++i) {
        folded.position[std::size_t(i)] = folded.text.size();
        const QChar c = passage.at(i);
        if (c.isSpace()) {
            // The first test drops leading white space, the second reduces a run to its first
            // space.
            if (!folded.text.isEmpty() && !folded.text.endsWith(u' '))
                folded.text += u' ';
        } else {
            folded.text += c;
        }
    }
    folded.position.back() = folded.text.size();
    if (folded.text.endsWith(u' ')) {
        folded.text.chop(1);
        // Entries that pointed past the removed space are pulled back to the new end. For "a "
        // they go from 0, 1, 2 to 0, 1, 1.
        for (qsizetype& p : folded.position)
            p = std::min(p, folded.text.size());
    }
    return folded;
}

// The ranges moved into the folded text, sorted, with overlapping and touching ones joined.
std::vector<HighlightRange> foldedRanges(const Folded& folded, const std::vector<HighlightRange>& ranges,
                                         qsizetype passageSize)
{
    std::vector<HighlightRange> moved;
    for (const HighlightRange& range : ranges) {
        // Clamping keeps both offsets valid as indexes into position, whatever range the caller
        // passes.
        const qsizetype start = std::clamp<qsizetype>(range.start, 0, passageSize);
        const qsizetype end = std::clamp<qsizetype>(range.end, 0, passageSize);
        const HighlightRange shown{folded.position[std::size_t(start)], folded.position[std::size_t(end)]};
        // A range that covered only folded-away white space is now empty and is dropped: in "a
        // b", the range 2 to 3 maps to 2 to 2.
        if (shown.start < shown.end)
            moved.push_back(shown);
    }
    // The joining pass compares each range with the last joined one only, which is enough once
    // they are sorted by start.
    std::sort(moved.begin(), moved.end(), [](const HighlightRange& a, const HighlightRange& b) { return a.start < b.start; });
    std::vector<HighlightRange> joined;
    for (const HighlightRange& range : moved) {
        if (!joined.empty() && range.start <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    return joined;
}

// The part of `ranges` inside [from, to), as offsets from `from`.
std::vector<HighlightRange> clipped(const std::vector<HighlightRange>& ranges, qsizetype from, qsizetype to)
{
    std::vector<HighlightRange> inside;
    for (const HighlightRange& range : ranges) {
        const qsizetype start = std::max(range.start, from);
        const qsizetype end = std::min(range.end, to);
        // Ranges outside the part come out with start at or past end and are skipped. A range 3 to
        // 9 cut to the part 5 to 12 becomes 0 to 4.
        if (start < end)
            inside.push_back({start - from, end - from});
    }
    return inside;
}

qsizetype withoutTrailingSpaces(const QString& text, qsizetype from, qsizetype to)
{
    while (to > from && text.at(to - 1) == u' ')
        --to;
    return to;
}

} // namespace

std::vector<Line> lines(const QString& passage, const std::vector<HighlightRange>& ranges, const QFont& font, int width)
{
    if (width <= 0)
        return {};
    const Folded folded = fold(passage);
    const QString& text = folded.text;
    if (text.isEmpty())
        return {};
    const std::vector<HighlightRange> highlights = foldedRanges(folded, ranges, passage.size());

    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the line is broken inside rather than left to run past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    const qsizetype firstEnd = first.textStart() + first.textLength();
    layout.endLayout();

    std::vector<Line> result;
    // The space at the break belongs to the first line's text but is not shown, so neither the
    // text nor a highlight includes it.
    const qsizetype firstShown = withoutTrailingSpaces(text, 0, firstEnd);
    result.push_back({text.left(firstShown), clipped(highlights, 0, firstShown)});
    qsizetype start = firstEnd;
    while (start < text.size() && text.at(start) == u' ')
        ++start;
    // Nothing is left after the first line, so the result has one line and no empty second one.
    if (start >= text.size())
        return result;

    // The second line takes the rest, elided where it no longer fits.
    const QFontMetrics metrics(font);
    const QString rest = text.mid(start);
    if (metrics.horizontalAdvance(rest) <= width) {
        result.push_back({rest, clipped(highlights, start, text.size())});
        return result;
    }
    qsizetype low = 0;
    qsizetype high = rest.size();
    while (low < high) { // the longest prefix that fits with the ellipsis
        // Rounding up makes the search advance: with low 3 and high 4 the middle is 4, where
        // rounding down would give 3 again and never end.
        qsizetype middle = (low + high + 1) / 2;
        // A cut here would split a surrogate pair, so it moves in front of the pair. If that lands
        // on low, the search stops there.
        if (middle < rest.size() && rest.at(middle).isLowSurrogate())
            --middle;
        if (middle <= low) {
            high = low;
            break;
        }
        if (metrics.horizontalAdvance(rest.left(middle) + ellipsis) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // Spaces before the cut are dropped so the ellipsis follows the last word directly. The
    // highlights end at kept, which leaves the ellipsis untinted.
    const qsizetype kept = withoutTrailingSpaces(rest, 0, low);
    result.push_back({rest.left(kept) + ellipsis, clipped(highlights, start, start + kept)});
    return result;
}

QColor highlightBackground(const QPalette& palette, bool selected)
{
    QColor colour = palette.color(QPalette::Active, QPalette::Highlight);
    if (selected)
        return colour.darker(150);
    // The partial alpha lets the row's own background show through the tint.
    colour.setAlphaF(0.35f);
    return colour;
}

void paint(QPainter* painter, const QRect& rect, const Line& line, const QFont& font, const QColor& text,
           const QColor& highlightText, const QColor& highlightBackground)
{
    QTextLayout layout(line.text, font);
    QTextOption option;
    // The text was already broken to width by lines, so it must stay on a single line here.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setPosition(QPointF(0, 0));
    layout.endLayout();

    QList<QTextLayout::FormatRange> formats;
    for (const HighlightRange& range : line.highlights) {
        QTextLayout::FormatRange format;
        format.start = int(range.start);
        format.length = int(range.end - range.start);
        format.format.setBackground(highlightBackground);
        format.format.setForeground(highlightText);
        formats.append(format);
    }
    // The pen and clip set below are undone by restore, so the caller's painter goes on unchanged.
    painter->save();
    painter->setPen(text);
    painter->setClipRect(rect, Qt::IntersectClip);
    // A 16 pixel line in a 40 pixel row starts 12 pixels below its top. A line taller than the row
    // gets a negative offset and is clipped equally at both edges.
    const qreal top = rect.top() + (rect.height() - textLine.height()) / 2;
    layout.draw(painter, QPointF(rect.left(), top), formats);
    painter->restore();
}

} // namespace vesk::RowPassage
