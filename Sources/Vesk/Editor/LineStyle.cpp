#include "Editor/LineStyle.h"

#include "Editor/HiddenTextFont.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <optional>

namespace vesk {

size_t qHash(const CharStyle& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.size, s.weight, s.italic, s.mono, s.strike, s.underline, s.spellingMark,
                      s.primaryFontOnly, s.foreground, s.background, s.baseline);
}

FontSpec FontSpec::of(const QFont& font, bool mono)
{
    return FontSpec{float(font.pointSizeF()), quint16(font.weight()), font.italic(), mono};
}

LineStyleBuffer::LineStyleBuffer(const MarkdownHighlighterTheme& theme, qsizetype length, bool hasBreak)
    : m_theme(theme)
{
    m_base.size = float(theme.body.pointSizeF());
    m_base.foreground = theme.text.rgba();
    m_textLength = length;
    m_chars.assign(size_t(length + (hasBreak ? 1 : 0)), m_base);
}

void LineStyleBuffer::setFont(TextRange range, const FontSpec& font)
{
    forEach(range, [&](CharStyle& c) {
        c.size = font.size;
        c.weight = font.weight;
        c.italic = font.italic;
        c.mono = font.mono;
    });
}

void LineStyleBuffer::addBold(TextRange range)
{
    forEach(range, [](CharStyle& c) { c.weight = std::max<quint16>(c.weight, QFont::Bold); });
}

void LineStyleBuffer::addItalic(TextRange range)
{
    forEach(range, [](CharStyle& c) { c.italic = true; });
}

void LineStyleBuffer::setForeground(TextRange range, const QColor& color)
{
    const QRgb rgba = color.rgba();
    forEach(range, [&](CharStyle& c) { c.foreground = rgba; });
}

void LineStyleBuffer::setBackground(TextRange range, const QColor& color)
{
    const QRgb rgba = color.rgba();
    forEach(range, [&](CharStyle& c) { c.background = rgba; });
}

void LineStyleBuffer::clearBackground(TextRange range)
{
    forEach(range, [](CharStyle& c) { c.background = 0; });
}

void LineStyleBuffer::setStrike(TextRange range)
{
    forEach(range, [](CharStyle& c) { c.strike = true; });
}

void LineStyleBuffer::setUnderline(TextRange range)
{
    forEach(range, [](CharStyle& c) { c.underline = true; });
}

void LineStyleBuffer::hide(TextRange range)
{
    forEach(range, [](CharStyle& c) {
        c.size = 0.001f;
        c.foreground = qRgba(0, 0, 0, 0);
    });
}

void LineStyleBuffer::marker(TextRange range, bool revealed)
{
    if (range.isEmpty() || range.end() > size())
        return;
    if (revealed)
        setForeground(range, m_theme.faint);
    else
        hide(range);
}

void LineStyleBuffer::leaveUnchecked(TextRange range)
{
    const qsizetype start = std::max<qsizetype>(range.location, 0);
    const qsizetype stop = std::min<qsizetype>(range.end(), size());
    if (start >= stop)
        return;
    if (m_unchecked.empty())
        m_unchecked.assign(m_chars.size(), false);
    std::fill(m_unchecked.begin() + start, m_unchecked.begin() + stop, true);
}

