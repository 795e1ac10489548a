/*
 * Runs plans against real files in a temporary vault and checks both the disk and the report.
 * Operations are first validated into previews, which remember what was seen at review time, and
 * apply then compares those previews with the disk before acting. Tests step in between the two
 * calls, or inject file access and writer failures, to separate operations that are skipped from
 * those that fail. The fixture owns the folder, the vault and a recording writer, and its helpers
 * take paths relative to the vault.
 */
#include "Brain/VaultPlanExecutor.h"
#include "Brain/VaultPlanner.h"

#include "Markdown/FrontmatterDoc.h"
#include "TestSupport/TestFiles.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/Vault.h"
#include "Vault/VaultWriteError.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace vesk;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using Op = VaultOperation;
using Preview = VaultPlanExecutor::Preview;
using Report = VaultPlanExecutor::Report;

QString appText(const char* text)
{
    return QString::fromUtf8(text);
}

// A writer that records every call and writes through the store, or throws on the calls it is told to fail.
struct PlanRecordingWriter {
    struct Call {
        QString text;
        QString path;
    };
    std::vector<Call> calls;
    std::set<size_t> failing; // indexes of calls that throw

    // The returned function captures this, so the recorder must stay alive and in place while the
    // writer is in use.
    VaultPlanExecutor::Writer writer()
    {
        return [this](const QString& text, const QString& path) {
            // The call is recorded before the failure check, so a call that throws still takes up
            // an index. With failing = {1}, the second call finds calls.size() - 1 equal to 1 and
            // throws.
            calls.push_back({text, path});
            if (failing.count(calls.size() - 1))
                throw FileSystemError(QStringLiteral("save"), path, ENOSPC);
            CoordinatedIO::write(text, path);
        };
    }
};

// Each test (and each row of a table) gets a fresh vault in a folder of its own.
class VaultPlanApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { makeVault(); }

    void makeVault(std::optional<SyncProvider> provider = SyncProvider::none)
    {
        // Assigning a new directory destroys the old QTemporaryDir, which deletes its folder.
        // Paths taken from the earlier vault are then stale.
        temp = std::make_unique<QTemporaryDir>(testsupport::diskTempTemplate(QStringLiteral("plan-application")));
        ASSERT_TRUE(temp->isValid());
        writeFile(path("Inbox/a.md"), "# A\n");
        writeFile(path("Inbox/b.md"), "# B\n");
        writeFile(path("Plan.md"), "---\ntitle: Plan\n---\nBody\n");
        // Old mixes notes at two depths with a hidden note and a picture, so tests of folder
        // moves, trashing and listing can tell which files count as notes.
        writeFile(path("Old/x.md"), "x\n");
        writeFile(path("Old/Sub/y.md"), "y\n");
        writeFile(path("Old/.hidden/z.md"), "z\n");
        writeFile(path("Old/pic.png"), "png");
        // The vault is opened after the files are written, on the folder just created, and
        // replaces the one that pointed at the previous folder.
        vault.emplace(temp->path(), provider);
        // Table tests call makeVault once per row and expect no writes, so calls from an earlier
        // row must not linger. The failing indexes are left as they are.
        writer.calls.clear();
    }

    QString path(const QString& relative) const { return temp->path() + u'/' + relative; }
    QString path(const char* relative) const { return path(appText(relative)); }

    // Reads the disk as it is at the moment of the call, so changes made after it count as changes
    // since the review.
    std::vector<Preview> validate(std::vector<Op> operations) const
    {
        return executor.validate(VaultPlan{appText("s"), std::move(operations), {}}, *vault);
    }

    Report apply(const std::vector<Preview>& previews) { return executor.apply(previews, *vault, writer.writer()); }

    // For an absent file the tests expect the text "<missing>", which lets a table row state
    // absence as if it were contents.
    QByteArray file(const char* relative) const { return readFile(path(relative)); }
    bool exists(const char* relative) const { return QFileInfo::exists(path(relative)); }

    std::unique_ptr<QTemporaryDir> temp;
    // A fixed UTC calendar keeps the result independent of the machine's time zone, and the empty
    // FileAccess injects no hooks.
    VaultPlanExecutor executor{ReminderCalendar(QByteArrayLiteral("UTC")), {}};
    PlanRecordingWriter writer;
    std::optional<Vault> vault;
};

