// From a key drawn to that key held on disk: 1,000 keys (letters and spaces) typed 25 ms apart at the end of
// a 20,000-unit note in the note pane over a real vault session (offscreen). A key is drawn once the editor's
// viewport has finished the first paint after the key event; it is held once the held-text file, read as the
// next start reads it back (the entry, then every whole change appended after it), holds it. A watcher thread
// of this program (inotify on the held folder) reads each change as it lands and notes when every key got
// there. p50, p99 and max of drawn-to-held (a key already held when drawn counts 0), with how many keys were
// held before they were drawn, the 99th percentiles of key-to-held and of handed-over-to-held (from the
// editor's change handed to the writer: the writer's own share), and key-to-drawn.
//
// The anchor, typed in the same run and timed the same way: a plain QTextEdit whose textChanged hands each
// key's change (the same bytes, one line of the same form) to a plain writer thread that appends it to a
// file in a folder watched by the same watcher; once with a plain `write`, once with `write` + `fsync`.
//
// Run it on a loaded machine, for example on two cores beside a dozen busy loops:
//   for i in $(seq 12); do taskset -c 0,1 sh -c 'while :; do :; done' & done
//   taskset -c 0,1 build/release/Benchmarks/BenchKeyHeld
//   kill $(jobs -p)

#include "NoEmbedder.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Generators/EditorGen.h"
#include "Model/Workspace/Workspace.h"
#include "Vault/CoordinatedIO.h"
#include "Views/NotePane/NotePane.h"
#include "Watch/HeldTextStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

using testsupport::NoEmbedder;
using Clock = std::chrono::steady_clock;

constexpr int keyCount = 1000;
constexpr int keyInterval = 25; // ms

QString note()
{
    bench::EditorNoteShape shape;
    shape.length = 20000;
    shape.tables = 5;
    shape.images = 0;
    return bench::editorNote(shape) + QStringLiteral("\n\nTyped here:");
}

// The n-th key typed: words of four letters and a space.
bool isSpace(int n) { return n % 5 == 4; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(double(values.size()) * p / 100.0));
    return values[at];
}

// Reads a held file as the next start reads it, without reading it whole again for each change: the length
// of its text (UTF-16 units), kept up to date from the bytes appended since the last look. A file replaced
// (a new inode, or shorter than what was read) is read again from its start.
class HeldFileReader {
public:
    explicit HeldFileReader(QString file) : m_file(std::move(file)) {}

    // The text's length now, or -1 while there is no readable entry.
    qsizetype look()
    {
        struct stat info {};
        if (::stat(QFile::encodeName(m_file).constData(), &info) != 0)
            return m_length;
        if (info.st_ino != m_inode || info.st_size < m_offset) {
            m_inode = info.st_ino;
            m_offset = 0;
            m_length = -1;
            m_pending.clear();
        }
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
            return m_length;
        const QByteArray more = file.readAll();
        m_offset += more.size();
        m_pending += more;
        // Whole JSON objects, each on a line of its own; the last piece may still be cut short.
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = m_pending.indexOf('\n', start);
            const QByteArray piece = m_pending.mid(start, end < 0 ? -1 : end - start);
            if (!piece.isEmpty()) {
                const QJsonObject object = QJsonDocument::fromJson(piece).object();
                if (object.isEmpty())
                    break; // cut short: read again with what follows
                if (m_length < 0) {
                    m_length = object.value(QStringLiteral("text")).toString().size();
                } else {
                    m_length += object.value(QStringLiteral("put")).toString().size()
                        - qsizetype(object.value(QStringLiteral("cut")).toDouble());
                }
            }
            if (end < 0) {
                start = m_pending.size();
                break;
            }
            start = end + 1;
        }
        m_pending.remove(0, start);
        return m_length;
    }

private:
    QString m_file;
    ino_t m_inode = 0;
    qint64 m_offset = 0;
    qsizetype m_length = -1;
    QByteArray m_pending;
};

