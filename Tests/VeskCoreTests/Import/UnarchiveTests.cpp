// Unpacking archives that nobody here wrote: attacks built with Python's zipfile (a path leaving the folder,
// absolute and drive names, link, FIFO and hard-link entries, nested bombs, an entry declaring far more than
// its archive holds, clashing, invalid and over-long names, CP437 and flagless UTF-8 names, a truncated
// file) must end with the right sentence, leave nothing outside the destination, and list every skipped
// entry.

#include "Import/ImportModel.h"
#include "Import/Unarchive.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Builds the archives of these tests into the folder given as its argument.
const char* const archiveMaker = R"PY(
import io, os, stat, sys, tarfile, zipfile
out = sys.argv[1]
def path(name): return os.path.join(out, name)
def plain(name, entries):
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        for entry_name, data in entries:
            z.writestr(entry_name, data)
plain("parent.zip", [("ok.txt", "fine"), ("../evil.txt", "escaped")])
plain("deep-parent.zip", [("a/b/../../../evil.txt", "escaped")])
plain("backslash-parent.zip", [("..\\evil.txt", "escaped")])
with zipfile.ZipFile(path("absolute.zip"), "w") as z:
    z.writestr(zipfile.ZipInfo("/tmp/vesk-evil-absolute.txt"), "escaped")
plain("drive.zip", [("C:/evil.txt", "escaped")])
def special(name, mode, data):
    with zipfile.ZipFile(path(name), "w") as z:
        z.writestr("before.txt", "first")
        info = zipfile.ZipInfo("photo.png")
        info.create_system = 3
        info.external_attr = (mode | 0o644) << 16
        z.writestr(info, data)
special("link.zip", stat.S_IFLNK, sys.argv[2])
special("fifo.zip", stat.S_IFIFO, "")
special("device.zip", stat.S_IFCHR, "")
with tarfile.open(path("hardlink.zip"), "w") as t:
    data = b"secret"
    info = tarfile.TarInfo("a.txt"); info.size = len(data); t.addfile(info, io.BytesIO(data))
    link = tarfile.TarInfo("b.txt"); link.type = tarfile.LNKTYPE; link.linkname = "a.txt"; t.addfile(link)
# A nested bomb: each level holds four copies of the level below; the innermost file is 256 KB of zeros.
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("zeros.bin", b"\0" * 262144)
level = inner.getvalue()
for depth in range(3):
    box = io.BytesIO()
    with zipfile.ZipFile(box, "w", zipfile.ZIP_DEFLATED) as z:
        for copy in range(4):
            z.writestr("layer%d-%d.zip" % (depth, copy), level)
    level = box.getvalue()
open(path("bomb.zip"), "wb").write(level)
plain("many.zip", [("f%d.txt" % i, "x") for i in range(50)])
# Names without the UTF-8 flag: zipfile writes non-ASCII names as UTF-8 with the flag, so an ASCII stand-in
# of the same length is written and its bytes swapped in both headers afterwards: CP437 bytes (not valid
# UTF-8), and UTF-8 bytes as Info-ZIP writes them.
infozip = "Caf\u00e9 \u65e5\u672c.md".encode()
plain("cp437.zip", [("CafX.txt", "cafe"), ("\u65e5\u672c.txt", "utf8"), ("Y" * len(infozip), "infozip")])
raw = open(path("cp437.zip"), "rb").read().replace(b"CafX.txt", b"Caf\x82.txt").replace(b"Y" * len(infozip), infozip)
open(path("cp437.zip"), "wb").write(raw)
def patch_sizes(raw, name, size):
    # The uncompressed size of the named entry, in its local header and its central directory record.
    data = bytearray(raw)
    at = data.find(b"PK\x03\x04")
    while at >= 0:
        length = int.from_bytes(data[at + 26:at + 28], "little")
        if data[at + 30:at + 30 + length] == name:
            data[at + 22:at + 26] = size.to_bytes(4, "little")
        at = data.find(b"PK\x03\x04", at + 4)
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        length = int.from_bytes(data[at + 28:at + 30], "little")
        if data[at + 46:at + 46 + length] == name:
            data[at + 24:at + 28] = size.to_bytes(4, "little")
        at = data.find(b"PK\x01\x02", at + 4)
    return bytes(data)
