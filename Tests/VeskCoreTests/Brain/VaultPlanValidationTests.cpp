/*
 * Checks what VaultPlanExecutor::validate() reports for a plan of vault operations, and tests the
 * static helpers it offers for paths and counts. The fixture writes a small set of files to a
 * temporary folder, opens a Vault on it and passes each plan through its own validate() wrapper,
 * which returns one Preview per operation. The larger tests are tables: a row holds the input and
 * the exact English text expected back, so a changed message or a changed fixture file shows up
 * here. Tests that need a failing read or annotations build their own executor or plan instead of
 * using the wrapper. The helper tests at the end need no vault and call the static functions
 * directly.
 */
#include "Brain/VaultPlanExecutor.h"

#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>

using namespace vesk;
using testsupport::writeFile;

namespace {

using Op = VaultOperation;
using Preview = VaultPlanExecutor::Preview;

QString valText(const char* text)
{
    return QString::fromUtf8(text);
}

// A small vault: notes in folders, a note with a reminder, a saved page with its companion folder, a folder
// holding a page, a folder holding an image, and an empty folder.
class VaultPlanValidationTest : public testsupport::TempDirTest {
protected:
    VaultPlanValidationTest() : TempDirTest(QStringLiteral("plan-validation")) {}

    // Runs before each test on a new fixture object, so each test starts with these files in
    // place. Expected counts depend on them: Old/ gives 2 notes (x.md and Sub/y.md) and 1 other
    // file (pic.png), so adding a file there changes the texts expected for renaming and trashing
    // it. The vault is opened last, once the files and folders are written.
    void SetUp() override
    {
        TempDirTest::SetUp();
        writeFile(path("Inbox/a.md"), "# A\n");
        writeFile(path("Inbox/b.md"), "# B\n");
        // The title is the only key here. Tests rely on that: setting it to "Plan" again changes
        // nothing, and removing it leaves a note with no frontmatter at all.
        writeFile(path("Plan.md"), "---\ntitle: Plan\n---\nBody\n");
        writeFile(path("Remind.md"), "---\nremind: 2026-09-18T09:00\n---\nCall\n");
        writeFile(path("Projects/2024/Report.md"), "Report\n");
        writeFile(path("Old/x.md"), "x\n");
        writeFile(path("Old/Sub/y.md"), "y\n");
        writeFile(path("Old/pic.png"), "png");
        writeFile(path("Clip.html"), "<p>clip</p>");
        // Only a picture lies in this folder, yet trashing it must be refused, because Clip.html
        // beside it makes it that page's companion folder.
        writeFile(path("Clip_files/pic.png"), "png");
        writeFile(path("Site/page.htm"), "<p>page</p>");
        writeFile(path("Solo/n.md"), "n\n");
        writeFile(path("Solo/img.jpg"), "jpg");
        // Not counted when Solo/ is trashed. Of the four files there, n.md is the 1 note, while
        // img.jpg and .cache/thumb.png are the 2 other files, so being in a hidden folder doesn't
        // keep a file out of the count.
        writeFile(path("Solo/.DS_Store"), "");
        writeFile(path("Solo/.cache/thumb.png"), "png");
        // No file is written into this folder, so it has to be made directly.
        QDir().mkpath(path("Empty"));
        vault.emplace(dir.path());
    }

    // Wraps the operations in a plan without annotations and validates it against the fixture's
    // vault. Passing a limit restricts the conversation to that one note; leaving it out gives the
    // plan the whole vault. The vault is dereferenced without a check, so SetUp() must have run.
    std::vector<Preview> validate(std::vector<Op> operations, const std::optional<QString>& limit = std::nullopt,
                                  const QStringList& forbidden = {})
    {
        return executor.validate(VaultPlan{QStringLiteral("s"), std::move(operations), {}}, *vault, limit, forbidden);
    }

