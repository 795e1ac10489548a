// Search quality on a labelled set: each query paraphrases one note of a small fixture vault. Prints the
// recall at 10 of keyword, semantic and hybrid search and guards the figures against regressions.
// The on-device model is lexical: a paraphrase is found through the words and word pieces it shares.

#include "Index/IndexTestSupport.h"
#include "Index/LocalEmbedding.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::IndexTest;

class SemanticRecall : public IndexTest {};

TEST_F(SemanticRecall, ParaphraseQueriesAtTen)
{
    const QString root = QStringLiteral(VESK_FIXTURES_DIR "/Recall/notes");
    QDirIterator files(root, {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
    int notes = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        ASSERT_TRUE(reindex(QDir(root).relativeFilePath(file), QString::fromUtf8(testsupport::readFile(file))));
        ++notes;
    }
    ASSERT_GE(notes, 50);

    const LocalEmbedding embedder(QStringLiteral("en"));
    for (;;) {
        const std::vector<IndexedChunk> batch = index().chunksNeedingEmbedding(embedder.id(), 64);
        if (batch.empty())
            break;
        QStringList texts;
        for (const IndexedChunk& chunk : batch)
            texts.append(chunk.text);
        const auto vectors = embedder.embed(texts);
        std::vector<ChunkEmbedding> embeddings;
        for (std::size_t i = 0; i < batch.size(); ++i)
            embeddings.push_back({batch[i].notePath, batch[i].ordinal, vectors[i], batch[i].text});
        index().storeEmbeddings(embeddings, embedder.id());
    }

    const SearchEngine engine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {}));
    const QStringList lines = QString::fromUtf8(testsupport::readFile(QStringLiteral(VESK_FIXTURES_DIR "/Recall/queries.tsv")))
                                  .split(u'\n', Qt::SkipEmptyParts);
    int queries = 0, keywordFound = 0, semanticFound = 0, hybridFound = 0, lexicalFound = 0;
    const auto within = [](const std::vector<SearchHit>& hits, const QString& expected) {
        QStringList notes;
        for (const SearchHit& hit : hits)
            if (!notes.contains(hit.notePath))
                notes.append(hit.notePath);
        return notes.mid(0, 10).contains(expected);
    };
    for (const QString& line : lines) {
        if (line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 2) << line.toStdString();
        const std::vector<float> vector = embedder.embed({fields[0]}).front();
        ++queries;
        keywordFound += within(engine.keyword(fields[0], 10), fields[1]);
        semanticFound += within(engine.semantic(vector, std::nullopt, 50, 0), fields[1]);
        hybridFound += within(engine.hybrid(fields[0], vector, std::nullopt, 10), fields[1]);
        lexicalFound += within(engine.hybrid(fields[0], vector, std::nullopt, 10, SearchEngine::VectorModel::lexical), fields[1]);
    }
    ASSERT_GE(queries, 50);
    const double keyword = double(keywordFound) / queries;
    const double semantic = double(semanticFound) / queries;
    const double hybrid = double(hybridFound) / queries;
    // The sidebar's search with the on-device model: keyword hits first, its neighbours above the floor.
    const double lexical = double(lexicalFound) / queries;
    std::printf("recall@10 over %d paraphrase queries and %d notes: keyword %.3f, semantic %.3f, hybrid %.3f, "
                "on-device hybrid %.3f\n", queries, notes, keyword, semantic, hybrid, lexical);
    RecordProperty("keyword", QString::number(keyword, 'f', 3).toStdString());
    RecordProperty("semantic", QString::number(semantic, 'f', 3).toStdString());
    RecordProperty("hybrid", QString::number(hybrid, 'f', 3).toStdString());
    RecordProperty("onDeviceHybrid", QString::number(lexical, 'f', 3).toStdString());
    EXPECT_GT(semantic, keyword);
    EXPECT_GE(hybrid, semantic - 0.05);
    EXPECT_GE(semantic, 0.8);
    // The floor keeps out neighbours that only spell alike, and with them some paraphrases (0.83 when set).
    EXPECT_GE(lexical, 0.8);

}

} // namespace
} // namespace vesk
