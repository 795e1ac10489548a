// The TextBundle writer: rewritten links, copied assets with free names, what is never copied, and bundles
// checked with sha256sum and one info.json text.

#include "Export/Exporter.h"

#include "ExportTestVault.h"

#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Exports notes from a temporary vault as text bundles and compares the folders on disk with
// literal expectations. Each test puts its files in place first, because bundle() looks the note
// up among those the vault enumerates when it is called. The export lands below out(), and the
// path it returns is then read back: contents() gives the exact listing, so a file too many fails
// as surely as a missing one, and text.md shows the rewritten links.
class TextBundleTest : public ExportVaultTest {
protected:
    // The path has to equal the note's relativePath exactly. With no match the test is marked
    // failed but goes on with an empty path, so the expectations after it usually fail as well.
    QString bundle(const QString& relative, ExportOptions options = {})
    {
        for (const Note& note : vault().enumerateNotes()) {
            if (note.relativePath == relative)
                return Exporter(vault(), options).exportNote(note, ExportFormat::textBundle, out());
        }
        ADD_FAILURE() << relative.toStdString();
        return {};
    }
    static QStringList contents(const QString& folder)
    {
        QStringList items;
        // Hidden and System bring in dot files, pipes and broken links, which would otherwise be
        // left out of the listing and go unnoticed in a bundle.
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            items.append(QDir(folder).relativeFilePath(it.next()));
        // The iterator promises no order. Sorting puts capitals before small letters, so "Photo
        // 3.PNG" comes ahead of "data" in the expected lists.
        items.sort();
        return items;
    }
};

TEST_F(TextBundleTest, NoLinkedFilesNoAssets)
{
    put(QStringLiteral("Plain.md"), "---\nk: v\n---\nJust [web](https://example.com) and [[Other]].\n");
    put(QStringLiteral("Other.md"), "o");
    const QString made = bundle(QStringLiteral("Plain.md"));
    EXPECT_EQ(made, out() + QStringLiteral("/Plain.textbundle"));
    // The full listing also shows that no empty assets folder is made: a web address and a link to
    // another note copy nothing.
    EXPECT_EQ(contents(made), (QStringList{QStringLiteral("info.json"), QStringLiteral("text.md")}));
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/text.md")),
              "---\nk: v\n---\nJust [web](https://example.com) and [Other](Other.md).\n");
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/info.json")), Exporter::textBundleInfo());
    ExportOptions bodyOnly;
    bodyOnly.includeFrontmatter = false;
    // Plain.textbundle already exists in out() from the first export, so the text is read from the
    // path this call returns.
    EXPECT_EQ(testsupport::readFile(bundle(QStringLiteral("Plain.md"), bodyOnly) + QStringLiteral("/text.md")),
              "Just [web](https://example.com) and [Other](Other.md).\n");
}

TEST_F(TextBundleTest, AssetsGetFreeNamesAndAreCopiedOnce)
{
    put(QStringLiteral("Attachments/photo.png"), "one");
    put(QStringLiteral("Other/photo.png"), "two");
    // Differs from photo.png only in case, yet it may not share that name. With photo.png and
    // "photo 2.png" taken it becomes "Photo 3.PNG", keeping its own capitals.
    put(QStringLiteral("Third/Photo.PNG"), "three");
    // Without an extension the number goes at the very end: the second file becomes "data 2".
    put(QStringLiteral("a/data"), "d1");
    put(QStringLiteral("b/data"), "d2");
    put(QStringLiteral("My scan.pdf"), "pdf");
    // The first two embeds spell the same file differently and must end at one asset. Names are
    // given in order of appearance, so the first file met keeps its plain name.
    put(QStringLiteral("Note.md"),
        "![[photo.png]] ![again](Attachments/photo.png) ![](Other/photo.png) ![x](Third/Photo.PNG) "
        "[d](a/data) [e](b/data) [[My scan.pdf|a [b] c]]\n");
    const QString made = bundle(QStringLiteral("Note.md"));
    // Spaces are written as %20 in links while the files keep real spaces, and the brackets inside
    // the last label are escaped so that they stay part of its text.
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/text.md")),
              "![photo.png](assets/photo.png) ![again](assets/photo.png) ![](assets/photo%202.png) "
              "![x](assets/Photo%203.PNG) [d](assets/data) [e](assets/data%202) [a \\[b\\] c](assets/My%20scan.pdf)\n");
    EXPECT_EQ(contents(made + QStringLiteral("/assets")),
              (QStringList{QStringLiteral("My scan.pdf"), QStringLiteral("Photo 3.PNG"), QStringLiteral("data"),
                           QStringLiteral("data 2"), QStringLiteral("photo 2.png"), QStringLiteral("photo.png")}));

    const auto sha = findTool(QStringLiteral("sha256sum"));
    // A plain return keeps the results checked so far, where a skip would report the whole test as
    // skipped.
    if (!sha)
        return;
    // The tool prints 64 hex digits and then the path. The path differs between source and copy,
    // so only the digits are compared.
    const auto digest = [&](const QString& path) { return runTool(*sha, {path}).out.left(64); };
    // The listing proves only the names; the digests tie each numbered name to its own source,
    // whose contents all differ.
    EXPECT_EQ(digest(made + QStringLiteral("/assets/photo.png")), digest(vaultPath(QStringLiteral("Attachments/photo.png"))));
    EXPECT_EQ(digest(made + QStringLiteral("/assets/photo 2.png")), digest(vaultPath(QStringLiteral("Other/photo.png"))));
    EXPECT_EQ(digest(made + QStringLiteral("/assets/Photo 3.PNG")), digest(vaultPath(QStringLiteral("Third/Photo.PNG"))));
}