    // The time zone is named here rather than taken from the machine that runs the tests.
    VaultPlanExecutor executor{ReminderCalendar(QByteArrayLiteral("Europe/Berlin"))};
    // Optional because it is opened in SetUp(), after the files are written, and not when the
    // fixture is constructed.
    std::optional<Vault> vault;
};

// Each row is a whole plan; every preview's description and issue message (empty: none) are checked, so rows
// also show that later operations see what earlier ones did.
TEST_F(VaultPlanValidationTest, PlansAgainstTheVault)
{
    // Two constructors let a row use plain literals or ready QStrings. A pair of literals picks
    // the const char* form and goes through valText(); the row whose path holds a NUL needs the
    // QString form, since a literal would be cut short at the NUL.
    struct Expected {
        Expected(const char* description, const char* issue) : description(valText(description)), issue(valText(issue)) {}
        Expected(QString description, QString issue) : description(std::move(description)), issue(std::move(issue)) {}
        QString description;
        QString issue; // empty for none
    };
    // The last two members have defaults, so a row can stop after its previews. They are filled by
    // position: a row that sets forbidden must also write std::nullopt for limit.
    struct Row {
        const char* name;
        std::vector<Op> plan;
        std::vector<Expected> previews;
        // The limit follows the note when the plan moves it. With Plan.md as the limit, moving it
        // to Done/Plan.md lets the next operation set a property on Done/Plan.md, while trashing
        // Plan.md is then refused as another note. Creating a new note is still allowed, but
        // folder changes are refused.
        std::optional<QString> limit = std::nullopt;
        // Entries are tidied before use: " /Projects/ " means Projects/, and a lone "/" forbids
        // nothing. Both ends of a move are checked, and whole folder names are compared, so
        // Projects/2024/Report.md is covered but ProjectsOld/b.md is not.
        QStringList forbidden = {};
    };
    // Joined from pieces to keep the NUL inside the string. The description is expected to hold
    // such characters as they are, while the issue message shows a visible sign instead: U+2400
    // for NUL, U+240A for a line feed, U+2421 for DEL, and U+FFFD for U+0085 and U+2028.
    const QString withNul = QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y.md");
    // Many rows move Inbox/a.md from the same place in the same vault, so the table holds only
    // while validate() leaves the vault and its files unchanged. Within a row, an accepted
    // operation changes what later ones see: once Inbox/a.md has moved to Done/a.md, moving
    // Inbox/b.md there is blocked. A blocked operation has no such effect: after Old/ is refused a
    // move into Old/B/, the last operation of that row can still rename Old/ with its 2 notes.
    const Row rows[] = {
        {"folder created then renamed",
         {Op::createFolder(valText("Archive")), Op::renameFolder(valText("Archive"), valText("Kept"))},
         {{"Create the folder Archive/", ""}, {"Rename the folder Archive/ \u2192 Kept/", ""}}},
        {"rename into a folder that does not exist yet",
         {Op::renameNote(valText("Inbox/a.md"), valText("New/Deep/a.md"))},
         {{"Move Inbox/a.md \u2192 New/Deep/a.md", ""}}},
        {"two moves onto one destination, the second blocked",
         {Op::renameNote(valText("Inbox/a.md"), valText("Done/a.md")), Op::renameNote(valText("Inbox/b.md"), valText("Done/a.md"))},
         {{"Move Inbox/a.md \u2192 Done/a.md", ""}, {"Move Inbox/b.md \u2192 Done/a.md", "Done/a.md already exists."}}},
        {"the same note created twice",
         {Op::createNote(valText("N.md"), valText("1")), Op::createNote(valText("N.md"), valText("2"))},
         {{"Create N.md (1 characters)", ""}, {"Create N.md (1 characters)", "N.md already exists \u2014 Vesk won't overwrite it with a new note."}}},
        {"creating over an existing note",
         {Op::createNote(valText("Plan.md"), valText(""))},
         {{"Create Plan.md (0 characters)", "Plan.md already exists \u2014 Vesk won't overwrite it with a new note."}}},
        {"rename onto itself", {Op::renameNote(valText("Inbox/a.md"), valText("Inbox/a.md"))},
         {{"Rename Inbox/a.md \u2192 Inbox/a.md", "Inbox/a.md already exists."}}},
        {"a moved note can be moved again, its old path is gone",
         {Op::renameNote(valText("Inbox/a.md"), valText("Done/a.md")), Op::renameNote(valText("Done/a.md"), valText("Inbox/a.md")),
          Op::trashNote(valText("Done/a.md"))},
         {{"Move Inbox/a.md \u2192 Done/a.md", ""}, {"Move Done/a.md \u2192 Inbox/a.md", ""},
          {"Move Done/a.md to the vault's trash", "Done/a.md doesn't exist."}}},
        {"paths outside the vault and in hidden folders",
         {Op::trashNote(valText("/etc/x.md")), Op::trashNote(valText("~/x.md")), Op::renameNote(valText("Inbox/a.md"), valText("a/../../b.md")),
          Op::createNote(valText(".hidden/x.md"), valText("")), Op::createFolder(valText(".stuff")), Op::createFolder(valText("A/.git"))},
         {{"Move /etc/x.md to the vault's trash", "\"/etc/x.md\" is outside the vault."},
          {"Move ~/x.md to the vault's trash", "\"~/x.md\" is outside the vault."},
          {"Move Inbox/a.md \u2192 a/../../b.md", "\"a/../../b.md\" is outside the vault."},
          {"Create .hidden/x.md (0 characters)", "\".hidden/x.md\" is inside a hidden folder, where notes can't be seen."},
          {"Create the folder .stuff/", "\".stuff\" is inside a hidden folder, where notes can't be seen."},
          {"Create the folder A/.git/", "\"A/.git\" is inside a hidden folder, where notes can't be seen."}}},
        {"folder paths a folder operation may not act on",
         {Op::createFolder(valText("")), Op::createFolder(valText("A//B")), Op::trashFolder(valText(""))},
         {{"Create the folder /", "Vesk won't do that \u2014 that names the whole vault, not a folder inside it."},
          {"Create the folder A//B/", "Vesk won't do that \u2014 \"A//B\" isn't a usable folder path."},
          {"Move the folder / and everything in it to the vault's trash",
           "Vesk won't do that \u2014 that names the whole vault, not a folder inside it."}}},
        {"folder renames that cannot be",
         {Op::renameFolder(valText("Old"), valText("Old/B")), Op::renameFolder(valText("Old"), valText("Old")),
          Op::renameFolder(valText("Nope"), valText("X")), Op::renameFolder(valText("Empty"), valText("Old")),
          Op::renameFolder(valText("Empty"), valText("Plan.md")), Op::renameFolder(valText("Old"), valText("Older"))},
         {{"Move the folder Old/ \u2192 Old/B/", "Old/ can't be moved inside itself."},
          {"Rename the folder Old/ \u2192 Old/", "Old/ is already called that."},
          {"Rename the folder Nope/ \u2192 X/", "There's no folder called Nope/."},
          {"Rename the folder Empty/ \u2192 Old/", "The folder Old/ already exists."},
          {"Rename the folder Empty/ \u2192 Plan.md/", "A note is already called Plan.md."},
          {"Rename the folder Old/ \u2192 Older/ (2 notes move with it)", ""}}},
        {"a moved folder carries its notes and folders in the simulation",
         {Op::renameFolder(valText("Old"), valText("Archive/Old")), Op::renameNote(valText("Archive/Old/Sub/y.md"), valText("y.md")),
          Op::renameNote(valText("Old/x.md"), valText("x.md")), Op::createFolder(valText("Archive/Old/Sub")),
          Op::renameFolder(valText("Site"), valText("Web"))},
         {{"Move the folder Old/ \u2192 Archive/Old/ (2 notes move with it)", ""},
          {"Move Archive/Old/Sub/y.md \u2192 y.md", ""},
          {"Move Old/x.md \u2192 x.md", "Old/x.md doesn't exist."},
          {"Create the folder Archive/Old/Sub/", "The folder Archive/Old/Sub/ already exists."},
          {"Rename the folder Site/ \u2192 Web/ (1 web page move with it)", ""}}},
        {"one conversation about one note",
         {Op::createNote(valText("Other.md"), valText("")), Op::updateNote(valText("Inbox/a.md"), valText("x")),
          Op::renameFolder(valText("Old"), valText("Older")), Op::renameNote(valText("Plan.md"), valText("Done/Plan.md")),
          Op::setProperty(valText("Done/Plan.md"), valText("status"), valText("done")), Op::trashNote(valText("Plan.md"))},
         {{"Create Other.md (0 characters)", ""},
          {"Rewrite Inbox/a.md", "This conversation was about one note \u2014 use Whole vault scope to change others."},
          {"Rename the folder Old/ \u2192 Older/",
           "Folder changes can affect notes this conversation never saw \u2014 use Whole vault scope."},
          {"Move Plan.md \u2192 Done/Plan.md", ""},
          {"Set status: done on Done/Plan.md", ""},
          {"Move Plan.md to the vault's trash",
           "This conversation was about one note \u2014 use Whole vault scope to change others."}},
         QStringLiteral("Plan.md")},
        {"saved pages and their folders stay",
         {Op::trashFolder(valText("Clip_files")), Op::trashFolder(valText("Site")), Op::renameNote(valText("Clip.html"), valText("C.html")),
          Op::createNote(valText("style.CSS"), valText("")), Op::createNote(valText("data.json"), valText(""))},
         {{"Move the folder Clip_files/ and everything in it to the vault's trash",
           "This folder holds web pages. Move it to the Trash from the sidebar if you mean to."},
          {"Move the folder Site/ and everything in it to the vault's trash",
           "This folder holds web pages. Move it to the Trash from the sidebar if you mean to."},
          {"Rename Clip.html \u2192 C.html",
           "Vesk leaves web pages and stylesheets where they are. A page finds its styles and pictures by where it sits."},
          {"Create style.CSS (0 characters)",
           "Vesk leaves web pages and stylesheets where they are. A page finds its styles and pictures by where it sits."},
          {"Create data.json (0 characters)", ""}}},
        {"forbidden folders",
         {Op::renameNote(valText("Inbox/a.md"), valText("Projects/a.md")), Op::renameNote(valText("Projects/2024/Report.md"), valText("R.md")),
          Op::renameNote(valText("Inbox/b.md"), valText("ProjectsOld/b.md"))},
         {{"Move Inbox/a.md \u2192 Projects/a.md", "Projects/a.md is in Projects/, which Vesk leaves alone."},
          {"Move Projects/2024/Report.md \u2192 R.md", "Projects/2024/Report.md is in Projects/, which Vesk leaves alone."},
          {"Move Inbox/b.md \u2192 ProjectsOld/b.md", ""}},
         std::nullopt, {valText(" /Projects/ "), valText("/")}},
        {"trashing folders",
         {Op::trashFolder(valText("Empty")), Op::trashFolder(valText("Old")), Op::renameNote(valText("Old/Sub/y.md"), valText("y.md")),
          Op::trashFolder(valText("Old/Sub"))},
         {{"Move the empty folder Empty/ to the vault's trash", ""},
          {"Move the folder Old/ and its 2 notes and 1 other file to the vault's trash", ""},
          {"Move Old/Sub/y.md \u2192 y.md", "Old/Sub/y.md doesn't exist."},
          {"Move the folder Old/Sub/ and everything in it to the vault's trash", "There's no folder called Old/Sub/."}}},
        {"one note, and other files also in a hidden folder",
         {Op::trashFolder(valText("Solo"))},
         {{"Move the folder Solo/ and its 1 note and 2 other files to the vault's trash", ""}}},
        {"paths holding line breaks, NUL or other control characters",
         {Op::createNote(valText("a\nb.md"), valText("")), Op::renameNote(valText("Inbox/a.md"), withNul),
          Op::createFolder(valText("A\tB")), Op::trashNote(valText("Inbox/a.md\u0085")), Op::createNote(valText("p\u2028q.md"), valText("")),
          Op::renameFolder(valText("Old"), valText("O\x7F"))},
         {{"Create a\nb.md (0 characters)",
           "\"a\u240Ab.md\" holds a line break or another control character \u2014 Vesk won't put one in a file name."},
          {valText("Move Inbox/a.md \u2192 ") + withNul,
           valText("\"x\u2400y.md\" holds a line break or another control character \u2014 Vesk won't put one in a file name.")},
          {"Create the folder A\tB/",
           "\"A\u2409B\" holds a line break or another control character \u2014 Vesk won't put one in a file name."},
          {"Move Inbox/a.md\u0085 to the vault's trash",
           "\"Inbox/a.md\uFFFD\" holds a line break or another control character \u2014 Vesk won't put one in a file name."},
          {"Create p\u2028q.md (0 characters)",
           "\"p\uFFFDq.md\" holds a line break or another control character \u2014 Vesk won't put one in a file name."},
          {"Rename the folder Old/ \u2192 O\x7F/",
           "\"O\u2421\" holds a line break or another control character \u2014 Vesk won't put one in a file name."}}},
    };
    for (const Row& row : rows) {
        const std::vector<Preview> previews = validate(row.plan, row.limit, row.forbidden);
        // Must stop the test on a mismatch, because the loop below uses one index for both lists
        // and for the plan.
        ASSERT_EQ(previews.size(), row.previews.size()) << row.name;
        for (size_t i = 0; i < previews.size(); ++i) {
            const Preview& preview = previews[i];
            // The id is the operation's position in the plan, counted from 0.
            EXPECT_EQ(preview.id, int(i)) << row.name;
            EXPECT_EQ(preview.operation, row.plan[i]) << row.name;
            EXPECT_EQ(preview.description, row.previews[i].description) << row.name << " #" << i;
            const QString& issue = row.previews[i].issue;
            if (issue.isEmpty()) {
                // The message after << is evaluated only when the check fails, which is when an
                // issue is present. In the passing case the empty optional is not dereferenced.
                EXPECT_FALSE(preview.issue) << row.name << " #" << i << ": " << preview.issue->message.toStdString();
            } else {
                // Asserted, not just expected, because the next line dereferences the issue.
                ASSERT_TRUE(preview.issue) << row.name << " #" << i;
                // Compares the whole issue, so its severity and the operation index it carries
                // must be right as well as its text.
                EXPECT_EQ(*preview.issue, (PlanIssue{PlanIssue::Severity::blocking, int(i), issue})) << row.name;
                // A blocking issue rules the operation out; a warning does not, as
                // AnnotationsFollowTargetPaths shows.
                EXPECT_FALSE(preview.isApplicable());
            }
        }
    }
}

TEST_F(VaultPlanValidationTest, BeforeAndAfter)
{
    // One operation of each kind that shows text, plus a move, which shows none, and an update of
    // a note that doesn't exist. The order matters, since the checks below pick previews by index.
    const std::vector<Preview> previews =
        validate({Op::createNote(valText("New.md"), valText("hello")), Op::updateNote(valText("Inbox/a.md"), valText("# A2\n")),
                  Op::setProperty(valText("Plan.md"), valText("status"), valText("done")), Op::removeProperty(valText("Plan.md"), valText("title")),
                  Op::trashNote(valText("Inbox/b.md")), Op::renameNote(valText("Inbox/a.md"), valText("a.md")),
                  Op::trashFolder(valText("Old")), Op::updateNote(valText("Nope.md"), valText("x"))});
    ASSERT_EQ(previews.size(), 8u);
    // A new note has nothing to show on the before side, so the optional is empty rather than
    // holding an empty string.
    EXPECT_EQ(previews[0].before, std::nullopt);
    EXPECT_EQ(previews[0].after, valText("hello"));
    EXPECT_EQ(previews[1].before, valText("# A\n"));
    EXPECT_EQ(previews[1].after, valText("# A2\n"));
    // Property changes are shown against the note as read at validation: each one alone, not stacked.
    EXPECT_EQ(previews[2].before, valText("---\ntitle: Plan\n---\nBody\n"));
    // The new key goes after the existing one, and the rest of the note stays as it was.
    EXPECT_EQ(previews[2].after, valText("---\ntitle: Plan\nstatus: done\n---\nBody\n"));
    // Taking out the only key removes the --- lines too. If changes were stacked, the status set
    // by the operation before would still be here and the block would remain.
    EXPECT_EQ(previews[3].after, valText("Body\n"));
    // A trashed note shows the text that would go, with nothing on the after side.
    EXPECT_EQ(previews[4].before, valText("# B\n"));
    EXPECT_EQ(previews[4].after, std::nullopt);
    // A move leaves the text alone, so there is no comparison to show on either side.
    EXPECT_EQ(previews[5].before, std::nullopt);
    EXPECT_EQ(previews[5].after, std::nullopt);
    // For a folder, the before side is a list of its notes by vault path, with Old/Sub/y.md ahead
    // of Old/x.md. Other files are only counted: here that is Old/pic.png.
    EXPECT_EQ(previews[6].before, valText("Old/Sub/y.md\nOld/x.md\n(and 1 non-note file \u2014 images, PDFs)"));
    EXPECT_EQ(previews[6].after, valText("(moved to .trash)"));
    // The note is missing, so even the proposed text is withheld: both sides stay empty.
    EXPECT_EQ(previews[7].before, std::nullopt);
    // A second plan, to check the plural "files", since Old/ has only one file that isn't a note.
    const std::vector<Preview> solo = validate({Op::trashFolder(valText("Solo"))});
    EXPECT_EQ(solo[0].before, valText("Solo/n.md\n(and 2 non-note files \u2014 images, PDFs)"));
    EXPECT_EQ(previews[7].after, std::nullopt);
}

TEST_F(VaultPlanValidationTest, PropertyChecks)
{
    struct Row {
        const char* name;
        Op op;
        const char* issue; // "" for none
        // Whether the preview still shows the note's current text. It does when the problem is
        // found by looking at the note or the value, but not when the key is refused or the note
        // is missing.
        bool keepsBefore;
    };
    // Where a key breaks several rules, the message shows which check comes first: "x: 1\nremind"
    // holds both a colon with a space and a line break, and the line break is reported. A colon is
    // refused only with a space after it, so "a:b" passes, and a dash only at the start, so
    // "due-date" passes. Repeat values are matched without regard to case or outer spaces, which
    // is why " Every Week " is accepted.
    const Row rows[] = {
        {"repeat on a note without a reminder", Op::setProperty(valText("Plan.md"), valText("repeat"), valText("weekly")),
         "That note has no reminder to repeat.", true},
        {"repeat that names no rule", Op::setProperty(valText("Remind.md"), valText("repeat"), valText("fortnightly")),
         "Vesk repeats daily, weekdays, weekly, monthly or yearly, not \u201Cfortnightly\u201D.", true},
        {"repeat by alias", Op::setProperty(valText("Remind.md"), valText("repeat"), valText(" Every Week ")), "", true},
        {"remind that is no time", Op::setProperty(valText("Plan.md"), valText("remind"), valText("soon")),
         "\u201Csoon\u201D isn't a time Vesk can read for a reminder, such as 2026-09-18T09:00.", true},
        {"remind that reads", Op::setProperty(valText("Plan.md"), valText("remind"), valText("2026-10-01T08:30")), "", true},
        {"value the note already has", Op::setProperty(valText("Plan.md"), valText("title"), valText("Plan")),
         "Plan.md already has title set to that.", true},
        {"key the note lacks", Op::removeProperty(valText("Plan.md"), valText("draft")), "Plan.md has no draft to remove.", true},
        {"property of a missing note", Op::setProperty(valText("Nope.md"), valText("k"), valText("v")), "Nope.md doesn't exist.", false},
        // Keys that would not stay one frontmatter key.
        {"empty key", Op::setProperty(valText("Plan.md"), valText(""), valText("v")), "A property needs a name.", false},
        {"key with a line break", Op::setProperty(valText("Plan.md"), valText("status\nremind"), valText("2026-01-01T09:00")),
         "The property name \u201Cstatus\u240Aremind\u201D holds a line break or another control character.", false},
        {"key with a carriage return", Op::removeProperty(valText("Plan.md"), valText("a\rb")),
         "The property name \u201Ca\u240Db\u201D holds a line break or another control character.", false},
        {"key with a next-line control", Op::setProperty(valText("Plan.md"), valText("a\u0085b"), valText("v")),
         "The property name \u201Ca\uFFFDb\u201D holds a line break or another control character.", false},
        {"key holding a colon and space", Op::setProperty(valText("Plan.md"), valText("x: 1\nremind"), valText("v")),
         "The property name \u201Cx: 1\u240Aremind\u201D holds a line break or another control character.", false},
        {"key holding colon space only", Op::setProperty(valText("Plan.md"), valText("remind: 2026"), valText("v")),
         "The property name \u201Cremind: 2026\u201D holds \u201C: \u201D, so it would read as a name and a value.", false},
        {"key ending in a space", Op::setProperty(valText("Plan.md"), valText("remind "), valText("whenever")),
         "The property name \u201Cremind \u201D starts or ends with a space.", false},
        {"key starting with a no-break space", Op::setProperty(valText("Plan.md"), valText("\u00A0k"), valText("v")),
         "The property name \u201C\u00A0k\u201D starts or ends with a space.", false},
        {"key starting with a dash", Op::setProperty(valText("Plan.md"), valText("- item"), valText("v")),
         "The property name \u201C- item\u201D starts with \u201C-\u201D, which frontmatter doesn't read as a name.", false},
        {"key starting with a hash", Op::removeProperty(valText("Plan.md"), valText("#title")),
         "The property name \u201C#title\u201D starts with \u201C#\u201D, which frontmatter doesn't read as a name.", false},
        {"key starting with a quote", Op::setProperty(valText("Plan.md"), valText("\"k\""), valText("v")),
         "The property name \u201C\"k\"\u201D starts with \u201C\"\u201D, which frontmatter doesn't read as a name.", false},
        {"key with a colon inside", Op::setProperty(valText("Plan.md"), valText("a:b"), valText("v")), "", true},
        {"key with a dash inside", Op::setProperty(valText("Plan.md"), valText("due-date"), valText("v")), "", true},
    };
    // Each row is a plan of its own, so no row sees the property change made by another.
    for (const Row& row : rows) {
        const std::vector<Preview> previews = validate({row.op});
        ASSERT_EQ(previews.size(), 1u);
        const Preview& preview = previews[0];
        // Tests the first character, so a row must give "" and not a null pointer when it expects
        // no issue.
        if (*row.issue == '\0') {
            EXPECT_FALSE(preview.issue) << row.name << ": " << preview.issue->message.toStdString();
            // An accepted change must also come with the resulting text, not just without an
            // issue.
            EXPECT_TRUE(preview.after) << row.name;
        } else {
            ASSERT_TRUE(preview.issue) << row.name;
            EXPECT_EQ(preview.issue->message, valText(row.issue)) << row.name;
        }
        EXPECT_EQ(preview.before.has_value(), row.keepsBefore) << row.name;
        // A change that changes nothing shows the same text on both sides.
        if (preview.issue && (preview.issue->message.endsWith(u" set to that.") || preview.issue->message.endsWith(u" to remove."))) {
            // Reached only through the message endings tested above: setting title to "Plan"
            // again, and removing a draft key that isn't there. If either message is reworded, its
            // ending in the condition has to change too, or this comparison is skipped.
            EXPECT_EQ(preview.after, preview.before) << row.name;
        }
    }
}

// A value is one frontmatter value whatever it holds: a line break in it must not add a key to the note.
TEST_F(VaultPlanValidationTest, ValueWithLineBreakStaysOneValue)
{
    // The second line of the value looks like a reminder key on purpose. Written out raw, it would
    // become a key of its own and give the note a reminder.
    const std::vector<Preview> previews =
        validate({Op::setProperty(valText("Plan.md"), valText("status"), valText("done\nremind: 2026-01-01T09:00"))});
    ASSERT_FALSE(previews[0].issue);
    ASSERT_TRUE(previews[0].after);
    // Parses the resulting text again, so the test checks what a reader of the note would get and
    // doesn't depend on how the value is quoted or escaped.
    const FrontmatterDoc after(*previews[0].after);
    // Exactly these two keys, in this order: a remind key here would mean the value had broken out
    // of its line.
    EXPECT_EQ(after.keys(), QStringList({valText("title"), valText("status")}));
    // The line break must also survive the round trip; dropping or replacing it would keep the
    // keys right but change the value.
    EXPECT_EQ(after.value(u"status")->stringValue(), valText("done\nremind: 2026-01-01T09:00"));
}

// Plan.md exists in the vault here but can't be read, which must not be treated like a missing
// note. Only a rewrite is blocked by this; the other operations go through without a comparison.
TEST_F(VaultPlanValidationTest, UnreadableNotes)
{
    VaultPlanExecutor::FileAccess access;
    // The return type has to be spelled out: the body only throws, so it would otherwise be
    // deduced as void, which can't serve as a function returning text.
    access.read = [](const QString& path) -> std::optional<QString> {
        throw FileSystemError(QStringLiteral("read"), path, EIO);
    };
    // A separate executor, because the fixture's own one is built without this file access.
    const VaultPlanExecutor failing(ReminderCalendar(QByteArrayLiteral("UTC")), access);
    const std::vector<Preview> previews = failing.validate(
        VaultPlan{valText("s"),
                  {Op::updateNote(valText("Plan.md"), valText("x")), Op::setProperty(valText("Plan.md"), valText("k"), valText("v")),
                   Op::removeProperty(valText("Plan.md"), valText("title")), Op::trashNote(valText("Plan.md"))},
                  {}},
        *vault);
    ASSERT_EQ(previews.size(), 4u);
    // Replacing the whole text without being able to show what it replaces is refused.
    EXPECT_EQ(previews[0].issue->message, valText("Vesk couldn't read Plan.md to show what would change."));
    // Starts at 1 to skip the rewrite. Property changes and trashing have no issue, and with no
    // text read, both sides stay empty.
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(previews[size_t(i)].issue) << i;
        EXPECT_FALSE(previews[size_t(i)].before) << i;
        EXPECT_FALSE(previews[size_t(i)].after) << i;
    }
}

