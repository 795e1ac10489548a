// Exporting a vault of 10,000 generated notes in 1,000 folders, each figure beside an anchor timed in the
// same run:
//   - the Markdown vault export (wikilinks rewritten, attachments copied) beside `cp -r` of the vault
//     (counter "vs_cp": the export's time over the copy's; goal ≤ 2);
//   - the export parser plus the HTML renderer over every note beside cmark-gfm turning the same notes into
//     HTML (counter "vs_cmark": Vesk's time over cmark-gfm's);
//   - the same over 1,000 real-shaped notes (frontmatter, headings, task lists, links and wikilinks, code,
//     quotes, emphasis), and over the real Markdown of Node.js's and npm's documentation when it is present,
//     with the heap allocations per note of each side (counter "vs_cmark"; goal ≤ 2);
//   - the JSON vault export's peak memory (the rise of the resident set's high-water mark, which the run
//     resets first) beside the size of the vault's notes (counters "peak_MB" and "notes_MB");
//   - one note of 20,000 and of 100,000 frontmatter keys to HTML beside cmark-gfm on the same text (counter
//     "ns_per_key" stays put when the export is linear in the keys);
//   - one 50 MB note to Word: peak memory beside the note's size ("peak_vs_note") and time beside cmark-gfm;
//   - one 256 K line of unclosed "[[" through the export parser beside cmark-gfm.
//
// The vault and the destinations live on disk (under /var/tmp), not on tmpfs.

#include "Export/Exporter.h"
#include "Export/HTMLRenderer.h"
#include "Export/MarkupParser.h"
#include "Generators/BenchData.h"
#include "Generators/VaultGen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Generators/NoteGen.h"
#include "Markdown/FrontmatterDoc.h"

#include <QDirIterator>

#include <benchmark/benchmark.h>
#include <cmark-gfm.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

// Every heap allocation of the program is counted. Qt's strings and lists allocate with malloc, not with
// operator new, so the count is taken at malloc (glibc's own functions do the work); operator new comes
// through it as well. Under the sanitizers (which replace malloc themselves) nothing is counted: the
// benchmarks are only built there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(VESK_BENCH_BUILT_ONLY)
namespace {
std::atomic<std::uint64_t> heapAllocations{0};
}
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
void free(void* pointer)
{
    __libc_free(pointer);
}
}
void* operator new(size_t size)
{
    if (void* pointer = malloc(size ? size : 1))
        return pointer;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* pointer) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    free(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept
{
    free(pointer);
}
namespace {
std::uint64_t allocationsSoFar()
{
    return heapAllocations.load(std::memory_order_relaxed);
}
}
#else
namespace {
std::uint64_t allocationsSoFar()
{
    return 0;
}
}
#endif

namespace {

using namespace vesk;

const QString& benchVaultRoot()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-export-XXXXXX"));
        if (dir->isValid() && QDir(dir->path()).mkpath(QStringLiteral("Vault"))
            && bench::generateVault(dir->path() + QStringLiteral("/Vault")))
            root = dir->path() + QStringLiteral("/Vault");
    }
    return root;
}

void removeExportTree(const QString& path)
{
    QDir(path).removeRecursively();
}

