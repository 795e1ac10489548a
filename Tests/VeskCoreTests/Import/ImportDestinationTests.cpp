// Destination folders, name reservation and the writes of an import: unique names whatever the case and
// composition, files that stay within 255 bytes, and copies that never follow or replace what they must not.

#include "Import/ImportDestination.h"
#include "Import/ImportFolders.h"
#include "Import/ImportModel.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::readFile;
using vesk::testsupport::writeFile;

namespace {

// Drives the destination side of an import: choosing a dated folder, handing out names within a
// run, then writing notes, dates and attachments. The name tests work without a vault, while the
// others set up folders, links and pipes on disk, call the code and read the result back. Simple
// tests take the temporary folder itself as the vault; the copy tests use its subfolder v, so that
// sources and link targets lie outside the vault. Tests of refused writes check what is left on
// disk as well as the exception. The last test repeats the rules while an ImportFolders object is
// alive, because the same writer calls then go through folders held open.
class ImportDestinationTest : public testsupport::TempDirTest {
protected:
    ImportDestinationTest()
        : TempDirTest(QStringLiteral("import-dest"))
    {
    }
    // Builds a new Vault on each call, so two calls in one test share nothing but what is on disk.
    Vault vault() const { return Vault(dir.path()); }
};

// The date is passed in, so the result does not depend on the day of the run. Month and day are
// padded to two digits, and a slash or colon in the source's name becomes a hyphen: "Work/Notes:
// old" gives "Work-Notes- old", which adds no folder level below Imported.
TEST(ImportDestinationName, DatedFolderWhateverTheLocale)
{
    const QDateTime firstOfMarch(QDate(2025, 3, 1), QTime(12, 0));
    EXPECT_EQ(ImportDestination::folderName(QStringLiteral("Notion"), firstOfMarch),
              QStringLiteral("Imported/Notion 2025-03-01"));
    EXPECT_EQ(ImportDestination::folderName(QStringLiteral("Work/Notes: old"), firstOfMarch),
              QStringLiteral("Imported/Work-Notes- old 2025-03-01"));
}

// The two calls answer the same question differently: requireFree throws when the name is taken,
// while freeFolder returns the first name that is not. Both are asked before and after the folder
// is made, so the answer has to come from the disk as it is at that moment.
TEST_F(ImportDestinationTest, RequireFreeRefusesAnythingAtTheFolder)
{
    const QString folder = QStringLiteral("Imported/Notion 2025-03-01");
    EXPECT_NO_THROW(ImportDestination::requireFree(folder, vault()));
    EXPECT_EQ(ImportDestination::freeFolder(folder, vault()), folder);

    // This makes Imported as well, which the symlink further down needs as its parent.
    QDir().mkpath(path(folder));
    try {
        ImportDestination::requireFree(folder, vault());
        // FAIL records the failure and returns from the test, so the handler below is reached only
        // by a throw.
        FAIL() << "an existing folder was accepted";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::destinationExists);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("\"Imported/Notion 2025-03-01\" already exists")));
    }
    // Numbering starts at 2, since the folder without a number counts as the first.
    EXPECT_EQ(ImportDestination::freeFolder(folder, vault()), folder + QStringLiteral(" 2"));

    // A dangling link is something too.
    ASSERT_EQ(::symlink("/nonexistent-target", QFile::encodeName(path(QStringLiteral("Imported/Gone"))).constData()), 0);
    // A check that follows links would find nothing at the target and call the name free, so the
    // link itself has to be looked at.
    EXPECT_THROW(ImportDestination::requireFree(QStringLiteral("Imported/Gone"), vault()), ImportError);
}

// One sequence of requests to a single reserver; calls and expected are parallel, with expected[i]
// answering calls[i]. The strings are char16_t literals, so composed and decomposed accents reach
// the reserver exactly as spelled, and the pointers stay valid because literals live for the whole
// program.
struct ReserveCase {
    const char* name;
    std::vector<std::array<const char16_t*, 3>> calls; // wanted, folder, extension
    std::vector<const char16_t*> expected;
};

class NameReserverTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(NameReserverTest, HandsOutUniquePaths)
{
    // One reserver serves the whole case, because a name clashes only with those the same object
    // handed out earlier.
    NameReserver reserver;
    const ReserveCase& c = GetParam();
    // Must be an ASSERT: with fewer expected paths than calls, the loop would read past the end of
    // expected.
    ASSERT_EQ(c.calls.size(), c.expected.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
        const auto& call = c.calls[i];
        EXPECT_EQ(reserver.reserve(QString::fromUtf16(call[0]), QString::fromUtf16(call[1]), QString::fromUtf16(call[2])),
                  QString::fromUtf16(c.expected[i]))
            << "call " << i;
    }
}

const char16_t* const notionFolder = u"Imported/Notion 2025-03-01";

// Clashes are judged on the whole path, folder and extension included, ignoring case and
// composition, yet the path returned keeps the spelling asked for: after "Notes.md", "notes" gives
// "notes 2.md". In the last case, "x" takes the bare name and "x 3" takes its own. The next "x"
// gets 2, "X" finds 3 taken and gets 4, and "x" gets 5. Asking for "x 2" then meets a name already
// given, so it is numbered as a stem of its own: "x 2 2".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameReserverTest,
    ::testing::Values(
        ReserveCase{"sameNameThrice",
                    {{u"Meeting", notionFolder, u"md"}, {u"Meeting", notionFolder, u"md"}, {u"Meeting", notionFolder, u"md"}},
                    {u"Imported/Notion 2025-03-01/Meeting.md", u"Imported/Notion 2025-03-01/Meeting 2.md",
                     u"Imported/Notion 2025-03-01/Meeting 3.md"}},
        ReserveCase{"composedThenDecomposed",
                    {{u"R\u00E9sum\u00E9", u"F", u"md"}, {u"Re\u0301sume\u0301", u"F", u"md"}},
                    {u"F/R\u00E9sum\u00E9.md", u"F/Re\u0301sume\u0301 2.md"}},
        ReserveCase{"caseOfStem", {{u"Notes", u"F", u"md"}, {u"notes", u"F", u"md"}}, {u"F/Notes.md", u"F/notes 2.md"}},
        ReserveCase{"caseOfExtension", {{u"Plan", u"F", u"md"}, {u"plan", u"F", u"MD"}}, {u"F/Plan.md", u"F/plan 2.MD"}},
        ReserveCase{"caseOfFolder", {{u"Plan", u"Work", u"md"}, {u"Plan", u"work", u"md"}}, {u"Work/Plan.md", u"work/Plan 2.md"}},
        ReserveCase{"otherExtensionDoesNotClash", {{u"Plan", u"F", u"md"}, {u"Plan", u"F", u"pdf"}}, {u"F/Plan.md", u"F/Plan.pdf"}},
        ReserveCase{"otherFolderDoesNotClash", {{u"Plan", u"A", u"md"}, {u"Plan", u"B", u"md"}}, {u"A/Plan.md", u"B/Plan.md"}},
        ReserveCase{"emptyNameIsUntitled", {{u"", u"F", u"md"}, {u"  ", u"F", u"md"}}, {u"F/Untitled.md", u"F/Untitled 2.md"}},
        ReserveCase{"emptyExtensionHasNoDot", {{u"Readme", u"F", u""}}, {u"F/Readme"}},
        ReserveCase{"emptyFolderIsBare", {{u"Plan", u"", u"md"}}, {u"Plan.md"}},
        ReserveCase{"sanitisedStem", {{u"a/b:c", u"F", u"md"}, {u"a-b-c", u"F", u"md"}}, {u"F/a-b-c.md", u"F/a-b-c 2.md"}},
        // A numbered name asked for itself takes that number from the counting of its stem.
        ReserveCase{"numberedNameAskedForItself",
                    {{u"x", u"F", u"png"}, {u"x 3", u"F", u"png"}, {u"x", u"F", u"png"}, {u"X", u"F", u"png"},
                     {u"x", u"F", u"png"}, {u"x 2", u"F", u"png"}},
                    {u"F/x.png", u"F/x 3.png", u"F/x 2.png", u"F/X 4.png", u"F/x 5.png", u"F/x 2 2.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts UTF-8 bytes rather than characters, since the limit on a file name is in bytes. Without a
// slash lastIndexOf gives -1, so mid(0) measures the whole path.
qsizetype lastComponentBytes(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1).toUtf8().size();
}

// The extension's 40 bytes and its dot leave 214 for the stem, room for at most 71 euro signs (213
// bytes). With " 12" added 211 are left, room for at most 70. The stem therefore has to be cut
// again as the suffix grows, and the suffix must be added after the cut or it would be lost.
TEST(NameReserverLimits, NamesStayWithin255BytesWithSuffixAndLongExtension)
{
    // 200 three-byte characters: 600 bytes before any cut.
    const QString longStem(200, QChar(0x20AC));
    const QString longExtension = QStringLiteral("extension-of-forty-characters-and-more-x");
    NameReserver reserver;
    QStringList names;
    // Twelve requests take the suffix from nothing through " 2" to " 12", so both one-digit and
    // two-digit numbers have to fit.
    for (int i = 0; i < 12; ++i)
        names.append(reserver.reserve(longStem, QStringLiteral("F"), longExtension));
    for (const QString& name : names) {
        EXPECT_LE(lastComponentBytes(name), 255) << name.toStdString();
        // Only the stem may be shortened; a cut extension would change the file's type.
        EXPECT_TRUE(name.endsWith(u'.' + longExtension));
    }
    EXPECT_TRUE(names[1].contains(QStringLiteral(" 2.")));
    EXPECT_TRUE(names[11].contains(QStringLiteral(" 12.")));
    // The names share one long stem that is cut, so this shows that the cut does not make two of
    // them equal again.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Cut between characters: no half a euro sign.
    EXPECT_FALSE(names[0].contains(QChar(QChar::ReplacementCharacter)));
}

struct WriteNoteCase {
    const char* name;
    QByteArray text;
    QByteArray expected;
};

// Takes the temporary folder from the fixture and only the parameter from WithParamInterface.
// TestWithParam would bring in a second testing::Test base, which makes the class ambiguous.
class WriteNoteTest : public ImportDestinationTest, public ::testing::WithParamInterface<WriteNoteCase> {};

// A line feed is added only where text lacks one: "a\nb" gains it, "a\n" is not doubled, and an
// empty note stays at zero bytes.
TEST_P(WriteNoteTest, EndsWithOneLineFeed)
{
    const WriteNoteCase& c = GetParam();
    // None of the folders Imported, X and Deep exists yet, so the write has to create them on its
    // way.
    ImportWriter::writeNote(QString::fromUtf8(c.text), QStringLiteral("Imported/X/Deep/Note.md"), vault());
    EXPECT_EQ(readFile(path(QStringLiteral("Imported/X/Deep/Note.md"))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteNoteTest,
                         ::testing::Values(WriteNoteCase{"withoutFinalLineFeed", "a\nb", "a\nb\n"},
                                           WriteNoteCase{"withFinalLineFeed", "a\n", "a\n"},
                                           WriteNoteCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The link stands for a folder in the middle of the path, not for the note itself. A write that
// followed it would put Note.md outside the vault, so the exception is checked together with the
// outside folder still being empty.
TEST_F(ImportDestinationTest, WriteNoteRefusesAFolderThatIsALink)
{
    QTemporaryDir outside;
    QDir().mkpath(path(QStringLiteral("Imported")));
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(path(QStringLiteral("Imported/X"))).constData()),
              0);
    EXPECT_THROW(ImportWriter::writeNote(QStringLiteral("x"), QStringLiteral("Imported/X/Note.md"), vault()), VaultWriteError);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// Each date is optional and independent of the other: one that is absent leaves the stored value
// as it was. The calls build on one another, so their order matters: neither date, then only the
// modification date, then only the creation date.
TEST_F(ImportDestinationTest, TimestampsSetOnlyWhatIsGiven)
{
    const QString file = path(QStringLiteral("N.md"));
    writeFile(file, "x");
    const auto before = FileSystem::modificationTime(file);
    ImportWriter::applyTimestamps(std::nullopt, std::nullopt, QStringLiteral("N.md"), vault());
    EXPECT_EQ(FileSystem::modificationTime(file), before);
    EXPECT_FALSE(FileSystem::attribute(file, FileSystem::createdAttribute));

    // Whole seconds are used so that a file system with coarse timestamps still gives back an
    // equal value.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    ImportWriter::applyTimestamps(std::nullopt, modified, QStringLiteral("N.md"), vault());
    EXPECT_EQ(FileSystem::modificationTime(file), modified);
    EXPECT_FALSE(FileSystem::attribute(file, FileSystem::createdAttribute)) << "only the modification date was given";

    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'500'000'000, Qt::UTC);
    ImportWriter::applyTimestamps(created, std::nullopt, QStringLiteral("N.md"), vault());
    // The creation date is kept in a user attribute, which some file systems do not support. The
    // skip comes only after the checks that need no attribute; it also ends the test, so the
    // missing file below is then not tried.
    if (!FileSystem::attribute(file, FileSystem::createdAttribute))
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(FileSystem::creationDate(file), created);
    // Setting the creation date alone must not disturb the modification date set by the call
    // before.
    EXPECT_EQ(FileSystem::modificationTime(file), modified);

    // A missing file is ignored.
    EXPECT_NO_THROW(ImportWriter::applyTimestamps(created, modified, QStringLiteral("Missing.md"), vault()));
}

// Covers both states of the destination: a file already there is replaced as a whole, and missing
// folders are created. The listing at the end includes hidden files, so a leftover temporary file
// with a dot name would show up too.
TEST_F(ImportDestinationTest, CopyReplacesAnExistingFile)
{
    writeFile(path(QStringLiteral("src/pic.png")), "new bytes");
    writeFile(path(QStringLiteral("v/Imported/pic.png")), "old");
    const Vault inner(path(QStringLiteral("v")));
    ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/pic.png"), inner);
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/pic.png"))), "new bytes");
    ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/New/Deep/pic.png"), inner);
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/New/Deep/pic.png"))), "new bytes");
    // No temporary file is left beside the copies.
    EXPECT_EQ(QDir(path(QStringLiteral("v/Imported"))).entryList(QDir::Files | QDir::Hidden), QStringList{"pic.png"});
}

// An imported folder can hold a link to a file elsewhere on the machine. Following it would bring
// that file's contents into the vault under a harmless name, so the copy has to fail and leave
// nothing at the destination.
TEST_F(ImportDestinationTest, CopyNeverFollowsALinkedSource)
{
    writeFile(path(QStringLiteral("home/.ssh/id_ed25519")), "private key");
    QDir().mkpath(path(QStringLiteral("scratch")));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("home/.ssh/id_ed25519"))).constData(),
                        QFile::encodeName(path(QStringLiteral("scratch/photo.png"))).constData()),
              0);
    const Vault inner(path(QStringLiteral("v")));
    EXPECT_THROW(ImportWriter::copyAttachment(path(QStringLiteral("scratch/photo.png")), QStringLiteral("Imported/photo.png"), inner),
                 FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("v/Imported/photo.png"))));
}

