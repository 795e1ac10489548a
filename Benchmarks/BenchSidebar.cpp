// The sidebar list at 10,000 notes.
//
// FirstPaint: building the sidebar over a workspace that lists 10,000 notes at the vault root (five in the
// recently-changed section, the rest in the folder tree) and painting it once, beside a plain QListWidget
// and a QListView over a QStandardItemModel holding the same 10,000 names, painted at the same size.
//
// Republish: a 10,000-note vault on disk whose "Not yet filed" section lists 2,400 notes (those at the vault
// root; the others lie in 100 folders), shown in the sidebar at full size. Each iteration saves one note of the
// section (it becomes the newest) and then adds a new note at the root (a new walk for the notes waiting to be
// filed), tells the workspace as the editor and the file watcher do, and waits until the section shows each at
// its top. The figure is the longest lateness of a 5 ms timer
// meanwhile: the longest the GUI thread was kept busy. The anchor moves the same rows to the top of a QTreeView
// over a QStandardItemModel holding the same 10,000 rows (the section and the folders), under the same timer.
//
// TypingLag: typing a query into the search field of a 10,000-note vault (real session and index, searched
// off the GUI thread) at 60 ms per key, while a 5 ms timer measures how late the event loop runs it: the
// figure is the longest delay past the timer's due time. The anchor types the same keys into a plain
// QLineEdit that searches nothing. Setting up the indexed vault is timed once and printed.

#include "NoEmbedder.h"
#include "Brain/BrainProvider.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarSearch.h"
#include "Views/Sidebar/SidebarView.h"
#include "Index/NoteIndex.h"
#include "Model/Session/VaultSession.h"
#include "Model/Workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int noteCount = 10000;
constexpr QSize paintSize(300, 900);

using vesk::testsupport::NoEmbedder;

const char* const words[] = {"plan", "garden", "meeting", "kiwi", "budget", "travel", "recipe", "draft",
                             "review", "ideas", "letter", "journal", "project", "reading", "notes", "summary"};

QString name(int i) { return QStringLiteral("%1 %2 %3").arg(QLatin1String(words[i % 16]), QLatin1String(words[(i / 16) % 16])).arg(i); }

struct Vault {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-sidebar-XXXXXX")};
    QString root;
    std::unique_ptr<vesk::Workspace> workspace;

    explicit Vault(bool withFiles)
    {
        root = dir.path() + QStringLiteral("/vault");
        QDir().mkpath(root);
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        if (withFiles) {
            for (int i = 0; i < noteCount; ++i) {
                QFile file(root + u'/' + name(i) + QStringLiteral(".md"));
                file.open(QIODevice::WriteOnly);
                file.write(QStringLiteral("# %1\n\nSome text about %2 and %3, written on day %4.\n")
                               .arg(name(i), QLatin1String(words[(i * 7) % 16]), QLatin1String(words[(i * 3) % 16]))
                               .arg(i % 365)
                               .toUtf8());
            }
        }
        vesk::Workspace::Options options;
        options.settingsFile = dir.path() + QStringLiteral("/settings.ini");
        options.session.settingsFile = options.settingsFile;
        options.session.embedder = std::make_shared<NoEmbedder>();
        workspace = std::make_unique<vesk::Workspace>(options);
        workspace->open(root);
        (void)QTest::qWaitFor([&] { return !workspace->status().startsWith(QStringLiteral("Opening")); }, 120000);
    }
};

std::vector<vesk::Note> generatedNotes(const QString& root)
{
    std::vector<vesk::Note> notes;
    notes.reserve(noteCount);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < noteCount; ++i) {
        vesk::Note note;
        note.title = name(i);
        note.relativePath = note.title + QStringLiteral(".md");
        note.url = root + u'/' + note.relativePath;
        note.modified = base.addSecs(-i * 60);
        note.created = note.modified;
        note.size = 100;
        notes.push_back(note);
    }
    return notes;
}

void FirstPaintSidebar(benchmark::State& state)
{
    Vault vault(false);
    vault.workspace->setNotes(generatedNotes(vault.root));
    qint64 rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        vesk::SidebarView view(vault.workspace.get());
        view.resize(paintSize);
        view.show();
        // The home sections are made off the GUI thread: the first paint is the one that shows them.
        (void)QTest::qWaitFor([&] { return view.model()->rowCount() > 0; }, 10000);
        const QPixmap painted = view.grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(painted);
        const QModelIndex folders = view.model()->index(1, 0);
        rows = view.model()->rowCount(folders) + view.model()->rowCount(view.model()->index(0, 0));
    }
    state.counters["rows"] = double(rows);
}

void FirstPaintListWidget(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QListWidget list;
        for (int i = 0; i < noteCount; ++i)
            list.addItem(name(i));
        list.resize(paintSize);
        list.show();
        const QPixmap painted = list.grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(painted);
    }
}

