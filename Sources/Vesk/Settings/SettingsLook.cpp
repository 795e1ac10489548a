/*
 * Derives fonts and colours from the application's font and the widgets' palettes, and builds
 * small widgets and rows from them. Text sizes are kept as ratios to a 13-point body, so they
 * follow the desktop's own size. Text is coloured through the palette, while cards and badges get
 * their fill from a style sheet written once, when they are made. The functions keep no state
 * between calls; widgets they create belong to the parent passed in.
 */
#include "Settings/SettingsLook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace vesk::SettingsLook {

namespace {

// Sizes of the design's text styles relative to a 13-point body, applied to the desktop's own body size.
qreal scaleOf(TextSize size)
{
    switch (size) {
    case TextSize::smallCaption: return 10.0 / 13.0;
    case TextSize::caption: return 11.0 / 13.0;
    case TextSize::callout: return 12.0 / 13.0;
    case TextSize::body: return 1.0;
    case TextSize::headline: return 1.0;
    case TextSize::title3: return 15.0 / 13.0;
    case TextSize::title2: return 17.0 / 13.0;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new size lacks its ratio.
    return 1.0;
}

QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

} // namespace

QFont font(TextSize size, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels, and 10 points are assumed then. With a 10-point
    // base, caption comes to 10 * 11 / 13, about 8.5 points.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * scaleOf(size));
    // A headline asked for at normal weight becomes semibold; any other weight passed in is kept.
    font.setWeight(size == TextSize::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

QFont pointFont(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // The design's point sizes are for a 13-point body; keep their proportion to the desktop's body size.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // For example, 26 points on a desktop with a 10-point body become 26 * 10 / 13 = 20.
    font.setPointSizeF(points * base / 13.0);
    font.setWeight(weight);
    return font;
}

QColor secondaryColor(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    QColor color = palette.color(QPalette::WindowText);
    // The alpha is replaced, not multiplied, so greying a widget that is already grey does not
    // fade it further.
    color.setAlphaF(0.62);
    return color;
}

QColor accentColor(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return palette.color(QPalette::Highlight);
}

QColor successColor() { return QColor(0x2e, 0x9e, 0x44); }
QColor warningColor() { return QColor(0xd9, 0x73, 0x06); }
QColor dangerColor() { return QColor(0xd0, 0x31, 0x2d); }

void setTextColor(QWidget* widget, const QColor& color)
{
    // Labels draw with WindowText, entry fields with Text and buttons with ButtonText, so setting
    // all three serves any of them. No colour group is named, so the disabled state gets the same
    // colour.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void makeSecondary(QWidget* widget) { setTextColor(widget, secondaryColor(widget)); }

QLabel* label(const QString& text, TextSize size, QWidget* parent, QFont::Weight weight, bool secondary, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font(size, weight));
    // QLabel would otherwise guess the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    if (secondary)
        makeSecondary(label);
    return label;
}

QString boldSpans(const QString& text)
{
    // Each piece is escaped separately so that only the <b> tags added here act as markup. In "a
    // **b** c" the markers are at 2 and 5, giving "a <b>b</b>", and the search resumes at 7. When
    // a marker has no partner the loop ends, and the rest is appended with its asterisks.
    static const QString marker = QStringLiteral("**");
    QString html;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype open = text.indexOf(marker, from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(marker, open + marker.size());
        if (close < 0)
            break;
        html += text.mid(from, open - from).toHtmlEscaped() + QStringLiteral("<b>")
            + text.mid(open + marker.size(), close - open - marker.size()).toHtmlEscaped() + QStringLiteral("</b>");
        from = close + marker.size();
    }
    return html + text.mid(from).toHtmlEscaped();
}

QFrame* card(QWidget* parent, qreal opacity, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("settingsCard"));
    QColor fill = frame->palette().color(QPalette::WindowText);
    // An opacity of 0.4 gives an alpha of 0.06, and 1.0 gives 0.15.
    fill.setAlphaF(0.06 * opacity / 0.4);
    // The selector names the object, so the fill and the rounding do not spread to widgets placed
    // inside the card. Renaming the object means changing both places.
    frame->setStyleSheet(QStringLiteral("QFrame#settingsCard { background: %1; border-radius: %2px; }")
                             .arg(rgba(fill))
                             .arg(radius));
    return frame;
}

QLabel* badge(const QString& text, const QColor& fill, QWidget* parent)
{
    auto* badge = new QLabel(text, parent);
    badge->setObjectName(QStringLiteral("settingsBadge"));
    badge->setFont(font(TextSize::smallCaption, QFont::DemiBold));
    QColor background = fill;
    background.setAlphaF(0.15);
    badge->setStyleSheet(QStringLiteral("QLabel#settingsBadge { background: %1; border-radius: 8px; padding: 2px 6px; }")
                             .arg(rgba(background)));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

QHBoxLayout* centredRow(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // At 1000 to 1 the widget takes nearly the whole width until it reaches its maximum; the
    // stretches then share what is left.
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

void giveTitleRoom(QPushButton* button)
{
    const int title = QFontMetrics(button->font()).horizontalAdvance(button->text());
    // A title 60 pixels wide needs at least 60 + 2 * 16 = 92; the style's own minimum wins if it
    // is larger.
    button->setMinimumWidth(std::max(button->minimumSizeHint().width(), title + 2 * buttonTitlePadding));
}

void makeProminent(QPushButton* button)
{
    button->setDefault(true);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    // Comes after the font change, because the title is measured in the button's current font and
    // bold text is wider.
    giveTitleRoom(button);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace vesk::SettingsLook
