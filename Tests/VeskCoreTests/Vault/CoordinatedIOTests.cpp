/*
 * Runs reads, writes and moves on real temporary files while a fake iCloud service logs each
 * coordination request. The fixture makes two sibling folders and registers only one as
 * ubiquitous, so the same operation can be checked inside and outside iCloud. A test first sets
 * the fake's state (an item's status, a granted path, a failure flag), then makes the call and
 * compares the bytes on disk, the error thrown and the fake's logs. The logs grow through a whole
 * test, so an expectation on them also covers the earlier calls unless the list was cleared.
 */
#include "FakeUbiquity.h"
#include "TestSupport/TestFiles.h"

#include "Markdown/FrontmatterDoc.h"
#include "Platform/FileSystem.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/VaultWriteError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The fake is a member, so it is installed before SetUp() runs and removed with the fixture. gtest
// builds a new fixture for each test, so no state or log carries over.
class CoordinatedIOTest : public testsupport::TempDirTest {
protected:
    CoordinatedIOTest() : TempDirTest(QStringLiteral("coordinated")) {}
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, so no test goes on to use
        // paths in a directory that could not be made.
        ASSERT_TRUE(dir.isValid());
        cloud = path(QStringLiteral("cloud"));
        local = path(QStringLiteral("local"));
        QDir().mkpath(cloud);
        QDir().mkpath(local);
        // The local folder stays unregistered, so the fake reports it and the items below it as
        // not ubiquitous.
        icloud.addUbiquitousFolder(cloud);
    }

    fakes::FakeUbiquity icloud;
    QString cloud;
    QString local;
};

TEST_F(CoordinatedIOTest, FilesOutsideICloudAreNeverCoordinated)
{
    const QString note = local + QStringLiteral("/Plan.md");
    writeFile(note, "a\r\nb\r\n");
    EXPECT_EQ(CoordinatedIO::read(note), QStringLiteral("a\nb\n"));
    EXPECT_EQ(CoordinatedIO::readForSave(note), QStringLiteral("a\nb\n"));
    CoordinatedIO::write(QStringLiteral("c\nd\n"), note);
    EXPECT_EQ(readFile(note), QByteArray("c\r\nd\r\n")); // the atomic write, line ending kept
    // The byte overload and the move run here so that the empty log checked below covers them as
    // well as the text calls.
    CoordinatedIO::write(QByteArray("img"), local + QStringLiteral("/a.png"));
    CoordinatedIO::move(note, local + QStringLiteral("/Moved.md"));
    EXPECT_EQ(readFile(local + QStringLiteral("/Moved.md")), QByteArray("c\r\nd\r\n"));
    EXPECT_TRUE(icloud.coordinations.isEmpty()) << icloud.coordinations.join(u'\n').toStdString();
    // A missing file is an empty optional, not an exception, which keeps "no such note" apart from
    // a note that must not be saved over.
    EXPECT_EQ(CoordinatedIO::readForSave(local + QStringLiteral("/Missing.md")), std::nullopt);
}

TEST_F(CoordinatedIOTest, ICloudItemsAreCoordinatedOnTheGrantedPath)
{
    const QString note = cloud + QStringLiteral("/Plan.md");
    writeFile(note, "text\n");
    EXPECT_EQ(CoordinatedIO::read(note), QStringLiteral("text\n"));
    CoordinatedIO::write(QStringLiteral("new\n"), note);
    EXPECT_EQ(readFile(note), QByteArray("new\n"));
    // A new note in an iCloud folder is decided by that folder.
    CoordinatedIO::write(QStringLiteral("x"), cloud + QStringLiteral("/Sub/New.md"));
    // One entry per call, in call order: writing over the existing note adds no read entry of its
    // own. Sub did not exist before the last write, which still has to succeed.
    EXPECT_EQ(icloud.coordinations,
              (QStringList{QStringLiteral("read ") + note, QStringLiteral("write ") + note,
                           QStringLiteral("write ") + cloud + QStringLiteral("/Sub/New.md")}));

    // The work happens on the path the coordinator hands over, not the one asked for.
    const QString elsewhere = cloud + QStringLiteral("/Granted.md");
    // The fake looks this path up exactly as passed, without cleaning it, so the redirect applies
    // only when write() hands over the same string.
    icloud.grantedPath.insert(note, elsewhere);
    CoordinatedIO::write(QStringLiteral("granted"), note);
    EXPECT_EQ(readFile(elsewhere), QByteArray("granted"));
    EXPECT_EQ(readFile(note), QByteArray("new\n"));
}

