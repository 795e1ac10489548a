#pragma once

// The small fixed pieces the import sheet builds its steps from: a figure tile, a boxed notice with an
// optional action, and a titled section of graded issues. Each is built once from plain values and shows
// every element it is given, in order; what to show, and when, is the sheet's decision.
//
// The symbols are the names the sheet uses ("exclamationmark.triangle.fill", "trash"...), drawn from the
// desktop's icon theme, or the style's own icon where the theme has none, in the given tint.

#include "Import/ImportModel.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <vector>


namespace vesk {

namespace importlook {

inline QColor orange() { return QColor(0xE6, 0x7E, 0x00); }
inline QColor red() { return QColor(0xD7, 0x26, 0x1E); }
inline QColor green() { return QColor(0x2E, 0x9E, 0x44); }
// The tint of the accent: the palette's highlight.
QColor accent(const QWidget* widget);
// A symbol as a pixmap of `size` pixels in `tint` (an invalid tint keeps the icon's own colours).
QPixmap symbol(const QString& name, int size, const QColor& tint, const QWidget* widget);
// A label showing the symbol, centred in a column `width` pixels wide.
QLabel* symbolLabel(const QString& name, int size, const QColor& tint, int width, QWidget* parent);
// A label in the given relative font size and weight, secondary (the palette's placeholder colour) or not.
QLabel* textLabel(const QString& text, QWidget* parent, qreal scale = 1.0, int weight = -1, bool secondary = false,
                  bool wrap = true);

} // namespace importlook

// One line of text that, when too long for its width, loses characters from its middle and keeps its start
// and end (long paths). The whole text is its tooltip.
class ImportElidedLabel final : public QLabel {
public:
    explicit ImportElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_full;
};

// A widget drawn on a rounded rectangle of the palette's text colour at a low opacity.
class ImportBox : public QWidget {
public:
    ImportBox(qreal radius, qreal opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    qreal m_opacity;
};

// A figure and what it counts: "12" over "notes".
class ImportStatTile final : public ImportBox {
public:
    ImportStatTile(const QString& value, const QString& label, QWidget* parent = nullptr);
};

// A symbol, a title, a detail that wraps and, under it, an optional action widget (owned by the box).
class ImportNoticeBox final : public ImportBox {
public:
    ImportNoticeBox(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                    QWidget* action = nullptr, QWidget* parent = nullptr);
};

// A title, an optional caption and one row per issue (severity symbol, title, detail, source path).
class ImportIssueSection final : public QWidget {
public:
    ImportIssueSection(const QString& title, const std::optional<QString>& caption,
                       const std::vector<ImportIssue>& issues, QWidget* parent = nullptr);
};

} // namespace vesk
