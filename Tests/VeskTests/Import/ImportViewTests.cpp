// The import sheet over a real workspace and fake importers: what each step shows, which buttons it offers
// and how Escape and closing behave in each phase.

#include "ImportFakes.h"
#include "WorkspaceFixture.h"

#include "Model/Import/ImportTexts.h"
#include "Views/Import/ImportBlocks.h"
#include "Views/Import/ImportLists.h"
#include "Views/Import/ImportView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testsupport::settle;
using Phase = ImportController::Phase;

// Collects texts as the user would see them below `root`. Visibility is asked relative to `root`,
// so a label counts even while `root` itself is not on screen, as long as no widget between the
// two is hidden. Labels without text, such as one that holds a pixmap, are left out.
QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Holds a real workspace and one sheet at a time. A test sets `nextPlan`, `nextRun` and `runGate`
// to script the fake importer, then calls makeSheet() and drives the sheet through its buttons,
// keys or controller. openVault() is a separate step because some behaviour depends on whether a
// vault is open.
class ImportViewTest : public testsupport::WorkspaceFixture {
protected:
    ImportViewTest() : WorkspaceFixture(QStringLiteral("import-view")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("Vault"));
        workspace = std::make_unique<Workspace>(quickOptions());
    }

    // The sheet was given a raw pointer to the workspace, so it has to go first. The settle()
    // between the two lets work the sheet left behind finish while the workspace still exists.
    void TearDown() override
    {
        sheet.reset();
        settle();
        workspace.reset();
        // The closed session's last index work ends before the test's folder is removed.
        settle();
    }

    // A failed ASSERT returns from this helper and not from the test that called it, so the test
    // would run on without a vault.
    void openVault() { ASSERT_TRUE(workspace->open(root)); }

    // Builds a fresh sheet over the current workspace, with the importer, the source picker and
    // the reveal action replaced. An earlier sheet is destroyed by the assignment.
    void makeSheet()
    {
        ImportController::Options o;
        // The fixture's fields are copied when the controller asks for an importer, not when the
        // sheet is made. A test may therefore change `nextPlan` with the sheet already open, but
        // has to do so before the scan it is meant for.
        o.makeImporter = [this](ImportSourceKind kind, ObsidianImporter::Mode mode) {
            auto importer = std::make_shared<testsupport::FakeImporter>(kind, mode);
            importer->onPlan = nextPlan;
            importer->onRun = nextRun;
            importer->runGate = runGate;
            return importer;
        };
        // Answers at once with a fixed path, so no file dialog opens and blocks the test.
        o.pickSource = [](ImportSourceKind, const importsource::SourceChoice&) {
            return std::optional<QString>(QStringLiteral("/exports/x"));
        };
        ImportView::Seams seams;
        // Records the path instead of opening a file manager, which lets a test compare what would
        // have been shown.
        seams.reveal = [this](const QString& path) { revealed << path; };
        sheet = std::make_unique<ImportView>(workspace.get(), o, seams);
        sheet->show();
    }

    ImportController& controller() { return *sheet->controller(); }

    // Scans directly through the controller and waits for the plan. It needs a sheet, and a
    // `nextPlan` that does not throw, because a failed scan never reaches the review phase. As in
    // openVault(), a failed ASSERT ends only this helper.
    void toReview()
    {
        controller().scan(QStringLiteral("/exports/x"));
        settle();
        ASSERT_EQ(controller().phase(), Phase::review);
    }

    QString root;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ImportView> sheet;
    // When left empty, the fake importer supplies its own plan.
    // RunWithStopShowsTheStopNoticeAndTheMoveOfferThatRaisesThePrompt relies on that plan having
    // two notes and the folder Imported/Fake.
    std::function<ImportPlan(const QString&)> nextPlan;
    std::function<ImportReport(const ImportPlan&, const Vault&, const NoteImporter::ProgressCallback&)> nextRun;
    // Holds a run at a known point, so a test can look at the running phase before it lets the run
    // go on. It must be set before the importer is made.
    std::shared_ptr<testsupport::Gate> runGate;
    QStringList revealed;
};

