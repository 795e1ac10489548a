// Links that do not depend on the order in which notes reach the index, over a generated vault of 3,000 notes
// in 30 folders whose 200 names are shared across folders (each name in about 15 folders), each note linking
// ten names (one in four by "folder/name"):
//   - BM_LinkArrivalAgreement: the links after a full reindex against the links after the same notes are
//     re-indexed one by one in a shuffled order (counter "different": rows whose note differs; goal 0), with
//     the time of each way of indexing the vault;
//   - BM_OneNoteArrives: in that indexed vault, the re-index of a note that arrives with one of the shared
//     names in a new folder, which settles every link its names can answer (and its removal, which settles
//     them back, untimed), median and p95 in microseconds, beside the anchor of the same run: the re-index of
//     an existing note whose text changed and whose names did not, which settles nothing (the path every
//     note's re-index took before the settling step) (counter "vs_edit").
//
// And over a generated vault whose one name thousands of links use (Generators/LinkHubVaultGen.h: 10,000
// notes in 300 folders, each folder with an "index.md", 5,000 notes linking "[[index]]"):
//   - BM_HubNameVault: the vault indexed note by note in a shuffled order, beside a fresh full reindex
//     (goal ≤ 3×), with the rows that differ (goal 0), and the same re-indexes inside one transaction of the
//     caller's (counter "one_transaction_vs_full"): what is left once no note pays a commit of its own; in
//     the index so made, one "index.md" going, arriving
//     and renamed (removal and re-index under the new name, the index's part of a rename), p50 and p95 in
//     milliseconds (goal p95 ≤ 50 ms); the rename of a note nothing links to (goal p95 ≤ 300 ms); with two
//     "index.md" left, one going and arriving, moving thousands of links (goal ≤ 300 ms); all beside the
//     anchor of the same run, the re-index of a note whose text changed and whose names did not. A reader
//     asks the index for a title every 5 ms throughout: its longest wait for the lock while links are
//     settled (goal ≤ 100 ms), beside its longest wait during the anchor's edits. At the end, the rows that
//     differ from a fresh full reindex, and from a full reindex over the index so used (goal 0).
//   - BM_DottedLinksSave: in that vault, its folders older than the two seconds the index waits before it
//     trusts a folder's time, saves of a note at the vault root holding 200 links to dotted names of no known
//     type (a file of the name would answer them), each a write as the window writes (a temporary file
//     renamed into place, which moves the folder's time) and a re-index, p50 in milliseconds, and the re-index
//     alone, beside a walk of the vault for its files (what every save cost when the kept list of files was
//     not reused).
//
// Files live under /var/tmp and are removed afterwards.

#include "Generators/LinkHubVaultGen.h"
#include "Index/LinkedFiles.h"
#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Vault/AtomicWrite.h"
#include "Vault/Vault.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace vesk;

constexpr int arrivalFolders = 30;
constexpr int arrivalNames = 200;
constexpr int arrivalNotes = 3'000;

struct ArrivalVault {
    QTemporaryDir dir{QStringLiteral("/var/tmp/vesk-bench-link-arrival-XXXXXX")};
    QString root;
    QStringList notes;
};

