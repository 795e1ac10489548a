/*
 * Checks what happens when the editor saves a note that another program may have changed, moved or
 * deleted on disk. save() gets its disk access as three callbacks, which FakeVault serves from
 * memory, so a test can compare the outcome with the exact reads and writes behind it. decide() is
 * run on the same rows as save(), which holds the bare choice and its effects to one table. The
 * remaining tests cover the helpers around a save: when a conflict copy may be replaced, how
 * copies are named and recognised, and how reminder keys in the front matter are compared, folded
 * and applied.
 */
#include "Watch/ForeignEdit.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::ForeignEdit;

namespace {

// A vault of texts in memory that records every write in order and can refuse chosen paths.
struct FakeVault {
    // Path to text, standing in for the disk. A path may be here and in one of the two lists below
    // as well; the callbacks consult the lists first.
    QMap<QString, QString> files;
    QStringList unreadable;
    QStringList refused;
    QStringList writes; // "path" in write order
    // Records each path asked for through reader(), found or not, so a test can show how often and
    // in which order a save looked at the disk.
    QStringList reads;

    // The functions returned here and below capture this vault by pointer: they see later changes
    // to its fields and must not outlive it.
    ReadDisk reader()
    {
        return [this](const QString& path) {
            reads.append(path);
            // Comes before the lookup because row 1 of the table puts the note's text in files too
            // and still has to read as unreadable.
            if (unreadable.contains(path))
                return Disk::unreadable();
            const auto it = files.constFind(path);
            return it == files.constEnd() ? Disk::gone() : Disk::text(*it);
        };
    }
    Write writer()
    {
        return [this](const QString& text, const QString& path) {
            // Throws before anything is recorded or stored, so writes lists only writes that
            // succeeded and the old text stays in place.
            if (refused.contains(path))
                throw Error(QStringLiteral("No space left on device."));
            writes.append(path);
            files.insert(path, text);
        };
    }
    Exists exists()
    {
        return [this](const QString& path) { return files.contains(path); };
    }
    // No baseline means that the text the editor started from is unknown. Empty departures mean
    // that no move or trashing is on record, so a note that is gone counts as simply vanished.
    Outcome save(const QString& text, const QString& path, const std::optional<QString>& baseline,
                 const Departures& departures = {})
    {
        return ForeignEdit::save(text, path, baseline, reader(), writer(), exists(), departures);
    }
};

const QString body = QStringLiteral("# Plan\n\nFirst line.\n");

// front has to end in a line break, or the closing marker would join its last key. With "title:
// Plan\n" the result is "---\ntitle: Plan\n---\n" followed by the body.
QString withFront(const QString& front, const QString& text = body)
{
    return QStringLiteral("---\n") + front + QStringLiteral("---\n") + text;
}

} // namespace

