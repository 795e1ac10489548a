/*
 * Follows a search from text in the sidebar's field to the rows the model lays out under its
 * "results" header. In several tests a HeldSearches takes the place of the session's search, so
 * the test decides when, and in which order, the answers arrive. An answer travels through a
 * future, so the tests run the event loop with qWaitFor until the model or the search has caught
 * up, and only then read rows. Two tests use the view with its own search, and the last one skips
 * the field and sets query and hits on the model directly.
 */
#include "SidebarFixture.h"

#include "Views/Documents/DocumentRow.h"
#include "Views/Sidebar/NoteRow.h"
#include "Views/Sidebar/SidebarSearch.h"
#include "Views/Sidebar/SidebarView.h"

#include <QLineEdit>
#include <QPromise>
#include <QSignalSpy>
#include <QTreeView>

#include <map>

using namespace vesk;
using namespace vesk::sidebartest;

namespace {

// Title and snippet stay empty where a test looks only at paths; matchRanges is never set here, so
// a test that needs highlights adds them to the returned hit.
SearchHit hit(const QString& path, const QString& title = {}, const QString& snippet = {})
{
    SearchHit h;
    h.notePath = path;
    h.title = title;
    h.snippet = snippet;
    return h;
}

// A search whose answers the test hands over, in any order.
struct HeldSearches {
    // Keyed by the searched text: asking the same text twice replaces the earlier promise, and
    // only the later one can still be answered.
    std::map<QString, std::shared_ptr<QPromise<std::vector<SearchHit>>>> pending;
    // Keeps repeats and order, which the map above loses.
    QStringList asked;

