/*
 * Drives TemplatePicker over real files in a temporary vault, from listing the templates through
 * previewing one to creating a note or inserting text. The list and each template's text arrive
 * asynchronously, so the tests wait for the settled signal and then check the picker's state,
 * since one signal does not say which step has finished. Applied text ends up in a new file in the
 * vault or passes through the controller's onInsertIntoEditor callback into a QTextEdit.
 */
#include "Capture/CaptureFakes.h"
#include "Capture/CaptureUI.h"
#include "Capture/TemplatePicker.h"
#include "TestSupport/TestFiles.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStyle>
#include <QSemaphore>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

#include "Vault/CoordinatedIO.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::FakeWorkspace;
using vesk::testsupport::TempDirTest;

namespace {

class TemplatePickerTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(u"vault/Templates"_qs));
        // The folder has to exist by now, because canonicalFilePath returns an empty string for a
        // missing path. It also resolves symbolic links in the temporary directory's path.
        root = QFileInfo(path(u"vault"_qs)).canonicalFilePath();
        settings = std::make_unique<CaptureSettings>(path(u"settings.ini"_qs));
        controller = std::make_unique<CaptureController>(settings.get());
        workspace.vaultValue = Vault(root, SyncProvider::none);
        controller->setWorkspace(&workspace);
    }
    void put(const QString& relative, const QByteArray& text) { testsupport::writeFile(root + u'/' + relative, text); }
    // Returns a picker that is ready to check: listed, and with the first template's text read if
    // there is one. The loop tests the state before each wait, so a step that has already finished
    // is not waited for.
    std::unique_ptr<TemplatePicker> open(TemplatePicker::Mode mode, TemplatePicker::Reader reader = {})
    {
        auto picker = std::make_unique<TemplatePicker>(controller.get(), mode, nullptr, std::move(reader));
        QSignalSpy settled(picker.get(), &TemplatePicker::settled);
        // The list, then the first template's read.
        while (picker->loading() || (picker->selection() && picker->plan() == u"Reading the template\u2026"_qs))
            settled.wait();
        return picker;
    }

    QString root;
    // Declared before the controller, which keeps a pointer to it; members are destroyed in
    // reverse order, so the controller goes first.
    FakeWorkspace workspace;
    std::unique_ptr<CaptureSettings> settings;
    std::unique_ptr<CaptureController> controller;
};

TEST_F(TemplatePickerTest, TheLastTemplateChosenIsPreviewedWhateverOrderTheReadsFinishIn)
{
    put(u"Templates/A.md"_qs, "alpha");
    put(u"Templates/B.md"_qs, "beta");
    const QString aURL = root + u"/Templates/A.md"_qs;
    // Off while the picker opens, since A is read then too and open() would wait on it. It is
    // atomic because the reader runs on a pool thread while the test changes it.
    std::atomic<bool> holdA = false;
    QSemaphore releaseA;
    auto picker = open(TemplatePicker::Mode::create, [&](const QString& url) {
        if (url == aURL && holdA)
            releaseA.acquire(); // A's read finishes only after B's
        return CoordinatedIO::read(url);
    });
    ASSERT_EQ(picker->templates().size(), 2u);
    EXPECT_EQ(picker->previewText(), u"alpha"_qs); // a new sheet starts on the first template
    QSignalSpy settled(picker.get(), &TemplatePicker::settled);
    picker->select(u"Templates/B.md"_qs);
    ASSERT_TRUE(settled.wait());
    holdA = true;
    // A's read now blocks on the semaphore while B is chosen after it, so the signal awaited next
    // comes from B's read.
    picker->select(u"Templates/A.md"_qs);
    picker->select(u"Templates/B.md"_qs);
    ASSERT_TRUE(settled.wait());
    EXPECT_EQ(picker->previewText(), u"beta"_qs);
    // Must come before waitForDone, which would otherwise wait forever for the blocked read.
    releaseA.release();
    // A's late answer is dropped: it changes nothing.
    QThreadPool::globalInstance()->waitForDone();
    // waitForDone only ends the worker; its answer still has to be delivered to this thread.
    // Without this step the checks below would pass before the late answer had been offered at
    // all.
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->previewText(), u"beta"_qs);
    EXPECT_EQ(picker->selection(), u"Templates/B.md"_qs);
}

