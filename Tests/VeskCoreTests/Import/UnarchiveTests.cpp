// Unpacking archives that nobody here wrote: attacks built with Python's zipfile (a path leaving the folder,
// absolute and drive names, link, FIFO and hard-link entries, a nested bomb, CP437 names, a truncated file)
// must end with the right sentence and leave nothing outside the destination.

#include "Import/ImportModel.h"
#include "Import/Unarchive.h"
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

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
# CP437 names: zipfile writes non-ASCII names as UTF-8 with the flag, so an ASCII stand-in of the same
# length is written and its bytes swapped for CP437 ones in both headers afterwards.
plain("cp437.zip", [("CafX.txt", "cafe"), ("\u65e5\u672c.txt", "utf8")])
raw = open(path("cp437.zip"), "rb").read().replace(b"CafX.txt", b"Caf\x82.txt")
open(path("cp437.zip"), "wb").write(raw)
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
    QStringList seen;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        seen.append(info.filePath().mid(root.size()) + (info.isSymLink() ? QStringLiteral(" link") : info.isDir() ? QStringLiteral(" dir") : QStringLiteral(" %1").arg(info.size())));
    }
    seen.sort();
    return seen;
}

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

class UnarchiveTest : public testsupport::TempDirTest {
protected:
    // The archives are built once per suite; each test has its own scratch folder.
    static void SetUpTestSuite()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return;
        archives = new QTemporaryDir();
        writeFile(archives->path() + QStringLiteral("/home/secret.txt"), "private");
        QProcess maker;
        maker.start(python, {QStringLiteral("-c"), QString::fromUtf8(archiveMaker), archives->path(),
                             archives->path() + QStringLiteral("/home/secret.txt")});
        if (!maker.waitForFinished(60000) || maker.exitCode() != 0) {
            makerError = maker.readAllStandardError();
            delete archives;
            archives = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete archives;
        archives = nullptr;
    }

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!archives && makerError.isEmpty())
            GTEST_SKIP() << "python3 is needed to build the archives";
        ASSERT_TRUE(archives) << makerError.toStdString();
        writeFile(path(QStringLiteral("home/secret.txt")), "private");
        QDir().mkpath(path(QStringLiteral("scratch")));
    }

    QString archive(const char* name) const { return archives->path() + u'/' + QString::fromUtf8(name); }

    static inline QTemporaryDir* archives = nullptr;
    static inline QByteArray makerError;
};

struct RefusalCase {
    const char* archive;
    const char16_t* reason; // the sentence after "Couldn't unpack "<name>": "
};

class UnarchiveRefusalTest : public UnarchiveTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UnarchiveRefusalTest, RefusesWithTheSentenceAndWritesNothing)
{
    const RefusalCase& c = GetParam();
    const QStringList before = walkUnpack(dir.path());
    try {
        Unarchive::extract(archive(c.archive), path(QStringLiteral("scratch/out")));
        FAIL() << "unpacked " << c.archive;
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::toolFailed);
        const QString expected = QStringLiteral("Couldn't unpack \"") + QString::fromUtf8(c.archive) + QStringLiteral("\": ");
        EXPECT_TRUE(error.description().startsWith(expected)) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(QString::fromUtf16(c.reason))) << error.description().toStdString();
        EXPECT_FALSE(error.description().contains(u'\n'));
    }
    // The destination the call made is gone again, and nothing appeared anywhere else.
    EXPECT_EQ(walkUnpack(dir.path()), before);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/vesk-evil-absolute.txt")));
}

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
        std::string name = info.param.archive;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST_F(UnarchiveTest, NestedBombStopsAtTheByteCapAcrossPasses)
{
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
    EXPECT_LE(unpackedBytes(path(QStringLiteral("scratch"))), limits.maxBytes + 262144 + 65536);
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
    limits.maxEntries = 50;
    EXPECT_NO_THROW(Unarchive::extract(archive("many.zip"), path(QStringLiteral("scratch/many")), limits));
}