    // The returned function holds a pointer to this object, so the object must still exist and
    // must not have moved whenever a search is started.
    SidebarSearch::Searcher searcher()
    {
        return [this](const QString& text, int limit) {
            // One more than the list shows, so that it knows whether more exist.
            EXPECT_EQ(limit, 51);
            asked << text;
            // A QPromise can be moved but not copied; the shared pointer lets the map keep it
            // while answer() works on the same one.
            auto promise = std::make_shared<QPromise<std::vector<SearchHit>>>();
            // From here the future counts as started and stays unfinished until answer() is
            // called, which is what keeps a search "running" for as long as the test likes.
            promise->start();
            pending[text] = promise;
            return promise->future();
        };
    }
    // Throws std::out_of_range when the text was never searched, so a test cannot answer a search
    // that the view did not start.
    void answer(const QString& text, std::vector<SearchHit> hits)
    {
        auto promise = pending.at(text);
        // The result has to go in before finish(), because a finished future takes no further
        // results.
        promise->addResult(std::move(hits));
        promise->finish();
    }
};

class SidebarSearchTest : public SidebarTest {};

TEST_F(SidebarSearchTest, AnOlderSearchNeverReplacesTheHitsOfTheCurrentText)
{
    note(QStringLiteral("alpha.md"), 1);
    note(QStringLiteral("alphabet.md"), 2);
    auto workspace = openWorkspace(2);
    SidebarView view(workspace.get());
    HeldSearches searches;
    view.search()->setSearcher(searches.searcher());
    SidebarModel& model = *view.model();

    // One search per keystroke, with the text as it then stands.
    QTest::keyClicks(view.searchField(), QStringLiteral("al"));
    // Two keystrokes give two searches, "a" and then "al". Both are still unanswered at this
    // point, so both are running side by side.
    EXPECT_EQ(searches.asked, (QStringList{"a", "al"}));

    // The current text answers first; the older, slower search finishes after it and is dropped.
    searches.answer(QStringLiteral("al"), {hit(QStringLiteral("alphabet.md"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hits().size() == 1; }, 30000));
    searches.answer(QStringLiteral("a"), {hit(QStringLiteral("alpha.md")), hit(QStringLiteral("alphabet.md"))});
    // A dropped answer gives no signal to wait for, so the event loop simply runs for 50 ms,
    // giving wrongly accepted hits time to show up. The late answer has two hits and the current
    // one has one, so a replacement would be visible in the size.
    QTest::qWait(50);
    ASSERT_EQ(model.hits().size(), 1u);
    EXPECT_EQ(model.hits()[0].notePath, QStringLiteral("alphabet.md"));
    // The dropped search counts as running until it finishes; with both answered the count is back
    // to zero.
    EXPECT_EQ(view.search()->running(), 0);

    // An older search finishing first is not shown either: the list keeps the previous hits until the
    // current text's search answers.
    QTest::keyClicks(view.searchField(), QStringLiteral("p"));
    // The field now holds "alph", with the searches for "alp" and "alph" both open.
    QTest::keyClicks(view.searchField(), QStringLiteral("h"));
    // An empty answer is the telling one here: if it were accepted, the list would fall from one
    // hit to none.
    searches.answer(QStringLiteral("alp"), {});
    QTest::qWait(50);
    EXPECT_EQ(model.hits().size(), 1u);
    searches.answer(QStringLiteral("alph"), {hit(QStringLiteral("alpha.md")), hit(QStringLiteral("alphabet.md"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hits().size() == 2; }, 30000));

    const QModelIndex results = childWithKey(model, {}, QStringLiteral("results"));
    EXPECT_EQ(results.data().toString(), QStringLiteral("2 results"));
}

TEST_F(SidebarSearchTest, AHeaderSaysWhenTheSearchWasCutAtItsLimit)
{
    // One file for every hit used below, n00.md to n50.md, because a hit whose note is not listed
    // would give no row and lower the counts.
    for (int i = 0; i < 51; ++i)
        note(QStringLiteral("n%1.md").arg(i, 2, 10, QLatin1Char('0')), i + 1);
    auto workspace = openWorkspace(51);
    SidebarView view(workspace.get());
    HeldSearches searches;
    view.search()->setSearcher(searches.searcher());
    SidebarModel& model = *view.model();
    const auto hits = [](int count) {
        std::vector<SearchHit> list;
        // Must build the same zero-padded names as the files written above.
        for (int i = 0; i < count; ++i)
            list.push_back(hit(QStringLiteral("n%1.md").arg(i, 2, 10, QLatin1Char('0'))));
        return list;
    };
    struct Case {
        const char* text;
        int hits;
        QString header;
        int rows;
    };
    // 51 hits are one more than the list shows, so the last is cut and the header becomes "50+".
    // Exactly 50 hits fill the list with nothing cut, so the header has no plus sign, and 49 are
    // shown as they are.
    for (const Case& c : {Case{"a", 51, QStringLiteral("50+ results"), 50}, Case{"ab", 50, QStringLiteral("50 results"), 50},
                          Case{"abc", 49, QStringLiteral("49 results"), 49}}) {
        SCOPED_TRACE(c.text);
        // setText() changes the whole text at once, so each case starts one search. The texts must
        // differ, since QLineEdit reports no change when it is given the text it already holds.
        view.searchField()->setText(QString::fromUtf8(c.text));
        searches.answer(QString::fromUtf8(c.text), hits(c.hits));
        // Waits for the search and not for the number of hits: the first two cases both end with
        // 50, so the size could not tell the second answer from the first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.search()->running() == 0; }, 30000));
        // The extra hit is already gone from hits(), not merely left out of the rows.
        EXPECT_EQ(model.hits().size(), std::size_t(c.rows));
        const QModelIndex results = childWithKey(model, {}, QStringLiteral("results"));
        EXPECT_EQ(results.data().toString(), c.header);
        EXPECT_EQ(model.rowCount(results), c.rows);
    }
}

TEST_F(SidebarSearchTest, RowsHeaderAndModes)
{
    note(QStringLiteral("Folder/one.md"), 1);
    note(QStringLiteral("two.md"), 2);
    testsupport::writeFile(root + QStringLiteral("/page.html"), "<html><title>P</title></html>");
    auto workspace = openWorkspace(2);
    // The 2 given to openWorkspace stands for the notes; the page arrives in a list of its own,
    // and its hit can only become a row once it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->documents().empty(); }, 30000));
    SidebarView view(workspace.get());
    HeldSearches searches;
    view.search()->setSearcher(searches.searcher());
    SidebarModel& model = *view.model();
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("Search notes and pages"));

    view.searchField()->setText(QStringLiteral("x"));
    // The mode changes with the text, before any answer has come.
    EXPECT_EQ(model.mode(), SidebarModel::Mode::search);
    searches.answer(QStringLiteral("x"), {hit(QStringLiteral("Folder/one.md")), hit(QStringLiteral("gone.md")),
                                          hit(QStringLiteral("page.html"), QStringLiteral("Page title"),
                                              QStringLiteral("the passage"))});
    // hits() keeps all three as they were answered; the one without a file is left out only when
    // the rows are made, which is why the header says 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hits().size() == 3; }, 30000));
    const QModelIndex results = childWithKey(model, {}, QStringLiteral("results"));
    // The hit of a note deleted after indexing gives no row and is not counted.
    EXPECT_EQ(results.data().toString(), QStringLiteral("2 results"));
    ASSERT_EQ(model.rowCount(results), 2);
    const QModelIndex noteRow = model.index(0, 0, results);
    EXPECT_EQ(noteRow.data(SidebarModel::TagRole).toString(), QStringLiteral("Folder/one.md"));
    EXPECT_TRUE(noteRow.data(SidebarModel::ShowFolderRole).toBool());
    EXPECT_TRUE(model.flags(noteRow) & Qt::ItemIsDragEnabled);
    // The page is the third hit but the second row: the hit without a note leaves no gap.
    const QModelIndex pageRow = model.index(1, 0, results);
    // The file's own title is "P", so this shows that the row takes its title from the hit.
    EXPECT_EQ(pageRow.data().toString(), QStringLiteral("Page title"));
    EXPECT_EQ(pageRow.data(SidebarModel::CaptionRole).toString(), QStringLiteral("the passage"));
    const DocumentRowData pageData = pageRow.data(DocumentRowDelegate::documentRole).value<DocumentRowData>();
    EXPECT_EQ(pageData.document.relativePath, QStringLiteral("page.html"));
    EXPECT_EQ(pageData.title, QStringLiteral("Page title"));
    EXPECT_EQ(pageData.passage, QStringLiteral("the passage"));
    EXPECT_TRUE(pageData.showFolder);
    EXPECT_EQ(pageRow.data(Qt::ToolTipRole).toString(), QStringLiteral("page.html"));
    EXPECT_FALSE(model.flags(pageRow) & Qt::ItemIsDragEnabled);

    // Choosing a result selects its path in the workspace.
    view.list()->selectionModel()->select(noteRow, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(workspace->selection(), QStringLiteral("Folder/one.md"));

    // Escape with text clears it; Escape in the empty field leaves the all-notes list.
    model.setShowingAll(true);
    QTest::keyClick(view.searchField(), Qt::Key_Escape);
    EXPECT_EQ(view.searchField()->text(), QString());
    EXPECT_EQ(model.mode(), SidebarModel::Mode::allNotes);
    EXPECT_TRUE(model.hits().empty());
    QTest::keyClick(view.searchField(), Qt::Key_Escape);
    EXPECT_EQ(model.mode(), SidebarModel::Mode::home);
}

TEST_F(SidebarSearchTest, EveryResultRowCarriesItsHitsSnippetAndHighlights)
{
    // Note rows and document rows alike draw the hit's snippet with what the search matched; two hits for
    // one note each keep their own, and a hit of a path no longer listed shifts nothing.
    note(QStringLiteral("Folder/one.md"), 1);
    testsupport::writeFile(root + QStringLiteral("/page.html"), "<html><title>P</title></html>");
    auto workspace = openWorkspace(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->documents().empty(); }, 30000));
    SidebarView view(workspace.get());
    HeldSearches searches;
    view.search()->setSearcher(searches.searcher());
    SidebarModel& model = *view.model();
    view.searchField()->setText(QStringLiteral("plan"));
    // A range is given as start and end, the end being one past the last matched character: in "a
    // plan" the word "plan" covers positions 2 to 5, written {2, 6}.
    const auto marked = [](const QString& path, const QString& snippet, std::vector<HighlightRange> ranges) {
        SearchHit h = hit(path, QStringLiteral("T"), snippet);
        h.matchRanges = std::move(ranges);
        return h;
    };
    // Four hits make three rows: "gone plan" drops out, leaving "a plan", "plan B" and "plans".
    // Reading the snippet by row number would put "gone plan" in row 0, and reading it by path
    // would give both rows of Folder/one.md the same snippet.
    searches.answer(QStringLiteral("plan"), {marked(QStringLiteral("gone.md"), QStringLiteral("gone plan"), {{5, 9}}),
                                             marked(QStringLiteral("Folder/one.md"), QStringLiteral("a plan"), {{2, 6}}),
                                             marked(QStringLiteral("page.html"), QStringLiteral("plan B"), {{0, 4}}),
                                             marked(QStringLiteral("Folder/one.md"), QStringLiteral("plans"), {{0, 5}})});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hits().size() == 4; }, 30000));
    const QModelIndex results = childWithKey(model, {}, QStringLiteral("results"));
    ASSERT_EQ(model.rowCount(results), 3);
    struct Expected {
        QString passage;
        std::vector<HighlightRange> highlights;
    };
    const Expected expected[] = {{QStringLiteral("a plan"), {{2, 6}}}, {QStringLiteral("plan B"), {{0, 4}}}, {QStringLiteral("plans"), {{0, 5}}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QModelIndex row = model.index(i, 0, results);
        // The page is the middle row and has its own data type; the rows on either side are the
        // same note.
        if (i == 1) {
            const DocumentRowData data = row.data(DocumentRowDelegate::documentRole).value<DocumentRowData>();
            EXPECT_EQ(data.passage, expected[i].passage);
            EXPECT_EQ(data.highlights, expected[i].highlights);
        } else {
            const NoteRowData data = row.data(NoteRowDelegate::noteRole).value<NoteRowData>();
            EXPECT_EQ(data.note.relativePath, QStringLiteral("Folder/one.md"));
            EXPECT_EQ(data.passage, expected[i].passage);
            EXPECT_EQ(data.highlights, expected[i].highlights);
        }
    }
}

