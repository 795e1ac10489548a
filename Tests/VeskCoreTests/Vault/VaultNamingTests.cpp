// New notes under free names, renaming, same-item tests, name clashes and note stamps.

#include "FakeUbiquity.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

using testsupport::readFile;

// Callers that pass no bytes get "text", which the long-title test reads back to show that the
// content moved with the name.
void writeNamedFile(const QString& path, const QByteArray& bytes = "text") { testsupport::writeFile(path, bytes); }

// Uses stat, so a link reports its target's inode, and gives 0 when the path can't be read. The
// rename test compares two results to tell a file left in place from one replaced by a copy.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class VaultNamingFixture : public testsupport::TempDirTest {
protected:
    VaultNamingFixture() : TempDirTest(QStringLiteral("naming")) {}
    // The hook is set on the class, not on one vault, so it would outlast the test that set it.
    // Clearing it here, even after a failed test, keeps a lambda from running with references to
    // locals that are gone.
    void TearDown() override { Vault::setFreeNameHookForTesting({}); }

    // The base class is built before this member, so dir is ready when the vault takes its path.
    // Tests of placeholders open a second vault on the same folder with iCloudDrive and compare
    // the two.
    Vault vault{dir.path(), SyncProvider::none};
};

TEST_F(VaultNamingFixture, createNoteTakesTheNextFreeNumberedName)
{
    // Both "/" and ":" turn into "-", and numbering starts at 2 because the plain name counts as
    // the first. Each pass leaves its file behind, which is what pushes the next pass to the next
    // number.
    const QString titles[] = {"a-b-c", "a-b-c 2", "a-b-c 3"};
    for (const QString& expected : titles) {
        const Note note = vault.createNote("a/b:c", "", "body\n");
        EXPECT_EQ(note.title, expected);
        EXPECT_EQ(note.relativePath, expected + ".md");
        EXPECT_EQ(note.url, path(expected + ".md"));
        EXPECT_EQ(note.size, 5);
        EXPECT_TRUE(note.modified.isValid());
        EXPECT_TRUE(note.created.isValid());
        EXPECT_EQ(readFile(note.url), "body\n");
    }
}

TEST_F(VaultNamingFixture, createNoteMakesItsFolderAndCountsFoldersAsTakenNames)
{
    QDir().mkpath(path("Inbox/Untitled.md")); // a folder with the note's name
    const Note note = vault.createNote(Vault::untitledName(), "Inbox", "");
    EXPECT_EQ(note.relativePath, "Inbox/Untitled 2.md");
    // Neither New nor New/Deep exists yet, so the missing parents have to be made along with the
    // note.
    EXPECT_EQ(vault.createNote("x", "New/Deep", "").relativePath, "New/Deep/x.md");
    // The root written as a note's folder or the tree's root id ("/") is the root.
    EXPECT_EQ(vault.createNote("x", "/", "").relativePath, "x.md");
}

TEST_F(VaultNamingFixture, createNoteRefusesAFolderLeadingOutOfTheVault)
{
    try {
        vault.createNote("x", "../escape", "");
        FAIL() << "created a note outside the vault";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::outsideVault);
    }
    // Checked apart from the exception, because createNote makes missing folders: the refusal has
    // to come before that step, or an empty folder would be left beside the vault.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/../escape"));
}

TEST_F(VaultNamingFixture, aFileDroppedUnderTheChosenNameIsNeverOverwritten)
{
    // A sync service drops "Untitled.md" between the free-name test and the write.
    int calls = 0;
    // The hook receives the full path just judged free. Only the first call plants a file:
    // "Untitled.md" is then taken, the search goes on, and "Untitled 2.md" is left alone so that
    // the note can land there.
    Vault::setFreeNameHookForTesting([&](const QString& free) {
        if (calls++ == 0)
            writeNamedFile(free, "from the other device");
    });
    // An empty title falls back to "Untitled", the name the hook has just occupied.
    const Note note = vault.createNote("", "", "mine");
    EXPECT_EQ(note.relativePath, "Untitled 2.md");
    EXPECT_EQ(readFile(path("Untitled.md")), "from the other device");
    EXPECT_EQ(readFile(path("Untitled 2.md")), "mine");
}

