/*
 * Checks how NotePaneModel loads, saves and follows notes, with the host, store, clock and disk
 * access replaced by fakes that a test controls. A test lists notes, selects one through the host,
 * and then types, saves or renames through the model; what the store received and what the ledger,
 * notice and selection became are the results. Downloads and disk looks do not finish by
 * themselves: their callbacks wait in queues until the test calls them, in whatever order it
 * wants. Some of the model's work is put off to a later event loop turn, so settle() comes before
 * checks of notices and markers. The last test leaves the model out and saves real files through
 * the vault store.
 */
#include "PaneTestSupport.h"

#include "Vault/VaultWriteError.h"
#include "Model/Links/LinksPaneModel.h"
#include "Model/Session/VaultSession.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::panetest;
using Kind = ForeignEdit::Outcome::Kind;

namespace {

// Members are destroyed in reverse order of declaration, so model goes before host, to which it
// was given a reference. Keep host declared above it.
class NotePaneTest : public testsupport::TempDirTest {
public:
    NotePaneTest() : TempDirTest(QStringLiteral("pane")) {}

    // Table-driven tests call this again for each row, so everything a row may have changed is put
    // back here. A new member that tests modify needs its reset here too, or one row leaks into
    // the next.
    void SetUp() override
    {
        // Has to run first: the root below is taken from the base fixture's dir.
        TempDirTest::SetUp();
        // The canonical path has symbolic links resolved, so a root reached through a link has one
        // spelling in url(), in the fake store and in the host's notes. Qt returns an empty string
        // for a path that does not exist, another reason for dir to be ready by now.
        root = QFileInfo(dir.path()).canonicalFilePath();
        // On a repeated SetUp the old model still refers to the old host, so it is destroyed
        // before the next line replaces that host. The first time this does nothing.
        model.reset();
        host = std::make_unique<FakeHost>();
        fresh.clear();
        looks.clear();
        statuses.clear();
        disk.clear();
        editing = false;
        flushes = 0;
        // A new store for each run, so saves, held texts, revisions and a test's own save function
        // do not carry over.
        host->fakeStore = std::make_unique<FakeStore>(root);
        NotePaneModel::Seams seams;
        // A note without an entry counts as an ordinary local file and loads at once through read.
        // Tests insert placeholder or downloading to send the load through readFresh instead.
        seams.status = [this](const QString& url) { return statuses.value(url, UbiquityStatus::notUbiquitous); };
        // A missing file gives nullopt, while a note whose text is empty gives an empty string;
        // value() alone would blur the two.
        seams.read = [this](const QString& url) -> std::optional<QString> {
            if (!disk.contains(url))
                return std::nullopt;
            return disk.value(url);
        };
        // The request is only recorded. The test ends it later by calling fresh[n].second, which
        // lets an older download finish after a newer one was started.
        seams.readFresh = [this](const QString& url, std::function<void(std::optional<FreshRead>, QString)> done) {
            fresh.push_back({url, std::move(done)});
        };
        // Queued like the downloads, so a test can change the text between the start of a look and
        // its answer.
        seams.look = [this](const QString& url, std::function<void(DiskLook)> done) {
            looks.push_back({url, std::move(done)});
        };
        // A fixed clock makes time-stamped names predictable: an image attached now is called
        // pasted-2026-03-01-093000.
        seams.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0)); };
        model = std::make_unique<NotePaneModel>(*host, seams);
        // The back pointer can be set only once the model exists, as the model's constructor needs
        // the host first. The unique_ptr keeps the ownership.
        host->model = model.get();
        // Plays the editor with its delayed save: the first function says whether an edit is
        // pending, the second flushes it. The flush clears editing before it calls editorSaved, so
        // a question asked during that save gets "nothing pending". It dereferences loadedPath(),
        // so a test may set editing only while a note is loaded.
        model->setEditor({[this] { return editing; }, [this] {
                              if (!editing)
                                  return;
                              ++flushes;
                              editing = false;
                              model->editorSaved(pendingEdit, *model->loadedPath());
                          }});
    }

    // The key used by disk and statuses, and also the real path for tests that look at files.
    QString url(const QString& path) const { return root + u'/' + path; }
    // Puts the note in the host's list and its text where the read seam finds it, without
    // selecting it. Order matters to some tests: the note added last is at the front of the host's
    // list. Calling it again for a path replaces the text in disk.
    void note(const QString& path, const QString& text)
    {
        host->add(path, root);
        disk.insert(url(path), text);
    }
    FakeStore& store() { return *host->fakeStore; }

    QString root;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<NotePaneModel> model;
    QHash<QString, UbiquityStatus> statuses;
    QHash<QString, QString> disk;
    // Downloads asked for and not yet answered, oldest first. Entries stay after their callback
    // has run, so indexes keep counting from the start of the test.
    std::vector<std::pair<QString, std::function<void(std::optional<FreshRead>, QString)>>> fresh;
    std::vector<std::pair<QString, std::function<void(DiskLook)>>> looks;
    // Together these describe the pending edit: while editing is true, a flush saves pendingEdit
    // and adds one to flushes.
    bool editing = false;
    QString pendingEdit;
    int flushes = 0;
};

// ---- The ledger over the eight outcomes, for the loaded note and for another one ----

struct OutcomeRow {
    // Names the row in the failure trace.
    const char* name;
    // What the fake store answers to the save, whatever text and path it is given.
    ForeignEdit::Outcome outcome;
    // For the loaded note:
    std::optional<QString> baseline;
    // What the pane shows afterwards. It differs from the saved "mine" where the outcome brought
    // in other text, as with diskWins and merged.
    QString text;
    // Empty means that the save must leave no notice at all.
    std::optional<SaveNotice::Kind> notice;
    QString noticePayload;
    // Set where the save moves the selection to another path; empty means that the selection stays
    // on the note.
    std::optional<QString> selectionAfter;
};

