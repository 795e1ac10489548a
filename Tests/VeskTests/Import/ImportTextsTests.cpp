// The import sheet's texts as tables, the failure titles, and the list models over a plan and a report.

#include "Model/Import/ImportFailureState.h"
#include "Model/Import/ImportListModels.h"
#include "Model/Import/ImportTexts.h"

#include "ImportFakes.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

// The unit is chosen from the unrounded value: 59.6 is below 60 and gives "60 seconds", while 60
// gives "1 minute". From a minute up, the value is rounded before it is split, so 119.5 becomes
// 120 and reads "2 minutes", not "1 minute 60s". Seconds are left out when they are 0, and there
// is no unit above minutes.
TEST(ImportTextsTest, DurationAtAndAroundItsBoundaries)
{
    const std::vector<std::pair<double, const char*>> cases{
        {-1, "under a second"},   {0.4, "under a second"}, {0.999, "under a second"}, {1, "1 seconds"},
        {1.2, "1 seconds"},       {59.4, "59 seconds"},    {59.6, "60 seconds"},      {60, "1 minute"},
        {61, "1 minute 1s"},      {119.5, "2 minutes"},    {125, "2 minutes 5s"},     {3600, "60 minutes"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(importtexts::duration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(ImportTextsTest, ConfirmTitleByPlan)
{
    // A null plan is allowed, for the time before a scan has given one, and gets the bare word.
    EXPECT_EQ(importtexts::confirmTitle(nullptr), QStringLiteral("Import"));
    // Only a count of 1 takes the singular; 0 is plural like 2.
    const std::vector<std::pair<int, const char*>> copying{{0, "Import 0 Notes"}, {1, "Import 1 Note"}, {2, "Import 2 Notes"}};
    for (const auto& [notes, title] : copying) {
        const ImportPlan plan = testsupport::fakePlan(QStringLiteral("/x"), QStringLiteral("Imported/X"), notes);
        EXPECT_EQ(importtexts::confirmTitle(&plan), QString::fromUtf8(title));
    }
    // copiesFiles being false decides the title before the number of notes does: this plan has one
    // note, and yet the title isn't "Import 1 Note".
    const ImportPlan inPlace = testsupport::fakePlan(QStringLiteral("/x"), QStringLiteral("/x"), 1, false);
    EXPECT_EQ(importtexts::confirmTitle(&inPlace), QStringLiteral("Open in Place"));
}

TEST(ImportTextsTest, SourceTextsNameTheSourceUnchanged)
{
    // The name of the source is put in as it stands, so "Apple Notes" followed by the word "notes"
    // is the expected text.
    EXPECT_EQ(importtexts::noVaultDetail(ImportSourceKind::appleNotes),
              QStringLiteral("Apple Notes notes have to be written somewhere. Choose a vault folder first \u2014 "
                             "Obsidian is the one source Vesk can open without one."));
    EXPECT_TRUE(importtexts::noVaultDetail(ImportSourceKind::notion).startsWith(QStringLiteral("Notion notes have")));
    EXPECT_EQ(importtexts::scanningText(ImportSourceKind::oneNote),
              QStringLiteral("Reading OneNote export. Large exports take a moment; nothing is being written to your "
                             "vault."));
    EXPECT_EQ(importtexts::headerTitle(ImportController::Phase::scanning, ImportSourceKind::notion, false),
              QStringLiteral("Looking at Notion\u2026"));
    EXPECT_EQ(importtexts::headerTitle(ImportController::Phase::running, ImportSourceKind::notion, false),
              QStringLiteral("Importing from Notion"));
    // The last argument says that a stop was requested, and it turns the title of the finished
    // phase into "Import stopped". The two calls above pass false.
    EXPECT_EQ(importtexts::headerTitle(ImportController::Phase::finished, ImportSourceKind::notion, true),
              QStringLiteral("Import stopped"));
    // Apple Notes cannot be read here: its hint says why instead of what to choose.
    EXPECT_EQ(importtexts::sourceHint(ImportSourceKind::appleNotes),
              QStringLiteral("Apple Notes can only be read on a Mac with the Notes app."));
    EXPECT_EQ(importtexts::sourceHint(ImportSourceKind::obsidian),
              QStringLiteral("Choose your Obsidian vault folder \u2014 the one containing the .obsidian folder."));
    EXPECT_FALSE(importsource::isAvailable(ImportSourceKind::appleNotes));
}

TEST(ImportTextsTest, ReportLinesKeepLinksPluralAndFilesCounted)
{
    ImportReport report(QStringLiteral("Notion"), QStringLiteral("Imported/Notion"));
    report.notesWritten = 1;
    // The number of links in the summary is the length of this list, so one entry gives "1 links".
    // The notes take their singular at 1, and so do the files further down, while the link texts
    // keep the plural.
    report.unresolvedLinks = {QStringLiteral("[[Gone]]")};
    EXPECT_EQ(report.summary(), QStringLiteral("1 note imported into Imported/Notion \u00B7 1 links couldn't be resolved"));
    EXPECT_EQ(importtexts::unresolvedLabel(1), QStringLiteral("1 links point at nothing"));
    EXPECT_EQ(importtexts::rewrittenLine(1), QStringLiteral("1 links were rewritten to point at the imported notes."));
    EXPECT_EQ(importtexts::failuresLabel(1), QStringLiteral("1 file didn't come across"));
    EXPECT_EQ(importtexts::failuresLabel(3), QStringLiteral("3 files didn't come across"));
}

TEST(ImportTextsTest, StopExplanationByWhatWasWritten)
{
    struct Case {
        bool began, quarantine, done;
        const char* starts;
    };
    // The longer text needs both that writing began and that there is an import folder; if either
    // is missing, it ends at "everything it did." With both, the third value decides whether the
    // sentence runs on or an invitation to move the folder follows.
    const std::vector<Case> cases{
        {true, true, true, "It couldn't stop mid-write, so what you see below is everything it managed to write \u2014 and"},
        {true, true, false, "It couldn't stop mid-write, so what you see below is everything it managed to write. Move"},
        {false, true, false, "It couldn't stop mid-write, so what you see below is everything it did."},
        {true, false, false, "It couldn't stop mid-write, so what you see below is everything it did."},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(importtexts::stopExplanation(c.began, c.quarantine, c.done).startsWith(QString::fromUtf8(c.starts)))
            << c.began << c.quarantine << c.done;
}

TEST(ImportTextsTest, DestinationDetailNamesTheVaultItReplacesOnlyWhenAnother)
{
    const ImportPlan inPlace = testsupport::fakePlan(QStringLiteral("/home/u/Obsidian"), QStringLiteral("/home/u/Obsidian"),
                                                     1, false);
    // The open vault is the folder being opened, so nothing is replaced and the sentence stops
    // early. With another vault open its last path part, "Notes", is added, and with none open,
    // the third case, there is again nothing to name.
    EXPECT_EQ(importtexts::destinationDetail(inPlace, QStringLiteral("/home/u/Obsidian")),
              QStringLiteral("Nothing is copied. Obsidian becomes the folder Vesk reads and writes."));
    EXPECT_EQ(importtexts::destinationDetail(inPlace, QStringLiteral("/home/u/Notes")),
              QStringLiteral("Nothing is copied. Obsidian becomes the folder Vesk reads and writes, in place of Notes."));
    EXPECT_EQ(importtexts::destinationDetail(inPlace, std::nullopt),
              QStringLiteral("Nothing is copied. Obsidian becomes the folder Vesk reads and writes."));
    // A copying plan shows its folder relative to the vault, and needs no open vault to do so.
    const ImportPlan copying = testsupport::fakePlan(QStringLiteral("/x"), QStringLiteral("Imported/X"));
    EXPECT_TRUE(importtexts::destinationDetail(copying, std::nullopt)
                    .startsWith(QStringLiteral("Imported/X \u2014 inside your vault. ")));
}

TEST(ImportTextsTest, ByteSizesInDecimalUnits)
{
    // Steps of 1000, not 1024: 999 is still in bytes and 1000 is "1 kB". A decimal appears only
    // where it is needed, as in "1.5 MB" against "1 kB".
    const std::vector<std::pair<qint64, const char*>> cases{{1, "1 byte"}, {999, "999 bytes"}, {1000, "1 kB"},
                                                            {1500000, "1.5 MB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(importtexts::byteSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(ImportFailureStateTest, TitleByKindOfError)
{
    const QString general = QStringLiteral("Vesk couldn't finish this import");
    struct Case {
        std::function<void()> raise;
        QString title;
        bool automation;
    };
    // Each row throws instead of holding an error, so the state is made from a caught exception
    // just as in real use. The last four share the general title, and the runtime_error shows that
    // an exception from outside ImportError is accepted too.
    const std::vector<Case> cases{
        {[] { throw ImportError::notThisFormat(QStringLiteral("Not it.")); }, QStringLiteral("That isn't a Notion export"), false},
        {[] { throw ImportError::automationDenied(QStringLiteral("Denied.")); }, QStringLiteral("Vesk needs your permission first"), true},
        {[] { throw ImportError::destinationExists(QStringLiteral("Imported/N")); }, QStringLiteral("There's already something in that folder"), false},
        {[] { throw ImportError::planMismatch(); }, QStringLiteral("The source changed while you were reading"), false},
        {[] { throw ImportError::unreadableSource(QStringLiteral("Gone.")); }, general, false},
        {[] { throw ImportError::toolFailed(QStringLiteral("No tool.")); }, general, false},
        {[] { throw ImportError::cancelled(); }, general, false},
        {[] { throw std::runtime_error("disk full"); }, general, false},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& error) {
            const ImportFailureState state = ImportFailureState::make(error, QStringLiteral("Notion"));
            EXPECT_EQ(state.title, c.title);
            EXPECT_EQ(state.isAutomationDenied, c.automation);
            // The title sorts the error into a kind, while the detail is the error's own
            // description, unchanged, whatever the kind.
            EXPECT_EQ(state.detail, describeError(error));
        }
    }
}

TEST(ImportListModelsTest, ItemRowsGiveSymbolPathAndSizeOnlyAboveZero)
{
    // The plan starts with one note of 10 bytes, and the attachment and the view are added before
    // the model is built on it. The rows follow the order of the items.
    auto plan = std::make_shared<ImportPlan>(testsupport::fakePlan(QStringLiteral("/x"), QStringLiteral("Imported/X"), 1));
    ImportItem attachment;
    attachment.destinationPath = QStringLiteral("Imported/X/a.png");
    attachment.kind = ImportItem::Kind::attachment;
    // Zero bytes must give an empty size text, not "0 bytes", as the second row checks.
    attachment.byteSize = 0;
    plan->items.push_back(attachment);
    ImportItem view;
    view.kind = ImportItem::Kind::view;
    view.byteSize = 2000;
    plan->items.push_back(view);
    ImportItemListModel model(plan);
    // Checks the model's answers for consistency as soon as it is made, and again on its signals.
    // In this mode a breach is logged as a warning and doesn't fail the test by itself.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Imported/X/Note 0.md"));
    EXPECT_EQ(model.index(0).data(ImportItemListModel::symbolRole).toString(), QStringLiteral("doc.text"));
    EXPECT_EQ(model.index(0).data(ImportItemListModel::sizeRole).toString(), QStringLiteral("10 bytes"));
    EXPECT_EQ(model.index(1).data(ImportItemListModel::symbolRole).toString(), QStringLiteral("paperclip"));
    EXPECT_EQ(model.index(1).data(ImportItemListModel::sizeRole).toString(), QString());
    EXPECT_EQ(model.index(2).data(ImportItemListModel::symbolRole).toString(), QStringLiteral("list.bullet.rectangle"));
    EXPECT_EQ(model.index(2).data(ImportItemListModel::sizeRole).toString(), QStringLiteral("2 kB"));
}

} // namespace
} // namespace vesk
