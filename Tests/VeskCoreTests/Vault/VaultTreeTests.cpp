/*
 * Covers the folder tree built from a vault's notes, folders, attachments and documents, and the
 * operations on disk that change those folders. The tree tests pass lists straight to VaultTree,
 * with made-up /v/ locations, and check order, implied parents, totals and note destinations. The
 * VaultFolderTest cases run on a temporary vault and compare the returned path with what is on
 * disk. Creating, moving and renaming return the path really used, which can differ from the one
 * asked for, so later steps go by the result.
 */
#include "Platform/FileSystem.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"
#include "Vault/VaultTree.h"
#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace vesk;

namespace {

Note note(const QString& path)
{
    Note n;
    n.relativePath = path;
    n.url = QStringLiteral("/v/") + path;
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and takes the whole path.
    // "F/A10.md" gives the title "A10".
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    n.title = last.left(last.lastIndexOf(u'.'));
    return n;
}

VaultDocument document(const QString& path)
{
    VaultDocument d;
    d.relativePath = path;
    d.url = QStringLiteral("/v/") + path;
    // Reads the optional unchecked, so the path needs an extension that indexedKind() knows, such
    // as .html or .css.
    d.kind = *Vault::indexedKind(path);
    return d;
}

// Lists direct children in the order the node holds them. Nothing is sorted here, so a wrong order
// in the tree shows up in the tests.
QStringList childNames(const VaultTree::Node& node)
{
    QStringList names;
    for (const auto& child : node.children())
        names << child->name();
    return names;
}

// Searches depth first, each node before its children. The result belongs to the tree and is valid
// only as long as the tree is; null means there is no such folder.
const VaultTree::Node* find(const VaultTree& tree, const QString& path)
{
    // A std::function has a name the lambda can call itself by; an auto variable could not be used
    // in its own initialiser.
    std::function<const VaultTree::Node*(const VaultTree::Node&)> search = [&](const VaultTree::Node& node) {
        if (node.path() == path)
            return &node;
        for (const auto& child : node.children()) {
            if (const auto* found = search(*child))
                return found;
        }
        // The lambda's return type is deduced, so every return needs the same type. A bare nullptr
        // would not compile.
        return static_cast<const VaultTree::Node*>(nullptr);
    };
    return search(*tree.root());
}

} // namespace

