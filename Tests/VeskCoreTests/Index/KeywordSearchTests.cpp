// Keyword search on both backends. Full-text results are checked against hand-written FTS5 queries run on
// a connection of their own over the same index file.

#include "IndexTestSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


namespace vesk {
namespace {

using testsupport::IndexTest;
using testsupport::WithoutFullText;

class KeywordSearch : public IndexTest {
protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        build();
    }
    virtual void build()
    {
        add("Work/Budget.md", "---\ntags: [finance/2025]\n---\n# Annual budget\nThe annual budget review for the team.\n#finance");
        add("Work/Plan.md", "# Plan\nA plan for the budget and the planning meeting.\nbuy milk\nmilk later, buy bread");
        add("Home/Groceries.md", "# Groceries\nbuy milk and eggs.\nObsolete list.");
        add("Home/Notes 100%.md", "# Percent\nA note about 100% effort_and more. #Finance");
        add("Archive/Old budget.md", "# Old\nobsolete budget from last year. Budget budget.\n#financial");
        add("Empty title match.md", "---\ntitle: Zebra\n---\n");
        index().write(NoteIndex::prepared(VaultDocument{QStringLiteral("site.css"), {}, VaultIndexedKind::stylesheet, {}, 10},
                                          ".budget { color: red }"));
    }
    void add(const char* relativePath, const char* text, qint64 modified = 0)
    {
        static qint64 clock = 1'700'000'000;
        const FrontmatterDoc doc(QString::fromUtf8(text));
        ASSERT_TRUE(index().reindex(note(QString::fromUtf8(relativePath), 10, QDateTime::fromSecsSinceEpoch(modified ? modified : ++clock)),
                                    MarkdownScanner::scan(doc.body, true), doc));
    }
    SearchEngine engine() { return SearchEngine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {})); }
    QStringList paths(const std::vector<SearchHit>& hits)
    {
        QStringList result;
        for (const SearchHit& hit : hits)
            result << hit.notePath;
        return result;
    }
    // The answer of a connection of its own over the index file.
    QStringList oracle(const QString& sql) { return testsupport::sqliteRows(indexPath(), sql); }

    // A stylesheet found by its file name alone shows the name, marked where it matched, as its snippet;
    // one whose text holds the word keeps the passage around it; a note matched by its title alone keeps
    // its own text.
    void stylesheetHitsShowTheirMatch()
    {
        // The index keeps a stylesheet's first 64,000 bytes; this one's word stands past them.
        QByteArray long_;
        for (int i = 0; long_.size() <= 70'000; ++i)
            long_ += ".rule" + QByteArray::number(i) + " {\n  font-family: serif;\n  color: yellow;\n}\n";
        long_ += ".findme { color: teal; }\n";
        ASSERT_TRUE(index().write(NoteIndex::prepared(
            VaultDocument{QStringLiteral("styles/findme.css"), {}, VaultIndexedKind::stylesheet, {}, long_.size()}, long_)));
        ASSERT_TRUE(index().write(NoteIndex::prepared(
            VaultDocument{QStringLiteral("styles/short.css"), {}, VaultIndexedKind::stylesheet, {}, 40},
            QByteArray("body { font-family: serif; }\n.findme { color: teal; }\n"))));
        add("Findme.md", "---\ntitle: Findme\n---\nNothing about the title in here.");
        const std::vector<SearchHit> hits = engine().keyword(QStringLiteral("findme"), 50);
        struct Case {
            const char* path;
            const char* shown; // the snippet's part between its first range
        };
        const Case cases[] = {{"styles/findme.css", "findme"}, {"styles/short.css", "findme"}, {"Findme.md", nullptr}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            const auto hit = std::find_if(hits.begin(), hits.end(), [&](const SearchHit& h) { return h.notePath == QLatin1String(c.path); });
            ASSERT_NE(hit, hits.end());
            if (!c.shown) {
                EXPECT_TRUE(hit->matchRanges.empty());
                EXPECT_TRUE(hit->snippet.contains(QStringLiteral("Nothing about the title"))) << hit->snippet.toStdString();
                continue;
            }
            ASSERT_FALSE(hit->matchRanges.empty()) << hit->snippet.toStdString();
            const HighlightRange range = hit->matchRanges.front();
            EXPECT_EQ(hit->snippet.mid(range.start, range.end - range.start).toLower(), QLatin1String(c.shown))
                << hit->snippet.toStdString();
        }
    }

    // Searches while another thread writes: that thread holds the index lock inside a transaction in which
    // it wrote a note that every query below would find. Each search answers while the lock is held (the
    // writer lets go at the latest after a long while, so a search that waits for it fails instead of
    // hanging) with what was committed; the writer's own searches see its note; after the commit everyone does.
    void searchesAnswerBesideAWriter()
    {
        const QStringList queries = {QStringLiteral("budget"), QStringLiteral("budget tag:finance"),
                                     QStringLiteral("tag:finance"), QStringLiteral("path:Work"),
                                     QStringLiteral("line:(budget review)")};
        const QString added = QStringLiteral("Work/Draft.md");
        std::vector<QStringList> before;
        for (const QString& query : queries)
            before.push_back(paths(engine().keyword(query, 50)));
        std::vector<QStringList> writersOwn;
        std::size_t writersChunks = 0; // the passages a search reads of a hit
        std::vector<QStringList> during;
        std::size_t chunksDuring = 0;
        const bool answered = testsupport::besideAHeldTransaction(
            index(),
            [&] {
                reindex(added, QStringLiteral("# Budget draft\nThe budget review, drafted. #finance"));
                for (const QString& query : queries)
                    writersOwn.push_back(paths(engine().keyword(query, 50)));
                writersChunks = index().chunks(added).size();
            },
            [&] {
                for (const QString& query : queries)
                    during.push_back(paths(engine().keyword(query, 50)));
                chunksDuring = index().chunks(added).size();
            });
        EXPECT_TRUE(answered) << "a search waited for the writer";
        EXPECT_EQ(chunksDuring, 0u);
        EXPECT_GT(writersChunks, 0u);
        EXPECT_EQ(index().chunks(added).size(), writersChunks);
        for (std::size_t i = 0; i < std::size_t(queries.size()); ++i) {
            SCOPED_TRACE(queries[int(i)].toStdString());
            EXPECT_EQ(during[i], before[i]);
            EXPECT_FALSE(before[i].contains(added));
            ASSERT_LT(i, writersOwn.size());
            EXPECT_TRUE(writersOwn[i].contains(added));
            EXPECT_TRUE(paths(engine().keyword(queries[int(i)], 50)).contains(added));
        }
    }
};

