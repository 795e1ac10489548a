#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;

namespace vesk {

// A clickable card of the assistant's empty state (the day's review, a sample question): an icon and text
// that wraps to the width it is given, the whole rectangle taking clicks; Space and Return click it when
// focused. The text is plain text.
class PanelCard : public QFrame {
    Q_OBJECT
public:
    PanelCard(const QIcon& icon, const QString& title, const QString& detail, QWidget* parent = nullptr);

    QString title() const;
    void click();

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_title = nullptr;
};

} // namespace vesk
