// The export sheet over a real workspace: the scope it starts with, the destination panel, what each key and
// button does in each step, closing while an export runs, and whole exports through the sheet with the real
// exporter.

#include "ExportFakes.h"
#include "WorkspaceFixture.h"

#include "Export/ExportNoticeBox.h"
#include "Export/ExportView.h"
#include "Model/Export/ExportController.h"
#include "Views/RootView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::exporttest;
using Phase = ExportController::Phase;

namespace {

// Front matter and body together, because the Markdown test compares both forms. The block from
// the first `---` line to the closing one is 21 bytes and the body 18, so an export with
// properties writes 39 bytes and one without writes only the body.
const QByteArray groceriesText = "---\ntags: [home]\n---\nMilk and [[Plan]]\n";

// Only visible buttons count, and a child is not visible until its window has been shown, so call
// this after `show()`. The text must match exactly, including the one-character ellipsis in
// "Choose Destination…". With no match the result is null, which some tests use to prove that a
// button is not offered in the current step.
QPushButton* buttonLabelled(const QWidget& sheet, const QString& text)
{
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

// A missing label gives a marker such as `<no exportSummary>`, so a renamed object shows up as a
// readable mismatch instead of a null dereference. Visibility is not checked: a hidden label still
// returns its text.
QString labelText(const QWidget& sheet, const char* name)
{
    const auto* label = sheet.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// The marker keeps a file that is missing or can't be opened distinct from one that was exported
// empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Gives each test an open vault with two notes, one at the top and one in a subfolder. Tests build
// their own sheet on it through `answering()`, then read back from the fields below what the sheet
// asked of the desktop.
class ExportViewTest : public testsupport::WorkspaceFixture {
protected:
    ExportViewTest() : WorkspaceFixture(QStringLiteral("export-view")) {}

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        root = makeVaultFolder(QStringLiteral("Notes"));
        // Both notes must be on disk before the workspace opens the folder, since the wait below
        // counts exactly these two.
        testsupport::writeFile(root + QStringLiteral("/Groceries.md"), groceriesText);
        testsupport::writeFile(root + QStringLiteral("/Home/Plan.md"), "The plan\n");
        QDir().mkpath(path(QStringLiteral("out")));
        workspace = std::make_unique<Workspace>(quickOptions());
        ASSERT_TRUE(workspace->open(root));
        // A successful `open()` is not taken to mean that the notes are listed. The wait runs the
        // event loop until both are there, for 30 seconds at most, so that tests can rely on the
        // selection and on summaries such as "2 notes".
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->notes().size() == 2; }, 30000));
    }
    void TearDown() override
    {
        // The workspace goes first, so `settle()` runs once nothing in the fixture holds it any
        // longer.
        workspace.reset();
        settle();
    }

    // Seams whose folder panel answers `folder` (absent: dismissed) and records what it was asked.
    ExportView::Seams answering(std::optional<QString> folder)
    {
        ExportView::Seams seams;
        // The request is recorded first, then the hook runs, then the answer is returned. Whatever
        // the hook changes therefore happens while the sheet still believes the panel is open. The
        // lambda holds `this`, so a sheet must not outlive the fixture; the tests keep theirs as
        // locals.
        seams.chooseFolder = [this, folder](QWidget*, const ExportView::FolderPanel& panel) {
            panels.push_back(panel);
            if (beforeAnswer)
                beforeAnswer();
            return folder;
        };
        seams.showInFileManager = [this](const QString& shown) { revealed << shown; };
        return seams;
    }

    QString root;
    std::unique_ptr<Workspace> workspace;
    // One entry per panel the sheet opened, so the size tells whether and how often it asked.
    // Entries pile up across sheets within a test, and a test that loops has to clear them.
    std::vector<ExportView::FolderPanel> panels;
    // Empty unless a test sets it; `answering()` looks it up when the panel is asked for, so it
    // may be set after the sheet was built.
    std::function<void()> beforeAnswer;
    QStringList revealed;
};

