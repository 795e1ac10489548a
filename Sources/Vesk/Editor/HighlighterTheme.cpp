/*
 * Fills the theme from the desktop's fonts and palette in the constructor and derives heading
 * fonts from `body` on demand, so a heading keeps the family set there.
 */
#include "Editor/HighlighterTheme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <array>

namespace vesk {

MarkdownHighlighterTheme::MarkdownHighlighterTheme()
{
    body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    body.setPointSizeF(14);
    body.setWeight(QFont::Normal);
    body.setItalic(false);
    mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(13);
    mono.setWeight(QFont::Normal);
    mono.setStyleHint(QFont::Monospace);

    const QPalette palette = QGuiApplication::palette();
    text = palette.color(QPalette::Text);
    // Fainter shades are the text colour at lower opacity, so they suit light and dark palettes
    // alike.
    faint = text;
    faint.setAlphaF(0.30);
    accent = palette.color(QPalette::Link);
    codeBackground = text;
    codeBackground.setAlphaF(0.14);
    quoteBar = palette.color(QPalette::Mid);
}

qreal MarkdownHighlighterTheme::headingSize(int level)
{
    static constexpr std::array<qreal, 6> sizes{26, 21, 18, 16, 15, 14};
    // Level 1 reads index 0 and level 6 index 5. Level 0 gives 26 and level 9 gives 14 instead of
    // reading outside the array.
    return sizes[size_t(std::clamp(level - 1, 0, 5))];
}

QFont::Weight MarkdownHighlighterTheme::headingWeight(int level)
{
    return level < 3 ? QFont::Bold : QFont::DemiBold;
}

QFont MarkdownHighlighterTheme::heading(int level) const
{
    QFont font = body;
    font.setPointSizeF(headingSize(level));
    font.setWeight(headingWeight(level));
    return font;
}

} // namespace vesk
