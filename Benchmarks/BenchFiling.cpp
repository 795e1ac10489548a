// Automatic filing at 10,000 notes in 200 folders, each figure beside an anchor timed in the same run:
//   - the sidebar's unfiled list, `UnfiledNotes::detect`, beside the plain note listing ("vs_listing"; goal:
//     detect under 150 ms);
//   - a whole filing pass with 500 notes waiting in an inbox, a model that answers at once and warm note
//     vectors, to its preflight and to its outcome, beside a plain walk plus reading the 500 waiting notes
//     ("vs_walk");
//   - notes embedded per second for hints on a cold cache, beside the bare embedder over the same texts
//     ("vs_embedder");
//   - the pass's neighbour scan, the hints of the 500 waiting notes among the 9,500 filed ones, beside the
//     index's own semantic scan run once per waiting note: the top 10 by cosine over the same 9,500 vectors
//     in their one-byte form ("vs_semantic"; goal: within 1.2). "same_lists" is 1 when the lists equal those
//     of the plain kernel on one thread, whose time is "plain_ms"; "one_thread_ms" is the widest kernel on one
//     thread.
//
// The vault and its index live under /var/tmp and are removed afterwards.

#include "Brain/Filing/FilingHints.h"
#include "Brain/Filing/FilingNeighbourScan.h"
#include "Brain/Filing/FilingRunner.h"
#include "Brain/Filing/FilingText.h"
#include "Brain/Filing/InMemoryFilingLedger.h"
#include "Brain/Filing/UnfiledNotes.h"
#include "Generators/BenchData.h"
#include "Generators/VaultGen.h"
#include "Index/ChunkVectorMatrix.h"
#include "Index/LocalEmbedding.h"
#include "Index/NoteIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vesk;
using bench::secondsPerCall;

constexpr int waitingNotes = 500;

// Answers every slot with its first choice, at once.
class InstantChoiceProvider final : public BrainProvider {
public:
    BrainProviderID id() const override { return BrainProviderID::ollama; }
    QString displayName() const override { return QStringLiteral("Instant"); }
    bool isConfigured() const override { return true; }
    std::vector<BrainModel> models() const override { return {}; }
    BrainEventStream stream(const BrainRequest&, const QString&) const override
    {
        return BrainEventStream::failed(BrainError::unavailable(QStringLiteral("Choices only.")));
    }
    int preferredChoiceBatchSize() const override { return 5; }
    ChoiceAnswer choose(const ChoiceQuestion& question, const QString&, std::stop_token) const override
    {
        ChoiceAnswer answer;
        for (const ChoiceSlot& slot : question.slots)
            answer.picks.insert(slot.name, slot.choices.value(0));
        return answer;
    }
};

// The generated vault: 9,500 filed notes in 200 folders and 500 notes waiting in "Inbox", indexed once.
struct FilingBenchVault {
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QStringList waitingPaths;
    std::shared_ptr<NoteIndex> index;
};

const FilingBenchVault& filingBenchVault()
{
    static FilingBenchVault made = [] {
        FilingBenchVault vault;
        vault.dir = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/vesk-bench-filing-XXXXXX"));
        if (!vault.dir->isValid())
            return vault;
        const QString root = vault.dir->path() + QStringLiteral("/vault");
        QDir().mkpath(root);
        if (!bench::generateVault(root, bench::VaultShape{10000 - waitingNotes, 200, 1, 0}))
            return vault;
        bench::Random random(23);
        QDir().mkpath(root + QStringLiteral("/Inbox"));
        for (int i = 0; i < waitingNotes; ++i) {
            QString text;
            while (text.size() < 600)
                text += bench::word(random) + u' ';
            const QString path = QStringLiteral("Inbox/waiting %1.md").arg(i);
            QFile file(root + u'/' + path);
            if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
                return vault;
            vault.waitingPaths.append(path);
        }
        vault.index = std::make_shared<NoteIndex>(vault.dir->path() + QStringLiteral("/index.sqlite"));
        vault.index->fullReindex(Vault(root));
        vault.root = root;
        return vault;
    }();
    return made;
}