// Saves "mine" over a note read as "old", once for each outcome with the note open and once with
// another note open, sixteen passes in all. The open note must have its baseline, text and
// revision brought up to date, while a note that is not open must leave nothing behind in the
// ledger.
TEST_F(NotePaneTest, LedgerFollowsEveryOutcomeOfASave)
{
    // The baseline column follows what a.md now holds as far as the model knows: "disk" or "both"
    // when the outcome carried text, "mine" when the editor's text was stored. For noteTrashed it
    // stays "old", since nothing was written.
    const std::vector<OutcomeRow> rows = {
        {"diskWins", ForeignEdit::Outcome::diskWins("disk"), QStringLiteral("disk"), QStringLiteral("disk"), {}, {}, {}},
        {"merged", ForeignEdit::Outcome::merged("both"), QStringLiteral("both"), QStringLiteral("both"), {}, {}, {}},
        {"keptBoth", ForeignEdit::Outcome::keptBoth("a (conflict from another device).md"), QStringLiteral("mine"),
         QStringLiteral("mine"), SaveNotice::Kind::keptBoth, QStringLiteral("a (conflict from another device).md"), {}},
        {"followedMove", ForeignEdit::Outcome::followedMove("Archive/a.md", ForeignEdit::Outcome::wrote()),
         QStringLiteral("mine"), QStringLiteral("mine"), SaveNotice::Kind::followed, QStringLiteral("Archive/a.md"),
         QStringLiteral("Archive/a.md")},
        {"keptAsCopy", ForeignEdit::Outcome::keptAsCopy("a (recovered).md"), QStringLiteral("mine"),
         QStringLiteral("mine"), SaveNotice::Kind::recovered, QStringLiteral("a (recovered).md"),
         QStringLiteral("a (recovered).md")},
        {"wrote", ForeignEdit::Outcome::wrote(), QStringLiteral("mine"), QStringLiteral("mine"), {}, {}, {}},
        {"alreadyOnDisk", ForeignEdit::Outcome::alreadyOnDisk(), QStringLiteral("mine"), QStringLiteral("mine"), {}, {}, {}},
        {"noteTrashed", ForeignEdit::Outcome::noteTrashed(), QStringLiteral("old"), QStringLiteral("mine"), {}, {}, {}},
    };
    for (const bool loaded : {true, false}) {
        for (const OutcomeRow& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (loaded ? " loaded" : " not loaded"));
            // Ends the previous pass and starts a new one. The pairs balance with the SetUp that
            // gtest runs before the test body and the TearDown it runs after.
            TearDown();
            SetUp();
            note(QStringLiteral("a.md"), QStringLiteral("old"));
            note(QStringLiteral("b.md"), QStringLiteral("other"));
            host->select(loaded ? QStringLiteral("a.md") : QStringLiteral("b.md"));
            // With a.md open the pane has to show the text being saved, as it would after typing.
            // With b.md open its text equals the file's, so the pane itself has nothing to save.
            model->setText(loaded ? QStringLiteral("mine") : QStringLiteral("other"));
            if (!loaded)
                model->setText(QStringLiteral("other"));
            store().save = [&](const QString&, const QString&) { return row.outcome; };

            // None of the eight outcomes counts as a failure, not even noteTrashed. write()
            // returns false when the store throws, as the failed-save test shows.
            EXPECT_TRUE(model->write(QStringLiteral("mine"), QStringLiteral("a.md"), true));
            settle();

            if (loaded) {
                // The baseline handed to the store is the text read when the note was loaded, not
                // the text typed since. It is what lets a store tell a change made elsewhere from
                // the user's own.
                EXPECT_EQ(store().saves.back().baseline, std::optional<QString>(QStringLiteral("old")));
                // value() on a missing key gives an empty string, so contains() is asked first to
                // keep "no baseline" apart from "baseline of an empty note".
                EXPECT_EQ(model->ledger().baselines.contains(QStringLiteral("a.md"))
                              ? std::optional<QString>(model->ledger().baselines.value(QStringLiteral("a.md")))
                              : std::nullopt,
                          row.baseline);
                EXPECT_EQ(model->text(), row.text);
                // The revision after the pane's own save is marked as seen. Otherwise the next
                // diskRevisionChanged() would take that save for a change from outside and look at
                // the disk.
                EXPECT_EQ(model->ledger().seenRevision, store().diskRevision(QStringLiteral("a.md")));
            } else {
                // No baseline was ever read for a note that is not open, and none is kept after the save.
                EXPECT_EQ(store().saves.back().baseline, std::nullopt);
                EXPECT_FALSE(model->ledger().baselines.contains(QStringLiteral("a.md")));
                EXPECT_EQ(model->text(), QStringLiteral("other"));
            }
            if (row.notice) {
                ASSERT_TRUE(model->notice());
                EXPECT_EQ(model->notice()->kind, *row.notice);
                // The notice is filed under the path that was saved, even for followedMove, where
                // the new path is in the payload.
                EXPECT_EQ(model->notice()->notePath, QStringLiteral("a.md"));
                EXPECT_EQ(model->notice()->payload, row.noticePayload);
            } else {
                EXPECT_FALSE(model->notice());
            }
            // The selection follows only when it named the note that moved.
            if (row.selectionAfter && loaded) {
                EXPECT_EQ(host->selected, row.selectionAfter);
            } else {
                EXPECT_EQ(host->selected, loaded ? QStringLiteral("a.md") : QStringLiteral("b.md"));
            }
            // Text stays in unsaved only after a save that threw, so all eight outcomes leave it
            // empty.
            EXPECT_TRUE(model->ledger().unsaved.isEmpty());
        }
    }
}

// One save can both follow a move and keep two versions, but there is room for one notice. The
// kept-both one wins because it names a copy the user has to know about; the selection moves all
// the same.
TEST_F(NotePaneTest, FollowedMoveIntoKeptBothShowsOnlyTheKeptBothNoticeAndStillFollows)
{
    note(QStringLiteral("a.md"), QStringLiteral("old"));
    host->select(QStringLiteral("a.md"));
    store().save = [](const QString&, const QString&) {
        return ForeignEdit::Outcome::followedMove("Archive/a.md",
                                                  ForeignEdit::Outcome::keptBoth("Archive/a (conflict from another device).md"));
    };
    model->write(QStringLiteral("mine"), QStringLiteral("a.md"), true);
    settle();
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->kind, SaveNotice::Kind::keptBoth);
    // The inner outcome happened at the new place, so this notice carries the new path, unlike a
    // plain followedMove, whose notice stays under a.md.
    EXPECT_EQ(model->notice()->notePath, QStringLiteral("Archive/a.md"));
    EXPECT_EQ(host->selected, QStringLiteral("Archive/a.md"));
}

// ---- Failed saves hold the text ----

