// Semantic scan hits, hybrid fusion for the sidebar, and reciprocal rank fusion.

#include "Index/ChunkVector.h"
#include "Index/IndexTestSupport.h"
#include "Index/LexicalSentenceModel.h"
#include "Index/LocalEmbedding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace vesk {
namespace {

using testsupport::IndexTest;

std::vector<float> embeddingAt(double c)
{
    return {float(c), float(std::sqrt(1 - c * c))};
}

class SemanticSearch : public IndexTest {
protected:
    SearchEngine& engine()
    {
        if (!m_engine)
            m_engine = std::make_unique<SearchEngine>(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {}));
        return *m_engine;
    }
    void embed(const QString& path, qint64 ordinal, const std::vector<float>& vector)
    {
        index().run(QStringLiteral("UPDATE chunks SET vector = ?, embed_provider = 'p' WHERE note_path = ? AND ordinal = ?"),
                    {SQLValue::blob(chunkvector::encode(vector)), SQLValue::text(path), SQLValue::integer(ordinal)});
    }
    void TearDown() override { m_engine.reset(); }

private:
    std::unique_ptr<SearchEngine> m_engine;
};

TEST_F(SemanticSearch, ScanLeavesTheIndexFreeOnceCaughtUp)
{
    // The matrix catches up with a vector stored since the last scan, then the index is released: another
    // thread's statement runs (and ends) while the scan has not yet started, and the scan still sees the
    // new vector.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(reindex(QStringLiteral("n%1.md").arg(i), QStringLiteral("# Note %1\n\nBody %1.").arg(i)));
    embed(QStringLiteral("n0.md"), 0, embeddingAt(0.5));
    ASSERT_EQ(index().nearestChunks({1, 0}, std::nullopt, 5, 0).size(), 1u);
    embed(QStringLiteral("n1.md"), 0, embeddingAt(0.9));
    int calls = 0;
    qint64 notesSeen = -1;
    const auto found = index().nearestChunks({1, 0}, std::nullopt, 5, 0, [&] {
        ++calls;
        std::thread other([&] { notesSeen = integer(QStringLiteral("SELECT COUNT(*) FROM notes")); });
        other.join();
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(notesSeen, 3);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].notePath, QStringLiteral("n1.md"));
}

TEST_F(SemanticSearch, BestChunksBecomeHits)
{
    const double scores[] = {0.9, 0.2, 0.8, 0.5, 0.7};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(reindex(QStringLiteral("n%1.md").arg(i), QStringLiteral("# Note %1\n\nBody %1.").arg(i)));
        embed(QStringLiteral("n%1.md").arg(i), 0, embeddingAt(scores[i]));
    }
    const std::vector<SearchHit> hits = engine().semantic({1, 0}, std::nullopt, 3, 0);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].notePath, QStringLiteral("n0.md"));
    EXPECT_EQ(hits[1].notePath, QStringLiteral("n2.md"));
    EXPECT_EQ(hits[2].notePath, QStringLiteral("n4.md"));
    EXPECT_EQ(hits[0].mode, SearchHit::Mode::semantic);
    EXPECT_EQ(hits[0].chunkOrdinal, 0);
    EXPECT_EQ(hits[0].title, QStringLiteral("Note 0"));
    EXPECT_TRUE(hits[0].matchRanges.empty());
    EXPECT_NEAR(hits[0].score, 0.9, 0.01); // stored in the compact form, see ChunkVector.h

    EXPECT_TRUE(engine().semantic({}, std::nullopt, 3, 0).empty());
    EXPECT_TRUE(engine().semantic({1, 0}, std::nullopt, 0, 0).empty());
    // A chunk whose note row is gone is dropped, so fewer hits may come back.
    index().run("DELETE FROM notes WHERE relative_path = 'n0.md'");
    EXPECT_EQ(engine().semantic({1, 0}, std::nullopt, 3, 0).size(), 2u);
    // A closed index gives no hits rather than an error.
    index().close();
    EXPECT_TRUE(engine().semantic({1, 0}, std::nullopt, 3, 0).empty());
}

