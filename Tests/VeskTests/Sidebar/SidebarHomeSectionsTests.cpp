// The home sections in the sidebar's list: the rows the digest's sections give, their tags, the notes the
// folder tree leaves out at its root, and the organise row under "Not yet filed".

#include "SidebarFixture.h"

#include "Model/Assistant/AssistantCommands.h"
#include "Model/Home/HomeDigest.h"
#include "Views/Sidebar/SidebarHome.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarView.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPromise>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::sidebartest;

namespace {

// Stands between a section's key and a note's path in a row's tag, so a note drawn in a section
// and in the tree has two different tags.
const QChar homeSep = SidebarModel::sectionTagSeparator;

// An assistant whose state the test sets, recording the commands it is given.
class HomeTestAssistant final : public AssistantCommands {
public:
    // Both start false, which is an assistant that cannot be asked yet.
    bool ready = false;
    bool streaming = false;
    QStringList calls;
    bool canAsk() const override { return ready; }
    bool isStreaming() const override { return streaming; }
    void askVesk(Workspace&) override { calls << QStringLiteral("askVesk"); }
    void organiseVault(Workspace&) override { calls << QStringLiteral("organiseVault"); }
    // Both values are in place before the single signal goes out, so a listener never reads a
    // half-changed state.
    void set(bool canAsk, bool isStreaming)
    {
        ready = canAsk;
        streaming = isStreaming;
        Q_EMIT changed();
    }
};

// Walks for the notes waiting to be filed that the test ends by hand.
struct HomeTestWalks {
    // One entry for each walk asked for, newest last. The promises are shared because QPromise can
    // only be moved, and they are kept so that the futures handed out stay unfinished until the
    // test ends them.
    std::vector<std::shared_ptr<QPromise<UnfiledNotes>>> promises;
    // Has to be set before settleLast(), which reads it. The tests do so once the view has its
    // home source.
    const SidebarModel* model = nullptr;
    // The function returned refers to this object, so the object must stay where it is for as long
    // as a digest may start a walk.
    HomeDigest::Walker walker()
    {
        return [this](const Vault&, const HomeDigest::Notes&) {
            auto promise = std::make_shared<QPromise<UnfiledNotes>>();
            promise->start();
            promises.push_back(promise);
            return promise->future();
        };
    }
    // Waits for the walk the digest starts once it has composed, ends it and waits for the rows.
    ::testing::AssertionResult settleLast(const std::vector<Note>& candidates)
    {
        // Both conditions matter: there has to be a walk to end, and the rows made before its
        // result must already be in place.
        if (!QTest::qWaitFor([&] { return !promises.empty() && !model->waitingForHome(); }, 30000))
            return ::testing::AssertionFailure() << "no walk started";
        UnfiledNotes unfiled;
        unfiled.candidates = candidates;
        // Only the newest walk is ended. The result is added before finishing, because a finished
        // promise takes no more results.
        promises.back()->addResult(unfiled);
        promises.back()->finish();
        // waitingForHome() can still be false from before the result, and homeSettled() would then
        // return at once. These two rounds let the finished future's queued notifications run
        // first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return homeSettled(*model);
    }
};

std::vector<Note> homeTestNotes(const Workspace& workspace, const QStringList& paths)
{
    // The result follows the order of `paths` and not that of the workspace, since the sections'
    // row order is checked against it. A path the workspace does not know is dropped without a
    // word.
    std::vector<Note> found;
    for (const QString& path : paths)
        for (const Note& note : workspace.notes())
            if (note.relativePath == path)
                found.push_back(note);
    return found;
}

// One entry for each row, empty where a row has no tag, so the organise row shows up in the
// comparison too.
QStringList homeTags(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(parent); ++row)
        result << model.index(row, 0, parent).data(SidebarModel::TagRole).toString();
    return result;
}

} // namespace

class SidebarHomeSectionsTest : public SidebarTest {};