TEST_F(ImportViewTest, WithoutAVaultOnlyObsidianCanBeScannedAndTheNoticeSaysWhy)
{
    makeSheet();
    QPushButton* obsidian = sheet->footerButton(QStringLiteral("Choose Vault Folder\u2026"));
    ASSERT_TRUE(obsidian);
    EXPECT_TRUE(obsidian->isEnabled());
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("noVaultNotice")));

    // The kind is set on the controller rather than by picking a row, so this also checks that the
    // sheet follows its controller.
    controller().setKind(ImportSourceKind::notion);
    settle();
    auto* notice = sheet->findChild<QWidget*>(QStringLiteral("noVaultNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(labelTexts(*notice).contains(importtexts::noVaultDetail(ImportSourceKind::notion)));
    for (const char* title : {"Choose .zip\u2026", "Choose Folder\u2026"}) {
        QPushButton* button = sheet->footerButton(QString::fromUtf8(title));
        ASSERT_TRUE(button) << title;
        EXPECT_FALSE(button->isEnabled()) << title;
    }

    // The vault opens while the sheet is up. The same sheet has to notice it, drop the notice and
    // enable the buttons.
    openVault();
    settle();
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("noVaultNotice"))) << "gone without reopening the sheet";
    EXPECT_TRUE(sheet->footerButton(QStringLiteral("Choose .zip\u2026"))->isEnabled());
}