FilingRunner::Inputs filingBenchInputs(const FilingBenchVault& made)
{
    FilingRunner::Inputs inputs(Vault(made.root), std::make_shared<InstantChoiceProvider>(), QStringLiteral("m"));
    inputs.ledger = std::make_shared<InMemoryFilingLedger>(); // fresh: every note is put to the model
    inputs.index = made.index;
    inputs.hintSource = std::make_shared<FreshHintSource>(made.index.get(), QStringLiteral("en"));
    return inputs;
}

// Thrown by the event consumer to end a pass at its preflight.
struct FilingBenchPrepared {};

void BM_UnfiledDetect(benchmark::State& state)
{
    const FilingBenchVault& made = filingBenchVault();
    if (made.root.isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    const Vault vault(made.root);
    const std::vector<Note> notes = vault.enumerateNotes();
    for (auto _ : state)
        benchmark::DoNotOptimize(UnfiledNotes::detect(vault, notes).candidates.size());
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(UnfiledNotes::detect(vault, notes)); });
    const double listing = secondsPerCall([&] { benchmark::DoNotOptimize(vault.enumerateNotes().size()); });
    state.counters["notes"] = double(notes.size());
    state.counters["unfiled"] = double(UnfiledNotes::detect(vault, notes).candidates.size());
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["listing_ms"] = listing * 1e3;
    state.counters["vs_listing"] = vesk / listing;
}
BENCHMARK(BM_UnfiledDetect)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FilingPass(benchmark::State& state)
{
    const FilingBenchVault& made = filingBenchVault();
    if (made.root.isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    // One pass first: it embeds every note once and caches the vectors in the index.
    FilingRunner::execute(filingBenchInputs(made), [](FilingEvent) {});
    int operations = 0;
    for (auto _ : state)
        FilingRunner::execute(filingBenchInputs(made), [](FilingEvent) {});
    const double toPrepared = secondsPerCall([&] {
        try {
            FilingRunner::execute(filingBenchInputs(made), [](FilingEvent event) {
                if (std::holds_alternative<FilingPreflight>(event))
                    throw FilingBenchPrepared{};
            });
        } catch (const FilingBenchPrepared&) {
        }
    });
    const double toFinished = secondsPerCall([&] {
        FilingRunner::execute(filingBenchInputs(made), [&](FilingEvent event) {
            if (const auto* outcome = std::get_if<FilingOutcome>(&event))
                operations = int(outcome->plan.operations.size());
        });
    });
    const Vault vault(made.root);
    const double walk = secondsPerCall([&] {
        qint64 bytes = vault.enumerateNotes().size();
        for (const QString& path : made.waitingPaths) {
            QFile file(made.root + u'/' + path);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    });
    state.counters["moves"] = operations;
    state.counters["prepared_ms"] = toPrepared * 1e3;
    state.counters["finished_ms"] = toFinished * 1e3;
    state.counters["walk_ms"] = walk * 1e3;
    state.counters["prepared_vs_walk"] = toPrepared / walk;
    state.counters["finished_vs_walk"] = toFinished / walk;
}
BENCHMARK(BM_FilingPass)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EmbedCold(benchmark::State& state)
{
    std::vector<FilingSubject> subjects;
    QStringList texts;
    bench::Random random(5);
    for (int i = 0; i < 256; ++i) {
        QString excerpt;
        while (excerpt.size() < 600)
            excerpt += bench::word(random) + u' ';
        subjects.push_back({QStringLiteral("n%1.md").arg(i), QStringLiteral("Note %1").arg(i), excerpt,
                            QStringLiteral("h%1").arg(i)});
        texts.append(embeddingText(subjects.back()));
    }
    for (auto _ : state) {
        FreshHintSource cold(nullptr, QStringLiteral("en"));
        benchmark::DoNotOptimize(cold.vectors(subjects).size());
    }
    const double vesk = secondsPerCall([&] {
        FreshHintSource cold(nullptr, QStringLiteral("en")); // no index: nothing cached, every note embedded
        benchmark::DoNotOptimize(cold.vectors(subjects).size());
    });
    const LocalEmbedding embedder(QStringLiteral("en"));
    const double bare = secondsPerCall([&] {
        for (qsizetype start = 0; start < texts.size(); start += 32)
            benchmark::DoNotOptimize(embedder.embed(texts.mid(start, 32)).size());
    });
    state.counters["notes_per_s"] = double(subjects.size()) / vesk;
    state.counters["embedder_notes_per_s"] = double(subjects.size()) / bare;
    state.counters["vs_embedder"] = vesk / bare;
}
BENCHMARK(BM_EmbedCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NeighbourScan(benchmark::State& state)
{
    const FilingBenchVault& made = filingBenchVault();
    if (made.root.isEmpty()) {
        state.SkipWithError("could not generate the vault");
        return;
    }
    // The vectors a pass uses: cached in the index by an earlier pass, embedded here otherwise.
    const std::vector<FilingSubject> subjects = made.index->filedSubjects({});
    FreshHintSource source(made.index.get(), QStringLiteral("en"));
    const QHash<QString, std::vector<float>> vectors = source.vectors(subjects);
    std::vector<FilingPoolNote> pool;
    QHash<QString, std::vector<float>> waiting;
    for (const FilingSubject& subject : subjects) {
        const auto vector = vectors.constFind(subject.path);
        if (vector == vectors.constEnd())
            continue;
        if (made.waitingPaths.contains(subject.path))
            waiting.insert(subject.path, *vector);
        else if (const QString folder = filingtext::folderOf(subject.path); !folder.isEmpty())
            pool.push_back(FilingPoolNote{subject.path, subject.title, folder, *vector});
    }
    if (waiting.size() != waitingNotes || pool.empty()) {
        state.SkipWithError("the notes have no vectors");
        return;
    }
    ChunkVectorMatrix matrix;
    for (const FilingPoolNote& note : pool)
        matrix.put(note.path, 0, QStringLiteral("nl-sentence-en@512:vesk-lexical-1"), note.vector);

    const auto scan = [&] {
        return FilingHints::neighboursOfEach(waiting, made.waitingPaths, pool, FilingHints::neighbourCount);
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(scan().size());
    const double vesk = secondsPerCall([&] { benchmark::DoNotOptimize(scan().size()); });
    std::vector<FilingNeighbourScan::Query> queries;
    for (const QString& path : made.waitingPaths)
        queries.push_back({*waiting.constFind(path), path});
    const double semantic = secondsPerCall([&] {
        std::size_t found = 0;
        for (const FilingNeighbourScan::Query& query : queries)
            found += matrix.nearest(query.vector, std::nullopt, 10, 0).size();
        benchmark::DoNotOptimize(found);
    });
    const FilingNeighbourScan::Options plainOptions{FilingNeighbourScan::Kernel::plain, 1};
    std::vector<std::vector<FilingNeighbourScan::Neighbour>> plainLists;
    const double plain = secondsPerCall(
        [&] { plainLists = FilingNeighbourScan::nearest(queries, pool, FilingHints::neighbourCount, plainOptions); });
    const double oneThread = secondsPerCall([&] {
        benchmark::DoNotOptimize(FilingNeighbourScan::nearest(queries, pool, FilingHints::neighbourCount,
                                                              {FilingNeighbourScan::fastestKernel(), 1}));
    });
    const QHash<QString, std::vector<FilingHint>> hints = scan();
    bool same = true;
    for (qsizetype i = 0; i < made.waitingPaths.size(); ++i) {
        const std::vector<FilingHint> listed = hints.value(made.waitingPaths[i]);
        const std::vector<FilingNeighbourScan::Neighbour>& expected = plainLists[std::size_t(i)];
        same = same && listed.size() == expected.size();
        for (std::size_t j = 0; same && j < listed.size(); ++j)
            same = listed[j].path == pool[expected[j].note].path && listed[j].score == expected[j].score;
    }
    state.counters["pool"] = double(pool.size());
    state.counters["waiting"] = double(waiting.size());
    state.counters["dimension"] = double(pool.front().vector.size());
    state.counters["kernel"] = double(int(FilingNeighbourScan::fastestKernel()));
    state.counters["vesk_ms"] = vesk * 1e3;
    state.counters["semantic_ms"] = semantic * 1e3;
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["one_thread_ms"] = oneThread * 1e3;
    state.counters["vs_semantic"] = vesk / semantic;
    state.counters["same_lists"] = same ? 1 : 0;
}
BENCHMARK(BM_NeighbourScan)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
