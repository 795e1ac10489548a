// A Notion export planned and run into a vault, beside the tools that only move its bytes: `bsdtar -xf` of
// the same zip followed by `cp -r` of what came out ("vs_bsdtar_cp", goal 3 or less). Both leave the
// unpacked export behind while timed; its removal is timed apart, the importer's release of its scratch
// folder ("release_ms") beside `rm -r` of the anchor's unpacked folder ("rm_ms"): on a file system mounted
// with online discard every unlink waits for the disk, and that wait says nothing about the import.
//
// The export: 20 databases of 500 rows, each row a page of its database's folder (10,000 pages of about
// 600 bytes with a title heading, a property block, a link to the next page and an image), 2,000 pictures
// of 4 KB, 100 beside each database's pages, and the databases' "_all" CSVs. Vesk unpacks it, scans it,
// converts every page, copies the pictures, writes the row properties and view files and rewrites the
// links; the anchor unpacks and copies.
//
// The vault lives under /var/tmp; the export is unpacked into the system's temporary folder by both. All is
// removed afterwards.
//
// Also: a folder export of one 50 MB database CSV (rows without pages) planned and run, the rise of the
// resident set's high-water mark (which the run resets first) beside the CSV's size ("peak_vs_csv", goal a
// few times at most), and the time beside `cp` of the CSV ("vs_cp").

#include "Generators/BenchData.h"
#include "Import/NotionImporter.h"
#include "Import/Unarchive.h"
#include "Vault/Vault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace vesk;

constexpr int databases = 20;
constexpr int rowsPerDatabase = 500;
constexpr int picturesPerDatabase = 100;

QString notionID(int kind, int n)
{
    return QStringLiteral("%1%2").arg(kind, 8, 16, QLatin1Char('0')).arg(n, 24, 16, QLatin1Char('0'));
}

double timeOnce(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void addEntry(struct archive* writer, const QString& name, const QByteArray& data)
{
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.toUtf8().constData());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, data.size());
    archive_write_header(writer, entry);
    archive_write_data(writer, data.constData(), size_t(data.size()));
    archive_entry_free(entry);
}

bool writeExport(const QString& path)
{
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    bench::Random random(11);
    QByteArray picture(4096, '\0');
    for (int d = 0; d < databases; ++d) {
        const QString base = QStringLiteral("Workspace/Tasks %1 %2").arg(d).arg(notionID(1, d));
        QByteArray csv = "\xEF\xBB\xBFName,Status,Tags,Due\r\n";
        for (int r = 0; r < rowsPerDatabase; ++r) {
            const QString title = QStringLiteral("Task %1-%2").arg(d).arg(r);
            csv += title.toUtf8() + ",Open,\"a, b\",2024-05-01\r\n";
            QByteArray text = "# " + title.toUtf8() + "\n\nStatus: Draft\nOwner: Ann\n\n";
            while (text.size() < 500)
                text += bench::word(random).toUtf8() + ' ';
            const QString next = QStringLiteral("Task %1-%2 %3.md").arg(d).arg((r + 1) % rowsPerDatabase).arg(notionID(2, d * rowsPerDatabase + (r + 1) % rowsPerDatabase));
            text += "\n\n[Next](" + QString(next).replace(u' ', QStringLiteral("%20")).toUtf8() + ") ![Picture](Picture%20"
                + QByteArray::number(r % picturesPerDatabase) + ".png)\n";
            addEntry(writer, base + QStringLiteral("/Task %1-%2 %3.md").arg(d).arg(r).arg(notionID(2, d * rowsPerDatabase + r)), text);
        }
        for (int p = 0; p < picturesPerDatabase; ++p) {
            picture[0] = char(p);
            picture[1] = char(d);
            addEntry(writer, base + QStringLiteral("/Picture %1.png").arg(p), picture);
        }
        addEntry(writer, base + QStringLiteral("_all.csv"), csv);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return true;
}

void BM_NotionImport10kPages(benchmark::State& state)
{
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const QString rm = QStandardPaths::findExecutable(QStringLiteral("rm"));
    if (bsdtar.isEmpty() || cp.isEmpty() || rm.isEmpty()) {
        state.SkipWithError("bsdtar, cp and rm are needed for the anchor");
        return;
    }
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-notion-XXXXXX"));
    const QString archive = dir.path() + QStringLiteral("/Export-bench.zip");
    if (!writeExport(archive)) {
        state.SkipWithError("the export could not be written");
        return;
    }
    double vesk = 1e30;
    double plan = 1e30;
    double tool = 1e30;
    double release = 1e30;
    double remove = 1e30;
    int notes = 0;
    int failures = 0;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            const QString vaultRoot = dir.path() + QStringLiteral("/vault");
            QDir().mkpath(vaultRoot);
            const Vault vault{vaultRoot, SyncProvider::none};
            double planned = 0;
            {
                NotionImporter importer(QDateTime::currentDateTime());
                vesk = std::min(vesk, timeOnce([&] {
                    ImportPlan made;
                    planned = timeOnce([&] { made = importer.plan(archive); });
                    const ImportReport report = importer.run(made, vault);
                    notes = report.notesWritten;
                    failures = int(report.failures.size());
                }));
                release = std::min(release, timeOnce([&] { importer.discardScratch(); }));
            }
            plan = std::min(plan, planned);
            Unarchive::removeScratch(vaultRoot);

            // The anchor unpacks where the importer does, into the system's temporary folder, and copies
            // into the vault's disk.
            const QString unpacked = QDir::tempPath() + QStringLiteral("/vesk-bench-notion-unpacked");
            const QString copy = dir.path() + QStringLiteral("/copy");
            QDir().mkpath(unpacked);
            tool = std::min(tool, timeOnce([&] {
                runTool(bsdtar, {QStringLiteral("-xf"), archive, QStringLiteral("-C"), unpacked});
                runTool(cp, {QStringLiteral("-r"), unpacked, copy});
            }));
            remove = std::min(remove, timeOnce([&] { runTool(rm, {QStringLiteral("-r"), unpacked}); }));
            Unarchive::removeScratch(unpacked);
            Unarchive::removeScratch(copy);
        }
    }
    state.counters["notes"] = notes;
    state.counters["failures"] = failures;
    state.counters["plan_ms"] = plan * 1e3;
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["bsdtar_cp_ms"] = tool * 1e3;
    state.counters["release_ms"] = release * 1e3;
    state.counters["rm_ms"] = remove * 1e3;
    state.counters["vs_bsdtar_cp"] = vesk / tool;
}
BENCHMARK(BM_NotionImport10kPages)->Unit(benchmark::kMillisecond)->Iterations(1);

