// The plan review sheet with 5,000 previews (offscreen).
//
// Open: making the sheet over a session whose plan holds 5,000 previews (filing moves in three groups,
// plain steps and blocked steps), showing it and painting its list once. The anchor shows a dialog with a
// QListView over a QStringListModel of the same 5,000 descriptions and paints it the same way.
//
// SelectAll: with nothing ticked, Select All and one paint of the list. The anchor ticks every item of a
// QStandardItemModel of checkable items holding the same descriptions, shown in a QListView, and paints it.

#include "AI/PlanReviewView.h"
#include "Model/Assistant/PlanReviewSession.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using vesk::PlanAnnotation;
using vesk::VaultOperation;
using Preview = vesk::VaultPlanExecutor::Preview;

// The benchmark names at the end of the file say "5k", so they must change together with this
// number.
constexpr int previewCount = 5000;

// A session that only holds data. The benchmark fills `plan` before it makes the sheet, and the
// actions do nothing, so the plan stays the same from one iteration to the next. The sheet takes
// the session by reference, so the session is declared first and outlives it.
class BenchPlanSession final : public QObject, public vesk::PlanReviewSession {
public:
    const std::vector<Preview>& pendingPlan() const override { return plan; }
    const std::optional<vesk::OrganiseResult>& organiseResult() const override { return result; }
    void applyPendingPlan(const std::vector<Preview>&, const std::map<int, VaultOperation>&) override { }
    void discardPendingPlan() override { }
    void organiseVault() override { }
    QObject* lifetime() override { return this; }

    std::vector<Preview> plan;
    std::optional<vesk::OrganiseResult> result;
};

// Makes a mixed plan by index. Each tenth preview is a plain note update, which gives 500. Of the
// 200 with `i % 25 == 24`, half also end in 9 and were already taken as updates, which leaves 100
// blocked. The other 4,400 are annotated filing moves.
std::vector<Preview> benchPlan()
{
    std::vector<Preview> plan;
    const QString folders[] = {QStringLiteral("Work/Clients"), QStringLiteral("Home/Garden"), QStringLiteral("Archive")};
    for (int i = 0; i < previewCount; ++i) {
        Preview preview;
        preview.id = i;
        const QString note = QStringLiteral("Inbox/Note number %1 about the quarterly planning.md").arg(i);
        const QString& folder = folders[i % 3];
        // Keeps the file name and changes the folder. For i = 4 the folder is `folders[1]`, so
        // "Inbox/Note number 4 about the quarterly planning.md" goes to "Home/Garden/Note number 4
        // about the quarterly planning.md".
        preview.operation = VaultOperation::renameNote(note, folder + u'/' + note.section(u'/', -1));
        preview.description = preview.operation.describedForReview();
        // This test comes first, so an index that meets both conditions, such as 49, becomes an
        // update and not a blocked step. The rename set above is replaced, and the description has
        // to be made again from the new operation.
        if (i % 10 == 9) {
            preview.operation = VaultOperation::updateNote(QStringLiteral("Notes/%1.md").arg(i), QStringLiteral("text"));
            preview.description = preview.operation.describedForReview();
            preview.before = QStringLiteral("old text");
            preview.after = QStringLiteral("new text");
        } else if (i % 25 == 24) {
            // A blocked step keeps its rename operation and gets no annotation. The issue carries
            // the same number as `preview.id`.
            preview.issue = vesk::PlanIssue{vesk::PlanIssue::Severity::blocking, i, QStringLiteral("A note is already there.")};
        } else {
            PlanAnnotation annotation;
            annotation.group = i % 7 == 0 ? PlanAnnotation::Group::junk : PlanAnnotation::Group::move;
            annotation.tier = i % 2 ? vesk::FilingTier::confident : vesk::FilingTier::unsure;
            // No move asks to be ticked at the start, so ticking is left to the benchmark.
            annotation.tickedByDefault = false;
            annotation.reason = QStringLiteral("It reads like the other notes there, which talk about the same clients.");
            // The first alternative repeats the preview's own operation, and the second files the
            // same note in the next folder of the array. For i = 4 these are "Home/Garden" and
            // "Archive".
            annotation.alternatives.push_back({folder, preview.operation, std::nullopt});
            const QString other = folders[(i + 1) % 3];
            annotation.alternatives.push_back(
                {other, VaultOperation::renameNote(note, other + u'/' + note.section(u'/', -1)), std::nullopt});
            preview.annotation = annotation;
        }
        plan.push_back(std::move(preview));
    }
    return plan;
}