TEST(VaultTreeTest, ListsSortInTheOrderFileBrowsersUse)
{
    struct Row {
        const char* name;
        QStringList input;
        QStringList expected;
    };
    // Each input is out of order, so a row passes only after a real sort. Digit runs count as
    // numbers: A9 comes before A10 although "1" is less than "9" as text, and "010" counts as 10.
    const Row rows[] = {
        {"case ignored, digit runs by value", {"b", "A10", "a", "A9"}, {"a", "A9", "A10", "b"}},
        {"numbers inside names", {"item 10", "item 2", "item 1"}, {"item 1", "item 2", "item 10"}},
        {"leading zeros", {"x 010", "x 9"}, {"x 9", "x 010"}},
        {"mixed case words", {"cherry", "Banana", "apple"}, {"apple", "Banana", "cherry"}},
        {"accents are a secondary difference", {QString::fromUtf8("r\xC3\xA9sum\xC3\xA9"), "rest", "resume"},
         {"rest", "resume", QString::fromUtf8("r\xC3\xA9sum\xC3\xA9")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Folder names (children), note titles, attachment names and document names use one order.
        std::vector<Note> notes;
        QStringList files;
        std::vector<VaultDocument> documents;
        QStringList folders;
        for (const QString& name : row.input) {
            // Folders go under G and the other items under F, so each list is checked apart.
            // Neither parent is in the folder list; the tree has to add both.
            folders << QStringLiteral("G/") + name;
            notes.push_back(note(QStringLiteral("F/") + name + QStringLiteral(".md")));
            files << QStringLiteral("F/") + name + QStringLiteral(".png");
            documents.push_back(document(QStringLiteral("F/") + name + QStringLiteral(".html")));
        }
        const VaultTree tree(notes, folders, files, documents);
        EXPECT_EQ(childNames(*find(tree, QStringLiteral("G"))), row.expected);
        const VaultTree::Node* f = find(tree, QStringLiteral("F"));
        ASSERT_NE(f, nullptr);
        QStringList titles, fileNames, documentNames;
        for (const Note& n : f->notes())
            titles << n.title;
        // Cuts the names back to the input: "F/A10.png" loses "F/" and ".png". Documents lose the
        // five characters of ".html" below.
        for (const QString& path : f->files())
            fileNames << path.mid(2).chopped(4);
        for (const VaultDocument& d : f->documents())
            documentNames << d.fileName().chopped(5);
        EXPECT_EQ(titles, row.expected);
        EXPECT_EQ(fileNames, row.expected);
        EXPECT_EQ(documentNames, row.expected);
    }
}

TEST(VaultTreeTest, FoldersFromNotesPathsAndFolderList)
{
    // Each source adds folders of its own: Attachments comes only from a file, Site only from a
    // document, and Projects only as the parent of other paths. The null path in the folder list
    // is the root and must not become a child.
    const VaultTree tree({note("Projects/2024/plan.md"), note("root.md"), note("Work/a.md")},
                         {QString(), "Work", "Empty", "Empty/Deeper", "Projects/2024"},
                         {"Attachments/pic.png", "Projects/scan.pdf"}, {document("Site/index.html")});
    const auto& root = *tree.root();
    EXPECT_EQ(childNames(root), (QStringList{"Attachments", "Empty", "Projects", "Site", "Work"}));
    // The root's id is "/", while its path in allFolderPaths() is empty. Other folders use their
    // path as id.
    EXPECT_EQ(root.id(), QStringLiteral("/"));
    EXPECT_EQ(root.notes().size(), 1u);

    const auto* projects = find(tree, "Projects");
    const auto* year = find(tree, "Projects/2024");
    ASSERT_TRUE(projects && year);
    EXPECT_EQ(year->name(), QStringLiteral("2024"));
    EXPECT_EQ(year->id(), QStringLiteral("Projects/2024"));
    EXPECT_TRUE(projects->notes().empty());
    EXPECT_TRUE(projects->hasContent()); // a child and a file, no note
    // Totals include everything below: Projects has no note of its own and gets its 1 from the
    // folder 2024.
    EXPECT_EQ(projects->totalNoteCount(), 1);
    EXPECT_EQ(projects->totalFileCount(), 1);
    EXPECT_EQ(year->totalNoteCount(), 1);

    // A folder whose only content is an empty subfolder has content; the empty subfolder has none.
    EXPECT_TRUE(find(tree, "Empty")->hasContent());
    EXPECT_FALSE(find(tree, "Empty/Deeper")->hasContent());

    EXPECT_EQ(root.totalNoteCount(), 3);
    EXPECT_EQ(root.totalFileCount(), 2);
    EXPECT_EQ(root.totalDocumentCount(), 1);
    // Each folder comes before its subfolders, and siblings are in sorted order.
    EXPECT_EQ(tree.allFolderPaths(), (QStringList{"", "Attachments", "Empty", "Empty/Deeper", "Projects",
                                                  "Projects/2024", "Site", "Work"}));
}

TEST(VaultTreeTest, EmptyTree)
{
    const VaultTree& tree = VaultTree::empty();
    EXPECT_TRUE(tree.root()->children().empty());
    EXPECT_FALSE(tree.root()->hasContent());
    EXPECT_EQ(tree.root()->totalNoteCount(), 0);
    EXPECT_EQ(tree.root()->totalFileCount(), 0);
    EXPECT_EQ(tree.root()->totalDocumentCount(), 0);
    EXPECT_TRUE(tree.noteDestinations().isEmpty());
    // The root is still listed as a folder here, though it is not among the note destinations.
    EXPECT_EQ(tree.allFolderPaths(), QStringList{QString()});
}

TEST(VaultTreeTest, NoteDestinationsLeaveOutSitesDotFoldersAndRootAttachments)
{
    // Article_files belongs to the page beside it and is left out with img. Site and Styled hold
    // web files and no notes, so they go too, with Site/assets. Blog has an index page but also a
    // note further down, so Blog and posts stay while the empty theme does not. Attachments is
    // left out only at the root; the one in Projects stays.
    const VaultTree tree(
        {note("Projects/a.md"), note("Blog/posts/first.md")},
        {"Attachments", "Attachments/Imported", "Projects/Attachments", ".private", ".trash", ".vesk", "Article_files",
         "Article_files/img", "Site", "Site/assets", "Styled", "Blog", "Blog/theme", "Plain"},
        {}, {document("Article.html"), document("Site/index.html"), document("Styled/look.css"),
             document("Blog/index.htm")});
    EXPECT_EQ(tree.noteDestinations(),
              (QStringList{"Blog", "Blog/posts", "Plain", "Projects", "Projects/Attachments"}));

    // A companion folder whose page is elsewhere is an ordinary folder.
    const VaultTree other({}, {"Article_files"}, {}, {document("Other/Article.html")});
    // Other is offered although it holds a page, as the page is not an index page.
    EXPECT_EQ(other.noteDestinations(), (QStringList{"Article_files", "Other"}));
}

TEST(VaultTreeTest, TotalsAreKeptWithTheNodes)
{
    // The totals are stored when the tree is sorted; a node shared with a view keeps them.
    std::vector<Note> notes;
    for (int i = 0; i < 50; ++i)
        notes.push_back(note(QStringLiteral("A/B/C/n%1.md").arg(i)));
    const VaultTree tree(notes, {}, {}, {});
    // A second owner of the node, as a view would be, not a copy of it.
    std::shared_ptr<VaultTree::Node> a = tree.root()->children().front();
    EXPECT_EQ(a->totalNoteCount(), 50);
    // A second sort has to work the totals out afresh. Adding to the stored values would give 100.
    a->sort();
    EXPECT_EQ(a->totalNoteCount(), 50);
    EXPECT_EQ(a->children().front()->totalNoteCount(), 50);
}

// ---- On disk ----

class VaultFolderTest : public testsupport::TempDirTest {
protected:
    VaultFolderTest() : TempDirTest(QStringLiteral("tree")) {}

    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void makeFile(const QString& relative, const QByteArray& content = "x") const
    {
        testsupport::writeFile(path(relative), content);
    }
    // Each call builds a new Vault on the same folder, so only the disk carries over between
    // calls.
    Vault vault() const { return Vault(dir.path(), SyncProvider::none); }
};

TEST_F(VaultFolderTest, EveryFolderIsListedBeforeItsContents)
{
    // Dot folders, node_modules and __pycache__ are skipped with all they hold. Book.textbundle is
    // listed, but not its assets. Node_Modules counts as ordinary because the match is on exact
    // case, so the test needs a disk that tells the two names apart.
    for (const char* folder : {"Notes/Sub", "Empty", ".git/objects", ".trash/Old", ".hidden/x", "node_modules/pkg",
                               "Node_Modules", "Book.textbundle/assets", "a/__pycache__"})
        makeFolder(QString::fromUtf8(folder));
    makeFile("Notes/Sub/n.md");
    // The link is missing from the expected set: linked folders are neither listed nor entered.
    ASSERT_TRUE(QFile::link(path("Notes"), path("LinkToNotes")));

    // Despite the method's name, folders with notes are included: Notes/Sub holds n.md.
    const QStringList folders = vault().emptyFolderPaths();
    EXPECT_EQ(QSet<QString>(folders.begin(), folders.end()),
              (QSet<QString>{"Notes", "Notes/Sub", "Empty", "Node_Modules", "Book.textbundle", "a"}));
    // The set above ignores order, so the rule that a parent comes before its child is checked
    // here. A tree can then be built in one pass.
    EXPECT_LT(folders.indexOf("Notes"), folders.indexOf("Notes/Sub"));

    // The tree shows the folders that hold no notes.
    const VaultTree tree = vault().tree({});
    EXPECT_NE(find(tree, "Empty"), nullptr);
}

TEST_F(VaultFolderTest, CreatingAFolderTakesTheNextFreeName)
{
    const Vault v = vault();
    EXPECT_EQ(v.createFolder("Ideas", ""), QStringLiteral("Ideas"));
    EXPECT_EQ(v.createFolder("Ideas", ""), QStringLiteral("Ideas 2"));
    makeFile("Ideas 3"); // a plain file blocks that name too
    EXPECT_EQ(v.createFolder("Ideas", ""), QStringLiteral("Ideas 4"));
    // A slash in the name becomes a hyphen and makes no subfolder. The missing parents New and
    // New/Parent are created.
    EXPECT_EQ(v.createFolder("a/b", "New/Parent"), QStringLiteral("New/Parent/a-b"));
    EXPECT_TRUE(QFileInfo(path("New/Parent/a-b")).isDir());
    EXPECT_EQ(v.createFolder("Top", "/"), QStringLiteral("Top")); // the root as a node id writes it
    // A parent outside the vault throws, whether it climbs out with ".." or is an absolute path
    // other than "/".
    EXPECT_THROW(v.createFolder("x", "../outside"), VaultWriteError);
    EXPECT_THROW(v.createFolder("x", "/etc"), VaultWriteError);
}

TEST_F(VaultFolderTest, MovingANote)
{
    const Vault v = vault();
    makeFile("a/Plan.md", "plan");
    // Moving a note to the folder it is in is no clash with itself; the path comes back unchanged.
    EXPECT_EQ(v.moveNote("a/Plan.md", "a"), QStringLiteral("a/Plan.md"));
    // The target folders do not exist yet, so the move creates them.
    EXPECT_EQ(v.moveNote("a/Plan.md", "b/c"), QStringLiteral("b/c/Plan.md"));
    EXPECT_TRUE(QFile::exists(path("b/c/Plan.md")));
    EXPECT_EQ(v.moveNote("b/c/Plan.md", ""), QStringLiteral("Plan.md"));
    EXPECT_EQ(v.moveNote("Plan.md", "b"), QStringLiteral("b/Plan.md"));
    EXPECT_EQ(v.moveNote("b/Plan.md", "/"), QStringLiteral("Plan.md")); // "/" is the root

    makeFile("d/Plan.md", "other");
    try {
        // Unlike trashing or creating, a move takes no next free number; a taken name is an error.
        v.moveNote("Plan.md", "d");
        FAIL() << "expected alreadyExists";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::alreadyExists);
        EXPECT_EQ(error.description(), QStringLiteral("One called \u201CPlan\u201D is already in this folder."));
    }
    // After the refusal both notes are where they were, with their own contents.
    EXPECT_TRUE(QFile::exists(path("Plan.md")));
    EXPECT_EQ(testsupport::readFile(path("d/Plan.md")), QByteArray("other"));
    EXPECT_THROW(v.moveNote("Plan.md", "../elsewhere"), VaultWriteError);
}

TEST_F(VaultFolderTest, RenamingAFolder)
{
    const Vault v = vault();
    makeFile("Work/Sub/n.md");
    makeFolder("Taken");
    EXPECT_EQ(v.renameFolder("Work/Sub", "Sub"), QStringLiteral("Work/Sub"));
    // The second argument is a name, not a path, and its colon becomes a hyphen. The result is the
    // full path from the vault root.
    EXPECT_EQ(v.renameFolder("Work/Sub", "Renamed: now"), QStringLiteral("Work/Renamed- now"));
    EXPECT_TRUE(QFile::exists(path("Work/Renamed- now/n.md")));
    // Only the case changes. On a disk that ignores case the target already exists as the folder
    // itself, which must not count as a clash.
    EXPECT_EQ(v.renameFolder("Work", "work"), QStringLiteral("work"));
    try {
        v.renameFolder("work", "Taken");
        FAIL() << "expected alreadyExists";
    } catch (const VaultWriteError& error) {
        EXPECT_EQ(error.kind(), VaultWriteError::Kind::alreadyExists);
    }
    EXPECT_TRUE(QFileInfo(path("work")).isDir());
    // Renaming a folder that does not exist throws; it is not passed over silently.
    EXPECT_THROW(v.renameFolder("missing", "x"), Error);
}
