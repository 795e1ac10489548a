// A note whose title is the query comes first, then the bm25 order: titles compared as the full-text index
// folds them (case, diacritics, punctuation between words).

#include "IndexTestSupport.h"

#include <QRegularExpression>

namespace vesk {
namespace {

using testsupport::IndexTest;

class TitleRanking : public IndexTest {
protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        // Short notes whose titles hold longer words starting with the query rank first by bm25; the notes
        // titled as the query have long bodies that barely mention it.
        const QString filler = QStringLiteral("Long unrelated filler text about other matters. ").repeated(40);
        add("Stun.md", QStringLiteral("# Stun\nIt works, nothing else. ") + filler);
        add("Tools/Stunning stunts.md", "# Stunning stunts\nstunning stunned stunner stunt");
        add("Tools/Stunt double.md", "# Stunt double\nstunts and stunt work, stunning");
        add("Stun gun.md", "# Stun gun\nstun stun stun");
        add("git-commit.md", QStringLiteral("# git-commit\nRecord changes. ") + filler);
        add("Git commit amend.md", "# Git commit amend\ngit commit --amend, git commit again");
        add("Git commit message style.md", "# Git commit message style\ngit commit messages: git commit");
        add("Café.md", QStringLiteral("# Café\nA place. ") + filler);
        add("Cafeteria.md", "# Cafeteria\ncafe cafe cafeteria");
    }
    void add(const char* relativePath, const QString& text)
    {
        ASSERT_TRUE(reindex(QString::fromUtf8(relativePath), text));
    }
    SearchEngine engine() { return SearchEngine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {})); }
    QStringList paths(const QString& query, int limit = 50)
    {
        QStringList result;
        for (const SearchHit& hit : engine().keyword(query, limit))
            result << hit.notePath;
        return result;
    }
    // The bm25 order, from a connection of its own over the index file.
    QStringList bm25(const QString& match, const QString& extra = {})
    {
        return testsupport::sqliteRows(indexPath(),
                                       QStringLiteral("SELECT n.relative_path FROM notes_fts JOIN note_text t ON t.rowid = notes_fts.rowid "
                                                      "JOIN notes n ON n.relative_path = t.note_path WHERE notes_fts MATCH '%1' %2 "
                                                      "ORDER BY bm25(notes_fts, 8.0, 1.0)")
                                           .arg(match, extra));
    }
    // The bm25 order with the given notes moved to the front.
    static QStringList leading(const QStringList& first, QStringList order)
    {
        for (const QString& path : first)
            order.removeOne(path);
        return first + order;
    }
};

TEST_F(TitleRanking, ANoteTitledAsTheQueryComesFirstThenTheBm25Order)
{
    struct Case {
        const char* name;
        QString query;
        QString match; // the bm25 oracle's expression
        QStringList first;
    };
    const std::vector<Case> cases = {
        {"a word", "stun", "stun*", {"Stun.md"}},
        {"case does not matter", "STUN", "stun*", {"Stun.md"}},
        {"words joined by a hyphen in the title", "git commit", "git* AND commit*", {"git-commit.md"}},
        {"the hyphen typed", "git-commit", "\"git-commit\"*", {"git-commit.md"}},
        {"a phrase", "\"git commit\"", "\"git commit\"", {"git-commit.md"}},
        {"diacritics fold", "cafe", "cafe*", {"Café.md"}},
        {"diacritics typed", "CAFÉ", "café*", {"Café.md"}},
        {"a prefix of the title is not the title", "stu", "stu*", {}},
        {"more words than the title", "stun gun", "stun* AND gun*", {"Stun gun.md"}},
        {"the words in another order", "commit git", "commit* AND git*", {}},
        {"a negated word the note holds", "stun -nothing", "stun* NOT nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList order = bm25(c.match);
        ASSERT_FALSE(order.isEmpty());
        EXPECT_EQ(paths(c.query), leading(c.first, order));
    }
    // The bm25 order alone would bury these notes.
    EXPECT_NE(bm25(QStringLiteral("stun*")).indexOf(QStringLiteral("Stun.md")), 0);
    EXPECT_NE(bm25(QStringLiteral("git* AND commit*")).indexOf(QStringLiteral("git-commit.md")), 0);
}

TEST_F(TitleRanking, BeyondTheLimitFiltersAndSeveralNotesOfThatTitle)
{
    // Outside the best `limit` by bm25, the note still comes first, with its snippet and score.
    const std::vector<SearchHit> one = engine().keyword(QStringLiteral("stun"), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].notePath, QStringLiteral("Stun.md"));
    EXPECT_EQ(one[0].title, QStringLiteral("Stun"));
    EXPECT_GT(one[0].score, 0);
    ASSERT_EQ(one[0].matchRanges.size(), 1u);
    EXPECT_EQ(one[0].snippet.mid(one[0].matchRanges[0].start, one[0].matchRanges[0].end - one[0].matchRanges[0].start),
              QStringLiteral("Stun"));
    EXPECT_EQ(paths(QStringLiteral("stun"), 2), (QStringList{"Stun.md", bm25(QStringLiteral("stun*")).at(0)}));

    // Filters hold for it as for every hit.
    EXPECT_EQ(paths(QStringLiteral("stun path:Tools")), bm25(QStringLiteral("stun*"), QStringLiteral("AND n.relative_path LIKE '%Tools%'")));
    EXPECT_EQ(paths(QStringLiteral("stun file:Stun")).first(), QStringLiteral("Stun.md"));

    // Two notes of that title lead in their bm25 order.
    add("Archive/Stun.md", "# Stun\nstun");
    const QStringList order = bm25(QStringLiteral("stun*"));
    const QStringList exact = order.filter(QRegularExpression(QStringLiteral("(^|/)Stun\\.md$")));
    ASSERT_EQ(exact.size(), 2);
    EXPECT_EQ(exact.first(), QStringLiteral("Archive/Stun.md"));
    EXPECT_EQ(paths(QStringLiteral("stun")), leading(exact, order));
    EXPECT_EQ(paths(QStringLiteral("stun"), 2), exact);
}

} // namespace
} // namespace vesk