# A 1 MB zip whose one entry declares 1 GiB.
box = io.BytesIO()
with zipfile.ZipFile(box, "w", zipfile.ZIP_STORED) as z:
    z.writestr("huge.bin", os.urandom(1024 * 1024))
open(path("declared.zip"), "wb").write(patch_sizes(box.getvalue(), b"huge.bin", 1 << 30))
# An entry holding 64 KB that declares 100 bytes.
box = io.BytesIO()
with zipfile.ZipFile(box, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("liar.bin", b"\0" * 65536)
open(path("understated.zip"), "wb").write(patch_sizes(box.getvalue(), b"liar.bin", 100))
# A nested bomb whose innermost archive grows 16 MB of zeros from about 16 KB, four copies at two levels.
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("zeros.bin", b"\0" * (16 << 20))
level = inner.getvalue()
for depth in range(2):
    box = io.BytesIO()
    with zipfile.ZipFile(box, "w", zipfile.ZIP_DEFLATED) as z:
        for copy in range(4):
            z.writestr("deep%d-%d.zip" % (depth, copy), level)
    level = box.getvalue()
open(path("ratio-bomb.zip"), "wb").write(level)
# Entries landing on one name, a name flagged UTF-8 that isn't, and paths too long to open.
import warnings
warnings.simplefilter("ignore")
deep = "/".join(["d" * 250] * 20) + "/deep.md"
plain("names.zip", [("dup.md", "first"), ("dup.md", "second"),
                    ("Caf\u00e9.md", "composed"), ("Cafe\u0301.md", "decomposed"),
                    ("Caf\u00e9/a.md", "a"), ("Cafe\u0301/b.md", "b"),
                    ("x", "file"), ("x/y.md", "under a file"),
                    ("\u00e9bad.md", "invalid"), (deep, "deep"), ("l" * 300 + ".md", "long"),
                    ("ok.md", "ok")])
raw = open(path("names.zip"), "rb").read().replace("\u00e9bad.md".encode(), b"\xff\xfebad.md")
open(path("names.zip"), "wb").write(raw)
plain("hidden.zip", [("__MACOSX/._note.md", "fork"), ("._note.md", "fork"), ("note.md", "text"),
                     ("sub/.DS_Store", "ds"), ("sub/page.md", "page"), ("dir/", "")])
whole = io.BytesIO()
with zipfile.ZipFile(whole, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(20):
        z.writestr("file%d.txt" % i, os.urandom(4000))
open(path("truncated.zip"), "wb").write(whole.getvalue()[: len(whole.getvalue()) // 2])
open(path("not-an-archive.zip"), "wb").write(b"just some text\n")
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w") as z:
    z.writestr("Inner page.md", "inner")
with zipfile.ZipFile(path("Export.ZIP"), "w") as z:
    z.writestr("Page.md", "page")
    z.writestr("Sub/Nested.zip", inner.getvalue())
)PY";

// Every item below a folder, links not followed, with its type and size: what a walk sees.
QStringList walkUnpack(const QString& root)
{
    // Paths are cut by the length of root, so they start with a slash and read the same wherever
    // the temporary folder lies: a five-byte dup.md at the top comes out as "/dup.md 5". Root must
    // be passed without a trailing slash for this to hold.
    QStringList seen;
    // Hidden and System bring in dot files, broken links and pipes, which a plain listing would
    // leave out. Without FollowSymlinks, a link to a folder is listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The link test must come first, because isDir() and size() look through a link at its
        // target: a link to a folder would otherwise be listed as a folder.
        seen.append(info.filePath().mid(root.size()) + (info.isSymLink() ? QStringLiteral(" link") : info.isDir() ? QStringLiteral(" dir") : QStringLiteral(" %1").arg(info.size())));
    }
    // QDirIterator promises no order, so two walks of the same tree can be compared only after
    // sorting.
    seen.sort();
    return seen;
}

// Adds up the sizes of the files below a folder, hidden ones included. Archives still waiting to
// be unpacked count with their packed size.
qint64 unpackedBytes(const QString& root)
{
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Fixture over the shared archives. SetUp() reads two statics to decide: archives set means the
// tests run, archives null with an empty makerError means they are skipped, and archives null with
// text in makerError means they fail with that text.
class UnarchiveTest : public testsupport::TempDirTest {
protected:
    // The archives are built once per suite; each test has its own scratch folder.
    static void SetUpTestSuite()
    {
        // With a list of folders given, findExecutable() looks only there and not along PATH.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty())
            return;
        archives = new QTemporaryDir();
        // The file has to exist under a known path before the script runs: that path becomes the
        // target stored in link.zip, since a zip entry marked as a symbolic link keeps its target
        // as its data.
        writeFile(archives->path() + QStringLiteral("/home/secret.txt"), "private");
        QProcess maker;
        // With -c Python puts "-c" in sys.argv[0], so the output folder arrives as argv[1] and the
        // link target as argv[2].
        maker.start(python, {QStringLiteral("-c"), QString::fromUtf8(archiveMaker), archives->path(),
                             archives->path() + QStringLiteral("/home/secret.txt")});
        // waitForFinished() also returns false when the process never started or the minute ran
        // out. Deleting the QTemporaryDir removes a half-built set, and the null pointer keeps
        // SetUp() from letting a test run on it.
        if (!maker.waitForFinished(60000) || maker.exitCode() != 0) {
            makerError = maker.readAllStandardError();
            delete archives;
            archives = nullptr;
        }
    }
    // googletest calls this pair of functions for UnarchiveTest and again for the derived
    // UnarchiveRefusalTest, and both share the same static pointer. Each suite therefore builds
    // its own set and has to put the pointer back to null when it ends.
    static void TearDownTestSuite()
    {
        delete archives;
        archives = nullptr;
    }

    void SetUp() override
    {
        // SetUp() is virtual and only the most derived one is called, so the base class's version
        // has to be called by hand.
        TempDirTest::SetUp();
        if (!archives && makerError.isEmpty())
            GTEST_SKIP() << "python3 is needed to build the archives";
        ASSERT_TRUE(archives) << makerError.toStdString();
        // A file beside scratch rather than in it, so that a walk over the whole test folder would
        // also show a neighbour that was changed or removed.
        writeFile(path(QStringLiteral("home/secret.txt")), "private");
        // Only scratch itself is made. The destinations below it, such as scratch/out, are left
        // for extract() to create, which lets a test check that a failed call takes its own folder
        // away again.
        QDir().mkpath(path(QStringLiteral("scratch")));
    }

    QString archive(const char* name) const { return archives->path() + u'/' + QString::fromUtf8(name); }

    static inline QTemporaryDir* archives = nullptr;
    static inline QByteArray makerError;
};

// One archive and a piece of the message its refusal must hold. The piece is searched for anywhere
// in the description, so it may leave out the entry's name.
struct RefusalCase {
    const char* archive;
    const char16_t* reason; // the sentence after "Couldn't unpack "<name>": "
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one UnarchiveTest already has.
class UnarchiveRefusalTest : public UnarchiveTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UnarchiveRefusalTest, RefusesWithTheSentenceAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    // The snapshot covers the whole test folder, not just the destination. From scratch/out,
    // "../evil.txt" would land in scratch/evil.txt, and so would "a/b/../../../evil.txt", which
    // goes down two folders and up three.
    const QStringList before = walkUnpack(dir.path());
    try {
        Unarchive::extract(archive(c.archive), path(QStringLiteral("scratch/out")));
        FAIL() << "unpacked " << c.archive;
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::toolFailed);
        const QString expected = QStringLiteral("Couldn't unpack \"") + QString::fromUtf8(c.archive) + QStringLiteral("\": ");
        // The message must open with the bare file name; the folder the archive lies in is not
        // part of it.
        EXPECT_TRUE(error.description().startsWith(expected)) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(QString::fromUtf16(c.reason))) << error.description().toStdString();
        EXPECT_FALSE(error.description().contains(u'\n'));
    }
    // The destination the call made is gone again, and nothing appeared anywhere else.
    EXPECT_EQ(walkUnpack(dir.path()), before);
    // This path lies outside the test folder, where the walk can't see it, so it is checked by
    // name.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/vesk-evil-absolute.txt")));
}

// On Linux "C:/evil.txt" is an ordinary relative path and "..\evil.txt" a single file name, yet
// both must be refused. In parent.zip, link.zip and device.zip a harmless entry comes before the
// bad one, so these cases also show that nothing of an archive stays behind when a later entry is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Attacks, UnarchiveRefusalTest,
    ::testing::Values(RefusalCase{"parent.zip", u"the entry \"../evil.txt\" points outside the folder"},
                      RefusalCase{"deep-parent.zip", u"points outside the folder"},
                      RefusalCase{"backslash-parent.zip", u"points outside the folder"},
                      RefusalCase{"absolute.zip", u"the entry \"/tmp/vesk-evil-absolute.txt\" has an absolute path"},
                      RefusalCase{"drive.zip", u"the entry \"C:/evil.txt\" names a drive"},
                      RefusalCase{"link.zip", u"the entry \"photo.png\" is a symbolic link"},
                      RefusalCase{"device.zip", u"the entry \"photo.png\" is a device, pipe or socket"},
                      // Only zip archives are read: a tar with a hard link is not one.
                      RefusalCase{"hardlink.zip", u"Unrecognized archive format"},
                      RefusalCase{"truncated.zip", u""},
                      RefusalCase{"not-an-archive.zip", u""}),
    [](const auto& info) {
        // googletest takes only letters, digits and underscores in a test name, so
        // "deep-parent.zip" becomes "deep_parent_zip". Two archives whose names differ only in
        // punctuation would clash here.
        std::string name = info.param.archive;
        // isalnum() is undefined for negative values, which a plain char can hold, hence the cast.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// bomb.zip holds three levels of four archives, so 4 x 4 x 4 = 64 copies of the 262144-byte file,
// 16777216 bytes in all. The zeros come out only in the fourth pass, so eight passes are enough to
// reach them and the cap has to be counted over all passes, not afresh for each.
TEST_F(UnarchiveTest, NestedBombStopsAtTheByteCapAcrossPasses)
{
    // extractNested() works on the archives it finds in a folder and deletes each one it has
    // unpacked, so it gets a copy and the suite's own archive stays for other tests.
    QFile::copy(archive("bomb.zip"), path(QStringLiteral("scratch/bomb.zip")));
    Unarchive::Limits limits;
    limits.maxBytes = 2 * 1024 * 1024; // the bomb unpacks to 16 MB of zeros
    try {
        Unarchive::extractNested(path(QStringLiteral("scratch")), 8, limits);
        FAIL() << "the bomb went off";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::toolFailed);
        EXPECT_TRUE(error.description().contains(QStringLiteral("larger than 2097152 bytes"))) << error.description().toStdString();
    }
    // The archive that would cross the cap is refused before any of it is written.
    EXPECT_LE(unpackedBytes(path(QStringLiteral("scratch"))), limits.maxBytes);
}

TEST_F(UnarchiveTest, BombsAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* archive;
        const char16_t* reason;
        Unarchive::Limits limits;
    };
    Unarchive::Limits noRatio;
    // Lifts the growth limit so that the cases using it get as far as the check they are meant
    // for.
    noRatio.maxRatio = std::numeric_limits<qint64>::max();
    // Copied after maxRatio was raised, so this one has no growth limit either. With the default
    // limit, declared.zip would be refused for its growth before the disk message could appear.
    Unarchive::Limits diskNearlyFull = noRatio;
    // No disk has this much free, so the archive counts as too large on every machine. Half the
    // maximum still leaves room to add the declared 1 GiB without overflowing qint64.
    diskNearlyFull.keepFree = std::numeric_limits<qint64>::max() / 2;
    // declared.zip is about 1 MB and claims 1 << 30 = 1073741824 bytes, roughly a thousandfold
    // growth against the 200 allowed. It appears twice because the limits decide which of the two
    // reasons is given.
    const Case cases[] = {
        {"declared.zip", u"\"declared.zip\": it unpacks to 1073741824 bytes, more than 200 times its own size", {}},
        {"declared.zip", u"\"declared.zip\": it unpacks to 1073741824 bytes, more than the disk has free", diskNearlyFull},
        // libarchive or the unpacker, whichever sees it first, stops at the first bytes past the declared size.
        {"understated.zip", u"\"understated.zip\": ", noRatio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // Taken anew for each case, since all of them use the same destination and each is judged
        // by what it alone leaves behind.
        const QStringList before = walkUnpack(dir.path());
        try {
            Unarchive::extract(archive(c.archive), path(QStringLiteral("scratch/out")), c.limits);
            // ADD_FAILURE() lets the loop go on to the remaining cases, where FAIL() would leave
            // the test.
            ADD_FAILURE() << "unpacked";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::toolFailed);
            EXPECT_TRUE(error.description().contains(QString::fromUtf16(c.reason))) << error.description().toStdString();
        }
        EXPECT_EQ(walkUnpack(dir.path()), before);
    }
}

