/*
 * Exercises the vault's write and read paths against real files: how text is encoded and given its
 * target's line ending, which targets are refused, what a replacement carries over, and what stays
 * on disk when a step fails. Most tests plant a target in the fixture's folder, call AtomicWrite,
 * then check the bytes, the error thrown and any leftover temporary files. Failures and races are
 * staged through the rename hook, which runs once the temporary file is written and before it is
 * moved into place. Hook and sync switch are set on AtomicWrite itself, so they must be put back
 * for later tests.
 */
#include "FakeUbiquity.h"
#include "TestSupport/TestFiles.h"

#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"
#include "Vault/VaultWriteError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace vesk {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Runs a command-line tool and returns its standard output, trimmed.
QString run(const QString& program, const QStringList& arguments)
{
    // Waits at most 30 seconds. A program that can't be started yields an empty string, not an
    // error.
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Names, not paths, of the temporary files directly in `folder`. Hidden entries must be asked for
// because the names start with a dot, and subfolders are not searched, so the folder to pass is
// the one the target lies in.
QStringList temporaryFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".vesk-tmp-*")}, QDir::Files | QDir::Hidden);
}

class AtomicWriteTest : public testsupport::TempDirTest {
protected:
    // On disk (not tmpfs) so that `user.` attributes and birth times exist.
    AtomicWriteTest() : TempDirTest(QStringLiteral("atomic")) {}
    // The hook would outlive the fixture and reach the next test, and some hooks capture locals of
    // the test body by reference. TearDown also runs after a failed ASSERT, so the hook is cleared
    // then too.
    void TearDown() override { AtomicWrite::setBeforeRenameHookForTesting({}); }
};

// ---- Line endings of a write ----

struct LineEndingCase {
    // Also the target's file name, so it must be unique among the cases: a repeated one would find
    // the file an earlier case left.
    const char* name;
    std::optional<QByteArray> existing; // absent: the target does not exist
    QString text;
    QByteArray stored;
};

// The 65,536 bytes of padding fill the probed part exactly, and the CR comes right after it as
// byte 65,537. The file counts as LF although its one break is a CRLF.
QByteArray lfFileWithoutBreakIn64KiB()
{
    return QByteArray(65536, 'x') + "\r\n";
}

// One more byte of padding would push the LF out of the probed 64 KiB. With the file above, this
// pins the limit from both sides.
QByteArray crlfEndingAtLastProbedByte()
{
    return QByteArray(65534, 'x') + "\r\n"; // the LF is byte 65,536
}

// The target's first LF decides. If a CR stands before it, the text is stored with CRLF breaks and
// loses a leading BOM; otherwise the text is stored byte for byte. So "a\nb" over "x\r\ny\nz\n"
// becomes "a\r\nb", while "a\r\nb" over "x\ny\n" keeps its CRLF.
TEST_F(AtomicWriteTest, WriteKeepsTheTargetsLineEnding)
{
    const QString bom(QChar(0xFEFF));
    const LineEndingCase cases[] = {
        {"newFileStoresTextAsPassed", std::nullopt, QStringLiteral("a\r\nb\n"), "a\r\nb\n"},
        {"newFileKeepsBOM", std::nullopt, bom + QStringLiteral("a\n"), "\xEF\xBB\xBF" "a\n"},
        {"crlfTargetConvertsLF", "x\r\ny\r\n", QStringLiteral("a\nb\n"), "a\r\nb\r\n"},
        {"crlfTargetDoesNotDoubleCR", "x\r\ny", QStringLiteral("a\r\nb"), "a\r\nb"},
        {"crlfTargetDropsLeadingBOM", "x\r\n", bom + QStringLiteral("a\nb"), "a\r\nb"},
        {"crlfTargetKeepsLoneCR", "x\r\n", QStringLiteral("a\rb\n"), "a\rb\r\n"},
        {"crlfTargetMixedFileByFirstBreak", "x\r\ny\nz\n", QStringLiteral("a\nb"), "a\r\nb"},
        {"lfTargetStoresCRLFUnchanged", "x\ny\n", QStringLiteral("a\r\nb"), "a\r\nb"},
        {"lfTargetKeepsBOM", "x\n", bom + QStringLiteral("a"), "\xEF\xBB\xBF" "a"},
        {"fileStartingWithLFIsLF", "\nx\r\ny\r\n", QStringLiteral("a\nb"), "a\nb"},
        {"fileWithoutBreakIsLF", "abc", QStringLiteral("a\nb"), "a\nb"},
        {"emptyFileIsLF", "", QStringLiteral("a\nb"), "a\nb"},
        {"noLFWithinFirst64KiBIsLF", lfFileWithoutBreakIn64KiB(), QStringLiteral("a\nb"), "a\nb"},
        {"crlfEndingAtByte65536IsCRLF", crlfEndingAtLastProbedByte(), QStringLiteral("a\nb"), "a\r\nb"},
    };
    for (const LineEndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QString::fromLatin1(c.name) + QStringLiteral(".md"));
        // An absent target must stay absent here, because an empty file is a case of its own.
        if (c.existing)
            writeFile(target, *c.existing);
        AtomicWrite::write(c.text, target);
        EXPECT_EQ(readFile(target), c.stored);
    }
    // The targets lie directly in the fixture's folder, so one look after the loop covers the
    // writes of all cases.
    EXPECT_TRUE(temporaryFiles(dir.path()).isEmpty());
}

