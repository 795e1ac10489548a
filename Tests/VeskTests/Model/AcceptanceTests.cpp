// The workspace and its session end to end: real vault folders, the real index and the real watcher (with
// short intervals), and other programs played by real child processes.

#include "WorkspaceFixture.h"

#include "Brain/BrainProvider.h"
#include "Index/SearchEngine.h"
#include "TestSupport/TestFiles.h"
#include "Watch/HeldTextStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Runs a shell command as another program would; $1, $2... are the arguments.
void otherProgram(const QString& script, const QStringList& arguments)
{
    QProcess process;
    // The "sh" after the script fills $0, so the caller's arguments start at $1. Passing paths and
    // texts as arguments instead of pasting them into the script keeps spaces and line breaks
    // intact.
    process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    // The child has ended before this returns, so its change is complete on disk. A failed
    // assertion here leaves only this helper: the test is marked failed but carries on.
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Gives each test a fresh vault folder and helpers that look at it from three sides: the files on
// disk, the workspace's note list and the session's index. Files put before opened() are found by
// the opening itself, later ones have to be noticed while the workspace runs.
class AcceptanceTest : public WorkspaceFixture {
protected:
    AcceptanceTest() : WorkspaceFixture(QStringLiteral("acceptance")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("Vault"));
    }

    Workspace::Options options()
    {
        // Shortens further intervals on top of the quick ones. The table of save rules waits for
        // the echo checks in each row, so a long recheck would add up there.
        Workspace::Options o = quickOptions();
        o.session.timing.echoRecheck = 100;
        o.restampQuiet = 100;
        o.restampLimit = 400;
        return o;
    }

    // Opens the vault and waits until the notes are listed and the start-up rebuild has ended.
    std::unique_ptr<Workspace> opened(std::size_t notes)
    {
        // These are EXPECT checks because the function returns a value, and a fatal assertion is
        // only allowed in a void function.
        auto workspace = std::make_unique<Workspace>(options());
        EXPECT_TRUE(workspace->open(root));
        // The count must match exactly, so it has to include notes made by the opening itself,
        // such as a recovered copy. qWaitFor() keeps the event loop running, which lets queued
        // results arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->notes().size() == notes; }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->session() && !workspace->session()->indexing(); }, 30000));
        return workspace;
    }

    static bool lists(const Workspace& w, const QString& p)
    {
        return std::any_of(w.notes().begin(), w.notes().end(), [&](const Note& n) { return n.relativePath == p; });
    }
    // Needs a session, so it may be called only after the vault has opened. The list and the index
    // are filled separately, which is why tests wait for each of them.
    static bool indexed(const Workspace& w, const QString& p) { return w.session()->index()->title(p).has_value(); }

    // Writes straight to disk, without telling the session or the workspace.
    void put(const QString& relative, const QByteArray& text) { writeFile(root + u'/' + relative, text); }
    // Reads the file itself, so a check on it proves what reached the disk and not what the
    // application believes.
    QString read(const QString& relative) const { return QString::fromUtf8(readFile(root + u'/' + relative)); }

    QString root;
};

TEST_F(AcceptanceTest, AWriteByAnotherProcessReachesTheNoteListTheIndexAndSearch)
{
    put(QStringLiteral("Existing.md"), "already here");
    auto workspace = opened(1);
    EXPECT_TRUE(indexed(*workspace, QStringLiteral("Existing.md")));

    // The folder is new as well, so a file must be noticed in a place that did not exist when the
    // vault was opened.
    otherProgram(QStringLiteral("mkdir -p \"$1/Inbox\" && printf '%s' \"$2\" > \"$1/Inbox/From outside.md\""),
                 {root, QStringLiteral("# From outside\n\nthe word marmalade")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*workspace, QStringLiteral("Inbox/From outside.md")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("Inbox/From outside.md")); }, 30000));
    EXPECT_GT(workspace->session()->diskRevision(QStringLiteral("Inbox/From outside.md")), 0);

    // The search hands back a future, so the test blocks until it has ended before reading the
    // hits.
    auto hits = workspace->session()->searchNotes(QStringLiteral("marmalade"), 10);
    hits.waitForFinished();
    ASSERT_FALSE(hits.result().empty());
    EXPECT_EQ(hits.result().front().notePath, QStringLiteral("Inbox/From outside.md"));

    // Another program appends to it: the index follows.
    otherProgram(QStringLiteral("printf ' and quince' >> \"$1/Inbox/From outside.md\""), {root});
    // Waits for the new word and not for the title, because the title has been in the index since
    // the first write and would prove nothing about the append.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return workspace->session()->index()->body(QStringLiteral("Inbox/From outside.md")).value_or(QString()).contains(
                QStringLiteral("quince"));
        },
        5000));
}