TEST_F(SidebarSearchTest, WithoutASessionOrWithBlankTextThereAreNoHits)
{
    note(QStringLiteral("a.md"), 1);
    auto workspace = openWorkspace(1);
    SidebarView view(workspace.get());
    // Without any saved page in the vault the field offers notes only; compare the longer text in
    // RowsHeaderAndModes, where page.html is present.
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("Search notes"));
    // The session's own search: spaces only find nothing.
    view.searchField()->setText(QStringLiteral("   "));
    // Nothing is expected to arrive, so there is no condition to wait for.
    QTest::qWait(100);
    const QModelIndex results = childWithKey(*view.model(), {}, QStringLiteral("results"));
    // Blank text still opens the results section, with a count of zero, and does not leave the
    // home list standing.
    EXPECT_EQ(results.data().toString(), QStringLiteral("0 results"));

    // Built directly and not through openWorkspace(), so there is no vault behind it and typing
    // must still be harmless.
    Workspace empty(options());
    SidebarView bare(&empty);
    bare.searchField()->setText(QStringLiteral("anything"));
    EXPECT_EQ(childWithKey(*bare.model(), {}, QStringLiteral("results")).data().toString(), QStringLiteral("0 results"));
}

TEST_F(SidebarSearchTest, TheSessionSearchesOffTheGuiThread)
{
    note(QStringLiteral("kiwi.md"), 1);
    // Gives the note a body that contains the searched word.
    testsupport::writeFile(root + QStringLiteral("/kiwi.md"), "kiwi fruit salad");
    auto workspace = openWorkspace(1);
    SidebarView view(workspace.get());
    // The index may still be building: ask again until it answers.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Clearing first is what makes the retry work: setting "kiwi" over "kiwi" would be no
        // change and would start no search. Each try gets 300 ms, and the tries end after 15
        // seconds.
        view.searchField()->clear();
        view.searchField()->setText(QStringLiteral("kiwi"));
        return QTest::qWaitFor([&] { return !view.model()->hits().empty(); }, 300);
    }, 15000));
    EXPECT_EQ(view.model()->hits()[0].notePath, QStringLiteral("kiwi.md"));
}

} // namespace