// A lone CR is not a break: in "a\rb\nc\r\n" the first LF follows a "b", so the answer is LF
// despite the CRLF further on. Bytes without an LF give nullopt, which a write then treats as LF.
TEST(LineEnding, OfBytesAndConversions)
{
    EXPECT_EQ(lineEnding::of("abc"), std::nullopt);
    EXPECT_EQ(lineEnding::of("\nabc"), LineEnding::lf);
    EXPECT_EQ(lineEnding::of("\r\n"), LineEnding::crlf);
    EXPECT_EQ(lineEnding::of("a\rb\nc\r\n"), LineEnding::lf);

    const QString bom(QChar(0xFEFF));
    // The CRLF already in the text must not turn into CR CR LF, so just the bare LF before "c"
    // gains a CR.
    EXPECT_EQ(lineEnding::applied(LineEnding::crlf, bom + QStringLiteral("a\r\nb\nc")), QStringLiteral("a\r\nb\r\nc"));
    EXPECT_EQ(lineEnding::applied(LineEnding::lf, bom + QStringLiteral("a\r\nb")), bom + QStringLiteral("a\r\nb"));
    // Takes off one BOM of the two and turns CRLF into LF, but leaves the lone CR at the end as it
    // is.
    EXPECT_EQ(lineEnding::normalized(bom + bom + QStringLiteral("a\r\nb\r")), bom + QStringLiteral("a\nb\r"));
}

// ---- Reads ----

TEST_F(AtomicWriteTest, ReadDecodesUTF8ElseLatin1AndNormalises)
{
    struct ReadCase {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const QString bom(QChar(0xFEFF));
    // Bytes that are not strict UTF-8 are read as Latin-1, one character for each byte: C0 AF
    // gives U+00C0 U+00AF, not a slash or a replacement character. CRLF becomes LF under either
    // decoding, and in "\r\r\n" just the CR next to the LF goes. The NUL case passes its length,
    // since a plain literal would end at the NUL.
    const ReadCase cases[] = {
        {"bomAndCRLFDropped", "\xEF\xBB\xBF" "a\r\nb\r\n", QStringLiteral("a\nb\n")},
        {"onlyOneBOMDropped", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", bom + QStringLiteral("a")},
        {"loneCRKept", "a\rb\r\r\n", QStringLiteral("a\rb\r\n")},
        {"utf8", "caf\xC3\xA9 \xF0\x9F\x98\x80", QStringLiteral("café ") + QString::fromUcs4(U"\U0001F600", 1)},
        {"invalidUTF8IsLatin1", "caf\xE9\r\n", QStringLiteral("café\n")},
        {"truncatedSequenceIsLatin1", "ab\xC3", QStringLiteral("ab\u00C3")},
        {"encodedSurrogateIsLatin1", "\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u0080")},
        {"overlongIsLatin1", "\xC0\xAF", QStringLiteral("\u00C0\u00AF")},
        {"nulKept", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
        {"empty", "", QString()},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".md"));
        writeFile(file, c.bytes);
        const std::optional<QString> text = AtomicWrite::read(file);
        // Asserted rather than expected, because the next line dereferences the optional.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
    // A missing file is an ordinary answer here, whereas `readData` throws for one.
    EXPECT_EQ(AtomicWrite::read(path(QStringLiteral("missing.md"))), std::nullopt);
}

TEST_F(AtomicWriteTest, ReadOfAFolderThrowsThePlatformError)
{
    // The folder exists, so nullopt, which stands for a missing file, would be the wrong answer.
    QDir(dir.path()).mkdir(QStringLiteral("folder.md"));
    EXPECT_THROW(AtomicWrite::read(path(QStringLiteral("folder.md"))), FileSystemError);
}

TEST_F(AtomicWriteTest, ReadDataStopsAtTheLimit)
{
    const QString file = path(QStringLiteral("data.bin"));
    writeFile(file, "0123456789");
    // The limit is a maximum: 4 gives the first four bytes, and 100 gives the ten there are. Zero
    // and negative limits give empty bytes, not an error.
    EXPECT_EQ(AtomicWrite::readData(file, 4), QByteArray("0123"));
    EXPECT_EQ(AtomicWrite::readData(file, 100), QByteArray("0123456789"));
    EXPECT_EQ(AtomicWrite::readData(file, 0), QByteArray());
    EXPECT_EQ(AtomicWrite::readData(file, -1), QByteArray());
    try {
        AtomicWrite::readData(path(QStringLiteral("missing.bin")), 4);
        FAIL() << "a missing file must throw";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorCode(), ENOENT);
        // The sentence carries the file's name without its folder, followed by the system's text
        // for the error code.
        EXPECT_EQ(error.description(), QStringLiteral("Couldn't read \"missing.bin\": No such file or directory."));
    }
}