TEST_F(NotePaneTest, FailedSavesHoldTheTextAndRaiseTheirNotice)
{
    struct Row {
        const char* name;
        // Each of these throws, which is how a store reports that the text was not saved.
        std::function<ForeignEdit::Outcome()> save;
        SaveNotice::Kind kind;
        // Empty where the wording is not checked; the row then tests the notice's kind alone.
        QString sentence;
        // The baseline that the next attempt will be compared with.
        std::optional<QString> baselineAfter;
    };
    // An ordinary error and a newer version still downloading both leave the baseline at "old". In
    // the third row the other device's text was already kept as a copy, so "theirs" becomes the
    // baseline and a retry is not measured against "old" again.
    const std::vector<Row> rows = {
        {"write error", [] () -> ForeignEdit::Outcome { throw Error(QStringLiteral("The disk is full.")); },
         SaveNotice::Kind::failed, QStringLiteral("The disk is full."), QStringLiteral("old")},
        {"newer version", [] () -> ForeignEdit::Outcome { throw NewerVersionDownloading(QStringLiteral("a.md")); },
         SaveNotice::Kind::waiting, NewerVersionDownloading(QStringLiteral("a.md")).description(), QStringLiteral("old")},
        {"copy kept", [] () -> ForeignEdit::Outcome {
             // The second argument is the text that was put aside, and it comes back as the
             // baseline expected for this row.
             throw ForeignEdit::CopyKeptButSaveFailed(QStringLiteral("a (conflict from another device).md"),
                                                      QStringLiteral("theirs"), {}, QStringLiteral("No space."));
         },
         SaveNotice::Kind::failed, {}, QStringLiteral("theirs")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        note(QStringLiteral("a.md"), QStringLiteral("old"));
        host->select(QStringLiteral("a.md"));
        // Has to be made after SetUp, which replaces the model, and before the typing, so that the
        // count covers the typing and the failed save together.
        QSignalSpy holding(model.get(), &NotePaneModel::holding);
        store().save = [&](const QString&, const QString&) { return row.save(); };
        model->setText(QStringLiteral("mine"));
        EXPECT_FALSE(model->write(QStringLiteral("mine"), QStringLiteral("a.md"), true));
        settle();
        // The text is kept twice: in the ledger for the retry, and in the held-text store, which
        // is there for the case that the program is killed.
        EXPECT_EQ(model->ledger().unsaved.value(QStringLiteral("a.md")), QStringLiteral("mine"));
        EXPECT_EQ(store().held.value(QStringLiteral("a.md")), QStringLiteral("mine"));
        EXPECT_EQ(model->text(), QStringLiteral("mine"));
        EXPECT_EQ(model->ledger().baselines.value(QStringLiteral("a.md")), row.baselineAfter);
        EXPECT_EQ(holding.count(), 1);
        ASSERT_TRUE(model->notice());
        EXPECT_EQ(model->notice()->kind, row.kind);
        if (!row.sentence.isEmpty()) {
            EXPECT_EQ(model->notice()->payload, row.sentence);
        }

        // The next good save writes the text, clears the notice and releases the handle.
        QSignalSpy released(model.get(), &NotePaneModel::released);
        store().save = [](const QString&, const QString&) { return ForeignEdit::Outcome::wrote(); };
        // Takes no text: the model saves again what the ledger holds as unsaved.
        model->retrySave();
        settle();
        EXPECT_FALSE(model->notice());
        EXPECT_TRUE(model->ledger().unsaved.isEmpty());
        EXPECT_TRUE(store().held.isEmpty());
        EXPECT_EQ(released.count(), 1);
    }
}

// Every key is handed to the held-text store as the editor takes it, with no event loop turn in between: a
// kill right after a key still finds it held. Fast typing that never pauses is held key by key.
TEST_F(NotePaneTest, EveryTypedKeyIsHeldAsItIsTaken)
{
    const QString a = QStringLiteral("a.md");
    note(a, QStringLiteral("old"));
    host->select(a);
    // Typing goes on from the loaded text, so the first key gives "oldt". Text equal to the note's
    // own would not be held, as the next test shows.
    QString typed = QStringLiteral("old");
    for (const QChar key : QStringLiteral("typed fast")) {
        typed += key;
        model->setText(typed);
        EXPECT_EQ(store().held.value(a), typed);
    }
}

// Follows one note through typing, undoing, a good save and a failed one. Text is held while it
// differs from what the note is known to contain, and after a failed save even when it does not.
TEST_F(NotePaneTest, TypedTextIsHeldUntilItsSaveLands)
{
    const QString a = QStringLiteral("a.md");
    // Without a loaded note there is no path to hold the text under, so it is not held.
    model->setText(QStringLiteral("typed with nothing loaded"));
    settle();
    EXPECT_TRUE(store().held.isEmpty());

    note(a, QStringLiteral("old"));
    host->select(a);
    model->setText(QStringLiteral("old!"));
    EXPECT_EQ(store().held.value(a), QStringLiteral("old!"));
    model->setText(QStringLiteral("old")); // taken back: the note holds it
    EXPECT_TRUE(store().held.isEmpty());

    model->setText(QStringLiteral("mine"));
    EXPECT_EQ(store().held.value(a), QStringLiteral("mine"));
    // The road the editor's own delayed save takes. Once it succeeds, "mine" is the note's text
    // and the hold is released.
    model->editorSaved(QStringLiteral("mine"), a);
    settle();
    EXPECT_TRUE(store().held.isEmpty());

    // Text whose save failed stays held, with what is typed after it.
    store().save = [](const QString&, const QString&) -> ForeignEdit::Outcome {
        throw Error(QStringLiteral("The disk is full."));
    };
    model->setText(QStringLiteral("mine, more"));
    model->editorSaved(QStringLiteral("mine, more"), a);
    EXPECT_EQ(store().held.value(a), QStringLiteral("mine, more"));
    // "mine" is what the last good save wrote, so typing back to it would normally release the
    // hold, as "old" did above. Here a failed save is still open, so the hold stays and moves to
    // the newer text.
    model->setText(QStringLiteral("mine"));
    EXPECT_EQ(store().held.value(a), QStringLiteral("mine"));
    // The ledger keeps the text of the save that failed; typing alone does not change it.
    EXPECT_EQ(model->ledger().unsaved.value(a), QStringLiteral("mine, more"));
}

TEST_F(NotePaneTest, AnUnsavedNoticeIsClearedOnlyByASaveOfItsOwnNote)
{
    note(QStringLiteral("a.md"), QStringLiteral("A"));
    note(QStringLiteral("b.md"), QStringLiteral("B"));
    host->select(QStringLiteral("a.md"));
    // Answers by path, so a.md fails while b.md can be saved at the same time.
    store().save = [](const QString&, const QString& path) -> ForeignEdit::Outcome {
        if (path == u"a.md")
            throw NewerVersionDownloading(path);
        return ForeignEdit::Outcome::wrote();
    };
    model->write(QStringLiteral("A2"), QStringLiteral("a.md"), true);
    // b.md is saved without being selected. Its success must not remove the notice that speaks for
    // a.md.
    model->write(QStringLiteral("B2"), QStringLiteral("b.md"), true);
    settle();
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->kind, SaveNotice::Kind::waiting);
    // An empty function returns the fake store to its default answer, which the model takes as a
    // good save.
    store().save = {};
    model->write(QStringLiteral("A2"), QStringLiteral("a.md"), true);
    settle();
    EXPECT_FALSE(model->notice());

    // A kept-both notice outlives later good saves of the same note.
    store().save = [](const QString&, const QString&) { return ForeignEdit::Outcome::keptBoth("a 2.md"); };
    model->write(QStringLiteral("A3"), QStringLiteral("a.md"), true);
    store().save = {};
    model->write(QStringLiteral("A4"), QStringLiteral("a.md"), true);
    settle();
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->kind, SaveNotice::Kind::keptBoth);
    model->retrySave(); // does nothing for a kept-both notice
    // The saves so far are A2 (failed), B2, A2 again, A3 and A4, which makes five; a retry that
    // did something would be the sixth.
    EXPECT_EQ(store().saves.size(), 5u);
}