TEST_F(CoordinatedIOTest, StaleFileIsReadButNeverTheBaseOfASave)
{
    const QString note = cloud + QStringLiteral("/Plan.md");
    writeFile(note, "local copy\n");
    icloud.setStatus(note, UbiquityStatus::stale);
    EXPECT_EQ(CoordinatedIO::read(note), QStringLiteral("local copy\n"));
    // The plain read may have asked for a download too. Clearing the log leaves only what
    // readForSave() requests.
    icloud.downloadRequests.clear();
    try {
        CoordinatedIO::readForSave(note);
        FAIL() << "a stale copy must not be saved over";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error, VaultWriteError::notCurrent(note));
    }
    // The refusal also asks for the newer version, exactly once.
    EXPECT_EQ(icloud.downloadRequests, QStringList{note});
}

TEST_F(CoordinatedIOTest, NoteEvictedWhileReadForSaveIsNotCurrent)
{
    const QString note = cloud + QStringLiteral("/Plan.md");
    writeFile(note, "text");
    int looks = 0;
    // The fake calls this hook before it looks up the item's values, so a status set during the
    // second request is already what that request returns. The first request leaves the count at 1
    // and gets the default, current.
    icloud.beforeItemValues = [&](const QString&) {
        if (++looks == 2) // current at the first look, gone by the second
            icloud.setStatus(note, UbiquityStatus::placeholder);
    };
    try {
        CoordinatedIO::readForSave(note);
        FAIL();
    } catch (const VaultWriteError& error) {
        // The file and its text are still on disk, so the error can only come from looking at the
        // status a second time.
        EXPECT_EQ(error, VaultWriteError::notCurrent(note));
    }
}

TEST_F(CoordinatedIOTest, ContentNotHereRefusesReadsWithoutCoordination)
{
    const QString placeholder = cloud + QStringLiteral("/Plan.md");
    // Plan.md itself does not exist, and the fake would report it as current because it lies below
    // the registered folder. The stub on disk beside the missing file is what makes it a
    // placeholder.
    writeFile(cloud + QStringLiteral("/.Plan.md.icloud"), "");
    try {
        CoordinatedIO::read(placeholder);
        FAIL();
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error, VaultWriteError::notMaterialised(placeholder));
    }
    try {
        CoordinatedIO::readForSave(placeholder);
        FAIL();
    } catch (const VaultWriteError& error) {
        // The same state gives a different error here: a plain read reports content that is not
        // materialised, a read for saving reports a base that is not current.
        EXPECT_EQ(error, VaultWriteError::notCurrent(placeholder));
    }
    EXPECT_TRUE(icloud.coordinations.isEmpty());
    EXPECT_FALSE(icloud.downloadRequests.isEmpty());
}

TEST_F(CoordinatedIOTest, PagesAndStylesheetsAreRefusedBeforeCoordination)
{
    for (const QString& folder : {cloud, local}) {
        const QString css = folder + QStringLiteral("/x.css");
        // Form 0 is the text overload, form 1 the same with its third argument true, form 2 the
        // byte overload. All three have to refuse the name in both folders.
        for (int form = 0; form < 3; ++form) {
            try {
                if (form == 0)
                    CoordinatedIO::write(QStringLiteral("a{}"), css);
                else if (form == 1)
                    CoordinatedIO::write(QStringLiteral("a{}"), css, true);
                else
                    CoordinatedIO::write(QByteArray("a{}"), css);
                // ADD_FAILURE() does not return, so the remaining forms and the other folder are
                // still tried.
                ADD_FAILURE() << "form " << form;
            } catch (const VaultWriteError& error) {
                EXPECT_EQ(error, VaultWriteError::readOnlyDocument(css));
            }
        }
        EXPECT_FALSE(QFileInfo::exists(css));
    }
    EXPECT_TRUE(icloud.coordinations.isEmpty());
}