TEST_F(AcceptanceTest, SavesWithAForeignEditInBetweenReachTheOutcomeOfEachRule)
{
    using Kind = ForeignEdit::Outcome::Kind;
    struct Row {
        const char* name;
        const char* baseline;      // what the editor loaded (and the disk held then)
        const char* foreign;       // what another program wrote meanwhile; nullptr: nothing
        const char* editor;        // what the editor now saves
        Kind kind;                 // the outcome
        const char* note;          // the note's text afterwards
        const char* copy;          // the kept copy's text, when one is made
    };
    // What the editor saves is weighed against both the baseline and the disk. Text equal to the
    // disk needs no write even though both left the baseline, and text equal to the baseline gives
    // way to the disk. When both sides changed the same line, the note gets the editor's text and
    // the foreign text goes into a copy.
    const Row rows[] = {
        {"no foreign edit", "one\ntwo\nthree\n", nullptr, "one\ntwo\nthree!\n", Kind::wrote, "one\ntwo\nthree!\n", nullptr},
        {"editor equals disk", "one\n", "ONE\n", "ONE\n", Kind::alreadyOnDisk, "ONE\n", nullptr},
        {"only the disk changed", "one\n", "disk\n", "one\n", Kind::diskWins, "disk\n", nullptr},
        // Another program changed only the reminder keys (a notification's action), the editor only the body.
        {"reminder keys elsewhere", "---\nremind: 2031-05-01 09:00\n---\nbody\n",
         "---\nremind: 2031-05-01 09:00\npriority: high\n---\nbody\n",
         "---\nremind: 2031-05-01 09:00\n---\nedited body\n", Kind::merged,
         "---\nremind: 2031-05-01 09:00\npriority: high\n---\nedited body\n", nullptr},
        {"same line", "line\n", "their line\n", "my line\n", Kind::keptBoth, "my line\n", "their line\n"},
    };
    auto workspace = opened(0);
    VaultSession* session = workspace->session();
    int n = 0;
    for (const Row& row : rows) {
        // Each row gets its own note, "Rule 1.md" onwards, so a revision or copy left by one row
        // cannot affect the next.
        const QString note = QStringLiteral("Rule %1.md").arg(++n);
        put(note, row.baseline);
        // The baseline must be indexed before the foreign write, or the session might meet the
        // note for the first time in its changed state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, note); }, 30000)) << row.name;
        if (row.foreign)
            otherProgram(QStringLiteral("printf '%s' \"$2\" > \"$1\""), {root + u'/' + note, QString::fromUtf8(row.foreign)});
        // The save follows the foreign write without waiting for the index to take it in, so the
        // outcome has to hold even when the session has not yet caught up with the disk.
        const ForeignEdit::Outcome outcome = session->saveEditorText(
            QString::fromUtf8(row.editor), note, QString::fromUtf8(row.baseline), false);
        EXPECT_EQ(outcome.kind, row.kind) << row.name;
        EXPECT_EQ(read(note), QString::fromUtf8(row.note)) << row.name;
        if (row.copy) {
            // The outcome's path is relative to the vault and here names the copy, not the note
            // that was saved.
            EXPECT_EQ(read(outcome.path), QString::fromUtf8(row.copy)) << row.name;
        }
        // The index holds what the note holds once the echo check has run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->pendingEchoChecks() == 0; }, 30000)) << row.name;
        // Takes what follows the last "---" line, since the indexed body is compared without front
        // matter: the merged row gives "edited body". A text without that separator is used whole.
        const QString body = QString::fromUtf8(row.note).section(QStringLiteral("---\n"), -1).trimmed();
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->index()->body(note).value_or(QString()).trimmed() == body; }, 30000))
            << row.name << ": " << session->index()->body(note).value_or(QString()).toStdString();
    }

    // The note was renamed by another program: the save follows it.
    put(QStringLiteral("Before.md"), "moving\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("Before.md")); }, 30000));
    otherProgram(QStringLiteral("mv \"$1/Before.md\" \"$1/After.md\""), {root});
    // The new path must be in the index before the save below, which still uses the old name and
    // relies on the move being known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("After.md")); }, 30000));
    const auto followed = session->saveEditorText(QStringLiteral("moving on\n"), QStringLiteral("Before.md"),
                                                  QStringLiteral("moving\n"), false);
    ASSERT_EQ(followed.kind, Kind::followedMove);
    EXPECT_EQ(followed.path, QStringLiteral("After.md"));
    // The outer outcome only says that the move was followed. The inner one tells how the save at
    // the new path went, and must be present before it is read.
    ASSERT_TRUE(followed.inner);
    EXPECT_EQ(followed.inner->kind, Kind::wrote);
    EXPECT_EQ(read(QStringLiteral("After.md")), QStringLiteral("moving on\n"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Before.md")));

    // The note was deleted by another program: the editor's text is kept as a recovered copy.
    put(QStringLiteral("Doomed.md"), "soon gone\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("Doomed.md")); }, 30000));
    otherProgram(QStringLiteral("rm \"$1/Doomed.md\""), {root});
    // Unlike the rename, the deletion is followed by the save at once, with no wait for the list
    // or index to notice it.
    const auto kept = session->saveEditorText(QStringLiteral("last words\n"), QStringLiteral("Doomed.md"),
                                              QStringLiteral("soon gone\n"), false);
    ASSERT_EQ(kept.kind, Kind::keptAsCopy);
    EXPECT_EQ(read(kept.path), QStringLiteral("last words\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*workspace, kept.path); }, 30000));
}

TEST_F(AcceptanceTest, HeldTextOfACrashedRunIsRecoveredWhenTheVaultOpens)
{
    // The disk, the held text and its baseline all differ, so writing the held text over the note
    // would lose what is on disk. It has to end up in a copy.
    put(QStringLiteral("Diary.md"), "what reached the disk\n");
    // The previous run held the editor's text after a failed write, then crashed: its held file is on disk.
    HeldTextStore::Entry entry;
    entry.relativePath = QStringLiteral("Diary.md");
    entry.text = QStringLiteral("typed just before the crash\n");
    entry.savedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    entry.baseline = QStringLiteral("an older text\n");
    // The file must be in place before the vault opens, because that is when held text is looked
    // for.
    writeFile(HeldTextStore::directoryFor(root) + QStringLiteral("/crashed.json"), QJsonDocument(entry.toJson()).toJson());

    // Two notes are expected: the diary and the copy made from the held text.
    auto workspace = opened(2);
    // This reference belongs to the session, so it must not be used after the workspace is reset
    // below.
    const auto& recovered = workspace->session()->recoveredHeldText();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(read(recovered.front().copy), QStringLiteral("typed just before the crash\n"));
    EXPECT_EQ(read(QStringLiteral("Diary.md")), QStringLiteral("what reached the disk\n"));
    EXPECT_TRUE(lists(*workspace, recovered.front().copy));
    EXPECT_TRUE(indexed(*workspace, recovered.front().copy));
    EXPECT_TRUE(std::any_of(workspace->warnings().begin(), workspace->warnings().end(),
                            [](const VaultWarning& w) { return w.code == QStringLiteral("recovered"); }));
    EXPECT_TRUE(workspace->session()->heldText()->leftovers(false).empty());

    // The next opening finds nothing left to recover.
    workspace.reset();
    // The first workspace is gone by now, so this opening starts from the disk alone. The count is
    // still two: a second recovery would have added a third note.
    auto again = opened(2);
    EXPECT_TRUE(again->session()->recoveredHeldText().empty());
}

TEST_F(AcceptanceTest, ANoteTrashedAndRestoredLeavesAndReturnsToTheListsAndTheIndex)
{
    put(QStringLiteral("Work/Plan.md"), "the plan, with pomegranate");
    put(QStringLiteral("Other.md"), "other");
    auto workspace = opened(2);
    VaultSession* session = workspace->session();

    // Trashing takes two steps: the vault moves the file, then the session is told. The list, the
    // trash and the index then catch up in their own time, hence three waits.
    workspace->vault()->trashNote(QStringLiteral("Work/Plan.md"));
    session->notesTrashed({QStringLiteral("Work/Plan.md")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lists(*workspace, QStringLiteral("Work/Plan.md")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->trashedNotes().size() == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indexed(*workspace, QStringLiteral("Work/Plan.md")); }, 30000));
    EXPECT_EQ(workspace->trashedNotes().front().origin, QStringLiteral("Work/Plan.md"));
    // An editor still holding the note saves nothing.
    EXPECT_EQ(session->saveEditorText(QStringLiteral("late edit"), QStringLiteral("Work/Plan.md"),
                                      QStringLiteral("the plan, with pomegranate"), false)
                  .kind,
              ForeignEdit::Outcome::Kind::noteTrashed);

    // No one tells the session about the restore, so the waits below show that the list and the
    // index pick it up by themselves.
    const QString restored = workspace->vault()->restoreTrashedNote(workspace->trashedNotes().front());
    EXPECT_EQ(restored, QStringLiteral("Work/Plan.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*workspace, QStringLiteral("Work/Plan.md")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->trashedNotes().empty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexed(*workspace, QStringLiteral("Work/Plan.md")); }, 30000));
    auto hits = session->searchNotes(QStringLiteral("pomegranate"), 5);
    hits.waitForFinished();
    // The word occurs in this note alone, so exactly one hit also shows that trashing and
    // restoring left no second entry behind.
    ASSERT_EQ(hits.result().size(), 1u);
    EXPECT_EQ(hits.result().front().notePath, QStringLiteral("Work/Plan.md"));
}

TEST_F(AcceptanceTest, AFolderMovedWithANoteOpenIsFollowedByTheNextSave)
{
    put(QStringLiteral("Projects/Open.md"), "open in the editor\n");
    put(QStringLiteral("Projects/Other.md"), "other\n");
    auto workspace = opened(2);
    VaultSession* session = workspace->session();
    // Selecting the note first lets the test see the selection move along with the folder.
    workspace->setSelection(QStringLiteral("Projects/Open.md"));

    // The application moves the folder (as its own folder rename does) and tells the session and the lists.
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Projects"), QStringLiteral("Archive")));
    // The session is given both notes of the folder, because each old path needs its new one. The
    // workspace call after it gets only the open note's pair.
    session->notesMoved({{QStringLiteral("Projects/Open.md"), QStringLiteral("Archive/Open.md")},
                         {QStringLiteral("Projects/Other.md"), QStringLiteral("Archive/Other.md")}});
    workspace->followStructureChange({{QStringLiteral("Projects/Open.md"), QStringLiteral("Archive/Open.md")}}, {});
    // Checked without a wait: the selection and the list must already be right when
    // followStructureChange() returns.
    EXPECT_EQ(workspace->selection(), QStringLiteral("Archive/Open.md"));
    EXPECT_TRUE(lists(*workspace, QStringLiteral("Archive/Open.md")));

    // The editor's pending save still names the old path: it lands in the moved note, not in a new folder.
    const auto outcome = session->saveEditorText(QStringLiteral("edited after the move\n"), QStringLiteral("Projects/Open.md"),
                                                 QStringLiteral("open in the editor\n"), false);
    ASSERT_EQ(outcome.kind, ForeignEdit::Outcome::Kind::followedMove);
    EXPECT_EQ(outcome.path, QStringLiteral("Archive/Open.md"));
    EXPECT_EQ(read(QStringLiteral("Archive/Open.md")), QStringLiteral("edited after the move\n"));
    // A save to the old path that recreated its folder would show up here.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Projects")));

    // The index ends with the new paths only (the watcher's rescan of the moved folder included).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // All conditions sit in one predicate so that they hold at the same moment. Checked
            // one by one, an old path could come back through a rescan after its own check had
            // passed.
            return !session->indexing() && indexed(*workspace, QStringLiteral("Archive/Open.md"))
                && indexed(*workspace, QStringLiteral("Archive/Other.md"))
                && !indexed(*workspace, QStringLiteral("Projects/Open.md"))
                && !indexed(*workspace, QStringLiteral("Projects/Other.md"));
        },
        5000));
    EXPECT_TRUE(session->index()->body(QStringLiteral("Archive/Open.md")).value_or(QString()).contains(
        QStringLiteral("edited after the move")));
}

// The counterpart of the test above: neither notesMoved() nor followStructureChange() is called,
// so the move can be learned only from the disk.
TEST_F(AcceptanceTest, AFolderMovedByAnotherProgramReachesTheListsAndTheIndex)
{
    put(QStringLiteral("Projects/Open.md"), "open in the editor\n");
    auto workspace = opened(1);
    otherProgram(QStringLiteral("mv \"$1/Projects\" \"$1/Archive\""), {root});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*workspace, QStringLiteral("Archive/Open.md")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !workspace->session()->indexing() && indexed(*workspace, QStringLiteral("Archive/Open.md"))
                && !indexed(*workspace, QStringLiteral("Projects/Open.md"));
        },
        5000));
    // Needs no wait of its own, since by now the new path is listed and the index has dropped the
    // old one.
    EXPECT_FALSE(lists(*workspace, QStringLiteral("Projects/Open.md")));
}

} // namespace
