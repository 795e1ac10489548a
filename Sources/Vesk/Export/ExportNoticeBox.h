#pragma once

// The boxed notice of every step of the export window: a tinted symbol in a narrow column, a title, a
// wrapping detail and, optionally, a widget of actions under it, on a rounded, lightly filled card that spans
// the width it is given. The notice can be changed in place, so a step keeps one box and redraws it.
// Also the export window's symbols: the design's symbol names drawn from the desktop's icon theme, tinted.
// Main thread only.

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace vesk {

// The symbol as a pixmap `size` pixels square, recoloured with `tint`; a null pixmap when the theme has none.
QPixmap exportSymbol(const QString& symbol, const QColor& tint, int size);

class ExportNoticeBox final : public QFrame {
public:
    ExportNoticeBox(const QString& symbol, const QColor& tint, const QString& title, const QString& detail,
                    QWidget* actions = nullptr, QWidget* parent = nullptr);

    void setNotice(const QString& symbol, const QColor& tint, const QString& title, const QString& detail);
    QString title() const;
    QString detail() const;
    QString symbol() const { return m_symbol; }

private:
    QString m_symbol;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace vesk