void FirstPaintStandardModel(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QStandardItemModel model;
        for (int i = 0; i < noteCount; ++i)
            model.appendRow(new QStandardItem(name(i)));
        QListView list;
        list.setModel(&model);
        list.resize(paintSize);
        list.show();
        const QPixmap painted = list.grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(painted);
    }
}

// A 5 ms precise timer on the GUI thread while it lives: worst() is the longest it ran late (ms).
class TimerLateness {
public:
    TimerLateness()
    {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worst = std::max(m_worst, now - m_due);
            m_due = now + 5;
        });
        m_tick.start();
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    // A stretch no tick could interrupt counts as lateness too.
    void add(qint64 milliseconds) { m_worst = std::max(m_worst, milliseconds); }
    double worst() const { return double(m_worst); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_due = 5;
    qint64 m_worst = 0;
};

// Runs `act` under a 5 ms timer until `settled` holds; returns the timer's longest lateness (ms).
double longestStall(const std::function<void()>& act, const std::function<bool()>& settled)
{
    TimerLateness lateness;
    QTest::qWait(20);
    const qint64 before = lateness.elapsed();
    act();
    lateness.add(lateness.elapsed() - before); // the act itself, which no tick can interrupt
    (void)QTest::qWaitFor(settled, 30000);
    QTest::qWait(20);
    return lateness.worst();
}

constexpr int unfiledCount = 2400;

// Where note `i` lies: every fourth-and-a-bit (2,400 in all) at the vault root, the rest in 100 folders.
QString filedOrUnfiledPath(int i)
{
    const QString file = name(i) + QStringLiteral(".md");
    return i % 25 < 6 ? file : QStringLiteral("Topic %1/").arg(i % 100) + file;
}

// Writes a note, dated `modified`.
void writeNote(const QString& root, const QString& relative, const QDateTime& modified)
{
    const QString path = root + u'/' + relative;
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("# Note\n\nSome text.\n");
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QString firstUnfiledTitle(const QAbstractItemModel& model)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex section = model.index(row, 0);
        if (section.data(vesk::SidebarModel::KeyRole).toString() == QLatin1String("unfiled"))
            return model.index(0, 0, section).data().toString();
    }
    return {};
}

int unfiledRows(const QAbstractItemModel& model)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex section = model.index(row, 0);
        if (section.data(vesk::SidebarModel::KeyRole).toString() == QLatin1String("unfiled"))
            return model.rowCount(section);
    }
    return 0;
}

void RepublishSidebar(benchmark::State& state)
{
    // The notes are files, listed and published by the workspace as the program does it (the tree is built
    // on the thread pool); a save and a new note are told to it the way the editor and the file watcher do.
    static Vault* vault = [] {
        QElapsedTimer timer;
        timer.start();
        auto* made = new Vault(false);
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < noteCount; ++i)
            writeNote(made->root, filedOrUnfiledPath(i), base.addSecs(-i * 60));
        made->workspace->reload();
        (void)QTest::qWaitFor([&] { return made->workspace->notes().size() == size_t(noteCount) && made->workspace->session(); },
                              600000);
        // The index of the new files is built in the background: the figures are taken once it is done.
        vesk::VaultSession* session = made->workspace->session();
        (void)QTest::qWaitFor([&] { return session->indexing(); }, 10000);
        (void)QTest::qWaitFor([&] { return !session->indexing(); }, 600000);
        QTest::qWait(500);
        std::printf("set-up: %d notes written, listed and indexed in %lld ms\n", noteCount, timer.elapsed());
        return made;
    }();
    vesk::SidebarView view(vault->workspace.get());
    view.resize(QSize(300, 1200));
    view.show();
    // 2,400 notes (and those added by earlier runs) and the organise row.
    if (!QTest::qWaitFor([&] { return unfiledRows(*view.model()) > unfiledCount; }, 120000)) {
        state.SkipWithError("the unfiled section never filled");
        return;
    }
    QApplication::processEvents();
    static int round = 0;
    double worst = 0;
    for (auto _ : state) {
        ++round;
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(3600 + round * 120);
        // Save the oldest note at the root: it moves to the top of the list and of its section.
        const QString saved = filedOrUnfiledPath(noteCount - 25 + round % 6);
        writeNote(vault->root, saved, now);
        const QString savedTitle = saved.chopped(3);
        const double save = longestStall([&] { vault->workspace->reload({saved}); },
                                         [&] { return firstUnfiledTitle(*view.model()) == savedTitle; });
        // A new note at the root: a new walk finds it waiting to be filed.
        const QString added = QStringLiteral("new note %1.md").arg(round);
        writeNote(vault->root, added, now.addSecs(60));
        const double add = longestStall([&] { vault->workspace->reload({added}); },
                                        [&] { return firstUnfiledTitle(*view.model()) == added.chopped(3); });
        const double lag = std::max(save, add);
        worst = std::max(worst, lag);
        state.SetIterationTime(lag / 1000.0);
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["unfiled_rows"] = double(unfiledRows(*view.model()));
}