TEST_F(SidebarHomeSectionsTest, SectionsAboveTheTreeWithTaggedRows)
{
    // N1 is the newest and N7 the oldest, a day apart, which fixes the order expected under
    // "Recently changed".
    for (int i = 1; i <= 7; ++i)
        note(QStringLiteral("N%1.md").arg(i), i);
    note(QStringLiteral("Work/w.md"), 20);
    auto workspace = openWorkspace(8);
    SidebarView view(workspace.get());
    HomeTestWalks walks;
    // The view is the source's parent and deletes it, so the pointer stays usable for the rest of
    // the test.
    auto* source = new DigestHomeSource(&view, new HomeDigest(walks.walker()));
    view.setHomeSource(source);
    walks.model = view.model();
    ASSERT_TRUE(walks.settleLast(homeTestNotes(*workspace, {"N3.md", "Work/w.md"})));
    // Due at this very moment, so it is already past when the row is read and is emphasised as
    // overdue. Reminders make new sections, hence the second wait.
    source->digest().setReminders({NoteIndexReminder{"N5.md", "N5", QDateTime::currentDateTimeUtc(), {}, false}});
    const SidebarModel& model = *view.model();
    ASSERT_TRUE(homeSettled(model));

    EXPECT_EQ(keys(model).mid(0, 4), (QStringList{"coming", "unfiled", "recent", "folders"}));
    const QModelIndex coming = childWithKey(model, {}, QStringLiteral("coming"));
    EXPECT_EQ(coming.data().toString(), QStringLiteral("Coming up"));
    EXPECT_EQ(coming.data(SidebarModel::CountRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(homeTags(model, coming), QStringList{QStringLiteral("coming") + homeSep + QStringLiteral("N5.md")});
    EXPECT_TRUE(model.index(0, 0, coming).data(SidebarModel::EmphasiseOverdueRole).toBool());

    const QModelIndex unfiled = childWithKey(model, {}, QStringLiteral("unfiled"));
    EXPECT_EQ(unfiled.data().toString(), QStringLiteral("Not yet filed"));
    EXPECT_EQ(unfiled.data(SidebarModel::CountRole).toString(), QStringLiteral("2"));
    // Two notes and then the organise row, whose tag is empty and which the count of 2 leaves out.
    EXPECT_EQ(homeTags(model, unfiled), (QStringList{QStringLiteral("unfiled") + homeSep + QStringLiteral("N3.md"),
                                                     QStringLiteral("unfiled") + homeSep + QStringLiteral("Work/w.md"),
                                                     QString()}));

    const QModelIndex recent = childWithKey(model, {}, QStringLiteral("recent"));
    QStringList recentTags;
    // Of the eight notes, N5 is under "Coming up" and N3 and Work/w.md are waiting to be filed,
    // which leaves five. A note drawn by an earlier section is not repeated here.
    for (const char* path : {"N1.md", "N2.md", "N4.md", "N6.md", "N7.md"})
        recentTags << QStringLiteral("recent") + homeSep + QString::fromUtf8(path);
    EXPECT_EQ(homeTags(model, recent), recentTags);

    // Every root note is drawn by a section, so the tree lists only the folder; the filed-away note in it
    // keeps its bare tag there.
    const QModelIndex folders = childWithKey(model, {}, QStringLiteral("folders"));
    EXPECT_EQ(titles(model, folders), QStringList{"Work"});
    const QModelIndex work = model.index(0, 0, folders);
    // A folder's rows are loaded on demand, and no view has expanded this one. fetchMore() is not
    // const, hence the cast on a model that is itself not constant.
    const_cast<SidebarModel&>(model).fetchMore(work);
    EXPECT_EQ(homeTags(model, work), QStringList{"Work/w.md"});

    // Dragging a section row carries the bare path.
    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0, 0, coming)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), QStringLiteral("N5.md"));
}

