/*
 * Checks the sidebar in three layers: text helpers called with literal input, the split of notes
 * into home sections computed from plain lists, and the live model inside a SidebarView over a
 * workspace. The workspace tests write notes first, open the workspace, build the view and wait
 * for homeSettled before they look at rows. Rows are then found by key ("recent",
 * "folder:Projects/Inner") or by tag. After a change that loads asynchronously they wait again,
 * and they look up indexes afresh or hold them as persistent ones.
 */
#include "SidebarFixture.h"

#include "Views/Sidebar/SidebarHome.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarSheets.h"
#include "Views/Sidebar/SidebarView.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTreeView>

using namespace vesk;
using namespace vesk::sidebartest;

namespace {

// Taken from the model, so the expected tags below follow the separator the model really uses.
const QChar sep = SidebarModel::sectionTagSeparator;

// A tag is either a bare path or a section name, the separator and a path. The path is what
// follows the last separator, so "recent", "a" and "b.md" joined by separators give "b.md", and a
// tag without one comes back whole.
TEST(SidebarTags, PathFromTag)
{
    struct Case {
        const char* name;
        QString tag;
        QString path;
    };
    const Case cases[] = {
        {"plain path", QStringLiteral("Ideas/Plan.md"), QStringLiteral("Ideas/Plan.md")},
        {"section tag", QStringLiteral("recent") + sep + QStringLiteral("Ideas/Plan.md"), QStringLiteral("Ideas/Plan.md")},
        {"path holding the separator", QStringLiteral("recent") + sep + QStringLiteral("a") + sep + QStringLiteral("b.md"),
         QStringLiteral("b.md")},
        {"empty", QString(), QString()},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed name tells which one
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(SidebarModel::path(c.tag), c.path) << c.name;
}

TEST(SidebarTexts, CountsAndLines)
{
    EXPECT_EQ(SidebarModel::resultsHeader(0), QStringLiteral("0 results"));
    EXPECT_EQ(SidebarModel::resultsHeader(1), QStringLiteral("1 result"));
    EXPECT_EQ(SidebarModel::resultsHeader(2), QStringLiteral("2 results"));
    // The flag marks a count that was cut off: the number gets a plus sign.
    EXPECT_EQ(SidebarModel::resultsHeader(50, true), QStringLiteral("50+ results"));
    EXPECT_EQ(SidebarModel::otherItemsLine(1), QStringLiteral("and 1 other item \u2014 images, folders"));
    EXPECT_EQ(SidebarModel::otherItemsLine(3), QStringLiteral("and 3 other items \u2014 images, folders"));
    // The extension is compared without regard to case: "PDF" picks the document symbol.
    EXPECT_EQ(SidebarModel::attachmentSymbol(QStringLiteral("Scan.PDF")), QStringLiteral("doc.richtext"));
    EXPECT_EQ(SidebarModel::attachmentSymbol(QStringLiteral("Attachments/diagram.svg")), QStringLiteral("photo"));
    // A name with no extension falls back to the picture symbol instead of returning nothing.
    EXPECT_EQ(SidebarModel::attachmentSymbol(QStringLiteral("noextension")), QStringLiteral("photo"));
}

// Both texts derive from the original path, not from the name in the trash: "Plan 2.md" came from
// "Plan.md", so its origin is the root. Without a known origin the row has no origin line, yet the
// restore text still names a target, the vault root.
TEST(SidebarTexts, TrashRows)
{
    TrashedNote inFolder{QStringLiteral("Plan.md"), QStringLiteral("/v/.trash/Plan.md"), QStringLiteral("Ideas/Plan.md"), {}};
    TrashedNote atRoot{QStringLiteral("Plan 2.md"), QStringLiteral("/v/.trash/Plan 2.md"), QStringLiteral("Plan.md"), {}};
    TrashedNote noOrigin{QStringLiteral("Lost.md"), QStringLiteral("/v/.trash/Lost.md"), std::nullopt, {}};
    EXPECT_EQ(SidebarModel::trashOriginLine(inFolder), QStringLiteral("from Ideas"));
    EXPECT_EQ(SidebarModel::restoreHelp(inFolder), QStringLiteral("Restore to Ideas/Plan.md"));
    EXPECT_EQ(SidebarModel::trashOriginLine(atRoot), QStringLiteral("from the vault root"));
    EXPECT_EQ(SidebarModel::trashOriginLine(noOrigin), QString());
    EXPECT_EQ(SidebarModel::restoreHelp(noOrigin), QStringLiteral("Restore to the vault root"));
}

// The title names the kinds that are present, in the order notes, web pages, other items, with a
// singular or plural for each count. Notes at zero are dropped when there are web pages, but stay
// as "0 notes" when only other items remain.
TEST(SidebarTexts, EmptyTrashPrompt)
{
    // Only the name is filled in, so the split between notes and web pages has to come from the
    // file extension. For "a.md", "b.md" and "style.css" that gives 2 notes and 1 web page, as
    // stylesheets count as web pages.
    const auto trashed = [](std::initializer_list<const char*> names) {
        std::vector<TrashedNote> list;
        for (const char* name : names)
            list.push_back({QString::fromUtf8(name), QString(), std::nullopt, {}});
        return list;
    };
    struct Case {
        std::vector<TrashedNote> trashed;
        int others;
        QString title;
    };
    const Case cases[] = {
        {trashed({"a.md", "b.md", "c.md"}), 0, QStringLiteral("Delete 3 notes forever?")},
        {trashed({"a.md", "page.html"}), 0, QStringLiteral("Delete 1 note and 1 web page forever?")},
        {trashed({"a.md", "b.md", "style.css"}), 4, QStringLiteral("Delete 2 notes, 1 web page and 4 other items forever?")},
        {trashed({"page.htm"}), 0, QStringLiteral("Delete 1 web page forever?")},
        {trashed({}), 2, QStringLiteral("Delete 0 notes and 2 other items forever?")},
        {trashed({"a.md"}), 1, QStringLiteral("Delete 1 note and 1 other item forever?")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emptyTrashPrompt(c.trashed, c.others), c.title);
}

// Separates what makes a folder look filled from what its count says. A subfolder fills the symbol
// but adds nothing to the count, so Shell, which holds only the empty Void, is "folder.fill" with
// "0".
TEST(SidebarTexts, FolderCountsAndSymbols)
{
    const VaultTree tree({makeNote(QStringLiteral("Deep/Inner/a.md")), makeNote(QStringLiteral("Deep/b.md"))},
                         {QStringLiteral("Empty"), QStringLiteral("Shell/Void"), QStringLiteral("Files"),
                          QStringLiteral("Attachments"), QStringLiteral("Deep/Attachments")},
                         {QStringLiteral("Files/one.png"), QStringLiteral("Attachments/scan.pdf")}, {});
    // Holds direct children of the root only. The names looked up below must exist there:
    // operator[] on a QHash inserts a null pointer for an unknown key, and the result is
    // dereferenced at once.
    QHash<QString, std::shared_ptr<VaultTree::Node>> byName;
    for (const auto& child : tree.root()->children())
        byName.insert(child->name(), child);
    EXPECT_EQ(SidebarModel::folderSymbol(*byName[QStringLiteral("Empty")]), QStringLiteral("folder"));
    EXPECT_EQ(SidebarModel::folderCount(*byName[QStringLiteral("Empty")]), QStringLiteral("0"));
    EXPECT_EQ(SidebarModel::folderSymbol(*byName[QStringLiteral("Shell")]), QStringLiteral("folder.fill"));
    EXPECT_EQ(SidebarModel::folderCount(*byName[QStringLiteral("Shell")]), QStringLiteral("0"));
    // With no note below it, the folder labels its number as files; folders that hold a note show
    // the bare number.
    EXPECT_EQ(SidebarModel::folderCount(*byName[QStringLiteral("Files")]), QStringLiteral("1 file"));
    // Counts through subfolders: Inner/a.md and b.md make 2.
    EXPECT_EQ(SidebarModel::folderCount(*byName[QStringLiteral("Deep")]), QStringLiteral("2"));
    // The paperclip belongs to the Attachments folder at the root. The one inside Deep has the
    // same name but gets the ordinary symbol of an empty folder.
    EXPECT_EQ(SidebarModel::folderSymbol(*byName[QStringLiteral("Attachments")]), QStringLiteral("paperclip"));
    const auto& deepChildren = byName[QStringLiteral("Deep")]->children();
    const auto nested = std::find_if(deepChildren.begin(), deepChildren.end(),
                                     [](const auto& c) { return c->name() == QLatin1String("Attachments"); });
    // Must stop the test here, because the end iterator can't be dereferenced below.
    ASSERT_NE(nested, deepChildren.end());
    EXPECT_EQ(SidebarModel::folderSymbol(**nested), QStringLiteral("folder"));
}

TEST(SidebarTexts, AFolderCountsEveryRowItLists)
{
    // A saved site with one note among its pages, a stylesheet and a picture: the count is every item the
    // folder lists below it, not the note alone.
    const auto document = [](const QString& path, VaultIndexedKind kind) {
        VaultDocument d;
        d.relativePath = path;
        d.kind = kind;
        return d;
    };
    std::vector<VaultDocument> documents;
    for (int i = 0; i < 3; ++i)
        documents.push_back(document(QStringLiteral("Site/page%1.html").arg(i), VaultIndexedKind::page));
    documents.push_back(document(QStringLiteral("Site/deeper/more.html"), VaultIndexedKind::page));
    documents.push_back(document(QStringLiteral("Site/style.css"), VaultIndexedKind::stylesheet));
    documents.push_back(document(QStringLiteral("Pages/only.html"), VaultIndexedKind::page));
    const VaultTree tree({makeNote(QStringLiteral("Site/notes.md"))}, {},
                         {QStringLiteral("Site/logo.png")}, documents);
    QHash<QString, std::shared_ptr<VaultTree::Node>> byName;
    for (const auto& child : tree.root()->children())
        byName.insert(child->name(), child);
    // Three numbered pages, deeper/more.html, style.css, notes.md and logo.png add up to 7. The
    // note among them makes the label a bare number, while Pages, without a note, says "1 file".
    EXPECT_EQ(SidebarModel::folderCount(*byName[QStringLiteral("Site")]), QStringLiteral("7"));
    EXPECT_EQ(SidebarModel::folderCount(*byName[QStringLiteral("Pages")]), QStringLiteral("1 file"));
}

// A note drawn under the reminders is skipped in the recent list, which then fills its five places
// from the notes that follow.
TEST(SidebarHome, SectionsKeepOneNoteInOnePlace)
{
    std::vector<Note> notes;
    for (int i = 1; i <= 8; ++i)
        notes.push_back(makeNote(QStringLiteral("N%1.md").arg(i), i));
    const auto reminder = [](const QString& path) { return NoteIndexReminder{path, path, QDateTime(), {}, false}; };
    // Reminders A, A, B, C, D: the second reminder of A takes no place; D is beyond the limit.
    const SidebarHomeSections sections = SidebarHomeSections::make(
        {reminder(QStringLiteral("N2.md")), reminder(QStringLiteral("N2.md")), reminder(QStringLiteral("N4.md")),
         reminder(QStringLiteral("N6.md")), reminder(QStringLiteral("N8.md"))},
        notes, {});
    // Three distinct notes fit: N2, N4 and N6. The repeated N2 must not use up a place, or N6
    // would be pushed out.
    ASSERT_EQ(sections.comingUp.size(), 3u);
    EXPECT_EQ(sections.comingUp[2].relativePath, QStringLiteral("N6.md"));
    QStringList recent;
    for (const Note& n : sections.recent)
        recent << n.relativePath;
    // N2, N4 and N6 are passed over. N8 appears here because its reminder missed the limit, so it
    // was not drawn above. The extra parentheses keep the commas inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(recent, (QStringList{"N1.md", "N3.md", "N5.md", "N7.md", "N8.md"}));
    // 3 coming up plus 5 recent, with no path in both.
    EXPECT_EQ(sections.drawn.size(), 8);
}

// A selected note is highlighted in its home section unless its row in the folder tree is on show.
// That needs the note's own folder to be expanded: with only Projects open, Projects/Plan.md is
// left to the tree, while Projects/2024/Plan.md still lights up in the recent section.
TEST(SidebarHome, HighlightingFollowsTheExpandedFolders)
{
    const SidebarHomeSections sections = SidebarHomeSections::make(
        {}, {makeNote(QStringLiteral("Plan.md")), makeNote(QStringLiteral("Projects/Plan.md")),
             makeNote(QStringLiteral("Projects/2024/Plan.md"))},
        {});
    using S = SidebarHomeSections::Section;
    const QSet<QString> projects{QStringLiteral("Projects")};
    EXPECT_EQ(sections.sectionHighlighting(QStringLiteral("Plan.md"), projects), S::recent);
    EXPECT_EQ(sections.sectionHighlighting(QStringLiteral("Projects/Plan.md"), projects), std::nullopt);
    EXPECT_EQ(sections.sectionHighlighting(QStringLiteral("Projects/Plan.md"), {}), S::recent);
    EXPECT_EQ(sections.sectionHighlighting(QStringLiteral("Projects/2024/Plan.md"), projects), S::recent);
    // A note that no section draws gives no section, whatever is expanded.
    EXPECT_EQ(sections.sectionHighlighting(QStringLiteral("Other.md"), projects), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// The model over a real workspace

class SidebarModelTest : public SidebarTest {};

// Follows the model from first load through a lazy folder to the trash section. The second
// argument of note is an age: larger means older, so N1 to N5 take the five recent places.
TEST_F(SidebarModelTest, HomeSectionsFoldersAndTrash)
{
    // Six notes: five are recently changed; the sixth (oldest) stays at the root of the tree.
    for (int i = 1; i <= 6; ++i)
        note(QStringLiteral("N%1.md").arg(i), i);
    note(QStringLiteral("Attachments/x.md"), 10);
    note(QStringLiteral("Zeta/y.md"), 11);
    // The number matches the notes written above: 6 at the root and 2 in folders.
    auto workspace = openWorkspace(8);
    SidebarView view(workspace.get());
    const SidebarModel& model = *view.model();
    ASSERT_TRUE(homeSettled(model));

    // No trash section yet, as nothing is in the trash.
    EXPECT_EQ(keys(model), (QStringList{"recent", "folders"}));
    const QModelIndex recent = childWithKey(model, {}, QStringLiteral("recent"));
    EXPECT_EQ(recent.data().toString(), QStringLiteral("Recently changed"));
    EXPECT_EQ(recent.data(SidebarModel::AccessoryRole).toString(), QStringLiteral("Show All"));
    EXPECT_EQ(model.rowCount(recent), 5);
    // Rows in a home section carry the section in their tag, which keeps them apart from a tree
    // row for the same note.
    EXPECT_EQ(model.index(0, 0, recent).data(SidebarModel::TagRole).toString(),
              QStringLiteral("recent") + sep + QStringLiteral("N1.md"));

    // The attachments folder goes last at the root; root notes of the home sections are not listed twice.
    const QModelIndex folders = childWithKey(model, {}, QStringLiteral("folders"));
    // Folders come before notes, so Attachments is last among the folders and N6 still follows it.
    EXPECT_EQ(titles(model, folders), (QStringList{"Zeta", "Attachments", "N6"}));

    // Folder rows load their rows when expanded.
    const QModelIndex zeta = model.index(0, 0, folders);
    // The folder reports children while it has no rows, which is how the view knows to offer an
    // expander before anything is loaded.
    EXPECT_TRUE(model.hasChildren(zeta));
    EXPECT_EQ(model.rowCount(zeta), 0);
    view.list()->expand(zeta);
    EXPECT_EQ(titles(model, zeta), (QStringList{"y"}));
    EXPECT_TRUE(model.expandedFolders().contains(QStringLiteral("Zeta")));
    // The tester fetches every folder it meets: only now, after the lazy rows were checked.
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Warning);

    // Trash with only non-note items shows the section with its one line.
    testsupport::writeFile(root + QStringLiteral("/.trash/picture.png"), "png");
    // The spy is set up before the refresh so that the signal can't be missed. wait only counts
    // signals that arrive while it runs the event loop, so this relies on the refresh reporting
    // after refreshTrash has returned.
    QSignalSpy trashListed(workspace.get(), &Workspace::trashChanged);
    workspace->refreshTrash();
    ASSERT_TRUE(trashListed.wait(5000));
    // The list follows the trash once the home sections it waits for have come back.
    ASSERT_TRUE(homeSettled(model));
    const QModelIndex trash = childWithKey(model, {}, QStringLiteral("trash"));
    ASSERT_TRUE(trash.isValid());
    // The picture is not a note, so it gets no row of its own and is only counted in the line.
    EXPECT_EQ(titles(model, trash), (QStringList{SidebarModel::otherItemsLine(1)}));
    EXPECT_EQ(trash.data(SidebarModel::AccessoryRole).toString(), QStringLiteral("Empty\u2026"));
}

// Both root notes fit into the recent section and there are no folders, so the tree would have no
// rows and its header is left out too.
TEST_F(SidebarModelTest, NoFoldersSectionWhenTheHomeShowsEveryRootNote)
{
    note(QStringLiteral("a.md"), 1);
    note(QStringLiteral("b.md"), 2);
    auto workspace = openWorkspace(2);
    SidebarView view(workspace.get());
    ASSERT_TRUE(homeSettled(*view.model()));
    EXPECT_EQ(keys(*view.model()), (QStringList{"recent"}));
}

// Publishing a new note list must update the rows in place. A model reset would pass for correct
// titles but would lose the selection, the expansion and the persistent indexes, so those are
// checked as well as the content.
TEST_F(SidebarModelTest, ARepublishChangesOnlyTheRowsThatDiffer)
{
    // Ages 11 to 16 are newer than the 30 to 32 used in Projects, so the recent section takes N1
    // to N5. N6 and the Projects notes are then found in the tree.
    for (int i = 1; i <= 6; ++i)
        note(QStringLiteral("N%1.md").arg(i), i + 10);
    note(QStringLiteral("Projects/a.md"), 30);
    note(QStringLiteral("Projects/b.md"), 31);
    note(QStringLiteral("Projects/Inner/c.md"), 32);
    auto workspace = openWorkspace(9);
    SidebarView view(workspace.get());
    view.resize(300, 600);
    view.show();
    // Attached before the update, so the model's signals and structure are checked while rows
    // change. Warning mode reports violations in the log.
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    SidebarModel& model = *view.model();
    ASSERT_TRUE(homeSettled(model));

    const QModelIndex folders = childWithKey(model, {}, QStringLiteral("folders"));
    const QModelIndex projects = childWithKey(model, folders, QStringLiteral("folder:Projects"));
    view.list()->expand(projects);
    // Looked up only after Projects is expanded, because a folder's rows don't exist before that.
    const QModelIndex inner = childWithKey(model, projects, QStringLiteral("folder:Projects/Inner"));
    view.list()->expand(inner);
    workspace->setSelection(QStringLiteral("Projects/a.md"));
    // A tag without a section prefix finds the row in the tree. A persistent index follows its row
    // through inserts and removals and turns invalid if the row is removed or the model is reset,
    // which the checks after the update depend on.
    const QPersistentModelIndex selectedRow = model.indexForTag(QStringLiteral("Projects/a.md"));
    ASSERT_TRUE(selectedRow.isValid());
    EXPECT_TRUE(view.list()->selectionModel()->isSelected(selectedRow));
    const QPersistentModelIndex cRow = model.indexForTag(QStringLiteral("Projects/Inner/c.md"));
    ASSERT_TRUE(cRow.isValid());

    // Created after the folders were expanded, so the rows loaded by that are not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A restamp: b.md got newer bytes, a note appeared in Projects, N6 went away.
    std::vector<Note> notes;
    for (const Note& n : workspace->notes()) {
        if (n.relativePath == QLatin1String("N6.md"))
            continue;
        Note copy = n;
        if (copy.relativePath == QLatin1String("Projects/b.md"))
            copy.size += 10;
        notes.push_back(copy);
    }
    // Copies an existing note to get plausible values for the other fields. The title has to be
    // replaced too, as the row shows it.
    Note added = notes.back();
    added.relativePath = QStringLiteral("Projects/new.md");
    added.title = QStringLiteral("new");
    notes.push_back(added);
    workspace->setNotes(notes);
    ASSERT_TRUE(homeSettled(model));

    EXPECT_EQ(resets.count(), 0);
    // Lower bounds only: new.md needs an insert, N6 a removal and b.md a change, but how many
    // signals carry them is left open.
    EXPECT_GE(inserted.count(), 1);
    EXPECT_GE(removed.count(), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(selectedRow.isValid());
    EXPECT_TRUE(cRow.isValid());
    EXPECT_TRUE(view.list()->isExpanded(projects));
    EXPECT_TRUE(view.list()->isExpanded(inner));
    EXPECT_TRUE(view.list()->selectionModel()->isSelected(selectedRow));
    EXPECT_EQ(titles(model, projects), (QStringList{"Inner", "a", "b", "new"}));
    const auto b = std::find_if(notes.begin(), notes.end(),
                                [](const Note& n) { return n.relativePath == QLatin1String("Projects/b.md"); });
    // Compares the whole note, so a row that kept its old copy would fail on the size even though
    // its title is the same.
    EXPECT_EQ(model.indexForTag(QStringLiteral("Projects/b.md")).data(SidebarModel::NoteRole).value<Note>(), *b);

    // The same list again changes nothing.
    inserted.clear();
    removed.clear();
    changed.clear();
    workspace->setNotes(notes);
    ASSERT_TRUE(homeSettled(model));
    // Counts can't be negative, so a sum of zero means that none of the three signals came.
    EXPECT_EQ(inserted.count() + removed.count() + changed.count(), 0);
}

// Expansion is remembered per folder path, apart from whether the parent is open, and lasts only
// as long as the vault.
TEST_F(SidebarModelTest, CollapsingKeepsTheSubfoldersExpansionAndAnotherVaultForgetsIt)
{
    // The newest note, so it takes a recent place, but its folders still appear in the tree. The
    // five root notes leave r5 outside the recent section.
    note(QStringLiteral("A/B/c.md"), 1);
    note(QStringLiteral("r1.md"), 2);
    note(QStringLiteral("r2.md"), 3);
    note(QStringLiteral("r3.md"), 4);
    note(QStringLiteral("r4.md"), 5);
    note(QStringLiteral("r5.md"), 6);
    auto workspace = openWorkspace(6);
    SidebarView view(workspace.get());
    SidebarModel& model = *view.model();
    ASSERT_TRUE(homeSettled(model));
    const QModelIndex folders = childWithKey(model, {}, QStringLiteral("folders"));
    const QModelIndex a = childWithKey(model, folders, QStringLiteral("folder:A"));
    view.list()->expand(a);
    const QModelIndex b = childWithKey(model, a, QStringLiteral("folder:A/B"));
    view.list()->expand(b);
    view.list()->collapse(a);
    // Only A is dropped; A/B stays in the set although it is no longer visible.
    EXPECT_EQ(model.expandedFolders(), QSet<QString>{QStringLiteral("A/B")});
    view.list()->expand(a);
    // Uses the index taken before the collapse, so collapsing must leave the loaded rows in the
    // model.
    EXPECT_TRUE(view.list()->isExpanded(b));

    // Mode switches rebuild the tree rows; the expansion comes back with them.
    model.setShowingAll(true);
    model.setShowingAll(false);
    // The old indexes are void once the rows are rebuilt, so the path is walked again from the
    // top. There is no wait in between: the rows and their expansion must be back when
    // setShowingAll returns.
    const QModelIndex a2 = childWithKey(model, childWithKey(model, {}, QStringLiteral("folders")), QStringLiteral("folder:A"));
    EXPECT_TRUE(view.list()->isExpanded(a2));
    EXPECT_TRUE(view.list()->isExpanded(childWithKey(model, a2, QStringLiteral("folder:A/B"))));

    // The folder must exist before it can be opened as a vault.
    QDir().mkpath(path(QStringLiteral("other")));
    ASSERT_TRUE(workspace->open(path(QStringLiteral("other"))));
    // Remembered paths are relative to the vault, so keeping "A/B" would open a folder of the same
    // name in another one. The set must be empty as soon as open returns.
    EXPECT_TRUE(model.expandedFolders().isEmpty());
}

} // namespace