// Watches a folder for the one held file in it (any "*.json") and notes, for every key, the moment the file
// first held it: the text's length reached the note's length plus the key's number.
class HeldWatcher {
public:
    HeldWatcher(const QString& folder, qsizetype baseLength)
        : m_folder(folder), m_base(baseLength), m_heldAt(keyCount + 1)
    {
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                            IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
        m_thread = std::thread([this] { run(); });
    }
    ~HeldWatcher()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    // When key n (from 1) was first held; absent when it never was.
    std::optional<Clock::time_point> heldAt(int n) const
    {
        std::lock_guard guard(m_lock);
        return m_heldAt[size_t(n)];
    }
    int held() const { return m_held.load(); }

private:
    void run()
    {
        std::unique_ptr<HeldFileReader> reader;
        char buffer[4096];
        while (!m_stop) {
            pollfd waiting{m_fd, POLLIN, 0};
            ::poll(&waiting, 1, 50);
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
            if (!reader) {
                const QStringList files = QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files);
                if (files.isEmpty())
                    continue;
                reader = std::make_unique<HeldFileReader>(m_folder + u'/' + files.front());
            }
            const qsizetype length = reader->look();
            const Clock::time_point now = Clock::now();
            const int held = int(std::min<qsizetype>(keyCount, length - m_base));
            std::lock_guard guard(m_lock);
            for (int n = m_held + 1; n <= held; ++n)
                m_heldAt[size_t(n)] = now;
            if (held > m_held)
                m_held = held;
        }
    }

    QString m_folder;
    qsizetype m_base;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_held{0};
    mutable std::mutex m_lock;
    std::vector<std::optional<Clock::time_point>> m_heldAt;
    std::thread m_thread;
};

// Notes the end of every paint of a widget: the paint event is handed on from inside the filter, so the time
// is taken once the widget has drawn.
class PaintClock : public QObject {
public:
    PaintClock(QWidget* widget, std::function<void(Clock::time_point)> painted)
        : m_widget(widget), m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget || event->type() != QEvent::Paint || m_inside)
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        m_painted(Clock::now());
        return true;
    }

private:
    QWidget* m_widget;
    std::function<void(Clock::time_point)> m_painted;
    bool m_inside = false;
};

// Types the keys 25 ms apart into the widget and notes when each was sent and when it was drawn.
struct Typing {
    std::vector<Clock::time_point> sentAt = std::vector<Clock::time_point>(keyCount + 1);
    std::vector<std::optional<Clock::time_point>> drawnAt = std::vector<std::optional<Clock::time_point>>(keyCount + 1);
    std::vector<std::optional<Clock::time_point>> handedAt = std::vector<std::optional<Clock::time_point>>(keyCount + 1);
    int sent = 0;
    int drawn = 0;
    int handed = 0;

    // The editor has handed the text with the n-th key over to be held (or to the plain writer).
    void handedOver()
    {
        if (handed < keyCount)
            handedAt[size_t(++handed)] = Clock::now();
    }

    void painted(Clock::time_point at)
    {
        for (int n = drawn + 1; n <= sent; ++n)
            drawnAt[size_t(n)] = at;
        drawn = sent;
    }

    // Types every key, then waits (up to 10 s) for `done`.
    void type(QWidget* target, const std::function<bool()>& done)
    {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(keyInterval);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (sent == keyCount) {
                timer.stop();
                return;
            }
            const int n = sent + 1;
            sentAt[size_t(n)] = Clock::now();
            if (isSpace(n))
                QTest::keyClick(target, Qt::Key_Space);
            else
                QTest::keyClick(target, Qt::Key_K);
            sent = n;
        });
        timer.start();
        (void)QTest::qWaitFor([&] { return sent == keyCount && drawn == keyCount; }, keyCount * keyInterval * 4);
        (void)QTest::qWaitFor(done, 10000);
    }
};

