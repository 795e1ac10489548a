#pragma once

// The passage of a search result as the sidebar's note and document rows draw it: the hit's snippet on at
// most two lines, the second elided at its end, with the parts the search matched (the hit's highlight
// ranges) drawn on a tinted background in the row's text colour.
//
// White space (line feeds of a stylesheet's snippet included) is shown as single spaces, and the ranges
// follow the text through that folding and through the line breaks, so a range always covers the same
// characters it covered in the snippet. GUI thread only.

#include "Index/SearchHit.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <vector>

class QPainter;
class QPalette;
class QRect;

namespace vesk::RowPassage {

struct Line {
    QString text;
    std::vector<HighlightRange> highlights; // UTF-16 offsets into `text`, in order, not overlapping
    friend bool operator==(const Line&, const Line&) = default;
};

// The lines of `passage` laid out `width` pixels wide in `font`: none for an empty passage (or no width),
// else one or two. `ranges` are UTF-16 offsets into `passage`, in any order, possibly overlapping.
std::vector<Line> lines(const QString& passage, const std::vector<HighlightRange>& ranges, const QFont& font, int width);

// The background of a highlighted part: a tint of the palette's highlight colour on a plain row, a darker
// shade of it on a selected row (whose background is that colour), so the part stands out on both and its
// text, drawn in the row's heading colour, stays readable in light and dark palettes.
QColor highlightBackground(const QPalette& palette, bool selected);

// Draws one line left-aligned and vertically centred in `rect`: the text in `text`, its highlighted parts
// in `highlightText` over `highlightBackground`.
void paint(QPainter* painter, const QRect& rect, const Line& line, const QFont& font, const QColor& text,
           const QColor& highlightText, const QColor& highlightBackground);

} // namespace vesk::RowPassage