TEST_F(UnarchiveTest, NestedBombRefusedByItsGrowthWithDefaultLimits)
{
    QFile::copy(archive("ratio-bomb.zip"), path(QStringLiteral("scratch/ratio-bomb.zip")));
    try {
        Unarchive::extractNested(path(QStringLiteral("scratch")), 8);
        FAIL() << "the bomb went off";
    } catch (const ImportError& error) {
        // The innermost archive is about 16 KB and holds 16 << 20 = 16777216 bytes, some
        // thousandfold. Only the end of the message is compared, because which of its equal copies
        // is met first depends on the order of the listing.
        EXPECT_TRUE(error.description().endsWith(QStringLiteral(": it unpacks to 16777216 bytes, more than 200 times its own size")))
            << error.description().toStdString();
    }
    // Sixteen innermost archives of about 16 KB come to some 256 KB, well below this bound, while
    // a single unpacked zeros.bin would be sixteen times above it.
    EXPECT_LT(unpackedBytes(path(QStringLiteral("scratch"))), 1024 * 1024);
}

TEST_F(UnarchiveTest, OneBudgetHoldsForTheWholeImport)
{
    // The top archive and the one inside it fit the cap apart, not together.
    Unarchive::Budget first;
    // A run with default limits, made to learn what the top archive costs on its own; the size of
    // Nested.zip inside it isn't written down anywhere.
    Unarchive::extract(archive("Export.ZIP"), path(QStringLiteral("scratch/a")), first);
    Unarchive::Limits limits;
    // Two bytes to spare let the top archive through, but not the five bytes of "inner" in the
    // nested one.
    limits.maxBytes = first.bytes + 2;

    // The same Budget goes to both calls, so the second starts from what the first has used up.
    Unarchive::Budget shared{limits};
    Unarchive::extract(archive("Export.ZIP"), path(QStringLiteral("scratch/b")), shared);
    EXPECT_THROW(Unarchive::extractNested(path(QStringLiteral("scratch/b")), 8, shared), ImportError);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("scratch/b/Sub/Nested/Inner page.md"))));
    // The refused archive must not push the count over the cap either.
    EXPECT_LE(shared.bytes, limits.maxBytes);

    // Passing limits instead of a budget makes each call count from zero, so the same two steps
    // now both fit.
    Unarchive::extract(archive("Export.ZIP"), path(QStringLiteral("scratch/c")), limits);
    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch/c")), 8, limits), 1);
}