TEST_F(TemplatePickerTest, ALongTemplateIsPreviewedShortenedAndAppliedWhole)
{
    // 20,009 characters: the title token lies beyond the preview's 20,000.
    put(u"Templates/Long.md"_qs, QByteArray(20000, 'x') + "{{title}}");
    // Occupies the default name. The plan still names Untitled.md, while apply() moves on to
    // "Untitled 2.md" and the title token becomes plain "Untitled", without the number.
    put(u"Untitled.md"_qs, "taken");
    auto picker = open(TemplatePicker::Mode::create);
    EXPECT_TRUE(picker->previewTruncated());
    EXPECT_EQ(picker->previewText().size(), 20000);
    EXPECT_EQ(picker->plan(), u"Creates Untitled.md in the vault root."_qs);
    ASSERT_TRUE(picker->canApply());
    picker->apply();
    // Comparing the whole file shows that the text was taken from the template and not from the
    // shortened preview, which ends before the token.
    EXPECT_EQ(testsupport::readFile(root + u"/Untitled 2.md"_qs), QByteArray(20000, 'x') + "Untitled");
    EXPECT_EQ(picker->result(), QDialog::Accepted);
}

// The boundary case: 20,000 characters fit, and shortening starts only beyond that.
TEST_F(TemplatePickerTest, ExactlyTheLimitIsNotShortened)
{
    put(u"Templates/Full.md"_qs, QByteArray(20000, 'y'));
    auto picker = open(TemplatePicker::Mode::create);
    EXPECT_FALSE(picker->previewTruncated());
    EXPECT_EQ(picker->previewText().size(), 20000);
}

TEST_F(TemplatePickerTest, InsertingPutsTheCaretAtTheCursorTokenAndUndoesInOneStep)
{
    put(u"Templates/Meeting.md"_qs, "## {{title}}\n- {{cursor}}\n");
    put(u"Standup.md"_qs, "before after");
    QTextEdit editor;
    editor.setPlainText(u"before after"_qs);
    QTextCursor cursor = editor.textCursor();
    // Position 7 lies just after "before ", so the insertion falls between the two words.
    cursor.setPosition(7);
    editor.setTextCursor(cursor);
    controller->onInsertIntoEditor = [&editor](const QString& text, std::optional<qsizetype> caret) {
        CaptureUI::insertIntoEditor(&editor, text, caret);
    };

    auto picker = open(TemplatePicker::Mode::insert);
    // Without a selected note insert mode has no target: the plan explains that and applying stays
    // disabled.
    EXPECT_EQ(picker->plan(), u"Open a note first \u2014 stamping needs somewhere to put the text."_qs);
    EXPECT_FALSE(picker->canApply());
    workspace.selected = u"Standup.md"_qs;
    picker->setNewNoteName(u"ignored in insert mode"_qs);
    EXPECT_EQ(picker->plan(), u"Inserts at the caret in Standup."_qs);
    // The title comes from the selected note, not from the new note name set above, and the cursor
    // token leaves no text behind.
    EXPECT_EQ(picker->previewText(), u"## Standup\n- \n"_qs);
    picker->apply();
    EXPECT_EQ(editor.toPlainText(), u"before ## Standup\n- \nafter"_qs);
    // The text ahead of the token is 13 characters long (10 for the heading, 1 line break, 2 for
    // the dash and space), so the caret lands at 7 + 13 = 20.
    EXPECT_EQ(editor.textCursor().position(), 7 + int(u"## Standup\n- "_qs.size()));
    // A single undo has to remove the whole insertion, so it must have been made as one edit.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), u"before after"_qs);
}