TEST_F(CoordinatedIOTest, CoordinatorErrorComesBeforeTheWorksError)
{
    const QString blocker = cloud + QStringLiteral("/Sub");
    writeFile(blocker, "a file where a folder is needed");
    const QString note = blocker + QStringLiteral("/Plan.md"); // its write fails: the parent is a file
    icloud.coordinatorFailsAfterAccess = true;
    // The fake throws its own error only after the accessor has returned. This passes only if
    // write() keeps the FileSystemError of the failed work from leaving the accessor, and then
    // lets the coordinator's error win.
    EXPECT_THROW(CoordinatedIO::write(QStringLiteral("x"), note, true), fakes::FakeCoordinatorError);
    icloud.coordinatorFailsAfterAccess = false;
    // With the coordinator succeeding, the error held back from the work has to surface and not
    // get lost.
    EXPECT_THROW(CoordinatedIO::write(QStringLiteral("x"), note, true), FileSystemError);

    // Failing before access means the accessor never runs, so the file must not appear.
    icloud.coordinatorFailsBeforeAccess = true;
    const QString other = cloud + QStringLiteral("/Other.md");
    EXPECT_THROW(CoordinatedIO::write(QStringLiteral("x"), other, true), fakes::FakeCoordinatorError);
    EXPECT_FALSE(QFileInfo::exists(other));
}

TEST_F(CoordinatedIOTest, MoveCoordinatesWhenEitherEndIsInICloud)
{
    const QString source = local + QStringLiteral("/Plan.md");
    const QString destination = cloud + QStringLiteral("/Plan.md");
    writeFile(source, "plan");
    // Only the destination is in iCloud, and that is enough to coordinate the whole move.
    CoordinatedIO::move(source, destination);
    EXPECT_EQ(readFile(destination), QByteArray("plan"));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(icloud.coordinations, QStringList{QStringLiteral("move ") + source + QStringLiteral(" -> ") + destination});
    EXPECT_EQ(icloud.movesReported, QStringList{source + QStringLiteral(" -> ") + destination});

    // A failed coordinated move is not reported to the coordinator.
    EXPECT_THROW(CoordinatedIO::move(local + QStringLiteral("/Missing.md"), cloud + QStringLiteral("/M.md"), true),
                 FileSystemError);
    // Still the one entry from the first move: the fake adds an entry only when the move accessor
    // returns true.
    EXPECT_EQ(icloud.movesReported.size(), 1);
}

TEST_F(CoordinatedIOTest, MoveNeverReplaces)
{
    struct MoveCase {
        const char* name;
        bool sourceIsFolder;
        bool destinationIsFolder;
        bool coordinated;
    };
    // On POSIX a plain rename silently replaces a file with a file and an empty folder with a
    // folder, so those rows fail if the move relies on rename alone. A file onto a folder is an
    // error for rename itself; that row checks that it is still reported as alreadyExists.
    const MoveCase cases[] = {
        {"fileOntoFile", false, false, false},
        {"fileOntoFileCoordinated", false, false, true},
        {"folderOntoEmptyFolder", true, true, false},
        {"fileOntoEmptyFolder", false, true, false},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = local + u'/' + QString::fromLatin1(c.name);
        const QString source = base + QStringLiteral("/source");
        const QString destination = base + QStringLiteral("/destination");
        // Nothing creates the base folder explicitly, so the setup depends on writeFile() making
        // parent folders. Writing inside.md is what turns the source into a folder.
        if (c.sourceIsFolder)
            writeFile(source + QStringLiteral("/inside.md"), "inside");
        else
            writeFile(source, "source");
        if (c.destinationIsFolder)
            QDir().mkpath(destination);
        else
            writeFile(destination, "destination");
        try {
            CoordinatedIO::move(source, destination, c.coordinated);
            ADD_FAILURE() << "the destination was replaced";
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error, VaultWriteError::alreadyExists(destination));
        }
        // A refused move has to leave both ends as they were.
        EXPECT_TRUE(QFileInfo::exists(source));
        if (c.destinationIsFolder)
            EXPECT_TRUE(QFileInfo(destination).isDir());
        else
            EXPECT_EQ(readFile(destination), QByteArray("destination"));
    }
    EXPECT_TRUE(icloud.movesReported.isEmpty());
}