void report(benchmark::State& state, const Typing& typing, const HeldWatcher& watcher)
{
    std::vector<double> drawnToHeld;
    std::vector<double> keyToHeld;
    std::vector<double> keyToDrawn;
    std::vector<double> handedToHeld;
    int heldFirst = 0;
    int missing = 0;
    for (int n = 1; n <= keyCount; ++n) {
        const std::optional<Clock::time_point> held = watcher.heldAt(n);
        const std::optional<Clock::time_point>& drawn = typing.drawnAt[size_t(n)];
        if (!held || !drawn) {
            ++missing;
            continue;
        }
        keyToHeld.push_back(ms(*held - typing.sentAt[size_t(n)]));
        keyToDrawn.push_back(ms(*drawn - typing.sentAt[size_t(n)]));
        if (const std::optional<Clock::time_point>& handed = typing.handedAt[size_t(n)])
            handedToHeld.push_back(std::max(0.0, ms(*held - *handed)));
        if (*held <= *drawn)
            ++heldFirst;
        drawnToHeld.push_back(std::max(0.0, ms(*held - *drawn)));
    }
    if (missing > 0)
        state.SkipWithError(QStringLiteral("%1 keys were never drawn or held").arg(missing).toUtf8().constData());
    double sum = 0;
    for (double value : drawnToHeld)
        sum += value;
    state.SetIterationTime(drawnToHeld.empty() ? 0 : sum / double(drawnToHeld.size()) / 1000.0);
    state.counters["p50_ms"] = percentile(drawnToHeld, 50);
    state.counters["p99_ms"] = percentile(drawnToHeld, 99);
    state.counters["max_ms"] = percentile(drawnToHeld, 100);
    state.counters["held_before_drawn"] = heldFirst;
    state.counters["key_to_held_p99_ms"] = percentile(keyToHeld, 99);
    state.counters["handed_to_held_p99_ms"] = percentile(handedToHeld, 99);
    state.counters["key_to_drawn_p50_ms"] = percentile(keyToDrawn, 50);
    state.counters["key_to_drawn_p99_ms"] = percentile(keyToDrawn, 99);
}

// The note pane over a real session, the note loaded, the caret at its end.
void KeyDrawnToHeld(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-keyheld-XXXXXX"));
    const QString vault = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(vault);
    QDir().mkpath(dir.path() + QStringLiteral("/data"));
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    const QString text = note();
    CoordinatedIO::write(text, vault + QStringLiteral("/Plan.md"));
    Workspace::Options options;
    options.settingsFile = dir.path() + QStringLiteral("/settings.ini");
    options.session.settingsFile = options.settingsFile;
    options.session.embedder = std::make_shared<NoEmbedder>();
    auto workspace = std::make_unique<Workspace>(options);
    workspace->open(vault);
    if (!QTest::qWaitFor([&] { return workspace->notes().size() == 1 && workspace->session()
                                      && !workspace->session()->indexing(); }, 30000)) {
        state.SkipWithError("the vault did not open");
        return;
    }
    auto pane = std::make_unique<NotePane>(workspace.get());
    pane->resize(1000, 800);
    pane->show();
    (void)QTest::qWaitForWindowExposed(pane.get());
    workspace->setSelection(QStringLiteral("Plan.md"));
    QApplication::processEvents();
    MarkdownTextView* view = pane->editor()->textView();
    if (view->string() != text) {
        state.SkipWithError("the note was not shown");
        return;
    }
    // The note's save waits for the end of the run: what is timed is the hold of typing inside the save delay.
    pane->editor()->coordinator()->setSaveDelay(60 * 60 * 1000);
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    QTest::qWait(500); // the idle styling of the opened note

    const QString held = HeldTextStore::directoryFor(vault);
    QDir().mkpath(held);
    for (auto _ : state) {
        HeldWatcher watcher(held, text.size());
        Typing typing;
        // Connected after the editor's own handling of the change, which hands the text over to be held.
        const QMetaObject::Connection changed =
            QObject::connect(view, &MarkdownTextView::textDidChange, [&] { typing.handedOver(); });
        PaintClock clock(view->viewport(), [&](Clock::time_point moment) { typing.painted(moment); });
        typing.type(view, [&] { return watcher.held() == keyCount; });
        QObject::disconnect(changed);
        report(state, typing, watcher);
    }
    pane.reset();
    workspace.reset();
}