TEST_F(UnarchiveTest, EveryEntryGetsItsOwnNameOrIsListedAsSkipped)
{
    Unarchive::Budget budget;
    Unarchive::extract(archive("names.zip"), path(QStringLiteral("scratch/n")), budget);
    const QString composed = QString::fromUtf8("Caf\u00e9");
    // Twelve entries give six files. The sizes show which twin won: "composed" has 8 bytes and
    // "decomposed" 10. Both spellings of the folder lead to one folder, so a.md and b.md end up
    // side by side, while x stays a file and x/y.md has nowhere to go.
    EXPECT_EQ(walkUnpack(path(QStringLiteral("scratch/n"))),
              (QStringList{u'/' + composed + QStringLiteral(" dir"), u'/' + composed + QStringLiteral(".md 8"),
                           u'/' + composed + QStringLiteral("/a.md 1"), u'/' + composed + QStringLiteral("/b.md 1"),
                           QStringLiteral("/dup.md 5"), QStringLiteral("/ok.md 2"), QStringLiteral("/x 4")}));
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/n/dup.md"))), "first");
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/n/")) + composed + QStringLiteral(".md")), "composed");

    const QString sameName = QStringLiteral("Skipped: an earlier entry of \"names.zip\" has the same name.");
    const QString tooLong = QStringLiteral("Skipped: its path is longer than the file system allows.");
    // In the order of the archive, which the comparison also checks. A name that can't be shown is
    // given by its position counted from 1, hence "entry 9". The deep path has 20 x 250 + 19 + 8 =
    // 5027 bytes, over Linux's 4096 for a path though each part is within the 255 for a name; the
    // last one breaks the limit for a single name with 303.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("names.zip/dup.md"), sameName},
        // libarchive gives flagged UTF-8 names composed: the twin is named as the first.
        {QStringLiteral("names.zip/") + composed + QStringLiteral(".md"), sameName},
        {QStringLiteral("names.zip/x/y.md"), sameName},
        {QStringLiteral("names.zip/entry 9"), QStringLiteral("Skipped: its name isn't valid UTF-8.")},
        {QStringLiteral("names.zip/") + QStringList(20, QString(250, u'd')).join(u'/') + QStringLiteral("/deep.md"), tooLong},
        {QStringLiteral("names.zip/") + QString(300, u'l') + QStringLiteral(".md"), tooLong},
    };
    std::vector<std::pair<QString, QString>> skipped;
    for (const ImportFailure& failure : budget.skipped)
        skipped.emplace_back(failure.sourcePath, failure.reason);
    EXPECT_EQ(skipped, expected);

    // The import's report lists them, so it never says it succeeded completely.
    ImportReport report(QStringLiteral("Notion"), QStringLiteral("Imported/Notion 2026-01-01"));
    report.failures = budget.skipped;
    EXPECT_FALSE(report.succeededCompletely());
    EXPECT_TRUE(report.summary().endsWith(QStringLiteral(" \u00B7 6 failed")));

    // Unpacking again into the same folder overwrites nothing: every file is listed as skipped.
    Unarchive::Budget again;
    Unarchive::extract(archive("names.zip"), path(QStringLiteral("scratch/n")), again);
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/n/ok.md"))), "ok");
    // The six entries skipped before are skipped again, and the six files written the first time
    // now find their names taken: 12, one for each entry.
    EXPECT_EQ(again.skipped.size(), expected.size() + 6);
}