TEST_F(VaultPlanApplicationTest, AppliesAWholePlan)
{
    const std::vector<Preview> previews =
        validate({Op::createNote(appText("New/n.md"), appText("fresh\n")), Op::updateNote(appText("Inbox/a.md"), appText("# A2\n")),
                  Op::setProperty(appText("Plan.md"), appText("status"), appText("done")),
                  Op::renameNote(appText("Inbox/b.md"), appText("Done/b.md")), Op::createFolder(appText("Archive/Empty")),
                  Op::renameFolder(appText("Old"), appText("Archive/Old"))});
    const Report report = apply(previews);

    EXPECT_EQ(report.applied.size(), 6) << report.summary().toStdString();
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.summary(), appText("6 applied"));
    EXPECT_EQ(file("New/n.md"), "fresh\n");
    EXPECT_EQ(file("Inbox/a.md"), "# A2\n");
    // The new key goes after the existing one and the body stays byte for byte the same.
    EXPECT_EQ(file("Plan.md"), "---\ntitle: Plan\nstatus: done\n---\nBody\n");
    EXPECT_EQ(file("Done/b.md"), "# B\n");
    EXPECT_FALSE(exists("Inbox/b.md"));
    EXPECT_TRUE(QFileInfo(path("Archive/Empty")).isDir());
    EXPECT_EQ(file("Archive/Old/Sub/y.md"), "y\n");
    // Notes in hidden folders are not the vault's notes, so they are not reported as renamed.
    const QMap<QString, QString> renamed{{appText("Inbox/b.md"), appText("Done/b.md")},
                                         {appText("Old/x.md"), appText("Archive/Old/x.md")},
                                         {appText("Old/Sub/y.md"), appText("Archive/Old/Sub/y.md")}};
    EXPECT_EQ(report.renamed, renamed);
    // The writer is used for the create, the update and the property change. Renames and folder
    // operations do not pass through it.
    ASSERT_EQ(writer.calls.size(), 3u);
    // The writer receives the absolute path, whereas operations and the report use paths relative
    // to the vault.
    EXPECT_EQ(writer.calls[0].path, path("New/n.md"));
}

// From a model's reply to the files on disk: the plan is read, validated against the vault and applied.
TEST_F(VaultPlanApplicationTest, ReplyToFilesOnDisk)
{
    // The JSON is deliberately awkward. The content string holds its own code fence, which must
    // not end the outer block, the create and property paths lack .md, and the move names a folder
    // with a trailing slash instead of a full destination.
    const QString reply = appText("I'll file the call note and start a summary.\n\n```json\n"
                             "{\"summary\": \"File and summarise\", \"operations\": [\n"
                             "  {\"op\": \"create\", \"path\": \"Summaries/Week 12\", \"content\": \"# Week 12\\n\\n"
                             "```sh\\nls \\\"caf\u00e9\\\"\\n```\\n\"},\n"
                             "  {\"op\": \"move\", \"path\": \"Inbox/b.md\", \"folder\": \"Calls/2024/\"},\n"
                             "  {\"op\": \"set_property\", \"path\": \"Plan\", \"key\": \"tags\", \"value\": [\"work\", \"q1\"]}\n"
                             "]}\n```");
    const VaultPlan plan = VaultPlanner::parse(reply);
    // What is left is the prose alone, without the blank line that stood before the block.
    EXPECT_EQ(VaultPlanner::removingPlanJSON(reply), appText("I'll file the call note and start a summary."));
    const std::vector<Preview> previews = executor.validate(plan, *vault);
    // A wrong count stops the test here, before the previews are inspected and applied.
    ASSERT_EQ(previews.size(), 3u);
    for (const Preview& preview : previews)
        EXPECT_FALSE(preview.issue) << preview.issue->message.toStdString();
    const Report report = apply(previews);
    EXPECT_EQ(report.summary(), appText("3 applied"));
    // The expected bytes spell out the UTF-8 form of the accented letter, so an encoding slip on
    // the way to disk would show.
    EXPECT_EQ(file("Summaries/Week 12.md"), QByteArray("# Week 12\n\n```sh\nls \"caf\xC3\xA9\"\n```\n"));
    EXPECT_EQ(file("Calls/2024/b.md"), "# B\n");
    EXPECT_FALSE(exists("Inbox/b.md"));
    // A list value is written as a YAML list and reads back as one.
    EXPECT_EQ(file("Plan.md"), "---\ntitle: Plan\ntags:\n  - work\n  - q1\n---\nBody\n");
    EXPECT_EQ(FrontmatterDoc(QString::fromUtf8(file("Plan.md"))).value(u"tags"),
              YAMLValue::list({YAMLValue::string(appText("work")), YAMLValue::string(appText("q1"))}));
    EXPECT_EQ(report.renamed, (QMap<QString, QString>{{appText("Inbox/b.md"), appText("Calls/2024/b.md")}}));
}