TEST_F(ExportViewTest, FirstShowingPicksTheScopeFromTheSelectionAndLaterShowingsKeepTheUsers)
{
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "a note selected" : "nothing selected");
        // Set on both passes, because the first pass ends with Groceries.md selected and would
        // otherwise leak that into the next sheet.
        workspace->setSelection(selected ? std::optional(QStringLiteral("Groceries.md")) : std::nullopt);
        ExportView sheet(workspace.get(), nullptr, answering(std::nullopt));
        sheet.show();
        EXPECT_TRUE(sheet.controller()->prepared());
        EXPECT_EQ(sheet.controller()->scope(), selected ? ExportScope::note : ExportScope::vault);
        auto* noteSegment = sheet.findChild<QPushButton*>(QStringLiteral("exportScopeNote"));
        ASSERT_TRUE(noteSegment);
        EXPECT_EQ(noteSegment->text(), selected ? QStringLiteral("This note — Groceries") : QStringLiteral("This note"));
        EXPECT_EQ(noteSegment->isChecked(), selected);

        // The user's choice is made to disagree with the selection that follows. With Groceries.md
        // selected, a sheet that picked its scope afresh on the second `show()` would land on the
        // note, as the second pass shows for a first showing, so `vault` can only come from the
        // remembered choice.
        sheet.findChild<QPushButton*>(QStringLiteral("exportScopeVault"))->click();
        sheet.hide();
        workspace->setSelection(QStringLiteral("Groceries.md"));
        sheet.show();
        EXPECT_EQ(sheet.controller()->scope(), ExportScope::vault) << "a later showing leaves the scope to the user";
        EXPECT_EQ(labelText(sheet, "exportSummary"), QStringLiteral("2 notes → Notes/ as Markdown"));
    }
}