// Saves against a sync service that writes the note again and again raise one notice after another, each
// naming the copy its save made: the banner goes on naming every earlier copy that is still in the vault,
// until the user dismisses it.
TEST_F(NotePaneTest, ANoticeGoesOnNamingTheCopiesOfTheNoticesItTookThePlaceOf)
{
    const QString recovered = QStringLiteral("a (recovered).md");
    const QString conflict = QStringLiteral("a (conflict from another device).md");
    const QString conflict2 = QStringLiteral("a (conflict from another device 2).md");
    // Real files are needed here, because a copy is named only while it still exists in the vault.
    for (const QString& copy : {recovered, conflict, conflict2})
        testsupport::writeFile(url(copy), "copy\n");
    note(QStringLiteral("a.md"), QStringLiteral("A"));
    host->select(QStringLiteral("a.md"));
    QString copyOfSave;
    // Captured by reference, so the helper below chooses the copy of each save by changing the
    // variable, without installing a new function.
    store().save = [&copyOfSave](const QString&, const QString&) { return ForeignEdit::Outcome::keptBoth(copyOfSave); };
    const auto saveKeepingBoth = [&](const QString& copy) {
        copyOfSave = copy;
        model->write(QStringLiteral("A") + copy, QStringLiteral("a.md"), true);
        settle();
        ASSERT_TRUE(model->notice());
        EXPECT_EQ(model->notice()->kind, SaveNotice::Kind::keptBoth);
        EXPECT_EQ(model->notice()->payload, copy);
    };

    // Raises the first notice by another road than a save. It took no other's place, so its list
    // of further copies is empty.
    model->typedTextKept(QStringLiteral("a.md"), recovered);
    settle();
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->alsoKept.isEmpty());
    saveKeepingBoth(conflict);
    EXPECT_EQ(model->notice()->alsoKept, QStringList{recovered});
    saveKeepingBoth(conflict); // the same copy, written again: named once
    EXPECT_EQ(model->notice()->alsoKept, QStringList{recovered});
    // The payload is now conflict2, and the two copies named before it move to the list, oldest
    // first.
    saveKeepingBoth(conflict2);
    EXPECT_EQ(model->notice()->alsoKept, (QStringList{recovered, conflict}));

    // A copy gone from the vault is named no more; a failed save's notice names the rest too.
    ASSERT_TRUE(QFile::remove(url(recovered)));
    store().save = [](const QString&, const QString&) -> ForeignEdit::Outcome {
        throw Error(QStringLiteral("The disk is full."));
    };
    // The payload of a failed save is a sentence, not a copy, so the last copy joins the list as
    // well. Of the three, recovered is gone from the disk, which leaves conflict and conflict2.
    model->write(QStringLiteral("A5"), QStringLiteral("a.md"), true);
    settle();
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->kind, SaveNotice::Kind::failed);
    EXPECT_EQ(model->notice()->alsoKept, (QStringList{conflict, conflict2}));
    // The save goes through: the banner names the copies again, as the notice of the last one did.
    store().save = {};
    // A good save ends the failure but not the banner: conflict2 becomes the payload again and
    // leaves the list, so no copy is named twice.
    model->write(QStringLiteral("A5"), QStringLiteral("a.md"), true);
    settle();
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->kind, SaveNotice::Kind::keptBoth);
    EXPECT_EQ(model->notice()->payload, conflict2);
    EXPECT_EQ(model->notice()->alsoKept, QStringList{conflict});

    // Once dismissed, a later notice names its own copy alone.
    model->dismissNotice();
    store().save = [&copyOfSave](const QString&, const QString&) { return ForeignEdit::Outcome::keptBoth(copyOfSave); };
    // conflict2 is still on the disk at this point, so the empty list below comes from the
    // dismissal and not from a missing file.
    saveKeepingBoth(conflict);
    EXPECT_TRUE(model->notice()->alsoKept.isEmpty());
}