void LineStyleBuffer::keepVisibleScript(QStringView line)
{
    const qsizetype length = std::min<qsizetype>(m_textLength, line.size());
    // Most lines hide nothing beyond Latin letters: one cheap pass tells.
    bool foreignHidden = false;
    for (qsizetype i = 0; i < length && !foreignHidden; ++i)
        foreignHidden = line[i].unicode() >= 0x0250 && m_chars[size_t(i)].isHidden();
    if (!foreignHidden)
        return;
    auto isNeutral = [](QChar::Script script) {
        return script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Unknown;
    };
    std::optional<QFontMetricsF> body;
    std::optional<QFontMetricsF> mono;
    QChar::Script inherited = QChar::Script_Common; // what the layout gives a neutral character here
    QChar::Script shown = QChar::Script_Common;     // what it would give it were the hidden text not there
    for (qsizetype i = 0; i < length;) {
        char32_t code = line[i].unicode();
        qsizetype width = 1;
        if (line[i].isHighSurrogate() && i + 1 < length && line[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(line[i], line[i + 1]);
            width = 2;
        }
        const QChar::Script script = QChar::script(code);
        CharStyle& style = m_chars[size_t(i)];
        if (!isNeutral(script)) {
            inherited = script;
            if (!style.isHidden())
                shown = script;
        } else if (!style.isHidden() && inherited != shown && (shown == QChar::Script_Common || shown == QChar::Script_Latin)) {
            std::optional<QFontMetricsF>& metrics = style.mono ? mono : body;
            if (!metrics)
                metrics.emplace(style.mono ? m_theme.mono : m_theme.body);
            if (metrics->inFontUcs4(uint(code))) {
                for (qsizetype k = i; k < i + width; ++k)
                    m_chars[size_t(k)].primaryFontOnly = true;
            }
        }
        i += width;
    }
}

bool LineStyleBuffer::allHidden() const
{
    if (m_chars.empty())
        return false;
    for (const CharStyle& c : m_chars)
        if (!c.isHidden())
            return false;
    return true;
}

QTextCharFormat charFormat(const CharStyle& s, const MarkdownHighlighterTheme& theme)
{
    QTextCharFormat format;
    QFont font = s.mono ? theme.mono : theme.body;
    font.setPointSizeF(s.size);
    font.setWeight(QFont::Weight(s.weight));
    font.setItalic(s.italic);
    if (s.isHidden()) {
        // Hidden text is set in a font whose every glyph is empty and advances by nothing (see HiddenTextFont),
        // at a size that still resolves to a pixel: a family at no size at all would be swapped for whatever
        // font still opens at zero pixels. It takes no fallback font either: it shows no glyph, and finding a
        // fallback for a script the family lacks (a link target in Japanese, an emoji) opens every fallback
        // face in turn, for minutes with a large set of CJK fonts installed, each time a new style meets such
        // text. No kerning or spacing either.
        const QString hidden = HiddenTextFont::family();
        font.setFamilies({hidden.isEmpty() ? QFontInfo(s.mono ? theme.mono : theme.body).family() : hidden});
        font.setPointSizeF(HiddenTextFont::pointSize);
        font.setStyleStrategy(QFont::NoFontMerging);
        font.setKerning(false);
        font.setLetterSpacing(QFont::PercentageSpacing, 100);
    } else if (s.primaryFontOnly) {
        // The family the font resolves to for Latin text, named outright: a generic family such as "Sans Serif"
        // would be resolved again for the script the layout assigns.
        font.setFamilies({QFontInfo(font).family()});
        font.setStyleStrategy(QFont::NoFontMerging);
    }
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(QColor::fromRgba(s.foreground));
    if (qAlpha(s.background) > 0)
        format.setBackground(QColor::fromRgba(s.background));
    if (s.strike)
        format.setFontStrikeOut(true);
    if (s.underline)
        format.setFontUnderline(true);
    if (s.spellingMark) {
        format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        format.setUnderlineColor(QColor(Qt::red));
    }
    if (s.baseline != 0 && s.size > 0)
        format.setBaselineOffset(100.0 * s.baseline / s.size);
    return format;
}

QList<QTextLayout::FormatRange> LineStyleBuffer::formats(QHash<CharStyle, QTextCharFormat>& cache) const
{
    QList<QTextLayout::FormatRange> out;
    // The break slot carries no text of its own in the document.
    const qsizetype textLength = m_textLength;
    qsizetype i = 0;
    while (i < textLength) {
        qsizetype j = i + 1;
        while (j < textLength && m_chars[size_t(j)] == m_chars[size_t(i)])
            ++j;
        const CharStyle& style = m_chars[size_t(i)];
        if (!(style == m_base)) {
            auto it = cache.find(style);
            if (it == cache.end())
                it = cache.insert(style, charFormat(style, m_theme));
            out.append(QTextLayout::FormatRange{int(i), int(j - i), it.value()});
        }
        i = j;
    }
    return out;
}

} // namespace vesk