TEST_F(KeywordSearch, SameHitsInTheSameOrderAsTheCommandLine)
{
    const QString ranked = QStringLiteral("SELECT n.relative_path FROM notes_fts JOIN note_text t ON t.rowid = notes_fts.rowid "
                                          "JOIN notes n ON n.relative_path = t.note_path WHERE notes_fts MATCH '%1' %2 "
                                          "ORDER BY (n.relative_path LIKE '%.css'), bm25(notes_fts, 8.0, 1.0)");
    struct Case {
        QString query;
        QString match;
        QString extra;
    };
    const std::vector<Case> cases = {
        {"budget", "budget*", ""},
        {"\"annual budget\"", "\"annual budget\"", ""},
        {"budget -obsolete", "budget* NOT obsolete", ""},
        {"plan", "plan*", ""},
        {"milk tag:finance", "milk*", "AND 0"},
        {"budget tag:finance", "budget*",
         "AND EXISTS (SELECT 1 FROM tags g WHERE g.note_path = n.relative_path AND (lower(g.tag) = 'finance' OR g.tag LIKE 'finance/%'))"},
        {"budget path:Work", "budget*", "AND n.relative_path LIKE '%Work%'"},
        {"buy -milk", "buy* NOT milk", ""},
        {"zebra", "zebra*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const QStringList expected = oracle(ranked.arg(c.match, c.extra));
        EXPECT_EQ(paths(engine().keyword(c.query, 50)), expected);
    }
    // The tag filter alone lists by modification date, newest first.
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("tag:FINANCE"), 50)),
              oracle(QStringLiteral("SELECT relative_path FROM notes n WHERE EXISTS (SELECT 1 FROM tags g WHERE g.note_path = n.relative_path "
                                    "AND (lower(g.tag) = 'finance' OR lower(g.tag) LIKE 'finance/%')) ORDER BY modified DESC")));
}