// Each keystroke of a search lays out its rows again: the notes of the hits are found without a walk over
// the whole note list each time (thousands of notes in a large vault), and a note listed later is found too.
TEST_F(SidebarSearchTest, SearchRowsFindTheirNotesWithoutWalkingTheNoteListPerKeystroke)
{
    note(QStringLiteral("one.md"), 1);
    note(QStringLiteral("two.md"), 2);
    note(QStringLiteral("three.md"), 3);
    auto workspace = openWorkspace(3);
    // Indexing has to be over before the walks are counted, so that nothing it does can fall into
    // the counted stretch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->session() && !workspace->session()->indexing(); }, 30000));
    SidebarView view(workspace.get());
    SidebarModel& model = *view.model();
    // The rows' ids in display order; for these notes the id is the path.
    const auto shown = [&] {
        QStringList paths;
        for (const SidebarModel::SearchRow& row : model.searchResults())
            paths << row.id();
        return paths;
    };
    model.setQuery(QStringLiteral("o"));
    // Lays out one search before the counter is read, so that a walk needed to prepare the lookup
    // is not counted against the keystrokes.
    model.setHits({hit(QStringLiteral("one.md"))});
    // The counter belongs to the class and not to this model, so other tests may have raised it;
    // only the difference from this value means anything.
    const int walks = SidebarModel::searchListWalksForTesting();
    const struct {
        const char* query;
        std::vector<SearchHit> hits;
        QStringList rows;
    } keystrokes[] = {
        {"on", {hit(QStringLiteral("one.md")), hit(QStringLiteral("gone.md"))}, {"one.md"}},
        {"t", {hit(QStringLiteral("two.md")), hit(QStringLiteral("three.md"))}, {"two.md", "three.md"}},
        {"tw", {hit(QStringLiteral("two.md"))}, {"two.md"}},
        {"th", {}, {}},
    };
    for (const auto& keystroke : keystrokes) {
        SCOPED_TRACE(keystroke.query);
        model.setQuery(QString::fromUtf8(keystroke.query));
        model.setHits(keystroke.hits);
        EXPECT_EQ(shown(), keystroke.rows);
    }
    EXPECT_EQ(SidebarModel::searchListWalksForTesting(), walks) << "the note list was walked again";

    // A lookup kept from the first three notes would miss this one. The rows must also follow the
    // order of the hits, with four.md first.
    note(QStringLiteral("four.md"), 0);
    workspace->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->notes().size() == 4; }, 30000));
    model.setHits({hit(QStringLiteral("four.md")), hit(QStringLiteral("one.md"))});
    EXPECT_EQ(shown(), (QStringList{"four.md", "one.md"}));
}
