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
// Files live under /var/tmp and are removed afterwards.

#include "Index/NoteIndex.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Vault/Vault.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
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

} // namespace

BENCHMARK_MAIN();