TEST_F(KeywordSearch, LimitBelowTheMatchesKeepsTheBestRowsWithTheirSnippets)
{
    // Many more matches than the limit, in an order unrelated to their rank, and stylesheets that rank best
    // by bm25: the cut rows are skipped early, yet the hits are the command line's first rows, each with
    // its marked snippet. Every third note is in another folder and every fifth has a tag, so filters
    // leave out rows all along the ranking.
    for (int i = 0; i < 60; ++i) {
        const int weight = (i * 37) % 60;
        QString text = QStringLiteral("# Note %1\n").arg(i);
        for (int w = 0; w <= weight / 6; ++w)
            text += QStringLiteral("quince ");
        text += QStringLiteral("\nfiller words ") + QString(weight, u'x') + u'\n';
        if (i % 5 == 0)
            text += QStringLiteral("#Fifth/sub\n");
        add(QStringLiteral("%1/n%2.md").arg(i % 3 == 0 ? QStringLiteral("Other") : QStringLiteral("Many")).arg(i).toUtf8().constData(),
            text.toUtf8().constData());
    }
    for (int i = 0; i < 3; ++i)
        index().write(NoteIndex::prepared(
            VaultDocument{QStringLiteral("sheet%1.css").arg(i), {}, VaultIndexedKind::stylesheet, {}, 10},
            QStringLiteral("quince ").repeated(i + 2).toUtf8()));
    const QString ranked = QStringLiteral("SELECT n.relative_path FROM notes_fts JOIN note_text t ON t.rowid = notes_fts.rowid "
                                          "JOIN notes n ON n.relative_path = t.note_path WHERE notes_fts MATCH '%1' %2 "
                                          "ORDER BY (n.relative_path LIKE '%.css'), bm25(notes_fts, 8.0, 1.0) LIMIT %3");
    for (const int limit : {1, 7, 58, 61, 70}) {
        SCOPED_TRACE(limit);
        const std::vector<SearchHit> hits = engine().keyword(QStringLiteral("quince"), limit);
        EXPECT_EQ(paths(hits), oracle(ranked.arg(QStringLiteral("quince*"), QString()).arg(limit)));
        for (const SearchHit& hit : hits)
            EXPECT_FALSE(hit.matchRanges.empty()) << hit.notePath.toStdString();
    }
    // Filters are checked only for the rows that could still reach the best: a row they leave out never
    // takes a place among the best, and a row cut by rank never comes back because it passes them.
    const QString tagged = QStringLiteral("AND EXISTS (SELECT 1 FROM tags g WHERE g.note_path = n.relative_path "
                                          "AND (lower(g.tag) = 'fifth' OR lower(g.tag) LIKE 'fifth/%'))");
    const QString inMany = QStringLiteral("AND n.relative_path LIKE '%Many%'");
    const QString inOther = QStringLiteral("AND n.relative_path LIKE '%Other%'");
    const std::vector<std::pair<QString, QString>> filters = {
        {QStringLiteral("quince path:Many"), inMany},
        {QStringLiteral("quince path:Other"), inOther},
        {QStringLiteral("quince tag:fifth"), tagged},
        {QStringLiteral("quince tag:fifth path:Other"), tagged + u' ' + inOther},
        {QStringLiteral("quince file:n1"), QStringLiteral("AND n.name LIKE '%n1%'")},
        {QStringLiteral("quince path:sheet"), QStringLiteral("AND n.relative_path LIKE '%sheet%'")},
    };
    for (const auto& [query, condition] : filters)
        for (const int limit : {1, 3, 7, 25, 70}) {
            SCOPED_TRACE((query + u' ' + QString::number(limit)).toStdString());
            const std::vector<SearchHit> filtered = engine().keyword(query, limit);
            EXPECT_EQ(paths(filtered), oracle(ranked.arg(QStringLiteral("quince*"), condition).arg(limit)));
            for (const SearchHit& hit : filtered)
                EXPECT_FALSE(hit.matchRanges.empty());
        }
}