TEST_F(VaultNamingFixture, aFailedWriteLeavesNoClaimedFileBehind)
{
    // U+D800 is half of a surrogate pair and has no valid UTF-8 form, so the body can't be encoded
    // and the write has to fail.
    EXPECT_THROW(vault.createNote("bad", "", QString("x") + QChar(0xD800)), VaultWriteError);
    EXPECT_FALSE(QFileInfo::exists(path("bad.md")));
}

TEST_F(VaultNamingFixture, longNonLatinTitlesFitTheNameLimitWithNumbers)
{
    // Each character takes three bytes. With ".md" at most 84 fit (252 + 3 = 255), and with "
    // 2.md" at most 83 (249 + 5 = 254), so the cut must allow for the number and fall between
    // characters.
    const QString title(200, QChar(0x6F22)); // 600 bytes of UTF-8
    const Note first = vault.createNote(title, "", "1");
    const Note second = vault.createNote(title, "", "2");
    const QString firstName = QFileInfo(first.url).fileName();
    const QString secondName = QFileInfo(second.url).fileName();
    EXPECT_LE(firstName.toUtf8().size(), 255);
    EXPECT_LE(secondName.toUtf8().size(), 255);
    // The number has to survive the cut. If the tail were trimmed after numbering, both notes
    // would end up with the same name.
    EXPECT_TRUE(secondName.endsWith(" 2.md"));
    EXPECT_EQ(readFile(first.url), "1");
    EXPECT_EQ(readFile(second.url), "2");

    // A rename keeps a long extension within the limit too.
    writeNamedFile(path("x.markdown"));
    // ".markdown" takes nine bytes, which leaves 246 for the title, or 82 of these characters. The
    // note sits in the root, so the returned relative path is also the file name being measured.
    const QString renamed = vault.renameNote("x.markdown", title);
    EXPECT_TRUE(renamed.endsWith(".markdown"));
    EXPECT_LE(renamed.toUtf8().size(), 255);
    EXPECT_EQ(readFile(path(renamed)), "text");
}