bool arrivalWrite(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Folder i holds the names i*7 .. i*7+99 (mod 200): neighbouring folders share most names.
bool arrivalMake(ArrivalVault& vault)
{
    vault.root = vault.dir.path() + QStringLiteral("/vault");
    std::mt19937 random(72);
    for (int n = 0; n < arrivalNotes; ++n) {
        const int folder = n % arrivalFolders;
        const int name = (folder * 7 + n / arrivalFolders) % arrivalNames;
        const QString path = QStringLiteral("F%1/Topic %2.md").arg(folder).arg(name);
        if (vault.notes.contains(path))
            continue;
        QByteArray text = "# Topic\n\n";
        for (int l = 0; l < 10; ++l) {
            const int target = int(random() % arrivalNames);
            if (random() % 4 == 0)
                text += "See [[F" + QByteArray::number(int(random() % arrivalFolders)) + "/Topic " + QByteArray::number(target) + "]].\n";
            else
                text += "See [[Topic " + QByteArray::number(target) + "]].\n";
        }
        if (!arrivalWrite(vault.root + u'/' + path, text))
            return false;
        vault.notes << path;
    }
    return true;
}

void arrivalIndexOne(NoteIndex& index, const QString& root, const QString& relativePath, const QString& text)
{
    Note note;
    note.relativePath = relativePath;
    note.url = root + u'/' + relativePath;
    note.modified = note.created = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    note.size = text.size();
    const FrontmatterDoc doc(text);
    index.reindex(note, MarkdownScanner::scan(doc.body, true), doc);
}

QString arrivalRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QHash<QString, QString> arrivalLinks(NoteIndex& index)
{
    QHash<QString, QString> rows;
    index.query(QStringLiteral("SELECT source_path, target_name, target_resolved_path FROM links"), {}, [&](const Row& row) {
        rows.insert(row.text(0) + u'\x1f' + row.text(1), row.isNull(2) ? QStringLiteral("-") : row.text(2));
    });
    return rows;
}

double arrivalSeconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LinkArrivalAgreement(benchmark::State& state)
{
    ArrivalVault vault;
    if (!arrivalMake(vault)) {
        state.SkipWithError("could not write the vault");
        return;
    }
    qint64 different = 0, rows = 0;
    double fullSeconds = 0, oneByOneSeconds = 0;
    for (auto _ : state) {
        QFile::remove(vault.dir.path() + QStringLiteral("/whole.sqlite"));
        QFile::remove(vault.dir.path() + QStringLiteral("/one.sqlite"));
        NoteIndex whole(vault.dir.path() + QStringLiteral("/whole.sqlite"));
        auto start = std::chrono::steady_clock::now();
        whole.fullReindex(Vault(vault.root, SyncProvider::none));
        fullSeconds = arrivalSeconds(start);

        QStringList order = vault.notes;
        std::shuffle(order.begin(), order.end(), std::mt19937(2026));
        NoteIndex one(vault.dir.path() + QStringLiteral("/one.sqlite"));
        start = std::chrono::steady_clock::now();
        for (const QString& path : std::as_const(order))
            arrivalIndexOne(one, vault.root, path, arrivalRead(vault.root + u'/' + path));
        oneByOneSeconds = arrivalSeconds(start);

        const QHash<QString, QString> a = arrivalLinks(whole);
        const QHash<QString, QString> b = arrivalLinks(one);
        rows = a.size();
        different = 0;
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            if (b.value(it.key()) != it.value())
                ++different;
        different += std::count_if(b.keyBegin(), b.keyEnd(), [&](const QString& key) { return !a.contains(key); });
    }
    state.counters["notes"] = double(vault.notes.size());
    state.counters["link_pairs"] = double(rows);
    state.counters["different"] = double(different);
    state.counters["full_reindex_s"] = fullSeconds;
    state.counters["one_by_one_s"] = oneByOneSeconds;
}
BENCHMARK(BM_LinkArrivalAgreement)->Iterations(1)->Unit(benchmark::kSecond);

double arrivalPercentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void BM_OneNoteArrives(benchmark::State& state)
{
    ArrivalVault vault;
    if (!arrivalMake(vault)) {
        state.SkipWithError("could not write the vault");
        return;
    }
    NoteIndex index(vault.dir.path() + QStringLiteral("/index.sqlite"));
    index.fullReindex(Vault(vault.root, SyncProvider::none));
    const QString edited = vault.notes.front();
    const QString editedText = arrivalRead(vault.root + u'/' + edited);
    arrivalIndexOne(index, vault.root, edited, editedText); // the name lookup read once, as after a save
    constexpr int rounds = 200;
    std::vector<double> arrive, edit;
    for (auto _ : state) {
        arrive.clear();
        edit.clear();
        for (int r = 0; r < rounds; ++r) {
            const QString path = QStringLiteral("New/Topic %1.md").arg(r % arrivalNames);
            const QString text = QStringLiteral("# New\n\nSee [[Topic %1]].\n").arg((r * 13) % arrivalNames);
            auto start = std::chrono::steady_clock::now();
            arrivalIndexOne(index, vault.root, path, text);
            arrive.push_back(arrivalSeconds(start) * 1e6);
            index.removeNote(path);

            start = std::chrono::steady_clock::now();
            arrivalIndexOne(index, vault.root, edited, editedText + QStringLiteral("\nEdit %1.\n").arg(r));
            edit.push_back(arrivalSeconds(start) * 1e6);
        }
    }
    const double arriveMedian = arrivalPercentile(arrive, 0.5);
    const double editMedian = arrivalPercentile(edit, 0.5);
    state.counters["arrive_p50_us"] = arriveMedian;
    state.counters["arrive_p95_us"] = arrivalPercentile(arrive, 0.95);
    state.counters["edit_p50_us"] = editMedian;
    state.counters["edit_p95_us"] = arrivalPercentile(edit, 0.95);
    state.counters["vs_edit"] = editMedian > 0 ? arriveMedian / editMedian : 0;
}
BENCHMARK(BM_OneNoteArrives)->Iterations(1)->Unit(benchmark::kMillisecond);

// Asks the index for a title every 5 ms on a thread of its own; the longest call since the last look.
class TitleReader {
public:
    TitleReader(NoteIndex& index, QString path) : m_index(index), m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~TitleReader()
    {
        m_stop = true;
        m_thread.join();
    }
    // Milliseconds.
    double longestSinceLastLook() { return double(m_longestMicroseconds.exchange(0)) / 1000.0; }

private:
    void run()
    {
        while (!m_stop) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(m_index.title(m_path));
            const qint64 waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            qint64 longest = m_longestMicroseconds.load();
            while (waited > longest && !m_longestMicroseconds.compare_exchange_weak(longest, waited)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    NoteIndex& m_index;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestMicroseconds{0};
    std::thread m_thread;
};

qint64 arrivalDifferent(NoteIndex& one, NoteIndex& other)
{
    const QHash<QString, QString> a = arrivalLinks(one);
    const QHash<QString, QString> b = arrivalLinks(other);
    qint64 different = 0;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (b.value(it.key()) != it.value())
            ++different;
    different += std::count_if(b.keyBegin(), b.keyEnd(), [&](const QString& key) { return !a.contains(key); });
    return different;
}

double arrivalMilliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return arrivalSeconds(start) * 1e3;
}

void BM_HubNameVault(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-link-hub-XXXXXX"));
    const QString root = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(root);
    const bench::LinkHubVault vault = bench::generateLinkHubVault(root);
    if (vault.notes.isEmpty()) {
        state.SkipWithError("could not write the vault");
        return;
    }
    QHash<QString, QString> texts;
    for (const QString& path : vault.notes)
        texts.insert(path, arrivalRead(root + u'/' + path));
    for (auto _ : state) {
        // The vault indexed whole, and note by note in a shuffled order.
        double fullSeconds = 0;
        std::optional<NoteIndex> whole;
        whole.emplace(dir.path() + QStringLiteral("/whole.sqlite"));
        fullSeconds = arrivalMilliseconds([&] { whole->fullReindex(Vault(root, SyncProvider::none)); }) / 1e3;
        QStringList order = vault.notes;
        std::shuffle(order.begin(), order.end(), std::mt19937(78));
        NoteIndex one(dir.path() + QStringLiteral("/one.sqlite"));
        const double oneByOneSeconds = arrivalMilliseconds([&] {
            for (const QString& path : std::as_const(order))
                arrivalIndexOne(one, root, path, texts.value(path));
        }) / 1e3;
        {
            NoteIndex grouped(dir.path() + QStringLiteral("/grouped.sqlite"));
            const double groupedSeconds = arrivalMilliseconds([&] {
                grouped.transaction([&] {
                    for (const QString& path : std::as_const(order))
                        arrivalIndexOne(grouped, root, path, texts.value(path));
                });
            }) / 1e3;
            state.counters["one_transaction_s"] = groupedSeconds;
            state.counters["one_transaction_vs_full"] = groupedSeconds / fullSeconds;
            state.counters["different_one_transaction"] = double(arrivalDifferent(*whole, grouped));
        }
        state.counters["link_rows"] = double(arrivalLinks(*whole).size());
        state.counters["full_reindex_s"] = fullSeconds;
        state.counters["one_by_one_s"] = oneByOneSeconds;
        state.counters["one_by_one_vs_full"] = oneByOneSeconds / fullSeconds;
        state.counters["different_one_by_one"] = double(arrivalDifferent(*whole, one));
        whole.reset();

        std::mt19937 random(2026);
        const QString edited = vault.notes.front();
        const QString editedText = texts.value(edited);
        TitleReader reader(one, vault.notes.at(1));
        // The anchor: a note whose text changed and whose names did not.
        std::vector<double> edit;
        for (int r = 0; r < 60; ++r)
            edit.push_back(arrivalMilliseconds([&] {
                arrivalIndexOne(one, root, edited, editedText + QStringLiteral("\nEdit %1.\n").arg(r));
            }));
        state.counters["edit_p50_ms"] = arrivalPercentile(edit, 0.5);
        state.counters["edit_p95_ms"] = arrivalPercentile(edit, 0.95);
        state.counters["reader_wait_edits_ms"] = reader.longestSinceLastLook();

        // One index note going, arriving and renamed (and named back, untimed).
        std::vector<double> going, arriving, renamed, plainRename;
        for (int r = 0; r < 40; ++r) {
            const QString hub = vault.hubs.at(int(random() % std::size_t(vault.hubs.size())));
            const QString text = texts.value(hub);
            going.push_back(arrivalMilliseconds([&] { one.removeNote(hub); }));
            arriving.push_back(arrivalMilliseconds([&] { arrivalIndexOne(one, root, hub, text); }));
            const QString home = hub.section(u'/', 0, 0) + QStringLiteral("/home.md");
            renamed.push_back(arrivalMilliseconds([&] {
                one.removeNote(hub);
                arrivalIndexOne(one, root, home, text);
            }));
            one.removeNote(home);
            arrivalIndexOne(one, root, hub, text);
            // A note nothing links to, renamed and named back.
            const QString plain = vault.notes.at(int(random() % std::size_t(vault.notes.size() - vault.hubs.size())));
            const QString moved = plain.section(u'/', 0, 0) + QStringLiteral("/Renamed %1.md").arg(r);
            plainRename.push_back(arrivalMilliseconds([&] {
                one.removeNote(plain);
                arrivalIndexOne(one, root, moved, texts.value(plain));
            }));
            one.removeNote(moved);
            arrivalIndexOne(one, root, plain, texts.value(plain));
        }
        state.counters["hub_going_p50_ms"] = arrivalPercentile(going, 0.5);
        state.counters["hub_going_p95_ms"] = arrivalPercentile(going, 0.95);
        state.counters["hub_arriving_p50_ms"] = arrivalPercentile(arriving, 0.5);
        state.counters["hub_arriving_p95_ms"] = arrivalPercentile(arriving, 0.95);
        state.counters["hub_renamed_p50_ms"] = arrivalPercentile(renamed, 0.5);
        state.counters["hub_renamed_p95_ms"] = arrivalPercentile(renamed, 0.95);
        state.counters["rename_any_p95_ms"] = arrivalPercentile(plainRename, 0.95);
        state.counters["hub_max_ms"] = std::max({arrivalPercentile(going, 1.0), arrivalPercentile(arriving, 1.0),
                                                 arrivalPercentile(renamed, 1.0)});
        double longestWait = reader.longestSinceLastLook();
        state.counters["reader_wait_hub_ms"] = longestWait;

        // Two index notes left: one going and arriving moves the links of about half the vault's folders.
        const QStringList kept{vault.hubs.at(0), vault.hubs.at(vault.hubs.size() / 2)};
        double removing = 0;
        for (const QString& hub : vault.hubs)
            if (!kept.contains(hub))
                removing = std::max(removing, arrivalMilliseconds([&] { one.removeNote(hub); }));
        state.counters["hubs_removed_max_ms"] = removing;
        state.counters["reader_wait_removals_ms"] = reader.longestSinceLastLook();
        longestWait = std::max(longestWait, state.counters["reader_wait_removals_ms"].value);
        double twoGoing = 0, twoArriving = 0;
        qint64 moved = 0;
        for (int r = 0; r < 4; ++r) {
            const QString& hub = kept.at(r % 2);
            one.query(QStringLiteral("SELECT COUNT(*) FROM links WHERE target_resolved_path = ?"), {SQLValue::text(hub)},
                      [&](const Row& row) { moved = std::max(moved, row.integer(0)); });
            twoGoing = std::max(twoGoing, arrivalMilliseconds([&] { one.removeNote(hub); }));
            twoArriving = std::max(twoArriving, arrivalMilliseconds([&] { arrivalIndexOne(one, root, hub, texts.value(hub)); }));
        }
        state.counters["two_left_links_moved"] = double(moved);
        state.counters["two_left_going_ms"] = twoGoing;
        state.counters["two_left_arriving_ms"] = twoArriving;
        state.counters["reader_wait_two_left_ms"] = reader.longestSinceLastLook();
        longestWait = std::max(longestWait, state.counters["reader_wait_two_left_ms"].value);
        double restoring = 0;
        for (const QString& hub : vault.hubs)
            if (!kept.contains(hub))
                restoring = std::max(restoring, arrivalMilliseconds([&] { arrivalIndexOne(one, root, hub, texts.value(hub)); }));
        state.counters["hubs_back_max_ms"] = restoring;
        longestWait = std::max(longestWait, reader.longestSinceLastLook());
        state.counters["reader_wait_settling_ms"] = longestWait;

        // Where it all ends: against a fresh full reindex, and a full reindex over the index so used.
        arrivalIndexOne(one, root, edited, editedText);
        QFile::remove(dir.path() + QStringLiteral("/fresh.sqlite"));
        NoteIndex fresh(dir.path() + QStringLiteral("/fresh.sqlite"));
        fresh.fullReindex(Vault(root, SyncProvider::none));
        state.counters["different_after_settling"] = double(arrivalDifferent(fresh, one));
        one.fullReindex(Vault(root, SyncProvider::none));
        state.counters["different_kept_reindex"] = double(arrivalDifferent(fresh, one));
    }
}
BENCHMARK(BM_HubNameVault)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DottedLinksSave(benchmark::State& state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-link-dotted-XXXXXX"));
    const QString root = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(root);
    if (bench::generateLinkHubVault(root).notes.isEmpty()) {
        state.SkipWithError("could not write the vault");
        return;
    }
    QString dotted = QStringLiteral("# Data sets\n\n");
    for (int l = 0; l < 200; ++l)
        dotted += QStringLiteral("- [[data-%1.json]]\n").arg(l);
    const QString path = QStringLiteral("Data sets.md");
    arrivalWrite(root + u'/' + path, dotted.toUtf8());
    // A vault in use: its folders last changed longer ago than the index waits before it trusts a folder's
    // time (a folder changed just now is listed again at the next look).
    std::this_thread::sleep_for(std::chrono::nanoseconds(NoteIndex::defaultStampSettleNanoseconds + 100'000'000));
    NoteIndex index(dir.path() + QStringLiteral("/index.sqlite"));
    index.fullReindex(Vault(root, SyncProvider::none));
    std::vector<double> saves, reindexes, walks;
    for (auto _ : state) {
        for (int r = 0; r < 40; ++r) {
            const QString text = dotted + QStringLiteral("\nSaved %1.\n").arg(r);
            double reindex = 0;
            saves.push_back(arrivalMilliseconds([&] {
                // Written as the window saves, through a temporary file renamed into place: the folder's time
                // moves.
                AtomicWrite::write(text, root + u'/' + path);
                reindex = arrivalMilliseconds([&] { arrivalIndexOne(index, root, path, text); });
            }));
            reindexes.push_back(reindex);
            walks.push_back(arrivalMilliseconds([&] { benchmark::DoNotOptimize(LinkedFiles::read(root).size()); }));
        }
    }
    state.counters["save_p50_ms"] = arrivalPercentile(saves, 0.5);
    state.counters["save_p95_ms"] = arrivalPercentile(saves, 0.95);
    state.counters["reindex_p50_ms"] = arrivalPercentile(reindexes, 0.5);
    state.counters["walk_p50_ms"] = arrivalPercentile(walks, 0.5);
}
BENCHMARK(BM_DottedLinksSave)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
