// The vault walk and what it lists, paths in and out of the vault, the per-device folder, and safe names.

#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/FolderWalk.h"
#include "Vault/Vault.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace vesk;
using ::testing::UnorderedElementsAreArray;

namespace {

// The tag "walk" goes to the shared helper, and the result is a name template for QTemporaryDir.
// Tests that need a folder besides the fixture's own take it from here.
QString diskTempTemplate() { return testsupport::diskTempTemplate(QStringLiteral("walk")); }

// The default content is four bytes long. Tests that check a size pass their own bytes, so the
// expected number stands beside the write.
void writeWalkedFile(const QString& path, const QByteArray& bytes = "text") { testsupport::writeFile(path, bytes); }

// Creates a file or folder whose name is raw bytes (not necessarily UTF-8).
void writeRawFile(const QByteArray& folder, const QByteArray& name)
{
    // The path is joined as bytes because a QString could not carry a byte such as 0xFF through to
    // the file system unchanged.
    const QByteArray path = folder + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper only; the caller goes on, with the failure
    // recorded.
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// Keeps the listing's order, which the order test compares exactly; the other tests pass the
// result to an unordered matcher.
QStringList notePaths(const std::vector<Note>& notes)
{
    QStringList paths;
    for (const Note& note : notes)
        paths.append(note.relativePath);
    return paths;
}

QStringList documentPaths(const std::vector<VaultDocument>& documents)
{
    QStringList paths;
    for (const VaultDocument& document : documents)
        paths.append(document.relativePath);
    return paths;
}

// The pointer leads into the given vector and is null when no note has that path. It must not
// outlive the vector: with a temporary listing it can be used only within the same full
// expression, so longer uses keep the listing in a variable first.
const Note* findNote(const std::vector<Note>& notes, const QString& path)
{
    const auto found = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.relativePath == path; });
    return found == notes.end() ? nullptr : &*found;
}