TEST_F(ExportViewTest, TheFolderPanelStartsInDownloadsAndADismissedPanelChangesNothing)
{
    // The desktop's Downloads folder is where its user-dirs file says.
    const QString config = path(QStringLiteral("config"));
    // Only the path is fixed here. Each row below creates or removes the folder itself, so the
    // rows don't depend on their order.
    const QString downloads = path(QStringLiteral("Fetched"));
    QDir().mkpath(config);
    testsupport::writeFile(config + QStringLiteral("/user-dirs.dirs"),
                           "XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    // `qgetenv` gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore at the end tests for null, so it can tell the two apart and leave the
    // environment as it was for later tests.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());

    struct Row {
        const char* name;
        bool exists;
        QString start;
    };
    // The configuration names the same folder in both rows. In the second it does not exist on
    // disk, and the panel is then expected to get an empty start folder instead of a dead path.
    const Row rows[] = {{"Downloads exists", true, downloads}, {"no Downloads folder", false, QString()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.exists)
            QDir().mkpath(downloads);
        else
            QDir(downloads).removeRecursively();
        panels.clear();
        ExportView sheet(workspace.get(), nullptr, answering(std::nullopt));
        auto engine = std::make_shared<FakeEngine>();
        // The fake engine counts its calls, which lets the end of the row show that a dismissed
        // panel started neither kind of export.
        useFake(*sheet.controller(), engine);
        sheet.show();
        buttonLabelled(sheet, QStringLiteral("Choose Destination…"))->click();
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0].startFolder, row.start);
        EXPECT_EQ(panels[0].prompt, QStringLiteral("Export Here"));
        EXPECT_EQ(panels[0].message,
                  QStringLiteral("Choose where to put the \"Notes\" folder. Nothing already in that folder is overwritten."));
        EXPECT_EQ(sheet.controller()->phase(), Phase::configure);
        EXPECT_EQ(engine->vaultCalls.load() + engine->noteCalls.load(), 0);
    }
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST_F(ExportViewTest, ADestinationInsideTheVaultFailsWithTheExportersSentence)
{
    // No fake is put in here, so the refusal and its wording come from the real exporter. The
    // `Exports` folder is never created by the test, which is what makes the existence check
    // further down meaningful.
    ExportView sheet(workspace.get(), nullptr, answering(root + QStringLiteral("/Exports")));
    sheet.show();
    buttonLabelled(sheet, QStringLiteral("Choose Destination…"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.controller()->phase() == Phase::failed; }, 30000));
    EXPECT_EQ(labelText(sheet, "exportFailure"),
              QStringLiteral("An export can't go inside the vault it exports, and \"Exports\" is inside it. Choose a "
                             "folder outside the vault."));
    EXPECT_EQ(labelText(sheet, "exportHeaderTitle"), QStringLiteral("Export didn't finish"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Exports")));
    // Escape presses Start Over after a failure.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.controller()->phase(), Phase::configure);
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(ExportViewTest, ANoteThatWentAwayWhileThePanelWasOpenEndsInTheFailedStep)
{
    workspace->setSelection(QStringLiteral("Groceries.md"));
    ExportView sheet(workspace.get(), nullptr, answering(path(QStringLiteral("out"))));
    auto engine = std::make_shared<FakeEngine>();
    useFake(*sheet.controller(), engine);
    sheet.show();
    ASSERT_EQ(sheet.controller()->scope(), ExportScope::note);
    // The selection is cleared after the sheet has settled on the note scope but before it gets
    // its folder, so the sheet has to look at the note again once the panel answers.
    beforeAnswer = [this] { workspace->setSelection(std::nullopt); };
    buttonLabelled(sheet, QStringLiteral("Choose Destination…"))->click();
    // Checked without any wait: the failure is already in place when the click returns, before an
    // engine is involved.
    EXPECT_EQ(sheet.controller()->phase(), Phase::failed);
    EXPECT_EQ(labelText(sheet, "exportFailure"), ExportSheetTexts::noteGoneMessage());
    settle();
    EXPECT_EQ(engine->vaultCalls.load() + engine->noteCalls.load(), 0);
}

TEST_F(ExportViewTest, EscapeAndClosingFollowTheStep)
{
    // Configure: Escape is Cancel and closes the sheet.
    {
        ExportView sheet(workspace.get(), nullptr, answering(std::nullopt));
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    // Running: Escape stops the export and keeps the sheet; the button turns to a disabled "Stopping".
    {
        ExportView sheet(workspace.get(), nullptr, answering(path(QStringLiteral("out"))));
        auto engine = std::make_shared<FakeEngine>();
        auto gate = std::make_shared<Gate>();
        // The fake export blocks at the gate, and nothing in this test opens it, so only the stop
        // token ends the wait. It then throws the cancellation error; `/never` would show up as a
        // result only if the gate were passed without a stop.
        engine->vaultWork = [gate](const Exporter::ProgressCallback&, std::stop_token stop) -> QString {
            if (gate->wait(stop))
                throw ExportError::cancelled();
            return QStringLiteral("/never");
        };
        useFake(*sheet.controller(), engine);
        sheet.show();
        buttonLabelled(sheet, QStringLiteral("Choose Destination…"))->click();
        ASSERT_EQ(sheet.controller()->phase(), Phase::running);
        // The running phase begins with the click, but the work may not have got going yet.
        // Waiting until it sits at the gate makes sure that Escape interrupts an export that has
        // really begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting(); }, 30000));
        EXPECT_EQ(labelText(sheet, "exportBuilding"), QStringLiteral("Building the markdown."));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible());
        // The stopping state is short-lived, so it is checked before the next wait lets the export
        // come to its end.
        EXPECT_TRUE(sheet.controller()->stopping());
        QPushButton* stopping = buttonLabelled(sheet, QStringLiteral("Stopping"));
        ASSERT_TRUE(stopping);
        EXPECT_FALSE(stopping->isEnabled());
        EXPECT_EQ(sheet.findChild<ExportNoticeBox*>(QStringLiteral("exportRunningNotice"))->title(),
                  QStringLiteral("Stopping"));
        // A cancelled export ends in the finished phase, not the failed one; the header and
        // headline tell it apart from a success, and there is no folder to show.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.controller()->phase() == Phase::finished; }, 30000));
        EXPECT_EQ(labelText(sheet, "exportHeaderTitle"), QStringLiteral("Export cancelled"));
        EXPECT_EQ(labelText(sheet, "exportFinishedHeadline"), QStringLiteral("Export cancelled"));
        EXPECT_FALSE(buttonLabelled(sheet, QStringLiteral("Show in File Manager")));
        // Finished: nothing is the cancel action, so Escape leaves the sheet as it is.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.controller()->phase(), Phase::finished);
    }
    // Closing the sheet while an export runs stops the export.
    {
        auto engine = std::make_shared<FakeEngine>();
        auto gate = std::make_shared<Gate>();
        engine->vaultWork = [gate](const Exporter::ProgressCallback&, std::stop_token stop) -> QString {
            if (gate->wait(stop))
                throw ExportError::cancelled();
            return QStringLiteral("/never");
        };
        ExportView sheet(workspace.get(), nullptr, answering(path(QStringLiteral("out"))));
        useFake(*sheet.controller(), engine);
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.show();
        buttonLabelled(sheet, QStringLiteral("Choose Destination…"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting(); }, 30000));
        // Closing hides the sheet at once and emits `finished` a single time, although the export
        // is still held at the gate.
        sheet.close();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(finished.count(), 1);
        // The sheet is still alive here, merely hidden, so the stop the engine sees comes from
        // closing it and not from its destructor.
        settle();
        EXPECT_TRUE(engine->stopSeen.load()) << "closing the sheet reached the exporter";
    }
}

TEST_F(ExportViewTest, AMarkdownExportThroughTheSheetSaysByteForByteOnlyWhenItIs)
{
    struct Row {
        const char* name;
        bool properties;
        QByteArray written;
        const char* title;
    };
    const Row rows[] = {
        {"with properties", true, groceriesText, "Your notes, byte for byte"},
        {"without properties", false, "Milk and [[Plan]]\n", "Your notes, without their properties"},
    };
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, `out1` and then `out2`, so the second export doesn't meet the
        // first one's `Notes` folder and the result path can be checked exactly.
        const QString out = path(QStringLiteral("out%1").arg(++run));
        QDir().mkpath(out);
        // The list belongs to the fixture and is compared as a whole below, so entries from the
        // previous row have to go.
        revealed.clear();
        ExportView sheet(workspace.get(), nullptr, answering(out));
        sheet.show();
        auto* properties = sheet.findChild<QCheckBox*>(QStringLiteral("exportIncludeFrontmatter"));
        ASSERT_TRUE(properties && properties->isVisible());
        // Clicking only on a difference keeps the test independent of the checkbox's starting
        // state, and going through the click checks that the checkbox reaches the controller.
        if (properties->isChecked() != row.properties)
            properties->click();
        EXPECT_EQ(sheet.controller()->includeFrontmatter(), row.properties);
        buttonLabelled(sheet, QStringLiteral("Choose Destination…"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.controller()->phase() == Phase::finished; }, 30000));
        ASSERT_EQ(sheet.controller()->result(), out + QStringLiteral("/Notes"));
        EXPECT_EQ(readAll(out + QStringLiteral("/Notes/Groceries.md")), row.written);
        // This note has no properties, so it is the same in both rows; it also shows that the
        // subfolder is kept.
        EXPECT_EQ(readAll(out + QStringLiteral("/Notes/Home/Plan.md")), QByteArray("The plan\n"));
        EXPECT_EQ(labelText(sheet, "exportResultName"), QStringLiteral("Notes"));
        EXPECT_EQ(sheet.findChild<ExportNoticeBox*>(QStringLiteral("exportFinishedNotice"))->title(),
                  QString::fromUtf8(row.title));
        QPushButton* show = buttonLabelled(sheet, QStringLiteral("Show in File Manager"));
        ASSERT_TRUE(show);
        EXPECT_EQ(show->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        show->click();
        // The folder handed over is the exported `Notes` itself, not the destination the user
        // picked.
        EXPECT_EQ(revealed, QStringList{out + QStringLiteral("/Notes")});
        // Start Over keeps the choices.
        buttonLabelled(sheet, QStringLiteral("Start Over"))->click();
        EXPECT_EQ(sheet.controller()->phase(), Phase::configure);
        EXPECT_EQ(sheet.controller()->includeFrontmatter(), row.properties);
    }
}

