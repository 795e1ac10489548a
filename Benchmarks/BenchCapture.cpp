// Quick capture, daily notes and templates, each beside an anchor timed in the same run:
//   - expanding a 20,000-character template with 500 tokens, beside one global match of the token expression
//     over it (counter "vs_match"; goal ≤ 3);
//   - the nearest existing daily note among 3,650 daily notes, beside `find` of the daily folder, and with
//   the
//     daily folder set to the vault root of a 10,000-note vault, beside `find` of the tree ("vs_find"; goal ≤
//     2);
//   - filing a capture into today's note of a 10,000-note vault (read, append, atomic write), beside one
//   atomic
//     write of the same text ("vs_write"; goal ≤ 3). The workspace's reload of its note list, which follows
//     every filing in the application, is left out: it is the listing's own cost;
//   - resolving where a capture goes (the capture panel's footer line, worked out on every keystroke) with
//     today's daily note in a 10,000-note vault, beside one `stat` of the same file ("vs_stat"; goal ≤ 3).
//
// Vaults live under /var/tmp and are removed afterwards.

#include "Capture/DailyNotes.h"
#include "Capture/TemplateEngine.h"
#include "Generators/BenchData.h"
#include "Generators/VaultGen.h"
#include "Model/Capture/CaptureController.h"
#include "Vault/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/stat.h>
#include <memory>

namespace {

using namespace vesk;
using bench::secondsPerCall;

const QByteArray zone = QByteArrayLiteral("Europe/Berlin");

void runFind(const QString& root)
{
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-name"), QStringLiteral("*.md")});
    find.waitForFinished(-1);
    benchmark::DoNotOptimize(find.readAllStandardOutput().size());
}

bool touch(const QString& path, const QByteArray& bytes = QByteArray())
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// ---- Template expansion ----

// 500 tokens of ten kinds. With `spread` 37 the day offsets run from -36 to 36, so that most date tokens
// write a moment and pattern not written before in the same template (each new offset costs ICU calendar
// work); with `spread` 2 they are 0 and plus or minus 1, as in a daily template.
QString bigTemplate(int spread)
{
    static const QString forms[] = {u"{{date%1}}"_qs, u"{{time%1}}"_qs, u"{{title}}"_qs,
        u"{{date%1:EEEE}}"_qs, u"{{date%1:d MMMM}}"_qs, u"{{ Time%1:h:mm a }}"_qs, u"{{unknown}}"_qs,
        u"{{date%1:yyyy/MM/dd}}"_qs, u"{{cursor}}"_qs, u"{{date%1:EEE d}}"_qs};
    QString text;
    bench::Random random(11);
    for (int i = 0; i < 500; ++i) {
        while (text.size() < (i + 1) * 40 - 16)
            text += bench::word(random) + u' ';
        const int days = i % spread;
        const QString offset = days == 0 ? QString() : (i % 2 ? u"-"_qs : u"+"_qs) + QString::number(days);
        text += forms[i % 10].contains(u"%1"_qs) ? forms[i % 10].arg(offset) : forms[i % 10];
    }
    while (text.size() < 20000)
        text += bench::word(random) + u' ';
    return text;
}

void BM_ExpandTemplate(benchmark::State& state)
{
    const QString text = bigTemplate(int(state.range(0)));
    const TemplateContext context {
        u"Plan"_qs, QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone(zone)), zone};
    for (auto _ : state)
        benchmark::DoNotOptimize(TemplateEngine::expand(text, context).text.size());
    static const QRegularExpression expression(
        QStringLiteral(R"(\{\{\s*([A-Za-z]+)\s*([+-]\d+)?\s*(?::([^}]*))?\}\})"),
        QRegularExpression::UseUnicodePropertiesOption);
    const double vesk
        = secondsPerCall([&] { benchmark::DoNotOptimize(TemplateEngine::expand(text, context)); });
    const double match = secondsPerCall([&] {
        int count = 0;
        for (QRegularExpressionMatchIterator it = expression.globalMatch(text); it.hasNext(); it.next())
            ++count;
        benchmark::DoNotOptimize(count);
    });
    state.counters["chars"] = double(text.size());
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["match_ms"] = match * 1e3;
    state.counters["vs_match"] = vesk / match;
}
BENCHMARK(BM_ExpandTemplate)->Arg(37)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- Nearest existing daily note ----

void BM_NearestAmong3650DailyNotes(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-daily-XXXXXX"));
    const QDateTime first(QDate(2016, 1, 1), QTime(9, 0), QTimeZone(zone));
    for (int day = 0; day < 3650; ++day) {
        const QString name = first.addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
        if (!dir.isValid() || !touch(dir.path() + u"/Daily/"_qs + name + u".md"_qs, "# day\n")) {
            state.SkipWithError("could not make the daily notes");
            return;
        }
    }
    const DailyNotes notes(Vault(dir.path(), SyncProvider::none), u"Daily"_qs, u"yyyy-MM-dd"_qs, zone);
    const QDateTime from = first.addDays(5000);
    std::optional<QDateTime> found;
    for (auto _ : state) {
        found = notes.nearestExisting(from, -1);
        benchmark::DoNotOptimize(found);
    }
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(notes.nearestExisting(from, -1)); });
    const double find = secondsPerCall([&] { runFind(dir.path() + u"/Daily"_qs); });
    state.counters["found"] = found ? 1 : 0;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["find_ms"] = find * 1e3;
    state.counters["vs_find"] = vesk / find;
}
BENCHMARK(BM_NearestAmong3650DailyNotes)->Unit(benchmark::kMillisecond);

