#pragma once

// Fonts and colours of the live Markdown styling, shared by the highlighter, the typing attributes of the
// text view and the table grid renderer. Built once per owner; colours come from the application palette at
// that moment (the owner rebuilds its theme and restyles when the palette changes).

#include <QColor>
#include <QFont>

namespace vesk {

struct MarkdownHighlighterTheme {
    QFont body;           // system font, 14 pt
    QFont mono;           // monospaced system font, 13 pt, regular weight
    QColor text;          // base text colour, code block text
    QColor faint;         // revealed markers, list markers, quotes, dividers, frontmatter, table pipes
    QColor accent;        // links, wikilinks, tags, done task markers, callout types
    QColor codeBackground; // code spans, fence lines, code block lines
    QColor quoteBar;      // carried for other users of the theme

    MarkdownHighlighterTheme();

    // The system font for a heading: 26, 21, 18, 16, 15, 14 pt for levels 1 to 6 (clamped), bold below
    // level 3 and semibold from level 3.
    QFont heading(int level) const;
    static qreal headingSize(int level);
    static QFont::Weight headingWeight(int level);
};

} // namespace vesk