TEST_F(SemanticSearch, SnippetIsCutAtFourHundredCharacters)
{
    const QString exact(400, u'a');
    const QString longer = QString(399, u'b') + QStringLiteral("e\u0301") + QStringLiteral("zz");
    ASSERT_TRUE(reindex("exact.md", exact));
    ASSERT_TRUE(reindex("long.md", longer));
    embed("exact.md", 0, embeddingAt(0.9));
    embed("long.md", 0, embeddingAt(0.8));
    const auto hits = engine().semantic({1, 0}, std::nullopt, 5, 0);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].snippet, exact);
    EXPECT_EQ(hits[1].snippet, QString(399, u'b') + QStringLiteral("e\u0301")); // 400 characters, 401 units
    // The sidebar's hybrid hits that come from the semantic side are cut the same way.
    const auto fused = engine().hybrid(QStringLiteral("nowhere"), embeddingAt(1.0), std::nullopt, 5);
    ASSERT_EQ(fused.size(), 2u);
    EXPECT_EQ(fused[0].snippet, hits[0].snippet);
    EXPECT_EQ(fused[1].snippet, hits[1].snippet);
}

TEST_F(SemanticSearch, HybridFusesKeywordAndSemanticLists)
{
    ASSERT_TRUE(reindex("garden.md", "# Garden\n\nTomatoes need potash."));
    ASSERT_TRUE(reindex("kitchen.md", "# Kitchen\n\nTomatoes in the sauce."));
    ASSERT_TRUE(reindex("other.md", "# Other\n\nSomething unrelated entirely.\n\nSecond paragraph here."));
    embed("other.md", 0, embeddingAt(0.95));
    embed("kitchen.md", 0, embeddingAt(0.5));

    // Without a vector: the keyword search's own result, even beyond the limit.
    const auto plain = engine().hybrid("tomatoes", std::nullopt, std::nullopt, 1);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].mode, SearchHit::Mode::keyword);

    const auto fused = engine().hybrid("tomatoes", embeddingAt(1.0), std::nullopt, 10);
    ASSERT_EQ(fused.size(), 3u);
    // kitchen.md is in both lists and comes first; the semantic-only note keeps its chunk snippet.
    EXPECT_EQ(fused[0].notePath, QStringLiteral("kitchen.md"));
    EXPECT_FALSE(fused[0].matchRanges.empty());
    EXPECT_DOUBLE_EQ(fused[0].score, 1.0 / 62 + 1.0 / 62);
    for (const SearchHit& hit : fused)
        EXPECT_EQ(hit.mode, SearchHit::Mode::hybrid);
    const auto other = std::find_if(fused.begin(), fused.end(), [](const SearchHit& h) { return h.notePath == u"other.md"; });
    ASSERT_NE(other, fused.end());
    EXPECT_EQ(other->chunkOrdinal, 0);
    EXPECT_TRUE(other->matchRanges.empty());
    EXPECT_TRUE(other->snippet.contains(u"Something unrelated entirely.")) << other->snippet.toStdString();

    // Never more than the limit, never two hits for one note.
    embed("other.md", 1, embeddingAt(0.94));
    const auto limited = engine().hybrid("tomatoes", embeddingAt(1.0), std::nullopt, 2);
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_NE(limited[0].notePath, limited[1].notePath);
}