void markdownVaultExportBesideCopy(benchmark::State& state)
{
    if (benchVaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    QTemporaryDir out(QStringLiteral("/var/tmp/vesk-bench-export-out-XXXXXX"));
    ExportOptions options;
    options.resolveWikilinks = true;
    const Exporter exporter(Vault(benchVaultRoot(), SyncProvider::none), options);
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString made = exporter.exportVault(ExportFormat::markdown, out.path());
        vesk += double(timer.nsecsElapsed());
        state.PauseTiming();
        removeExportTree(made);
        const QString copy = out.path() + QStringLiteral("/copy");
        state.ResumeTiming();
        timer.restart();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), benchVaultRoot(), copy});
        anchor += double(timer.nsecsElapsed());
        state.PauseTiming();
        removeExportTree(copy);
        state.ResumeTiming();
    }
    state.counters["export_ms"] = vesk / double(state.iterations()) / 1e6;
    state.counters["cp_ms"] = anchor / double(state.iterations()) / 1e6;
    state.counters["vs_cp"] = vesk / anchor;
}
BENCHMARK(markdownVaultExportBesideCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

struct BenchNotes {
    std::vector<QString> bodies;
    std::vector<QByteArray> utf8;
    qint64 bytes = 0;
};

const BenchNotes& benchNotes()
{
    static BenchNotes notes = [] {
        BenchNotes loaded;
        const Vault vault(benchVaultRoot(), SyncProvider::none);
        for (const Note& note : vault.enumerateNotes()) {
            QFile file(note.url);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            loaded.utf8.push_back(bytes);
            loaded.bodies.push_back(QString::fromUtf8(bytes));
            loaded.bytes += bytes.size();
        }
        return loaded;
    }();
    return notes;
}

void parseAndRenderBesideCmark(benchmark::State& state)
{
    if (benchVaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const BenchNotes& notes = benchNotes();
    const Vault vault(benchVaultRoot(), SyncProvider::none);
    const LinkResolver resolver(vault);
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const QString& body : notes.bodies) {
            AssetInliner assets(resolver);
            HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
            benchmark::DoNotOptimize(renderer.render(MarkupParser::blocks(body)).size());
        }
        vesk += double(timer.nsecsElapsed());
        timer.restart();
        for (const QByteArray& text : notes.utf8) {
            char* html = cmark_markdown_to_html(text.constData(), size_t(text.size()), CMARK_OPT_DEFAULT);
            benchmark::DoNotOptimize(html);
            free(html);
        }
        anchor += double(timer.nsecsElapsed());
    }
    state.counters["vesk_MB/s"] = double(notes.bytes) * double(state.iterations()) / vesk * 1e3;
    state.counters["cmark_MB/s"] = double(notes.bytes) * double(state.iterations()) / anchor * 1e3;
    state.counters["vs_cmark"] = vesk / anchor;
}
BENCHMARK(parseAndRenderBesideCmark)->Unit(benchmark::kMillisecond)->Iterations(3);

// Note bodies (the text after the frontmatter, as the export parses it) and their UTF-8 whole texts.
struct NoteCorpus {
    std::vector<QString> bodies;
    std::vector<QByteArray> utf8;
    qint64 bytes = 0;

    void add(const QString& text)
    {
        bodies.push_back(FrontmatterDoc(text).body);
        utf8.push_back(bodies.back().toUtf8());
        bytes += utf8.back().size();
    }
};

const NoteCorpus* noteCorpus(const QString& name)
{
    static const std::map<QString, NoteCorpus> all = [] {
        std::map<QString, NoteCorpus> made;
        for (const QString& text : bench::scanNotes(1000))
            made[QStringLiteral("real-shaped")].add(text);
        const std::pair<const char*, QString> real[] = {
            {"nodejs-docs", QStringLiteral("/usr/share/doc/nodejs")},
            {"npm-docs", QStringLiteral("/usr/lib/node_modules/npm")},
            {"extra", qEnvironmentVariable("VESK_BENCH_MARKDOWN")},
        };
        for (const auto& [label, root] : real) {
            if (root.isEmpty())
                continue;
            NoteCorpus corpus;
            QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    corpus.add(QString::fromUtf8(file.readAll()));
            }
            if (!corpus.bodies.empty())
                made[QString::fromLatin1(label)] = std::move(corpus);
        }
        return made;
    }();
    const auto found = all.find(name);
    return found == all.end() ? nullptr : &found->second;
}