// A keyboard user chooses the template: the list has the keyboard once it arrives in the opened sheet, Down
// moves to the next template, and Return inserts that one.
TEST_F(TemplatePickerTest, DownThenReturnInsertsTheSecondTemplate)
{
    put(u"Templates/Alpha.md"_qs, "[alpha]{{cursor}}");
    put(u"Templates/Beta.md"_qs, "[beta]{{cursor}}");
    put(u"Standup.md"_qs, "");
    // Selected before the picker opens, because canApply() also needs a target note; with one
    // present it can serve below as the sign that the template's text has been read.
    workspace.selected = u"Standup.md"_qs;
    QTextEdit editor;
    controller->onInsertIntoEditor = [&editor](const QString& text, std::optional<qsizetype> caret) {
        CaptureUI::insertIntoEditor(&editor, text, caret);
    };
    TemplatePicker picker(controller.get(), TemplatePicker::Mode::insert);
    QSignalSpy settled(&picker, &TemplatePicker::settled);
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    const auto readDone = [&picker] { return picker.canApply(); };
    while (picker.loading() || !readDone())
        ASSERT_TRUE(settled.wait());
    ASSERT_EQ(picker.selection(), u"Templates/Alpha.md"_qs);
    // Checked separately because the next lines dereference the focus widget.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(qobject_cast<QListWidget*>(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(picker.selection(), u"Templates/Beta.md"_qs);
    // The selection moves at once but Beta's text is read afterwards, so Return has to wait until
    // there is something to insert.
    while (!readDone())
        ASSERT_TRUE(settled.wait());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(editor.toPlainText(), u"[beta]"_qs);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST_F(TemplatePickerTest, AnEmptyFolderOffersTheStarterTemplate)
{
    settings->setTemplateFolder(QString());
    // SetUp created this folder, so it is removed to reach the state in which the picker offers a
    // starter.
    QDir(root + u"/Templates"_qs).removeRecursively();
    auto picker = open(TemplatePicker::Mode::insert);
    EXPECT_TRUE(picker->templates().empty());
    EXPECT_EQ(picker->plan(), std::nullopt);
    // The folder's name in bold, without the asterisks around it.
    auto* help = picker->findChild<QLabel*>(QStringLiteral("templateHelp"));
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->textFormat(), Qt::RichText);
    QTextDocument shown;
    shown.setHtml(help->text());
    EXPECT_EQ(shown.toPlainText(), u"Templates are plain Markdown files in Templates/ inside your vault. Vesk can make "
                                   u"the folder and put a starter template in it."_qs);
    // find() returns a cursor selecting the first match, so this reads the weight of the folder's
    // name itself; anything at least bold passes.
    EXPECT_GE(shown.find(u"Templates/"_qs).charFormat().fontWeight(), QFont::Bold);
    QSignalSpy settled(picker.get(), &TemplatePicker::settled);
    picker->createStarter();
    // Creating the starter sets off a new listing and then a read of its text, so all three
    // conditions have to clear.
    while (picker->loading() || !picker->selection() || picker->plan() == u"Reading the template\u2026"_qs)
        ASSERT_TRUE(settled.wait());
    ASSERT_EQ(picker->templates().size(), 1u);
    EXPECT_EQ(picker->templates()[0].relativePath, u"Templates/Daily.md"_qs);
}

} // namespace

// The selected row's document icon is drawn in the selection's text colour, readable on the highlight; the
// other rows keep the icon as it is. (A black square stands in for the theme's dark document symbol.)
TEST_F(TemplatePickerTest, TheSelectedRowsIconTakesTheSelectionsTextColour)
{
    put(u"Templates/Alpha.md"_qs, "alpha");
    put(u"Templates/Beta.md"_qs, "beta");
    TemplatePicker picker(controller.get(), TemplatePicker::Mode::create);
    QSignalSpy settled(&picker, &TemplatePicker::settled);
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    while (picker.loading())
        ASSERT_TRUE(settled.wait());
    auto* list = picker.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    QPixmap black(64, 64);
    black.fill(Qt::black);
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setIcon(QIcon(black));
    list->setCurrentRow(0);
    // The expected colour is taken from the palette's Active group, so the list needs the focus in
    // an active window when it is painted.
    list->setFocus();

    // The viewport is grabbed, not the whole list, because visualItemRect gives its coordinates
    // relative to the viewport.
    const QImage image = list->viewport()->grab().toImage();
    const QColor highlightedText = list->palette().color(QPalette::Active, QPalette::HighlightedText);
    const int iconSide = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    // Pixels of the icon's place at the start of a row: how many are dark, how many in the selection's text colour.
    const auto iconPixels = [&](int row) {
        // Scans the icon's width plus 6 pixels for the space before it. A pixel matches the text
        // colour when its three channel differences add up to less than 40: against white, (245,
        // 245, 245) differs by 30 and counts, (240, 240, 240) differs by 45 and does not.
        const QRect rect = list->visualItemRect(list->item(row));
        int dark = 0;
        int light = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x < rect.left() + iconSide + 6 && x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                dark += pixel.lightness() < 60;
                light += std::abs(pixel.red() - highlightedText.red()) + std::abs(pixel.green() - highlightedText.green())
                             + std::abs(pixel.blue() - highlightedText.blue())
                         < 40;
            }
        }
        return std::pair{dark, light};
    };
    const auto [selectedDark, selectedLight] = iconPixels(0);
    const auto [otherDark, otherLight] = iconPixels(1);
    // Asking for half the icon's area leaves room for scaling and soft edges; with a 16-pixel
    // icon, more than 128 of 256 pixels must be dark.
    EXPECT_GT(otherDark, iconSide * iconSide / 2) << "the unselected row's icon is drawn as it is";
    EXPECT_EQ(selectedDark, 0) << "the selected row's icon stays dark on the highlight";
    EXPECT_GT(selectedLight, iconSide * iconSide / 2);
}
