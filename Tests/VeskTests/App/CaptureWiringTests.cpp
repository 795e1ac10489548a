// Quick capture as the application wires it: the Capture menu of every main window, the panel behind it, and
// the vault session told when a capture setting changes.

#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "Capture/CaptureUI.h"
#include "Editor/MarkdownTextView.h"
#include "Model/Capture/CaptureController.h"
#include "Model/Session/VaultSession.h"

#include "AppTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::apptest;

namespace {

// Builds on the temporary vault and settings of the shared fixture, and adds what a whole
// application needs to run without a tray or a person answering dialogs.
class CaptureWiringTest : public AppTest {
protected:
    VeskApp::Options appOptions()
    {
        VeskApp::Options o;
        o.workspace = workspaceOptions();
        o.delegate.trayAvailable = false;
        o.assistant = std::make_shared<AssistantCommands>();
        // An empty optional means that no folder was chosen, so no real folder dialog can hold up
        // a test.
        o.chooseFolder = [](Workspace::VaultLocationPreference) { return std::optional<QString>(); };
        return o;
    }
};

// Matches the whole title exactly, ellipsis included, and gives nullptr when nothing fits. The
// menu itself must not be null.
QAction* item(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

TEST_F(CaptureWiringTest, TheCaptureMenuDrivesThePanelAndTheDailyNotes)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}});
    VeskApp app(appOptions());
    ASSERT_TRUE(app.workspace().open(vault));
    MainWindow* window = app.start();
    auto* menu = window->menuBar()->findChild<QMenu*>(QStringLiteral("captureMenu"));
    ASSERT_NE(menu, nullptr);
    // An empty key sequence in the table is an expectation too: that entry must have no shortcut.
    const struct {
        const char* title;
        QKeySequence shortcut;
    } items[] = {
        {"Quick Capture", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {"Today's Daily Note", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {"Yesterday's Daily Note", QKeySequence()},
        {"Tomorrow's Daily Note", QKeySequence()},
        {"Previous Daily Note", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft)},
        {"Next Daily Note", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight)},
        {"Insert Template\u2026", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
    };
    for (const auto& i : items) {
        QAction* action = item(menu, QString::fromUtf8(i.title));
        ASSERT_NE(action, nullptr) << i.title;
        EXPECT_EQ(action->shortcut(), i.shortcut) << i.title;
        EXPECT_TRUE(action->isEnabled()) << i.title;
    }

    // Quick Capture toggles the panel and keeps the draft.
    item(menu, u"Quick Capture"_qs)->trigger();
    EXPECT_TRUE(app.capture().isShowing());
    ASSERT_NE(app.capture().panel(), nullptr);
    EXPECT_TRUE(app.capture().panel()->isVisible());
    app.capture().setDraft(u"kept"_qs);
    item(menu, u"Quick Capture"_qs)->trigger();
    EXPECT_FALSE(app.capture().panel()->isVisible());
    EXPECT_EQ(app.capture().draft(), u"kept"_qs);

    // Today's daily note asks first, on the main window.
    item(menu, u"Today's Daily Note"_qs)->trigger();
    // The question may appear after the trigger has returned, so the test runs the event loop
    // until it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.captureUI().dailyQuestion() != nullptr; }));
    EXPECT_EQ(app.captureUI().dailyQuestion()->parentWidget(), window);

    item(menu, u"Insert Template\u2026"_qs)->trigger();
    ASSERT_NE(app.captureUI().picker(), nullptr);
    EXPECT_EQ(app.captureUI().picker()->mode(), TemplatePicker::Mode::insert);
    EXPECT_EQ(app.captureUI().picker()->size(), QSize(720, 480));
}

// The picker is a dialog of the window it was opened on; Insert and Return stamp the template at the caret of
// that window's editor, every time, and Escape inserts nothing.
TEST_F(CaptureWiringTest, TheTemplatePickerStampsAtTheCaretOfItsWindowsEditorEveryTime)
{
    // The template's title token becomes the name of the note being edited, so stamping into a.md
    // gives "[a]" and not the template's own name. The cursor token leaves no text behind.
    const QString vault = makeVault(QStringLiteral("Notes"),
        {{QStringLiteral("a.md"), "first"}, {QStringLiteral("Templates/Stamp.md"), "[{{title}}]{{cursor}}"}});
    VeskApp app(appOptions());
    ASSERT_TRUE(app.workspace().open(vault));
    MainWindow* window = app.start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    app.workspace().setSelection(QStringLiteral("a.md"));
    MarkdownTextView* editor = nullptr;
    // Selecting the note loads it later, and the view may exist before its text does. Waiting for
    // the text as well keeps the caret from being placed in an empty editor.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        editor = window->findChild<MarkdownTextView*>();
        return editor && editor->isVisible() && editor->string() == u"first"_qs;
    }));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QAction* insertTemplate = item(window->findChild<QMenu*>(QStringLiteral("captureMenu")), u"Insert Template\u2026"_qs);
    ASSERT_NE(insertTemplate, nullptr);

    // The rounds share one editor, so each expected text builds on the one before. The caret goes
    // from 5 to 8, 11, 11 and 14: three characters for each stamp and none for Escape. A last
    // insertion after Escape shows that cancelling does not stop later ones.
    enum class Close { insertButton, returnKey, escapeKey };
    const struct {
        Close close;
        QString text; // the editor's text afterwards
    } rounds[] = {
        {Close::insertButton, u"first[a]"_qs},
        {Close::returnKey, u"first[a][a]"_qs},
        {Close::escapeKey, u"first[a][a]"_qs},
        {Close::insertButton, u"first[a][a][a]"_qs},
    };
    for (const auto& round : rounds) {
        insertTemplate->trigger();
        // A guarded pointer, because closing may delete the picker; it then turns null and the
        // wait below can still test it.
        QPointer<TemplatePicker> picker = app.captureUI().picker();
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
        // Insert and Return have nothing to apply until a template is ready, so input sent sooner
        // could be lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->canApply(); }));
        // Keys go to the widget that has the focus, as real typing would, with the picker itself
        // as a fallback.
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : picker.data();
        switch (round.close) {
        case Close::insertButton:
            for (QPushButton* button : picker->findChildren<QPushButton*>()) {
                if (button->text() == u"Insert"_qs)
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            break;
        case Close::returnKey:
            QTest::keyClick(keys, Qt::Key_Return);
            break;
        case Close::escapeKey:
            QTest::keyClick(keys, Qt::Key_Escape);
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker || !picker->isVisible(); })) << int(round.close);
        EXPECT_EQ(editor->string(), round.text) << int(round.close);
        // The caret stays where the template's cursor token stood.
        EXPECT_EQ(editor->textCursor().position(), round.text.size()) << int(round.close);
        // The next round opens its picker on the active window, so the main window has to be
        // active again first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
    }
}

TEST_F(CaptureWiringTest, ACaptureSettingChangeReachesTheVaultSession)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}});
    VeskApp app(appOptions());
    ASSERT_TRUE(app.workspace().open(vault));
    VaultSession* session = app.workspace().session();
    ASSERT_NE(session, nullptr);
    // Opening the vault brings a settings update of its own. Waiting for it before taking the
    // baseline keeps it from being mistaken for the effect of the change below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->organiseSettingsUpdates() >= 1; }));
    const int before = session->organiseSettingsUpdates();
    app.capture().settings().setTemplateFolder(u"Stamps"_qs);
    // Compares with the baseline rather than with an exact number, since one change may lead to
    // more than one update.
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->organiseSettingsUpdates() > before; }));
}

} // namespace