TEST_F(KeywordSearch, RankingGivesBm25sScoresAsRowsChange)
{
    // The search ranks with vesk_bm25(), which keeps each row's column sizes between queries: every score is
    // FTS5's bm25() to the bit, also after a row's length changed here, inside a transaction that is
    // rolled back, and through another connection. vesk_snippet() reads the same kept sizes, so its text
    // must stay the built-in snippet's (whose windows and closing ellipsis depend on the body's size).
    const auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        const QStringList matches = {"budget*", "budget* plan*", "b*", "\"annual budget\"", "budget* NOT obsolete",
                                     "title:budget*", "milk* OR zebra*"};
        const QStringList arguments = {"", ", 8.0, 1.0", ", 0.5"};
        for (const QString& match : matches)
            for (const QString& weights : arguments) {
                SCOPED_TRACE((match + weights).toStdString());
                int rows = 0;
                index().query(QStringLiteral("SELECT notes_fts.rowid, bm25(notes_fts%1), vesk_bm25(notes_fts%1), "
                                             "snippet(notes_fts, 1, '[', ']', '...', 4), "
                                             "vesk_snippet(notes_fts, 1, '[', ']', '...', 4) FROM notes_fts "
                                             "WHERE notes_fts MATCH ?").arg(weights),
                              {SQLValue::text(match)}, [&](const Row& row) {
                                  ++rows;
                                  EXPECT_EQ(row.real(1), row.real(2)) << "rowid " << row.integer(0);
                                  EXPECT_EQ(row.text(3), row.text(4)) << "rowid " << row.integer(0);
                              });
                EXPECT_GT(rows, 0);
            }
    };
    compare("built");
    add("Work/Plan.md", "# Plan\nA plan for the budget, the budget again, and a much longer planning meeting than before.");
    compare("a note rewritten");
    index().run(QStringLiteral("UPDATE note_text SET body = body || ' budget plan' WHERE note_path = 'Work/Budget.md'"));
    compare("a text row changed in place");
    index().removeNote(QStringLiteral("Home/Groceries.md"));
    add("Home/Groceries.md", "# Groceries\nbuy milk, budget for eggs.");
    compare("a note removed and added again");
    EXPECT_THROW(index().transaction([&] {
        add("Archive/Old budget.md", "# Old\nbudget");
        index().run(QStringLiteral("UPDATE note_text SET body = 'budget' WHERE note_path = 'Work/Plan.md'"));
        compare("inside a transaction");
        throw IndexError::sql(QStringLiteral("ROLLBACK"), QStringLiteral("rolled back on purpose"));
    }), IndexError);
    compare("after the rollback");
    oracle(QStringLiteral("UPDATE note_text SET body = body || ' budget plan budget' WHERE note_path = 'Work/Budget.md'"));
    compare("another connection's change");
}