TEST_F(VaultPlanApplicationTest, NothingToApply)
{
    const Report report = apply({});
    // An empty plan gives a report equal to a default one, with no entries of any kind.
    EXPECT_EQ(report, Report{});
    EXPECT_EQ(report.summary(), appText("0 applied"));
}

TEST(VaultPlanReportTests, Summary)
{
    Report report;
    report.applied = {appText("a"), appText("b")};
    report.failed = {{appText("c"), appText("r")}};
    // Parts with a zero count are left out, so skipped is not mentioned yet.
    EXPECT_EQ(report.summary(), appText("2 applied \u00B7 1 failed"));
    report.skipped = {{appText("d"), appText("r")}};
    // The order is applied, skipped, failed, although skipped was filled in last.
    EXPECT_EQ(report.summary(), appText("2 applied \u00B7 1 skipped \u00B7 1 failed"));
    report.applied.clear();
    report.failed.clear();
    // The applied count is shown even at zero, unlike the other two.
    EXPECT_EQ(report.summary(), appText("0 applied \u00B7 1 skipped"));
}

// What changed on disk between the review and the approval is left alone, each with its reason.
TEST_F(VaultPlanApplicationTest, ChangesSinceTheReview)
{
    struct Row {
        const char* name;
        Op op;
        // Runs after validate and before apply, playing the part of someone changing the vault
        // during the review.
        std::function<void()> meanwhile;
        const char* reason;
        const char* file;     // the file that must keep its bytes
        QByteArray contents;
    };
    // The table is built once, before the loop makes a new vault for each row. That works because
    // the operations hold relative paths and the lambdas call path() only when run, by which time
    // it points at the current folder.
    const Row rows[] = {
        {"note edited since the review", Op::updateNote(appText("Inbox/a.md"), appText("model text")),
         [this] { writeFile(path("Inbox/a.md"), "# A typed\n"); },
         "Inbox/a.md changed while you were reviewing \u2014 ask again for a fresh proposal", "Inbox/a.md", "# A typed\n"},
        {"property target edited since the review", Op::setProperty(appText("Plan.md"), appText("k"), appText("v")),
         [this] { writeFile(path("Plan.md"), "typed\n"); },
         "Plan.md changed while you were reviewing \u2014 ask again for a fresh proposal", "Plan.md", "typed\n"},
        {"note deleted since the review", Op::removeProperty(appText("Plan.md"), appText("title")),
         [this] { QFile::remove(path("Plan.md")); },
         "Plan.md changed while you were reviewing \u2014 ask again for a fresh proposal", "Plan.md", "<missing>"},
        {"new note appeared meanwhile", Op::createNote(appText("Inbox/c.md"), appText("model")),
         [this] { writeFile(path("Inbox/c.md"), "someone else's\n"); }, "it appeared while you were reviewing",
         "Inbox/c.md", "someone else's\n"},
        {"destination taken meanwhile", Op::renameNote(appText("Inbox/a.md"), appText("Done/a.md")),
         [this] { writeFile(path("Done/a.md"), "other\n"); }, "Done/a.md now exists", "Done/a.md", "other\n"},
        {"folder destination taken meanwhile", Op::renameFolder(appText("Old"), appText("New")),
         [this] { writeFile(path("New"), "a file\n"); }, "New/ now exists", "New", "a file\n"},
        {"folder gone meanwhile", Op::renameFolder(appText("Old"), appText("New")),
         [this] { QDir(path("Old")).removeRecursively(); }, "Old/ is no longer there", "New", "<missing>"},
        {"folder to trash gone meanwhile", Op::trashFolder(appText("Old")),
         [this] { QDir(path("Old")).removeRecursively(); }, "Old/ is no longer there", "Old", "<missing>"},
        {"folder created meanwhile", Op::createFolder(appText("Made")), [this] { QDir().mkpath(path("Made")); },
         "it already exists", "Made/keep", "<missing>"},
        {"file where the folder goes", Op::createFolder(appText("Made")), [this] { writeFile(path("Made"), "f"); },
         "a file is already called that", "Made", "f"},
    };
    for (const Row& row : rows) {
        makeVault();
        const std::vector<Preview> previews = validate({row.op});
        // The operation has to be acceptable at review time. Otherwise the skip below could come
        // from the preview's own issue instead of the change on disk.
        ASSERT_FALSE(previews[0].issue) << row.name << ": " << previews[0].issue->message.toStdString();
        row.meanwhile();
        const Report report = apply(previews);
        EXPECT_TRUE(report.applied.isEmpty()) << row.name;
        ASSERT_EQ(report.skipped.size(), 1u) << row.name << ": " << report.summary().toStdString();
        // The report names an operation by the description its preview showed, so a reader can
        // match the two.
        EXPECT_EQ(report.skipped[0].operation, previews[0].description) << row.name;
        EXPECT_EQ(report.skipped[0].reason, appText(row.reason)) << row.name;
        // The conflict is found before the writer is called, so not even an attempted write is
        // allowed.
        EXPECT_TRUE(writer.calls.empty()) << row.name;
        EXPECT_EQ(file(row.file), row.contents) << row.name;
        EXPECT_TRUE(report.renamed.isEmpty()) << row.name;
        EXPECT_TRUE(report.removed.isEmpty()) << row.name;
    }
}

