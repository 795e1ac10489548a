// Passages for the assistant: whole-word counting, picture-only chunks, the quotable line of a hit, and
// the fusion of keyword and semantic chunk lists.

#include "Index/ChunkVector.h"
#include "Index/IndexTestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::IndexTest;

TEST(PassageRules, WholeWordOccurrences)
{
    const struct {
        const char* word;
        const char* text;
        int count;
    } cases[] = {
        {"plan", "Plans, planning and PLAN. number 2", 2},
        {"cafe", "Café and CAFES, not cafeteria", 2},
        {"box", "boxes box-set sandbox", 2},
        {"c++", "I like c++ a lot", 1}, // metacharacters are escaped
        {"", "anything", 0},
        {"2", "2 and 22 and x2", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchEngine::occurrences(QString::fromUtf8(c.word), QString::fromUtf8(c.text)), c.count) << c.word;
}

TEST(PassageRules, PictureOnlyChunks)
{
    const struct {
        const char* text;
        bool pictureOnly;
    } cases[] = {
        {"![Photo](images/a.png)\n\n## Attachments\n", true},
        {"  ![a](x.png)  \n---\n![b](y.png)", true},
        {"![[photo.png]]", false}, // a wiki-style embed does not end with ")"
        {"![a](x.png)\nA caption line", false},
        {"## Attachments", false}, // no picture at all
        // As CommonMark reads the chunk: an image in code is code, a link is text, an image in a heading
        // is a picture.
        {"```\n![a](x.png)\n```", false},
        {"![a](x.png)\n\n    ![b](y.png)", false},
        {"![a](x.png) [see](y.md)", false},
        {"# ![a](x.png)\n\n* * *\n\n- ![b](y.png)", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchEngine::isPictureOnly(QString::fromUtf8(c.text)), c.pictureOnly) << c.text;
}

SearchHit keywordHit(const QString& snippet, qsizetype start, qsizetype length, const QString& title = QStringLiteral("T"))
{
    SearchHit hit;
    hit.title = title;
    hit.snippet = snippet;
    hit.matchRanges = {HighlightRange{start, start + length}};
    return hit;
}

TEST(PassageRules, QuotableLineOfAKeywordHit)
{
    // A match near the start gives the whole cleaned line.
    EXPECT_EQ(keywordHit("first\n- [ ] Buy **milk** today\nlast", 17, 4).passage(), QStringLiteral("Buy milk today"));
    EXPECT_EQ(keywordHit("\u2026and then the plan", 14, 4).passage(), QStringLiteral("\u2026and then the plan"));
    // A match 80 units into the line: "…" and the line from just after the first space at or after 50.
    QString line;
    for (int i = 0; line.size() < 80; ++i)
        line += QStringLiteral("word%1 ").arg(i, 2, 10, QChar(u'0'));
    line = line.left(80) + QStringLiteral("target end");
    const auto passage = keywordHit(line, 80, 6).passage();
    ASSERT_TRUE(passage);
    const qsizetype space = line.indexOf(u' ', 50);
    EXPECT_EQ(*passage, u'\u2026' + line.mid(space + 1));
    // The line as CommonMark reads it: a tag is no heading, a list item's marker and emphasis go, code keeps
    // what it holds, a link's destination may hold parentheses.
    const std::pair<const char*, const char*> lines[] = {
        {"#tag plan", "#tag plan"},
        {"1. Step *plan*", "Step plan"},
        {"> `a**b` plan", "a**b plan"},
        {"[a](b(c)) plan", "a plan"},
        {"2 \\* 3 ==plan==", "2 * 3 plan"},
    };
    for (const auto& [snippet, passage] : lines) {
        const QString text = QString::fromUtf8(snippet);
        EXPECT_EQ(keywordHit(text, text.indexOf(u"plan"), 4).passage(), QString::fromUtf8(passage)) << snippet;
    }
    // A heading that repeats the title, an empty range list, a start past the snippet: no passage.
    EXPECT_FALSE(keywordHit("# Plan", 2, 4, "plan").passage());
    EXPECT_FALSE(SearchHit{}.passage());
    EXPECT_FALSE(keywordHit("abc", 3, 1).passage());
}

class PassageRetrieval : public IndexTest {
protected:
    SearchEngine& engine()
    {
        if (!m_engine)
            m_engine = std::make_unique<SearchEngine>(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {}));
        return *m_engine;
    }
    void embedAll(const std::function<std::vector<float>(const IndexedChunk&)>& vectorOf)
    {
        std::vector<ChunkEmbedding> vectors;
        for (const IndexedChunk& chunk : index().chunksNeedingEmbedding("p", 1000))
            vectors.push_back({chunk.notePath, chunk.ordinal, vectorOf(chunk), chunk.text});
        index().storeEmbeddings(vectors, "p");
    }
    void TearDown() override { m_engine.reset(); }

private:
    std::unique_ptr<SearchEngine> m_engine;
};

QString paragraphs(const QString& word, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("Paragraph %1 about %2 with enough words to stand on its own as a passage of the "
                                "note, so that the chunker keeps it apart from its neighbours in the text.")
                     .arg(i)
                     .arg(word)
                     .repeated(12);
    return parts.join(QStringLiteral("\n\n"));
}

TEST_F(PassageRetrieval, KeywordNotesGiveAtMostTwoChunksAndSemanticFillsIn)
{
    ASSERT_TRUE(reindex("bees.md", paragraphs("bees", 4)));
    ASSERT_TRUE(reindex("wasps.md", paragraphs("wasps", 4)));
    ASSERT_GE(index().chunks("bees.md").size(), 3u);
    embedAll([](const IndexedChunk& c) { return c.notePath == u"wasps.md" ? std::vector<float>{1, 0} : std::vector<float>{0, 1}; });

    EXPECT_TRUE(engine().retrieveSync("bees", std::vector<float>{1, 0}, 0).empty());

    const auto passages = engine().retrieveSync("bees", std::vector<float>{1, 0}, 8);
    int bees = 0, wasps = 0;
    for (const RetrievedChunk& p : passages) {
        (p.notePath == u"bees.md" ? bees : wasps)++;
        EXPECT_GT(p.score, 0);
    }
    EXPECT_EQ(bees, 2);  // the keyword list's two best chunks of the note
    EXPECT_EQ(wasps, 2); // the semantic list, limited per note while keyword candidates exist
    for (std::size_t i = 1; i < passages.size(); ++i)
        EXPECT_GE(passages[i - 1].score, passages[i].score);

    // An empty question with a vector: purely semantic, several chunks of one note.
    const auto semanticOnly = engine().retrieveSync(QString(), std::vector<float>{1, 0}, 8);
    ASSERT_GE(semanticOnly.size(), 3u);
    for (const RetrievedChunk& p : semanticOnly)
        EXPECT_EQ(p.notePath, QStringLiteral("wasps.md"));

    // The asynchronous form hands back the same passages.
    EXPECT_EQ(engine().retrieve("bees", std::vector<float>{1, 0}, 8).get(), passages);
}

TEST_F(PassageRetrieval, PicturesAndStylesheetsGoLast)
{
    ASSERT_TRUE(reindex("pics.md", "![Bees](bees.png)\n\n## Attachments"));
    ASSERT_TRUE(reindex("text.md", "All about bees and their hives."));
    index().run("INSERT INTO notes (relative_path, name, title, folder, modified, created, size, content_hash, word_count, excerpt) "
                "VALUES ('style.css', 'style.css', 'style.css', '/', 0, 0, 1, 'h', 0, '')");
    addChunkRow("style.css", 0, ".bees { color: red }");
    embedAll([](const IndexedChunk& c) {
        return c.notePath == u"style.css" ? std::vector<float>{1, 0}
             : c.notePath == u"pics.md"   ? std::vector<float>{0.9f, 0.1f}
                                          : std::vector<float>{0.1f, 0.9f};
    });
    index().run("UPDATE chunks SET vector = ?, embed_provider = 'p' WHERE note_path = 'style.css'",
                {SQLValue::blob(chunkvector::encode({1, 0}))});
    const auto passages = engine().retrieveSync(QString(), std::vector<float>{1, 0}, 8);
    ASSERT_EQ(passages.size(), 3u);
    EXPECT_EQ(passages[0].notePath, QStringLiteral("text.md"));
    EXPECT_EQ(passages[1].notePath, QStringLiteral("pics.md"));
    EXPECT_EQ(passages[2].notePath, QStringLiteral("style.css"));
}

} // namespace
} // namespace vesk
