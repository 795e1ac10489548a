// The Edit and Help menus the application builds on Linux: their place in the menu bar, their shortcuts,
// items that act on the focused text field or editor, and About Vesk.

#include "App/MainWindow.h"
#include "App/StandardCommands.h"
#include "App/VeskApp.h"
#include "App/VeskCommands.h"
#include "Views/Sidebar/SidebarSheets.h"

#include "AppTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::apptest;

namespace {

// Checks the standard menu commands at two levels. One test starts a whole VeskApp from
// appOptions() and compares the menu bar, titles and shortcuts it finds with fixed lists. The
// others build a Fixture, a bare window with its own StandardCommands, give one widget the focus,
// trigger actions by title and read the result from the widget, the clipboard or a counter. The
// clipboard and the count of its reads outlive a single Fixture, so a test sets the contents it
// relies on and compares the count with a starting value.
class StandardMenuTest : public AppTest {
protected:
    VeskApp::Options appOptions()
    {
        VeskApp::Options o;
        o.workspace = workspaceOptions();
        o.delegate.trayAvailable = false;
        // Answers at once with no folder, so a request for a vault location cannot stop the test
        // on a dialog.
        o.chooseFolder = [](Workspace::VaultLocationPreference) { return std::optional<QString>(); };
        return o;
    }
};

// A window with a field and an editor under the standard menus, focus made real.
struct Fixture {
    QMainWindow window;
    QLineEdit* field;
    QTextEdit* editor;
    QLineEdit* secret;
    StandardCommands* commands;
    // Raised by the find callback given to StandardCommands, so a test can tell how often Find
    // ran.
    int finds = 0;

    // The find callback captures this, so a Fixture has to stay where it was built and must not be
    // copied or moved. The window is activated and waited for here because
    // QApplication::focusWidget() reports a widget only once its window is active, and focus()
    // depends on that.
    Fixture()
    {
        auto* central = new QWidget(&window);
        auto* column = new QVBoxLayout(central);
        field = new QLineEdit(central);
        editor = new QTextEdit(central);
        secret = new QLineEdit(central);
        secret->setEchoMode(QLineEdit::Password);
        column->addWidget(field);
        column->addWidget(editor);
        column->addWidget(secret);
        window.setCentralWidget(central);
        commands = new StandardCommands(&window, nullptr, [this] { ++finds; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Looks the action up by its full title, including the ellipsis character in Find. Callers use
    // the result without a null check, so a mistyped title crashes the test instead of failing an
    // expectation.
    QAction* item(const char* title) { return commands->action(QString::fromUtf8(title)); }
    // Runs the event loop until the focus has really arrived, for up to 30 seconds, since the
    // commands pick their target from the focused widget.
    void focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, 30000));
    }
};

} // namespace

TEST_F(StandardMenuTest, EditAndHelpSitInTheMenuBarWithTheirShortcuts)
{
    VeskApp app(appOptions());
    MainWindow* window = app.start();
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text();
    // QAction::text() keeps the ampersand that marks the mnemonic, so the expected titles carry it
    // too.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Capture", "&Help"}));

    StandardCommands* standard = window->standardCommands();
    ASSERT_TRUE(standard);
    // An empty second string means the item has no shortcut: an empty key sequence converts to an
    // empty string.
    const std::vector<std::pair<const char*, const char*>> expected{
        {"Undo", "Ctrl+Z"},
        {"Redo", "Ctrl+Shift+Z"},
        {"Cut", "Ctrl+X"},
        {"Copy", "Ctrl+C"},
        {"Paste", "Ctrl+V"},
        {"Paste and Match Style", "Ctrl+Alt+Shift+V"},
        {"Select All", "Ctrl+A"},
        {"Find\u2026", "Ctrl+F"},
        {"About Vesk", ""},
    };
    for (const auto& [title, keys] : expected) {
        QAction* item = standard->action(QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), QString::fromUtf8(keys)) << title;
    }
    QStringList edit;
    for (QAction* item : standard->editMenu()->actions())
        edit << (item->isSeparator() ? QStringLiteral("-") : item->objectName());
    EXPECT_EQ(edit, (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Paste and Match Style", "Select All",
                                 "-", "Find\u2026"}));
    // With no text widget focused, only Find is offered.
    standard->updateEnabled();
    for (QAction* item : standard->editMenu()->actions()) {
        if (!item->isSeparator()) {
            EXPECT_EQ(item->isEnabled(), item->objectName() == QStringLiteral("Find\u2026")) << item->objectName().toStdString();
        }
    }
}