// A vault with something for every rule of the walk.
class VaultWalkFixture : public testsupport::TempDirTest {
protected:
    VaultWalkFixture() : TempDirTest(QStringLiteral("walk")) {}
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test walks a half-built
        // vault.
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        const QString r = root + u'/';
        // Notes, extensions in any case.
        writeWalkedFile(r + "Notes.MD");
        // Upper-case extensions must count as notes, and the listed path must keep the spelling on
        // disk, "list.TXT" and not "list.txt".
        writeWalkedFile(r + "list.TXT");
        writeWalkedFile(r + "a.markdown");
        writeWalkedFile(r + "Deep/er/b.mdown");
        // Not notes.
        writeWalkedFile(r + ".hidden.md");
        // Neither this nor "README" appears in the expected notes or documents: one has an
        // extension of no listed kind, the other has none.
        writeWalkedFile(r + "image.png");
        writeWalkedFile(r + "README");
        // Ignored folders at any depth; a folder name that only resembles one is entered.
        writeWalkedFile(r + "node_modules/x.md");
        // The same ignored name two levels down, so a rule that looked only at the root's own
        // children would list "y.md" and fail.
        writeWalkedFile(r + "Deep/er/node_modules/y.md");
        writeWalkedFile(r + "Deep/.git/z.md");
        writeWalkedFile(r + ".obsidian/o.md");
        writeWalkedFile(r + ".vesk/settings.md");
        writeWalkedFile(r + ".trash/gone.md");
        writeWalkedFile(r + "Deep/__pycache__/p.md");
        writeWalkedFile(r + ".someDotFolder/d.md");
        // Differs from "node_modules" in case only and must still be listed, so the ignored names
        // are matched with case. This is the opposite of the extensions, where case does not
        // matter.
        writeWalkedFile(r + "Node_Modules/kept.md");
        // A package is not entered.
        writeWalkedFile(r + "Story.textbundle/text.md");
        // Placeholders (listed only in an iCloud Drive vault); one beside its real note.
        writeWalkedFile(r + "Work/.Plan.md.icloud", "stub");
        // The suffix is in capitals and the name inside is that of the real note written next. An
        // iCloud Drive listing must read it as "Real.md" and then drop it as a duplicate.
        writeWalkedFile(r + "Work/.Real.md.ICLOUD");
        writeWalkedFile(r + "Work/Real.md");
        // Once the dot and the suffix are taken off, "Photo.png" is neither a note nor a document,
        // so this placeholder is listed for no provider.
        writeWalkedFile(r + "Work/.Photo.png.icloud");
        // There is no real "Top.html". Outside iCloud Drive this is just a hidden file and
        // "Top_files/frame.css" is listed as an ordinary stylesheet; in iCloud Drive it counts as
        // the page and takes the stylesheet out of the list.
        writeWalkedFile(r + ".Top.html.icloud");
        writeWalkedFile(r + "Top_files/frame.css");
        // Documents and companion folders.
        writeWalkedFile(r + "Article.html");
        // The stylesheet and the frame are dropped from the documents because "Article.html" lies
        // beside their folder. The "readme.md" in the same folder stays a note, since the
        // companion rule touches documents only.
        writeWalkedFile(r + "Article_files/style.css");
        writeWalkedFile(r + "Article_files/frame.htm");
        writeWalkedFile(r + "Article_files/readme.md");
        writeWalkedFile(r + "Folder/Page.htm");
        // Goes with "Folder/Page.htm". The stylesheet in "Elsewhere/Page_files" is kept, because a
        // page of that name in another folder does not claim it.
        writeWalkedFile(r + "Folder/Page_files/x.css");
        writeWalkedFile(r + "Other/Page.html");
        writeWalkedFile(r + "Elsewhere/Page_files/y.css");
        // The page and its folder differ in case ("Site", "site") and the stylesheet lies two
        // folders further down; it must be dropped all the same.
        writeWalkedFile(r + "Site.HTML");
        writeWalkedFile(r + "site_files/deep/er/x.css");
        // Nothing stands before "_files", so there is no page name to look for and the stylesheet
        // is an ordinary document.
        writeWalkedFile(r + "_files/kept.css");
        writeWalkedFile(r + "styles/main.CSS");
        // An unreadable folder (refused by the opener below: tests run as root).
        writeWalkedFile(r + "Locked/secret.md");
        // Neither note under "Locked" is expected. A folder that cannot be opened costs the
        // listing its own subtree and nothing else.
        writeWalkedFile(r + "Locked/Inner/deeper.md");
        // Symbolic links: loops, a link to a folder, a link to a note, a dangling link.
        QDir().mkpath(r + "Loops");
        // If the walk followed this link it would come back to the vault's root and never end.
        ASSERT_EQ(::symlink("..", QFile::encodeName(r + "Loops/up").constData()), 0);
        // A link to itself has no target to resolve to, so despite its note extension it is not
        // listed.
        ASSERT_EQ(::symlink("self.md", QFile::encodeName(r + "Loops/self.md").constData()), 0);
        // Points at a real folder inside the vault. Following it would list "b.mdown" a second
        // time under "Loops/deep/er".
        ASSERT_EQ(::symlink(QFile::encodeName(r + "Deep").constData(), QFile::encodeName(r + "Loops/deep").constData()), 0);
        // The only one of the five links that is listed: its target is a file, and the note
        // appears under the link's own path, "Loops/linked.md".
        ASSERT_EQ(::symlink("../Notes.MD", QFile::encodeName(r + "Loops/linked.md").constData()), 0);
        ASSERT_EQ(::symlink("missing.md", QFile::encodeName(r + "Loops/dangling.md").constData()), 0);
        // Names that are not valid UTF-8: a note and a folder holding one.
        const QByteArray rootBytes = QFile::encodeName(root);
        // The byte 0xFF never occurs in valid UTF-8. A path decoded from such a name could not be
        // turned back into the same bytes, and the expected lists hold no entry for it.
        writeRawFile(rootBytes, QByteArray("bad\xff name.md"));
        // Here the folder's name is the invalid one. The note inside has a plain name but no path
        // that can be written in UTF-8, so it is not expected either.
        ASSERT_EQ(::mkdir((rootBytes + "/folder\xfe").constData(), 0755), 0);
        writeRawFile(rootBytes + "/folder\xfe", "inner.md");
    }

    // QDir cannot remove names that are not UTF-8, so those go first, by their bytes.
    void TearDown() override
    {
        // The file inside goes before its folder, because rmdir removes only empty folders. All of
        // this happens while the temporary folder still exists, as TearDown runs before the
        // fixture is destroyed.
        const QByteArray rootBytes = QFile::encodeName(root);
        ::unlink((rootBytes + "/bad\xff name.md").constData());
        ::unlink((rootBytes + "/folder\xfe/inner.md").constData());
        ::rmdir((rootBytes + "/folder\xfe").constData());
    }

    // Builds a vault over the fixture's tree with its own folder opener. The opener is given the
    // folder's path as raw bytes and returns a descriptor, or -1 with errno set, like open itself.
    Vault vault(SyncProvider provider) const
    {
        return Vault(root, provider, [](const QByteArray& path) {
            if (path.endsWith("/Locked")) {
                // Set by hand, since no system call fails here and errno would otherwise hold
                // whatever an earlier call left.
                errno = EACCES;
                return -1;
            }
            // O_DIRECTORY refuses anything but a folder and O_NOFOLLOW refuses a link as the last
            // part of the path. O_CLOEXEC keeps the descriptor from passing to programs started
            // meanwhile.
            return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
    }

    // The fixture folder's path without a closing slash; the expected URLs are built as root + "/"
    // + relative path.
    QString root;
};

// The notes expected for every provider. A listing for iCloud Drive has these and the one
// placeholder note, "Work/Plan.md".
const QStringList realNotes{
    "Notes.MD", "list.TXT", "a.markdown", "Deep/er/b.mdown", "Node_Modules/kept.md", "Work/Real.md",
    "Article_files/readme.md", "Loops/linked.md",
};
// The documents expected outside iCloud Drive. "Top_files/frame.css" is here only because the
// placeholder of its page does not count there.
const QStringList realDocuments{
    "Article.html", "Folder/Page.htm", "Other/Page.html", "Elsewhere/Page_files/y.css", "Site.HTML",
    "_files/kept.css", "styles/main.CSS", "Top_files/frame.css",
};

TEST_F(VaultWalkFixture, listsExactlyTheNotesOfAVaultOutsideICloud)
{
    const Vault dropbox = vault(SyncProvider::dropbox);
    EXPECT_THAT(notePaths(dropbox.enumerateNotes()), UnorderedElementsAreArray(realNotes));

    // A vault reached through a link to its folder lists the same notes, under the link's path.
    QTemporaryDir outside(diskTempTemplate());
    const QString linked = outside.path() + "/Linked";
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(linked).constData()), 0);
    // This opener also refuses a link as the last part of a path, and the root is such a link. The
    // notes can be listed only if the walk gets past the link before it opens the folder.
    const Vault throughLink(linked, SyncProvider::dropbox, [](const QByteArray& path) {
        return path.endsWith("/Locked") ? -1 : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    const std::vector<Note> notes = throughLink.enumerateNotes();
    EXPECT_THAT(notePaths(notes), UnorderedElementsAreArray(realNotes));
    // The URL must start with the path the caller gave, not with the folder the link leads to.
    EXPECT_EQ(findNote(notes, "Notes.MD")->url, linked + "/Notes.MD");
}

TEST_F(VaultWalkFixture, listsPlaceholdersOnlyInAnICloudDriveVaultAndAfterTheRealNotes)
{
    const std::vector<Note> notes = vault(SyncProvider::iCloudDrive).enumerateNotes();
    QStringList expected = realNotes;
    // One entry only: ".Real.md.ICLOUD" repeats a real note, and the placeholders of "Photo.png"
    // and "Top.html" are not notes.
    expected.append("Work/Plan.md");
    EXPECT_THAT(notePaths(notes), UnorderedElementsAreArray(expected));
    // Placeholder notes follow every real note; the one beside its real note is not listed twice.
    EXPECT_EQ(notes.back().relativePath, "Work/Plan.md");
    EXPECT_EQ(notes.back().title, "Plan");
    // The URL is where the note itself will be, not the path of the hidden placeholder, while the
    // size below is still that of the placeholder.
    EXPECT_EQ(notes.back().url, root + "/Work/Plan.md");
    EXPECT_EQ(notes.back().size, 4); // the placeholder file's own size
}

TEST_F(VaultWalkFixture, listsDocumentsAndDropsThoseInsideAListedPagesCompanionFolder)
{
    const auto listing = vault(SyncProvider::dropbox).enumerateNotesAndDocuments();
    EXPECT_THAT(notePaths(listing.notes), UnorderedElementsAreArray(realNotes));
    EXPECT_THAT(documentPaths(listing.documents), UnorderedElementsAreArray(realDocuments));
    // The listing of documents alone must apply the same companion rule as the combined one.
    EXPECT_THAT(documentPaths(vault(SyncProvider::dropbox).enumerateDocuments()), UnorderedElementsAreArray(realDocuments));

    // In iCloud Drive the page's placeholder is a page, and its companion folder's files go with it.
    const auto icloud = vault(SyncProvider::iCloudDrive).enumerateNotesAndDocuments();
    QStringList expected = realDocuments;
    // Two changes at once: the page appears under its real name, and the stylesheet in "Top_files"
    // is now inside a listed page's folder.
    expected.removeAll("Top_files/frame.css");
    expected.append("Top.html");
    EXPECT_THAT(documentPaths(icloud.documents), UnorderedElementsAreArray(expected));
}

TEST_F(VaultWalkFixture, recordsTitlesKindsSizesAndDates)
{
    writeWalkedFile(root + "/Sized.md", "12345");
    // With no sync provider the placeholders stay unlisted, so the notes and documents looked up
    // below are real files on disk.
    const auto listing = vault(SyncProvider::none).enumerateNotesAndDocuments();
    const Note* notes = findNote(listing.notes, "Notes.MD");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->title, "Notes");
    EXPECT_EQ(notes->url, root + "/Notes.MD");
    const Note* sized = findNote(listing.notes, "Sized.md");
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->size, 5);
    // Read again from the file system instead of being written down, since the time depends on
    // when the test ran.
    EXPECT_EQ(sized->modified, FileSystem::modificationTime(root + "/Sized.md")->toUTC());
    EXPECT_TRUE(sized->created.isValid());
    EXPECT_EQ(findNote(listing.notes, "a.markdown")->title, "a");

    for (const VaultDocument& document : listing.documents) {
        // The listed documents end in .css, .htm or .html, in any case, so a name that does not
        // end in "css" must be a page. "styles/main.CSS" needs the comparison to ignore case.
        const auto expectedKind = document.relativePath.endsWith("css", Qt::CaseInsensitive)
            ? Vault::IndexedKind::stylesheet : Vault::IndexedKind::page;
        EXPECT_EQ(document.kind, expectedKind) << document.relativePath.toStdString();
    }
}

