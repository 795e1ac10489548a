// Similar-note hints: the pool, neighbours, vote and prompt lines, and the vector sources.

#include "Brain/Filing/FilingHints.h"
#include "Brain/Filing/FilingHintSource.h"
#include "Brain/Filing/FilingTaxonomy.h"
#include "Index/EmbeddingProvider.h"
#include "Index/NoteIndex.h"
#include "Vault/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace vesk {
namespace {

// Leaves the folder empty, because FilingHints::pool works it out from the path. A test that skips
// pool has to set the folder itself. The default vector {1, 0} makes notes tie unless a test
// changes some of them.
FilingPoolNote poolNote(const QString& path, std::vector<float> vector = {1, 0})
{
    return FilingPoolNote{path, path.section(u'/', -1), QString(), std::move(vector)};
}

// The score is the same for each hint, so the vote and prompt-line tests can depend only on
// folders, titles and order.
FilingHint hintIn(const QString& folder, const QString& title = "t")
{
    return FilingHint{folder + u'/' + title, title, folder, 0.5};
}

// `count` notes spread over `folders` folders, already pooled.
std::vector<FilingPoolNote> pooled(int count, int folders)
{
    std::vector<FilingPoolNote> notes;
    for (int i = 0; i < count; ++i) {
        // Notes are dealt to the folders in turn, and the number is padded to two digits so that
        // paths sort in numeric order within a folder. With 10 notes and 2 folders, F0 holds n00,
        // n02 to n08 and F1 holds n01, n03 to n09.
        FilingPoolNote note = poolNote(QStringLiteral("F%1/n%2.md").arg(i % folders).arg(i, 2, 10, QChar(u'0')));
        note.folder = QStringLiteral("F%1").arg(i % folders);
        notes.push_back(note);
    }
    return notes;
}

TEST(FilingHints, PoolShortfall)
{
    // The note count is checked before the folder spread: 7 notes in 3 folders still fall short,
    // and the one-folder message appears only once there are 10. An empty pool has its own
    // wording, and 10 notes in 2 folders is the smallest pool that passes.
    const struct {
        int count;
        int folders;
        std::optional<QString> text;
    } cases[] = {
        {0, 1, QStringLiteral("there are no filed notes to compare against")},
        {7, 3, QStringLiteral("too few filed notes to compare against \u2014 7 so far, and hints need at least 10 "
                              "across 2 folders")},
        {9, 2, QStringLiteral("too few filed notes to compare against \u2014 9 so far, and hints need at least 10 "
                              "across 2 folders")},
        {10, 1, QStringLiteral("too few filed notes to compare against \u2014 all 10 are in one folder, and hints "
                               "need at least 2")},
        {10, 2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingHints::poolShortfall(pooled(c.count, c.folders)), c.text) << c.count << " in " << c.folders;
}

TEST(FilingHints, PoolKeepsOnlyFiledNotesWithVectors)
{
    // Of the seven notes below, the one at the root, those in Inbox, Junk and Daily, and the one
    // with an empty vector are dropped. The two left keep their input order, so Work/Deep comes
    // before Home.
    const FilingTaxonomy taxonomy = FilingTaxonomy::detect({"Work", "Inbox", "Junk", "Daily", "Home"}, {}, {});
    const std::vector<FilingPoolNote> pool = FilingHints::pool(
        {poolNote("root.md"), poolNote("Inbox/a.md"), poolNote("Junk/b.md"), poolNote("Daily/c.md"),
         poolNote("Work/empty.md", {}), poolNote("Work/Deep/w.md"), poolNote("Home/h.md")},
        taxonomy);
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool[0].path, QStringLiteral("Work/Deep/w.md"));
    // The folder is the note's full parent path, not the top-level folder that the taxonomy was
    // given.
    EXPECT_EQ(pool[0].folder, QStringLiteral("Work/Deep"));
    EXPECT_EQ(pool[1].folder, QStringLiteral("Home"));
}

TEST(FilingHints, NeighboursBestFirstWithTies)
{
    // Ten notes in two folders is exactly the minimum, so neighbours are returned; with one note
    // fewer the answer would be empty whatever the vectors say.
    std::vector<FilingPoolNote> pool = pooled(10, 2);
    pool[0].vector = {0, 1};          // orthogonal: score 0
    pool[1].vector = {1, 0, 0};       // another length: score 0, still in the running
    pool[2].vector = {0.5f, 0.5f};    // 0.707
    pool[3].vector = {-1, 0};         // -1
    // pool[4..9] are {1, 0}: score 1, tied, by path.
    const auto hints = FilingHints::neighbours({2, 0}, pool[4].path, pool, 7);
    QStringList paths;
    for (const FilingHint& hint : hints)
        paths.append(hint.path);
    // The query note, F0/n04, is left out of its own answer, which leaves five notes at score 1,
    // sorted by path. F0/n02 follows at 0.707. F0/n00 and F1/n01 tie at 0, and the path puts
    // F0/n00 in the seventh and last place, so F1/n01 and F1/n03 (-1) fall off.
    EXPECT_EQ(paths, (QStringList{"F0/n06.md", "F0/n08.md", "F1/n05.md", "F1/n07.md", "F1/n09.md", "F0/n02.md",
                                  "F0/n00.md"}));
    // The query is {2, 0} and the notes are {1, 0}, yet the score is 1: only direction counts, not
    // length.
    EXPECT_DOUBLE_EQ(hints.front().score, 1.0);
    EXPECT_NEAR(hints[5].score, 0.7071067811865476, 1e-12);
    EXPECT_EQ(hints.back().score, 0.0);

    // Many notes over one pool give each note's own answer; a note without a vector gets no entry.
    const QHash<QString, std::vector<float>> vectors{{pool[4].path, {2, 0}}, {"Inbox/q.md", {0.3f, 0.9f}},
                                                     {"Inbox/empty.md", {}}};
    const auto each = FilingHints::neighboursOfEach(vectors, {pool[4].path, "Inbox/q.md", "Inbox/none.md", "Inbox/empty.md"},
                                                    pool, 7);
    // Four paths are asked but three have entries. Inbox/none.md is not in the vectors at all,
    // while Inbox/empty.md is there with an empty vector and gets an empty list.
    EXPECT_EQ(each.size(), 3);
    EXPECT_EQ(each.value(pool[4].path), hints);
    EXPECT_EQ(each.value("Inbox/q.md"), FilingHints::neighbours({0.3f, 0.9f}, "Inbox/q.md", pool, 7));
    EXPECT_TRUE(each.value("Inbox/empty.md").empty());
    EXPECT_TRUE(FilingHints::neighboursOfEach(vectors, {"Inbox/q.md"}, pooled(9, 2), 5).value("Inbox/q.md").empty());

    // A limit of zero, an empty query vector and a pool of nine notes each give no hints instead
    // of an error. The empty path matches no pool note, so nothing is left out on its account.
    EXPECT_TRUE(FilingHints::neighbours({1, 0}, QString(), pool, 0).empty());
    EXPECT_TRUE(FilingHints::neighbours({}, QString(), pool, 5).empty());
    EXPECT_TRUE(FilingHints::neighbours({1, 0}, QString(), pooled(9, 2), 5).empty());
}

TEST(FilingHints, VoteAndLines)
{
    // A folder needs more than half of the hints: 3 of 5 wins, 2 of 4 does not. Rank does not
    // help, since in the "3 of 5" row the best hint is in B and A still wins.
    const struct {
        const char* name;
        std::vector<FilingHint> hints;
        std::optional<QString> folder;
    } cases[] = {
        {"no hints", {}, std::nullopt},
        {"one hint wins", {hintIn("A")}, QStringLiteral("A")},
        {"3 of 5", {hintIn("B"), hintIn("A"), hintIn("A"), hintIn("C"), hintIn("A")}, QStringLiteral("A")},
        {"2 + 2 + 1", {hintIn("A"), hintIn("B"), hintIn("A"), hintIn("B"), hintIn("C")}, std::nullopt},
        {"2 of 4", {hintIn("A"), hintIn("A"), hintIn("B"), hintIn("C")}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilingHints::vote(c.hints), c.folder) << c.name;

    EXPECT_EQ(FilingHints::lines({}), QString());
    // Lines are joined by a newline with none at the end, and each folder is written with a
    // trailing slash.
    EXPECT_EQ(FilingHints::lines({hintIn("Projects/Work", "Plan"), hintIn("Home", "Keys")}),
              QStringLiteral("- \"Plan\" is in Projects/Work/\n- \"Keys\" is in Home/"));
}

// An embedder that counts its calls and can fail or be stopped at a chosen call.
class CountingEmbedder final : public EmbeddingProvider {
public:
    explicit CountingEmbedder(bool configured = true) : m_configured(configured) {}
    QString id() const override { return QStringLiteral("nl-sentence-en@2"); }
    QString displayName() const override { return QStringLiteral("Counting"); }
    int dimensions() const override { return 2; }
    bool isConfigured() const override { return m_configured; }
    int maxChunkCharacters() const override { return 1500; }
    std::vector<std::vector<float>> embed(const QStringList& texts, std::stop_token) const override
    {
        // The call is counted before it can fail, so a failed call shows in the count too.
        // Counting starts at 1, which is why 0 in failOnCall or stopAfterCall means never.
        const int call = ++calls;
        embeddedTexts += int(texts.size());
        if (call == failOnCall)
            throw BrainError::unavailable(QStringLiteral("The embedder is switched off."));
        // The stop is requested during the call, but the vectors are still returned. This lets a
        // test check that a batch finished at that moment is stored before the pass gives up.
        if (call == stopAfterCall && stopSource)
            stopSource->request_stop();
        std::vector<std::vector<float>> vectors;
        // A text containing "blank" gets an empty vector, as from a model that can make nothing of
        // it. Other texts get their length as the first component, so an excerpt of another length
        // yields another vector.
        for (const QString& text : texts)
            vectors.push_back(text.contains(u"blank") ? std::vector<float>{} : std::vector<float>{float(text.size()), 1});
        return vectors;
    }
    mutable std::atomic<int> calls = 0;
    mutable std::atomic<int> embeddedTexts = 0;
    int failOnCall = 0;
    int stopAfterCall = 0;
    std::stop_source* stopSource = nullptr;

private:
    bool m_configured;
};

// Paths repeat from call to call, so a different hash suffix makes the same notes look edited and
// keeps vectors stored earlier from being used.
std::vector<FilingSubject> hintSubjects(int count, const QString& hashSuffix = "")
{
    std::vector<FilingSubject> subjects;
    for (int i = 0; i < count; ++i)
        subjects.push_back({QStringLiteral("W/n%1.md").arg(i), QStringLiteral("Note %1").arg(i),
                            QStringLiteral("Text %1").arg(i), QStringLiteral("hash%1").arg(i) + hashSuffix});
    return subjects;
}

class FreshHints : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        index = std::make_unique<NoteIndex>(dir.path() + QStringLiteral("/index.sqlite"));
        embedder = std::make_shared<CountingEmbedder>();
    }
    FreshHintSource source(std::optional<QString> language = QStringLiteral("en"))
    {
        // The source holds its own reference to the current embedder. Replacing the fixture's
        // embedder therefore affects only sources made afterwards. Each source is new but shares
        // the index, so whatever one remembers for the next has to go through the index.
        auto shared = embedder;
        return FreshHintSource(index.get(), std::move(language), [shared](const QString&) { return shared; });
    }
    // Declared before the index so that it is destroyed after it: the database is closed before
    // its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<NoteIndex> index;
    std::shared_ptr<CountingEmbedder> embedder;
};

