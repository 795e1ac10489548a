// Chunk vectors in the index: selection for embedding, storing (only onto the text that was embedded),
// provider changes, and the in-memory matrix that follows the chunks table whoever writes it.

#include "Index/ChunkVector.h"
#include "Index/IndexTestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::IndexTest;

class EmbeddingStorage : public IndexTest {
protected:
    void addChunk(const QString& path, qint64 ordinal, const QString& text,
                  const std::optional<std::vector<float>>& vector = std::nullopt, const QString& provider = {})
    {
        addChunkRow(path, ordinal, text, vector ? SQLValue::blob(chunkvector::encode(*vector)) : SQLValue::null(),
                    vector ? SQLValue::text(provider) : SQLValue::null());
    }
    std::vector<QString> nearestPaths(const std::vector<float>& query, int limit = 10)
    {
        std::vector<QString> paths;
        for (const auto& c : index().nearestChunks(query, std::nullopt, limit, 0))
            paths.push_back(c.notePath + u'#' + QString::number(c.ordinal));
        return paths;
    }
};

TEST_F(EmbeddingStorage, NotesComeFirstThenPagesNeverStylesheets)
{
    for (int i = 0; i < 10; ++i)
        addChunk(QStringLiteral("n%1.md").arg(i, 2, 10, QChar(u'0')), 0, QStringLiteral("note"));
    for (int i = 0; i < 100; ++i)
        addChunk(QStringLiteral("p%1.html").arg(i, 3, 10, QChar(u'0')), 0, QStringLiteral("page"));
    addChunk(QStringLiteral("a.css"), 0, QStringLiteral("body { }"));

    const std::vector<IndexedChunk> chunks = index().chunksNeedingEmbedding(QStringLiteral("B"), 64);
    ASSERT_EQ(chunks.size(), 64u);
    EXPECT_EQ(chunks[0].notePath, QStringLiteral("n00.md"));
    EXPECT_EQ(chunks[9].notePath, QStringLiteral("n09.md"));
    EXPECT_EQ(chunks[10].notePath, QStringLiteral("p000.html"));
    EXPECT_EQ(chunks[63].notePath, QStringLiteral("p053.html"));
    EXPECT_TRUE(index().chunksNeedingEmbedding(QStringLiteral("B"), 0).empty());
    EXPECT_TRUE(index().chunksNeedingEmbedding(QStringLiteral("B"), -3).empty());
    for (const IndexedChunk& chunk : index().chunksNeedingEmbedding(QStringLiteral("B"), 1000))
        EXPECT_FALSE(chunk.notePath.endsWith(u".css"));
}

TEST_F(EmbeddingStorage, AWalkContinuesAfterItsCursorNotesBeforePages)
{
    addChunk("a.md", 0, "a0");
    addChunk("a.md", 1, "a1", std::vector<float>{1, 0}, "B");
    addChunk("a.md", 2, "a2");
    addChunk("b.md", 0, "b0");
    addChunk("p.html", 0, "p0");
    addChunk("q.html", 0, "q0");
    const auto keys = [](const std::vector<IndexedChunk>& chunks) {
        QStringList out;
        for (const IndexedChunk& chunk : chunks)
            out << chunk.notePath + u'#' + QString::number(chunk.ordinal);
        return out;
    };
    EXPECT_EQ(keys(index().chunksNeedingEmbedding("B", 2)), (QStringList{"a.md#0", "a.md#2"}));
    EXPECT_EQ(keys(index().chunksNeedingEmbedding("B", 2, IndexedChunk{"a.md", 2, "a2"})), (QStringList{"b.md#0", "p.html#0"}));
    EXPECT_EQ(keys(index().chunksNeedingEmbedding("B", 2, IndexedChunk{"a.md", 0, "a0"})), (QStringList{"a.md#2", "b.md#0"}));
    // A cursor on a page has passed every note.
    EXPECT_EQ(keys(index().chunksNeedingEmbedding("B", 5, IndexedChunk{"p.html", 0, "p0"})), QStringList{"q.html#0"});
    EXPECT_TRUE(index().chunksNeedingEmbedding("B", 5, IndexedChunk{"q.html", 0, "q0"}).empty());
    // Another provider's vector counts as missing, behind a cursor as well.
    EXPECT_EQ(keys(index().chunksNeedingEmbedding("C", 1, IndexedChunk{"a.md", 0, "a0"})), QStringList{"a.md#1"});
    // Replacing another provider's vector counts as stored.
    EXPECT_EQ(index().storeEmbeddings({{"a.md", 1, {0, 1}, "a1"}}, "C"), 1);
}

