// Read and scan throughput, each figure printed beside an anchor timed in the same run on the same data:
//   - split + scan in memory (the frontmatter split, then the note scan of the body) against md4c, an
//     in-memory CommonMark parser, parsing the same notes (counter "vs_md4c": Vesk's speed over md4c's;
//     goal ≥ 0.3 on every corpus), and beside the CommonMark tree alone that the scan reads each note from
//     ("tree_share": the part of the scan's time spent making it);
//   - reading every note from disk through the vault's read path, then split + scan, against a plain read of
//     the same files followed by the same split + scan (counter "vs_plain_read": Vesk's time over the
//     plain one; goal ≤ 1.5; "read_only_ms" is the plain read alone);
//   - the note listing against `find` listing the same names, and `find` that also prints sizes and dates
//     (counters "vs_find" and "vs_find_stat": Vesk's time over each; goal ≤ 1.3 against the second).
// Corpora: 10,000 generated notes of about 4 KB, the same shapes in Korean and in Khmer, and two real
// Markdown collections when present (Node.js's changelogs in /usr/share/doc/nodejs, npm's documentation in
// /usr/lib/node_modules/npm; VESK_BENCH_MARKDOWN=<folder> adds another). Warm cache throughout.

#include "Generators/BenchData.h"
#include "Generators/NoteGen.h"
#include "Generators/VaultGen.h"
#include "Markdown/CommonMark.h"
#include "Markdown/FrontmatterDoc.h"
#include "Markdown/MarkdownScanner.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

using namespace vesk;
using bench::secondsPerCall;

// ---- Corpora ----

QString hangulWords(bench::Random& random, int count)
{
    QString text;
    for (int w = 0; w < count; ++w) {
        if (w > 0)
            text += u' ';
        const int length = 1 + random.below(4);
        for (int s = 0; s < length; ++s)
            text += QChar(char16_t(0xAC00 + random.below(11172)));
    }
    return text;
}

QString khmerWords(bench::Random& random, int count)
{
    QString text;
    for (int w = 0; w < count; ++w) {
        if (w > 0)
            text += u' ';
        const int clusters = 1 + random.below(3);
        for (int c = 0; c < clusters; ++c) {
            text += QChar(char16_t(0x1780 + random.below(33)));     // consonant
            if (random.below(3) == 0) {
                text += QChar(char16_t(0x17D2));                     // coeng: a subscript consonant follows
                text += QChar(char16_t(0x1780 + random.below(33)));
            }
            text += QChar(char16_t(0x17B6 + random.below(16)));     // dependent vowel
        }
    }
    return text;
}

// Notes of about 4 KB in one script: frontmatter, headings, paragraphs with links and tags, tasks, a quote.
QStringList scriptNotes(int count, QString (*words)(bench::Random&, int), std::uint64_t seed)
{
    bench::Random random(seed);
    QStringList notes;
    notes.reserve(count);
    for (int n = 0; n < count; ++n) {
        QString note = QStringLiteral("---\ntitle: ") + words(random, 2) + QStringLiteral("\ntags: [a, b]\n---\n# ")
            + words(random, 3) + QStringLiteral("\n\n");
        while (note.size() < 4096) {
            switch (random.below(5)) {
            case 0: note += QStringLiteral("## ") + words(random, 3) + u'\n'; break;
            case 1: note += QStringLiteral("- [ ] ") + words(random, 5) + u'\n'; break;
            case 2: note += QStringLiteral("> ") + words(random, 12) + u'\n'; break;
            default:
                note += words(random, 20) + QStringLiteral(" [[") + words(random, 2) + QStringLiteral("]] #")
                    + words(random, 1) + u' ' + words(random, 15) + QStringLiteral("\n\n");
                break;
            }
        }
        notes.append(note);
    }
    return notes;
}

struct Corpus {
    QStringList texts;            // the notes as text
    std::vector<QByteArray> utf8; // the same notes as UTF-8 (md4c's input)
    QStringList paths;            // where they are on disk (absolute)
    QString root;                 // their folder
    qint64 bytes = 0;
};

void fill(Corpus& corpus)
{
    corpus.utf8.clear();
    corpus.bytes = 0;
    for (const QString& text : corpus.texts) {
        corpus.utf8.push_back(text.toUtf8());
        corpus.bytes += corpus.utf8.back().size();
    }
}

// Generated notes are written under /var/tmp (on disk, not tmpfs) for the disk benchmarks.
std::vector<std::unique_ptr<QTemporaryDir>>& folders()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> all;
    return all;
}