TEST_F(UnarchiveTest, FifoEntryBecomesAPlainFileAtMost)
{
    // libarchive's zip reader gives a FIFO entry as a plain file; either way no pipe is ever made.
    try {
        Unarchive::extract(archive("fifo.zip"), path(QStringLiteral("scratch/f")));
    } catch (const ImportError& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("is a device, pipe or socket")));
        return;
    }
    struct stat info {};
    // lstat() looks at the entry itself, so a link can't pass as the file it points to. It also
    // opens nothing, whereas opening a pipe to read it could block the test.
    ASSERT_EQ(::lstat(QFile::encodeName(path(QStringLiteral("scratch/f/photo.png"))).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(UnarchiveTest, EntryCap)
{
    Unarchive::Limits limits;
    limits.maxEntries = 10;
    try {
        Unarchive::extract(archive("many.zip"), path(QStringLiteral("scratch/many")), limits);
        FAIL();
    } catch (const ImportError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Couldn't unpack \"many.zip\": it holds more than 10 entries, the most Vesk unpacks"));
    }
    // The cap is inclusive: exactly 50 entries pass with a limit of 50.
    limits.maxEntries = 50;
    EXPECT_NO_THROW(Unarchive::extract(archive("many.zip"), path(QStringLiteral("scratch/many")), limits));
}

TEST_F(UnarchiveTest, NamesWithoutTheUtf8FlagAreCP437)
{
    // The three names take three routes: the byte 0x82 is not valid UTF-8 there and is read as
    // CP437, where it is é; the second name carries the flag; the third has no flag but is valid
    // UTF-8 and is kept as such.
    Unarchive::extract(archive("cp437.zip"), path(QStringLiteral("scratch/names")));
    EXPECT_EQ(readFile(path(QString::fromUtf8("scratch/names/Caf\u00e9.txt"))), "cafe");
    EXPECT_EQ(readFile(path(QString::fromUtf8("scratch/names/\u65e5\u672c.txt"))), "utf8");
    // Info-ZIP writes the names it was given, UTF-8 on Linux, without the flag.
    EXPECT_EQ(readFile(path(QString::fromUtf8("scratch/names/Caf\u00e9 \u65e5\u672c.md"))), "infozip");
}

TEST_F(UnarchiveTest, MacMetadataSkippedHiddenFilesKept)
{
    Unarchive::extract(archive("hidden.zip"), path(QStringLiteral("scratch/h")));
    // The "._" files and the __MACOSX folder are gone, while .DS_Store is written like any other
    // file. The entry "dir/" holds nothing and still gives a folder.
    EXPECT_EQ(walkUnpack(path(QStringLiteral("scratch/h"))),
              (QStringList{"/dir dir", "/note.md 4", "/sub dir", "/sub/.DS_Store 2", "/sub/page.md 4"}));
    // The listing never shows hidden names.
    EXPECT_EQ(Unarchive::filesWithExtension(QStringLiteral("ds_store"), path(QStringLiteral("scratch/h"))), QStringList());
    // Capital "MD" finds the .md files, so case is ignored. The empty result for "ds_store" above
    // therefore comes from the leading dot, not from the spelling.
    EXPECT_EQ(Unarchive::filesWithExtension(QStringLiteral("MD"), path(QStringLiteral("scratch/h"))).size(), 2);
}

TEST_F(UnarchiveTest, NestedUpperCaseExtensionAndPassLimit)
{
    QFile::copy(archive("Export.ZIP"), path(QStringLiteral("scratch/Export.ZIP")));
    // With no passes allowed nothing is unpacked and the archive stays where it was.
    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 0), 0);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("scratch/Export.ZIP"))));

    // The result counts the archives unpacked. Each goes into a folder beside it named without the
    // extension, here Export, and is then deleted; Nested.zip came out during this pass and has to
    // wait for the next.
    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 1), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("scratch/Export.ZIP"))));
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/Export/Page.md"))), "page");
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("scratch/Export/Sub/Nested.zip")))) << "one pass only";

    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 8), 1);
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/Export/Sub/Nested/Inner page.md"))), "inner");
    // No archive is left, so a further call finds nothing to do.
    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 8), 0);
}