// ---- Encoding and refused targets ----

TEST_F(AtomicWriteTest, LoneSurrogateIsEncodingFailedAndTouchesNothing)
{
    // Known content in the target lets the end of the test show that none of the refused writes
    // changed it.
    const QString target = path(QStringLiteral("Plan.md"));
    writeFile(target, "before\n");
    // A QString holds UTF-16 units and can carry half of a surrogate pair, which has no UTF-8
    // form.
    const QString texts[] = {
        QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), // high without low
        QStringLiteral("a") + QChar(0xDC00),                       // low alone
        QString(QChar(0xD83D)),                                    // high at the very end
        QString(QChar(0xDE00)) + QChar(0xD83D),                    // a pair in the wrong order
    };
    for (const QString& text : texts) {
        try {
            AtomicWrite::write(text, target);
            ADD_FAILURE() << "a lone surrogate must not be written";
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error, VaultWriteError::encodingFailed(target));
        }
    }
    EXPECT_EQ(readFile(target), QByteArray("before\n"));
    EXPECT_TRUE(temporaryFiles(dir.path()).isEmpty());

    // U+1F600 is the units D83D DE00, the same two that fail above in the wrong order. In the
    // right order they encode to four bytes.
    AtomicWrite::write(QString::fromUcs4(U"\U0001F600", 1), target); // a valid pair is fine
    EXPECT_EQ(readFile(target), QByteArray("\xF0\x9F\x98\x80"));
}