TEST_F(VaultPlanValidationTest, AnnotationsFollowTargetPaths)
{
    PlanAnnotation annotation{PlanAnnotation::Group::junk, FilingTier::unsure, valText("Looks empty."), {}, true, false};
    // The last member maps a path to its annotation. The key is the path the note has before the
    // move, Inbox/a.md, not its destination Junk/a.md.
    VaultPlan plan{valText("s"),
                   {Op::renameNote(valText("Inbox/a.md"), valText("Junk/a.md")), Op::renameNote(valText("Inbox/b.md"), valText("Junk/b.md"))},
                   {{valText("Inbox/a.md"), annotation}}};
    const std::vector<Preview> previews = executor.validate(plan, *vault);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].annotation, annotation);
    // An operation whose path has no entry gets no annotation, even though this one moves into the
    // same folder as the annotated one.
    EXPECT_EQ(previews[1].annotation, std::nullopt);

    // Swaps in another operation, here a different destination for the same note, along with a new
    // issue. The id and annotation carry over from the old preview.
    const Preview switched = previews[0].switching(Op::renameNote(valText("Inbox/a.md"), valText("Keep/a.md")),
                                                   PlanIssue{PlanIssue::Severity::warning, 0, valText("Hm.")});
    EXPECT_EQ(switched.id, 0);
    EXPECT_EQ(switched.annotation, annotation);
    // The description is made afresh from the new operation, so it names Keep/ and no longer
    // Junk/.
    EXPECT_EQ(switched.description, valText("Move Inbox/a.md \u2192 Keep/a.md"));
    // The issue passed in is a warning, and a warning leaves the operation applicable.
    EXPECT_TRUE(switched.isApplicable());
    EXPECT_FALSE(switched.before);
}