// Covers the last attempt before the vault is left. It runs with waiting off, so that leaving is
// not held up, and returns the names of the notes that still could not be saved.
TEST_F(NotePaneTest, RetryBeforeLeavingSavesWithoutWaitingAndNamesWhatIsStillUnsaved)
{
    EXPECT_TRUE(model->retryHeldBeforeLeaving().isEmpty());
    EXPECT_TRUE(store().saves.empty());
    store().save = [](const QString&, const QString&) -> ForeignEdit::Outcome { throw Error(QStringLiteral("No.")); };
    // Zeta is written first although Alpha is expected first below, which shows that the names
    // come back sorted rather than in order of failure. Folder and extension are left out of them.
    model->write(QStringLiteral("z"), QStringLiteral("b/Zeta.md"), true);
    model->write(QStringLiteral("a"), QStringLiteral("a/Alpha.md"), true);
    store().saves.clear();
    EXPECT_EQ(model->retryHeldBeforeLeaving(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
    ASSERT_EQ(store().saves.size(), 2u);
    EXPECT_FALSE(store().saves[0].waiting);
    EXPECT_FALSE(store().saves[1].waiting);
}

// Held text gets one more attempt when the user leaves its note and another on the return. Both
// fail here, and the text must survive each time.
TEST_F(NotePaneTest, LeavingANoteWithHeldTextWritesItOnceWaiting)
{
    note(QStringLiteral("a.md"), QStringLiteral("A"));
    note(QStringLiteral("b.md"), QStringLiteral("B"));
    host->select(QStringLiteral("a.md"));
    store().save = [](const QString&, const QString&) -> ForeignEdit::Outcome { throw Error(QStringLiteral("No.")); };
    model->write(QStringLiteral("A2"), QStringLiteral("a.md"), true);
    // Forgets the save above, so that the count below covers only what leaving the note causes.
    store().saves.clear();
    host->select(QStringLiteral("b.md"));
    ASSERT_EQ(store().saves.size(), 1u);
    EXPECT_EQ(store().saves[0].text, QStringLiteral("A2"));
    EXPECT_TRUE(store().saves[0].waiting);
    // Coming back shows the held text, not the file's, and saves it at once.
    store().saves.clear();
    // The file still says "A", but the unsaved "A2" takes precedence. Showing the file's text
    // would hide what the user typed.
    host->select(QStringLiteral("a.md"));
    EXPECT_EQ(model->text(), QStringLiteral("A2"));
    EXPECT_TRUE(model->state().isLoaded());
    ASSERT_EQ(store().saves.size(), 1u);
    EXPECT_EQ(store().saves[0].text, QStringLiteral("A2"));
}

// A hold of typing that lands under the note's old path after another program moved the note is dropped when
// the pane follows the note to its new path; held text whose save failed is kept.
TEST_F(NotePaneTest, FollowingAMovedNoteLeavesNoHeldTextUnderItsOldPath)
{
    note(QStringLiteral("a.md"), QStringLiteral("A"));
    host->select(QStringLiteral("a.md"));
    model->editorSaved(QStringLiteral("A typed"), QStringLiteral("a.md"));
    // Written straight into the store to imitate a hold that arrives after the save of the same
    // text had already released it.
    store().held.insert(QStringLiteral("a.md"), QStringLiteral("A typed")); // the late hold
    note(QStringLiteral("b.md"), QStringLiteral("A typed"));
    host->select(QStringLiteral("b.md"));
    EXPECT_FALSE(store().held.contains(QStringLiteral("a.md")));

    store().save = [](const QString&, const QString&) -> ForeignEdit::Outcome { throw Error(QStringLiteral("No.")); };
    // This save fails, so b.md has unsaved text in the ledger. That is the difference from a.md
    // above, and the reason its hold survives the move to c.md.
    model->write(QStringLiteral("B2"), QStringLiteral("b.md"), true);
    store().held.insert(QStringLiteral("b.md"), QStringLiteral("B2"));
    note(QStringLiteral("c.md"), QStringLiteral("C"));
    host->select(QStringLiteral("c.md"));
    EXPECT_EQ(store().held.value(QStringLiteral("b.md")), QStringLiteral("B2"));
}

TEST_F(NotePaneTest, TheEditorsSaveIsDroppedUnlessTheNoteIsLoaded)
{
    note(QStringLiteral("a.md"), QStringLiteral("A"));
    statuses.insert(url(QStringLiteral("a.md")), UbiquityStatus::placeholder);
    host->select(QStringLiteral("a.md"));
    EXPECT_EQ(model->state().kind, LoadState::Kind::downloading);
    // Nothing of a.md has been read yet, so there is no baseline to save against, and the text may
    // belong to the note shown before.
    model->editorSaved(QStringLiteral("late"), QStringLiteral("a.md"));
    EXPECT_TRUE(store().saves.empty());
}

// ---- Loading ----

TEST_F(NotePaneTest, StaleDownloadsAreDroppedByPathAndToken)
{
    note(QStringLiteral("A.md"), QStringLiteral("A on disk"));
    note(QStringLiteral("B.md"), QStringLiteral("B on disk"));
    // Marked as a placeholder, A.md is loaded through readFresh, while B.md has no entry and is
    // read at once.
    statuses.insert(url(QStringLiteral("A.md")), UbiquityStatus::placeholder);
    host->select(QStringLiteral("A.md"));
    EXPECT_EQ(model->state().kind, LoadState::Kind::downloading);
    host->select(QStringLiteral("B.md"));
    EXPECT_EQ(model->text(), QStringLiteral("B on disk"));
    host->select(QStringLiteral("A.md"));
    // Both requests are for A.md, one for each time it was selected, so the path alone cannot tell
    // them apart.
    ASSERT_EQ(fresh.size(), 2u);

    // The first download ends now: same path again, but an older token.
    fresh[0].second(FreshRead{QStringLiteral("first"), false}, {});
    EXPECT_EQ(model->state().kind, LoadState::Kind::downloading);
    // While A.md downloads, the text of the note shown before stays in the model; the state says
    // that it is not A.md's.
    EXPECT_EQ(model->text(), QStringLiteral("B on disk"));

    const int generation = model->loadGeneration();
    // The flag marks the text as an older copy. It is shown all the same, but the path is recorded
    // and the store is asked to await the newer version.
    fresh[1].second(FreshRead{QStringLiteral("second"), true}, {});
    EXPECT_TRUE(model->state().isLoaded());
    EXPECT_EQ(model->text(), QStringLiteral("second"));
    EXPECT_EQ(model->loadGeneration(), generation + 1);
    EXPECT_EQ(model->olderCopyPath(), QStringLiteral("A.md"));
    EXPECT_EQ(store().awaited, QStringList{QStringLiteral("A.md")});
}

TEST_F(NotePaneTest, ADownloadThatEndsAfterLeavingChangesNothingAndFailuresSayWhy)
{
    note(QStringLiteral("A.md"), QStringLiteral("A"));
    note(QStringLiteral("B.md"), QStringLiteral("B"));
    statuses.insert(url(QStringLiteral("A.md")), UbiquityStatus::downloading);
    host->select(QStringLiteral("A.md"));
    host->select(QStringLiteral("B.md"));
    // This answer is for A.md while B.md is open, so it is dropped because of its path.
    fresh[0].second(FreshRead{QStringLiteral("late"), false}, {});
    EXPECT_EQ(model->text(), QStringLiteral("B"));

    host->select(QStringLiteral("A.md"));
    // An answer without text means that the file is gone, and the model words the message itself,
    // with the note's name "A". An answer that is missing altogether, as further below, brings its
    // own message, which is shown unchanged.
    fresh[1].second(FreshRead{std::nullopt, false}, {});
    EXPECT_EQ(model->state(), LoadState::failed(QStringLiteral("A no longer exists on disk.")));

    // Try Again reloads although the path is recorded.
    model->tryAgain();
    ASSERT_EQ(fresh.size(), 3u);
    fresh[2].second(std::nullopt, QStringLiteral("“A.md” hasn't finished downloading from iCloud yet."));
    EXPECT_EQ(model->state(), LoadState::failed(QStringLiteral("“A.md” hasn't finished downloading from iCloud yet.")));
}

TEST_F(NotePaneTest, LoadingWhileIdleDropsOtherBaselinesAndRecordsTheArrival)
{
    note(QStringLiteral("a.md"), QStringLiteral("A"));
    note(QStringLiteral("b.md"), QStringLiteral("B"));
    host->select(QStringLiteral("a.md"));
    EXPECT_EQ(model->title(), QStringLiteral("a"));
    host->select(QStringLiteral("b.md"));
    // Nothing of a.md was unsaved, so its baseline goes when b.md loads. The next load reads the
    // file again, and an old baseline would only mislead a later save.
    EXPECT_EQ(model->ledger().baselines.keys(), QStringList{QStringLiteral("b.md")});
    EXPECT_EQ(store().arrivals, (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md")}));
    host->select(std::nullopt);
    EXPECT_EQ(model->state(), LoadState::idle());
    EXPECT_FALSE(model->loadedPath());
}

// ---- Following the disk ----

TEST_F(NotePaneTest, FollowingTheDiskReloadsInPlaceFlushesOrSaves)
{
    note(QStringLiteral("a.md"), QStringLiteral("one"));
    host->select(QStringLiteral("a.md"));
    const int generation = model->loadGeneration();

    // Nothing announced: no look.
    model->diskRevisionChanged();
    EXPECT_TRUE(looks.empty());

    // An announced change with nothing unsaved: a look, applied in place.
    ++store().revisions[QStringLiteral("a.md")];
    model->diskRevisionChanged();
    ASSERT_EQ(looks.size(), 1u);
    looks[0].second(DiskLook{DiskLook::Kind::current, QStringLiteral("two")});
    EXPECT_EQ(model->text(), QStringLiteral("two"));
    // Text and baseline have to move together. With the baseline left at "one", the freshly loaded
    // "two" would count as unsaved typing.
    EXPECT_EQ(model->ledger().baselines.value(QStringLiteral("a.md")), QStringLiteral("two"));
    EXPECT_EQ(model->loadGeneration(), generation); // the caret stays on the same words

    // A change while an edit is pending flushes it through the save road instead.
    editing = true;
    pendingEdit = QStringLiteral("two typed");
    ++store().revisions[QStringLiteral("a.md")];
    model->diskRevisionChanged();
    // The fixture's flush function ran once and saved pendingEdit. No second look was started, so
    // the count of looks stays at one.
    EXPECT_EQ(flushes, 1);
    ASSERT_EQ(store().saves.size(), 1u);
    EXPECT_EQ(store().saves[0].text, QStringLiteral("two typed"));
    EXPECT_EQ(looks.size(), 1u);

    // Text that differs from the baseline without a pending edit is saved, waiting.
    model->setText(QStringLiteral("three"));
    // The flush made "two typed" the baseline, so "three" counts as unsaved, and it is saved
    // although no new revision was announced.
    model->applicationActivated();
    ASSERT_EQ(store().saves.size(), 2u);
    EXPECT_EQ(store().saves[1].text, QStringLiteral("three"));
    EXPECT_TRUE(store().saves[1].waiting);
    EXPECT_EQ(looks.size(), 1u);
}

TEST_F(NotePaneTest, ALookIsDroppedWhenTheTextMovedOnAndMarksAnOlderCopy)
{
    note(QStringLiteral("a.md"), QStringLiteral("one"));
    host->select(QStringLiteral("a.md"));
    // Coming back to the application starts a look even though no revision has changed.
    model->applicationActivated();
    ASSERT_EQ(looks.size(), 1u);
    model->setText(QStringLiteral("typed meanwhile"));
    looks[0].second(DiskLook{DiskLook::Kind::current, QStringLiteral("disk")});
    EXPECT_EQ(model->text(), QStringLiteral("typed meanwhile"));

    // Back to the baseline, so that the next activation looks at the disk instead of saving.
    model->setText(QStringLiteral("one"));
    model->applicationActivated();
    ASSERT_EQ(looks.size(), 2u);
    // This answer carries no text, so the pane keeps what it shows and only marks it as an older
    // copy.
    looks[1].second(DiskLook{DiskLook::Kind::outOfDate, std::nullopt});
    EXPECT_EQ(model->text(), QStringLiteral("one"));
    EXPECT_EQ(model->olderCopyPath(), QStringLiteral("a.md"));
    EXPECT_EQ(store().awaited, QStringList{QStringLiteral("a.md")});

    // A successful write clears the marker on the next turn.
    model->write(QStringLiteral("one"), QStringLiteral("a.md"), true);
    EXPECT_EQ(model->olderCopyPath(), QStringLiteral("a.md"));
    settle();
    EXPECT_FALSE(model->olderCopyPath());
}

// ---- Title ----

TEST_F(NotePaneTest, CommittingATitleRenamesOnlyARealChange)
{
    note(QStringLiteral("Plan- Q3.md"), QStringLiteral("x"));
    host->select(QStringLiteral("Plan- Q3.md"));
    // Accepts any name, so an unwanted rename would show up in host->renames.
    host->rename = [](const Note&, const QString& name) { return std::optional<QString>(name + QStringLiteral(".md")); };
    // None of these is a new name: blank text, the same name, the same name with spaces around it,
    // a colon that becomes "-" in the file name, and an untitled name, which counts as no title.
    // Each time the field goes back to "Plan- Q3".
    for (const QString& typed : {QStringLiteral("  \n "), QStringLiteral("Plan- Q3"), QStringLiteral(" Plan- Q3 "),
                                 QStringLiteral("Plan: Q3"), QStringLiteral("Untitled 4")}) {
        SCOPED_TRACE(typed.toStdString());
        model->setTitle(typed);
        model->commitTitle();
        EXPECT_EQ(model->title(), QStringLiteral("Plan- Q3"));
    }
    EXPECT_TRUE(host->renames.empty());

    // A change of case alone is a real change, so the comparison with the old name must respect
    // case.
    model->setTitle(QStringLiteral("plan- q3"));
    model->commitTitle();
    ASSERT_EQ(host->renames.size(), 1u);
    EXPECT_EQ(model->loadedPath(), QStringLiteral("plan- q3.md"));
    EXPECT_EQ(model->title(), QStringLiteral("plan- q3"));
}

TEST_F(NotePaneTest, ARenameMovesTheLedgerAndHeldTextToTheNewPath)
{
    note(QStringLiteral("Old.md"), QStringLiteral("x"));
    host->select(QStringLiteral("Old.md"));
    store().save = [](const QString&, const QString&) -> ForeignEdit::Outcome { throw Error(QStringLiteral("No.")); };
    // The failed save leaves entries for Old.md in unsaved, baselines and the held store, so the
    // rename has all three to move. An entry left under the old path would lose track of the text.
    model->write(QStringLiteral("held"), QStringLiteral("Old.md"), true);
    host->rename = [](const Note&, const QString&) { return std::optional<QString>(QStringLiteral("New.md")); };
    model->setTitle(QStringLiteral("New"));
    model->commitTitle();
    EXPECT_EQ(model->ledger().unsaved.keys(), QStringList{QStringLiteral("New.md")});
    EXPECT_EQ(model->ledger().baselines.keys(), QStringList{QStringLiteral("New.md")});
    EXPECT_EQ(store().held.keys(), QStringList{QStringLiteral("New.md")});

    // A refused rename puts the name back.
    host->rename = [](const Note&, const QString&) { return std::nullopt; };
    // The rename function above only returned a path and did not touch the host's list, so the
    // renamed note is added by hand before the next rename.
    host->add(QStringLiteral("New.md"), root);
    model->setTitle(QStringLiteral("Taken"));
    model->commitTitle();
    EXPECT_EQ(model->title(), QStringLiteral("New"));
    EXPECT_EQ(model->loadedPath(), QStringLiteral("New.md"));
}

TEST_F(NotePaneTest, UntitledNotesShowAnEmptyTitleAndLeavingThemOffersATitle)
{
    // Long enough to be offered a title. The rows that expect no offer each change one condition.
    const QString enough = QStringLiteral("Twelve letters here in the body");
    struct Row {
        const char* name;
        std::function<void(NotePaneTest&)> arrange;
        // Where the user is going; empty means that nothing is selected next.
        std::optional<QString> arriving;
        bool offered;
    };
    // Leaving for another note or for nothing gives an offer, leaving for a saved page does not.
    // In "too little text" the long value sits in the front matter, which does not count, so only
    // "short" is left.
    const std::vector<Row> rows = {
        {"offered", [](NotePaneTest&) {}, QStringLiteral("b.md"), true},
        {"to nothing", [](NotePaneTest&) {}, std::nullopt, true},
        {"to a page", [](NotePaneTest&) {}, QStringLiteral("page.html"), false},
        {"too little text", [](NotePaneTest& t) { t.model->setText(QStringLiteral("---\nk: a long value here\n---\nshort")); },
         QStringLiteral("b.md"), false},
        // Titling sends the body without images, link targets, headings and list markers: a body that is only
        // those has nothing to name the note by.
        {"only an image and a heading",
         [](NotePaneTest& t) { t.model->setText(QStringLiteral("# Holiday\n![](attachments/holiday-photo.png)\n")); },
         QStringLiteral("b.md"), false},
        {"assistant unavailable", [](NotePaneTest& t) { t.host->canAsk = false; }, QStringLiteral("b.md"), false},
        {"declined before", [](NotePaneTest& t) { t.host->declined << QStringLiteral("Untitled 2.md"); },
         QStringLiteral("b.md"), false},
        {"already proposed", [](NotePaneTest& t) { t.host->pendingProposal = QStringLiteral("Untitled 2.md"); },
         QStringLiteral("b.md"), false},
        {"note gone", [](NotePaneTest& t) { t.host->list.erase(t.host->list.begin()); }, QStringLiteral("b.md"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        note(QStringLiteral("b.md"), QStringLiteral("B"));
        // Added last, so it comes first in the host's list; the "note gone" row relies on that
        // when it erases the first entry.
        note(QStringLiteral("Untitled 2.md"), enough);
        host->select(QStringLiteral("Untitled 2.md"));
        EXPECT_EQ(model->title(), QString());
        row.arrange(*this);
        // Called directly instead of through a selection, so that the row decides where the user
        // is going.
        model->offerTitle(model->loadedPath(), row.arriving);
        EXPECT_EQ(host->proposals.size(), row.offered ? 1u : 0u);
        if (row.offered) {
            EXPECT_EQ(host->proposals[0], std::make_pair(QStringLiteral("Untitled 2.md"), QStringLiteral("Untitled 2|") + enough));
        }
    }
}

TEST_F(NotePaneTest, TypingANameIntoAnUntitledNoteThenLeavingRenamesWithoutAnOffer)
{
    note(QStringLiteral("b.md"), QStringLiteral("B"));
    note(QStringLiteral("Untitled.md"), QStringLiteral("Twelve letters here in the body"));
    host->select(QStringLiteral("Untitled.md"));
    host->rename = [this](const Note&, const QString&) {
        // Untitled.md was added last and is therefore the front entry. The list has to show the
        // new name, since an entry still called Untitled could be offered a title.
        host->list.front().relativePath = QStringLiteral("Groceries.md");
        return std::optional<QString>(QStringLiteral("Groceries.md"));
    };
    model->setTitle(QStringLiteral("Groceries"));
    // The title is typed but not committed. Leaving with the field focused has to commit it, and
    // that rename comes before the question whether to offer a title.
    model->setTitleFocused(true);
    host->select(QStringLiteral("b.md"));
    EXPECT_EQ(host->renames.size(), 1u);
    EXPECT_TRUE(host->proposals.empty());
}

// ---- Links and attachments ----

TEST_F(NotePaneTest, FollowingALinkOpensTheNoteItNamesBeforeCreatingOne)
{
    note(QStringLiteral("Projects/Plan.md"), QStringLiteral("p"));
    note(QStringLiteral("Ideas.md"), QStringLiteral("i"));
    note(QStringLiteral("Current.md"), QStringLiteral("c"));
    host->select(QStringLiteral("Current.md"));
    for (const auto& [target, expected] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("plan"), QStringLiteral("Projects/Plan.md")},
             {QStringLiteral("Plan.md"), QStringLiteral("Projects/Plan.md")},
             {QStringLiteral("Projects/Plan"), QStringLiteral("Projects/Plan.md")},
             {QStringLiteral("projects/plan.md"), QStringLiteral("Projects/Plan.md")},
             {QStringLiteral("IDEAS"), QStringLiteral("Ideas.md")}}) {
        SCOPED_TRACE(target.toStdString());
        // The previous target moved the selection, so each one starts again from the same note.
        host->select(QStringLiteral("Current.md"));
        model->openOrCreate(target);
        EXPECT_EQ(host->selected, expected);
    }
    // Creating a note would reload the host, so zero reloads means that each target found an
    // existing note. The two names below are those a doubled extension or a slash turned into "-"
    // would have produced.
    EXPECT_EQ(host->reloads, 0);
    EXPECT_FALSE(QFileInfo::exists(url(QStringLiteral("Plan.md.md"))));
    EXPECT_FALSE(QFileInfo::exists(url(QStringLiteral("Projects-Plan.md"))));
}

// Ctrl-click opens the note the index resolves the link to (and its backlinks show), not the newest note of
// that name: case twins, a copied vault beside notes of the same names, paths from the note's folder.
TEST_F(NotePaneTest, FollowingALinkOpensTheNoteTheBacklinksShow)
{
    const QString copy = QStringLiteral("Imported/Obsidian 2025-03-01/");
    note(QStringLiteral("Plugins/bookfusion.md"), QStringLiteral("Developed by: [[BookFusion]]"));
    note(QStringLiteral("People/BookFusion.md"), QStringLiteral("Author of: [[bookfusion|BookFusion]]"));
    note(copy + QStringLiteral("Projects/Plan.md"), QStringLiteral("theirs"));
    note(copy + QStringLiteral("Index.md"), QStringLiteral("[[Plan]]"));
    note(QStringLiteral("C/y.md"), QStringLiteral("y"));
    note(QStringLiteral("A/B/x.md"), QStringLiteral("[[../../C/y]]"));
    note(QStringLiteral("Plan.md"), QStringLiteral("mine, and the newest"));
    struct Row {
        QString from;
        QString target;
        QString expected;
    };
    // The first two rows differ from each other only in case, and the exact spelling wins. The
    // third stays inside the copied vault although the Plan.md at the top is newer. The fourth
    // climbs two folders from A/B and then enters C.
    const std::vector<Row> rows = {
        {QStringLiteral("People/BookFusion.md"), QStringLiteral("bookfusion"), QStringLiteral("Plugins/bookfusion.md")},
        {QStringLiteral("Plugins/bookfusion.md"), QStringLiteral("BookFusion"), QStringLiteral("People/BookFusion.md")},
        {copy + QStringLiteral("Index.md"), QStringLiteral("Plan"), copy + QStringLiteral("Projects/Plan.md")},
        {QStringLiteral("A/B/x.md"), QStringLiteral("../../C/y"), QStringLiteral("C/y.md")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target.toStdString());
        host->select(row.from);
        // Links are resolved from the loaded note, so the result means nothing unless this one is
        // loaded.
        ASSERT_EQ(model->loadedPath(), row.from);
        model->openOrCreate(row.target);
        EXPECT_EQ(host->selected, row.expected);
    }
    EXPECT_EQ(host->reloads, 0);

    // A path from the note's folder that no note answers to creates the note at that path.
    QDir().mkpath(url(QStringLiteral("A/B")));
    // Plays the rescan that follows a creation: the new note has to be in the host's list before
    // it can be selected.
    host->onReload = [this] { host->add(QStringLiteral("A/B/z.md"), root); };
    host->select(QStringLiteral("A/B/x.md"));
    model->openOrCreate(QStringLiteral("./z"));
    EXPECT_EQ(host->selected, QStringLiteral("A/B/z.md"));
    EXPECT_TRUE(QFileInfo::exists(url(QStringLiteral("A/B/z.md"))));
}

TEST_F(NotePaneTest, FollowingALinkToAMissingNoteCreatesItAtTheTop)
{
    QDir().mkpath(url(QStringLiteral("Deep")));
    note(QStringLiteral("Deep/Current.md"), QStringLiteral("c"));
    host->select(QStringLiteral("Deep/Current.md"));
    host->onReload = [this] {
        for (const QString& name : QDir(root).entryList({QStringLiteral("*.md")}, QDir::Files))
            if (!host->note(name))
                host->add(name, root);
    };
    // A bare name goes to the top of the vault, not into Deep, where the current note is. The file
    // starts with the name as its heading.
    model->openOrCreate(QStringLiteral("Fresh Idea"));
    EXPECT_EQ(host->selected, QStringLiteral("Fresh Idea.md"));
    EXPECT_EQ(testsupport::readFile(url(QStringLiteral("Fresh Idea.md"))), QByteArray("# Fresh Idea\n\n"));

    model->openOrCreate(QStringLiteral("Later.md"));
    EXPECT_EQ(host->selected, QStringLiteral("Later.md"));
    EXPECT_FALSE(QFileInfo::exists(url(QStringLiteral("Later.md.md"))));

    host->hasVault = false;
    host->select(QStringLiteral("Deep/Current.md"));
    // Without a vault there is nowhere to create the note, so the selection stays as it was.
    model->openOrCreate(QStringLiteral("Nowhere"));
    EXPECT_EQ(host->selected, QStringLiteral("Deep/Current.md"));
}

// The links pane's "create the missing note" makes the note where Ctrl-click on the link does: a path from
// the note's folder is read from there, a folder written in the link is where the note goes, and a note
// extension is not doubled.
TEST_F(NotePaneTest, FollowingALinkToAMissingNoteCreatesItWhereTheLinksPaneSays)
{
    QDir().mkpath(url(QStringLiteral("A/B")));
    note(QStringLiteral("A/B/x.md"), QStringLiteral("x"));
    host->onReload = [this] {
        // Searches the folders below as well, since most of these targets are created in one.
        QDirIterator files(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = QDir(root).relativeFilePath(files.next());
            if (!host->note(path))
                host->add(path, root);
        }
    };
    // From A/B/x.md, "../C/y" climbs one level to A/C/y.md and "../../C/w.md" climbs two to
    // C/w.md. "Projects/Plan" has no leading dots, so it counts from the top of the vault. Only
    // A/B was made beforehand; the other folders are created along with the note.
    for (const auto& [target, expected] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("../C/y"), QStringLiteral("A/C/y.md")},
             {QStringLiteral("../../C/w.md"), QStringLiteral("C/w.md")},
             {QStringLiteral("./z"), QStringLiteral("A/B/z.md")},
             {QStringLiteral("Projects/Plan"), QStringLiteral("Projects/Plan.md")},
             {QStringLiteral("Later.md"), QStringLiteral("Later.md")}}) {
        SCOPED_TRACE(target.toStdString());
        host->select(QStringLiteral("A/B/x.md"));
        model->openOrCreate(target);
        EXPECT_EQ(host->selected, expected);
        EXPECT_TRUE(QFileInfo::exists(url(expected)));
        // The links pane works out the place by its own function, and both must agree, or its
        // message would promise a file other than the one created.
        const std::optional<LinksPaneModel::CreationTarget> place =
            LinksPaneModel::vaultRelativeTarget(target, QStringLiteral("A/B/x.md"));
        ASSERT_TRUE(place);
        // The name comes without its extension, and the folder is empty at the top of the vault,
        // where a slash must not be put in front.
        EXPECT_EQ((place->folder.isEmpty() ? QString() : place->folder + u'/') + place->name + QStringLiteral(".md"),
                  expected);
        EXPECT_EQ(LinksPaneModel::creationMessage(target, QStringLiteral("A/B/x.md")),
                  QStringLiteral("Vesk will add ") + expected
                      + QStringLiteral(" to your vault and open it. Every link waiting on that name resolves once the "
                                       "file exists."));
    }
}

TEST_F(NotePaneTest, ALinkToAMissingPageSaysSoAndCreatesNothing)
{
    note(QStringLiteral("Current.md"), QStringLiteral("c"));
    host->select(QStringLiteral("Current.md"));
    // A target ending in .html means a saved page, which cannot be created like a note, so the
    // user gets a message instead.
    model->openOrCreate(QStringLiteral("clip.html"));
    EXPECT_EQ(host->folderError,
              QStringLiteral("No page named “clip.html” is in this note's folder or at the top of the vault."));
    host->documents << QStringLiteral("saved.html");
    model->openOrCreate(QStringLiteral("saved.html"));
    EXPECT_EQ(host->selected, QStringLiteral("saved.html"));
}

TEST_F(NotePaneTest, TwoImagesPastedInOneSecondGetTwoValidEmbeds)
{
    // The eight bytes of the PNG signature. The length is given explicitly instead of relying on a
    // terminating zero.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const std::optional<QString> first = model->attach(png, QStringLiteral("png"), std::nullopt);
    // The clock stands still, so the second image gets the same stamp and needs a number. The file
    // name has a plain space before the 2, while the embed writes it as %20, because a bare space
    // would end the link target in Markdown.
    const std::optional<QString> second = model->attach(png, QStringLiteral("png"), std::nullopt);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, QStringLiteral("![](Attachments/pasted-2026-03-01-093000.png)"));
    EXPECT_EQ(*second, QStringLiteral("![](Attachments/pasted-2026-03-01-093000%202.png)"));
    EXPECT_FALSE(second->contains(u' '));
    EXPECT_TRUE(QFileInfo::exists(url(QStringLiteral("Attachments/pasted-2026-03-01-093000 2.png"))));
    EXPECT_EQ(host->folderRefreshes, 2);
    host->hasVault = false;
    EXPECT_FALSE(model->attach(png, QStringLiteral("png"), std::nullopt));
}

// ---- Reminder ----

TEST_F(NotePaneTest, SettingAReminderRewritesAndSavesOnlyARealChange)
{
    note(QStringLiteral("a.md"), QStringLiteral("Body\n"));
    host->select(QStringLiteral("a.md"));
    int asked = 0;
    model->onReminderSet = [&] { ++asked; };
    model->setShowReminder(true);
    // The note has no reminder to remove, so the field closes without a save.
    model->setReminder(std::nullopt);
    EXPECT_FALSE(model->showReminder());
    EXPECT_TRUE(store().saves.empty());

    // Typed text within the save delay is flushed first and the rewrite applies to it.
    editing = true;
    pendingEdit = QStringLiteral("Body typed\n");
    // The model's text and the editor's pending edit have to be the same, as they are after real
    // typing.
    model->setText(pendingEdit);
    model->setReminder(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    // The first save is the flushed typing, the second the rewrite with the reminder on top of it.
    // In the other order the flush would write the text without the reminder over it.
    ASSERT_EQ(store().saves.size(), 2u);
    EXPECT_EQ(store().saves[0].text, QStringLiteral("Body typed\n"));
    EXPECT_TRUE(store().saves[1].text.startsWith(QStringLiteral("---\nremind: 2026-03-02T09:00\n---\n")));
    EXPECT_TRUE(store().saves[1].text.endsWith(QStringLiteral("Body typed\n")));
    EXPECT_EQ(model->text(), store().saves[1].text);
    EXPECT_EQ(asked, 1);

    // remind was the only key, so the whole front matter block goes and the body is as it was. The
    // callback is for setting a reminder, so its count stays at one.
    model->setReminder(std::nullopt);
    EXPECT_EQ(store().saves.back().text, QStringLiteral("Body typed\n"));
    EXPECT_EQ(asked, 1);
}

// ---- The vault store alone ----

TEST_F(NotePaneTest, WithoutAnIndexNotesStillSaveThroughTheVaultStore)
{
    // The held texts go into a folder inside the test's own directory.
    VaultOnlyNoteStore vaultStore{Vault(root), HeldTextStore::inDirectory(url(QStringLiteral(".held")))};
    testsupport::writeFile(url(QStringLiteral("a.md")), "one\n");
    // The baseline equals the file's text, so nobody else has changed it and the save simply
    // writes.
    EXPECT_EQ(vaultStore.saveEditorText(QStringLiteral("two\n"), QStringLiteral("a.md"), QStringLiteral("one\n"), true),
              ForeignEdit::Outcome::wrote());
    EXPECT_EQ(testsupport::readFile(url(QStringLiteral("a.md"))), QByteArray("two\n"));
    EXPECT_GT(vaultStore.diskRevision(QStringLiteral("a.md")), 0);
    // Changed elsewhere since: both are kept.
    testsupport::writeFile(url(QStringLiteral("a.md")), "theirs\n");
    // The baseline is "two" but the file says "theirs", so it was changed elsewhere. The editor's
    // text takes the note's path, and the other text goes to the copy that outcome.path names.
    const ForeignEdit::Outcome outcome =
        vaultStore.saveEditorText(QStringLiteral("mine\n"), QStringLiteral("a.md"), QStringLiteral("two\n"), true);
    EXPECT_EQ(outcome.kind, Kind::keptBoth);
    EXPECT_EQ(testsupport::readFile(url(QStringLiteral("a.md"))), QByteArray("mine\n"));
    EXPECT_EQ(testsupport::readFile(url(outcome.path)), QByteArray("theirs\n"));
}

} // namespace
