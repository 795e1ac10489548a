#pragma once

#include <QLayout>
#include <QList>

namespace vesk {

// A layout that wraps its items into rows (the citation chips under an answer), with height for width.
// Placement is FlowPlacement's; without a width on offer the layout asks for FlowPlacement::DefaultWidth.
class FlowRow : public QLayout {
    Q_OBJECT
public:
    explicit FlowRow(QWidget* parent = nullptr, int spacing = 5);
    ~FlowRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> items_;
};

} // namespace vesk