// A name taken in the instant between the check and the create or move is not replaced either.
TEST_F(VaultPlanApplicationTest, NameTakenJustBeforeTheCreateOrMove)
{
    VaultPlanExecutor::FileAccess racing;
    // The hook receives the absolute target just before the name is taken and puts a file there,
    // after the ordinary existence check has passed. Taking the name must therefore refuse an
    // existing file by itself.
    racing.beforeTaking = [](const QString& target) { writeFile(target, "raced\n"); };
    const VaultPlanExecutor executorWithRace(ReminderCalendar(QByteArrayLiteral("UTC")), racing);
    const std::vector<Preview> previews =
        validate({Op::createNote(appText("c.md"), appText("model\n")), Op::renameNote(appText("Inbox/a.md"), appText("Done/a.md"))});
    // The previews come from the fixture's executor, which has no hook, so the race happens during
    // apply alone.
    const Report report = executorWithRace.apply(previews, *vault, writer.writer());
    // Losing the race is a skip with the same wording as a conflict found by the earlier check,
    // not a failure.
    const std::vector<Report::Entry> skipped{{previews[0].description, appText("it appeared while you were reviewing")},
                                             {previews[1].description, appText("Done/a.md now exists")}};
    EXPECT_EQ(report.skipped, skipped);
    // The name is claimed before the text is written, so a lost claim means the writer is never
    // reached.
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_EQ(file("c.md"), "raced\n");
    EXPECT_EQ(file("Done/a.md"), "raced\n");
    // The source of the refused move must stay where it was.
    EXPECT_EQ(file("Inbox/a.md"), "# A\n");
}

TEST_F(VaultPlanApplicationTest, FailureMidwayLeavesTheRestRunning)
{
    // Write calls are counted from zero, so the create of two.md fails. The trash operation makes
    // no writer call and does not shift the count.
    writer.failing = {1};
    const std::vector<Preview> previews =
        validate({Op::createNote(appText("one.md"), appText("1\n")), Op::createNote(appText("two.md"), appText("2\n")),
                  Op::updateNote(appText("Inbox/a.md"), appText("3\n")), Op::trashNote(appText("Inbox/b.md"))});
    const Report report = apply(previews);
    EXPECT_EQ(report.applied, QStringList({previews[0].description, previews[2].description, previews[3].description}));
    ASSERT_EQ(report.failed.size(), 1u);
    // The count in the description includes the line break: "2\n" is two characters.
    EXPECT_EQ(report.failed[0].operation, appText("Create two.md (2 characters)"));
    EXPECT_EQ(report.failed[0].reason, FileSystemError(QStringLiteral("save"), path("two.md"), ENOSPC).description());
    EXPECT_EQ(report.summary(), appText("3 applied \u00B7 1 failed"));
    EXPECT_EQ(file("one.md"), "1\n");
    // The name claimed for the failed write is given back.
    EXPECT_FALSE(exists("two.md"));
    EXPECT_EQ(file("Inbox/a.md"), "3\n");
    EXPECT_FALSE(exists("Inbox/b.md"));
    EXPECT_EQ(report.removed, QSet<QString>{appText("Inbox/b.md")});
}