TEST_F(SemanticSearch, HybridPutsANoteTitledAsTheQueryFirst)
{
    ASSERT_TRUE(reindex("Tomatoes.md", "# Tomatoes\n\nSeeds to sow in March."));
    ASSERT_TRUE(reindex("kitchen.md", "# Kitchen\n\nTomatoes in the sauce, tomatoes on the side."));
    embed("kitchen.md", 0, embeddingAt(1.0));
    // The kitchen note is in both lists and would lead by fusion alone; the note titled as the query leads.
    const auto fused = engine().hybrid("tomatoes", embeddingAt(1.0), std::nullopt, 10);
    ASSERT_EQ(fused.size(), 2u);
    EXPECT_EQ(fused[0].notePath, QStringLiteral("Tomatoes.md"));
    EXPECT_EQ(fused[1].notePath, QStringLiteral("kitchen.md"));
    EXPECT_LT(fused[0].score, fused[1].score); // the fused scores themselves are left as they are
}

TEST_F(SemanticSearch, OnDeviceNeighboursComeAfterEveryNoteHoldingTheWords)
{
    // The query's word stands in one stylesheet and one note; four notes only resemble it, two of them
    // above the floor and two below.
    ASSERT_TRUE(index().write(NoteIndex::prepared(
        VaultDocument{QStringLiteral("theme.css"), {}, VaultIndexedKind::stylesheet, {}, 10},
        QByteArray(".findme { color: teal; }\n"))));
    ASSERT_TRUE(reindex("holds.md", "# Holds\n\nThe findme marker sits in this note."));
    const double floor = SearchEngine::lexicalFloor;
    const std::vector<std::pair<const char*, double>> neighbours = {
        {"near.md", 0.95}, {"close.md", floor + 0.05}, {"below.md", floor - 0.05}, {"far.md", 0.02}};
    for (const auto& [path, similarity] : neighbours) {
        ASSERT_TRUE(reindex(path, QStringLiteral("# %1\n\nFinding things, found things.").arg(QString::fromUtf8(path))));
        embed(path, 0, embeddingAt(similarity));
    }
    embed("holds.md", 0, embeddingAt(0.03));
    const auto paths = [](const std::vector<SearchHit>& hits) {
        QStringList result;
        for (const SearchHit& hit : hits)
            result << hit.notePath;
        return result;
    };

    // The on-device model spells, it does not understand: every hit holding the word leads (the stylesheet
    // after the note, as in the keyword search), then the neighbours that reach the floor, best first.
    const auto lexical = engine().hybrid("findme", embeddingAt(1.0), std::nullopt, 50, SearchEngine::VectorModel::lexical);
    EXPECT_EQ(paths(lexical), (QStringList{"holds.md", "theme.css", "near.md", "close.md"}));
    for (const SearchHit& hit : lexical)
        EXPECT_EQ(hit.mode, SearchHit::Mode::hybrid);
    EXPECT_FALSE(lexical[1].matchRanges.empty());
    // The limit cuts the neighbours first.
    EXPECT_EQ(paths(engine().hybrid("findme", embeddingAt(1.0), std::nullopt, 3, SearchEngine::VectorModel::lexical)),
              (QStringList{"holds.md", "theme.css", "near.md"}));
    // No keyword hit: the neighbours above the floor alone (they share the letters "foun" with the query).
    EXPECT_EQ(paths(engine().hybrid("founders", embeddingAt(1.0), std::nullopt, 50, SearchEngine::VectorModel::lexical)),
              (QStringList{"near.md", "close.md"}));

    // A model of meaning keeps the fusion: every neighbour takes part, stylesheets last.
    const auto fused = engine().hybrid("findme", embeddingAt(1.0), std::nullopt, 50);
    EXPECT_EQ(fused.size(), 6u);
    EXPECT_EQ(fused.front().notePath, QStringLiteral("holds.md"));
    EXPECT_EQ(fused.back().notePath, QStringLiteral("theme.css"));
}