// The export parser and HTML renderer beside cmark-gfm over one corpus, with the heap allocations per note
// of each side.
void corpusBesideCmark(benchmark::State& state, const char* name)
{
    const NoteCorpus* notes = noteCorpus(QString::fromLatin1(name));
    if (!notes) {
        state.SkipWithError("corpus not present on this machine");
        return;
    }
    const Vault vault(QStringLiteral("/nonexistent-vesk-vault"), SyncProvider::none);
    const LinkResolver resolver(vault);
    double vesk = 0;
    double anchor = 0;
    std::uint64_t veskAllocations = 0;
    std::uint64_t anchorAllocations = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        std::uint64_t before = allocationsSoFar();
        timer.start();
        for (const QString& body : notes->bodies) {
            AssetInliner assets(resolver);
            HTMLRenderer renderer(QStringLiteral("a.md"), resolver, assets, WikilinkRendering::plain());
            benchmark::DoNotOptimize(renderer.render(MarkupParser::blocks(body)).size());
        }
        vesk += double(timer.nsecsElapsed());
        veskAllocations += allocationsSoFar() - before;
        before = allocationsSoFar();
        timer.restart();
        for (const QByteArray& text : notes->utf8) {
            char* html = cmark_markdown_to_html(text.constData(), size_t(text.size()), CMARK_OPT_DEFAULT);
            benchmark::DoNotOptimize(html);
            free(html);
        }
        anchor += double(timer.nsecsElapsed());
        anchorAllocations += allocationsSoFar() - before;
    }
    const double runs = double(state.iterations()) * double(notes->bodies.size());
    state.counters["notes"] = double(notes->bodies.size());
    state.counters["vesk_MB/s"] = double(notes->bytes) * double(state.iterations()) / vesk * 1e3;
    state.counters["cmark_MB/s"] = double(notes->bytes) * double(state.iterations()) / anchor * 1e3;
    state.counters["vesk_allocs/note"] = double(veskAllocations) / runs;
    state.counters["cmark_allocs/note"] = double(anchorAllocations) / runs;
    state.counters["vs_cmark"] = vesk / anchor;
}
BENCHMARK_CAPTURE(corpusBesideCmark, realShaped, "real-shaped")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(corpusBesideCmark, nodejsDocs, "nodejs-docs")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(corpusBesideCmark, npmDocs, "npm-docs")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(corpusBesideCmark, extra, "extra")->Unit(benchmark::kMillisecond)->Iterations(5);