// The folders above a path are listed from the outermost inwards, and the last part is left out as
// the file name. Empty parts are skipped: "a//b/c.md" gives "a" and then "a/b". A path with no
// folder gives an empty list.
TEST(VaultPlanExecutorHelperTests, ParentChain)
{
    const std::pair<const char*, QStringList> rows[] = {
        {"Projects/2024/Plan.md", {valText("Projects"), valText("Projects/2024")}},
        {"Plan.md", {}},
        {"a//b/c.md", {valText("a"), valText("a/b")}},
        {"", {}},
    };
    for (const auto& [path, chain] : rows)
        EXPECT_EQ(VaultPlanExecutor::parentChain(valText(path)), chain) << path;
}

TEST(VaultPlanExecutorHelperTests, Counted)
{
    // One web page and two stylesheets; the type is told by the file ending, with .CSS counted
    // like .css.
    const QSet<QString> documents{valText("A/p.html"), valText("A/s.css"), valText("A/t.CSS")};
    // Kinds with a count of zero are left out, so nothing at all gives an empty string rather than
    // "0 notes".
    EXPECT_EQ(VaultPlanExecutor::counted(0, {}), QString());
    EXPECT_EQ(VaultPlanExecutor::counted(1, {}), valText("1 note"));
    EXPECT_EQ(VaultPlanExecutor::counted(0, {valText("x.htm")}), valText("1 web page"));
    EXPECT_EQ(VaultPlanExecutor::counted(2, {valText("x.htm")}), valText("2 notes and 1 web page"));
    // With three kinds, a comma joins the first two and "and" comes before the last. Each kind
    // takes its own singular or plural.
    EXPECT_EQ(VaultPlanExecutor::counted(3, documents), valText("3 notes, 1 web page and 2 stylesheets"));
}