TEST_F(KeywordSearch, SnippetsScoresAndStylesheetsLast)
{
    const std::vector<SearchHit> hits = engine().keyword(QStringLiteral("budget"), 50);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.back().notePath, QStringLiteral("site.css"));
    for (const SearchHit& hit : hits) {
        EXPECT_EQ(hit.mode, SearchHit::Mode::keyword);
        EXPECT_GT(hit.score, 0);
        for (const HighlightRange& range : hit.matchRanges)
            EXPECT_EQ(hit.snippet.mid(range.start, range.end - range.start).toLower(), QStringLiteral("budget"))
                << hit.snippet.toStdString();
    }
    for (std::size_t i = 1; i + 1 < hits.size(); ++i)
        EXPECT_GE(hits[i - 1].score, hits[i].score);
    // A title-only match has an empty snippet: the excerpt is shown with no ranges.
    const std::vector<SearchHit> zebra = engine().keyword(QStringLiteral("zebra"), 5);
    ASSERT_EQ(zebra.size(), 1u);
    EXPECT_TRUE(zebra[0].matchRanges.empty());
    EXPECT_EQ(engine().keyword(QStringLiteral("budget"), 0).size(), 0u);
    EXPECT_EQ(engine().keyword(QStringLiteral("budget"), 2).size(), 2u);
}

TEST_F(KeywordSearch, HitsCarryTheNoteRowsTitleAndExcerptAndNeedANoteRow)
{
    // Every hit shows its note row's title; a hit without a snippet shows the note row's excerpt.
    add("Yak.md", "---\ntitle: Yakfield\n---\nNothing about the title in here.");
    for (const QString& query : {QStringLiteral("budget"), QStringLiteral("zebra"), QStringLiteral("milk"), QStringLiteral("yakfield")}) {
        SCOPED_TRACE(query.toStdString());
        const std::vector<SearchHit> hits = engine().keyword(query, 50);
        ASSERT_FALSE(hits.empty());
        for (const SearchHit& hit : hits) {
            const QString where = QStringLiteral(" FROM notes WHERE relative_path = '%1'").arg(hit.notePath);
            EXPECT_EQ(QStringList{hit.title}, oracle(QStringLiteral("SELECT title") + where));
            if (hit.matchRanges.empty()) {
                EXPECT_EQ(hit.snippet, oracle(QStringLiteral("SELECT excerpt") + where).value(0));
            }
        }
    }
    const std::vector<SearchHit> yak = engine().keyword(QStringLiteral("yakfield"), 5);
    ASSERT_EQ(yak.size(), 1u);
    EXPECT_TRUE(yak[0].matchRanges.empty());
    EXPECT_TRUE(yak[0].snippet.contains(QStringLiteral("Nothing about the title"))) << yak[0].snippet.toStdString();

    // A text row whose note row is gone gives no hit, and takes no place among the best `limit`.
    oracle(QStringLiteral("DELETE FROM notes WHERE relative_path = 'Archive/Old budget.md'"));
    const QStringList rest = paths(engine().keyword(QStringLiteral("budget"), 50));
    EXPECT_FALSE(rest.contains(QStringLiteral("Archive/Old budget.md")));
    EXPECT_EQ(rest.size(), 3);
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("obsolete"), 50)), QStringList{QStringLiteral("Home/Groceries.md")});
}

TEST_F(KeywordSearch, FiltersEmptyQueriesAndLineGroups)
{
    EXPECT_TRUE(engine().keyword(QString(), 10).empty());
    EXPECT_TRUE(engine().keyword(QStringLiteral("-budget"), 10).empty());
    // Filters only: negated terms ignored, score 1.0, excerpt as snippet.
    const std::vector<SearchHit> listed = engine().keyword(QStringLiteral("path:Home -milk"), 10);
    EXPECT_EQ(paths(listed), (QStringList{"Home/Notes 100%.md", "Home/Groceries.md"}));
    EXPECT_EQ(listed[0].score, 1.0);
    // "%" and "_" in a filter are literal.
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("path:100%"), 10)), QStringList{"Home/Notes 100%.md"});
    EXPECT_TRUE(engine().keyword(QStringLiteral("path:10_"), 10).empty());
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("file:Notes"), 10)), QStringList{"Home/Notes 100%.md"});
    // A tag filter matches the tag in any case and tags below it, not tags that merely start alike.
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("tag:finance"), 10)).size(), 2); // not "financial"
    // Line groups: the words must stand on one line.
    QStringList both = paths(engine().keyword(QStringLiteral("line:(buy milk)"), 10));
    both.sort();
    EXPECT_EQ(both, (QStringList{"Home/Groceries.md", "Work/Plan.md"}));
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("line:(milk bread)"), 10)), QStringList{"Work/Plan.md"});
    EXPECT_TRUE(engine().keyword(QStringLiteral("line:(eggs obsolete)"), 10).empty());
}