void jsonVaultExportPeakMemory(benchmark::State& state)
{
    if (benchVaultRoot().isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    QTemporaryDir out(QStringLiteral("/var/tmp/vesk-bench-export-out-XXXXXX"));
    const Exporter exporter(Vault(benchVaultRoot(), SyncProvider::none), ExportOptions{});
    qint64 notesBytes = 0;
    for (const Note& note : exporter.vault().enumerateNotes())
        notesBytes += note.size;
    qint64 rise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmRSS:");
        state.ResumeTiming();
        const QString made = exporter.exportVault(ExportFormat::json, out.path());
        state.PauseTiming();
        rise = std::max(rise, bench::statusKiB("VmHWM:") - before);
        QFile::remove(made);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = double(rise) / 1024.0;
    state.counters["notes_MB"] = double(notesBytes) / 1e6;
}
BENCHMARK(jsonVaultExportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

// A folder holding one generated note, on disk, for the single-note figures below.
struct OneNoteVault {
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QByteArray bytes;

    explicit OneNoteVault(const QByteArray& text)
        : dir(std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-export-one-XXXXXX")))
        , root(dir->path() + QStringLiteral("/Vault"))
        , bytes(text)
    {
        QDir().mkpath(root);
        QFile file(root + QStringLiteral("/Note.md"));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            root.clear();
    }
};

double cmarkMilliseconds(const QByteArray& text)
{
    QElapsedTimer timer;
    timer.start();
    char* html = cmark_markdown_to_html(text.constData(), size_t(text.size()), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(html);
    free(html);
    return double(timer.nsecsElapsed()) / 1e6;
}

// One note with `range(0)` frontmatter keys exported to HTML (properties table included), beside cmark-gfm
// turning the same text into HTML. Linear when "ns_per_key" stays put from 20,000 keys to 100,000.
void manyFrontmatterKeysToHTML(benchmark::State& state)
{
    const int keys = int(state.range(0));
    QByteArray text = "---\n";
    for (int k = 0; k < keys; ++k)
        text += "key" + QByteArray::number(k) + ": value " + QByteArray::number(k) + "\n";
    text += "---\n# Body\n\nSome text.\n";
    const OneNoteVault vault(text);
    if (vault.root.isEmpty()) {
        state.SkipWithError("could not write the note");
        return;
    }
    QTemporaryDir out(QStringLiteral("/var/tmp/vesk-bench-export-out-XXXXXX"));
    const Exporter exporter(Vault(vault.root, SyncProvider::none), ExportOptions{});
    const Note note = exporter.vault().enumerateNotes().front();
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString made = exporter.exportNote(note, ExportFormat::html, out.path());
        vesk += double(timer.nsecsElapsed()) / 1e6;
        QFile::remove(made);
        anchor += cmarkMilliseconds(vault.bytes);
    }
    state.counters["vesk_ms"] = vesk / double(state.iterations());
    state.counters["cmark_ms"] = anchor / double(state.iterations());
    state.counters["vs_cmark"] = vesk / anchor;
    state.counters["ns_per_key"] = vesk * 1e6 / double(state.iterations()) / keys;
}
BENCHMARK(manyFrontmatterKeysToHTML)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A 50 MB note of ordinary Markdown (headings, paragraphs with links and emphasis, lists, tasks, a table,
// code) exported to Word: the rise of the resident set's high-water mark beside the note's size
// ("peak_vs_note"), and the time beside cmark-gfm turning the same text into HTML.
void largeNoteToWordPeakMemory(benchmark::State& state)
{
    const QByteArray block =
        "## Section\n\nA paragraph with **strong** and *emphasis*, a [link](https://example.org/page) and a "
        "[[Wiki link|alias]], then `inline code` and more words to make it a realistic line of prose.\n"
        "A second line of the same paragraph, soft-wrapped, with ~~struck~~ text.\n\n"
        "- first item\n- second item with [another link](https://example.org/other)\n  - nested item\n"
        "- [ ] a task\n- [x] a done task\n\n1. one\n2. two\n\n> A quoted line.\n\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nconst x = 1;\n```\n\n";
    QByteArray text;
    text.reserve(50'000'000 + block.size());
    while (text.size() < 50'000'000)
        text += block;
    const OneNoteVault vault(text);
    text.clear();
    text.squeeze();
    if (vault.root.isEmpty()) {
        state.SkipWithError("could not write the note");
        return;
    }
    QTemporaryDir out(QStringLiteral("/var/tmp/vesk-bench-export-out-XXXXXX"));
    const Exporter exporter(Vault(vault.root, SyncProvider::none), ExportOptions{});
    const Note note = exporter.vault().enumerateNotes().front();
    qint64 rise = 0;
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const QString made = exporter.exportNote(note, ExportFormat::docx, out.path());
        vesk += double(timer.nsecsElapsed()) / 1e6;
        rise = std::max(rise, bench::statusKiB("VmHWM:") - before);
        QFile::remove(made);
        anchor += cmarkMilliseconds(vault.bytes);
    }
    state.counters["peak_MB"] = double(rise) / 1024.0;
    state.counters["note_MB"] = double(vault.bytes.size()) / 1048576.0;
    state.counters["peak_vs_note"] = double(rise) * 1024.0 / double(vault.bytes.size());
    state.counters["vs_cmark"] = vesk / anchor;
}
BENCHMARK(largeNoteToWordPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One line of 256 K characters of unclosed "[[" (and a little text between them) through the export
// parser, beside cmark-gfm on the same line.
void unclosedWikilinksLine(benchmark::State& state)
{
    QByteArray line;
    while (line.size() < 256 * 1024)
        line += "[[a ";
    const QString text = QString::fromUtf8(line);
    double vesk = 0;
    double anchor = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(MarkupParser::blocks(text).size());
        vesk += double(timer.nsecsElapsed()) / 1e6;
        anchor += cmarkMilliseconds(line);
    }
    state.counters["vesk_ms"] = vesk / double(state.iterations());
    state.counters["cmark_ms"] = anchor / double(state.iterations());
    state.counters["vs_cmark"] = vesk / anchor;
}
BENCHMARK(unclosedWikilinksLine)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