// Both sources are refused by their kind, whatever their extension. Opening a pipe for reading
// normally blocks until a writer opens it, and there is none here, so a copy that simply opened
// its source would hang instead of throwing.
TEST_F(ImportDestinationTest, CopyRefusesASourceThatIsNoFile)
{
    QDir().mkpath(path(QStringLiteral("scratch/folder.png")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("scratch/pipe.png"))).constData(), 0600), 0);
    const Vault inner(path(QStringLiteral("v")));
    for (const char* name : {"scratch/folder.png", "scratch/pipe.png"}) {
        EXPECT_THROW(ImportWriter::copyAttachment(path(QString::fromUtf8(name)), QStringLiteral("Imported/x.png"), inner),
                     FileSystemError)
            << name;
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("v/Imported/x.png"))));
}

// Two destinations are taken by something other than a regular file. Replacing the folder would
// lose kept.md, and writing through the link would overwrite elsewhere.txt outside the vault. The
// link must also survive as a link, so swapping it for a new file does not pass either.
TEST_F(ImportDestinationTest, CopyNeverRemovesAFolderNorWritesThroughALink)
{
    writeFile(path(QStringLiteral("src/pic.png")), "bytes");
    writeFile(path(QStringLiteral("v/Imported/pic.png/kept.md")), "keep me");
    writeFile(path(QStringLiteral("elsewhere.txt")), "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere.txt"))).constData(),
                        QFile::encodeName(path(QStringLiteral("v/Imported/link.png"))).constData()),
              0);
    const Vault inner(path(QStringLiteral("v")));
    EXPECT_THROW(ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/pic.png"), inner),
                 FileSystemError);
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/pic.png/kept.md"))), "keep me");
    EXPECT_THROW(ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/link.png"), inner),
                 FileSystemError);
    EXPECT_EQ(readFile(path(QStringLiteral("elsewhere.txt"))), "outside");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("v/Imported/link.png"))).isSymLink());
}