TEST_F(CoordinatedIOTest, WholeNoteRoundTripKeepsTheFilesLineEnding)
{
    const QString note = local + QStringLiteral("/Plan.md");
    writeFile(note, "---\r\ntitle: Plan\r\n---\r\nBody\r\n");
    std::optional<FrontmatterDoc> document = CoordinatedIO::readNote(note);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->body, QStringLiteral("Body\n")); // read normalised to LF
    document->set(QStringLiteral("title"), YAMLValue::string(QStringLiteral("Done")));
    // The document holds LF text only, so the CRLF in the result has to come from the file being
    // replaced.
    CoordinatedIO::writeNote(*document, note);
    EXPECT_EQ(readFile(note), QByteArray("---\r\ntitle: Done\r\n---\r\nBody\r\n"));

    EXPECT_EQ(CoordinatedIO::readNote(local + QStringLiteral("/Missing.md")), std::nullopt);
    // The document is a valid one just written elsewhere, so it is the .html name that is refused.
    EXPECT_THROW(CoordinatedIO::writeNote(*document, local + QStringLiteral("/page.html")), VaultWriteError);
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/page.html")));
}

TEST_F(CoordinatedIOTest, NeedsCoordination)
{
    // By location alone, even before anything exists there.
    EXPECT_TRUE(CoordinatedIO::needsCoordination(QStringLiteral("/Users/name/Library/Mobile Documents/x/New.md")));
    EXPECT_TRUE(CoordinatedIO::needsCoordination(cloud + QStringLiteral("/a/b/New.md")));
    // This path starts with the local folder as written but cleans to one in the cloud folder; the
    // last check of this group is the reverse. Comparing prefixes without cleaning would get both
    // wrong.
    EXPECT_TRUE(CoordinatedIO::needsCoordination(local + QStringLiteral("/../cloud/New.md")));
    EXPECT_FALSE(CoordinatedIO::needsCoordination(local + QStringLiteral("/New.md")));
    EXPECT_FALSE(CoordinatedIO::needsCoordination(cloud + QStringLiteral("/../local/New.md")));

    const QString unreadable = cloud + QStringLiteral("/Unreadable");
    QDir().mkpath(unreadable);
    // The fake would call New.md ubiquitous by its prefix, and the cloud folder above as well.
    // False is possible only if the walk passes over the missing note, asks the existing
    // Unreadable folder and stops at its answer.
    icloud.setValuesUnreadable(unreadable);
    EXPECT_FALSE(CoordinatedIO::needsCoordination(unreadable + QStringLiteral("/New.md")));

    // The walk with the test passed in: the first answer from the item upwards wins.
    QStringList asked;
    // An empty optional means "no answer here, ask the parent"; true or false ends the walk.
    const auto test = [&](const QString& path) -> std::optional<bool> {
        asked.append(path);
        if (path == QStringLiteral("/a"))
            return true;
        return std::nullopt;
    };
    EXPECT_TRUE(CoordinatedIO::needsCoordination(QStringLiteral("/a/./b/c/../d"), test));
    // The path is cleaned to /a/b/d before the first question, and the root is not asked because
    // /a has already answered.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("/a/b/d"), QStringLiteral("/a/b"), QStringLiteral("/a")}));
    // When no level answers, the result is false.
    EXPECT_FALSE(CoordinatedIO::needsCoordination(QStringLiteral("/x/y"), [](const QString&) { return std::nullopt; }));
}

} // namespace
} // namespace vesk