Corpus generated(const QStringList& notes, const char* name)
{
    Corpus corpus;
    corpus.texts = notes;
    fill(corpus);
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-%1-XXXXXX").arg(QLatin1String(name)));
    if (!dir->isValid())
        return corpus;
    corpus.root = dir->path();
    for (int i = 0; i < notes.size(); ++i) {
        const QString folder = corpus.root + QStringLiteral("/f%1").arg(i % 100);
        if (i < 100)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/note %1.md").arg(i);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(corpus.utf8[size_t(i)]);
        corpus.paths.append(path);
    }
    folders().push_back(std::move(dir));
    return corpus;
}

Corpus onDisk(const QString& root)
{
    Corpus corpus;
    corpus.root = root;
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        corpus.paths.append(path);
        corpus.texts.append(QString::fromUtf8(file.readAll()));
    }
    fill(corpus);
    return corpus;
}

const std::map<QString, Corpus>& corpora()
{
    static const std::map<QString, Corpus> all = [] {
        std::map<QString, Corpus> made;
        made[QStringLiteral("generated")] = generated(bench::scanNotes(10000), "generated");
        made[QStringLiteral("korean")] = generated(scriptNotes(2000, hangulWords, 5), "korean");
        made[QStringLiteral("khmer")] = generated(scriptNotes(2000, khmerWords, 6), "khmer");
        const std::pair<const char*, QString> real[] = {
            {"nodejs-docs", QStringLiteral("/usr/share/doc/nodejs")},
            {"npm-docs", QStringLiteral("/usr/lib/node_modules/npm")},
            {"extra", qEnvironmentVariable("VESK_BENCH_MARKDOWN")},
        };
        for (const auto& [name, root] : real) {
            if (!root.isEmpty() && QFileInfo(root).isDir()) {
                Corpus corpus = onDisk(root);
                if (!corpus.texts.isEmpty())
                    made[QString::fromLatin1(name)] = std::move(corpus);
            }
        }
        return made;
    }();
    return all;
}

const Corpus* corpus(benchmark::State& state, const char* name)
{
    const auto found = corpora().find(QString::fromLatin1(name));
    if (found == corpora().end()) {
        state.SkipWithError("corpus not present on this machine");
        return nullptr;
    }
    return &found->second;
}

// ---- Split + scan against md4c ----

qint64 splitAndScan(const QString& text)
{
    const FrontmatterDoc doc(text);
    return MarkdownScanner::scan(doc.body, true).wordCount;
}

int md4cParse(const QByteArray& text)
{
    static const MD_PARSER parser = [] {
        MD_PARSER p{};
        p.abi_version = 0;
        p.flags = MD_DIALECT_GITHUB;
        p.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        p.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
        p.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        p.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        p.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* sum) {
            *static_cast<qint64*>(sum) += size;
            return 0;
        };
        return p;
    }();
    qint64 sum = 0;
    md_parse(text.constData(), MD_SIZE(text.size()), &parser, &sum);
    return int(sum & 1);
}

void BM_SplitScan(benchmark::State& state, const char* name)
{
    const Corpus* data = corpus(state, name);
    if (!data)
        return;
    for (auto _ : state) {
        for (const QString& text : data->texts)
            benchmark::DoNotOptimize(splitAndScan(text));
    }
    state.SetBytesProcessed(state.iterations() * data->bytes);
    const double vesk = secondsPerCall([&] {
        for (const QString& text : data->texts)
            benchmark::DoNotOptimize(splitAndScan(text));
    });
    const double anchor = secondsPerCall([&] {
        for (const QByteArray& text : data->utf8)
            benchmark::DoNotOptimize(md4cParse(text));
    });
    // The CommonMark tree the scan reads every note from (cmark-gfm with its GitHub extensions, positions
    // in UTF-16 units), made alone: "tree_share" is the part of the scan's time that goes into it.
    const double tree = secondsPerCall([&] {
        for (const QString& text : data->texts) {
            const FrontmatterDoc doc(text);
            const CommonMarkTree made(doc.body);
            benchmark::DoNotOptimize(made.lineCount());
        }
    });
    state.counters["MB/s"] = double(data->bytes) / vesk / 1e6;
    state.counters["md4c_MB/s"] = double(data->bytes) / anchor / 1e6;
    state.counters["vs_md4c"] = anchor / vesk;
    state.counters["tree_MB/s"] = double(data->bytes) / tree / 1e6;
    state.counters["tree_share"] = tree / vesk;
}

