// The sidebar's home digest: what it recomposes, when it walks for the notes waiting to be filed, and which
// compose and walk results it drops. Composing runs on the thread pool: the tests run the event loop until
// the digest reports its sections match its latest inputs.

#include "Model/Home/HomeDigest.h"

#include "TestSupport/TestFiles.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vesk;

namespace {

const QDateTime kDigestBase(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);

Note digestNote(const QString& path, int minutesAgo)
{
    Note note;
    note.relativePath = path;
    note.url = QStringLiteral("/vault/") + path;
    note.title = path.section(u'/', -1).chopped(3);
    note.modified = kDigestBase.addSecs(-60 * minutesAgo);
    note.created = note.modified;
    return note;
}

NoteIndexReminder digestReminder(const QString& path, int minutes)
{
    return NoteIndexReminder{path, path, kDigestBase.addSecs(60 * minutes), std::nullopt, false};
}

QStringList digestPaths(const std::vector<Note>& notes)
{
    QStringList result;
    for (const Note& note : notes)
        result << note.relativePath;
    return result;
}

// Runs the event loop until the sections match the digest's latest inputs. The time limit only bounds a
// failure; a passing run returns as soon as the compose is taken.
::testing::AssertionResult settled(const HomeDigest& digest)
{
    if (QTest::qWaitFor([&] { return !digest.composing(); }, 30000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the digest never settled";
}

UnfiledNotes digestUnfiled(const std::vector<Note>& notes)
{
    UnfiledNotes unfiled;
    unfiled.candidates = notes;
    return unfiled;
}

// Walks the test settles by hand: every walk is a promise, kept with what it was asked.
struct ScriptedWalks {
    struct Walk {
        QString root;
        std::vector<Note> notes;
        std::shared_ptr<QPromise<UnfiledNotes>> promise;
    };
    std::vector<Walk> walks;

    HomeDigest::Walker walker()
    {
        return [this](const Vault& vault, const HomeDigest::Notes& notes) {
            auto promise = std::make_shared<QPromise<UnfiledNotes>>();
            promise->start();
            walks.push_back({vault.root(), *notes, promise});
            return promise->future();
        };
    }

    // Ends walk `i` with `result`, lets the digest's GUI-thread handler run and waits for the compose it
    // asks for.
    ::testing::AssertionResult settle(size_t i, const UnfiledNotes& result, const HomeDigest& digest)
    {
        if (i >= walks.size())
            return ::testing::AssertionFailure() << "walk " << i << " never started";
        walks[i].promise->addResult(result);
        walks[i].promise->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return settled(digest);
    }
};

class HomeDigestTest : public ::testing::Test {
protected:
    ScriptedWalks script;
    HomeDigest digest{script.walker()};
    const Vault vault{QStringLiteral("/vault")};
    const std::vector<Note> notes{digestNote("N1.md", 1), digestNote("N2.md", 2), digestNote("N3.md", 3),
                                  digestNote("Inbox/U.md", 4), digestNote("N5.md", 5)};
};

} // namespace

TEST_F(HomeDigestTest, FirstRefreshWalksAndTheSameRefreshChangesNothing)
{
    QSignalSpy settledSpy(&digest, &HomeDigest::settled);
    digest.refresh(vault, notes);
    EXPECT_TRUE(digest.composing());
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(settledSpy.count(), 1);
    ASSERT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(script.walks[0].root, QStringLiteral("/vault"));
    EXPECT_EQ(digestPaths(script.walks[0].notes), digestPaths(notes));
    EXPECT_EQ(digestPaths(digest.sections().recent()), (QStringList{"N1.md", "N2.md", "N3.md", "Inbox/U.md", "N5.md"}));

    ASSERT_TRUE(script.settle(0, digestUnfiled({notes[3]}), digest));
    EXPECT_EQ(digestPaths(digest.sections().unfiled().candidates), QStringList{"Inbox/U.md"});
    EXPECT_FALSE(digest.walking());

    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(HomeDigestTest, ANewerSaveRecomposesWithoutWalking)
{
    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    ASSERT_TRUE(script.settle(0, digestUnfiled({}), digest));
    std::vector<Note> saved = notes;
    saved[4].modified = kDigestBase.addSecs(60);
    std::rotate(saved.begin(), saved.begin() + 4, saved.end()); // the saved note is now the newest

    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.refresh(vault, saved);
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(digestPaths(digest.sections().recent()), (QStringList{"N5.md", "N1.md", "N2.md", "N3.md", "Inbox/U.md"}));
}

TEST_F(HomeDigestTest, UnfiledNotesComeFromTheCurrentListNewestFirst)
{
    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    // The walk saw older values of both notes, and in another order.
    Note staleU = notes[3];
    staleU.modified = kDigestBase.addDays(-10);
    Note staleN5 = notes[4];
    staleN5.size = 99;
    ASSERT_TRUE(script.settle(0, digestUnfiled({staleN5, staleU, digestNote("Gone.md", 0)}), digest));
    const std::vector<Note> expected{notes[3], notes[4]};
    EXPECT_EQ(digest.sections().unfiled().candidates, expected);
}

TEST_F(HomeDigestTest, AMovedUnfiledNoteIsMissingUntilItsWalkEnds)
{
    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    ASSERT_TRUE(script.settle(0, digestUnfiled({notes[3]}), digest));
    std::vector<Note> moved = notes;
    moved[3] = digestNote("Inbox/Renamed.md", 4);
    digest.refresh(vault, moved);
    ASSERT_TRUE(settled(digest));
    ASSERT_EQ(script.walks.size(), 2u);
    EXPECT_TRUE(digest.sections().unfiled().candidates.empty());
    ASSERT_TRUE(script.settle(1, digestUnfiled({moved[3]}), digest));
    EXPECT_EQ(digestPaths(digest.sections().unfiled().candidates), QStringList{"Inbox/Renamed.md"});
}

TEST_F(HomeDigestTest, StaleWalksAreDropped)
{
    struct Row {
        const char* name;
        // What happens after the first walk started and before it ends.
        std::function<void(HomeDigest&, const Vault&, const std::vector<Note>&)> meanwhile;
        QStringList unfiledAfter; // once the first walk has ended
    };
    const Vault other(QStringLiteral("/other"));
    const std::vector<Row> rows{
        {"a later walk started", [](HomeDigest& d, const Vault& v, const std::vector<Note>& n) {
             d.refresh(v, {n[0], n[3]});
             ASSERT_TRUE(settled(d));
         }, {}},
        {"the vault closed", [](HomeDigest& d, const Vault&, const std::vector<Note>&) { d.refresh(std::nullopt, {}); },
         {}},
        {"another vault opened", [&other](HomeDigest& d, const Vault&, const std::vector<Note>& n) {
             d.refresh(other, n);
         }, {}},
        {"nothing", [](HomeDigest&, const Vault&, const std::vector<Note>&) {}, {"Inbox/U.md"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedWalks walks;
        HomeDigest d(walks.walker());
        d.refresh(vault, notes);
        ASSERT_TRUE(settled(d));
        row.meanwhile(d, vault, notes);
        ASSERT_TRUE(walks.settle(0, digestUnfiled({notes[3]}), d));
        EXPECT_EQ(digestPaths(d.sections().unfiled().candidates), row.unfiledAfter);
    }
}

TEST_F(HomeDigestTest, OnlyTheLaterOfTwoWalksCountsWhicheverEndsFirst)
{
    for (const bool laterEndsFirst : {false, true}) {
        SCOPED_TRACE(laterEndsFirst ? "later ends first" : "earlier ends first");
        ScriptedWalks walks;
        HomeDigest d(walks.walker());
        d.refresh(vault, notes);
        ASSERT_TRUE(settled(d));
        const std::vector<Note> fewer{notes[0], notes[3], notes[4]};
        d.refresh(vault, fewer);
        ASSERT_TRUE(settled(d));
        ASSERT_EQ(walks.walks.size(), 2u);
        EXPECT_EQ(d.walkGeneration(), 2u);
        if (laterEndsFirst) {
            ASSERT_TRUE(walks.settle(1, digestUnfiled({notes[4]}), d));
            ASSERT_TRUE(walks.settle(0, digestUnfiled({notes[3]}), d));
        } else {
            ASSERT_TRUE(walks.settle(0, digestUnfiled({notes[3]}), d));
            ASSERT_TRUE(walks.settle(1, digestUnfiled({notes[4]}), d));
        }
        EXPECT_EQ(digestPaths(d.sections().unfiled().candidates), QStringList{"N5.md"});
    }
}

TEST_F(HomeDigestTest, ClosingTheVaultEmptiesEverySectionAtOnce)
{
    digest.setReminders({digestReminder("N2.md", 5)});
    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    ASSERT_TRUE(script.settle(0, digestUnfiled({notes[3]}), digest));
    ASSERT_FALSE(digest.sections().drawn().isEmpty());
    // Closing while a compose runs: the compose's result is dropped.
    digest.setReminders({digestReminder("N3.md", 5)});
    digest.refresh(std::nullopt, {});
    EXPECT_FALSE(digest.composing());
    EXPECT_EQ(digest.sections(), HomeSections::empty());
    EXPECT_TRUE(digest.comingUpNotes().empty());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(digest.sections(), HomeSections::empty());
    EXPECT_EQ(digest.walkGeneration(), 1u);
    // The reminders stay: the note's return shows it again without a new reminder list.
    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    ASSERT_EQ(digest.comingUpNotes().size(), 1u);
    EXPECT_EQ(digest.comingUpNotes()[0], notes[2]);
}

TEST_F(HomeDigestTest, RemindersShowOnlyForListedNotes)
{
    digest.refresh(vault, {notes[0], notes[1]});
    digest.setReminders({digestReminder("N3.md", 1), digestReminder("N2.md", 2), digestReminder("N2.md", 3),
                         digestReminder("N1.md", 4)});
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(digestPaths(digest.comingUpNotes()), (QStringList{"N2.md", "N1.md"}));

    digest.refresh(vault, notes);
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(digestPaths(digest.comingUpNotes()), (QStringList{"N3.md", "N2.md", "N1.md"}));
    ASSERT_EQ(digest.sections().comingUp().size(), digest.comingUpNotes().size());
    for (size_t i = 0; i < digest.comingUpNotes().size(); ++i)
        EXPECT_EQ(digest.sections().comingUp()[i].path, digest.comingUpNotes()[i].relativePath);
    EXPECT_EQ(digestPaths(digest.sections().recent()), (QStringList{"Inbox/U.md", "N5.md"}));
}

TEST_F(HomeDigestTest, AnEqualReminderListPublishesNothing)
{
    digest.refresh(vault, notes);
    digest.setReminders({digestReminder("N2.md", 1)});
    ASSERT_TRUE(settled(digest));
    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.setReminders({digestReminder("N2.md", 1)});
    EXPECT_FALSE(digest.composing());
    EXPECT_EQ(changed.count(), 0);
    // A reminder of a note outside the list changes the list but not what is shown.
    digest.setReminders({digestReminder("N2.md", 1), digestReminder("Elsewhere.md", 2)});
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(changed.count(), 0);
    digest.setReminders({digestReminder("N3.md", 1)});
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(HomeDigestTest, ADigestGoneBeforeItsWorkEndsIsNoTrouble)
{
    for (const bool whileWalking : {false, true}) {
        SCOPED_TRACE(whileWalking ? "while walking" : "while composing");
        ScriptedWalks walks;
        auto d = std::make_unique<HomeDigest>(walks.walker());
        d->refresh(vault, notes);
        if (whileWalking)
            ASSERT_TRUE(settled(*d));
        d.reset();
        for (ScriptedWalks::Walk& walk : walks.walks) {
            walk.promise->addResult(digestUnfiled({notes[3]}));
            walk.promise->finish();
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(walks.walks.size(), whileWalking ? 1u : 0u);
    }
}

TEST_F(HomeDigestTest, ABurstOfRefreshesEndsWithTheLastRequestsSections)
{
    // Twenty refreshes and reminder lists in one turn of the event loop, each list one note longer: only
    // the last one's sections may ever be published, and only its notes are walked.
    QStringList published;
    QObject::connect(&digest, &HomeDigest::changed, &digest, [&] {
        QStringList shown;
        for (const Note& note : digest.comingUpNotes())
            shown << QStringLiteral("coming:") + note.relativePath;
        shown << digestPaths(digest.sections().recent());
        published << shown.join(u',');
    });
    std::vector<Note> growing;
    for (int i = 0; i < 20; ++i) {
        growing.insert(growing.begin(), digestNote(QStringLiteral("B%1.md").arg(i, 2, 10, QChar(u'0')), 100 - i));
        digest.refresh(vault, growing);
        digest.setReminders({digestReminder(growing.back().relativePath, i)});
    }
    ASSERT_TRUE(settled(digest));
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0], QStringLiteral("coming:B00.md,B19.md,B18.md,B17.md,B16.md,B15.md"));
    ASSERT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(script.walks[0].notes, growing);

    // A walk result followed at once by another refresh: the sections are those of the refresh, with the
    // walk's notes that are still listed.
    ASSERT_TRUE(script.walks[0].promise);
    script.walks[0].promise->addResult(digestUnfiled({growing[0], growing[1]}));
    script.walks[0].promise->finish();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::vector<Note> fewer(growing.begin() + 1, growing.end());
    digest.refresh(vault, fewer);
    ASSERT_TRUE(settled(digest));
    EXPECT_EQ(digestPaths(digest.sections().unfiled().candidates), QStringList{"B18.md"});
    EXPECT_EQ(digestPaths(digest.sections().recent()),
              (QStringList{"B17.md", "B16.md", "B15.md", "B14.md", "B13.md"}));
    EXPECT_EQ(script.walks.size(), 2u);
}

class HomeDigestDiskTest : public testsupport::TempDirTest {};

TEST_F(HomeDigestDiskTest, TheWalkRunsOffTheGuiThreadAndFindsTheVaultsUnfiledNotes)
{
    for (const char* file : {"root.md", "Inbox/in.md", "Work/w.md", "Home/h.md"})
        testsupport::touch(path(QString::fromUtf8(file)));
    const Vault vault(dir.path());
    const std::vector<Note> notes = vault.enumerateNotes();
    ASSERT_EQ(notes.size(), 4u);

    // The thread is recorded by the walk itself: a continuation of its future would run on the GUI thread
    // whenever the walk has already ended when it is attached.
    std::atomic<QThread*> walkThread = nullptr;
    HomeDigest digest(HomeDigest::defaultWalker([&walkThread](QThread* thread) { walkThread = thread; }));
    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.refresh(vault, notes);
    // The first compose (without the walk's notes), the walk, then the compose of its result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return digest.walkGeneration() == 1 && !digest.walking() && !digest.composing(); },
                                30000));
    ASSERT_TRUE(walkThread.load());
    EXPECT_NE(walkThread.load(), QThread::currentThread());
    ASSERT_TRUE(digest.lastComposeThread());
    EXPECT_NE(digest.lastComposeThread(), QThread::currentThread());
    const UnfiledNotes expected = UnfiledNotes::detect(vault, notes);
    ASSERT_FALSE(expected.candidates.empty());
    EXPECT_EQ(digest.sections().unfiled(), expected);
    EXPECT_EQ(changed.count(), 2);
}