TEST_F(UnarchiveTest, NamesWithoutTheUtf8FlagAreCP437)
{
    Unarchive::extract(archive("cp437.zip"), path(QStringLiteral("scratch/names")));
    EXPECT_EQ(readFile(path(QString::fromUtf8("scratch/names/Caf\u00e9.txt"))), "cafe");
    EXPECT_EQ(readFile(path(QString::fromUtf8("scratch/names/\u65e5\u672c.txt"))), "utf8");
}

TEST_F(UnarchiveTest, MacMetadataSkippedHiddenFilesKept)
{
    Unarchive::extract(archive("hidden.zip"), path(QStringLiteral("scratch/h")));
    EXPECT_EQ(walkUnpack(path(QStringLiteral("scratch/h"))),
              (QStringList{"/dir dir", "/note.md 4", "/sub dir", "/sub/.DS_Store 2", "/sub/page.md 4"}));
    // The listing never shows hidden names.
    EXPECT_EQ(Unarchive::filesWithExtension(QStringLiteral("ds_store"), path(QStringLiteral("scratch/h"))), QStringList());
    EXPECT_EQ(Unarchive::filesWithExtension(QStringLiteral("MD"), path(QStringLiteral("scratch/h"))).size(), 2);
}

TEST_F(UnarchiveTest, NestedUpperCaseExtensionAndPassLimit)
{
    QFile::copy(archive("Export.ZIP"), path(QStringLiteral("scratch/Export.ZIP")));
    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 0), 0);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("scratch/Export.ZIP"))));

    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 1), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("scratch/Export.ZIP"))));
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/Export/Page.md"))), "page");
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("scratch/Export/Sub/Nested.zip")))) << "one pass only";

    EXPECT_EQ(Unarchive::extractNested(path(QStringLiteral("scratch")), 8), 1);
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/Export/Sub/Nested/Inner page.md"))), "inner");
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
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside/far.zip"))).constData(),
                        QFile::encodeName(path(QStringLiteral("scratch/alias.zip"))).constData()),
              0);
    QDir().mkpath(path(QStringLiteral("scratch/Folder.zip")));
    QStringList found = Unarchive::filesWithExtension(QStringLiteral("zip"), path(QStringLiteral("scratch")));
    found.sort();
    EXPECT_EQ(found, (QStringList{path(QStringLiteral("scratch/Folder.zip")), path(QStringLiteral("scratch/a/near.zip"))}));
    EXPECT_EQ(Unarchive::filesWithExtension(QStringLiteral("zip"), path(QStringLiteral("missing"))), QStringList());
}

TEST(UnarchiveScratch, PrivateFolderRemovedWithoutFollowingLinks)
{
    QTemporaryDir outside;
    writeFile(outside.path() + QStringLiteral("/keep.txt"), "keep");
    QString made;
    {
        Unarchive::ScratchFolder scratch;
        made = scratch.path();
        EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("vesk-import-")));
        EXPECT_EQ(QFileInfo(made).path(), QDir::tempPath());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(made + QStringLiteral("/out")).constData()), 0);
        writeFile(made + QStringLiteral("/deep/file.txt"), "x");
    }
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(readFile(outside.path() + QStringLiteral("/keep.txt")), "keep");

    Unarchive::ScratchFolder kept;
    const QString released = kept.release();
    EXPECT_TRUE(QFileInfo(released).isDir());
    Unarchive::removeScratch(released);
    EXPECT_FALSE(QFileInfo::exists(released));
}

TEST_F(UnarchiveTest, FailedNestedArchiveLeavesAnExistingFolderAlone)
{
    writeFile(path(QStringLiteral("scratch/parent/kept.md")), "kept");
    QFile::copy(archive("parent.zip"), path(QStringLiteral("scratch/parent.zip")));
    EXPECT_THROW(Unarchive::extractNested(path(QStringLiteral("scratch")), 8), ImportError);
    EXPECT_EQ(readFile(path(QStringLiteral("scratch/parent/kept.md"))), "kept");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("scratch/evil.txt"))));
}

} // namespace