// The folder panel takes the keyboard and goes; the sheet takes it back, and once the export is finished
// Return presses Done and the sheet closes. Without a window manager nobody else gives it back.
TEST_F(ExportViewTest, AfterTheFolderPanelTheKeyboardComesBackAndReturnPressesDone)
{
    const QString out = path(QStringLiteral("out-keys"));
    QDir().mkpath(out);
    ExportView sheet(workspace.get(), nullptr, answering(out));
    beforeAnswer = [&sheet] {
        QWidget panel; // stands in for the folder panel: a window of its own with the keyboard
        panel.resize(200, 100);
        panel.show();
        panel.activateWindow();
        // A fatal assertion inside a lambda leaves only the lambda. The test would go on after a
        // failure here, though it is still recorded as failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.hide();
        QCoreApplication::processEvents();
        // Makes sure the sheet has really lost the keyboard. Without this, the later wait for an
        // active sheet could pass although the sheet had done nothing to get it back.
        EXPECT_NE(QApplication::activeWindow(), &sheet);
    };
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // "Choose Destination…"
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.controller()->phase() == Phase::finished; }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Return is sent to whatever has the focus, so this check is what ties the key press below to
    // the Done button.
    EXPECT_EQ(QApplication::focusWidget(), buttonLabelled(sheet, QStringLiteral("Done")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(ExportViewTest, TheMainWindowPresentsTheSheetWhileShowExportIsSet)
{
    RootView rootView(workspace.get(), nullptr);
    // Setting the property is enough to present the sheet: it is expected to exist and be visible
    // straight away, with no event loop run in between.
    workspace->setProperty("showExport", true);
    ExportView* sheet = rootView.exportSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClick(sheet, Qt::Key_Escape); // Cancel in the configure step
    EXPECT_FALSE(workspace->property("showExport").toBool()) << "the sheet's dismissal clears the flag";
    EXPECT_FALSE(rootView.exportSheet());
    // A second presentation is a fresh sheet with a fresh controller.
    workspace->setProperty("showExport", true);
    ASSERT_TRUE(rootView.exportSheet());
    // Only the old address is compared. The first sheet has been dismissed by now, so its pointer
    // must not be followed any more.
    EXPECT_NE(rootView.exportSheet(), sheet);
    EXPECT_EQ(rootView.exportSheet()->controller()->phase(), Phase::configure);
    rootView.exportSheet()->close();
    EXPECT_FALSE(workspace->property("showExport").toBool());
    // Objects released with `deleteLater()` normally wait for an event loop. This carries out such
    // deletions now, while the root view and the workspace are both still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ExportViewTest, WithoutAVaultTheSheetOffersToChooseOneAndCannotExport)
{
    // A workspace that never opened a vault, used in place of the fixture's own.
    Workspace empty(quickOptions());
    ExportView sheet(&empty, nullptr, answering(path(QStringLiteral("out"))));
    auto engine = std::make_shared<FakeEngine>();
    useFake(*sheet.controller(), engine);
    QSignalSpy asked(&empty, &Workspace::vaultChoiceRequested);
    sheet.show();
    EXPECT_TRUE(sheet.findChild<ExportNoticeBox*>(QStringLiteral("exportNoVault"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QLabel*>(QStringLiteral("exportSummary"))->isVisible());
    QPushButton* choose = buttonLabelled(sheet, QStringLiteral("Choose Destination…"));
    ASSERT_TRUE(choose);
    EXPECT_FALSE(choose->isEnabled());
    // Called directly because a disabled button ignores clicks. The method has to refuse by
    // itself, so that any other route to it opens no panel and leaves the step unchanged.
    sheet.chooseDestinationAndStart();
    EXPECT_TRUE(panels.empty()) << "no folder panel without a vault";
    EXPECT_EQ(sheet.controller()->phase(), Phase::configure);

    sheet.findChild<QPushButton*>(QStringLiteral("exportChooseVault"))->click();
    ASSERT_EQ(asked.count(), 1);
    // First emission, first argument: the sheet asks through the workspace's signal and states no
    // preference about the vault's location.
    EXPECT_EQ(asked.at(0).at(0).value<Workspace::VaultLocationPreference>(),
              Workspace::VaultLocationPreference::noPreference);
}