TEST_F(KeywordSearch, SearchesAnswerWhileAnotherThreadHoldsTheIndexInATransaction)
{
    searchesAnswerBesideAWriter();
}

TEST_F(KeywordSearch, AnyTermRarityAndReducedQueries)
{
    EXPECT_EQ(engine().keywordAny(SearchQuery::parse(QStringLiteral("zebra groceries")), 10).size(), 2u);
    const SearchQuery query = SearchQuery::parse(QStringLiteral("budget zebra nothinghere"));
    const SearchEngine::Rarity rarity = engine().rarity(query);
    EXPECT_EQ(rarity.totalNotes, 7);
    ASSERT_EQ(rarity.frequencies.size(), 3u);
    EXPECT_EQ(rarity.frequencies[0].df, 4);
    EXPECT_EQ(rarity.frequencies[1].df, 1);
    EXPECT_EQ(rarity.frequencies[2].df, 0);
    EXPECT_NEAR(rarity.weights().value(QStringLiteral("zebra")), std::log(7.0 / 1.0 + 1.0), 1e-12);
    // Fewer than 12 rows: informative terms keep the query.
    EXPECT_EQ(engine().informativeTerms(query, rarity), query);
    // Rarest: df 4 and 1 → bound 3 keeps zebra only; df 0 is never a candidate.
    EXPECT_EQ(engine().rarestTerms(query, rarity).terms, (std::vector<SearchQuery::Term>{{"zebra", false, false}}));

    SearchEngine::Rarity made;
    made.totalNotes = 30;
    const SearchQuery four = SearchQuery::parse(QStringLiteral("a b c d -x"));
    const qint64 dfs[] = {1, 2, 3, 9};
    for (int i = 0; i < 4; ++i)
        made.frequencies.push_back({four.terms[std::size_t(i)], dfs[i]});
    EXPECT_EQ(engine().rarestTerms(four, made).terms.size(), 4u); // a, b, c and the negated x
    EXPECT_EQ(engine().informativeTerms(four, made), four); // every df is at most 30 / 3: nothing to drop
    const SearchQuery contraction = SearchQuery::parse(QStringLiteral("it\u2019s zebra"));
    SearchEngine::Rarity withContraction{{{contraction.terms[0], 1}, {contraction.terms[1], 5}}, 30};
    EXPECT_EQ(engine().rarestTerms(contraction, withContraction).terms, (std::vector<SearchQuery::Term>{{"zebra", false, false}}));
    EXPECT_TRUE(SearchEngine::isContraction({QStringLiteral("we'll"), false, false}));
    EXPECT_FALSE(SearchEngine::isContraction({QStringLiteral("well"), false, false}));
}

TEST_F(KeywordSearch, ControlCharactersSeparateWordsAndAFailedSearchNeverBlamesTheIndex)
{
    using testsupport::LogCapture;
    const LogCapture log;
    // A NUL (or another control character) inside a word separates it as a space would; FTS5 is never
    // handed a query it ends early.
    const QString separated = QStringLiteral("annual budget");
    for (const char16_t control : {u'\0', u'\x01', u'\x1F', u'\x7F', u'\x85'}) {
        SCOPED_TRACE(int(control));
        const QString joined = QStringLiteral("annual") + QChar(control) + QStringLiteral("budget");
        EXPECT_EQ(paths(engine().keyword(joined, 50)), paths(engine().keyword(separated, 50)));
        EXPECT_EQ(paths(engine().keyword(u'"' + joined + u'"', 50)), paths(engine().keyword(u'"' + separated + u'"', 50)));
    }
    EXPECT_EQ(paths(engine().keyword(separated, 50)), QStringList{QStringLiteral("Work/Budget.md")});
    EXPECT_EQ(log.containing(QStringLiteral("failed")), QStringList());

    // A search that fails on a closed index says so, without the sentence that sends the user to delete the
    // index file.
    index().close();
    EXPECT_TRUE(engine().keyword(separated, 50).empty());
    EXPECT_TRUE(engine().keywordAny(SearchQuery::parse(separated), 50).empty());
    EXPECT_EQ(log.containing(QStringLiteral("failed: the index is not open")).size(), 2);
    EXPECT_EQ(log.containing(QStringLiteral("delet")), QStringList());
    EXPECT_EQ(log.containing(QStringLiteral("rejected")), QStringList());
}