TEST_F(VaultPlanApplicationTest, IssuesAndRereads)
{
    std::vector<Preview> previews =
        validate({Op::createNote(appText("Plan.md"), appText("x")), Op::createNote(appText("w.md"), appText("warned\n")),
                  Op::setProperty(appText("Plan.md"), appText("k"), appText("v")), Op::updateNote(appText("Inbox/a.md"), appText("x"))});
    // Plan.md already exists, so creating it is refused at review and the issue's message becomes
    // the reason for skipping.
    ASSERT_TRUE(previews[0].issue);
    // A warning is advice and does not block: w.md is still created.
    previews[1].issue = PlanIssue{PlanIssue::Severity::warning, 1, appText("Careful.")};
    // after holds the text a property change would write, so without it there is nothing to apply.
    previews[2].after.reset();
    // before is the text seen at review. Without it the update cannot be checked for later edits,
    // so it is skipped rather than risk overwriting them.
    previews[3].before.reset();
    const Report report = apply(previews);
    EXPECT_EQ(report.applied, QStringList{previews[1].description});
    const std::vector<Report::Entry> skipped{
        {previews[0].description, previews[0].issue->message},
        {previews[2].description, appText("couldn't read the note to change it")},
        {previews[3].description, appText("couldn't read Inbox/a.md to check it hasn't changed")}};
    EXPECT_EQ(report.skipped, skipped);
    EXPECT_EQ(file("w.md"), "warned\n");
    EXPECT_EQ(file("Plan.md"), "---\ntitle: Plan\n---\nBody\n");
}

TEST_F(VaultPlanApplicationTest, RereadFailures)
{
    const std::vector<Preview> previews =
        validate({Op::updateNote(appText("Inbox/a.md"), appText("x")), Op::setProperty(appText("Plan.md"), appText("k"), appText("v"))});
    VaultPlanExecutor::FileAccess failing;
    // Replaces the read that apply makes before changing a note. Inbox/a.md ends in "a.md" and
    // gets the not-current error, while Plan.md does not and gets a plain read error.
    failing.readForSave = [](const QString& target) -> std::optional<QString> {
        if (target.endsWith(u"a.md"))
            throw VaultWriteError::notCurrent(target);
        throw FileSystemError(QStringLiteral("read"), target, EIO);
    };
    const Report report = VaultPlanExecutor(ReminderCalendar(QByteArrayLiteral("UTC")), failing)
                              .apply(previews, *vault, writer.writer());
    // Both errors arise before anything is written, so they count as skipped. The first has its
    // own wording that invites a retry, and the second passes on the system error's description.
    const std::vector<Report::Entry> skipped{
        {previews[0].description,
         appText("a newer version of Inbox/a.md isn't readable yet \u2014 ask again once it is")},
        {previews[1].description,
         appText("couldn't read Plan.md: ") + FileSystemError(QStringLiteral("read"), path("Plan.md"), EIO).description()}};
    EXPECT_EQ(report.skipped, skipped);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(writer.calls.empty());
}

TEST_F(VaultPlanApplicationTest, TrashingNotesAndFolders)
{
    const std::vector<Preview> previews = validate({Op::trashNote(appText("Plan.md")), Op::trashFolder(appText("Old"))});
    const Report report = apply(previews);
    EXPECT_EQ(report.summary(), appText("2 applied"));
    // Trashing a folder reports the notes inside it, at any depth shown here, but not the picture
    // or the note in the hidden folder.
    EXPECT_EQ(report.removed, (QSet<QString>{appText("Plan.md"), appText("Old/x.md"), appText("Old/Sub/y.md")}));
    EXPECT_FALSE(exists("Old"));
    EXPECT_FALSE(exists("Plan.md"));
    // The folder goes to the trash with its inner structure intact, so the nested note keeps its
    // place under Old.
    EXPECT_TRUE(QFileInfo::exists(vault->trashURL() + QStringLiteral("/Old/Sub/y.md")));
}