TEST_F(FreshHints, BatchesCachesAndReembedsChangedNotes)
{
    auto first = source();
    const auto vectors = first.vectors(hintSubjects(70));
    EXPECT_EQ(vectors.size(), 70);
    EXPECT_EQ(embedder->calls, 3); // 32 + 32 + 6
    EXPECT_EQ(first.unavailableReason(), std::nullopt);
    EXPECT_EQ(first.language(), QStringLiteral("en"));

    // A second pass over unchanged notes embeds nothing; a changed note is embedded and stored anew.
    auto second = source();
    std::vector<FilingSubject> subjects = hintSubjects(70);
    subjects[3].contentHash = QStringLiteral("changed");
    subjects[3].excerpt = QStringLiteral("Changed text that is longer");
    const auto again = second.vectors(subjects);
    EXPECT_EQ(again.size(), 70);
    EXPECT_EQ(embedder->calls, 4);
    // 70 texts in the first pass and one in the second: only the changed note was sent again.
    EXPECT_EQ(embedder->embeddedTexts, 71);
    EXPECT_EQ(index->noteVector(subjects[3].path, "changed", embedder->id()), again.value(subjects[3].path));
    // Vectors are looked up by path, content hash and embedder id. The one stored for the new hash
    // has replaced the old one, so the old hash finds nothing.
    EXPECT_EQ(index->noteVector(subjects[3].path, "hash3", embedder->id()), std::nullopt);
}