void RepublishStandardModel(benchmark::State& state)
{
    QStandardItemModel model;
    auto* unfiled = new QStandardItem(QStringLiteral("Not yet filed"));
    auto* folders = new QStandardItem(QStringLiteral("Folders"));
    model.appendRow(unfiled);
    model.appendRow(folders);
    QList<QStandardItem*> topics;
    for (int t = 0; t < 100; ++t) {
        topics << new QStandardItem(QStringLiteral("Topic %1").arg(t));
        folders->appendRow(topics.back());
    }
    for (int i = 0; i < noteCount; ++i)
        (i % 25 < 6 ? unfiled : topics[i % 100])->appendRow(new QStandardItem(name(i)));
    QTreeView tree;
    tree.setModel(&model);
    tree.setHeaderHidden(true);
    tree.resize(QSize(300, 1200));
    tree.expandAll();
    tree.show();
    QApplication::processEvents();
    int round = 0;
    double worst = 0;
    for (auto _ : state) {
        ++round;
        const QString savedTitle = QStringLiteral("saved %1").arg(round);
        const double save = longestStall(
            [&] {
                QList<QStandardItem*> row = unfiled->takeRow(unfiled->rowCount() - 1);
                row.first()->setText(savedTitle);
                unfiled->insertRow(0, row);
            },
            [&] { return model.index(0, 0, unfiled->index()).data().toString() == savedTitle; });
        const QString addedTitle = QStringLiteral("new note %1").arg(round);
        const double add = longestStall([&] { unfiled->insertRow(0, new QStandardItem(addedTitle)); },
                                        [&] { return model.index(0, 0, unfiled->index()).data().toString() == addedTitle; });
        const double lag = std::max(save, add);
        worst = std::max(worst, lag);
        state.SetIterationTime(lag / 1000.0);
    }
    state.counters["worst_stall_ms"] = worst;
}

// Types `text` into the field at 60 ms per key and returns the longest lateness of a 5 ms timer (ms).
double typingLag(QLineEdit* field, const QString& text, const std::function<bool()>& settled)
{
    TimerLateness lateness;
    for (const QChar c : text) {
        QTest::keyClicks(field, QString(c));
        QTest::qWait(60);
    }
    (void)QTest::qWaitFor(settled, 10000);
    QTest::qWait(60);
    return lateness.worst();
}

const QString query = QStringLiteral("garden kiwi budget");

void TypingLagSidebar(benchmark::State& state)
{
    static Vault* vault = [] {
        QElapsedTimer timer;
        timer.start();
        auto* made = new Vault(true);
        // The session is not indexing before its start-up rebuild has begun either: wait until the index
        // holds every note, so the searches typed below have something to find.
        (void)QTest::qWaitFor([&] {
            const vesk::VaultSession* session = made->workspace->session();
            return session && !session->indexing() && made->workspace->notes().size() == size_t(noteCount)
                && session->index() && session->index()->noteCount() == noteCount;
        }, 300000);
        std::printf("set-up: %d notes written, listed and indexed in %lld ms\n", noteCount, timer.elapsed());
        return made;
    }();
    double worst = 0;
    for (auto _ : state) {
        vesk::SidebarView view(vault->workspace.get());
        view.resize(paintSize);
        view.show();
        // Keys go to the field of an active window: a window activated while the first key is typed would
        // take focus over it and select what was typed so far.
        QApplication::setActiveWindow(&view);
        view.searchField()->setFocus(Qt::OtherFocusReason);
        (void)QTest::qWaitForWindowActive(&view);
        QApplication::processEvents();
        const double lag = typingLag(view.searchField(), query,
                                     std::function<bool()>([&] { return view.search()->running() == 0; }));
        worst = std::max(worst, lag);
        state.SetIterationTime(lag / 1000.0);
        state.counters["results"] = double(view.model()->hits().size());
    }
    state.counters["worst_lag_ms"] = worst;
}

void TypingLagPlainLineEdit(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        QLineEdit field;
        field.show();
        QApplication::processEvents();
        const double lag = typingLag(&field, query, std::function<bool()>([] { return true; }));
        worst = std::max(worst, lag);
        state.SetIterationTime(lag / 1000.0);
    }
    state.counters["worst_lag_ms"] = worst;
}

} // namespace

BENCHMARK(FirstPaintSidebar)->Name("FirstPaint10k/Sidebar")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstPaintListWidget)->Name("FirstPaint10k/PlainQListWidget")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstPaintStandardModel)->Name("FirstPaint10k/QStandardItemModel")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(RepublishSidebar)->Name("Republish10k/SidebarUnfiled2400")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(RepublishStandardModel)->Name("Republish10k/QStandardItemModelTree")->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(TypingLagSidebar)->Name("TypingLag10k/SidebarSearch")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(TypingLagPlainLineEdit)->Name("TypingLag10k/PlainQLineEdit")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