// A move whose destination folder is a link would put the note wherever the link points.
TEST_F(VaultPlanApplicationTest, RefusesToWriteThroughALinkedFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The link leads to a folder outside the vault, so following it would leave files where the
    // vault does not reach.
    ASSERT_TRUE(QFile::link(elsewhere.path(), path("Linked")));
    const std::vector<Preview> previews = validate({Op::renameNote(appText("Inbox/a.md"), appText("Linked/a.md")),
                                                    Op::createNote(appText("Linked/new.md"), appText("x"))});
    const Report report = apply(previews);
    // Both the move and the create get as far as apply and are reported as failed, not skipped.
    ASSERT_EQ(report.failed.size(), 2u) << report.summary().toStdString();
    EXPECT_EQ(report.failed[0].reason, VaultWriteError::throughLink(path("Linked/a.md")).description());
    // Nothing may be left behind in the linked folder, not even an empty file from claiming the
    // name.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(file("Inbox/a.md"), "# A\n");
}

TEST_F(VaultPlanApplicationTest, NotePathsUnderAFolder)
{
    // Placeholders are named with a leading dot and a trailing .icloud. This one stands for y.md,
    // which is also on disk, so the note must be listed once and not twice.
    writeFile(path("Old/Sub/.y.md.icloud"), "");
    writeFile(path("Old/.Cloud.md.icloud"), "");
    writeFile(path("Old/.x.md.ICLOUD"), "");
    // Taking off the dot and the suffix leaves ".md", a name with nothing before the extension,
    // which must not be listed as a note.
    writeFile(path("Old/..md.icloud"), "");
    writeFile(path("Old/.notes.png.icloud"), "");
    // With no sync provider the placeholders are ignored. The lists are sorted because the test
    // does not depend on the order of the walk.
    QStringList plain = VaultPlanExecutor::notePaths(appText("Old"), *vault);
    plain.sort();
    EXPECT_EQ(plain, QStringList({appText("Old/Sub/y.md"), appText("Old/x.md")}));

    // A second vault on the same folder, differing in its provider, shows that the provider
    // decides whether placeholders count. Cloud.md then appears although just its placeholder
    // exists.
    const Vault cloud(temp->path(), SyncProvider::iCloudDrive);
    QStringList withPlaceholders = VaultPlanExecutor::notePaths(appText("Old"), cloud);
    withPlaceholders.sort();
    EXPECT_EQ(withPlaceholders, QStringList({appText("Old/Cloud.md"), appText("Old/Sub/y.md"), appText("Old/x.md")}));
    // An unknown folder gives an empty list rather than an error.
    EXPECT_TRUE(VaultPlanExecutor::notePaths(appText("Nope"), *vault).isEmpty());
    // The one file counted is pic.png. The hidden note and the dot-named placeholders add nothing.
    EXPECT_EQ(VaultPlanExecutor::nonNoteFileCount(appText("Old"), *vault), 1);
}

// In an iCloud Drive vault a note may be listed while only its placeholder is on disk: it cannot be moved.
TEST_F(VaultPlanApplicationTest, MovingANoteThatIsNotDownloaded)
{
    // Replaces the vault made by SetUp, which had no sync provider, so the placeholder has to be
    // written after this call.
    makeVault(SyncProvider::iCloudDrive);
    writeFile(path("Inbox/.c.md.icloud"), "");
    const std::vector<Preview> previews = validate({Op::renameNote(appText("Inbox/c.md"), appText("Done/c.md"))});
    // Review accepts the move because the note is listed through its placeholder, so the refusal
    // can only come from apply.
    ASSERT_FALSE(previews[0].issue) << previews[0].issue->message.toStdString();
    const Report report = apply(previews);
    ASSERT_EQ(report.failed.size(), 1u) << report.summary().toStdString();
    EXPECT_EQ(report.failed[0].reason, VaultWriteError::notMaterialised(path("Inbox/c.md")).description());
    EXPECT_TRUE(report.renamed.isEmpty());
    // The failed move must not leave an empty file holding the destination name.
    EXPECT_FALSE(exists("Done/c.md"));
}

} // namespace