// Every row of the decision, with what save() writes for it.
TEST(ForeignEditSave, EveryRowOfTheDecision)
{
    // The start that both sides share. edited and diskEdit each add a different line at the end of
    // the body and cannot be combined; diskRemind touches only the front matter, so it can be
    // folded with edited into merged.
    const QString base = withFront(QStringLiteral("title: Plan\n"));
    const QString edited = withFront(QStringLiteral("title: Plan\n"), body + QStringLiteral("Editor line.\n"));
    const QString diskEdit = withFront(QStringLiteral("title: Plan\n"), body + QStringLiteral("Disk line.\n"));
    const QString diskRemind = withFront(QStringLiteral("title: Plan\nremind: 2026-12-24\n"));
    const QString merged = withFront(QStringLiteral("title: Plan\nremind: 2026-12-24\n"), body + QStringLiteral("Editor line.\n"));
    // The same word with its accent as a combining mark and as one code point. QString's == tells
    // the two apart, so the row using them holds only if the comparison respects canonical
    // equivalence.
    const QString nfd = QStringLiteral("Cafe\u0301\n");
    const QString nfc = QStringLiteral("Caf\u00e9\n");

    struct Row {
        const char* name;
        std::optional<QString> disk; // absent: gone
        bool unreadable;
        std::optional<QString> baseline;
        QString incoming;
        Decision::Kind decision;
        Outcome outcome;
        QStringList writes;
    };
    // In row 8 the disk differs from the baseline only by the remind key and the editor only by a
    // body line, so both fit into one text and one write. In row 9 the disk's change is in the
    // body as well: its text goes to the copy, then the editor's text to the note. A gone note
    // with a baseline has no row, as its outcome depends on the departures; its decision is
    // checked after the loop.
    const std::vector<Row> rows = {
        {"1 unreadable writes", base, true, base, edited, Decision::Kind::write, Outcome::wrote(), {"Plan.md"}},
        {"2 gone without baseline is a new note", std::nullopt, false, std::nullopt, edited, Decision::Kind::write,
         Outcome::wrote(), {"Plan.md"}},
        {"4 disk equals editor", diskEdit, false, base, diskEdit, Decision::Kind::alreadyOnDisk,
         Outcome::alreadyOnDisk(), {}},
        {"4 without baseline too", diskEdit, false, std::nullopt, diskEdit, Decision::Kind::alreadyOnDisk,
         Outcome::alreadyOnDisk(), {}},
        {"4 canonical equivalence", nfc, false, std::nullopt, nfd, Decision::Kind::alreadyOnDisk,
         Outcome::alreadyOnDisk(), {}},
        {"5 no baseline keeps both", diskEdit, false, std::nullopt, edited, Decision::Kind::keepBoth,
         Outcome::keptBoth("Plan (conflict from another device).md"),
         {"Plan (conflict from another device).md", "Plan.md"}},
        {"6 only the editor changed", base, false, base, edited, Decision::Kind::write, Outcome::wrote(), {"Plan.md"}},
        {"7 only the disk changed", diskEdit, false, base, base, Decision::Kind::diskWins, Outcome::diskWins(diskEdit), {}},
        {"8 disk added a reminder, editor the body", diskRemind, false, base, edited, Decision::Kind::merged,
         Outcome::merged(merged), {"Plan.md"}},
        {"9 both changed the body", diskEdit, false, base, edited, Decision::Kind::keepBoth,
         Outcome::keptBoth("Plan (conflict from another device).md"),
         {"Plan (conflict from another device).md", "Plan.md"}},
        {"final newline alone counts as a change", base + u'\n', false, base, base, Decision::Kind::diskWins,
         Outcome::diskWins(base + u'\n'), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // unreadable is asked first because row 1 also carries a disk text. decide() gets this
        // value directly and needs no callbacks.
        Disk disk = row.unreadable ? Disk::unreadable() : row.disk ? Disk::text(*row.disk) : Disk::gone();
        const Decision decision = decide(row.baseline, disk, row.incoming);
        EXPECT_EQ(decision.kind, row.decision);

        FakeVault vault;
        if (row.disk)
            vault.files.insert(QStringLiteral("Plan.md"), *row.disk);
        if (row.unreadable)
            vault.unreadable.append(QStringLiteral("Plan.md"));
        EXPECT_EQ(vault.save(row.incoming, QStringLiteral("Plan.md"), row.baseline), row.outcome);
        EXPECT_EQ(vault.writes, row.writes);
        // One read for the whole save: the text that goes into a conflict copy is the one the
        // decision was made on, not a later state of the file.
        EXPECT_EQ(vault.reads, QStringList{QStringLiteral("Plan.md")});
        // The copy takes the disk's text and the note the editor's, not the other way round. Both
        // rows that end here have a disk text, so the dereference holds.
        if (row.outcome.kind == Outcome::Kind::keptBoth) {
            EXPECT_EQ(vault.files.value(row.outcome.path), *row.disk);
            EXPECT_EQ(vault.files.value(QStringLiteral("Plan.md")), row.incoming);
        }
    }
    // The baseline is what separates this from the new note of row 2: the note was there once, so
    // writing it again at the same path could bring back something moved or deleted.
    EXPECT_EQ(decide(QStringLiteral("x"), Disk::gone(), QStringLiteral("y")).kind, Decision::Kind::noteGone);
}

TEST(ForeignEditSave, KeepBothWritesTheCopyFirstAndTheNoteOnlyWhenTheCopySucceeded)
{
    // The copy is refused here. Had the note been written first, the other program's text would
    // now exist nowhere; instead the error leaves the note as it was.
    FakeVault vault;
    vault.files.insert(QStringLiteral("Idea.md"), QStringLiteral("disk"));
    vault.refused.append(QStringLiteral("Idea (conflict from another device).md"));
    EXPECT_THROW(vault.save(QStringLiteral("mine"), QStringLiteral("Idea.md"), std::nullopt), Error);
    EXPECT_TRUE(vault.writes.isEmpty());
    EXPECT_EQ(vault.files.value(QStringLiteral("Idea.md")), QStringLiteral("disk"));

    // Now the copy succeeds and the note is refused. The caller needs to learn both facts, so the
    // error carries the copy's path and the text it preserved.
    FakeVault second;
    second.files.insert(QStringLiteral("Notes/Idea.md"), QStringLiteral("disk"));
    second.refused.append(QStringLiteral("Notes/Idea.md"));
    try {
        second.save(QStringLiteral("mine"), QStringLiteral("Notes/Idea.md"), std::nullopt);
        FAIL() << "expected CopyKeptButSaveFailed";
    } catch (const CopyKeptButSaveFailed& error) {
        EXPECT_EQ(error.copyPath(), QStringLiteral("Notes/Idea (conflict from another device).md"));
        EXPECT_EQ(error.preservedText(), QStringLiteral("disk"));
        // The message names the copy without its folder and ends with the text of the error that
        // the refused write threw.
        EXPECT_EQ(error.description(), QStringLiteral("The other device's version was kept as \"Idea (conflict from "
                                                      "another device).md\", but your text couldn't be saved: No "
                                                      "space left on device."));
    }
    EXPECT_EQ(second.writes, QStringList{QStringLiteral("Notes/Idea (conflict from another device).md")});
}

TEST(ForeignEditSave, MergedTextEqualToTheDiskIsNotWritten)
{
    // Both sides added the same remind key and the disk a body line too, so the fold gives exactly
    // the disk's text. Writing it would change nothing, but the outcome is still merged and
    // carries the text, because the editor lacks the new line.
    const QString base = withFront(QStringLiteral("title: Plan\n"));
    const QString incoming = withFront(QStringLiteral("title: Plan\nremind: 2026-12-24\n"));
    const QString disk = withFront(QStringLiteral("title: Plan\nremind: 2026-12-24\n"), body + QStringLiteral("More.\n"));
    FakeVault vault;
    vault.files.insert(QStringLiteral("Plan.md"), disk);
    EXPECT_EQ(vault.save(incoming, QStringLiteral("Plan.md"), base), Outcome::merged(disk));
    EXPECT_TRUE(vault.writes.isEmpty());
}

TEST(ForeignEditSave, GoneNoteFollowsMovesTrashingsOrIsKeptAsACopy)
{
    // Each block passes this as the baseline; without one, a gone note would be taken for a new
    // one and written at its old path.
    const QString base = QStringLiteral("old");
    {
        SCOPED_TRACE("moved, destination exists: the save happens there");
        FakeVault vault;
        vault.files.insert(QStringLiteral("Archive/Idea.md"), base);
        Departures departures;
        // The record names only the folders. The save has to replace the leading "Inbox" of
        // "Inbox/Idea.md" to arrive at "Archive/Idea.md", where the unchanged text then makes it a
        // plain write.
        departures.moved(QStringLiteral("Inbox"), QStringLiteral("Archive"));
        EXPECT_EQ(vault.save(QStringLiteral("new"), QStringLiteral("Inbox/Idea.md"), base, departures),
                  Outcome::followedMove(QStringLiteral("Archive/Idea.md"), Outcome::wrote()));
        // The old path is read first: the departures come into play only once the note is found
        // gone there.
        EXPECT_EQ(vault.reads, (QStringList{QStringLiteral("Inbox/Idea.md"), QStringLiteral("Archive/Idea.md")}));
    }
    {
        SCOPED_TRACE("a nested save never follows a second time");
        // B.md is taken (a placeholder, say) but reads as gone, and a further move from B.md is on record:
        // the nested save keeps the text beside B.md instead of following on to C.md.
        FakeVault vault;
        vault.files.insert(QStringLiteral("B.md"), QString());
        vault.files.insert(QStringLiteral("C.md"), base);
        Departures departures;
        departures.moved(QStringLiteral("A.md"), QStringLiteral("B.md"));
        // Reports each path as gone while exists() still finds B.md in files. The vault's own
        // reader() cannot produce that pair of answers.
        auto readsGone = [&](const QString& path) {
            vault.reads.append(path);
            return Disk::gone();
        };
        const Outcome outcome = ForeignEdit::save(QStringLiteral("new"), QStringLiteral("A.md"), base, readsGone,
                                                  vault.writer(), vault.exists(), departures);
        // The copy is named after the destination of the move, not after A.md, because it is the
        // nested save that keeps it.
        EXPECT_EQ(outcome, Outcome::followedMove(QStringLiteral("B.md"),
                                                 Outcome::keptAsCopy(QStringLiteral("B (recovered).md"))));
        EXPECT_EQ(vault.reads, (QStringList{QStringLiteral("A.md"), QStringLiteral("B.md")}));
    }
    {
        SCOPED_TRACE("moved and then trashed");
        FakeVault vault;
        Departures departures;
        // Recorded in the order of events. The trashing names B.md, so a save at A.md learns of it
        // only by going through the move first.
        departures.moved(QStringLiteral("A.md"), QStringLiteral("B.md"));
        departures.trashed(QStringLiteral("B.md"));
        EXPECT_EQ(vault.save(QStringLiteral("new"), QStringLiteral("A.md"), base, departures), Outcome::noteTrashed());
        EXPECT_TRUE(vault.writes.isEmpty());
    }
    {
        SCOPED_TRACE("trashed in place");
        FakeVault vault;
        Departures departures;
        // Trashing a folder covers the notes below it, here "Inbox/A.md".
        departures.trashed(QStringLiteral("Inbox"));
        EXPECT_EQ(vault.save(QStringLiteral("new"), QStringLiteral("Inbox/A.md"), base, departures),
                  Outcome::noteTrashed());
    }
    {
        SCOPED_TRACE("vanished without a record");
        FakeVault vault;
        // With the first name taken, the numbering goes on at 2 and the text already there is left
        // alone.
        vault.files.insert(QStringLiteral("Idea (recovered).md"), QStringLiteral("taken"));
        EXPECT_EQ(vault.save(QStringLiteral("new"), QStringLiteral("Idea.md"), base),
                  Outcome::keptAsCopy(QStringLiteral("Idea (recovered 2).md")));
        EXPECT_EQ(vault.files.value(QStringLiteral("Idea (recovered 2).md")), QStringLiteral("new"));
        EXPECT_FALSE(vault.files.contains(QStringLiteral("Idea.md")));
    }
}

TEST(ForeignEditSave, ReadErrorsEndTheSaveBeforeAnyWrite)
{
    FakeVault vault;
    // An error thrown by the reader differs from Disk::unreadable(): the latter lets the save
    // write, the former ends it. The return type is spelled out because a lambda that only throws
    // would otherwise return void.
    auto failing = [](const QString&) -> Disk { throw Error(QStringLiteral("Couldn't read.")); };
    EXPECT_THROW(ForeignEdit::save(QStringLiteral("x"), QStringLiteral("A.md"), std::nullopt, failing, vault.writer(),
                                   vault.exists(), {}),
                 Error);
    EXPECT_TRUE(vault.writes.isEmpty());
}

// A conflict copy of a burst is replaced by the other program's newer version only when that loses nothing
// of it, or when the other program wrote its own whole version again; never when it built on the note as
// the editor saved it, which would drop what the copy alone holds.
TEST(ForeignEditCopies, ANewerVersionReplacesABurstCopyOnlyWhenNoTextIsLost)
{
    // Ends in the middle of a line, as typing does, so text appended by another program joins the
    // last line: adding "append\n" gives "typed oneappend".
    const QString saved = QStringLiteral("# Plan\n- a\n\ntyped one");
    // copy is the conflict copy kept earlier, disk the newer version, incoming the editor's text
    // and baseline what it last saved. In the third row "outside 1" is lost, but the other program
    // wrote a whole version of its own, so replacing is allowed. In the fourth, disk continues the
    // saved note and neither it nor incoming has "sed line", so the copy must stay. In the last,
    // the copy already holds each saved line, so nothing marks a line as the editor's own.
    const struct {
        const char* name;
        QString copy, disk, incoming;
        std::optional<QString> baseline;
        bool replaces;
    } rows[] = {
        {"the newer version holds the copy's lines", QStringLiteral("# Plan\n- a\nsed line\n"),
         QStringLiteral("# Plan\n- a\nsed line\nmore\n"), saved + QStringLiteral(" two"), saved, true},
        {"the copy's lines are in the editor's text", QStringLiteral("# Plan\n- a\n"),
         QStringLiteral("outside\n"), saved, saved, true},
        {"a whole new version of the other program's own", QStringLiteral("outside 1\n"),
         QStringLiteral("outside 2\n"), saved + QStringLiteral(" two"), saved, true},
        {"an append to the note as the editor saved it", QStringLiteral("# Plan\n- a\nsed line\n\ntyped"),
         saved + QStringLiteral("append\n"), saved + QStringLiteral(" two"), saved, false},
        {"an append joined to the editor's last line", QStringLiteral("# Plan\nsed line\n- a\n\ntyped"),
         QStringLiteral("# Plan\n- a\n\ntyped oneappend\n"), saved + QStringLiteral(" two"), saved, false},
        {"no saved text to tell the two apart", QStringLiteral("outside 1\n"), QStringLiteral("outside 2\n"),
         QStringLiteral("typed"), std::nullopt, false},
        {"the editor has no line of its own", QStringLiteral("# Plan\n- a\n\ntyped one\nsed line"),
         QStringLiteral("other\n"), QStringLiteral("x"), saved, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mayReplaceBurstCopy(row.copy, row.disk, row.incoming, row.baseline), row.replaces);
    }
}

TEST(ForeignEditCopies, NamesAndRecognition)
{
    QStringList taken;
    // Captures taken by reference, so the names added between the calls count as existing from
    // then on.
    auto exists = [&](const QString& path) { return taken.contains(path); };
    EXPECT_EQ(conflictCopyPath(QStringLiteral("Notes/Idea.md"), exists),
              QStringLiteral("Notes/Idea (conflict from another device).md"));
    taken << QStringLiteral("Notes/Idea (conflict from another device).md");
    EXPECT_EQ(conflictCopyPath(QStringLiteral("Notes/Idea.md"), exists),
              QStringLiteral("Notes/Idea (conflict from another device 2).md"));
    taken << QStringLiteral("Notes/Idea (conflict from another device 2).md");
    EXPECT_EQ(conflictCopyPath(QStringLiteral("Notes/Idea.md"), exists),
              QStringLiteral("Notes/Idea (conflict from another device 3).md"));
    // An extension of md in capitals is kept as spelled. A name without an extension gets .md, and
    // .html is replaced by it.
    EXPECT_EQ(recoveredCopyPath(QStringLiteral("Notes/Plan.MD"), exists), QStringLiteral("Notes/Plan (recovered).MD"));
    EXPECT_EQ(recoveredCopyPath(QStringLiteral("Notes/Readme"), exists), QStringLiteral("Notes/Readme (recovered).md"));
    EXPECT_EQ(recoveredCopyPath(QStringLiteral("page.html"), exists), QStringLiteral("page (recovered).md"));
    // The dot in the folder name must not be mistaken for the start of an extension.
    EXPECT_EQ(recoveredCopyPath(QStringLiteral("v1.2/Readme"), exists), QStringLiteral("v1.2/Readme (recovered).md"));

    // Numbers may follow inside or outside the parentheses, and the conflict wording may name
    // another source; all of it has to come off to reach "Idea".
    for (const char* stem : {"Idea (recovered)", "Idea (recovered 2)", "Idea (conflict from another device 3)",
                             "Idea (recovered) 2", "Idea (conflict from Laptop) 2 3"}) {
        SCOPED_TRACE(stem);
        EXPECT_TRUE(isKeptCopy(QString::fromUtf8(stem)));
        EXPECT_EQ(originalStem(QString::fromUtf8(stem)), QStringLiteral("Idea"));
    }
    // Near misses: a capital letter, no space before the parenthesis, no suffix at all, no closing
    // parenthesis, and something other than a number after the word.
    for (const char* stem : {"Idea (Recovered)", "Idea(recovered)", "Idea", "Idea (recovered", "Idea (recovered x)"}) {
        SCOPED_TRACE(stem);
        EXPECT_FALSE(isKeptCopy(QString::fromUtf8(stem)));
    }
    EXPECT_TRUE(isConflictCopy(QStringLiteral("Idea (conflict from another device 2)")));
    EXPECT_FALSE(isConflictCopy(QStringLiteral("Idea (recovered)")));
}

TEST(ForeignEditReminderKeys, FoldCases)
{
    const QString base = withFront(QStringLiteral("remind: 2026-12-24\npriority: high\n"));
    struct Row {
        const char* name;
        QString disk;
        QString incoming;
        std::optional<QString> folded;
    };
    // Keys are folded one by one against base. In the first row the editor dropped priority and
    // the disk moved remind to the 25th, so the result has the new date and no priority. In the
    // last row the editor's two extra line breaks do not stop the fold and the result ends as the
    // disk's text does, although decide() treats a final newline as a change.
    const std::vector<Row> rows = {
        {"editor removed priority, disk moved remind",
         withFront(QStringLiteral("remind: 2026-12-25\npriority: high\n")), withFront(QStringLiteral("remind: 2026-12-24\n")),
         withFront(QStringLiteral("remind: 2026-12-25\n"))},
        {"both changed remind: the editor wins", withFront(QStringLiteral("remind: 2026-12-25\npriority: high\n")),
         withFront(QStringLiteral("remind: 2026-12-31\npriority: high\n")),
         withFront(QStringLiteral("remind: 2026-12-31\npriority: high\n"))},
        {"both changed the body", withFront(QStringLiteral("remind: 2026-12-24\npriority: high\n"), body + QStringLiteral("a\n")),
         withFront(QStringLiteral("remind: 2026-12-24\npriority: high\n"), body + QStringLiteral("b\n")), std::nullopt},
        {"trailing line breaks of the bodies do not count",
         withFront(QStringLiteral("remind: 2026-12-26\npriority: high\n")),
         withFront(QStringLiteral("remind: 2026-12-24\npriority: high\n"), body + QStringLiteral("\n\n")),
         withFront(QStringLiteral("remind: 2026-12-26\npriority: high\n"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(foldReminderKeys(base, row.disk, row.incoming), row.folded);
    }
}

TEST(ForeignEditReminderKeys, ChangesAndTheirApplication)
{
    const QString before = withFront(QStringLiteral("title: A\nremind: 2026-12-24\n"));
    const QString after = withFront(QStringLiteral("title: A\npriority: high\n"));
    const std::optional<ReminderKeyChange> change = reminderKeyChange(before, after);
    // Stops the test here when there is no change, since the lines below dereference it.
    ASSERT_TRUE(change);
    EXPECT_EQ(change->written, (QMap<QString, QString>{{QStringLiteral("priority"), QStringLiteral("high")}}));
    EXPECT_EQ(change->removed, QStringList{QStringLiteral("remind")});
    EXPECT_TRUE(change->removesReminder());
    EXPECT_EQ(change->applied(before), after);
    EXPECT_EQ(change->applied(after), after); // already in effect: unchanged
    EXPECT_FALSE(reminderKeyChange(before, before));
    // Only the body differs, which is no change of reminder keys, so there is no value to return.
    EXPECT_FALSE(reminderKeyChange(before, before + QStringLiteral("more\n")));

    // Byte for byte when already in effect, odd spacing included.
    const QString odd = QStringLiteral("---\r\nremind:   2026-12-24   \r\n---\r\nx");
    ReminderKeyChange same;
    same.written.insert(QStringLiteral("remind"), QStringLiteral("2026-12-24"));
    EXPECT_EQ(same.applied(odd), odd);

    const std::optional<ReminderKeyChange> read = ReminderKeyChange::fromJson(change->toJson());
    EXPECT_EQ(read, change);
    // An object with an empty "written" and no "removed" gives no value, rather than a change that
    // does nothing.
    EXPECT_FALSE(ReminderKeyChange::fromJson(QJsonObject{{QStringLiteral("written"), QJsonObject()}}));
}

TEST(ForeignEditReminderKeys, RemovingTheLastKeyKeepsTheLinesItDoesNotOwn)
{
    // The comment line belongs to no key, so the block has to stay for its sake even after its
    // last key is gone.
    const QString note = QStringLiteral("---\n# kept for the sync script\nremind: 2026-12-24\n---\nBody\n");
    ReminderKeyChange change;
    change.removed.append(QStringLiteral("remind"));
    EXPECT_EQ(change.applied(note), QStringLiteral("---\n# kept for the sync script\n---\nBody\n"));

    // With nothing else in the block, the block goes with the line endings that led the body.
    const QString bare = QStringLiteral("---\nremind: 2026-12-24\n---\n\nBody\n");
    EXPECT_EQ(change.applied(bare), QStringLiteral("Body\n"));
    // Unlike applied(), this also drops the line break that ends the body: "Body" instead of
    // "Body\n".
    EXPECT_EQ(withoutReminderKeys(bare), QStringLiteral("Body"));
}
