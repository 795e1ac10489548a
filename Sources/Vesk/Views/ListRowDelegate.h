#pragma once

// What the sidebar's note and document rows share when they draw: the item background the style draws for a
// plain item (selection, hover, focus) under the row's own text and icons, the colours of those texts, and the
// smaller font of a caption. GUI thread only.

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

namespace vesk {

class ListRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    struct Colours {
        QColor primary;   // the heading: the text colour, the selection's on a selected row
        QColor secondary; // captions: the placeholder colour, the selection's text colour on a selected row
    };
    // Draws the row's background as the style draws the item with neither text nor icon, and gives the colours
    // of the row's texts.
    Colours paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The font of a caption: `base` at 85 % of its size (in points, or in pixels, at least 8, for a font sized
    // in pixels).
    static QFont captionFont(const QFont& base);
};

} // namespace vesk