TEST_F(VaultWalkFixture, aListingWithoutURLsAndTitlesHoldsEveryOtherFieldOfTheSameNotes)
{
    // Gives one note a size other than the default four bytes, so a size lost in the lean listing
    // would show.
    writeWalkedFile(root + "/Sized.md", "12345");
    for (const SyncProvider provider : {SyncProvider::none, SyncProvider::iCloudDrive}) {
        const Vault walked = vault(provider);
        auto full = walked.enumerateNotesAndDocuments();
        // Both listings come from the same vault object and unchanged files, so they can be
        // compared index by index as well as in content.
        const auto lean = walked.enumerateNotesAndDocuments(Vault::NoteFields::withoutURLAndTitle);
        ASSERT_EQ(lean.notes.size(), full.notes.size());
        // The stamps must not depend on which note fields were asked for.
        EXPECT_EQ(lean.noteStamps, full.noteStamps);
        EXPECT_EQ(documentPaths(lean.documents), documentPaths(full.documents));
        std::size_t kept = 0;
        for (std::size_t i = 0; i < full.notes.size(); ++i) {
            Note expected = full.notes[i];
            SCOPED_TRACE(expected.relativePath.toStdString());
            // An empty URL marks a note listed without the two fields; the title must then be
            // empty too, because the whole note is compared. A note that kept its URL must equal
            // the full one in both.
            if (lean.notes[i].url.isEmpty()) {
                expected.url.clear();
                expected.title.clear();
            } else {
                ++kept;
            }
            EXPECT_EQ(lean.notes[i], expected);
        }
        // Only the placeholder of a note not on disk (iCloud Drive's "Work/Plan.md") keeps them.
        EXPECT_EQ(kept, provider == SyncProvider::iCloudDrive ? 1u : 0u);
    }
}