TEST(VaultNaming, isUntitled)
{
    // A folder in front and a ".md" at the end don't matter, but the rest must match exactly: the
    // same case, one space, then a number from 1 up without leading zeros. "Untitled 1" counts
    // although createNote starts numbering at 2.
    struct Case {
        const char* name;
        bool untitled;
    } cases[] = {
        {"Untitled", true},        {"Untitled.md", true},    {"Notes/Untitled 3.md", true}, {"Untitled 10", true},
        {"Untitled 1", true},      {"untitled", false},      {"Untitled-2", false},         {"Untitled 0", false},
        {"Untitled 007.md", false}, {"Untitled 02", false},  {"Untitled 2a", false},        {"Untitled ", false},
        {"Untitled  2", false},    {"My Untitled", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vault::isUntitled(QString::fromUtf8(c.name)), c.untitled) << c.name;
}

TEST_F(VaultNamingFixture, isSameItemByDeviceAndInode)
{
    writeNamedFile(path("a.md"));
    writeNamedFile(path("b.md"));
    QDir().mkpath(path("sub"));
    ASSERT_EQ(::link(QFile::encodeName(path("a.md")).constData(), QFile::encodeName(path("hard.md")).constData()), 0);
    // The target is relative and is resolved from the link's own folder. The link has an inode of
    // its own, so it matches a.md only if the comparison follows links, while hard.md shares the
    // inode directly.
    ASSERT_EQ(::symlink("a.md", QFile::encodeName(path("soft.md")).constData()), 0);
    EXPECT_TRUE(Vault::isSameItem(path("a.md"), path("sub/../a.md")));
    EXPECT_TRUE(Vault::isSameItem(path("a.md"), path("hard.md")));
    EXPECT_TRUE(Vault::isSameItem(path("soft.md"), path("a.md")));
    EXPECT_FALSE(Vault::isSameItem(path("a.md"), path("b.md")));
    EXPECT_FALSE(Vault::isSameItem(path("missing.md"), path("a.md")));
    // Equal text isn't enough: an item that can't be looked up has no device and inode to compare,
    // so it isn't even the same as itself.
    EXPECT_FALSE(Vault::isSameItem(path("missing.md"), path("missing.md")));
}

TEST_F(VaultNamingFixture, renameNote)
{
    writeNamedFile(path("Inbox/Plan.md"), "plan");
    const ino_t before = inodeOf(path("Inbox/Plan.md"));

    // A note's own name doesn't count as a clash, so no "Plan 2.md" appears, and the unchanged
    // inode shows the file wasn't rewritten.
    EXPECT_EQ(vault.renameNote("Inbox/Plan.md", "Plan"), "Inbox/Plan.md");
    EXPECT_EQ(inodeOf(path("Inbox/Plan.md")), before);

    // Unlike the call above, a change of case alone is a real rename, and the returned path
    // carries the new case.
    EXPECT_EQ(vault.renameNote("Inbox/Plan.md", "plan"), "Inbox/plan.md");
    EXPECT_FALSE(QFileInfo::exists(path("Inbox/Plan.md")));
    EXPECT_EQ(readFile(path("Inbox/plan.md")), "plan");

    writeNamedFile(path("Plan.markdown"));
    // The extension comes from the old file, not from a default ".md", and "?" becomes "-". README
    // below has no extension, so none is added.
    EXPECT_EQ(vault.renameNote("Plan.markdown", "What?"), "What-.markdown");
    writeNamedFile(path("README"));
    EXPECT_EQ(vault.renameNote("README", "Read me"), "Read me");
    EXPECT_THROW(vault.renameNote("../outside.md", "x"), VaultWriteError);
}

TEST_F(VaultNamingFixture, renameOntoAnExistingNameThrowsAndTouchesNothing)
{
    writeNamedFile(path("a.md"), "a");
    writeNamedFile(path("b.md"), "b");
    try {
        vault.renameNote("a.md", "b");
        FAIL() << "renamed onto an existing note";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::alreadyExists);
        // The error names the occupied target as a full path, not the note being renamed.
        EXPECT_EQ(error.path(), path("b.md"));
    }
    EXPECT_EQ(readFile(path("a.md")), "a");
    EXPECT_EQ(readFile(path("b.md")), "b");

    // A hard link is the same item, so the early test lets it through; the move still refuses to replace.
    ASSERT_EQ(::link(QFile::encodeName(path("a.md")).constData(), QFile::encodeName(path("c.md")).constData()), 0);
    // POSIX rename does nothing and reports success when both names are links to one file, so a
    // plain rename would seem to work and leave both. The wider Error is expected because this
    // refusal comes from the move, not the early test.
    EXPECT_THROW(vault.renameNote("a.md", "c"), Error);
    EXPECT_EQ(readFile(path("a.md")), "a");
}

// ---- Name clashes and stamps ----

TEST_F(VaultNamingFixture, placeholdersTakeNamesOnlyInICloudDrive)
{
    // The placeholder for Plan.md puts a dot in front and ".icloud" behind, so a plain look for
    // Plan.md finds nothing.
    writeNamedFile(path("Work/.Plan.md.icloud"));
    QDir().mkpath(path("Folder"));
    const Vault icloud(dir.path(), SyncProvider::iCloudDrive);
    EXPECT_TRUE(icloud.isNameTaken(path("Work/Plan.md")));
    EXPECT_FALSE(vault.isNameTaken(path("Work/Plan.md")));
    EXPECT_TRUE(vault.isNameTaken(path("Folder")));
    EXPECT_FALSE(vault.isNameTaken(path("Work/Other.md")));
    // A check that follows links would call this name free, since the target doesn't exist. The
    // link itself still occupies the name.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path("dangling.md")).constData()), 0);
    EXPECT_TRUE(vault.isNameTaken(path("dangling.md")));

    // A new note in an iCloud vault steps over the placeholder's name.
    EXPECT_EQ(icloud.createNote("Plan", "Work", "").relativePath, "Work/Plan 2.md");
}