const QString& generatedVault()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-capture-XXXXXX"));
        if (dir->isValid() && bench::generateVault(dir->path()))
            root = dir->path();
    }
    return root;
}

void BM_NearestWithTheVaultRootAsDailyFolder(benchmark::State& state)
{
    if (generatedVault().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const DailyNotes notes(Vault(generatedVault(), SyncProvider::none), QString(), u"yyyy-MM-dd"_qs, zone);
    const QDateTime from(QDate(2026, 3, 5), QTime(9, 0), QTimeZone(zone));
    for (auto _ : state)
        benchmark::DoNotOptimize(notes.nearestExisting(from, -1));
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(notes.nearestExisting(from, -1)); });
    const double find = secondsPerCall([&] { runFind(generatedVault()); });
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["find_ms"] = find * 1e3;
    state.counters["vs_find"] = vesk / find;
}
BENCHMARK(BM_NearestWithTheVaultRootAsDailyFolder)->Unit(benchmark::kMillisecond);

// ---- Filing ----

class BenchWorkspace final : public CaptureWorkspace {
public:
    explicit BenchWorkspace(Vault vault)
        : m_vault(std::move(vault))
    {
    }
    std::optional<Vault> vault() const override { return m_vault; }
    VaultSession* session() const override { return nullptr; }
    bool listsNote(const QString&) const override { return true; }
    std::optional<QString> selection() const override { return std::nullopt; }
    void setSelection(const QString&) override { }
    void reload(const QStringList&) override { }

private:
    Vault m_vault;
};

void BM_FileIntoTodaysNote(benchmark::State& state)
{
    if (generatedVault().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    QTemporaryDir settingsDir;
    CaptureSettings settings(settingsDir.path() + u"/settings.ini"_qs);
    CaptureController controller(&settings);
    BenchWorkspace workspace(Vault(generatedVault(), SyncProvider::none));
    controller.setWorkspace(&workspace);
    controller.setTimeZone(zone);
    controller.setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone(zone)); });
    const QString notePath = generatedVault() + u"/Daily/2026-03-05.md"_qs;
    touch(notePath, "# 2026-03-05\n\n## Inbox\n\n- 09:00 first\n\n## Later\n\nSomething else.\n");

    auto fileOne = [&] {
        controller.setDraft(u"Call Ana about the plan for Thursday"_qs);
        controller.file();
        if (controller.errorMessage())
            state.SkipWithError(controller.errorMessage()->toUtf8().constData());
    };
    for (auto _ : state)
        fileOne();
    const double vesk = secondsPerCall(fileOne);
    const QString text = *AtomicWrite::read(notePath);
    const QString anchorPath = generatedVault() + u"/Daily/anchor.md"_qs;
    const double write = secondsPerCall([&] { AtomicWrite::write(text, anchorPath); });
    QFile::remove(anchorPath);
    QFile::remove(notePath);
    state.counters["note_kb"] = double(text.size()) / 1024;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["write_ms"] = write * 1e3;
    state.counters["vs_write"] = vesk / write;
}
BENCHMARK(BM_FileIntoTodaysNote)->Unit(benchmark::kMillisecond)->Iterations(200);

// ---- The footer's target line ----

void BM_ResolveTargetPerKeystroke(benchmark::State& state)
{
    if (generatedVault().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    QTemporaryDir settingsDir;
    CaptureSettings settings(settingsDir.path() + u"/settings.ini"_qs);
    CaptureController controller(&settings);
    BenchWorkspace workspace(Vault(generatedVault(), SyncProvider::none));
    controller.setWorkspace(&workspace);
    controller.setTimeZone(zone);
    // The clock reads a moment the way the application's does, without making a time zone each time.
    const QDateTime moment(QDate(2026, 3, 5), QTime(14, 7), QTimeZone(zone));
    controller.setClock([moment] { return moment; });
    const QString notePath = generatedVault() + u"/Daily/2026-03-05.md"_qs;
    touch(notePath, "# 2026-03-05\n");
    auto resolve = [&] { benchmark::DoNotOptimize(controller.resolveTarget().index()); };
    for (auto _ : state)
        resolve();
    const double vesk = secondsPerCall(resolve);
    const QByteArray native = QFile::encodeName(notePath);
    const double stat = secondsPerCall([&] {
        struct stat info {};
        benchmark::DoNotOptimize(::stat(native.constData(), &info));
    });
    QFile::remove(notePath);
    state.counters["vesk_us"] = vesk * 1e6;
    state.counters["stat_us"] = stat * 1e6;
    state.counters["vs_stat"] = vesk / stat;
}
BENCHMARK(BM_ResolveTargetPerKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