TEST_F(SemanticSearch, OnDeviceNeighboursShareALetterGroupWithTheQuery)
{
    // The on-device model hashes words and letter groups into 512 dimensions, so features of unrelated words
    // meet: the vector of "支持" comes within about 0.4 of a text about a stylesheet. Only the note that
    // holds the Chinese is listed.
    ASSERT_TRUE(reindex("zh.md", QString::fromUtf8("# 协议\n\n我们的客户端支持大多数协议，包括常见的加密连接。")));
    ASSERT_TRUE(reindex("sheet.md", "# Notes\n\nAble stylesheet"));
    LocalEmbedding embedder(QStringLiteral("en"));
    const std::vector<IndexedChunk> chunks = index().chunksNeedingEmbedding(embedder.id(), 50);
    QStringList texts;
    for (const IndexedChunk& chunk : chunks)
        texts << chunk.text;
    const std::vector<std::vector<float>> vectors = embedder.embed(texts);
    std::vector<ChunkEmbedding> embeddings;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        embeddings.push_back({chunks[i].notePath, chunks[i].ordinal, vectors[i], chunks[i].text});
    ASSERT_EQ(index().storeEmbeddings(embeddings, embedder.id()), qint64(chunks.size()));

    const auto paths = [&](const char* query) {
        const std::vector<float> vector = embedder.embed({QString::fromUtf8(query)}).front();
        QStringList result;
        for (const SearchHit& hit : engine().hybrid(QString::fromUtf8(query), vector, embedder.id(), 50,
                                                    SearchEngine::VectorModel::lexical))
            result << hit.notePath;
        return result;
    };
    // What the scan alone finds: the stylesheet note above the floor, through features it does not share.
    const std::vector<float> query = embedder.embed({QString::fromUtf8("支持")}).front();
    const std::vector<SearchHit> scanned = engine().semantic(query, embedder.id(), 10, 0.0);
    const auto sheet = std::find_if(scanned.begin(), scanned.end(), [](const SearchHit& hit) { return hit.notePath == "sheet.md"; });
    ASSERT_NE(sheet, scanned.end());
    ASSERT_GE(sheet->score, SearchEngine::lexicalFloor);

    EXPECT_EQ(paths("支持"), QStringList{"zh.md"});
    EXPECT_EQ(paths("支持大多数协议"), QStringList{"zh.md"});
}

TEST(LexicalSentenceModel, SharedWordPieces)
{
    struct Case {
        const char* a;
        const char* b;
        bool shared;
    };
    const Case cases[] = {
        {"支持", "我们支持大多数协议", true},
        {"支持", "Able stylesheet", false},
        {"plan", "Planning the week", true},  // "<pl", "pla", "lan"
        {"Café", "the cafe opens", true},     // folded alike
        {"a", "a cat", true},                 // a word of one letter is its own group
        {"a", "bad cat", false},              // "<a>" only
        {"xyz", "", false},
        {"", "anything", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LexicalSentenceModel::sharesWordPiece(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.shared)
            << c.a << " / " << c.b;
}

TEST(ReciprocalRankFusion, Table)
{
    using Entries = std::vector<SearchEngine::FusedEntry>;
    EXPECT_EQ(SearchEngine::reciprocalRankFusion({{"A", "B"}, {"B", "C"}}, 60),
              (Entries{{"B", 1.0 / 62 + 1.0 / 61}, {"A", 1.0 / 61}, {"C", 1.0 / 62}}));
    EXPECT_EQ(SearchEngine::reciprocalRankFusion({{"A", "A"}}, 60), (Entries{{"A", 1.0 / 61 + 1.0 / 62}}));
    EXPECT_EQ(SearchEngine::reciprocalRankFusion({{"A"}, {"B"}}, 60), (Entries{{"A", 1.0 / 61}, {"B", 1.0 / 61}}));
    EXPECT_EQ(SearchEngine::reciprocalRankFusion({{"B"}, {"A"}}, 60), (Entries{{"B", 1.0 / 61}, {"A", 1.0 / 61}}));
    EXPECT_TRUE(SearchEngine::reciprocalRankFusion({}, 60).empty());
}

} // namespace
} // namespace vesk
