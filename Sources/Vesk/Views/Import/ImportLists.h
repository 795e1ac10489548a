#pragma once

// The import sheet's three fixed-height lists: the files a plan would write, the source items a run could
// not bring across, and plain text lines (unresolved links). Each is a list view over a model, so only the
// rows in view are laid out and drawn: a plan of 50,000 items scrolls like one of 50. Each keeps its fixed
// height whatever the number of rows, empty included. Rows are in the given order; Ctrl+C copies the
// selected rows' texts.

#include <QListView>
#include <QStringList>

#include <memory>

namespace vesk {

struct ImportPlan;
struct ImportReport;

class ImportListView : public QListView {
    Q_OBJECT
public:
    ImportListView(int height, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Per row: the kind's symbol, the destination path (cut in the middle), the size when above 0.
class ImportItemList final : public ImportListView {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 200;
    explicit ImportItemList(std::shared_ptr<const ImportPlan> plan, QWidget* parent = nullptr);
};

// Per row: the source path (up to two lines, cut in the middle) over the reason (wrapping).
class ImportFailureList final : public ImportListView {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 180;
    explicit ImportFailureList(std::shared_ptr<const ImportReport> report, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Per row: the line in a fixed-width font, cut in the middle.
class ImportTextList final : public ImportListView {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 140;
    explicit ImportTextList(const QStringList& lines, QWidget* parent = nullptr);
};

} // namespace vesk