// The extension decides, whatever its case: "Page.HTM" is refused like "page.html". The names lie
// in a folder that doesn't exist, so finding that folder afterwards would show that the write had
// started work before it refused.
TEST_F(AtomicWriteTest, PagesAndStylesheetsAreRefusedBeforeAnyDiskAccess)
{
    for (const char* name : {"new/page.html", "new/Page.HTM", "new/style.css", "new/x.Css"}) {
        SCOPED_TRACE(name);
        const QString target = path(QString::fromLatin1(name));
        // Text and bytes are separate overloads, and each has to refuse for itself.
        EXPECT_THROW(AtomicWrite::write(QStringLiteral("x"), target), VaultWriteError);
        EXPECT_THROW(AtomicWrite::write(QByteArray("x"), target), VaultWriteError);
        try {
            AtomicWrite::refuseDocument(target);
            ADD_FAILURE();
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error.kind(), VaultWriteError::Kind::readOnlyDocument);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new")))); // not even the parent folder

    // None of these files exists, which shows that the check goes by the path alone.
    EXPECT_NO_THROW(AtomicWrite::refuseDocument(path(QStringLiteral("note.md"))));
    EXPECT_NO_THROW(AtomicWrite::refuseDocument(path(QStringLiteral("image.png"))));
    EXPECT_NO_THROW(AtomicWrite::refuseDocument(path(QStringLiteral("settings.json"))));
    AtomicWrite::write(QByteArray("png"), path(QStringLiteral("a/image.png")));
    EXPECT_EQ(readFile(path(QStringLiteral("a/image.png"))), QByteArray("png"));
}

// ---- Replacement keeps metadata; new files never replace ----

TEST_F(AtomicWriteTest, NewFileIsCreatedWithItsParentFolders)
{
    // None of the three folders exists yet, so the write has to create the whole chain.
    const QString target = path(QStringLiteral("a/b/c/New.md"));
    AtomicWrite::write(QStringLiteral("hello\n"), target);
    EXPECT_EQ(readFile(target), QByteArray("hello\n"));
    // The temporary file is made beside its target, so the innermost folder is the one to look in.
    EXPECT_TRUE(temporaryFiles(path(QStringLiteral("a/b/c"))).isEmpty());
}

// A save puts a new inode under the old name, so nothing carries over by itself: the mode and the
// attributes have to be copied to the new file.
TEST_F(AtomicWriteTest, ReplacedNoteKeepsModeAndUserAttributes)
{
    const QString target = path(QStringLiteral("Plan.md"));
    writeFile(target, "old\r\n");
    // Differs from the 0644 that a new file gets under the common umask of 022, so finding it
    // after the save points to a copy and not to the default.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(FileSystem::setAttribute(target, "user.com.vesk.trash-origin", "Work/Plan.md"));
    // Two bytes that are not text, with their length given, to show that values are copied raw.
    // They are read back as hex below.
    ASSERT_TRUE(FileSystem::setAttribute(target, "user.other", QByteArray("\x01\x02", 2)));
    // The inode number tells a replacement from an overwrite in place: after the rename the same
    // name must lead to another inode.
    const QString inodeBefore = run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%i"), target});

    AtomicWrite::write(QStringLiteral("new\n"), target);

    // The old note used CRLF, so the LF that was passed is stored as CRLF.
    EXPECT_EQ(readFile(target), QByteArray("new\r\n"));
    EXPECT_NE(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%i"), target}), inodeBefore);
    EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), target}), QStringLiteral("640"));
    // Read with getfattr instead of FileSystem, so that the check doesn't depend on the same code
    // that set the attribute.
    EXPECT_EQ(run(QStringLiteral("getfattr"), {QStringLiteral("--only-values"), QStringLiteral("-n"),
                                               QStringLiteral("user.com.vesk.trash-origin"), target}),
              QStringLiteral("Work/Plan.md"));
    // getfattr prints a line with the file's name first, so the test looks at the end of the
    // output.
    EXPECT_TRUE(run(QStringLiteral("getfattr"),
                    {QStringLiteral("-e"), QStringLiteral("hex"), QStringLiteral("-n"), QStringLiteral("user.other"), target})
                    .endsWith(QStringLiteral("\nuser.other=0x0102")));

    // The bytes write carries them over too.
    AtomicWrite::write(QByteArray("raw"), target);
    EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), target}), QStringLiteral("640"));
    EXPECT_EQ(FileSystem::attribute(target, "user.com.vesk.trash-origin"), QByteArray("Work/Plan.md"));
}

// Every save makes a new inode with a birth time of its own, so the original date has to travel in
// an attribute. A file that was not replaced yet has none, and its inode's birth time is the
// answer.
TEST_F(AtomicWriteTest, CreationDateIsCarriedAcrossSaves)
{
    const QString target = path(QStringLiteral("Plan.md"));
    AtomicWrite::write(QStringLiteral("one"), target);
    const std::optional<QDateTime> born = FileSystem::creationDate(target);
    ASSERT_TRUE(born.has_value());
    EXPECT_FALSE(FileSystem::attribute(target, FileSystem::createdAttribute)); // a new file needs none

    // Three saves and not one: the later ones must pass on the stored date and not take the birth
    // time of the inode the previous save made.
    for (int save = 0; save < 3; ++save)
        AtomicWrite::write(QStringLiteral("again %1").arg(save), target);

    // The attribute's name is spelled out instead of taken from `createdAttribute`. Changing the
    // constant would cut existing files off from their recorded dates, and this check would then
    // fail.
    const QString stored = run(QStringLiteral("getfattr"), {QStringLiteral("--only-values"), QStringLiteral("-n"),
                                                            QStringLiteral("user.vesk.created"), target});
    EXPECT_EQ(stored, QString::fromLatin1(FileSystem::encodeCreationDate(*born)));
    EXPECT_EQ(FileSystem::creationDate(target), born);

    // A date recorded earlier wins over the new inode's birth time.
    const QDateTime recorded(QDate(2020, 2, 29), QTime(23, 59, 58, 123), Qt::UTC);
    // The leap day and the 123 milliseconds have to survive encoding, the save and decoding, since
    // the dates are compared whole.
    ASSERT_TRUE(FileSystem::setAttribute(target, FileSystem::createdAttribute, FileSystem::encodeCreationDate(recorded)));
    AtomicWrite::write(QStringLiteral("later"), target);
    EXPECT_EQ(FileSystem::creationDate(target), recorded);
}