TEST_F(UnarchiveTest, ListingNeverFollowsLinksNorShowsHiddenNames)
{
    writeFile(path(QStringLiteral("outside/far.zip")), "x");
    writeFile(path(QStringLiteral("scratch/a/near.zip")), "x");
    writeFile(path(QStringLiteral("scratch/.hidden/inside.zip")), "x");
    writeFile(path(QStringLiteral("scratch/.hidden.zip")), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(path(QStringLiteral("scratch/linked"))).constData()),
              0);
    // A link to a file, whose own name ends in .zip. The link to a folder above tests that the
    // listing doesn't go in; this one tests that the link itself isn't listed.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside/far.zip"))).constData(),
                        QFile::encodeName(path(QStringLiteral("scratch/alias.zip"))).constData()),
              0);
    QDir().mkpath(path(QStringLiteral("scratch/Folder.zip")));
    QStringList found = Unarchive::filesWithExtension(QStringLiteral("zip"), path(QStringLiteral("scratch")));
    found.sort();
    // A folder named like an archive is listed too, so a caller that wants files has to check for
    // itself. Capitals sort before small letters, which puts Folder.zip first.
    EXPECT_EQ(found, (QStringList{path(QStringLiteral("scratch/Folder.zip")), path(QStringLiteral("scratch/a/near.zip"))}));
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_EQ(Unarchive::filesWithExtension(QStringLiteral("zip"), path(QStringLiteral("missing"))), QStringList());
}

