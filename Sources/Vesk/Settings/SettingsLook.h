#pragma once

// Small pieces of look shared by the settings window and the first-run flow: text sizes relative to the
// application font, the secondary text colour, rounded cards and badges. Main thread only.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>

class QPushButton;

namespace vesk::SettingsLook {

enum class TextSize { smallCaption, caption, callout, body, headline, title3, title2 };

QFont font(TextSize size, QFont::Weight weight = QFont::Normal);
// The system font at `points`, for large headings.
QFont pointFont(qreal points, QFont::Weight weight = QFont::Normal);

// A label in that size and weight; `secondary` greys it, `wrap` lets it take as many lines as it needs.
QLabel* label(const QString& text, TextSize size, QWidget* parent, QFont::Weight weight = QFont::Normal,
              bool secondary = false, bool wrap = false);
void makeSecondary(QWidget* widget);
void setTextColor(QWidget* widget, const QColor& color);
QColor secondaryColor(const QWidget* widget);
QColor accentColor(const QWidget* widget);
// Colours that stay readable on the light and dark palettes.
QColor successColor();
QColor warningColor();
QColor dangerColor();

// Rich text of a plain sentence whose spans between double asterisks ("**{{title}}**") are bold: the
// asterisks go, everything else is escaped and shown as written. An unpaired "**" stays as it is.
QString boldSpans(const QString& text);

// A frame with rounded corners filled with the window text colour at `opacity` (the quaternary fill of the
// design); its content goes into its own layout.
QFrame* card(QWidget* parent, qreal opacity, int radius = 12);
// A small semibold capsule with `text`, filled with `fill` at 15 % opacity.
QLabel* badge(const QString& text, const QColor& fill, QWidget* parent);
// A row holding `widget` centred between two stretches. Unlike an alignment flag, this keeps the widget's
// height following its width, so wrapped text inside it gets all the lines it needs.
QHBoxLayout* centredRow(QWidget* widget);

// Gives `button` a minimum width that leaves `buttonTitlePadding` on each side of its title in its own font:
// the style measures the frame around a title tightly, so the title runs into the edges. Call it once the
// title and font are set; a later title needs another call.
void giveTitleRoom(QPushButton* button);
inline constexpr int buttonTitlePadding = 16;
// Makes `button` the default (Return) button with its title in bold, and room around the bold title.
void makeProminent(QPushButton* button);

// A horizontal line between blocks.
QFrame* divider(QWidget* parent);

} // namespace vesk::SettingsLook