// When the last step fails, neither text may be lost: the target keeps the old one and the
// temporary file holds the new one.
TEST_F(AtomicWriteTest, FailedFinalRenameLeavesTargetAndTemporaryFile)
{
    const QString target = path(QStringLiteral("Plan.md"));
    writeFile(target, "old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0); // a private note
    // The hook answers with an errno value. EIO makes the write fail as though the rename had
    // failed with it; 0 lets the rename go ahead.
    AtomicWrite::setBeforeRenameHookForTesting([](const QString&, const QString&) { return EIO; });

    try {
        AtomicWrite::write(QStringLiteral("new\n"), target);
        FAIL() << "the refused rename must be reported";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorCode(), EIO);
        // The error names the note the caller asked for, not the temporary file.
        EXPECT_EQ(error.path(), target);
    }
    EXPECT_EQ(readFile(target), QByteArray("old\n"));
    const QStringList left = temporaryFiles(dir.path());
    ASSERT_EQ(left.size(), 1);
    // The prefix that `temporaryFiles` looks for, then a UUID in capitals without braces.
    static const QRegularExpression name(
        QStringLiteral("^\\.vesk-tmp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(name.match(left.first()).hasMatch()) << left.first().toStdString();
    EXPECT_EQ(readFile(dir.filePath(left.first())), QByteArray("new\n"));
    EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), dir.filePath(left.first())}),
              QStringLiteral("600")); // the leftover keeps the private note private
}

// Another program moves the note's folder while the save writes: the save fails, and the temporary file it
// took along is not left in the moved folder.
TEST_F(AtomicWriteTest, AFolderMovedDuringTheSaveKeepsNoTemporaryFile)
{
    QDir().mkpath(path(QStringLiteral("Projects")));
    const QString target = path(QStringLiteral("Projects/Plan.md"));
    writeFile(target, "old\n");
    const QString moved = path(QStringLiteral("Moved"));
    // The folder moves when the temporary file is already in it. Returning 0 lets the real rename
    // run and fail on the old path; if the move itself failed, EIO would show up below as the
    // wrong error code.
    AtomicWrite::setBeforeRenameHookForTesting([&](const QString&, const QString&) {
        return QDir().rename(path(QStringLiteral("Projects")), moved) ? 0 : EIO;
    });
    try {
        AtomicWrite::write(QStringLiteral("new\n"), target);
        FAIL() << "the save into a folder that moved away must fail";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorCode(), ENOENT);
    }
    // Hidden entries are listed too, so a leftover temporary file would appear beside Plan.md. A
    // cleanup by the old path would miss it, as that path leads nowhere now.
    EXPECT_EQ(QDir(moved).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Plan.md")});
    EXPECT_EQ(readFile(moved + QStringLiteral("/Plan.md")), QByteArray("old\n"));
    // The failed save must not bring the old folder back either.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Projects"))));
}

TEST_F(AtomicWriteTest, FailuresBeforeTheRenameLeaveNoTemporaryFile)
{
    writeFile(path(QStringLiteral("file")), "x");
    // The parent "folder" is a file: creating it fails.
    EXPECT_THROW(AtomicWrite::write(QStringLiteral("x"), path(QStringLiteral("file/Plan.md"))), FileSystemError);
    EXPECT_TRUE(temporaryFiles(dir.path()).isEmpty());
}

// The target is absent when the write starts, so this counts as a new file. A plain rename would
// silently replace whatever has taken the name by then; the write has to notice it and report
// `alreadyExists`.
TEST_F(AtomicWriteTest, NewFileNeverReplacesAnItemThatAppearedMeanwhile)
{
    const QString target = path(QStringLiteral("Untitled.md"));
    AtomicWrite::setBeforeRenameHookForTesting([](const QString&, const QString& targetPath) {
        writeFile(targetPath, "synced in\n"); // a sync service drops a file between the check and the rename
        return 0;
    });
    try {
        AtomicWrite::write(QStringLiteral("mine\n"), target);
        FAIL() << "the appeared file must not be replaced";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error, VaultWriteError::alreadyExists(target));
    }
    EXPECT_EQ(readFile(target), QByteArray("synced in\n"));
    // The caller still has the text and takes another name: this attempt leaves no temporary file.
    EXPECT_TRUE(temporaryFiles(dir.path()).isEmpty());
}