TEST(KeywordSearchStatics, FailuresNameTheIndexOnlyWhenItIsTheCause)
{
    struct Case { const char* name; IndexError error; const char* kind; };
    const Case cases[] = {
        {"a query SQLite refuses", IndexError::sql("SELECT", "fts5: syntax error near \"\"", 1), "the query was refused"},
        {"no code", IndexError::sql("SELECT", "unknown SQLite error"), "the query was refused"},
        {"busy", IndexError::sql("SELECT", "database is locked", 5), "the query was refused"},
        {"damaged", IndexError::sql("SELECT", "database disk image is malformed", 11), "the index file is damaged and is rebuilt from the notes"},
        {"damaged full-text table", IndexError::sql("SELECT", "database disk image is malformed", 267), "the index file is damaged and is rebuilt from the notes"},
        {"no database", IndexError::sql("SELECT", "file is not a database", 26), "the index file is damaged and is rebuilt from the notes"},
        {"closed", IndexError::cannotOpen("/x/index.sqlite", "index is closed"), "the index is not open"},
    };
    for (const Case& c : cases) {
        const SearchEngine::Failure failure = SearchEngine::failure(c.error);
        EXPECT_EQ(failure.kind, QString::fromUtf8(c.kind)) << c.name;
        EXPECT_EQ(failure.detail, c.error.detail()) << c.name;
        EXPECT_FALSE(failure.detail.contains(QStringLiteral("delet"))) << c.name;
    }
}

TEST(KeywordSearchStatics, MarkedSnippetsAndOrdering)
{
    const auto [text, ranges] = SearchEngine::parseMarkedSnippet(QStringLiteral("a \u0001\u0001b\u0002 c \u0001\u0002 \u0002 \u0001d"));
    EXPECT_EQ(text, QStringLiteral("a b c   d"));
    EXPECT_EQ(ranges, (std::vector<HighlightRange>{{2, 3}}));
    const auto untouched = SearchEngine::parseMarkedSnippet(QStringLiteral("x\u0002y"));
    EXPECT_EQ(untouched.first, QStringLiteral("x\u0002y"));
    const std::vector<QString> ordered =
        SearchEngine::stylesheetsLast(std::vector<QString>{"a.css", "b.md", "c.CSS", "d.html"}, [](const QString& p) { return p; });
    EXPECT_EQ(ordered, (std::vector<QString>{"b.md", "d.html", "a.css", "c.CSS"}));
}

// ---- The LIKE backend (this SQLite always has FTS5: the test switch turns it off) ----

class LikeSearch : public KeywordSearch {
protected:
    void build() override
    {
        off = std::make_unique<WithoutFullText>();
        KeywordSearch::build();
    }
    void TearDown() override
    {
        drop();
        off.reset();
    }
    std::unique_ptr<WithoutFullText> off;
};

TEST_F(KeywordSearch, StylesheetHitsShowTheirMatch)
{
    stylesheetHitsShowTheirMatch();
}

TEST_F(LikeSearch, StylesheetHitsShowTheirMatch)
{
    ASSERT_EQ(index().keywordBackend(), KeywordBackend::likeScan);
    stylesheetHitsShowTheirMatch();
}