// A plain TEST without the fixture: it needs none of the built archives and so runs without
// python3 as well.
TEST(UnarchiveScratch, PrivateFolderRemovedWithoutFollowingLinks)
{
    QTemporaryDir outside;
    writeFile(outside.path() + QStringLiteral("/keep.txt"), "keep");
    // Declared outside the block because the path is checked after the ScratchFolder has been
    // destroyed at the block's end.
    QString made;
    {
        Unarchive::ScratchFolder scratch;
        made = scratch.path();
        EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("vesk-import-")));
        EXPECT_EQ(QFileInfo(made).path(), QDir::tempPath());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        // The mask keeps the permission, set-id and sticky bits and drops the file type, so this
        // demands access for the owner alone and nothing else set.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        // The link leads to a folder outside. Removal has to delete the link itself; going through
        // it would take keep.txt along.
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(made + QStringLiteral("/out")).constData()), 0);
        writeFile(made + QStringLiteral("/deep/file.txt"), "x");
    }
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(readFile(outside.path() + QStringLiteral("/keep.txt")), "keep");

    Unarchive::ScratchFolder kept;
    // The folder is still there after release(), and removeScratch() deletes it from the path
    // alone.
    const QString released = kept.release();
    EXPECT_TRUE(QFileInfo(released).isDir());
    Unarchive::removeScratch(released);
    EXPECT_FALSE(QFileInfo::exists(released));
}

TEST_F(UnarchiveTest, FailedNestedArchiveLeavesAnExistingFolderAlone)
{
    // scratch/parent is the folder parent.zip would unpack into by its name. Clearing up after the
    // failure may remove only what the call itself made, not a folder that was there before.
    writeFile(path(QStringLiteral("scratch/parent/kept.md")), "kept");
    QFile::copy(archive("parent.zip"), path(QStringLiteral("scratch/parent.zip")));
    EXPECT_THROW(Unarchive::extractNested(path(QStringLiteral("scratch")), 8), ImportError);
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/parent/kept.md"))), "kept");
    // Where "../evil.txt" would land when unpacked from a folder directly below scratch.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("scratch/evil.txt"))));
}

} // namespace
