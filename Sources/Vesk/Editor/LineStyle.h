#pragma once

// The character attributes of one line while the highlighter styles it. Styling steps layer on each other
// (a bold trait over a heading keeps the heading's size, a hidden marker inside bold text stays hidden), so
// the steps work on a plain array of per-character attributes and only the finished line becomes text
// formats, one per run of equal attributes. The array has one slot more than the line's text when the line
// has a break, standing for the break itself: a line whose break is hidden with it collapses to no height.

#include "Editor/HighlighterTheme.h"
#include "Markdown/TextRange.h"

#include <QHash>
#include <QTextCharFormat>
#include <QTextLayout>
#include <vector>

namespace vesk {

struct CharStyle {
    float size = 14;         // point size; below 1 means hidden
    quint16 weight = QFont::Normal;
    bool italic = false;
    bool mono = false;
    bool strike = false;
    bool underline = false;
    bool spellingMark = false;
    bool primaryFontOnly = false; // no fallback font (see LineStyleBuffer::keepVisibleScript)
    QRgb foreground = 0;     // ARGB; alpha 0 is the clear colour
    QRgb background = 0;     // alpha 0: none
    float baseline = 0;      // points, up is positive

    bool isHidden() const { return size < 1; }
    friend bool operator==(const CharStyle&, const CharStyle&) = default;
};

size_t qHash(const CharStyle& style, size_t seed = 0) noexcept;

// The font part of a style step.
struct FontSpec {
    float size = 14;
    quint16 weight = QFont::Normal;
    bool italic = false;
    bool mono = false;

    static FontSpec of(const QFont& font, bool mono);
};

class LineStyleBuffer {
public:
    // `length` units of text plus, when `hasBreak`, one slot for the line break.
    LineStyleBuffer(const MarkdownHighlighterTheme& theme, qsizetype length, bool hasBreak);

    qsizetype size() const { return qsizetype(m_chars.size()); }
    const CharStyle& at(qsizetype i) const { return m_chars[size_t(i)]; }
    CharStyle& at(qsizetype i) { return m_chars[size_t(i)]; }

    // Every step clips its range (line offsets) to the slots and ignores what falls outside.
    void setFont(TextRange range, const FontSpec& font);
    void addBold(TextRange range);
    void addItalic(TextRange range);
    void setForeground(TextRange range, const QColor& color);
    void setBackground(TextRange range, const QColor& color);
    void clearBackground(TextRange range);
    void setStrike(TextRange range);
    void setUnderline(TextRange range);
    void hide(TextRange range);
    // A marker: faint when revealed (keeping its font), hidden otherwise.
    void marker(TextRange range, bool revealed);
    template <typename F> void forEach(TextRange range, F&& f)
    {
        const qsizetype start = std::max<qsizetype>(range.location, 0);
        const qsizetype stop = std::min<qsizetype>(range.end(), size());
        for (qsizetype i = start; i < stop; ++i)
            f(m_chars[size_t(i)]);
    }

    // Text that is not prose (code, link targets, addresses, markup): spelling leaves it alone.
    void leaveUnchecked(TextRange range);
    bool isUnchecked(qsizetype i) const { return !m_unchecked.empty() && m_unchecked[size_t(i)]; }

    // Spaces and punctuation belong to no script of their own: the text layout gives them the script of the
    // text before them, and with it that script's font. After hidden text in another script (a link target in
    // Japanese, say) they would take a fallback font, whose larger ascent makes the line taller than its
    // visible text: those are held to the line's own font when it has their glyphs. `line` is the line's text.
    void keepVisibleScript(QStringView line);

    bool allHidden() const;
    // The text formats of the line's text (the break slot left out), one per run that differs from `base`.
    QList<QTextLayout::FormatRange> formats(QHash<CharStyle, QTextCharFormat>& cache) const;

    const MarkdownHighlighterTheme& theme() const { return m_theme; }

private:
    const MarkdownHighlighterTheme& m_theme;
    std::vector<CharStyle> m_chars;
    std::vector<bool> m_unchecked; // empty until some text is left unchecked
    CharStyle m_base;
    qsizetype m_textLength = 0;
};

// The format of a style, cached by the caller.
QTextCharFormat charFormat(const CharStyle& style, const MarkdownHighlighterTheme& theme);

} // namespace vesk