TEST_F(TextBundleTest, FoldersPipesAndOutsideFilesAreNeverCopied)
{
    testsupport::writeFile(temp.path() + QStringLiteral("/secret.png"), "SECRET");
    testsupport::writeFile(temp.path() + QStringLiteral("/outdir/o.png"), "SECRET");
    put(QStringLiteral("Folder/inside.png"), "in");
    // Creation is asserted because a link or pipe that was never made would also leave the bundle
    // empty, and the test would pass for the wrong reason.
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/secret.png")), qPrintable(vaultPath(QStringLiteral("link.png")))), 0);
    ASSERT_EQ(::symlink(qPrintable(temp.path() + QStringLiteral("/outdir")), qPrintable(vaultPath(QStringLiteral("outlink")))), 0);
    // Opening a pipe for reading normally waits for a writer, so an export that tried it would
    // hang here instead of failing an expectation.
    ASSERT_EQ(::mkfifo(qPrintable(vaultPath(QStringLiteral("pipe.png"))), 0644), 0);
    put(QStringLiteral("Note.md"),
        "[home](.) [folder](Folder) [up](..) ![a](link.png) ![b](outlink/o.png) ![c](../secret.png) ![[link.png]] "
        "![p](pipe.png) [[Folder]]\n");
    const QString made = bundle(QStringLiteral("Note.md"));
    EXPECT_EQ(contents(made), (QStringList{QStringLiteral("info.json"), QStringLiteral("text.md")}));
    // A target that is not copied keeps its link exactly as typed, wiki links included, unlike
    // [[Other]] in the first test.
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/text.md")),
              "[home](.) [folder](Folder) [up](..) ![a](link.png) ![b](outlink/o.png) ![c](../secret.png) ![[link.png]] "
              "![p](pipe.png) [[Folder]]\n");
}

TEST_F(TextBundleTest, VaultExportGivesEveryNoteItsOwnBundle)
{
    // Both notes use the one pic.png, and each bundle has to hold its own copy.
    put(QStringLiteral("a.md"), "![[pic.png]]");
    put(QStringLiteral("Sub/b.md"), "![](../pic.png) [[a]]");
    put(QStringLiteral("pic.png"), "PNG");
    const QString made = Exporter(vault(), {}).exportVault(ExportFormat::textBundle, out());
    EXPECT_EQ(contents(made), (QStringList{QStringLiteral("Sub"), QStringLiteral("Sub/b.textbundle"),
                                           QStringLiteral("Sub/b.textbundle/assets"), QStringLiteral("Sub/b.textbundle/assets/pic.png"),
                                           QStringLiteral("Sub/b.textbundle/info.json"), QStringLiteral("Sub/b.textbundle/text.md"),
                                           QStringLiteral("a.textbundle"), QStringLiteral("a.textbundle/assets"),
                                           QStringLiteral("a.textbundle/assets/pic.png"), QStringLiteral("a.textbundle/info.json"),
                                           QStringLiteral("a.textbundle/text.md")}));
    // The note link is counted from b's folder in the vault, Sub, hence one step up to a.md.
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/Sub/b.textbundle/text.md")), "![](assets/pic.png) [a](../a.md)");
    EXPECT_EQ(testsupport::readFile(made + QStringLiteral("/a.textbundle/info.json")),
              testsupport::readFile(made + QStringLiteral("/Sub/b.textbundle/info.json")));
}

} // namespace
