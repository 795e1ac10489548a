#include "Capture/CaptureFakes.h"
#include "Capture/CaptureUI.h"
#include "Capture/TemplatePicker.h"
#include "TestSupport/TestFiles.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QSemaphore>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

#include "Vault/CoordinatedIO.h"

#include <atomic>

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
        root = QFileInfo(path(u"vault"_qs)).canonicalFilePath();
        settings = std::make_unique<CaptureSettings>(path(u"settings.ini"_qs));
        controller = std::make_unique<CaptureController>(settings.get());
        workspace.vaultValue = Vault(root, SyncProvider::none);
        controller->setWorkspace(&workspace);
    }
    void put(const QString& relative, const QByteArray& text) { testsupport::writeFile(root + u'/' + relative, text); }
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
    FakeWorkspace workspace;
    std::unique_ptr<CaptureSettings> settings;
    std::unique_ptr<CaptureController> controller;
};

TEST_F(TemplatePickerTest, TheLastTemplateChosenIsPreviewedWhateverOrderTheReadsFinishIn)
{
    put(u"Templates/A.md"_qs, "alpha");
    put(u"Templates/B.md"_qs, "beta");
    const QString aURL = root + u"/Templates/A.md"_qs;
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
    picker->select(u"Templates/A.md"_qs);
    picker->select(u"Templates/B.md"_qs);
    ASSERT_TRUE(settled.wait());
    EXPECT_EQ(picker->previewText(), u"beta"_qs);
    releaseA.release();
    // A's late answer is dropped: it changes nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->previewText(), u"beta"_qs);
    EXPECT_EQ(picker->selection(), u"Templates/B.md"_qs);
}

TEST_F(TemplatePickerTest, ALongTemplateIsPreviewedShortenedAndAppliedWhole)
{
    // 20,009 characters: the title token lies beyond the preview's 20,000.
    put(u"Templates/Long.md"_qs, QByteArray(20000, 'x') + "{{title}}");
    put(u"Untitled.md"_qs, "taken");
    auto picker = open(TemplatePicker::Mode::create);
    EXPECT_TRUE(picker->previewTruncated());
    EXPECT_EQ(picker->previewText().size(), 20000);
    EXPECT_EQ(picker->plan(), u"Creates Untitled.md in the vault root."_qs);
    ASSERT_TRUE(picker->canApply());
    picker->apply();
    EXPECT_EQ(testsupport::readFile(root + u"/Untitled 2.md"_qs), QByteArray(20000, 'x') + "Untitled");
    EXPECT_EQ(picker->result(), QDialog::Accepted);
}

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
    cursor.setPosition(7);
    editor.setTextCursor(cursor);
    controller->onInsertIntoEditor = [&editor](const QString& text, std::optional<qsizetype> caret) {
        CaptureUI::insertIntoEditor(&editor, text, caret);
    };

    auto picker = open(TemplatePicker::Mode::insert);
    EXPECT_EQ(picker->plan(), u"Open a note first \u2014 stamping needs somewhere to put the text."_qs);
    EXPECT_FALSE(picker->canApply());
    workspace.selected = u"Standup.md"_qs;
    picker->setNewNoteName(u"ignored in insert mode"_qs);
    EXPECT_EQ(picker->plan(), u"Inserts at the caret in Standup."_qs);
    EXPECT_EQ(picker->previewText(), u"## Standup\n- \n"_qs);
    picker->apply();
    EXPECT_EQ(editor.toPlainText(), u"before ## Standup\n- \nafter"_qs);
    EXPECT_EQ(editor.textCursor().position(), 7 + int(u"## Standup\n- "_qs.size()));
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
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(qobject_cast<QListWidget*>(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(picker.selection(), u"Templates/Beta.md"_qs);
    while (!readDone())
        ASSERT_TRUE(settled.wait());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(editor.toPlainText(), u"[beta]"_qs);
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST_F(TemplatePickerTest, AnEmptyFolderOffersTheStarterTemplate)
{
    settings->setTemplateFolder(QString());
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
    EXPECT_GE(shown.find(u"Templates/"_qs).charFormat().fontWeight(), QFont::Bold);
    QSignalSpy settled(picker.get(), &TemplatePicker::settled);
    picker->createStarter();
    while (picker->loading() || !picker->selection() || picker->plan() == u"Reading the template\u2026"_qs)
        ASSERT_TRUE(settled.wait());
    ASSERT_EQ(picker->templates().size(), 1u);
    EXPECT_EQ(picker->templates()[0].relativePath, u"Templates/Daily.md"_qs);
}

} // namespace