// A folder can hold documents in two ways. Either a document's path lies below it, compared by
// whole folder names, so "Web" matches Web/site.css but "We" does not; or it is named after a page
// beside it with _files added. The second match ignores case, so Deep/page_files belongs to
// Deep/Page.HTM, but the parent must be the same, so a top-level Page_files does not. A bare
// "_files" names no page.
TEST(VaultPlanExecutorHelperTests, HoldsDocuments)
{
    const QSet<QString> documents{valText("Clip.html"), valText("Deep/Page.HTM"), valText("Web/site.css")};
    const std::pair<const char*, bool> rows[] = {
        {"Web", true},
        {"We", false},
        {"Clip_files", true},
        {"clip_FILES", true},
        {"Deep/page_files", true},
        {"Page_files", false},
        {"_files", false},
        {"Other_files", false},
    };
    for (const auto& [folder, holds] : rows)
        EXPECT_EQ(VaultPlanExecutor::holdsDocuments(valText(folder), documents), holds) << folder;
}

TEST(VaultPlanExecutorHelperTests, RemappedAndFolderReasons)
{
    // Only the leading "Old" is replaced, and the rest of the path, Sub/a.md, is kept below the
    // new folder.
    EXPECT_EQ(VaultPlanExecutor::remapped(valText("Old/Sub/a.md"), valText("Old"), valText("Archive/Old")), valText("Archive/Old/Sub/a.md"));
    // "Older" merely starts with the same letters, so the path comes back unchanged. A plain text
    // prefix test would wrongly move it.
    EXPECT_EQ(VaultPlanExecutor::remapped(valText("Older/a.md"), valText("Old"), valText("New")), valText("Older/a.md"));
    // The folder's own path is remapped too, not just what lies below it.
    EXPECT_EQ(VaultPlanExecutor::remapped(valText("Old"), valText("Old"), valText("New")), valText("New"));
    EXPECT_EQ(VaultPlanExecutor::unsafeFolderReason(valText("A/B")), std::nullopt);
    // A trailing slash leaves an empty last part, which is refused in the same way as the doubled
    // slash in "A//B".
    EXPECT_EQ(VaultPlanExecutor::unsafeFolderReason(valText("A/")), valText("\"A/\" isn't a usable folder path."));
    EXPECT_EQ(VaultPlanExecutor::unsafeFolderReason(valText(".vesk/x")), valText("\".vesk/x\" is one of Vesk's own folders."));
    // This path has both a leading dot and an empty part; the dot is reported, so that check comes
    // first.
    EXPECT_EQ(VaultPlanExecutor::unsafeFolderReason(valText(".a//b")), valText("\".a//b\" is one of Vesk's own folders."));
    // Both ends of a folder rename are returned, old path first, while a rename of a note returns
    // none.
    EXPECT_EQ(VaultPlanExecutor::folderPaths(Op::renameFolder(valText("A"), valText("B"))), QStringList({valText("A"), valText("B")}));
    EXPECT_TRUE(VaultPlanExecutor::folderPaths(Op::renameNote(valText("A"), valText("B"))).isEmpty());
}

} // namespace