// A database CSV of about `bytes` bytes: a title, a status, tags, a date and a few sentences of notes per
// row, as Notion writes one ("_all", byte-order mark, CR LF, quoted fields).
QByteArray largeDatabaseCSV(qint64 bytes)
{
    bench::Random random(17);
    QByteArray csv = "\xEF\xBB\xBFName,Status,Tags,Due,Notes\r\n";
    for (int r = 0; csv.size() < bytes; ++r) {
        QByteArray notes;
        const int words = 20 + random.below(160);
        for (int w = 0; w < words; ++w)
            notes += bench::word(random).toUtf8() + (w % 13 == 12 ? ", " : " ");
        csv += bench::word(random).toUtf8() + ' ' + bench::word(random).toUtf8() + ' ' + QByteArray::number(r) + ','
            + (random.below(2) ? "Done" : "In progress") + ",\"" + bench::word(random).toUtf8() + ", "
            + bench::word(random).toUtf8() + "\",2025-0" + QByteArray::number(1 + random.below(9)) + "-1"
            + QByteArray::number(random.below(10)) + ",\"" + notes + "\"\r\n";
    }
    return csv;
}

void BM_NotionLargeCSVPeakMemory(benchmark::State& state)
{
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    if (cp.isEmpty()) {
        state.SkipWithError("cp is needed for the anchor");
        return;
    }
    QTemporaryDir dir(QStringLiteral("/var/tmp/vesk-bench-notion-csv-XXXXXX"));
    const QString exportRoot = dir.path() + QStringLiteral("/Export");
    const QString csvPath = exportRoot + QStringLiteral("/Big table ") + notionID(3, 1) + QStringLiteral("_all.csv");
    QDir().mkpath(exportRoot);
    qint64 csvBytes = 0;
    {
        const QByteArray csv = largeDatabaseCSV(qint64(50) * 1000 * 1000);
        csvBytes = csv.size();
        QFile file(csvPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size()) {
            state.SkipWithError("the CSV could not be written");
            return;
        }
    }
    qint64 rise = 0;
    double vesk = 0;
    double tool = 0;
    int notes = 0;
    for (auto _ : state) {
        const QString vaultRoot = dir.path() + QStringLiteral("/vault");
        QDir().mkpath(vaultRoot);
        const Vault vault{vaultRoot, SyncProvider::none};
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmRSS:");
        vesk = timeOnce([&] {
            NotionImporter importer(QDateTime::currentDateTime());
            const ImportPlan plan = importer.plan(exportRoot);
            notes = importer.run(plan, vault).notesWritten;
        });
        rise = std::max(rise, bench::statusKiB("VmHWM:") - before);
        Unarchive::removeScratch(vaultRoot);
        tool = timeOnce([&] { runTool(cp, {csvPath, dir.path() + QStringLiteral("/copy.csv")}); });
        QFile::remove(dir.path() + QStringLiteral("/copy.csv"));
    }
    state.counters["rows"] = notes;
    state.counters["csv_MB"] = double(csvBytes) / 1e6;
    state.counters["peak_MB"] = double(rise) / 1024.0;
    state.counters["peak_vs_csv"] = double(rise) * 1024.0 / double(csvBytes);
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["cp_ms"] = tool * 1e3;
    state.counters["vs_cp"] = vesk / tool;
}
BENCHMARK(BM_NotionLargeCSVPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