TEST_F(FreshHints, FailureKeepsEarlierBatchesAndStopThrows)
{
    // Forty notes make batches of 32 and 8. The second fails, and instead of throwing, the source
    // returns the first 32 and gives the error's text as its reason.
    embedder->failOnCall = 2;
    auto failing = source();
    const auto vectors = failing.vectors(hintSubjects(40));
    EXPECT_EQ(vectors.size(), 32);
    EXPECT_EQ(failing.unavailableReason(), QStringLiteral("The embedder is switched off."));
    EXPECT_TRUE(index->noteVector("W/n0.md", "hash0", embedder->id()).has_value());

    embedder->failOnCall = 0;
    // The stop is tied to a call number, so the count must start again from zero or call 1 would
    // never come round.
    embedder->calls = 0;
    std::stop_source stop;
    embedder->stopSource = &stop;
    embedder->stopAfterCall = 1;
    auto stopping = source();
    // The suffix "b" is needed because the failing pass already stored the first 32 notes under
    // their plain hashes. A hundred notes would take four calls; the stop ends the pass after one.
    // Unlike a failure, a stop throws, so no partial result is returned.
    EXPECT_THROW(stopping.vectors(hintSubjects(100, "b"), stop.get_token()), FilingCancelled);
    EXPECT_EQ(embedder->calls, 1);
    EXPECT_TRUE(index->noteVector("W/n0.md", "hash0b", embedder->id()).has_value()); // the first batch stays stored
}