TEST_F(SidebarHomeSectionsTest, TwelveNotesWaitingAreAllListedAndCounted)
{
    // U01 to U12, a day apart from newest to oldest and all in one folder, so being in a folder
    // does not keep a note out of the section.
    QStringList paths;
    for (int i = 1; i <= 12; ++i) {
        paths << QStringLiteral("Inbox/U%1.md").arg(i, 2, 10, QChar(u'0'));
        note(paths.back(), i);
    }
    auto workspace = openWorkspace(12);
    SidebarView view(workspace.get());
    HomeTestWalks walks;
    view.setHomeSource(new DigestHomeSource(&view, new HomeDigest(walks.walker())));
    walks.model = view.model();
    ASSERT_TRUE(walks.settleLast(homeTestNotes(*workspace, paths)));
    const SidebarModel& model = *view.model();
    const QModelIndex unfiled = childWithKey(model, {}, QStringLiteral("unfiled"));
    EXPECT_EQ(unfiled.data(SidebarModel::CountRole).toString(), QStringLiteral("12"));
    // Twelve notes and the organise row, which comes last at index 12. The section has no cap on
    // its rows.
    ASSERT_EQ(model.rowCount(unfiled), 13);
    EXPECT_EQ(model.index(12, 0, unfiled).data().toString(), QStringLiteral("Organise My Notes…"));
    // None of them is left for "Recently changed".
    EXPECT_FALSE(childWithKey(model, {}, QStringLiteral("recent")).isValid());
}

TEST_F(SidebarHomeSectionsTest, TheOrganiseRowFollowsTheAssistant)
{
    note(QStringLiteral("loose.md"));
    auto workspace = openWorkspace(1);
    SidebarView view(workspace.get());
    HomeTestWalks walks;
    view.setHomeSource(new DigestHomeSource(&view, new HomeDigest(walks.walker())));
    walks.model = view.model();
    ASSERT_TRUE(walks.settleLast(workspace->notes()));
    const SidebarModel& model = *view.model();
    // Looks the row up afresh each time, since an index kept from before a change of the assistant
    // could be out of date.
    const auto organiseRow = [&] {
        const QModelIndex unfiled = childWithKey(model, {}, QStringLiteral("unfiled"));
        return model.index(model.rowCount(unfiled) - 1, 0, unfiled);
    };
    // The sidebar's own assistant has no provider.
    EXPECT_EQ(organiseRow().data(Qt::ToolTipRole).toString(),
              QStringLiteral("Set up a provider in AI Settings… to organise"));
    EXPECT_FALSE(organiseRow().flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(organiseRow().data(SidebarModel::SymbolRole).toString(),
              QStringLiteral("square.grid.3x1.folder.badge.plus"));

    HomeTestAssistant assistant;
    view.setBrain(&assistant);
    struct Row {
        bool canAsk, streaming;
        const char* tooltip;
        bool enabled;
    };
    // Being unable to ask comes before being busy: the second case is streaming as well, yet still
    // gets the hint about the provider. Only ready and not streaming enables the row.
    const std::vector<Row> rows{
        {false, false, "Set up a provider in AI Settings… to organise", false},
        {false, true, "Set up a provider in AI Settings… to organise", false},
        {true, true, "Vesk is still answering", false},
        {true, false, "Organise My Notes — file these with the AI", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tooltip);
        // Each case checks just its own calls.
        assistant.calls.clear();
        assistant.set(row.canAsk, row.streaming);
        EXPECT_EQ(organiseRow().data(Qt::ToolTipRole).toString(), QString::fromUtf8(row.tooltip));
        EXPECT_EQ(bool(organiseRow().flags() & Qt::ItemIsEnabled), row.enabled);
        EXPECT_TRUE(organiseRow().data(SidebarModel::TagRole).toString().isEmpty());
        // Called directly, past the disabled row, so the command has to refuse by itself. When it
        // does run, the order counts: askVesk first, then organiseVault.
        view.organiseNotes();
        EXPECT_EQ(assistant.calls, row.enabled ? (QStringList{"askVesk", "organiseVault"}) : QStringList());
    }
}

TEST_F(SidebarHomeSectionsTest, NewNotesShowTogetherWithTheSectionsMadeFromThem)
{
    // Sections are made off the GUI thread. A new note at the vault root belongs in "Recently changed";
    // were the rows rebuilt before its sections arrived, it would show in the folder tree first (the old
    // sections do not draw it) and jump a moment later.
    note(QStringLiteral("Old.md"), 3);
    note(QStringLiteral("Work/w.md"), 5);
    auto workspace = openWorkspace(2);
    SidebarView view(workspace.get());
    const SidebarModel& model = *view.model();
    ASSERT_TRUE(homeSettled(model));
    // The sections may first settle without the notes in them, so "Recently changed" is waited for
    // before watching starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return childWithKey(model, {}, QStringLiteral("recent")).isValid(); }, 30000));

    // Where the new note was at one moment the rows settled.
    struct Seen {
        bool inTree = false;
        bool inRecent = false;
    };
    std::vector<Seen> settles;
    const QString fresh = QStringLiteral("Fresh.md");
    // Connected only after the first rows have settled, so the first entry recorded belongs to the
    // republish below.
    QObject::connect(&model, &SidebarModel::rowsSettled, &view, [&] {
        Seen seen;
        seen.inTree = homeTags(model, childWithKey(model, {}, QStringLiteral("folders"))).contains(fresh);
        seen.inRecent = homeTags(model, childWithKey(model, {}, QStringLiteral("recent")))
                            .contains(QStringLiteral("recent") + homeSep + fresh);
        settles.push_back(seen);
    });

    std::vector<Note> notes = workspace->notes();
    // A copy of a listed note with its identity replaced. No file is written, as the notes are
    // handed to the workspace directly.
    Note added = notes.front();
    added.relativePath = fresh;
    added.url = root + u'/' + fresh;
    added.title = QStringLiteral("Fresh");
    // A minute ahead of the clock, so it is newer than every other note and sure of a place among
    // the recent ones.
    added.modified = QDateTime::currentDateTimeUtc().addSecs(60);
    notes.insert(notes.begin(), added);
    workspace->setNotes(notes);
    ASSERT_TRUE(homeSettled(model));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settles.empty() && settles.back().inRecent; }, 30000));
    // Every recorded moment is checked and not just the last, because a short stay in the tree is
    // the very thing to catch.
    for (size_t i = 0; i < settles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(settles[i].inTree);
    }
    // The republish waited for the sections: the first rows after it already show the new note.
    EXPECT_TRUE(settles.front().inRecent);
}