// ---- Read + scan from disk against a plain read ----

QByteArray plainRead(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, qsizetype(got));
    ::close(fd);
    return bytes;
}

void BM_ReadScan(benchmark::State& state, const char* name)
{
    const Corpus* data = corpus(state, name);
    if (!data)
        return;
    if (data->paths.isEmpty()) {
        state.SkipWithError("corpus not on disk");
        return;
    }
    const auto vesk = [&] {
        for (const QString& path : data->paths) {
            if (const std::optional<QString> text = CoordinatedIO::read(path))
                benchmark::DoNotOptimize(splitAndScan(*text));
        }
    };
    for (auto _ : state)
        vesk();
    state.SetBytesProcessed(state.iterations() * data->bytes);
    const double veskTime = secondsPerCall(vesk);
    const double plainTime = secondsPerCall([&] {
        for (const QString& path : data->paths)
            benchmark::DoNotOptimize(splitAndScan(QString::fromUtf8(plainRead(path))));
    });
    const double readOnly = secondsPerCall([&] {
        for (const QString& path : data->paths)
            benchmark::DoNotOptimize(plainRead(path).size());
    });
    state.counters["vesk_ms"] = veskTime * 1e3;
    state.counters["plain_ms"] = plainTime * 1e3;
    state.counters["read_only_ms"] = readOnly * 1e3;
    state.counters["vs_plain_read"] = veskTime / plainTime;
}

// ---- Listing against find ----

void runFind(const QString& root, bool withStat)
{
    QProcess find;
    QStringList arguments{root, QStringLiteral("-name"), QStringLiteral("*.md")};
    if (withStat)
        arguments << QStringLiteral("-printf") << QStringLiteral("%s %T@ %p\\n");
    find.start(QStringLiteral("find"), arguments);
    find.waitForFinished(-1);
    benchmark::DoNotOptimize(find.readAllStandardOutput().size());
}

void BM_Listing(benchmark::State& state, const char* name)
{
    const Corpus* data = corpus(state, name);
    if (!data)
        return;
    const Vault vault(data->root, SyncProvider::none);
    std::size_t notes = 0;
    for (auto _ : state) {
        const std::vector<Note> listed = vault.enumerateNotes();
        notes = listed.size();
        benchmark::DoNotOptimize(listed.data());
    }
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(vault.enumerateNotes().size()); });
    const double find = secondsPerCall([&] { runFind(data->root, false); });
    const double findStat = secondsPerCall([&] { runFind(data->root, true); });
    state.counters["notes"] = double(notes);
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["find_ms"] = find * 1e3;
    state.counters["find_stat_ms"] = findStat * 1e3;
    state.counters["vs_find"] = vesk / find;
    state.counters["vs_find_stat"] = vesk / findStat;
}

// A vault of the usual shape (10,000 notes in 1,000 nested folders, attachments, ignored folders).
void BM_ListingVault(benchmark::State& state)
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-listing-XXXXXX"));
        if (dir->isValid() && bench::generateVault(dir->path()))
            root = dir->path();
    }
    if (root.isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const Vault vault(root, SyncProvider::none);
    for (auto _ : state)
        benchmark::DoNotOptimize(vault.enumerateNotes().size());
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(vault.enumerateNotes().size()); });
    const double find = secondsPerCall([&] { runFind(root, false); });
    const double findStat = secondsPerCall([&] { runFind(root, true); });
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["find_ms"] = find * 1e3;
    state.counters["find_stat_ms"] = findStat * 1e3;
    state.counters["vs_find"] = vesk / find;
    state.counters["vs_find_stat"] = vesk / findStat;
}

#define VESK_CORPUS_BENCHMARKS(name)                                                                         \
    BENCHMARK_CAPTURE(BM_SplitScan, name, #name)->Unit(benchmark::kMillisecond)->Iterations(3);             \
    BENCHMARK_CAPTURE(BM_ReadScan, name, #name)->Unit(benchmark::kMillisecond)->Iterations(3);

VESK_CORPUS_BENCHMARKS(generated)
VESK_CORPUS_BENCHMARKS(korean)
VESK_CORPUS_BENCHMARKS(khmer)
BENCHMARK_CAPTURE(BM_SplitScan, nodejs_docs, "nodejs-docs")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadScan, nodejs_docs, "nodejs-docs")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SplitScan, npm_docs, "npm-docs")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadScan, npm_docs, "npm-docs")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SplitScan, extra, "extra")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadScan, extra, "extra")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Listing, generated, "generated")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListingVault)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