TEST_F(FreshHints, EmptyVectorsAreSkippedAndNoModelMeansNoHints)
{
    std::vector<FilingSubject> subjects = hintSubjects(2);
    subjects[1].excerpt = QStringLiteral("blank");
    EXPECT_EQ(source().vectors(subjects).size(), 1);

    // Without a model for the language even cached vectors are not used, and the reason names the language.
    embedder = std::make_shared<CountingEmbedder>(false);
    // Must come after the embedder is replaced, because source() captures the one held at that
    // moment. The new one has the same id, so the vector stored above would match if the source
    // looked it up.
    auto none = source(QStringLiteral("de"));
    EXPECT_TRUE(none.vectors(subjects).isEmpty());
    EXPECT_EQ(none.unavailableReason(), QStringLiteral("your notes' language (German) has no on-device model"));
    EXPECT_EQ(embedder->calls, 0);
}

TEST(FreshHintLanguage, GuessFromTheSample)
{
    // English is the fallback both for no notes and for a sample with only white space.
    EXPECT_EQ(FreshHintSource::dominantLanguage({}), QStringLiteral("en"));
    EXPECT_EQ(FreshHintSource::dominantLanguage({{"a.md", "", " ", "h"}}), QStringLiteral("en"));
    const auto subjectsIn = [](const QString& text) {
        return std::vector<FilingSubject>{{"a.md", "Notiz", text, "h"}};
    };
    EXPECT_EQ(FreshHintSource::dominantLanguage(subjectsIn(QStringLiteral(
                  "Morgen fahren wir mit dem Zug nach Hamburg, weil die Kinder ihre Großmutter besuchen wollen und "
                  "das Wetter dort schöner sein soll als bei uns."))),
              QStringLiteral("de"));
    EXPECT_EQ(FreshHintSource::dominantLanguage(subjectsIn(QStringLiteral(
                  "Demain nous prendrons le train pour Marseille, parce que les enfants veulent rendre visite à leur "
                  "grand-mère et que le temps y sera plus agréable."))),
              QStringLiteral("fr"));
    // A code without a known language name is shown as it is, where "de" above became "German".
    EXPECT_EQ(FreshHintSource::noModelReason("zz"),
              QStringLiteral("your notes' language (zz) has no on-device model"));
}