// A new file of a folder held open: names taken (a dangling link included) are passed over, a rename hook sees the
// folder's paths, a failing rename leaves nothing behind, and the files go to the folder opened even after its
// path leads elsewhere.
TEST_F(AtomicWriteTest, NewFileInAnOpenFolderTakesTheFirstFreeNameThere)
{
    QDir().mkpath(path(QStringLiteral("Held")));
    writeFile(path(QStringLiteral("Held/a.png")), "before");
    // A check that follows links would call b.png free, because the link leads nowhere. The name
    // is taken all the same.
    ASSERT_EQ(::symlink("missing.png", QFile::encodeName(path(QStringLiteral("Held/b.png"))).constData()), 0);
    const int folder = ::open(QFile::encodeName(path(QStringLiteral("Held"))).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(folder, &info), 0);
    const QString folderPath = path(QStringLiteral("Held"));
    // The count starts afresh with each save, so each one is offered a.png, b.png, c.png and d.png
    // in that order.
    const auto save = [&](const QByteArray& bytes) {
        int tried = 0;
        return AtomicWrite::writeNewFileIn(folder, info.st_dev, folderPath, bytes, [&] {
            return QStringLiteral("abcd").mid(tried++, 1) + QStringLiteral(".png");
        });
    };
    // a.png is a file and b.png a link, so c.png is the first free name.
    EXPECT_EQ(save("first"), QStringLiteral("c.png"));
    EXPECT_EQ(readFile(path(QStringLiteral("Held/a.png"))), QByteArray("before"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Held/b.png"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Held/missing.png"))));

    QStringList renames;
    // Keeps just the folder of the source path, because the temporary file's own name can't be
    // known beforehand.
    AtomicWrite::setBeforeRenameHookForTesting([&](const QString& from, const QString& to) {
        renames << from.left(from.lastIndexOf(u'/')) << to;
        return EIO;
    });
    EXPECT_THROW(save("second"), FileSystemError);
    // EIO is not a taken name, so the save gives up at a.png instead of trying b.png. The hook
    // sees a.png although that name is in use, because it runs before the rename finds out.
    EXPECT_EQ(renames, (QStringList{folderPath, folderPath + QStringLiteral("/a.png")}));
    AtomicWrite::setBeforeRenameHookForTesting({});
    // Unlike a failed replacement of an existing note, this failure keeps no temporary file.
    EXPECT_TRUE(temporaryFiles(folderPath).isEmpty());

    // From here on the path and the descriptor lead to different folders. In the moved one a.png,
    // b.png and c.png are taken, so the save must return d.png; in the new empty one it would have
    // returned a.png.
    ASSERT_TRUE(QDir().rename(folderPath, path(QStringLiteral("Moved"))));
    QDir().mkpath(folderPath);
    EXPECT_EQ(save("third"), QStringLiteral("d.png"));
    ::close(folder);
    // Hidden entries count here, so a temporary file made through the path would be found as well.
    EXPECT_TRUE(QDir(folderPath).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(readFile(path(QStringLiteral("Moved/a.png"))), QByteArray("before"));
    EXPECT_EQ(readFile(path(QStringLiteral("Moved/c.png"))), QByteArray("first"));
    EXPECT_EQ(readFile(path(QStringLiteral("Moved/d.png"))), QByteArray("third"));
}

// A link whose target is missing stands where a new file goes: the link itself is replaced, as a missing file
// would be, and nothing is created where it pointed.
TEST_F(AtomicWriteTest, ADanglingLinkIsReplacedNotFollowed)
{
    const QString target = path(QStringLiteral("Plan.md"));
    // The link points into a folder that doesn't exist. A write that followed it would have to
    // create Elsewhere, which the test looks for at the end.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("Elsewhere/Missing.md"))).constData(),
                        QFile::encodeName(target).constData()),
              0);
    AtomicWrite::write(QStringLiteral("mine\n"), target);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readFile(target), QByteArray("mine\n"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Elsewhere"))));
    EXPECT_TRUE(temporaryFiles(dir.path()).isEmpty());
}

TEST_F(AtomicWriteTest, SyncSwitchDoesNotChangeTheResult)
{
    const QString target = path(QStringLiteral("Plan.md"));
    // The setting is not tied to the fixture, so the test turns syncing on again for those that
    // follow.
    AtomicWrite::setSyncEnabled(false);
    AtomicWrite::write(QStringLiteral("a\n"), target);
    AtomicWrite::setSyncEnabled(true);
    EXPECT_EQ(readFile(target), QByteArray("a\n"));
}