TEST_F(VaultNamingFixture, aPlaceholderOnlyNoteMustDownloadBeforeItMoves)
{
    // The fake isn't handed to the vault, yet it records the vault's download requests, so it must
    // stay alive for as long as the vault is used here.
    fakes::FakeUbiquity service;
    service.addUbiquitousFolder(dir.path());
    writeNamedFile(path(".Plan.md.icloud"));
    writeNamedFile(path("Here.md"));
    const Vault icloud(dir.path(), SyncProvider::iCloudDrive);

    try {
        icloud.renameNote("Plan.md", "Other");
        FAIL() << "moved a note that is not here";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::notMaterialised);
    }
    // The refused rename still asked for the note, once.
    EXPECT_EQ(service.downloadRequests.size(), 1);
    EXPECT_NO_THROW(icloud.requireMaterialisedForMove(path("Here.md")));
    // With neither a file nor a placeholder there is nothing to wait for, so this check passes. It
    // doesn't report missing notes.
    EXPECT_NO_THROW(icloud.requireMaterialisedForMove(path("Nothing.md")));

    // A refused download request is not reported: the caller still learns the note is not here.
    service.refuseDownload(path("Plan.md"));
    // Both the note's path and the placeholder's are refused, so the result doesn't depend on
    // which one the vault asks for.
    service.refuseDownload(path(".Plan.md.icloud"));
    EXPECT_THROW(icloud.requireMaterialisedForMove(path("Plan.md")), VaultWriteError);
}

TEST_F(VaultNamingFixture, stampsOfNotesAndPlaceholders)
{
    fakes::FakeUbiquity service;
    service.addUbiquitousFolder(dir.path());
    writeNamedFile(path("Real.md"), "12345");
    writeNamedFile(path(".Plan.md.icloud"), "123");
    const Vault icloud(dir.path(), SyncProvider::iCloudDrive);

    const auto real = vault.stamp("Real.md");
    ASSERT_TRUE(real);
    EXPECT_EQ(real->size, 5);
    EXPECT_FALSE(real->needsDownload);
    // The same folder without iCloud: the placeholder is just another hidden file, and the note
    // has no stamp.
    EXPECT_EQ(vault.stamp("Plan.md"), std::nullopt);
    EXPECT_EQ(vault.stamp("Missing.md"), std::nullopt);

    const auto placeholder = icloud.stamp("Plan.md");
    ASSERT_TRUE(placeholder);
    // This is the size of the placeholder's own three bytes, not of the note it stands for.
    EXPECT_EQ(placeholder->size, 3);
    EXPECT_TRUE(placeholder->needsDownload);

    // The walk and the single stamp agree for an unchanged note.
    const auto listed = Vault::stamps(vault.enumerateNotes());
    // If the two ways of stamping differed, comparing them with changedPaths would report
    // untouched notes as changed.
    EXPECT_EQ(listed.value("Real.md"), *real);
}

TEST(VaultStamps, changedPaths)
{
    const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // Each path is named after the one thing that differs between the two maps: a time later by 1
    // ms, a size going from 1 to 2, a cleared download flag, or presence on one side only.
    const QHash<QString, Vault::NoteStamp> older{
        {"same.md", {t, 1, false}}, {"edited.md", {t, 1, false}}, {"removed.md", {t, 1, false}},
        {"arriving.md", {t, 1, true}}, {"resized.md", {t, 1, false}},
    };
    const QHash<QString, Vault::NoteStamp> newer{
        {"same.md", {t, 1, false}}, {"edited.md", {t.addMSecs(1), 1, false}}, {"added.md", {t, 1, false}},
        {"arriving.md", {t, 1, false}}, {"resized.md", {t, 2, false}},
    };
    EXPECT_EQ(Vault::changedPaths(older, newer),
              (QSet<QString>{"edited.md", "removed.md", "added.md", "arriving.md", "resized.md"}));
    EXPECT_TRUE(Vault::changedPaths(older, older).isEmpty());

    const Note a{"a.md", "/v/a.md", "a", t, t, 3};
    const Note later{"a.md", "/v/a.md", "a", t.addSecs(1), t, 4};
    // Two notes with the same relative path share one entry, and the later in the list wins, here
    // with size 4.
    const auto stamps = Vault::stamps({a, later});
    EXPECT_EQ(stamps.size(), 1);
    EXPECT_EQ(stamps.value("a.md"), (Vault::NoteStamp{t.addSecs(1), 4, false}));
}

} // namespace