TEST_F(FreshHints, IndexSourceSumsTheChunkVectorsItHolds)
{
    const QString vaultPath = dir.path() + QStringLiteral("/vault");
    QDir().mkpath(vaultPath);
    for (const char* name : {"a.md", "b.md"}) {
        QFile file(vaultPath + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Some words in a note.");
    }
    index->fullReindex(Vault(vaultPath));
    IndexHintSource source(*index);
    // Indexing alone stores chunks without vectors. The same source object later reports no
    // reason, so the answer follows the index's present state and is not fixed when the source is
    // made.
    EXPECT_EQ(source.unavailableReason(), QStringLiteral("the index has no embeddings yet"));
    const auto chunks = index->chunksNeedingEmbedding("p", 10);
    ASSERT_FALSE(chunks.empty());
    std::vector<ChunkEmbedding> embeddings;
    for (const IndexedChunk& chunk : chunks) {
        // Only a.md gets vectors, so b.md has to be missing from the result. Each chunk of a.md
        // gets {3, 4}, whose length is 5; scaled to unit length, any number of them sums to (0.6,
        // 0.8).
        if (chunk.notePath == u"a.md")
            embeddings.push_back({chunk.notePath, chunk.ordinal, {3, 4}, chunk.text});
    }
    index->storeEmbeddings(embeddings, "p");
    EXPECT_EQ(source.unavailableReason(), std::nullopt);
    const auto vectors = source.vectors({{"a.md", "a", "", ""}, {"b.md", "b", "", ""}});
    EXPECT_EQ(vectors.size(), 1);
    // The index keeps vectors in a compact form: the sum comes back close to (0.6, 0.8), at unit length.
    const std::vector<float> a = vectors.value("a.md");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NEAR(a[0], 0.6, 0.01);
    EXPECT_NEAR(a[1], 0.8, 0.01);
    // The length has a much tighter bound than the components: rounding in storage may turn the
    // vector slightly but must not change its length.
    EXPECT_NEAR(double(a[0]) * a[0] + double(a[1]) * a[1], 1.0, 1e-6);
}

TEST(NoHintSource, ReadyMadeReasons)
{
    NoHintSource busy = NoHintSource::indexBusy();
    EXPECT_EQ(busy.unavailableReason(), QStringLiteral("the index hasn't finished reading your notes yet"));
    // This source gives no vectors however many notes it is asked about; it exists to carry a
    // reason.
    EXPECT_TRUE(busy.vectors(hintSubjects(3)).isEmpty());
    EXPECT_EQ(NoHintSource::noIndex().unavailableReason(), QStringLiteral("the search index couldn't be opened"));
}

} // namespace
} // namespace vesk