// The anchor: a plain QTextEdit, each key's change line appended to a file by a plain writer thread.
class PlainWriter {
public:
    PlainWriter(const QString& file, bool sync) : m_sync(sync)
    {
        m_fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        m_thread = std::thread([this] { run(); });
    }
    ~PlainWriter()
    {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        ::close(m_fd);
    }
    void post(QByteArray bytes)
    {
        {
            std::lock_guard guard(m_lock);
            m_waiting.push_back(std::move(bytes));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [&] { return m_stop || !m_waiting.empty(); });
            if (m_waiting.empty())
                return;
            const QByteArray bytes = std::move(m_waiting.front());
            m_waiting.pop_front();
            guard.unlock();
            if (::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && m_sync)
                ::fsync(m_fd);
            guard.lock();
        }
    }

    int m_fd = -1;
    bool m_sync;
    bool m_stop = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_waiting;
    std::thread m_thread;
};

void PlainKeyDrawnToWritten(benchmark::State& state, bool sync)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-keyheld-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/plain");
    QDir().mkpath(folder);
    const QString text = note();
    QTextEdit edit;
    edit.setAcceptRichText(false);
    edit.resize(1000, 800);
    edit.setPlainText(text);
    edit.show();
    (void)QTest::qWaitForWindowExposed(&edit);
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    edit.setTextCursor(cursor);
    QApplication::processEvents();

    for (auto _ : state) {
        const QString file = folder + QStringLiteral("/plain.json");
        QFile::remove(file);
        {
            const QJsonObject entry{{QStringLiteral("relativePath"), QStringLiteral("Plan.md")},
                                    {QStringLiteral("text"), text},
                                    {QStringLiteral("savedAt"), 787000000.123},
                                    {QStringLiteral("trashed"), false}};
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(entry).toJson(QJsonDocument::Compact)) < 0) {
                state.SkipWithError("cannot write the plain file");
                return;
            }
        }
        HeldWatcher watcher(folder, text.size());
        PlainWriter writer(file, sync);
        qsizetype at = text.size();
        Typing typing;
        const QMetaObject::Connection changed = QObject::connect(&edit, &QTextEdit::textChanged, [&] {
            const QJsonObject change{{QStringLiteral("at"), double(at)},
                                     {QStringLiteral("cut"), 0.0},
                                     {QStringLiteral("put"), edit.document()->characterAt(int(at)) == u' '
                                                                 ? QStringLiteral(" ")
                                                                 : QStringLiteral("k")},
                                     {QStringLiteral("savedAt"), 787000000.123}};
            ++at;
            writer.post('\n' + QJsonDocument(change).toJson(QJsonDocument::Compact));
            typing.handedOver();
        });
        PaintClock clock(edit.viewport(), [&](Clock::time_point moment) { typing.painted(moment); });
        typing.type(&edit, [&] { return watcher.held() == keyCount; });
        QObject::disconnect(changed);
        report(state, typing, watcher);
        edit.setPlainText(text);
        cursor.movePosition(QTextCursor::End);
        edit.setTextCursor(cursor);
    }
}

void PlainWrite(benchmark::State& state) { PlainKeyDrawnToWritten(state, false); }
void PlainWriteFsync(benchmark::State& state) { PlainKeyDrawnToWritten(state, true); }

} // namespace

BENCHMARK(KeyDrawnToHeld)->Name("KeyDrawnToHeld/Vesk")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Name("KeyDrawnToHeld/PlainQTextEditWrite")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWriteFsync)->Name("KeyDrawnToHeld/PlainQTextEditWriteFsync")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
