// The import model: plan and report summaries, derived counts, progress and the error sentences.

#include "Import/ImportModel.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Title, source id and destination are the same for each item, so a test's result can depend only
// on the kind, the byte size and the number of items.
ImportItem itemOfKind(ImportItem::Kind kind, qint64 bytes = 0)
{
    ImportItem item;
    item.sourceID = QStringLiteral("id");
    item.title = QStringLiteral("t");
    item.destinationPath = QStringLiteral("d");
    item.kind = kind;
    item.byteSize = bytes;
    return item;
}

// The name becomes the suffix of the generated test's name, so it must be unique within the suite
// and hold only letters, digits and underscores. The expected text is UTF-16 so that the arrow and
// the dash can be written as escapes.
struct PlanSummaryCase {
    const char* name;
    std::vector<ImportItem::Kind> kinds;
    bool copiesFiles;
    const char16_t* expected;
};

class PlanSummaryTest : public ::testing::TestWithParam<PlanSummaryCase> {};

TEST_P(PlanSummaryTest, ReadsAsTheFooterLine)
{
    const PlanSummaryCase& c = GetParam();
    ImportPlan plan;
    plan.destinationFolder = QStringLiteral("Imported/Notion 2025-03-01");
    plan.copiesFiles = c.copiesFiles;
    for (ImportItem::Kind kind : c.kinds)
        plan.items.push_back(itemOfKind(kind));
    // Called without a length, fromUtf16 reads up to the terminating zero that the literal
    // carries.
    EXPECT_EQ(plan.summary(), QString::fromUtf16(c.expected));
}

using K = ImportItem::Kind;
// The note count stays even at zero, while attachments and databases drop out when there are none.
// A view adds to the databases: one database and one view read as "2 databases". When copiesFiles
// is false another sentence is used, which names no folder and leaves out the attachment.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanSummaryTest,
    ::testing::Values(
        PlanSummaryCase{"noItems", {}, true, u"0 notes \u2192 Imported/Notion 2025-03-01"},
        PlanSummaryCase{"oneOfEachViewCountsAsDatabase", {K::note, K::attachment, K::database, K::view}, true,
                        u"1 note, 1 attachment, 2 databases \u2192 Imported/Notion 2025-03-01"},
        PlanSummaryCase{"pluralsAndNoDatabases", {K::note, K::note, K::attachment, K::attachment}, true,
                        u"2 notes, 2 attachments \u2192 Imported/Notion 2025-03-01"},
        PlanSummaryCase{"oneDatabaseNoAttachments", {K::database}, true,
                        u"0 notes, 1 database \u2192 Imported/Notion 2025-03-01"},
        PlanSummaryCase{"inPlaceOneNoteStaysPlural", {K::note, K::attachment}, false,
                        u"Open 1 notes in place \u2014 nothing will be copied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportPlan, CountsAndBytes)
{
    ImportPlan plan;
    EXPECT_EQ(plan.totalBytes(), 0);
    // The view is the only item that can make databaseCount 1, and its bytes still add to the
    // total: 10 + 5 + 7 = 22.
    plan.items = {itemOfKind(K::note, 10), itemOfKind(K::view, 5), itemOfKind(K::attachment, 7)};
    EXPECT_EQ(plan.noteCount(), 1);
    EXPECT_EQ(plan.attachmentCount(), 1);
    EXPECT_EQ(plan.databaseCount(), 1);
    EXPECT_EQ(plan.totalBytes(), 22);
}

TEST(ImportPlan, OnlyIssuesBlock)
{
    ImportPlan plan;
    // A blocking severity does not block when the entry sits in unconvertible, and a warning in
    // issues does not either; the plan has both here and stays unblocked.
    plan.unconvertible.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("t"), QStringLiteral("d"));
    plan.issues.emplace_back(ImportIssue::Severity::warning, QStringLiteral("t"), QStringLiteral("d"));
    EXPECT_FALSE(plan.isBlocked());
    // This entry comes second in issues, after the warning, so firstBlockingIssue has to pass over
    // the warning. The detail "why" tells the two apart.
    plan.issues.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("t"), QStringLiteral("why"));
    EXPECT_TRUE(plan.isBlocked());
    // ASSERT ends the test on null, before the next line dereferences the pointer.
    ASSERT_NE(plan.firstBlockingIssue(), nullptr);
    EXPECT_EQ(plan.firstBlockingIssue()->detail, QStringLiteral("why"));
}

// The cases fill these fields by position, and the five counters are all int: two swapped numbers
// still compile and only change which sentence is expected.
struct ReportSummaryCase {
    const char* name;
    int notes, written, copied, failures, unresolved;
    bool inPlace;
    const char16_t* expected;
};

class ReportSummaryTest : public ::testing::TestWithParam<ReportSummaryCase> {};

