// The sidebar's home digest: what it recomposes at once, when it walks for the notes waiting to be filed,
// and which walk results it drops.

#include "Model/Home/HomeDigest.h"

#include "TestSupport/TestFiles.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
        return [this](const Vault& vault, const std::vector<Note>& notes) {
            auto promise = std::make_shared<QPromise<UnfiledNotes>>();
            promise->start();
            walks.push_back({vault.root(), notes, promise});
            return promise->future();
        };
    }

    // Ends walk `i` with `result` and lets the digest's GUI-thread handler run.
    void settle(size_t i, const UnfiledNotes& result)
    {
        walks.at(i).promise->addResult(result);
        walks.at(i).promise->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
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
    digest.refresh(vault, notes);
    ASSERT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(script.walks[0].root, QStringLiteral("/vault"));
    EXPECT_EQ(digestPaths(script.walks[0].notes), digestPaths(notes));
    EXPECT_EQ(digestPaths(digest.sections().recent()), (QStringList{"N1.md", "N2.md", "N3.md", "Inbox/U.md", "N5.md"}));

    script.settle(0, digestUnfiled({notes[3]}));
    EXPECT_EQ(digestPaths(digest.sections().unfiled().candidates), QStringList{"Inbox/U.md"});
    EXPECT_FALSE(digest.walking());

    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.refresh(vault, notes);
    EXPECT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(HomeDigestTest, ANewerSaveRecomposesWithoutWalking)
{
    digest.refresh(vault, notes);
    script.settle(0, digestUnfiled({}));
    std::vector<Note> saved = notes;
    saved[4].modified = kDigestBase.addSecs(60);
    std::rotate(saved.begin(), saved.begin() + 4, saved.end()); // the saved note is now the newest

    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.refresh(vault, saved);
    EXPECT_EQ(script.walks.size(), 1u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(digestPaths(digest.sections().recent()), (QStringList{"N5.md", "N1.md", "N2.md", "N3.md", "Inbox/U.md"}));
}

TEST_F(HomeDigestTest, UnfiledNotesComeFromTheCurrentListNewestFirst)
{
    digest.refresh(vault, notes);
    // The walk saw older values of both notes, and in another order.
    Note staleU = notes[3];
    staleU.modified = kDigestBase.addDays(-10);
    Note staleN5 = notes[4];
    staleN5.size = 99;
    script.settle(0, digestUnfiled({staleN5, staleU, digestNote("Gone.md", 0)}));
    const std::vector<Note> expected{notes[3], notes[4]};
    EXPECT_EQ(digest.sections().unfiled().candidates, expected);
}

TEST_F(HomeDigestTest, AMovedUnfiledNoteIsMissingUntilItsWalkEnds)
{
    digest.refresh(vault, notes);
    script.settle(0, digestUnfiled({notes[3]}));
    std::vector<Note> moved = notes;
    moved[3] = digestNote("Inbox/Renamed.md", 4);
    digest.refresh(vault, moved);
    ASSERT_EQ(script.walks.size(), 2u);
    EXPECT_TRUE(digest.sections().unfiled().candidates.empty());
    script.settle(1, digestUnfiled({moved[3]}));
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
        row.meanwhile(d, vault, notes);
        walks.settle(0, digestUnfiled({notes[3]}));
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
        const std::vector<Note> fewer{notes[0], notes[3], notes[4]};
        d.refresh(vault, fewer);
        ASSERT_EQ(walks.walks.size(), 2u);
        EXPECT_EQ(d.walkGeneration(), 2u);
        if (laterEndsFirst) {
            walks.settle(1, digestUnfiled({notes[4]}));
            walks.settle(0, digestUnfiled({notes[3]}));
        } else {
            walks.settle(0, digestUnfiled({notes[3]}));
            walks.settle(1, digestUnfiled({notes[4]}));
        }
        EXPECT_EQ(digestPaths(d.sections().unfiled().candidates), QStringList{"N5.md"});
    }
}

TEST_F(HomeDigestTest, ClosingTheVaultEmptiesEverySectionAtOnce)
{
    digest.setReminders({digestReminder("N2.md", 5)});
    digest.refresh(vault, notes);
    script.settle(0, digestUnfiled({notes[3]}));
    ASSERT_FALSE(digest.sections().drawn().isEmpty());
    digest.refresh(std::nullopt, {});
    EXPECT_EQ(digest.sections(), HomeSections::empty());
    EXPECT_TRUE(digest.comingUpNotes().empty());
    EXPECT_EQ(digest.walkGeneration(), 1u);
    // The reminders stay: the note's return shows it again without a new reminder list.
    digest.refresh(vault, notes);
    ASSERT_EQ(digest.comingUpNotes().size(), 1u);
    EXPECT_EQ(digest.comingUpNotes()[0], notes[1]);
}

TEST_F(HomeDigestTest, RemindersShowOnlyForListedNotes)
{
    digest.refresh(vault, {notes[0], notes[1]});
    digest.setReminders({digestReminder("N3.md", 1), digestReminder("N2.md", 2), digestReminder("N2.md", 3),
                         digestReminder("N1.md", 4)});
    EXPECT_EQ(digestPaths(digest.comingUpNotes()), (QStringList{"N2.md", "N1.md"}));

    digest.refresh(vault, notes);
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
    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.setReminders({digestReminder("N2.md", 1)});
    EXPECT_EQ(changed.count(), 0);
    // A reminder of a note outside the list changes the list but not what is shown.
    digest.setReminders({digestReminder("N2.md", 1), digestReminder("Elsewhere.md", 2)});
    EXPECT_EQ(changed.count(), 0);
    digest.setReminders({digestReminder("N3.md", 1)});
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(HomeDigestTest, ADigestGoneBeforeItsWalkEndsIsNoTrouble)
{
    ScriptedWalks walks;
    auto d = std::make_unique<HomeDigest>(walks.walker());
    d->refresh(vault, notes);
    d.reset();
    walks.settle(0, digestUnfiled({notes[3]}));
    SUCCEED();
}

class HomeDigestDiskTest : public testsupport::TempDirTest {};

TEST_F(HomeDigestDiskTest, TheWalkRunsOffTheGuiThreadAndFindsTheVaultsUnfiledNotes)
{
    for (const char* file : {"root.md", "Inbox/in.md", "Work/w.md", "Home/h.md"})
        testsupport::touch(path(QString::fromUtf8(file)));
    const Vault vault(dir.path());
    const std::vector<Note> notes = vault.enumerateNotes();
    ASSERT_EQ(notes.size(), 4u);

    QThread* walkThread = nullptr;
    HomeDigest digest([&walkThread, inner = HomeDigest::defaultWalker()](const Vault& v, const std::vector<Note>& n) {
        return inner(v, n).then([&walkThread](const UnfiledNotes& unfiled) {
            walkThread = QThread::currentThread();
            return unfiled;
        });
    });
    QSignalSpy changed(&digest, &HomeDigest::changed);
    digest.refresh(vault, notes);
    QTRY_VERIFY(!digest.walking());
    EXPECT_NE(walkThread, QThread::currentThread());
    const UnfiledNotes expected = UnfiledNotes::detect(vault, notes);
    ASSERT_FALSE(expected.candidates.empty());
    EXPECT_EQ(digest.sections().unfiled(), expected);
}
