/*
 * Checks how a request to file one note is put together and how the model's answer is narrowed
 * down. The prompt and user message are compared with exact text, a mixed plan is run through
 * filingOnly, and excerpt and filingTargets are tried on edge cases. Just the target listing needs
 * a vault on disk; the rest works on values in memory.
 */
#include "Brain/VaultOrganiser.h"

#include "Brain/VaultPlanner.h"
#include "TestSupport/TestFiles.h"
#include "Vault/Vault.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

using Op = VaultOperation;

// The literals hold an em dash and a combining accent, so they must be decoded as UTF-8 to match
// the text under test.
QString o8(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(VaultOrganiserPromptTests, FileNoteInstructions)
{
    const QString& text = VaultOrganiser::fileNoteInstructions();
    EXPECT_TRUE(text.startsWith(o8("You file one of the user's Markdown notes into the right folder. The user turn "
                                   "names the note and lists the vault's existing folders; the note's text is provided "
                                   "alongside.\n\nPropose exactly one \"rename\" of that note")));
    EXPECT_TRUE(text.contains(o8("then the plan.\n\nWHEN THE USER ASKS")));
    EXPECT_TRUE(text.endsWith(VaultPlanner::planningInstructions()));
    EXPECT_TRUE(text.contains(o8("This is filing ONLY \u2014 never \"update\", \"trash\", \"rename_folder\" or "
                                 "\"trash_folder\".")));
    // The digest covers the UTF-8 bytes of the whole prompt, so a changed space or line break
    // fails here even when the phrase checks above still pass.
    EXPECT_EQ(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex(),
              "8f7b4afe52d4f39aab10307777d1e1319004eee00349663c9171e042f7d90277");
}

TEST(VaultOrganiserPromptTests, IntroductionAgainstSha256sum)
{
    const QString sha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    if (sha256sum.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    const QString& text = VaultOrganiser::fileNoteInstructions();
    // The introduction is what remains once the planner's text is cut off the end. The cut is made
    // before toUtf8 because size() counts UTF-16 units, not bytes.
    const QByteArray introduction = text.chopped(VaultPlanner::planningInstructions().size()).toUtf8();
    QProcess process;
    process.start(sha256sum, {QStringLiteral(VESK_FIXTURES_DIR "/../../Sources/VeskCore/Resources/Brain/FileNoteIntroduction.txt")});
    ASSERT_TRUE(process.waitForFinished());
    const QByteArray digest = QCryptographicHash::hash(introduction, QCryptographicHash::Sha256).toHex();
    // sha256sum prints 64 hex digits and then the file name, so the first 64 bytes are the digest.
    EXPECT_EQ(process.readAllStandardOutput().left(64), digest);
    EXPECT_EQ(digest, "d715f509f5d432cea30ba0fc90a98939243a7f07831b2e514e871306e23d3d5c");
}

TEST(VaultOrganiserTests, UserMessage)
{
    EXPECT_EQ(VaultOrganiser::fileNoteUserMessage(o8("Inbox/Call.md"), {}),
              o8("File this note where it belongs: Inbox/Call.md\n\nThe vault has no folders yet."));
    // Folders keep the order they are passed in, with Home after Work, and gain a trailing slash.
    EXPECT_EQ(VaultOrganiser::fileNoteUserMessage(o8("a.md"), {o8("Work"), o8("Work/2024"), o8("Home")}),
              o8("File this note where it belongs: a.md\n\nThe vault's folders:\n- Work/\n- Work/2024/\n- Home/"));
    EXPECT_EQ(QString::fromUtf16(VaultOrganiser::transcriptLabel), o8("Organise my notes"));
}

TEST(VaultOrganiserTests, FilingOnly)
{
    struct Row {
        Op op;
        bool kept;
    };
    // A rename survives when the file name stays the same and the folder changes, including moves
    // to or from the vault root. Names are compared with case, so Inbox/A.md to Work/a.md counts
    // as a new name and is dropped.
    const Row rows[] = {
        {Op::renameNote(o8("Inbox/Call notes.md"), o8("Work/Call notes.md")), true},
        {Op::renameNote(o8("Call notes.md"), o8("Work/Call notes.md")), true},
        {Op::renameNote(o8("Work/Call notes.md"), o8("Call notes.md")), true},
        {Op::renameNote(o8("Inbox/A.md"), o8("Work/B.md")), false},
        {Op::renameNote(o8("Inbox/A.md"), o8("Inbox/A.md")), false},
        {Op::renameNote(o8("Inbox/A.md"), o8("Work/a.md")), false},
        {Op::createFolder(o8("Work")), true},
        {Op::trashNote(o8("Inbox/A.md")), false},
        {Op::createNote(o8("A.md"), o8("")), false},
        {Op::updateNote(o8("A.md"), o8("x")), false},
        {Op::setProperty(o8("A.md"), o8("k"), o8("v")), false},
        {Op::removeProperty(o8("A.md"), o8("k")), false},
        {Op::renameFolder(o8("A"), o8("B/A")), false},
        {Op::trashFolder(o8("A")), false},
    };
    VaultPlan plan{o8("File it."), {}, {}};
    // Operations on this path are dropped below, yet the annotation is expected to come through
    // unchanged.
    plan.annotations.insert(o8("Inbox/A.md"), PlanAnnotation{PlanAnnotation::Group::move, std::nullopt, o8("r"), {}, true, false});
    std::vector<Op> kept;
    // The rows go into one plan, so the comparison also proves that the surviving operations keep
    // their order.
    for (const Row& row : rows) {
        plan.operations.push_back(row.op);
        if (row.kept)
            kept.push_back(row.op);
    }
    const VaultOrganiser::FilingPlan filtered = VaultOrganiser::filingOnly(plan);
    EXPECT_EQ(filtered.plan.operations, kept);
    // With 14 rows and 4 kept, dropped must be 10.
    EXPECT_EQ(filtered.dropped, int(std::size(rows) - kept.size()));
    EXPECT_EQ(filtered.plan.summary, plan.summary);
    EXPECT_EQ(filtered.plan.annotations, plan.annotations);
}

TEST(VaultOrganiserTests, Excerpt)
{
    // One visible character made of two UTF-16 units. 1,200 of them are 2,400 units and must still
    // fit, which shows that the limit counts characters rather than units.
    const QString decomposed = o8("e\u0301");
    struct Row {
        const char* name;
        QString body;
        QString expected;
    };
    // Trimming comes before counting: two spaces, 1,200 letters and a line break are 1,203 units
    // but pass uncut. When text is cut, the ellipsis is added after the 1,200 kept characters, not
    // counted among them.
    const Row rows[] = {
        {"blank lines", o8("\n \n\t\n"), o8("(empty note)")},
        {"empty", QString(), o8("(empty note)")},
        {"trimmed", o8("\n  Call Anna  \n"), o8("Call Anna")},
        {"exactly 1,200 after trimming", o8("  ") + QString(1200, u'x') + o8("\n"), QString(1200, u'x')},
        {"1,201", QString(1201, u'x'), QString(1200, u'x') + QChar(0x2026)},
        {"1,200 decomposed characters", decomposed.repeated(1200), decomposed.repeated(1200)},
        {"1,201 decomposed characters", decomposed.repeated(1201), decomposed.repeated(1200) + QChar(0x2026)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VaultOrganiser::excerpt(row.body), row.expected) << row.name;
}

TEST(VaultOrganiserTests, FilingTargets)
{
    QTemporaryDir temp(testsupport::diskTempTemplate(QStringLiteral("organiser")));
    ASSERT_TRUE(temp.isValid());
    testsupport::writeFile(temp.path() + QStringLiteral("/Work/a.md"), "a");
    testsupport::writeFile(temp.path() + QStringLiteral("/Attachments/p.png"), "p");
    testsupport::writeFile(temp.path() + QStringLiteral("/.vesk/x.md"), "x");
    QDir().mkpath(temp.path() + QStringLiteral("/Home/Empty"));
    const Vault vault(temp.path());
    const Vault::NotesAndDocuments listing = vault.enumerateNotesAndDocuments();
    const QStringList targets = VaultOrganiser::filingTargets(vault, listing.notes, listing.documents);
    // Folders without notes, such as Home and Home/Empty, are still offered, while Attachments,
    // holding just a picture, and the dot folder .vesk are not.
    EXPECT_EQ(targets, QStringList({o8("Home"), o8("Home/Empty"), o8("Work")}));
}

} // namespace