TEST_F(StandardMenuTest, ItemsActOnTheFocusedFieldOrEditor)
{
    Fixture f;
    f.focus(f.field);
    EXPECT_EQ(f.commands->target(), f.field);
    QTest::keyClicks(f.field, QStringLiteral("hello"));
    // Typing leaves an undo step but no redo step and no selection, hence Undo on, Redo and Copy
    // off.
    f.commands->updateEnabled();
    EXPECT_TRUE(f.item("Undo")->isEnabled());
    EXPECT_FALSE(f.item("Redo")->isEnabled());
    EXPECT_FALSE(f.item("Copy")->isEnabled());
    // Paste and Match Style belongs to the editors; a field pastes plain text anyway.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    EXPECT_TRUE(f.item("Paste")->isEnabled());
    EXPECT_FALSE(f.item("Paste and Match Style")->isEnabled());

    // The five typed letters form one undo step, so a single Undo goes from "hello" to empty and a
    // single Redo brings all of it back.
    f.item("Undo")->trigger();
    EXPECT_EQ(f.field->text(), QString());
    EXPECT_TRUE(f.item("Redo")->isEnabled());
    f.item("Redo")->trigger();
    EXPECT_EQ(f.field->text(), QStringLiteral("hello"));
    f.item("Select All")->trigger();
    EXPECT_TRUE(f.item("Copy")->isEnabled());
    EXPECT_TRUE(f.item("Cut")->isEnabled());
    f.item("Cut")->trigger();
    EXPECT_EQ(f.field->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));

    // The editor: paste keeps the clipboard's formatting, Paste and Match Style takes its plain text.
    f.focus(f.editor);
    EXPECT_EQ(f.commands->target(), f.editor);
    // Offers the same word in two formats, so the result shows which one was pasted. The clipboard
    // takes ownership of the object.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>bold</b>"));
    rich->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(rich);
    EXPECT_TRUE(f.item("Paste and Match Style")->isEnabled());
    f.item("Paste and Match Style")->trigger();
    EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("bold"));
    // The text alone would match after either kind of paste; the character format of the first
    // fragment shows that the bold was dropped.
    EXPECT_FALSE(f.editor->document()->firstBlock().begin().fragment().charFormat().font().bold());
    f.item("Undo")->trigger();
    EXPECT_EQ(f.editor->toPlainText(), QString());
    // The paste just undone could still be redone, so it is the read-only state that turns Redo
    // off here.
    f.editor->setReadOnly(true);
    f.commands->updateEnabled();
    EXPECT_FALSE(f.item("Paste")->isEnabled());
    EXPECT_FALSE(f.item("Redo")->isEnabled());

    // A password field gives nothing away.
    f.focus(f.secret);
    QTest::keyClicks(f.secret, QStringLiteral("pw"));
    f.item("Select All")->trigger();
    EXPECT_FALSE(f.item("Copy")->isEnabled());
    EXPECT_FALSE(f.item("Cut")->isEnabled());

    // While a menu has the keyboard, the items still act on the widget focused before it.
    f.focus(f.field);
    f.field->setText(QString()); // no earlier steps to undo
    QTest::keyClicks(f.field, QStringLiteral("abc"));
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    f.commands->editMenu()->popup(f.window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.commands->editMenu()->isVisible(); }, 30000));
    f.commands->editMenu()->setFocus();
    EXPECT_EQ(f.commands->target(), f.field);
    f.item("Undo")->trigger();
    EXPECT_EQ(f.field->text(), QString());
    f.commands->editMenu()->close();

    f.item("Find\u2026")->trigger();
    // Exactly one call also shows that none of the earlier steps set off Find.
    EXPECT_EQ(f.finds, 1);
}

TEST_F(StandardMenuTest, TheClipboardIsReadOnlyAsTheEditMenuOpens)
{
    // On X11 a read of the clipboard waits for the program that owns it: moving the focus, a change of the
    // clipboard and an item's use read nothing; opening the menu reads it once, and Paste shows what it found.
    Fixture f;
    QGuiApplication::clipboard()->clear();
    // The counter is static and may already have counted reads, so the checks below use the
    // difference from this value.
    const int before = StandardCommands::clipboardReadsForTesting();
    f.focus(f.field);
    f.focus(f.editor);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    f.focus(f.field);
    QTest::keyClicks(f.field, QStringLiteral("abc"));
    f.item("Select All")->trigger();
    f.commands->updateEnabled();
    EXPECT_EQ(StandardCommands::clipboardReadsForTesting(), before);
    // Paste is offered although nothing has been read yet; the contents are checked when the menu
    // opens.
    EXPECT_TRUE(f.item("Paste")->isEnabled());

    QGuiApplication::clipboard()->clear();
    f.commands->editMenu()->popup(f.window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.commands->editMenu()->isVisible(); }, 30000));
    EXPECT_EQ(StandardCommands::clipboardReadsForTesting(), before + 1);
    EXPECT_FALSE(f.item("Paste")->isEnabled()) << "the clipboard holds no text";
    f.commands->editMenu()->close();

    QGuiApplication::clipboard()->setText(QStringLiteral("clip again"));
    // The change of the clipboard alone turns Paste back on after the menu had disabled it, and
    // the count stays at one read.
    EXPECT_TRUE(f.item("Paste")->isEnabled());
    EXPECT_EQ(StandardCommands::clipboardReadsForTesting(), before + 1);
}

TEST_F(StandardMenuTest, AboutVeskShowsTheVersion)
{
    Fixture f;
    EXPECT_TRUE(StandardCommands::aboutText().contains(QStringLiteral("Version ") + buildStamp()));
    f.item("About Vesk")->trigger();
    // The box is found by object name among the window's children, and trigger() has to return
    // while it is still open for the test to get here.
    auto* box = f.window.findChild<QMessageBox*>(QStringLiteral("aboutVesk"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 30000));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Vesk"));
    EXPECT_TRUE(box->text().contains(buildStamp()));
    box->close();
}