TEST_F(ImportViewTest, AppleNotesIsListedButCannotBeChosen)
{
    makeSheet();
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("importSourceList"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 4);
    // Row 2 is the third of the four sources. The row carries a stable key in its user data, so
    // the check does not depend on the title shown. Both flags are tested because an item can lack
    // one and still have the other.
    QListWidgetItem* apple = list->item(2);
    EXPECT_EQ(apple->data(Qt::UserRole).toString(), QStringLiteral("appleNotes"));
    EXPECT_FALSE(apple->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(apple->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(labelTexts(*list).contains(QStringLiteral("Apple Notes can only be read on a Mac with the Notes app.")));
    // Row 3 is the one after the disabled row. Choosing it through the list shows that the
    // controller follows the list's current row.
    list->setCurrentRow(3);
    EXPECT_EQ(controller().kind(), ImportSourceKind::oneNote);
}

// A keyboard user picks every source: the list has the keyboard when the sheet opens, on the current source,
// and the arrow keys move between the sources that can be chosen.
TEST_F(ImportViewTest, TheArrowKeysMoveBetweenSources)
{
    openVault();
    makeSheet();
    sheet->activateWindow();
    // Qt reports no focus widget while none of the application's windows is active, so the focus
    // checks below mean nothing before this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("importSourceList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(QApplication::focusWidget(), list)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    EXPECT_EQ(list->currentRow(), 0);

    // The expected path through the rows is 0 to 1 to 3, then back to 1 and 0, so the disabled row
    // 2 is skipped in both directions.
    const std::pair<Qt::Key, ImportSourceKind> steps[] = {
        {Qt::Key_Down, ImportSourceKind::notion},
        {Qt::Key_Down, ImportSourceKind::oneNote}, // Apple Notes cannot be chosen here: passed over
        {Qt::Key_Up, ImportSourceKind::notion},
        {Qt::Key_Up, ImportSourceKind::obsidian},
    };
    for (const auto& [key, kind] : steps) {
        // The key goes to whatever has the focus now, not to `list`. If changing the source took
        // the keyboard away from the list, the next step would fail.
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
        EXPECT_EQ(controller().kind(), kind) << importsource::rawValue(kind).toStdString();
    }
    // The footer follows the source the keys chose, so Return presses that source's button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_TRUE(sheet->footerButton(QStringLiteral("Choose .zip\u2026")));
}

// The chosen row keeps its symbol visible (the symbol is drawn in the highlight colour, so the row is tinted
// rather than filled with it), and the chosen mode segment is not painted as selected text.
TEST_F(ImportViewTest, TheChosenRowKeepsItsSymbolAndTheModeSegmentIsNotAHighlight)
{
    openVault();
    makeSheet();
    settle();
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("importSourceList"));
    ASSERT_TRUE(list);
    QListWidgetItem* chosen = list->currentItem();
    ASSERT_TRUE(chosen && chosen->isSelected());
    QWidget* row = list->itemWidget(chosen);
    QLabel* symbol = row->findChildren<QLabel*>().front();
    ASSERT_FALSE(symbol->pixmap().isNull());
    // Item widgets are children of the viewport, so grabbing it captures the row's fill and the
    // symbol on top of it in one image.
    const QImage shot = list->viewport()->grab().toImage();
    const QRect area(symbol->mapTo(list->viewport(), QPoint(0, 0)), symbol->size());
    // Taken two pixels in from the row's corner, where the fill shows without the symbol.
    const QColor background = shot.pixelColor(list->visualItemRect(chosen).topLeft() + QPoint(2, 2));
    const QColor ink = importlook::accent(list);
    int inkPixels = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The distance between two colours is the sum of their three channel differences.
            // Differences of 10, 10 and 9 add up to 29 and count as ink, while 10, 10 and 10 do
            // not. Soft edge pixels blended with the background mostly fall out this way.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 30)
                ++inkPixels;
        }
    // Both checks are needed. A row filled with the accent colour would give plenty of matching
    // pixels although the symbol could not be told apart, so the fill must also lie more than 60
    // away from the ink.
    const int apart = std::abs(background.red() - ink.red()) + std::abs(background.green() - ink.green())
        + std::abs(background.blue() - ink.blue());
    EXPECT_GT(apart, 60) << "the chosen row's fill is the symbol's own colour";
    EXPECT_GT(inkPixels, 20) << "no symbol drawn on the chosen row";

    toReview();
    auto* segment = sheet->findChild<QPushButton*>(QStringLiteral("openInPlaceSegment"));
    ASSERT_TRUE(segment && segment->isChecked());
    const QImage face = segment->grab().toImage();
    // Sampled near the left edge at mid height, to read the segment's face rather than its title.
    const QColor middle = face.pixelColor(4, face.height() / 2);
    const QColor highlight = segment->palette().color(QPalette::Highlight);
    EXPECT_GT(std::abs(middle.red() - highlight.red()) + std::abs(middle.green() - highlight.green())
                  + std::abs(middle.blue() - highlight.blue()),
              60);
}

// Every footer button's title has room on either side, the bold title of the default button too: the style
// measures the frame for a regular title tightly, and a bold one ran into the edges ("Open in Place",
// "Choose Export Folder\u2026").
TEST_F(ImportViewTest, FooterButtonsGiveTheirTitleRoom)
{
    openVault();
    // Checks the footer as it stands at one step. The ASSERT inside returns from the lambda alone,
    // and SCOPED_TRACE adds the step's name to a failure, since several steps share these lines.
    const auto checkButtons = [this](const char* step, const QStringList& expectedDefault) {
        SCOPED_TRACE(step);
        settle();
        auto* footer = sheet->findChild<QWidget*>(QStringLiteral("importFooter"));
        ASSERT_TRUE(footer);
        // All default buttons are gathered and compared as a list, so a missing default fails as
        // well as a second one.
        QStringList defaults;
        for (QPushButton* button : footer->findChildren<QPushButton*>()) {
            // Hidden buttons and flat ones, which have no frame for the title to run into, are not
            // measured.
            if (!button->isVisible() || button->isFlat())
                continue;
            if (button->isDefault()) {
                defaults << button->text();
                EXPECT_TRUE(button->font().bold()) << button->text().toStdString();
            }
            // Measured with the button's own font, because the same title is wider in bold. With
            // 12 pixels on either side, a title of 100 pixels needs a button of at least 124.
            const int title = QFontMetrics(button->font()).horizontalAdvance(button->text());
            EXPECT_GE(button->width(), title + 2 * 12)
                << button->text().toStdString() << ": " << button->width() << " px for a title of " << title << " px";
        }
        EXPECT_EQ(defaults, expectedDefault);
    };
    makeSheet();
    for (const auto& [kind, title] : {std::pair{ImportSourceKind::obsidian, "Choose Vault Folder\u2026"},
                                      std::pair{ImportSourceKind::notion, "Choose .zip\u2026"},
                                      std::pair{ImportSourceKind::oneNote, "Choose Export Folder\u2026"}}) {
        controller().setKind(kind);
        checkButtons(title, {QString::fromUtf8(title)});
    }
    // The last argument of fakePlan() is what turns this plan into one that offers to open in
    // place; the second plan below leaves it at its default and gets the import button.
    nextPlan = [](const QString& source) { return testsupport::fakePlan(source, QStringLiteral("x"), 3, false); };
    toReview();
    checkButtons("in place", {QStringLiteral("Open in Place")});
    // The first plan is dropped before the next scan, and the importer made for that scan picks up
    // the new `nextPlan`.
    controller().discardPlan();
    nextPlan = [](const QString& source) { return testsupport::fakePlan(source, QStringLiteral("Imported/Fake"), 12); };
    toReview();
    checkButtons("copying", {QStringLiteral("Import 12 Notes")});
}