TEST_F(AtomicWriteTest, SyncBatchKeepsEveryWriteWholeAndEndsOnce)
{
    {
        AtomicWrite::SyncBatch batch;
        {
            AtomicWrite::SyncBatch inner; // adds nothing: the outer batch syncs
            AtomicWrite::write(QStringLiteral("one\n"), path(QStringLiteral("A/one.md")));
        }
        AtomicWrite::write(QByteArray("two"), path(QStringLiteral("B/two.png")));
        // The batch still owes this folder a sync when it disappears.
        QDir(path(QStringLiteral("B"))).removeRecursively();
        EXPECT_NO_THROW(batch.finish()); // a folder gone since is passed over
        // A second call must do no harm, as the end of the batch's scope is still to come after an
        // explicit finish.
        EXPECT_NO_THROW(batch.finish());
    }
    EXPECT_EQ(readFile(path(QStringLiteral("A/one.md"))), QByteArray("one\n"));
    EXPECT_TRUE(temporaryFiles(path(QStringLiteral("A"))).isEmpty());
    // With the batch over, a write works by itself again, here as a replacement of the file the
    // batch made.
    AtomicWrite::write(QStringLiteral("after\n"), path(QStringLiteral("A/one.md")));
    EXPECT_EQ(readFile(path(QStringLiteral("A/one.md"))), QByteArray("after\n"));
}

TEST_F(AtomicWriteTest, FolderSyncsInBackgroundLandEveryWriteAtOnceAndSyncTheFoldersAfter)
{
    // Syncs still pending from earlier tests would be counted in this one, so they are waited for
    // before the starting count is taken. The test then works with differences from that count.
    AtomicWrite::awaitFolderSyncs();
    const quint64 before = AtomicWrite::backgroundFolderSyncsForTesting();
    {
        AtomicWrite::FolderSyncsInBackground outer;
        {
            AtomicWrite::FolderSyncsInBackground inner;
            AtomicWrite::write(QStringLiteral("one\n"), path(QStringLiteral("A/one.md")));
        }
        // The outer scope still holds after the inner one ended.
        AtomicWrite::write(QByteArray("two"), path(QStringLiteral("B/two.png")));
        EXPECT_EQ(AtomicWrite::writeNewFile(QByteArray("three"), path(QStringLiteral("A")),
                                            [] { return QStringLiteral("three.txt"); }),
                  QStringLiteral("three.txt"));
        // Each file is whole and in its place when its write returns, before its folder is synced.
        EXPECT_EQ(readFile(path(QStringLiteral("A/one.md"))), QByteArray("one\n"));
        EXPECT_EQ(readFile(path(QStringLiteral("B/two.png"))), QByteArray("two"));
        EXPECT_EQ(readFile(path(QStringLiteral("A/three.txt"))), QByteArray("three"));
        EXPECT_TRUE(temporaryFiles(path(QStringLiteral("A"))).isEmpty());
        QDir(path(QStringLiteral("B"))).removeRecursively(); // a folder gone before its sync is no failure
    }
    AtomicWrite::awaitFolderSyncs();
    // A and B, and A a second time unless its first sync was still waiting.
    const quint64 synced = AtomicWrite::backgroundFolderSyncsForTesting() - before;
    // Three writes touch A, B and A again. Whether the second sync of A joins the first depends on
    // timing, hence a range instead of one number.
    EXPECT_GE(synced, 2u);
    EXPECT_LE(synced, 3u);

    // Outside every scope the writing thread syncs its folders itself again.
    AtomicWrite::write(QStringLiteral("four\n"), path(QStringLiteral("C/four.md")));
    // Without this wait, a sync wrongly sent to the background might be counted too late for the
    // comparison to notice it.
    AtomicWrite::awaitFolderSyncs();
    EXPECT_EQ(AtomicWrite::backgroundFolderSyncsForTesting() - before, synced);
    EXPECT_EQ(readFile(path(QStringLiteral("C/four.md"))), QByteArray("four\n"));
}

// ---- iCloud states reach the reads (fake service) ----