TEST_F(LikeSearch, SubstringsNegationScoresAndNoAnyTerm)
{
    ASSERT_EQ(index().keywordBackend(), KeywordBackend::likeScan);
    const std::vector<SearchHit> hits = engine().keyword(QStringLiteral("BUDGET"), 50);
    EXPECT_EQ(paths(hits).size(), 4);
    EXPECT_EQ(hits.back().notePath, QStringLiteral("site.css"));
    // Title bonus and whole-word counts put the budget note first.
    EXPECT_EQ(hits.front().notePath, QStringLiteral("Work/Budget.md"));
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("budget -obsolete"), 50)), (QStringList{"Work/Budget.md", "Work/Plan.md", "site.css"}));
    EXPECT_EQ(paths(engine().keyword(QStringLiteral("line:(buy bread)"), 50)), QStringList{"Work/Plan.md"});
    EXPECT_TRUE(engine().keywordAny(SearchQuery::parse(QStringLiteral("budget")), 10).empty());
    EXPECT_EQ(engine().rarity(SearchQuery::parse(QStringLiteral("budget"))).frequencies[0].df, 0);
    // "lan" matches inside "Plan", scoring only the title bonus.
    const std::vector<SearchHit> inner = engine().keyword(QStringLiteral("lann"), 50);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].score, 0.0);
}

TEST_F(LikeSearch, SearchesAnswerWhileAnotherThreadHoldsTheIndexInATransaction)
{
    ASSERT_EQ(index().keywordBackend(), KeywordBackend::likeScan);
    searchesAnswerBesideAWriter();
}

TEST(LikeBackendStatics, ScoreAndSnippet)
{
    EXPECT_EQ(SearchEngine::likeScore(QString(), QStringLiteral("Plans, planning and a plan."), {QStringLiteral("plan")}), 2.0);
    EXPECT_EQ(SearchEngine::likeScore(QStringLiteral("My Plan"), QStringLiteral("x"), {QStringLiteral("plan")}), 20.0);
    EXPECT_EQ(SearchEngine::likeScore(QString(), QStringLiteral("Café cafe CAFÉS"), {QStringLiteral("cafe")}), 3.0);
    EXPECT_EQ(SearchEngine::likeScore(QStringLiteral("Café"), QString(), {QStringLiteral("cafe")}), 0.0);
    EXPECT_EQ(SearchEngine::likeScore(QStringLiteral("t"), QStringLiteral("b"), {}), 0.0);

    QString body(1000, u'x');
    body[425] = u' ';
    body[650] = u' ';
    body.replace(500, 4, QStringLiteral("word"));
    const auto [snippet, ranges] = SearchEngine::makeSnippet(body, {QStringLiteral("WORD")}, 240);
    EXPECT_EQ(snippet, QStringLiteral("\u2026") + body.mid(426, 650 - 426) + QStringLiteral("\u2026"));
    EXPECT_EQ(ranges, (std::vector<HighlightRange>{{1 + 500 - 426, 1 + 504 - 426}}));

    QString noWord(1000, u'y');
    noWord[220] = u' ';
    EXPECT_EQ(SearchEngine::makeSnippet(noWord, {QStringLiteral("zzz")}, 240).first, noWord.left(220) + QStringLiteral("\u2026"));
    EXPECT_EQ(SearchEngine::makeSnippet(QString(1000, u'y'), {}, 240).first, QString(240, u'y') + QStringLiteral("\u2026"));
    EXPECT_TRUE(SearchEngine::makeSnippet(QStringLiteral("  \n \n  "), {QStringLiteral("a")}, 240).first.isEmpty());
    EXPECT_EQ(SearchEngine::makeSnippet(QStringLiteral("a b a"), {QStringLiteral("a"), QStringLiteral("b")}, 240).second,
              (std::vector<HighlightRange>{{0, 1}, {2, 3}, {4, 5}}));
}

} // namespace
} // namespace vesk