TEST_F(ImportViewTest, EscapeAndClosingFollowThePhase)
{
    openVault();
    // One row of the table: `reach` brings a fresh sheet into a phase, and the other fields say
    // what must hold right after Escape, before any further waiting.
    struct Case {
        const char* name;
        std::function<void()> reach;
        Phase after;
        bool stillOpen;
        bool stopRequested;
    };
    runGate = std::make_shared<testsupport::Gate>();
    const std::vector<Case> cases{
        {"choose closes", [] {}, Phase::choose, false, false},
        {"scanning goes back to choose", [this] {
             auto gate = std::make_shared<testsupport::Gate>();
             // The gate is captured by value, so it lives as long as the plan function does, even
             // after `reach` has returned.
             nextPlan = [gate](const QString& source) { gate->wait(); return testsupport::fakePlan(source); };
             controller().scan(QStringLiteral("/x"));
             // No settle() follows, unlike in toReview(), so Escape reaches the sheet before the
             // test has waited for the plan.
             gate->open();
         }, Phase::choose, true, false},
        {"review discards and closes", [this] { nextPlan = nullptr; toReview(); }, Phase::choose, false, false},
        {"running stops", [this] {
             nextPlan = nullptr;
             toReview();
             auto fake = std::make_shared<testsupport::FakeImportWorkspace>();
             // The run gets a fake workspace of its own that reports the test's vault as open, so
             // the controller can start without the confirm button.
             fake->openVault = Vault(root);
             controller().start(fake);
         }, Phase::running, true, true},
        {"failed starts over", [this] {
             // Throwing from the plan function is how a scan fails; settle() then lets the failure
             // reach the controller.
             nextPlan = [](const QString&) -> ImportPlan { throw ImportError::unreadableSource(QStringLiteral("No.")); };
             controller().scan(QStringLiteral("/x"));
             settle();
         }, Phase::choose, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own sheet, but `nextPlan` stays as the previous case left it. That is
        // why the review and running cases reset it to nullptr first.
        makeSheet();
        c.reach();
        // The spy is attached after `reach`, so it counts only what Escape causes. No finished
        // signal means the sheet is still open.
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        EXPECT_EQ(controller().phase(), c.after);
        EXPECT_EQ(finished.count() == 0, c.stillOpen);
        EXPECT_EQ(controller().stopRequested(), c.stopRequested);
        // The run held at its gate goes on to its end; the sheet is gone by then.
        runGate->open();
        sheet.reset();
        settle();
    }
}

TEST_F(ImportViewTest, TheFrameCannotCloseTheSheetWhileScanningOrRunning)
{
    openVault();
    makeSheet();
    auto gate = std::make_shared<testsupport::Gate>();
    // Waiting here holds the scan in its phase. The plan function has to run off the test's
    // thread, since the test itself opens the gate further down.
    nextPlan = [gate](const QString& source) { gate->wait(); return testsupport::fakePlan(source); };
    controller().scan(QStringLiteral("/x"));
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    // close() returns false when the sheet ignores the close event. The scan must go on untouched,
    // whereas Escape in the same phase gives it up and returns to the choose phase.
    EXPECT_FALSE(sheet->close());
    EXPECT_EQ(controller().phase(), Phase::scanning);
    gate->open();
    settle();
    EXPECT_EQ(controller().phase(), Phase::review);
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(ImportViewTest, ReviewShowsTilesAndTheConfirmButtonByThePlan)
{
    openVault();
    struct Case {
        const char* name;
        int notes;
        bool blocked;
        const char* confirm;
        bool enabled;
    };
    // The cases separate two things: a plan without notes can still be confirmed, while a blocking
    // issue disables the button however many notes there are. The first case also covers the
    // singular title.
    for (const Case& c : {Case{"one note", 1, false, "Import 1 Note", true}, Case{"no notes", 0, false, "Import 0 Notes", true},
                          Case{"blocked", 2, true, "Import 2 Notes", false}}) {
        SCOPED_TRACE(c.name);
        nextPlan = [c](const QString& source) {
            ImportPlan plan = testsupport::fakePlan(source, QStringLiteral("Imported/Fake"), c.notes);
            if (c.blocked)
                plan.issues.emplace_back(ImportIssue::Severity::blocking, QStringLiteral("Locked"), QStringLiteral("It is locked."));
            return plan;
        };
        makeSheet();
        toReview();
        QPushButton* confirm = sheet->footerButton(QString::fromUtf8(c.confirm));
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->isEnabled(), c.enabled);
        const auto tiles = sheet->findChildren<QWidget*>(QStringLiteral("importStatTile"));
        // Stops here if there are no tiles, because tiles[0] is read next.
        ASSERT_GE(tiles.size(), 1);
        EXPECT_EQ(tiles[0]->findChild<QLabel*>(QStringLiteral("value"))->text(), QString::number(c.notes));
        EXPECT_EQ(tiles[0]->findChild<QLabel*>(QStringLiteral("label"))->text(),
                  c.notes == 1 ? QStringLiteral("note") : QStringLiteral("notes"));
        // The size tile comes with bytes; the fake's items have 10 each.
        EXPECT_EQ(tiles.size(), c.notes > 0 ? 2 : 1);
        EXPECT_EQ(bool(sheet->findChild<QWidget*>(QStringLiteral("blockedNotice"))), c.blocked);
        EXPECT_EQ(bool(sheet->findChild<QWidget*>(QStringLiteral("showFiles"))), c.notes > 0);
        EXPECT_TRUE(sheet->footerButton(QStringLiteral("Back")));
        sheet.reset();
    }
}

TEST_F(ImportViewTest, RunWithStopShowsTheStopNoticeAndTheMoveOfferThatRaisesThePrompt)
{
    openVault();
    runGate = std::make_shared<testsupport::Gate>();
    // Stands in for the copying and is held by `runGate` until Stop has been pressed. It writes
    // one note, fails on the other and rewrites one link, which gives each section of the finished
    // page something to show.
    nextRun = [](const ImportPlan& plan, const Vault& vault, const NoteImporter::ProgressCallback& progress) {
        // A real file is written so that the destination folder exists and can later be moved to
        // the trash.
        testsupport::writeFile(vault.root() + u'/' + plan.destinationFolder + QStringLiteral("/Note 0.md"), "x");
        progress({1, 2, QStringLiteral("Note 0.md"), QStringLiteral("Copying")});
        ImportReport report(plan.importerName, plan.destinationFolder);
        report.notesWritten = 1;
        report.failures.emplace_back(QStringLiteral("Note 1.md"), QStringLiteral("It could not be read."));
        report.linksRewritten = 1;
        return report;
    };
    makeSheet();
    toReview();
    sheet->footerButton(QStringLiteral("Import 2 Notes"))->click();
    ASSERT_EQ(controller().phase(), Phase::running);
    QPushButton* stop = sheet->footerButton(QStringLiteral("Stop"));
    ASSERT_TRUE(stop);
    stop->click();
    // Looked up again by title instead of through `stop`, so the check also holds if the click
    // rebuilt the footer.
    EXPECT_FALSE(sheet->footerButton(QStringLiteral("Stop"))->isEnabled()) << "Stop can be pressed once";
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("stopNotice")));
    runGate->open();
    settle();
    ASSERT_EQ(controller().phase(), Phase::finished);
    EXPECT_TRUE(labelTexts(*sheet).contains(QStringLiteral("Import stopped")));
    EXPECT_TRUE(labelTexts(*sheet).contains(importtexts::failuresLabel(1)));
    EXPECT_TRUE(labelTexts(*sheet).contains(importtexts::rewrittenLine(1)));
    EXPECT_TRUE(sheet->findChild<ImportFailureList*>());
    ASSERT_TRUE(sheet->footerButton(QStringLiteral("Show in File Manager")));
    sheet->footerButton(QStringLiteral("Show in File Manager"))->click();
    // The path shown is the vault's root followed by the plan's destination folder.
    EXPECT_EQ(revealed, QStringList{root + QStringLiteral("/Imported/Fake")});

    auto* offer = sheet->findChild<QPushButton*>(QStringLiteral("moveOffer"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->text(), QStringLiteral("Move Imported/Fake to Trash\u2026"));
    // "Keep It" changes nothing; "Move to Trash" moves and the offer goes.
    for (const char* answer : {"Keep It", "Move to Trash"}) {
        SCOPED_TRACE(answer);
        offer = sheet->findChild<QPushButton*>(QStringLiteral("moveOffer"));
        ASSERT_TRUE(offer);
        offer->click();
        settle();
        auto* prompt = sheet->findChild<QMessageBox*>(QStringLiteral("cleanupPrompt"));
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->informativeText(), controller().cleanupPrompt());
        // The prompt's buttons are found by their text. The settle() before gives the prompt time
        // to appear, and the one after lets the answer take effect.
        for (QAbstractButton* button : prompt->buttons())
            if (button->text() == QString::fromUtf8(answer))
                button->click();
        settle();
        EXPECT_FALSE(controller().confirmingCleanup());
    }
    EXPECT_TRUE(controller().cleanupDone());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Imported/Fake")));
    settle();
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("moveOffer")));
    EXPECT_FALSE(sheet->footerButton(QStringLiteral("Show in File Manager"))) << "nothing left to show";
}

TEST_F(ImportViewTest, ListsKeepTheirHeightAndBuildOnlyRowsInView)
{
    // A plan without notes must still give a list of the full height, so the sheet does not change
    // size with its content.
    auto empty = std::make_shared<ImportPlan>(testsupport::fakePlan(QStringLiteral("/x"), QStringLiteral("I"), 0));
    ImportItemList none(empty);
    EXPECT_EQ(none.height(), ImportItemList::fixedHeight);
    auto big = std::make_shared<ImportPlan>(testsupport::fakePlan(QStringLiteral("/x"), QStringLiteral("I"), 50'000));
    ImportItemList many(big);
    // A list of 50,000 rows is shown at a normal size and must keep the same fixed height. With
    // uniform item sizes Qt measures one row and uses that size for the rest, which keeps a long
    // list quick to lay out.
    many.resize(600, ImportItemList::fixedHeight);
    many.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(many.height(), ImportItemList::fixedHeight);
    EXPECT_EQ(many.model()->rowCount(), 50'000);
    EXPECT_TRUE(many.uniformItemSizes());
    ImportTextList lines(QStringList{});
    EXPECT_EQ(lines.height(), ImportTextList::fixedHeight);
}

} // namespace
} // namespace vesk