namespace {

// Home sections the test publishes itself, at once.
class ScriptedHomeSource final : public SidebarHomeSource {
public:
    using SidebarHomeSource::SidebarHomeSource;
    const SidebarHomeSections& sections() const override { return m_value; }
    // Does nothing, like setReminders(), so the sections change only when the test publishes them.
    void refresh(const std::optional<Vault>&, const std::vector<Note>&) override {}
    void setReminders(const std::vector<NoteIndexReminder>&) override {}
    void publishUnfiled(const std::vector<Note>& unfiled)
    {
        // The new value is stored before the signal, because whoever hears it reads sections()
        // again. The test reads the rows right after this returns.
        m_value = SidebarHomeSections::make({}, {}, unfiled);
        Q_EMIT sectionsChanged();
    }

private:
    SidebarHomeSections m_value;
};

} // namespace

TEST_F(SidebarHomeSectionsTest, ARepublishedSectionMovesInsertsAndUpdatesOnlyWhatChanged)
{
    note(QStringLiteral("Work/w.md"), 1);
    auto workspace = openWorkspace(1);
    // Declared before the model, which is given a pointer to it, so it is destroyed after the
    // model.
    ScriptedHomeSource home;
    SidebarModel model(workspace.get(), &home);
    // Watches the model throughout the test and warns when its signals and its rows do not agree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<Note> base;
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        base.push_back(makeNote(QString::fromUtf8(name) + QStringLiteral(".md"), 10));
    const auto unfiledSection = [&] { return childWithKey(model, {}, QStringLiteral("unfiled")); };
    // Returns a copy, so changing it leaves `base` as it was. The path must be in the list, since
    // the search result is used unchecked.
    const auto noteAt = [&](const std::vector<Note>& from, const char* path) {
        return *std::find_if(from.begin(), from.end(),
                             [&](const Note& n) { return n.relativePath == QString::fromUtf8(path); });
    };
    // Three ways for a note to differ from `base`: F with a later date, A with another size but
    // the same date, and G with a path of its own.
    Note savedF = noteAt(base, "F.md");
    savedF.modified = savedF.modified.addSecs(600);
    Note grownA = noteAt(base, "A.md");
    grownA.size += 5;
    const Note g = makeNote(QStringLiteral("G.md"), 1);

    struct Row {
        const char* name;
        std::vector<Note> next;
        QStringList titles;  // the section's rows afterwards, the organise row last
        int inserted, removed, moved, changed; // row signals under the section
    };
    // The numbers are the fewest signals that lead from `base` to the new list. From A B C D E F
    // to B A C E G F, D is removed, G inserted, and a single move swaps A and B. In the last case
    // A counts once, so C, D, E and F are the four removed.
    const std::vector<Row> rows{
        {"the same notes again", base, {"A", "B", "C", "D", "E", "F"}, 0, 0, 0, 0},
        {"a saved note moves to the top", {savedF, base[0], base[1], base[2], base[3], base[4]},
         {"F", "A", "B", "C", "D", "E"}, 0, 0, 1, 1},
        {"a note changed in place", {grownA, base[1], base[2], base[3], base[4], base[5]},
         {"A", "B", "C", "D", "E", "F"}, 0, 0, 0, 1},
        {"one gone, one new, two swapped", {base[1], base[0], base[2], base[4], g, base[5]},
         {"B", "A", "C", "E", "G", "F"}, 1, 1, 1, 0},
        {"a note listed twice shows once", {base[0], base[0], base[1]}, {"A", "B"}, 0, 4, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the section back to `base` before anything is counted, so that each case stands
        // alone.
        home.publishUnfiled(base);
        const QModelIndex section = unfiledSection();
        ASSERT_TRUE(section.isValid());
        // Persistent indexes follow their row through moves and inserts and turn invalid when it
        // is removed, so they can show whether a row was kept or made anew.
        std::vector<std::pair<QPersistentModelIndex, QString>> before;
        for (int i = 0; i < model.rowCount(section); ++i) {
            const QModelIndex index = model.index(i, 0, section);
            before.emplace_back(index, index.data(SidebarModel::KeyRole).toString());
        }

        // Leaves out signals from other parts of the model, such as the tree. The section is
        // looked up again on each signal, because its own row may have moved.
        const auto under = [&](const QModelIndex& parent) { return parent == unfiledSection(); };
        // Inserted, removed and moved count rows, whereas changed counts signals, so a saved note
        // has to be announced exactly once.
        int inserted = 0, removed = 0, moved = 0, changed = 0;
        std::vector<QMetaObject::Connection> watching{
            QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                             [&](const QModelIndex& p, int first, int last) { inserted += under(p) ? last - first + 1 : 0; }),
            QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                             [&](const QModelIndex& p, int first, int last) { removed += under(p) ? last - first + 1 : 0; }),
            QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                             [&](const QModelIndex& p, int first, int last) { moved += under(p) ? last - first + 1 : 0; }),
            QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                             [&](const QModelIndex& topLeft) { changed += under(topLeft.parent()) ? 1 : 0; }),
        };
        home.publishUnfiled(row.next);
        // The slots refer to this round's counters, so they must be gone before the next round
        // starts.
        for (const QMetaObject::Connection& c : watching)
            QObject::disconnect(c);

        QStringList expected = row.titles;
        expected << QStringLiteral("Organise My Notes…");
        EXPECT_EQ(titles(model, unfiledSection()), expected);
        EXPECT_EQ(inserted, row.inserted);
        EXPECT_EQ(removed, row.removed);
        EXPECT_EQ(moved, row.moved);
        EXPECT_EQ(changed, row.changed);
        // Every row shows the note it was given, and rows that stayed kept their identity.
        for (int i = 0; i + 1 < model.rowCount(unfiledSection()); ++i) {
            // The loop stops before the last row, because the organise row holds no note.
            const QModelIndex index = model.index(i, 0, unfiledSection());
            const Note shown = index.data(SidebarModel::NoteRole).value<Note>();
            // Looked up as a whole note in the published list, not by path alone.
            EXPECT_NE(std::find(row.next.begin(), row.next.end(), shown), row.next.end()) << qPrintable(shown.relativePath);
            EXPECT_EQ(index.data(SidebarModel::TagRole).toString(), QStringLiteral("unfiled") + homeSep + shown.relativePath);
        }
        // Rows that were removed have invalid indexes and are passed over. The others must still
        // carry the key they had, which they would not if a row's content were overwritten with
        // its neighbour's.
        for (const auto& [kept, key] : before)
            if (kept.isValid())
                EXPECT_EQ(kept.data(SidebarModel::KeyRole).toString(), key);
    }
}
