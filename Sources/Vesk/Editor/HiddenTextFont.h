#pragma once

// The font hidden Markdown markers are set in. Every character in it is the one empty glyph, which advances by
// nothing and rises and falls by nothing, at any size and for any script: hidden text takes no width, adds no
// height to its line, and never needs a fallback font.
//
// A real family at a tiny point size cannot do this. Below half a pixel a family resolves to no size at all,
// and the font database then loads whatever still opens at zero pixels (a colour emoji font's bitmaps); at one
// pixel every glyph of an ordinary family still advances by about half a pixel, and letter spacing can cancel
// only the last glyph of each cluster (an accented letter or an emoji with a skin tone keeps the rest).
//
// The font is a minimal TrueType file made in memory and added to the application's font database the first
// time `family()` is asked for. Its character map is empty, so no other text ever falls back to it.

#include <QByteArray>
#include <QString>

namespace vesk::HiddenTextFont {

// The family name, registered on first use (any thread, after the application object exists). Empty when the
// font database refused the font (no usable font engine): the caller then keeps a family of its own.
QString family();

// The point size hidden text is set at: one pixel at 96 dpi (and still at least one down to 48 dpi), below the
// 1 pt by which the editor recognises hidden text in its formats.
inline constexpr qreal pointSize = 0.75;

// The TrueType file itself.
QByteArray fontData();

} // namespace vesk::HiddenTextFont
