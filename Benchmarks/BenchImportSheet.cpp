// The import sheet (offscreen).
//
// ItemList50k: the list of every file a plan of 50,000 items would write, made over the plan and painted once.
// The anchor is a QListView over a QStringListModel of the same 50,000 paths, made and painted the same way.
//
// Import10k: an Obsidian vault of 10,000 small notes copied into a vault through the import controller, its
// progress reports passing the throttle to the GUI thread, where a progress bar and its labels follow them as
// the sheet's running step does; timed from start() until the controller publishes the report. The anchor runs
// the same importer on the same plan without a progress callback, on the calling thread.

#include "Import/ObsidianImporter.h"
#include "Model/Import/ImportController.h"
#include "Model/Import/ImportWorkspace.h"
#include "Views/Import/ImportLists.h"
#include "Vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

namespace {

constexpr int listItems = 50'000;
constexpr int importNotes = 10'000;

std::shared_ptr<vesk::ImportPlan> bigPlan()
{
    auto plan = std::make_shared<vesk::ImportPlan>();
    plan->destinationFolder = QStringLiteral("Imported/Notion 2026-03-01");
    for (int i = 0; i < listItems; ++i) {
        vesk::ImportItem item;
        item.destinationPath = plan->destinationFolder + QStringLiteral("/Projects/Client %1/Meeting notes %2.md").arg(i % 97).arg(i);
        item.kind = i % 5 == 4 ? vesk::ImportItem::Kind::attachment : vesk::ImportItem::Kind::note;
        item.byteSize = 1000 + i;
        plan->items.push_back(item);
    }
    return plan;
}

void ItemList(benchmark::State& state)
{
    const std::shared_ptr<vesk::ImportPlan> plan = bigPlan();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto list = std::make_unique<vesk::ImportItemList>(plan);
        list->resize(640, vesk::ImportItemList::fixedHeight);
        list->show();
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows"] = double(list->model()->rowCount());
    }
}

void ItemListAnchor(benchmark::State& state)
{
    QStringList paths;
    const std::shared_ptr<vesk::ImportPlan> plan = bigPlan();
    for (const vesk::ImportItem& item : plan->items)
        paths << item.destinationPath;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto list = std::make_unique<QListView>();
        list->setModel(new QStringListModel(paths, list.get()));
        list->resize(640, vesk::ImportItemList::fixedHeight);
        list->show();
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// An Obsidian vault of small notes, written once; a fresh empty vault for every run.
struct ImportData {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-import-XXXXXX")};
    QString source() const { return dir.path() + QStringLiteral("/Obsidian"); }
    ImportData()
    {
        QDir().mkpath(source() + QStringLiteral("/.obsidian"));
        for (int i = 0; i < importNotes; ++i) {
            const QString folder = source() + QStringLiteral("/Folder %1").arg(i % 50);
            QDir().mkpath(folder);
            QFile note(folder + QStringLiteral("/Note %1.md").arg(i));
            if (note.open(QIODevice::WriteOnly))
                note.write("# A note\n\nSome text of a note, a few lines long, as most notes are.\n");
        }
    }
    // The disk has written back everything before a run starts, so that neither side pays for the other's
    // writes.
    QString freshVault(int run) const
    {
        const QString vault = dir.path() + QStringLiteral("/Vault %1").arg(run);
        QDir(vault).removeRecursively();
        QDir().mkpath(vault);
        ::sync();
        return vault;
    }
};

class BenchWorkspace final : public vesk::ImportWorkspace {
public:
    explicit BenchWorkspace(QString root) : m_vault(root) {}
    std::optional<vesk::Vault> vault() const override { return m_vault; }
    bool open(const QString&) override { return false; }
    void rememberVault(const QString&) override { }
    void reload() override { }

private:
    vesk::Vault m_vault;
};

void Import(benchmark::State& state)
{
    ImportData data;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString root = data.freshVault(++run);
        vesk::ImportController::Options options;
        options.makeImporter = [](vesk::ImportSourceKind kind, vesk::ObsidianImporter::Mode mode) {
            return vesk::importsource::makeImporter(kind, mode, QDateTime::currentDateTime());
        };
        vesk::ImportController controller(options);
        controller.setObsidianMode(vesk::ObsidianImporter::Mode::copyIntoVault);
        controller.scan(data.source());
        while (controller.phase() == vesk::ImportController::Phase::scanning)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // What the sheet's running step updates with every report that reaches it.
        QProgressBar bar;
        QLabel title, value, item;
        QObject::connect(&controller, &vesk::ImportController::progressChanged, &bar, [&] {
            const auto& progress = controller.progress();
            if (!progress || progress->total < 1)
                return;
            bar.setRange(0, progress->total);
            bar.setValue(std::min(progress->completed, progress->total));
            title.setText(progress->phase);
            value.setText(QString::number(progress->completed) + QStringLiteral(" of ") + QString::number(progress->total));
            item.setText(progress->currentItem);
        });
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        controller.start(std::make_shared<BenchWorkspace>(root));
        while (controller.phase() == vesk::ImportController::Phase::running)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["notes"] = double(controller.report() ? controller.report()->notesWritten : 0);
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void ImportAnchor(benchmark::State& state)
{
    ImportData data;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const vesk::Vault vault(data.freshVault(++run));
        vesk::ObsidianImporter importer(vesk::ObsidianImporter::Mode::copyIntoVault, QDateTime::currentDateTime());
        const vesk::ImportPlan plan = importer.plan(data.source());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const vesk::ImportReport report = importer.run(plan, vault);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["notes"] = double(report.notesWritten);
    }
}

} // namespace

BENCHMARK(ItemList)->Name("ItemList50k/ImportItemList")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemListAnchor)->Name("ItemList50k/QListViewOverQStringListModel")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Import)->Name("Import10k/ThroughControllerProgress")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportAnchor)->Name("Import10k/ImporterWithoutCallback")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
