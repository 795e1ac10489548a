// Paths that would reach outside the vault (through links, "..", NUL), special files at a note's path, and
// the sweep of temporary files left by interrupted saves.

#include "Markdown/FrontmatterDoc.h"
#include "Platform/FileSystem.h"
#include "Support/Error.h"
#include "TestSupport/TestFiles.h"
#include "Vault/TrashedNote.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::testsupport;

namespace {

// Every path below a folder (links not followed) with its size, or "link" for a link: a picture of the
// folder to compare before and after an operation.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    // Hidden is needed to see .trash and temporary files, and System to see pipes and broken
    // links. Without FollowSymlinks the walk doesn't enter linked folders, so a snapshot of the
    // vault never includes what lies outside.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Cutting off the folder leaves entries such as "/secret.md 8", where 8 is the length of
        // "outside" plus the newline.
        entries.append(path.mid(folder.size()) + u' '
                       + (info.isSymLink() ? QStringLiteral("link") : QString::number(info.size())));
    }
    // The iterator promises no order, so two lists can be compared only after sorting.
    entries.sort();
    return entries;
}

// Uses lstat to look at the link itself, so a link with a missing target still counts. A path that
// doesn't exist gives false.
bool isLink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The target comes first and the place of the new link second. A failed ASSERT leaves only this
// helper, and the calling test runs on.
void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// Sets both the access and the modification time. lutimes changes a link's own times; utimes would
// follow the link and age the file outside the vault instead.
void makeOld(const QString& path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0);
}

class VaultPathSafetyTest : public TempDirTest {
protected:
    VaultPathSafetyTest()
        : TempDirTest(QStringLiteral("path-safety"))
    {
    }

    // The override replaces the base SetUp, so it has to be called, and before path() is used. The
    // two folders are siblings: a path gets from the vault to outside only by "..", by a link or
    // by being absolute.
    void SetUp() override
    {
        TempDirTest::SetUp();
        root = path(QStringLiteral("vault"));
        outside = path(QStringLiteral("outside"));
        writeFile(outside + QStringLiteral("/secret.md"), "outside\n");
        writeFile(root + QStringLiteral("/a.md"), "a\n");
        writeFile(root + QStringLiteral("/sub/c.md"), "c\n");
    }

    // Opens a new vault on each call, so a test can lay out its links and files first.
    Vault vault() const { return Vault(root, SyncProvider::none); }

    QString root;
    QString outside;
};

} // namespace

TEST_F(VaultPathSafetyTest, NoOperationReachesThroughAFolderLink)
{
    link(outside, root + QStringLiteral("/out"));
    const Vault v = vault();
    const FrontmatterDoc doc(QStringLiteral("changed\n"));
    struct Row {
        const char* name;
        std::function<void()> operation;
    };
    // Some rows name items that don't exist, such as out/x and out/deeper. They must still fail
    // with throughLink, so the link has to be noticed before the item is found missing.
    const Row rows[] = {
        {"create a note in the linked folder", [&] { v.createNote(QStringLiteral("x"), QStringLiteral("out"), {}); }},
        {"create a note below it", [&] { v.createNote(QStringLiteral("x"), QStringLiteral("out/deeper"), {}); }},
        {"create a folder in it", [&] { v.createFolder(QStringLiteral("n"), QStringLiteral("out")); }},
        {"move a note into it", [&] { v.moveNote(QStringLiteral("a.md"), QStringLiteral("out")); }},
        {"pull a note out of it", [&] { v.moveNote(QStringLiteral("out/secret.md"), QString()); }},
        {"rename a note in it", [&] { v.renameNote(QStringLiteral("out/secret.md"), QStringLiteral("gone")); }},
        {"rename a folder in it", [&] { v.renameFolder(QStringLiteral("out/x"), QStringLiteral("y")); }},
        {"trash a note in it", [&] { v.trashNote(QStringLiteral("out/secret.md")); }},
        {"trash a folder in it", [&] { v.trashFolder(QStringLiteral("out/x")); }},
        {"write a note in it", [&] { v.writeNote(doc, QStringLiteral("out/secret.md")); }},
        {"read a note in it", [&] { v.readNote(QStringLiteral("out/secret.md")); }},
    };
    const QStringList before = snapshot(outside);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.operation();
            // ADD_FAILURE lets the remaining rows run, where FAIL would end the test at the first
            // one.
            ADD_FAILURE() << "not refused";
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error.kind(), VaultWriteError::Kind::throughLink);
            EXPECT_TRUE(error.description().contains(QStringLiteral("symbolic link"))) << error.description().toStdString();
        }
        // Compared after each row, while the trace still names the operation that changed
        // something.
        EXPECT_EQ(snapshot(outside), before);
    }
    // The refused move into the link must not have taken the note from its old place.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/a.md")));
}