TEST_P(ReportSummaryTest, ReadsAsTheHeadline)
{
    const ReportSummaryCase& c = GetParam();
    // Only the second argument, the destination folder, turns up in the expected sentences; the
    // source name does not.
    ImportReport report(QStringLiteral("Notion"), QStringLiteral("Imported/N"));
    report.notesWritten = c.notes;
    report.attachmentsWritten = c.written;
    report.attachmentsCopied = c.copied;
    for (int i = 0; i < c.failures; ++i)
        report.failures.emplace_back(QStringLiteral("p"), QStringLiteral("r"));
    for (int i = 0; i < c.unresolved; ++i)
        report.unresolvedLinks.append(QStringLiteral("l"));
    report.openedInPlace = c.inPlace;
    report.databasesWritten = 4; // never shown
    report.linksRewritten = 9;
    EXPECT_EQ(report.summary(), QString::fromUtf16(c.expected));
}

// Written and copied attachments are counted apart: 1 written and 2 copied read as "1 attachment,
// 2 attachments". The written count follows a middle dot and the copied one a comma, so with
// nothing written the comma comes straight after the folder. Counts of zero are left out, except
// for notes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportSummaryTest,
    ::testing::Values(
        ReportSummaryCase{"plain", 3, 0, 0, 0, 0, false, u"3 notes imported into Imported/N"},
        ReportSummaryCase{"oneNote", 1, 0, 0, 0, 0, false, u"1 note imported into Imported/N"},
        ReportSummaryCase{"writtenAndCopied", 2, 1, 2, 0, 0, false,
                          u"2 notes imported into Imported/N \u00B7 1 attachment, 2 attachments"},
        ReportSummaryCase{"copiedOnly", 2, 0, 1, 0, 0, false, u"2 notes imported into Imported/N, 1 attachment"},
        ReportSummaryCase{"failuresAndOneUnresolvedLink", 0, 2, 0, 1, 1, false,
                          u"0 notes imported into Imported/N \u00B7 2 attachments \u00B7 1 failed \u00B7 1 links "
                          u"couldn't be resolved"},
        ReportSummaryCase{"inPlaceIgnoresCounters", 5, 1, 1, 1, 1, true,
                          u"Opened Imported/N in place. Nothing was copied."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportReport, SucceedsCompletelyOnlyWithoutFailuresAndUnresolvedLinks)
{
    ImportReport report(QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_TRUE(report.succeededCompletely());
    report.unresolvedLinks.append(QStringLiteral("[[a]]"));
    EXPECT_FALSE(report.succeededCompletely());
    // The links are cleared first so that the failure alone has to make the result false.
    report.unresolvedLinks.clear();
    report.failures.emplace_back(QStringLiteral("p"), QStringLiteral("r"));
    EXPECT_FALSE(report.succeededCompletely());
}

TEST(ImportProgress, FractionIsUnclampedAndZeroWithoutTotal)
{
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas. A
    // total of zero or less gives 0.0 instead of a division; 6 of 4 gives 1.5, above one. Both
    // 0.25 and 1.5 are exact in binary, so plain equality is enough.
    EXPECT_EQ((ImportProgress{3, 0, {}, {}}.fraction()), 0.0);
    EXPECT_EQ((ImportProgress{3, -2, {}, {}}.fraction()), 0.0);
    EXPECT_EQ((ImportProgress{1, 4, {}, {}}.fraction()), 0.25);
    EXPECT_EQ((ImportProgress{6, 4, {}, {}}.fraction()), 1.5);
}

TEST(ImportIssue, SeparatelyMadeIssuesDiffer)
{
    // Both issues get the same four arguments, so what makes them unequal has to be something each
    // receives when it is made.
    const ImportIssue a(ImportIssue::Severity::info, QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("p"));
    const ImportIssue b(ImportIssue::Severity::info, QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("p"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
    // QUuid::fromString gives a null UUID for text it cannot parse, so this checks that the id is
    // well formed.
    EXPECT_EQ(QUuid::fromString(a.id).isNull(), false);
}

TEST(ImportError, Sentences)
{
    EXPECT_EQ(ImportError::destinationExists(QStringLiteral("Imported/Notion 2025-03-01")).description(),
              QStringLiteral("\"Imported/Notion 2025-03-01\" already exists in your vault, so this import was stopped "
                             "before it could overwrite it. Rename or delete that folder, then import again."));
    EXPECT_EQ(ImportError::planMismatch().description(),
              QStringLiteral("This import plan doesn't match the source any more. Scan the folder again."));
    EXPECT_EQ(ImportError::cancelled().description(), QStringLiteral("Import cancelled. Nothing was written."));
    // The message comes back word for word, inner quotes included, with nothing put around it;
    // kind() still tells which error it is.
    const ImportError tool = ImportError::toolFailed(QStringLiteral("Couldn't unpack \"a.zip\": bad"));
    EXPECT_EQ(tool.description(), QStringLiteral("Couldn't unpack \"a.zip\": bad"));
    EXPECT_EQ(tool.kind(), ImportError::Kind::toolFailed);
}

TEST(ImportModel, RawNames)
{
    EXPECT_EQ(importItemKindName(K::view), QStringLiteral("view"));
    EXPECT_EQ(importIssueSeverityName(ImportIssue::Severity::blocking), QStringLiteral("blocking"));
}

} // namespace