TEST_F(ImportDestinationTest, CopyIsByteExactWhateverTheSize)
{
    // Empty, one byte, and several copy chunks with bytes that are not text.
    QByteArray large(300'001, Qt::Uninitialized);
    // The term i / 7 shifts the pattern, which would otherwise repeat every 256 bytes and could
    // hide a chunk written twice or in the wrong place. The first byte is zero, so a copy that
    // treated the data as a C string would stop at once. The odd size also forces a partial last
    // chunk for any even chunk size.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131 + i / 7) & 0xFF);
    const Vault inner(path(QStringLiteral("v")));
    for (const QByteArray& bytes : {QByteArray(), QByteArray("x"), large}) {
        writeFile(path(QStringLiteral("src/file.bin")), bytes);
        // The size is part of the name (0.bin, 1.bin, 300001.bin), so each copy makes a new file
        // and none replaces the one before.
        const QString name = QStringLiteral("Imported/%1.bin").arg(bytes.size());
        ImportWriter::copyAttachment(path(QStringLiteral("src/file.bin")), name, inner);
        EXPECT_EQ(readFile(path(QStringLiteral("v/") + name)), bytes) << bytes.size();
    }
}

// The destination may be absent or a regular file; a folder, a pipe, a link to a file and a
// dangling link are each refused. The full listing at the end proves that a refused copy also
// cleans up after itself.
TEST_F(ImportDestinationTest, CopyOntoAnythingButAFileIsRefusedAndLeavesNoTemporaryFile)
{
    writeFile(path(QStringLiteral("src/pic.png")), "bytes");
    writeFile(path(QStringLiteral("elsewhere.txt")), "outside");
    writeFile(path(QStringLiteral("v/Imported/folder.png/kept.md")), "keep me");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("v/Imported/pipe.png"))).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere.txt"))).constData(),
                        QFile::encodeName(path(QStringLiteral("v/Imported/link.png"))).constData()),
              0);
    // The target is relative, so it resolves inside v/Imported. A copy that wrote through this
    // link would create missing.png there, which is why that path is checked afterwards.
    ASSERT_EQ(::symlink("missing.png", QFile::encodeName(path(QStringLiteral("v/Imported/dangling.png"))).constData()), 0);
    const Vault inner(path(QStringLiteral("v")));
    // Kept in alphabetical order because entryList sorts by name and the final comparison depends
    // on the order.
    const QStringList occupied{"dangling.png", "folder.png", "link.png", "pipe.png"};
    for (const QString& name : occupied) {
        EXPECT_THROW(ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/") + name, inner),
                     FileSystemError)
            << name.toStdString();
    }
    // Every occupant is still what it was, and nothing else appeared beside them.
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/folder.png/kept.md"))), "keep me");
    EXPECT_EQ(readFile(path(QStringLiteral("elsewhere.txt"))), "outside");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("v/Imported/link.png"))).isSymLink());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("v/Imported/dangling.png"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing.png"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("v/Imported/missing.png"))));
    struct stat pipeInfo {};
    // lstat does not follow links, so a link to some pipe would not be mistaken for the pipe made
    // above.
    ASSERT_EQ(::lstat(QFile::encodeName(path(QStringLiteral("v/Imported/pipe.png"))).constData(), &pipeInfo), 0);
    EXPECT_TRUE(S_ISFIFO(pipeInfo.st_mode));
    EXPECT_EQ(QDir(path(QStringLiteral("v/Imported"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              occupied);
}

// Within a run, new files are made through the run's open folders: the same rules hold there. A folder that is
// a link is refused, a taken name is replaced only when it is a regular file, copies are exact, and a folder
// swapped for a link between two writes never lets a write through the link.
TEST_F(ImportDestinationTest, ARunsOpenFoldersKeepEveryRule)
{
    QTemporaryDir outside;
    writeFile(path(QStringLiteral("src/pic.png")), "bytes");
    writeFile(path(QStringLiteral("elsewhere.txt")), "outside");
    writeFile(path(QStringLiteral("v/Imported/folder.png/kept.md")), "keep me");
    writeFile(path(QStringLiteral("v/Imported/old.md")), "old text\n");
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere.txt"))).constData(),
                        QFile::encodeName(path(QStringLiteral("v/Imported/link.png"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(path(QStringLiteral("v/Imported/Linked"))).constData()),
              0);
    const Vault inner(path(QStringLiteral("v")));
    // Constructing the object makes it the current one for this vault. The writer calls below
    // receive only the vault, so the object has to stay alive while they run.
    ImportFolders folders(inner);
    ASSERT_EQ(ImportFolders::current(inner), &folders);

    ImportWriter::writeNote(QStringLiteral("a"), QStringLiteral("Imported/New/a.md"), inner);
    // The first note creates New and this one goes into the same folder, so the folder is used
    // both when it is new and when it already exists.
    ImportWriter::writeNote(QStringLiteral("b"), QStringLiteral("Imported/New/b.md"), inner);
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/New/a.md"))), "a\n");
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/New/b.md"))), "b\n");
    ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/pic.png"), inner);
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/pic.png"))), "bytes");
    ImportWriter::writeNote(QStringLiteral("new text"), QStringLiteral("Imported/old.md"), inner);
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/old.md"))), "new text\n");

    EXPECT_THROW(ImportWriter::writeNote(QStringLiteral("x"), QStringLiteral("Imported/Linked/Note.md"), inner),
                 VaultWriteError);
    // The exception tells which part of the path was refused: a linked folder on the way gives
    // VaultWriteError even for an attachment, while a taken final name gives FileSystemError in
    // the loop below. Notes give VaultWriteError in both situations.
    EXPECT_THROW(ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QStringLiteral("Imported/Linked/p.png"), inner),
                 VaultWriteError);
    EXPECT_THROW(ImportWriter::writeNote(QStringLiteral("x"), QStringLiteral("Imported/link.png"), inner), VaultWriteError);
    for (const char* name : {"Imported/folder.png", "Imported/link.png"}) {
        EXPECT_THROW(ImportWriter::copyAttachment(path(QStringLiteral("src/pic.png")), QString::fromUtf8(name), inner),
                     FileSystemError)
            << name;
    }
    EXPECT_EQ(readFile(path(QStringLiteral("v/Imported/folder.png/kept.md"))), "keep me");
    EXPECT_EQ(readFile(path(QStringLiteral("elsewhere.txt"))), "outside");

    // The folder the run opened goes away and a link to the outside takes its name: the next write does not
    // land outside.
    ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("v/Imported/New"))).constData(),
                       QFile::encodeName(path(QStringLiteral("v/Imported/Moved"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(path(QStringLiteral("v/Imported/New"))).constData()),
              0);
    // Either outcome is accepted. The write may fail, or it may land in the folder that was opened
    // before and is now called Moved; the rule is only that it does not go through the new link.
    try {
        ImportWriter::writeNote(QStringLiteral("c"), QStringLiteral("Imported/New/c.md"), inner);
    } catch (const std::exception&) {
    }
    // Linked and New both point to this folder, so its being empty covers the earlier refused
    // writes as well as this last one.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    // Nothing of the run's temporary files is left anywhere.
    for (const char* folder : {"v/Imported", "v/Imported/Moved"}) {
        // Moved is searched too, because it is the folder the run had open as New and a temporary
        // file could have been left in it.
        for (const QString& name : QDir(path(QString::fromUtf8(folder))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
            EXPECT_FALSE(Vault::isTemporaryName(name)) << folder << "/" << name.toStdString();
    }
}

} // namespace