// Keeps the order of the plan, so row n of an anchor's list shows the description of preview n.
QStringList benchDescriptions(const std::vector<Preview>& plan)
{
    QStringList descriptions;
    for (const Preview& preview : plan)
        descriptions << preview.description;
    return descriptions;
}

// The plan is built once, outside the timing. The clock covers the constructor, the showing and
// one paint, and it is read before `sheet` goes out of scope, so destroying the sheet is not
// counted.
void PlanSheetOpen(benchmark::State& state)
{
    BenchPlanSession session;
    session.plan = benchPlan();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto sheet = std::make_unique<vesk::PlanReviewView>(session);
        sheet->show();
        // Delivers the events queued by `show()`, such as layout, before the list is painted.
        QCoreApplication::processEvents();
        // `repaint()` paints before it returns. `update()` would only queue the paint, which would
        // then fall outside the measured time.
        sheet->list()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows"] = double(sheet->rows().rowCount());
    }
}

void PlanSheetOpenAnchor(benchmark::State& state)
{
    const QStringList descriptions = benchDescriptions(benchPlan());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto dialog = std::make_unique<QDialog>();
        dialog->setFixedSize(640, 520);
        auto* layout = new QVBoxLayout(dialog.get());
        // The dialog is the parent of the model and the list, so each iteration frees them
        // together with it.
        auto* model = new QStringListModel(descriptions, dialog.get());
        auto* list = new QListView(dialog.get());
        list->setModel(model);
        layout->addWidget(list);
        dialog->show();
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// One sheet stays open for the whole benchmark, so only the change of ticks and the paint after it
// are timed, not the building of rows.
void PlanSheetSelectAll(benchmark::State& state)
{
    BenchPlanSession session;
    session.plan = benchPlan();
    vesk::PlanReviewView sheet(session);
    sheet.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // Returns to nothing ticked before the clock starts. The events are processed here as
        // well, so that updates queued by clearing the ticks are not charged to Select All.
        sheet.review().selectNone();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        sheet.review().selectAll();
        sheet.list()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["ticked"] = double(sheet.review().tickedCount());
    }
}

void PlanSheetSelectAllAnchor(benchmark::State& state)
{
    const QStringList descriptions = benchDescriptions(benchPlan());
    // The view does not own its model. The model is declared before the view, so it is destroyed
    // after it.
    QStandardItemModel model;
    for (const QString& description : descriptions) {
        auto* item = new QStandardItem(description);
        item->setCheckable(true);
        model.appendRow(item);
    }
    QListView list;
    list.resize(640, 400);
    list.setModel(&model);
    list.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int row = 0; row < model.rowCount(); ++row)
            model.item(row)->setCheckState(Qt::Unchecked);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        // Ticks the items one at a time, and the model signals each change to the view separately,
        // so the anchor's time includes 5,000 notifications.
        for (int row = 0; row < model.rowCount(); ++row)
            model.item(row)->setCheckState(Qt::Checked);
        list.viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

// With manual time the library uses only what `SetIterationTime()` reports, so a benchmark
// registered this way must call it in each iteration.
BENCHMARK(PlanSheetOpen)->Name("Open5k/PlanReviewView")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(PlanSheetOpenAnchor)->Name("Open5k/QListViewOverDescriptions")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(PlanSheetSelectAll)->Name("SelectAll5k/PlanReviewView")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(PlanSheetSelectAllAnchor)->Name("SelectAll5k/QStandardItemModelChecks")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the application object is constructed, so the variable
    // must be set before that. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living QApplication, and the benchmarks create theirs inside
    // `RunSpecifiedBenchmarks()`. This is why `main` is written out here.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