TEST_F(EmbeddingStorage, StoresOnlyOntoTheTextThatWasEmbedded)
{
    addChunk("a.md", 0, "alpha");
    addChunk("a.md", 1, "beta");
    addChunk("a.md", 2, "gamma");
    const std::vector<ChunkEmbedding> embeddings = {
        {"a.md", 0, {1, 0}, "alpha"},
        {"a.md", 1, {}, "beta"},           // a failed embedding: dropped, stays unembedded
        {"a.md", 2, {0, 1}, "gamma (old)"}, // the chunk was rewritten meanwhile: nothing stored
        {"gone.md", 0, {1, 1}, "x"},       // the chunk is gone: not an error
    };
    EXPECT_EQ(index().storeEmbeddings(embeddings, "A"), 1);
    EXPECT_EQ(texts("SELECT ordinal FROM chunks WHERE vector IS NOT NULL ORDER BY ordinal"), QStringList{"0"});
    EXPECT_EQ(index().embeddedChunkCount(), 1);
    // The unembedded chunks are handed out again.
    const auto again = index().chunksNeedingEmbedding("A", 10);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].ordinal, 1);
    EXPECT_EQ(again[1].ordinal, 2);
}

TEST_F(EmbeddingStorage, ProviderChangeAndInvalidation)
{
    for (int i = 0; i < 5; ++i)
        addChunk("a.md", i, QStringLiteral("t%1").arg(i), std::vector<float>{1, 2}, "A");
    addChunk("b.md", 0, "b");
    EXPECT_FALSE(index().embeddingProviderChanged("A"));
    EXPECT_TRUE(index().embeddingProviderChanged("B"));
    EXPECT_EQ(index().chunksNeedingEmbedding("B", 10).size(), 6u);
    EXPECT_EQ(index().chunksNeedingEmbedding("A", 10).size(), 1u);

    std::vector<ChunkEmbedding> fresh;
    for (const IndexedChunk& chunk : index().chunksNeedingEmbedding("B", 10))
        fresh.push_back({chunk.notePath, chunk.ordinal, {3, 4}, chunk.text});
    index().storeEmbeddings(fresh, "B");
    EXPECT_FALSE(index().embeddingProviderChanged("B"));
    EXPECT_EQ(index().invalidateEmbeddings("B"), 0);

    EXPECT_EQ(index().invalidateEmbeddings("C"), 6);
    EXPECT_EQ(index().embeddedChunkCount(), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM chunks WHERE embed_provider IS NOT NULL"), 0);
}

TEST_F(EmbeddingStorage, ClosedIndex)
{
    index().close();
    EXPECT_FALSE(index().embeddingProviderChanged("A"));
    EXPECT_EQ(index().embeddedChunkCount(), 0);
    EXPECT_THROW(index().chunksNeedingEmbedding("A", 5), IndexError);
    EXPECT_THROW(index().invalidateEmbeddings("A"), IndexError);
    EXPECT_THROW(index().nearestChunks({1, 0}, std::nullopt, 5, 0), IndexError);
}

TEST_F(EmbeddingStorage, MatrixFollowsEveryWriterOfTheTable)
{
    ASSERT_TRUE(reindex("a.md", "First paragraph about apples."));
    ASSERT_TRUE(reindex("b.md", "Something about bananas."));
    std::vector<ChunkEmbedding> vectors;
    for (const IndexedChunk& chunk : index().chunksNeedingEmbedding("A", 10))
        vectors.push_back({chunk.notePath, chunk.ordinal, chunk.notePath == u"a.md" ? std::vector<float>{1, 0}
                                                                                     : std::vector<float>{0.6f, 0.8f},
                           chunk.text});
    index().storeEmbeddings(vectors, "A");
    // The first scan loads the matrix.
    EXPECT_EQ(nearestPaths({1, 0}), (std::vector<QString>{"a.md#0", "b.md#0"}));

    // A store after loading is seen.
    index().storeEmbeddings({{"b.md", 0, {1, 0.1f}, index().chunks("b.md")[0].text}}, "A");
    EXPECT_EQ(nearestPaths({1, 0.1f}), (std::vector<QString>{"b.md#0", "a.md#0"}));

    // A reindex with new text drops the vector; one with the same text carries it over.
    ASSERT_TRUE(reindex("a.md", "Now about apricots."));
    EXPECT_EQ(nearestPaths({1, 0}), (std::vector<QString>{"b.md#0"}));
    // Removal drops it too.
    index().removeNote("b.md");
    EXPECT_TRUE(nearestPaths({1, 0}).empty());

    // A rolled-back write leaves the matrix as the table stands.
    index().storeEmbeddings({{"a.md", 0, {0, 1}, index().chunks("a.md")[0].text}}, "A");
    EXPECT_THROW(index().transaction([&] {
        index().run("UPDATE chunks SET vector = NULL WHERE note_path = 'a.md'");
        (void)index().nearestChunks({0, 1}, std::nullopt, 5, 0); // read inside the transaction
        throw IndexError::sql("test", "forced");
    }),
                 IndexError);
    EXPECT_EQ(nearestPaths({0, 1}), (std::vector<QString>{"a.md#0"}));

    // Another connection (a reopened index) loads afresh.
    reopen();
    EXPECT_EQ(nearestPaths({0, 1}), (std::vector<QString>{"a.md#0"}));
}

TEST_F(EmbeddingStorage, MatrixAppliesChangesAsTheTableEndsUp)
{
    addChunk("a.md", 0, "a zero", std::vector<float>{1, 0}, "A");
    addChunk("a.md", 1, "a one", std::vector<float>{0, 1}, "A");
    addChunk("c.md", 1, "c one", std::vector<float>{0.6f, 0.8f}, "A");
    EXPECT_EQ(nearestPaths({0.1f, 1}), (std::vector<QString>{"a.md#1", "c.md#1", "a.md#0"})); // loaded

    // Several changes to one chunk between scans: the last one holds, with its provider.
    index().run("UPDATE chunks SET vector = ? WHERE note_path = 'a.md' AND ordinal = 1",
                {SQLValue::blob(chunkvector::encode({0.9f, 0.1f}))});
    index().run("UPDATE chunks SET vector = ?, embed_provider = 'B' WHERE note_path = 'a.md' AND ordinal = 1",
                {SQLValue::blob(chunkvector::encode({-1, 0}))});
    EXPECT_EQ(nearestPaths({1, 0}), (std::vector<QString>{"a.md#0", "c.md#1"}));
    EXPECT_TRUE(index().nearestChunks({-1, 0}, QString("A"), 5, 0).empty());
    ASSERT_EQ(index().nearestChunks({-1, 0}, QString("B"), 5, 0).size(), 1u);

    // A chunk moved to another note takes its vector along; a vector cleared and one set again in one
    // transaction ends as set.
    index().transaction([&] {
        index().run("UPDATE chunks SET note_path = 'd.md' WHERE note_path = 'c.md'");
        index().run("UPDATE chunks SET vector = NULL WHERE note_path = 'a.md' AND ordinal = 0");
        index().run("UPDATE chunks SET vector = ? WHERE note_path = 'a.md' AND ordinal = 0",
                    {SQLValue::blob(chunkvector::encode({0.8f, 0.6f}))});
    });
    EXPECT_EQ(nearestPaths({1, 0}), (std::vector<QString>{"a.md#0", "d.md#1"}));

    // A statement that fails after moving one of its rows is undone, though the transaction goes on.
    index().transaction([&] {
        EXPECT_THROW(index().run("UPDATE chunks SET note_path = 'd.md' WHERE note_path = 'a.md'"), IndexError);
    });
    EXPECT_EQ(nearestPaths({1, 0}), (std::vector<QString>{"a.md#0", "d.md#1"}));

    // More changes than are kept pending: the next scan reads the table afresh. (A chunk a note: one note's text
    // grown 4,200 times would be indexed again whole at every step.)
    index().transaction([&] {
        for (int i = 0; i < 4200; ++i)
            addChunk(QStringLiteral("many%1.md").arg(i), 0, "many", std::vector<float>{0, 1}, "A");
    });
    EXPECT_EQ(index().nearestChunks({0, 1}, std::nullopt, 10000, 0).size(), 4202u);
}

} // namespace
} // namespace vesk