TEST_F(VaultPathSafetyTest, TrashAndAttachmentsThatAreLinksReceiveNothing)
{
    // The vault picks these two folders itself; no caller's path mentions them. Checking only the
    // paths passed in would let notes and attachments out through them.
    link(outside, root + QStringLiteral("/.trash"));
    link(outside, root + QStringLiteral("/Attachments"));
    const Vault v = vault();
    const QStringList before = snapshot(outside);
    EXPECT_THROW(v.trashNote(QStringLiteral("a.md")), VaultWriteError);
    EXPECT_THROW(v.trashFolder(QStringLiteral("sub")), VaultWriteError);
    EXPECT_THROW(v.keepInTrash(QStringLiteral("kept\n"), QStringLiteral("a.md")), VaultWriteError);
    EXPECT_THROW(v.saveAttachment("png", u"png", std::nullopt, QDateTime::currentDateTimeUtc()), VaultWriteError);
    EXPECT_THROW(v.saveAttachment("<p>", u"html", QStringLiteral("page"), QDateTime::currentDateTimeUtc()),
                 VaultWriteError);
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/a.md")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/sub/c.md")));
    // Emptying a linked trash removes the link only.
    v.emptyTrash();
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(VaultPathSafetyTest, ALinkThatIsTheItemItselfMovesAsALink)
{
    // One link to a file and one to a folder. A link as the last part of a path is an item of the
    // vault and may be moved; the first test refuses links among the folders leading to it.
    link(outside + QStringLiteral("/secret.md"), root + QStringLiteral("/l.md"));
    link(outside, root + QStringLiteral("/lf"));
    const Vault v = vault();
    const QStringList before = snapshot(outside);

    EXPECT_EQ(v.moveNote(QStringLiteral("l.md"), QStringLiteral("sub")), QStringLiteral("sub/l.md"));
    EXPECT_TRUE(isLink(root + QStringLiteral("/sub/l.md")));
    EXPECT_EQ(v.renameNote(QStringLiteral("sub/l.md"), QStringLiteral("m")), QStringLiteral("sub/m.md"));
    EXPECT_TRUE(isLink(root + QStringLiteral("/sub/m.md")));
    v.trashNote(QStringLiteral("sub/m.md"));
    EXPECT_TRUE(isLink(root + QStringLiteral("/.trash/m.md")));
    EXPECT_EQ(v.renameFolder(QStringLiteral("lf"), QStringLiteral("lg")), QStringLiteral("lg"));
    EXPECT_TRUE(isLink(root + QStringLiteral("/lg")));
    v.trashFolder(QStringLiteral("lg"));
    EXPECT_TRUE(isLink(root + QStringLiteral("/.trash/lg")));

    EXPECT_EQ(snapshot(outside), before);
    // The trash now holds the links m.md and lg. Emptying it must delete the links themselves, as
    // going into lg would delete the files outside.
    v.emptyTrash();
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(VaultPathSafetyTest, AForgedTrashRecordIsRefused)
{
    const Vault v = vault();
    const QString secret = outside + QStringLiteral("/secret.md");
    // The origin, "stolen.md", is a proper place inside the vault, and only the trashed file's
    // path is wrong. A check of the destination alone would move the outside file in.
    const TrashedNote forged{QStringLiteral("secret.md"), secret, QStringLiteral("stolen.md"), distantPast()};
    try {
        v.restoreTrashedNote(forged);
        FAIL() << "not refused";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::outsideVault);
    }
    EXPECT_EQ(readFile(secret), QByteArray("outside\n"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/stolen.md")));

    // ".." after a link inside the trash reads as inside, but would resolve outside: it is taken as written.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/.trash")));
    link(outside, root + QStringLiteral("/.trash/out"));
    // Read as text, this path shortens to .trash/secret.md. Followed by the system, ".." is taken
    // from the link's target and leads to secret.md beside the outside folder. Neither file
    // exists, so the test asks for any Error rather than one kind.
    const TrashedNote throughLink{QStringLiteral("secret.md"), root + QStringLiteral("/.trash/out/../secret.md"),
                                  QStringLiteral("stolen.md"), distantPast()};
    EXPECT_THROW(v.restoreTrashedNote(throughLink), Error);
    EXPECT_EQ(readFile(secret), QByteArray("outside\n"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/stolen.md")));

    // A record naming a note outside the trash, inside the vault, is refused too.
    const TrashedNote notTrashed{QStringLiteral("a.md"), root + QStringLiteral("/a.md"), QStringLiteral("b.md"),
                                 distantPast()};
    EXPECT_THROW(v.restoreTrashedNote(notTrashed), VaultWriteError);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/a.md")));
}

TEST_F(VaultPathSafetyTest, AnOriginBehindALinkRestoresToTheRoot)
{
    const Vault v = vault();
    v.trashNote(QStringLiteral("sub/c.md"));
    link(outside, root + QStringLiteral("/out"));
    // The note really is in the trash, but its recorded origin now lies behind the link made after
    // it was trashed.
    const TrashedNote trashed{QStringLiteral("c.md"), root + QStringLiteral("/.trash/c.md"),
                              QStringLiteral("out/c.md"), distantPast()};
    // Here the restore isn't refused: the note falls back to the root under its own name, and the
    // returned path tells the caller where it went.
    EXPECT_EQ(v.restoreTrashedNote(trashed), QStringLiteral("c.md"));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/c.md")));
    EXPECT_EQ(readFile(root + QStringLiteral("/c.md")), QByteArray("c\n"));
}

TEST_F(VaultPathSafetyTest, WholeNoteReadsAndWritesStayInTheVault)
{
    writeFile(path(QStringLiteral("other/x.md")), "other\n");
    const Vault v = vault();
    // The first two paths lead to a file that exists, so they can't fail just because nothing is
    // there. The second starts inside the vault and climbs out later, which a look at the
    // beginning of the path would miss.
    for (const char* leaving : {"../other/x.md", "sub/../../other/x.md", "/etc/passwd"}) {
        SCOPED_TRACE(leaving);
        try {
            v.readNote(QString::fromUtf8(leaving));
            ADD_FAILURE() << "read not refused";
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error.kind(), VaultWriteError::Kind::outsideVault);
        }
        EXPECT_THROW(v.writeNote(FrontmatterDoc(u"changed\n"), QString::fromUtf8(leaving)), VaultWriteError);
    }
    EXPECT_EQ(readFile(path(QStringLiteral("other/x.md"))), QByteArray("other\n"));
    // The root reached through a link is fine: only links below it are refused.
    link(root, path(QStringLiteral("alias")));
    const Vault aliased(path(QStringLiteral("alias")), SyncProvider::none);
    EXPECT_EQ(aliased.readNote(QStringLiteral("sub/c.md"))->serialized(), QStringLiteral("c\n"));
    // Written through the alias and read back through the real root, to show that both reach one
    // file.
    aliased.writeNote(FrontmatterDoc(u"c2\n"), QStringLiteral("sub/c.md"));
    EXPECT_EQ(readFile(root + QStringLiteral("/sub/c.md")), QByteArray("c2\n"));
}

TEST_F(VaultPathSafetyTest, APathHoldingNulIsRefused)
{
    const Vault v = vault();
    // System calls stop reading a path at NUL, so both of these would reach them as "sub", a
    // folder that exists. Without the refusal, trashing or renaming could act on the whole folder.
    const QString nulFolder = QStringLiteral("sub") + QChar(0) + QStringLiteral("x");
    const QString nulNote = QStringLiteral("sub") + QChar(0) + QStringLiteral("/c.md");
    const std::function<void()> operations[] = {
        [&] { v.createNote(QStringLiteral("n"), nulFolder, {}); },
        [&] { v.createFolder(QStringLiteral("n"), nulFolder); },
        [&] { v.trashNote(nulNote); },
        [&] { v.moveNote(nulNote, QString()); },
        [&] { v.renameNote(nulNote, QStringLiteral("d")); },
        [&] { v.renameFolder(nulFolder, QStringLiteral("d")); },
        [&] { v.trashFolder(nulFolder); },
        [&] { v.readNote(nulNote); },
        [&] { v.writeNote(FrontmatterDoc(u"x\n"), nulNote); },
    };
    const QStringList before = snapshot(root);
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "not refused";
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error.kind(), VaultWriteError::Kind::invalidPath);
            // A message holding the NUL would be cut short wherever it is handled as a C string.
            EXPECT_FALSE(error.description().contains(QChar(0)));
        }
    }
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(VaultPathSafetyTest, APipeAtANotesPathIsRefusedWithoutBlocking)
{
    const QString pipe = root + QStringLiteral("/pipe.md");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const Vault v = vault();
    try {
        v.readNote(QStringLiteral("pipe.md"));
        FAIL() << "read not refused";
    } catch (const FileSystemError& error) {
        // The path itself is acceptable, so the error comes from the file layer and not as a
        // VaultWriteError. It names the file without its folder.
        EXPECT_EQ(error.description(), QStringLiteral("Couldn't read \"pipe.md\": it isn't a regular file."));
    }
    try {
        v.writeNote(FrontmatterDoc(u"x\n"), QStringLiteral("pipe.md"));
        FAIL() << "write not refused";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Couldn't save \"pipe.md\": it isn't a regular file."));
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
    // Renaming a finished temporary file over the path would have replaced the pipe with a regular
    // file. The next check shows that no temporary file was left either.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(QDir(root).entryList({QStringLiteral(".vesk-tmp-*")}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(VaultPathSafetyTest, OldTemporaryFilesAreSweptAndYoungOnesKept)
{
    const QString uuid = QStringLiteral(".vesk-tmp-0F2C9A4E-1B1D-4C55-9E6B-3A3E0F0C1D2E");
    // One leftover in each kind of place: the root, a subfolder, the hidden trash and the
    // attachments folder.
    const QStringList old = {root + u'/' + uuid, root + QStringLiteral("/sub/") + uuid,
                             root + QStringLiteral("/.trash/") + uuid, root + QStringLiteral("/Attachments/") + uuid};
    for (const QString& file : old) {
        writeFile(file, "half a save");
        // Ageing comes after writing, because writing sets the modification time to now.
        makeOld(file, 2 * 3600);
    }
    const QString young = root + QStringLiteral("/.vesk-tmp-young");
    writeFile(young, "a save under way");
    // One minute old, against two hours for the others: the age limit lies somewhere between, so
    // that a save still running keeps its file.
    makeOld(young, 60);
    // Only regular files made by saves go: a link of that name (its target outside) and a folder stay.
    const QString linkName = root + QStringLiteral("/.vesk-tmp-link");
    link(outside + QStringLiteral("/secret.md"), linkName);
    // The link is made as old as the swept files, so it can be spared only for being a link and
    // not for its age.
    makeOld(linkName, 2 * 3600);
    const QString folder = root + QStringLiteral("/.vesk-tmp-folder");
    ASSERT_TRUE(QDir().mkpath(folder));

    // Four is the number of old regular files; the young file, the link and the folder aren't
    // counted.
    EXPECT_EQ(vault().removeLeftoverTemporaryFiles(QDateTime::currentDateTimeUtc()), 4);
    for (const QString& file : old)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_TRUE(isLink(linkName));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(readFile(outside + QStringLiteral("/secret.md")), QByteArray("outside\n"));
    EXPECT_EQ(readFile(root + QStringLiteral("/a.md")), QByteArray("a\n"));
}