TEST_F(VaultWalkFixture, takesTheCreationDateKeptAcrossSaves)
{
    const QString path = root + "/Kept.md";
    writeWalkedFile(path);
    // The milliseconds are set on purpose: the date must come back from the attribute exactly, not
    // rounded to a second.
    const QDateTime kept(QDate(2020, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    if (!FileSystem::setAttribute(path, FileSystem::createdAttribute, FileSystem::encodeCreationDate(kept)))
        GTEST_SKIP() << "no user. attributes on this file system";
    // Kept in a variable because the pointer found below leads into it.
    const std::vector<Note> notes = vault(SyncProvider::none).enumerateNotes();
    const Note* note = findNote(notes, "Kept.md");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->created, kept);
}

TEST_F(VaultWalkFixture, aCreationDateChangedAfterAListingIsSeenByTheNextOne)
{
    const QString path = root + "/Kept.md";
    writeWalkedFile(path);
    const QDateTime first(QDate(2020, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    if (!FileSystem::setAttribute(path, FileSystem::createdAttribute, FileSystem::encodeCreationDate(first)))
        GTEST_SKIP() << "no user. attributes on this file system";
    // One vault object serves several listings here, so dates it may have remembered from the
    // first would show up in the second.
    const Vault listed = vault(SyncProvider::none);
    EXPECT_EQ(findNote(listed.enumerateNotes(), "Kept.md")->created, first);
    // The file's content is untouched: only the attribute changes, which a remembered date must not hide.
    const QDateTime second(QDate(2021, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    // Writing an extended attribute leaves the file's size and modification time as they were. A
    // remembered date checked against those two alone would still give the first date.
    ASSERT_TRUE(FileSystem::setAttribute(path, FileSystem::createdAttribute, FileSystem::encodeCreationDate(second)));
    EXPECT_EQ(findNote(listed.enumerateNotes(), "Kept.md")->created, second);
    // A copy of the vault (as background listings take) sees the same.
    const Vault copy = listed;
    EXPECT_EQ(findNote(copy.enumerateNotes(), "Kept.md")->created, second);
    // A note replaced by an atomic save (a new file under the name) has the new file's dates.
    writeWalkedFile(root + "/Kept.md.tmp", "new text");
    // The rename puts a different file under the old name, and that file has no creation
    // attribute. The date kept for the old file must therefore not be given for the new one.
    ASSERT_EQ(::rename(QFile::encodeName(root + "/Kept.md.tmp").constData(), QFile::encodeName(path).constData()), 0);
    const std::vector<Note> relisted = listed.enumerateNotes();
    const Note* replaced = findNote(relisted, "Kept.md");
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->created, second);
    // The length of "new text", which shows that the listing read the replacement and not the old
    // four bytes.
    EXPECT_EQ(replaced->size, 8);
}

TEST(VaultWalkOrder, listsNotesInTheOrderOfOneDepthFirstWalkInDirectoryOrder)
{
    // Enough folders, nested, for the listing to read folders on several threads.
    QTemporaryDir dir(testsupport::diskTempTemplate(QStringLiteral("walk-order")));
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // Makes 12 notes at the root and 72 folders "G" with four notes each: "g.md", "n0" and "n2" in
    // "H0", and "n1" in "H1".
    for (int a = 0; a < 12; ++a) {
        writeWalkedFile(QStringLiteral("%1/top %2.md").arg(root).arg(a));
        for (int b = 0; b < 6; ++b) {
            const QString folder = QStringLiteral("%1/F%2/G%3").arg(root).arg(a).arg(b);
            for (int c = 0; c < 3; ++c)
                writeWalkedFile(QStringLiteral("%1/H%2/n%3.md").arg(folder).arg(c % 2).arg(c));
            writeWalkedFile(folder + QStringLiteral("/g.md"));
        }
    }
    QStringList expected;
    // The plain walk is the reference: it calls back for each entry in turn, and the callback
    // keeps the notes' paths without the root and its slash. Entering every folder is fine, as
    // this tree has none to ignore.
    FolderWalk::walk(root, [&](const FolderWalk::Entry& entry) {
        if (!entry.isDirectory && entry.name.endsWith(QStringLiteral(".md")))
            expected << entry.path.mid(root.size() + 1);
        return FolderWalk::Next::enter;
    });
    // 12 + 12 * 6 * 4 = 300. Without this check, a walk that found nothing would agree with an
    // empty listing.
    ASSERT_EQ(expected.size(), 12 + 12 * 6 * 4);
    const Vault vault(root, SyncProvider::none);
    // Thread timing can differ from run to run, so one matching order could be luck; each run must
    // give the same one.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(notePaths(vault.enumerateNotes()), expected) << "run " << run;
}

// A name that begins with U+FEFF is valid UTF-8 and a name of its own: the walk and the note listing give it
// with the mark, beside the same name without it, and every path they give exists.
TEST(VaultWalkNames, aNameBeginningWithAByteOrderMarkKeepsIt)
{
    QTemporaryDir dir(testsupport::diskTempTemplate(QStringLiteral("walk-mark")));
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QString mark(QChar(0xFEFF));
    // Two notes and two folders whose names differ only by the mark. Losing the mark would give
    // two equal paths in place of two different ones.
    const QStringList notes{QStringLiteral("a.md"), mark + QStringLiteral("a.md"), QStringLiteral("dir/b.md"),
                            mark + QStringLiteral("dir/b.md")};
    for (const QString& note : notes)
        writeWalkedFile(root + u'/' + note);

    QStringList walked;
    FolderWalk::walk(root, [&](const FolderWalk::Entry& entry) {
        // Existence alone would not reveal a lost mark, because the same name without it exists
        // too. The comparison with the four expected paths covers that.
        EXPECT_TRUE(FileSystem::itemExists(entry.path)) << entry.path.toStdString();
        EXPECT_EQ(entry.name, entry.path.section(u'/', -1));
        if (!entry.isDirectory)
            walked << entry.path.mid(root.size() + 1);
        return FolderWalk::Next::enter;
    });
    EXPECT_THAT(walked, UnorderedElementsAreArray(notes));

    const std::vector<Note> listed = Vault(root, SyncProvider::none).enumerateNotes();
    EXPECT_THAT(notePaths(listed), UnorderedElementsAreArray(notes));
    for (const Note& note : listed)
        EXPECT_TRUE(FileSystem::itemExists(note.url)) << note.url.toStdString();
}

// A root that cannot be opened gives empty results and no exception, for notes and attachments
// alike.
TEST_F(VaultWalkFixture, anUnopenableRootListsNothing)
{
    const Vault missing(root + "/does-not-exist", SyncProvider::none);
    EXPECT_TRUE(missing.enumerateNotes().empty());
    EXPECT_TRUE(missing.enumerateAttachments().isEmpty());
}

TEST(VaultPaths, relativePathIsInsideOnlyBelowTheRoot)
{
    // The root is given with a "." part and a closing slash to show that it is cleaned once, when
    // the vault is made. The comparisons below rely on that form.
    const Vault vault(QStringLiteral("/Users/me/./Notes/"), SyncProvider::none);
    EXPECT_EQ(vault.root(), "/Users/me/Notes");
    // No value means that the path is not below the root. "/Users/me/NotesOld/x.md" begins with
    // the root's text but not with the root and a slash, so it is outside; dots are resolved
    // before that is decided.
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> expected;
    } cases[] = {
        {"fileInASubfolder", "/Users/me/Notes/Daily/Mon.md", QString("Daily/Mon.md")},
        {"dotsResolved", "/Users/me/Notes/./a/../b.md", QString("b.md")},
        {"theRootItself", "/Users/me/Notes", std::nullopt},
        {"theRootWithSlash", "/Users/me/Notes/", std::nullopt},
        {"anotherFolder", "/Users/me/Other/x.md", std::nullopt},
        {"siblingExtendingTheRootName", "/Users/me/NotesOld/x.md", std::nullopt},
        {"siblingReachedThroughDots", "/Users/me/Notes/../NotesOld/x.md", std::nullopt},
        {"parentOfTheRoot", "/Users/me", std::nullopt},
        {"relativeText", "Daily/Mon.md", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vault.relativePath(c.path), c.expected) << c.name;

    EXPECT_EQ(vault.url(u"Daily/Mon.md"), "/Users/me/Notes/Daily/Mon.md");
    // An empty relative path gives the root itself, without a closing slash. The way back is not
    // open: the root has no relative path.
    EXPECT_EQ(vault.url(u""), "/Users/me/Notes");
    EXPECT_EQ(vault.relativePath(vault.url(u"a/b c.md")), QString("a/b c.md"));
}

TEST(VaultPaths, leavesVault)
{
    // The answer comes from the text alone. "a/../b" leaves although it would resolve to "b",
    // because one part is exactly ".."; "a/..b" and "..." have no such part, and a backslash does
    // not separate parts.
    struct Case {
        const char* path;
        bool leaves;
    } cases[] = {
        {"a/../b", true}, {"/etc", true}, {"~/x", true}, {"..", true}, {"a/..", true},
        {"a/..b", false}, {"a//b", false}, {"...", false}, {"a\\..\\b", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vault::leavesVault(QString::fromUtf8(c.path)), c.leaves) << c.path;
}

TEST(VaultPaths, perDeviceFolderIsNamedByTheSha256OfTheRootPath)
{
    // The path goes into the folder, out of it and in again, so it cleans to a single "Vault
    // Notes" folder. The two letters outside ASCII make the choice of encoding matter for the
    // hash.
    const QString rootPath = QStringLiteral("/var/tmp/Vault Notes \u00e9\u6f22/../Vault Notes \u00e9\u6f22");
    const Vault vault(rootPath, SyncProvider::none);

    // The hash comes from a separate program, so the expected name does not rest on the code under
    // test.
    QProcess sha;
    sha.start(QStringLiteral("sha256sum"), {});
    ASSERT_TRUE(sha.waitForStarted());
    sha.write(vault.root().toUtf8());
    // sha256sum reads until its input ends; without this it would go on waiting and never print
    // the hash.
    sha.closeWriteChannel();
    ASSERT_TRUE(sha.waitForFinished());
    // The first 16 hexadecimal digits, which stand for the first 8 bytes of the hash.
    const QString expectedName = QString::fromLatin1(sha.readAllStandardOutput().left(16));
    ASSERT_EQ(expectedName.size(), 16);

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(vault.perDeviceDirectory(), base + "/Vesk/Indexes/" + expectedName);
    EXPECT_EQ(vault.indexURL(), base + "/Vesk/Indexes/" + expectedName + "/index.sqlite");
    // The support folder lies inside the vault, whereas the index above is in the device's own
    // data folder.
    EXPECT_EQ(vault.supportDirectory(), "/var/tmp/Vault Notes \u00e9\u6f22/.vesk");
}

TEST(VaultPaths, perDeviceKeyWritesHomeAsTildeOnlyWhenContainersMove)
{
    QTemporaryDir home(diskTempTemplate());
    QDir().mkpath(home.path() + "/Documents/Notes");
    // With the last argument false the path is returned as it is; with true, the home folder at
    // its start becomes "~". A path outside the home folder is unchanged even then.
    EXPECT_EQ(Vault::perDeviceKey(home.path() + "/Documents/Notes", home.path(), false), home.path() + "/Documents/Notes");
    EXPECT_EQ(Vault::perDeviceKey(home.path() + "/Documents/Notes", home.path(), true), "~/Documents/Notes");
    EXPECT_EQ(Vault::perDeviceKey("/elsewhere/Notes", home.path(), true), "/elsewhere/Notes");
}

TEST(VaultPaths, ensureSupportDirectoryCreatesFoldersAndMarkerAndCanRunTwice)
{
    QTemporaryDir data(diskTempTemplate());
    QTemporaryDir root(diskTempTemplate());
    // Saved so that the end of the test can put the variable back. On Linux the generic data
    // location follows it, so the index folder made below lands in a temporary folder and not in
    // the user's own data.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));

    // "Vault" does not exist yet, so the call has to make the root as well as the folder inside
    // it.
    const Vault vault(root.path() + "/Vault", SyncProvider::none);
    vault.ensureSupportDirectory();
    EXPECT_TRUE(QFileInfo(root.path() + "/Vault/.vesk").isDir());
    EXPECT_TRUE(QFileInfo(root.path() + "/Vault/.vesk/.nosync").isFile());
    EXPECT_TRUE(vault.perDeviceDirectory().startsWith(data.path() + "/Vesk/Indexes/"));
    EXPECT_TRUE(QFileInfo(vault.perDeviceDirectory()).isDir());

    // Different content in the marker shows whether the second call rewrites the file or leaves it
    // alone.
    writeWalkedFile(root.path() + "/Vault/.vesk/.nosync", "kept");
    vault.ensureSupportDirectory();
    QFile marker(root.path() + "/Vault/.vesk/.nosync");
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), "kept");

    // A file where the support folder should be is reported, not replaced.
    QTemporaryDir blocked(diskTempTemplate());
    writeWalkedFile(blocked.path() + "/.vesk", "a file");
    EXPECT_THROW(Vault(blocked.path(), SyncProvider::none).ensureSupportDirectory(), FileSystemError);

    // A null value means the variable was not set at all, which is not the same as set but empty,
    // so it is removed instead of set to nothing.
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
}

TEST(VaultNames, placeholderNames)
{
    // A placeholder is a dot, the real name and ".icloud" in any case. ".Plan.MD.icloud" gives
    // "Plan.MD" with its case kept; ".md.icloud" leaves "md", which has no extension;
    // "..hidden.md.icloud" leaves a hidden name, which is refused.
    struct Case {
        const char* stub;
        std::optional<QString> note;
        std::optional<QString> document;
    } cases[] = {
        {".Plan.md.icloud", QString("Plan.md"), std::nullopt},
        {".Plan.MD.icloud", QString("Plan.MD"), std::nullopt},
        {".Plan.md.ICLOUD", QString("Plan.md"), std::nullopt},
        {".Photo.png.icloud", std::nullopt, std::nullopt},
        {".md.icloud", std::nullopt, std::nullopt},
        {".a.icloud", std::nullopt, std::nullopt},
        {"..hidden.md.icloud", std::nullopt, std::nullopt},
        {"Plan.md.icloud", std::nullopt, std::nullopt},
        {".Article.HTML.icloud", std::nullopt, QString("Article.HTML")},
        {".s.css.icloud", std::nullopt, QString("s.css")},
        {".css.icloud", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vault::logicalNoteName(QString::fromUtf8(c.stub)), c.note) << c.stub;
        EXPECT_EQ(Vault::logicalDocumentName(QString::fromUtf8(c.stub)), c.document) << c.stub;
    }
}

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

TEST(VaultNames, sanitiseFilename)
{
    // The order of steps shows in the results: "  ..hidden  " is trimmed to "..hidden" and then
    // loses its dots, while ". Notes" keeps its space because nothing is trimmed after the dots
    // go. Each forbidden character becomes one dash, so eleven in a row give eleven.
    struct Case {
        const char* name;
        QString title;
        QString expected;
    } cases[] = {
        {"trimmedThenLeadingDotsDropped", "  ..hidden  ", "hidden"},
        {"empty", "", "Untitled"},
        {"onlyDots", "...", "Untitled"},
        {"question", "What?", "What-"},
        {"spaceAfterDotStays", ". Notes", " Notes"},
        {"tab", "a\tb", "a-b"},
        {"allElevenCharacters", "a/:\\*?\"<>|\n\tb", "a-----------b"},
        {"carriageReturnStays", "a\rb", "a\rb"},
        {"nulCannotBeInALinuxName", QString("a") + QChar(0) + "b", "a-b"},
        {"loneSurrogateHasNoUtf8Form", QString("a") + QChar(0xD800) + "b", QString("a") + QChar(0xFFFD) + "b"},
        {"lineBreaksTrimmed", "\n Title \u2028", "Title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vault::sanitiseFilename(c.title), c.expected) << c.name;
}

TEST(VaultNames, sanitiseFilenameKeepsTo200CharactersAndTheNameByteLimit)
{
    // 250 characters are cut to 200, and exactly 200 pass unchanged. At one byte each they stay
    // under the byte limit, so only the character limit acts here.
    EXPECT_EQ(Vault::sanitiseFilename(QString(250, u'x')), QString(200, u'x'));
    EXPECT_EQ(Vault::sanitiseFilename(QString(200, u'x')), QString(200, u'x'));

    // Three UTF-8 bytes per character: 80 fit the stem's 240 bytes, the 81st does not.
    const QString han(81, QChar(0x6F22));
    // 80 * 3 = 240 bytes just fits, while 81 * 3 = 243 does not, although both are far below 200
    // characters.
    EXPECT_EQ(Vault::sanitiseFilename(han.left(80)), han.left(80));
    EXPECT_EQ(Vault::sanitiseFilename(han), han.left(80));
    EXPECT_EQ(Vault::maxStemBytes, 240);

    // A character of 18 bytes (a family emoji, one grapheme cluster) is never cut in half.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // Three emoji of 4 bytes and two joiners of 3 bytes: 12 + 6 = 18.
    ASSERT_EQ(utf8Size(family), 18);
    QString families;
    for (int i = 0; i < 20; ++i)
        families += family;
    const QString cut = Vault::sanitiseFilename(families);
    // 240 / 18 leaves room for 13 whole families, 234 bytes. The 6 bytes left over stay unused,
    // because part of a fourteenth would be a different character.
    EXPECT_EQ(cut, families.left(13 * family.size()));
    EXPECT_LE(utf8Size(cut), Vault::maxStemBytes);

    // Decomposed characters stay whole: "e" + U+0301 is one character of 3 bytes.
    QString decomposed;
    for (int i = 0; i < 150; ++i)
        decomposed += QStringLiteral("e\u0301");
    // 240 / 3 = 80 characters of two UTF-16 units each, hence 160 units. Counted in characters,
    // all 150 would have passed the limit of 200.
    EXPECT_EQ(Vault::sanitiseFilename(decomposed), decomposed.left(160));
}

TEST(VaultKinds, indexedKindAndSqlConditions)
{
    EXPECT_EQ(Vault::indexedKind(u"a/b.HTML"), Vault::IndexedKind::page);
    EXPECT_EQ(Vault::indexedKind(u"x.Css"), Vault::IndexedKind::stylesheet);
    EXPECT_EQ(Vault::indexedKind(u"y.md"), Vault::IndexedKind::note);
    EXPECT_EQ(Vault::indexedKind(u"z.pdf"), std::nullopt);
    EXPECT_EQ(Vault::indexedKind(u"README"), std::nullopt);
    // The extension is taken from the last part of the path, so the ".md" of a folder does not
    // make its contents notes.
    EXPECT_EQ(Vault::indexedKind(u"dir.md/README"), std::nullopt);
    EXPECT_TRUE(Vault::isDocument(u"a.htm"));
    EXPECT_FALSE(Vault::isDocument(u"a.md"));
    // Neither name has an indexed kind, and two names without a kind count as the same.
    EXPECT_TRUE(Vault::isSameKind(u"a.png", u"b"));
    EXPECT_FALSE(Vault::isSameKind(u"a.md", u"a.html"));
    EXPECT_EQ(rawValue(Vault::IndexedKind::stylesheet), "stylesheet");
    EXPECT_EQ(indexedKindFromRawValue(u"page"), Vault::IndexedKind::page);
    // Raw values are matched exactly, unlike file extensions, so the capital letter gives no
    // value.
    EXPECT_EQ(indexedKindFromRawValue(u"Page"), std::nullopt);

    // The column is put into the text as given, and lower() makes the match ignore case as the
    // walk does. The strings are compared whole, so the order of the extensions matters too.
    EXPECT_EQ(Vault::sqlIsNote(u"relative_path"),
              "(lower(relative_path) LIKE '%.markdown' OR lower(relative_path) LIKE '%.md' OR "
              "lower(relative_path) LIKE '%.mdown' OR lower(relative_path) LIKE '%.txt')");
    EXPECT_EQ(Vault::sqlIsPage(u"n.relative_path"),
              "(lower(n.relative_path) LIKE '%.htm' OR lower(n.relative_path) LIKE '%.html')");
    EXPECT_EQ(Vault::sqlIsStylesheet(u"relative_path"), "(lower(relative_path) LIKE '%.css')");
}

TEST(VaultKinds, insideSavedPageFolderWithACallersTest)
{
    // Records the page paths the function asks about and always answers no, so the search runs to
    // its end. The paths come without an extension, which is left for the callback to deal with.
    QStringList asked;
    const auto record = [&](const QString& candidate) {
        asked.append(candidate);
        return false;
    };
    EXPECT_FALSE(Vault::isInsideSavedPageFolder(u"Folder/Page_files/x.css", record));
    EXPECT_EQ(asked, QStringList{"Folder/Page"});
    asked.clear();
    EXPECT_FALSE(Vault::isInsideSavedPageFolder(u"_files/x.css", record));
    // "Page_files" is the last part here, so it is the file's own name and not a folder around it;
    // the callback is not asked.
    EXPECT_FALSE(Vault::isInsideSavedPageFolder(u"Page_files", record));
    EXPECT_TRUE(asked.isEmpty());
    // The inner folder's suffix is in another case and only "A_files/b" has a page. One folder
    // with a page, at any level above the file, is enough.
    EXPECT_TRUE(Vault::isInsideSavedPageFolder(u"A_files/b_FILES/x.css", [](const QString& c) { return c == "A_files/b"; }));
}

TEST(VaultKinds, insideSavedPageFolderOnDisk)
{
    QTemporaryDir dir(diskTempTemplate());
    const Vault vault(dir.path(), SyncProvider::none);
    EXPECT_FALSE(Vault::isInsideSavedPageFolder(u"A_files/x.css", vault));
    // A name that merely begins with "A.html" is not the page.
    writeWalkedFile(dir.path() + "/A.html.bak");
    EXPECT_FALSE(Vault::isInsideSavedPageFolder(u"A_files/x.css", vault));
    // A page's placeholder counts as the page even though this vault has no sync provider; here
    // the disk is asked, not the listing's rules.
    writeWalkedFile(dir.path() + "/.A.html.icloud");
    EXPECT_TRUE(Vault::isInsideSavedPageFolder(u"A_files/x.css", vault));
    QFile::remove(dir.path() + "/.A.html.icloud");
    // The page must lie beside its companion folder. "Sub/a.htm" says nothing about "A_files" at
    // the root, but it does claim "Sub/A_files", at any depth and despite the different case.
    writeWalkedFile(dir.path() + "/Sub/a.htm");
    EXPECT_FALSE(Vault::isInsideSavedPageFolder(u"A_files/x.css", vault));
    EXPECT_TRUE(Vault::isInsideSavedPageFolder(u"Sub/A_files/deep/x.css", vault));
}

TEST(VaultRecords, noteAndDocumentDerivedValues)
{
    // A note at the root reports "/" as its folder, not an empty string. The name is "Plan"
    // without its extension, while "x.mdown" below keeps its own although the title is "x".
    const Note root{"Plan.md", "/v/Plan.md", "Plan", {}, {}, 0};
    EXPECT_EQ(root.folder(), "/");
    EXPECT_EQ(root.name(), "Plan");
    const Note nested{"a/b/x.mdown", "/v/a/b/x.mdown", "x", {}, {}, 0};
    EXPECT_EQ(nested.folder(), "a/b");
    EXPECT_EQ(nested.name(), "x.mdown");
    EXPECT_EQ(nested.id(), "a/b/x.mdown");

    const VaultDocument document{"s/Page.html", "/v/s/Page.html", Vault::IndexedKind::page, {}, 3};
    EXPECT_EQ(document.fileName(), "Page.html");
    EXPECT_EQ(document.folder(), "s");
    // Equal documents must also hash alike, or the set would hold both.
    QSet<VaultDocument> set{document, document};
    EXPECT_EQ(set.size(), 1);
}

} // namespace