TEST_F(AtomicWriteTest, ReadsRefuseContentThatIsNotHere)
{
    // The fake is not handed to the reads below; it takes effect by being constructed.
    fakes::FakeUbiquity icloud;
    icloud.addUbiquitousFolder(dir.path());
    const QString placeholder = path(QStringLiteral("Placeholder.md"));
    const QString downloading = path(QStringLiteral("Downloading.md"));
    const QString stale = path(QStringLiteral("Stale.md"));
    // The three files are on disk and could be opened. Just the status tells that the content is
    // incomplete, so a read that went by the disk alone would return "partial" as the note's text.
    writeFile(placeholder, "");
    writeFile(downloading, "partial");
    writeFile(stale, "local\r\n");
    icloud.setStatus(placeholder, UbiquityStatus::placeholder);
    icloud.setStatus(downloading, UbiquityStatus::downloading);
    icloud.setStatus(stale, UbiquityStatus::stale);
    icloud.refuseDownload(downloading); // a refused request is not reported

    for (const QString& file : {placeholder, downloading}) {
        try {
            AtomicWrite::read(file);
            ADD_FAILURE() << "must not read " << file.toStdString();
        } catch (const VaultWriteError& error) {
            EXPECT_EQ(error, VaultWriteError::notMaterialised(file));
        }
        EXPECT_THROW(AtomicWrite::readData(file, 10), VaultWriteError);
    }
    // An older copy is whole, so it is returned, unlike an incomplete one. `read` normalises its
    // CRLF, while `readData` gives the raw bytes up to the limit.
    EXPECT_EQ(AtomicWrite::read(stale), QStringLiteral("local\n"));
    EXPECT_EQ(AtomicWrite::readData(stale, 5), QByteArray("local"));
    // `read` and `readData` each ask for a download, so a file appears twice, in the order of the
    // calls.
    EXPECT_EQ(icloud.downloadRequests, (QStringList{placeholder, placeholder, stale, stale}));
}

TEST_F(AtomicWriteTest, DatalessTargetCountsAsLFWithoutBeingRead)
{
    fakes::FakeUbiquity icloud;
    const QString target = path(QStringLiteral("Evicted.md"));
    // The CRLF content gives a wrong read away: had the file been looked at, the answer would be
    // CRLF and the save would store "a\r\nb".
    writeFile(target, "x\r\ny\r\n");
    icloud.setDataless(target);
    EXPECT_EQ(lineEnding::ofFile(target), LineEnding::lf);
    AtomicWrite::write(QStringLiteral("a\nb"), target);
    EXPECT_EQ(readFile(target), QByteArray("a\nb"));
}

// ---- Sentences ----

TEST(VaultWriteError, Descriptions)
{
    struct DescriptionCase {
        VaultWriteError error;
        QString description;
    };
    // `alreadyExists` leaves out a trailing slash and whatever follows the last dot: "a.tar.gz"
    // gives "a.tar", and "Q1.Plans" gives "Q1". `outsideVault` shows the whole path, and the other
    // kinds show the last component with its extension.
    const DescriptionCase cases[] = {
        {VaultWriteError::notMaterialised(QStringLiteral("/v/Plan.md")),
         QStringLiteral("\"Plan.md\" hasn't finished downloading yet.")},
        {VaultWriteError::outsideVault(QStringLiteral("/v/Plan.md")), QStringLiteral("\"/v/Plan.md\" is outside the vault.")},
        {VaultWriteError::encodingFailed(QStringLiteral("/v/Plan.md")), QStringLiteral("Couldn't encode \"Plan.md\" as UTF-8.")},
        {VaultWriteError::alreadyExists(QStringLiteral("/v/Plan.md")),
         QStringLiteral("One called \u201CPlan\u201D is already in this folder.")},
        {VaultWriteError::alreadyExists(QStringLiteral("/v/Plans")),
         QStringLiteral("One called \u201CPlans\u201D is already in this folder.")},
        {VaultWriteError::alreadyExists(QStringLiteral("/v/Plans/")),
         QStringLiteral("One called \u201CPlans\u201D is already in this folder.")},
        {VaultWriteError::alreadyExists(QStringLiteral("/v/Q1.Plans")),
         QStringLiteral("One called \u201CQ1\u201D is already in this folder.")},
        {VaultWriteError::alreadyExists(QStringLiteral("/v/a.tar.gz")),
         QStringLiteral("One called \u201Ca.tar\u201D is already in this folder.")},
        {VaultWriteError::notCurrent(QStringLiteral("/v/Plan.md")),
         QStringLiteral("A newer version of \"Plan.md\" is still downloading.")},
        {VaultWriteError::readOnlyDocument(QStringLiteral("/v/site/index.html")),
         QStringLiteral("\"index.html\" is a web page or stylesheet, which Vesk opens read-only.")},
    };
    for (const DescriptionCase& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        // `what()` must hold the same sentence as UTF-8. The curly quotes take three bytes each,
        // so another encoding would fail here.
        EXPECT_STREQ(c.error.what(), c.description.toUtf8().constData());
    }
}

} // namespace
} // namespace vesk
