// The main window's root view, menus and the delegate: faces, columns, enabled items, quitting, and the
// answers to reminder notifications.

#include "App/AppDelegate.h"
#include "Model/Assistant/AssistantCommands.h"
#include "App/MainWindow.h"
#include "App/VeskApp.h"
#include "App/VeskCommands.h"
#include "Editor/EditorBridge.h"
#include "Editor/EditorHandle.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Reminders/ReminderCenter.h"
#include "Settings/SettingsWindow.h"
#include "Views/NotePane/EditorPane.h"
#include "Views/NotePane/NotePane.h"
#include "Views/RootView.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarSearch.h"
#include "Views/Sidebar/SidebarView.h"
#include "Views/WelcomeView.h"

#include "AppTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::apptest;
using vesk::testsupport::writeFile;

namespace {

// Stands in for the assistant, so a test can choose its state without a provider. It begins
// neither ready nor streaming, which is the state the first menu checks rely on.
class FakeAssistant : public AssistantCommands {
public:
    bool canAsk() const override { return ready; }
    bool isStreaming() const override { return streaming; }
    // Both values are stored before the signal goes out, so a listener that asks again on changed
    // sees the new pair and not a mixture.
    void set(bool r, bool s)
    {
        ready = r;
        streaming = s;
        Q_EMIT changed();
    }
    bool ready = false;
    bool streaming = false;
};

class ShellTest : public AppTest {
protected:
    // The clock and the folder chooser capture the fixture, so the application made from these
    // options must not outlive it; each test keeps it as a local.
    VeskApp::Options appOptions()
    {
        VeskApp::Options o;
        o.workspace = workspaceOptions();
        o.delegate.trayAvailable = false;
        // Reads the fixture's time at each call, so a test could move the time after the
        // application has started.
        o.delegate.clock = [this] { return now; };
        // Shared with the fixture, so a test can still change the assistant's state after handing
        // over the options.
        o.assistant = assistant;
        // Counts the request and answers like a folder panel that was cancelled, so no dialog
        // opens and no vault follows.
        o.chooseFolder = [this](Workspace::VaultLocationPreference) {
            ++folderPanels;
            return std::optional<QString>();
        };
        return o;
    }

    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    std::shared_ptr<FakeAssistant> assistant = std::make_shared<FakeAssistant>();
    int folderPanels = 0;
};

// The row of the sidebar list with the key, at any depth; invalid when there is none.
QModelIndex rowWithKey(const QAbstractItemModel& model, const QString& key, const QModelIndex& parent = {})
{
    // Goes depth first: a row is compared before the rows inside it, and everything inside it
    // before the next row. With a key that occurs twice, the first in that order is returned.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data(SidebarModel::KeyRole).toString() == key)
            return index;
        if (const QModelIndex inside = rowWithKey(model, key, index); inside.isValid())
            return inside;
    }
    return {};
}

NotePane* notePane(MainWindow* window) { return window->root()->editorPane()->notePane(); }

// Goes through the pane's editor without a check, so the pane must have one. The test below first
// waits until each pane shows a loaded note.
MarkdownTextView* editorOf(MainWindow* window) { return notePane(window)->editor()->textView(); }

// A missing item is recorded as a failure here and then reported as not enabled. Without that
// check, a mistyped title would pass unnoticed wherever an item is expected to be off.
bool enabled(VeskCommands* commands, const char* title)
{
    QAction* item = commands->action(QString::fromUtf8(title));
    EXPECT_NE(item, nullptr) << title;
    return item && item->isEnabled();
}

} // namespace

TEST_F(ShellTest, TheFaceFollowsTheOpenVault)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}});
    VeskApp app(appOptions());
    MainWindow* window = app.start();
    RootView* root = window->root();
    EXPECT_EQ(root->face(), RootView::Face::welcome);
    EXPECT_NE(qobject_cast<WelcomeView*>(root->currentFace()), nullptr);
    EXPECT_FALSE(app.workspace().needsOnboarding());

    // The face is looked at straight after open, without a wait: it must not depend on the vault's
    // listing being finished.
    ASSERT_TRUE(app.workspace().open(vault));
    EXPECT_EQ(root->face(), RootView::Face::working);
    EXPECT_EQ(root->currentFace(), root->splitter());
}

TEST_F(ShellTest, ColumnsKeepTheirWidthsAndFollowTheWorkspace)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}});
    VeskApp app(appOptions());
    // Opened before the window is made, so the columns are there from the first layout.
    ASSERT_TRUE(app.workspace().open(vault));
    MainWindow* window = app.start();
    // The splitter's sizes mean something only after the window has been laid out, which is why
    // this wait comes before any width is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    RootView* root = window->root();
    EXPECT_GE(window->minimumSizeHint().width(), MainWindow::minimumContentWidth);
    EXPECT_EQ(root->minimumWidth(), 900);
    EXPECT_EQ(root->minimumHeight(), 560);
    EXPECT_EQ(root->sidebarColumn()->minimumWidth(), 200);
    EXPECT_EQ(root->sidebarColumn()->maximumWidth(), 360);
    EXPECT_EQ(root->inspectorColumn()->minimumWidth(), 260);
    EXPECT_EQ(root->inspectorColumn()->maximumWidth(), 460);
    EXPECT_TRUE(root->sidebarColumn()->isVisible());
    EXPECT_FALSE(root->inspectorColumn()->isVisible());
    // 260 is the sidebar's starting width, within its limits of 200 and 360. The same number is
    // expected again after the column was shut.
    EXPECT_EQ(root->splitter()->sizes().front(), 260);

    // Dragging the sidebar shut hides it through the workspace; "Show Notes and Panel" brings both back.
    root->splitter()->setSizes({0, 1000, 0});
    // setSizes does not send this signal, which comes from dragging a handle. It is sent by hand
    // with position 0 and handle 1, the one between the first two columns.
    Q_EMIT root->splitter()->splitterMoved(0, 1);
    EXPECT_EQ(app.workspace().sidebarVisibility(), Workspace::SidebarVisibility::detailOnly);
    EXPECT_FALSE(root->sidebarColumn()->isVisible());
    window->commands()->action(QStringLiteral("Show Notes and Panel"))->trigger();
    EXPECT_EQ(app.workspace().sidebarVisibility(), Workspace::SidebarVisibility::all);
    EXPECT_TRUE(root->sidebarColumn()->isVisible());
    // The panel was hidden from the start and still is after the drag, so this shows that the
    // command brings back both columns and not just the one that was shut.
    EXPECT_TRUE(root->inspectorColumn()->isVisible());
    // The sidebar returns with the width it had before, not with the 0 it was dragged to.
    EXPECT_EQ(root->splitter()->sizes().front(), 260);
    EXPECT_EQ(root->splitter()->sizes().back(), 320);
}

TEST_F(ShellTest, MenuItemsAreEnabledByTheirConditions)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}});
    // Lies in the same vault as the note, so it can be selected later to show that the text
    // commands depend on the kind of item and not on having a selection.
    writeFile(vault + QStringLiteral("/page.html"), "<html><title>p</title></html>");
    VeskApp app(appOptions());
    MainWindow* window = app.start();
    VeskCommands* commands = window->commands();

    // No vault: the layout items are off; New Note asks for a vault folder.
    for (const char* title : {"Show Notes and Panel", "Show Notes", "Show Panel"})
        EXPECT_FALSE(enabled(commands, title)) << title;
    for (const char* title : {"New Note", "New Folder…", "New Reminder…", "Dictate a Note", "New Window",
                              "Open Vault…", "Import Notes…", "Export…", "Show Links", "Ask Vesk"})
        EXPECT_TRUE(enabled(commands, title)) << title;
    commands->action(QStringLiteral("New Note"))->trigger();
    // The item is enabled without a vault because it has something to do: it asks for a folder
    // once. The panel's answer is none, so the checks below still start without a vault.
    EXPECT_EQ(folderPanels, 1);

    ASSERT_TRUE(app.workspace().open(vault));
    // Opening returns before the notes are listed, and the selection further down needs a.md to be
    // known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.workspace().notes().empty(); }, 30000));
    for (const char* title : {"Show Notes and Panel", "Show Notes", "Show Panel"})
        EXPECT_TRUE(enabled(commands, title)) << title;

    // No provider ready: nothing of the assistant's work can start.
    for (const char* title : {"Review My Day", "Organise My Notes", "Rewrite Clearly", "Add Depth"})
        EXPECT_FALSE(enabled(commands, title)) << title;
    // A ready provider is enough for the two items that work on the whole vault. The rewriting
    // ones also need a selected note, and nothing is selected yet.
    assistant->set(true, false);
    EXPECT_TRUE(enabled(commands, "Review My Day"));
    EXPECT_TRUE(enabled(commands, "Organise My Notes"));
    EXPECT_FALSE(enabled(commands, "Rewrite Clearly"));
    app.workspace().setSelection(QStringLiteral("a.md"));
    EXPECT_TRUE(enabled(commands, "Rewrite Clearly"));
    EXPECT_TRUE(enabled(commands, "Add Depth"));
    // A saved page selected is no note.
    app.workspace().setSelection(QStringLiteral("page.html"));
    EXPECT_FALSE(enabled(commands, "Rewrite Clearly"));
    EXPECT_FALSE(enabled(commands, "Add Depth"));
    // The note is selected again before streaming starts, so the items found off below are off
    // because of the stream and not because of the selection.
    app.workspace().setSelection(QStringLiteral("a.md"));
    // While an answer streams in only "Ask Vesk" stays.
    assistant->set(true, true);
    for (const char* title : {"Review My Day", "Organise My Notes", "Rewrite Clearly", "Add Depth"})
        EXPECT_FALSE(enabled(commands, title)) << title;
    EXPECT_TRUE(enabled(commands, "Ask Vesk"));
}

TEST_F(ShellTest, ShortcutsAreTheDesignsWithCtrlAltAndSuper)
{
    VeskApp app(appOptions());
    VeskCommands* commands = app.start()->commands();
    // In Qt's portable text Meta stands for the Super key on Linux, so "Meta+Ctrl+R" is pressed as
    // Ctrl+Super+R. Titles are matched as written here, with the ellipsis as a single character.
    const std::vector<std::pair<const char*, const char*>> expected{
        {"New Note", "Ctrl+N"},
        {"New Folder…", "Ctrl+Alt+N"},
        {"New Reminder…", "Ctrl+Alt+R"},
        {"Dictate a Note", "Ctrl+Shift+M"},
        {"New Window", "Ctrl+Shift+N"},
        {"Open Vault…", "Ctrl+Shift+O"},
        {"Import Notes…", "Ctrl+Shift+I"},
        {"Export…", "Ctrl+Shift+E"},
        {"Show Notes and Panel", "Ctrl+Alt+0"},
        // Ctrl+Super+S belongs to the desktop on many Linux desktops: Alt stands in for Super.
        {"Show Notes", "Ctrl+Alt+S"},
        {"Show Panel", "Ctrl+Alt+\\"},
        {"Show Links", "Ctrl+Alt+1"},
        {"Ask Vesk", "Ctrl+Alt+2"},
        {"Review My Day", "Ctrl+Alt+3"},
        {"Organise My Notes", "Ctrl+Alt+O"},
        {"Rewrite Clearly", "Meta+Ctrl+R"},
        {"Add Depth", "Meta+Ctrl+E"},
        {"Quit", "Ctrl+Q"},
    };
    QSet<QString> seen;
    for (const auto& [title, keys] : expected) {
        QAction* item = commands->action(QString::fromUtf8(title));
        // Has to stop the test, since the lines below use the item.
        ASSERT_NE(item, nullptr) << title;
        // The portable form reads the same in every language and on every platform; the native
        // form would not.
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), QString::fromUtf8(keys)) << title;
        EXPECT_FALSE(seen.contains(item->shortcut().toString())) << title;
        seen.insert(item->shortcut().toString());
    }
    // No item of the Edit menu shares a shortcut with the application's own items, and no key sequence is
    // taken twice in the window (an ambiguous one triggers nothing).
    QSet<QString> windowKeys;
    // Looks through every action below the window, at any depth, so an item added outside the
    // table is checked as well.
    for (QAction* item : app.mainWindow()->findChildren<QAction*>()) {
        // Items without a shortcut are passed over; otherwise the second of them would look like a
        // duplicate of the first.
        if (item->shortcut().isEmpty())
            continue;
        const QString keys = item->shortcut().toString(QKeySequence::PortableText);
        EXPECT_FALSE(windowKeys.contains(keys)) << keys.toStdString();
        windowKeys.insert(keys);
    }
    // Order in the menus: the new-item group, a separator, import and export.
    QStringList file;
    for (QAction* item : commands->fileMenu()->actions())
        file << (item->isSeparator() ? QStringLiteral("-") : item->text());
    // Compares the first eleven entries only, separators included, so what follows Settings is
    // left open here.
    EXPECT_EQ(file.mid(0, 11), (QStringList{"New Note", "New Folder…", "New Reminder…", "Dictate a Note",
                                            "New Window", "Open Vault…", "-", "Import Notes…", "Export…", "-",
                                            "Settings…"}));
}

TEST_F(ShellTest, InspectorTabFollowsTheLastCommand)
{
    const QString vault = makeVault(QStringLiteral("Notes"));
    VeskApp app(appOptions());
    ASSERT_TRUE(app.workspace().open(vault));
    VeskCommands* commands = app.start()->commands();
    commands->action(QStringLiteral("Show Links"))->trigger();
    // Hides the panel without touching the tab. "Show Panel" must then bring it back on Links, the
    // tab chosen last, and not on a fixed one.
    app.workspace().setProperty("showInspector", false);
    commands->action(QStringLiteral("Show Panel"))->trigger();
    EXPECT_EQ(app.workspace().inspectorTab(), Workspace::InspectorTab::links);
    EXPECT_TRUE(app.workspace().property("showInspector").toBool());
    // Chooses its own tab although the panel is already showing another.
    commands->action(QStringLiteral("Ask Vesk"))->trigger();
    EXPECT_EQ(app.workspace().inspectorTab(), Workspace::InspectorTab::ai);
}

TEST_F(ShellTest, LayoutCommandWithEveryWindowClosedMakesANewWindow)
{
    const QString vault = makeVault(QStringLiteral("Notes"));
    VeskApp::Options options = appOptions();
    options.delegate.trayAvailable = true; // closing the last window keeps the application
    VeskApp app(options);
    ASSERT_TRUE(app.workspace().open(vault));
    // A QPointer turns null when the window is destroyed, which is how the test can tell closed
    // from deleted.
    QPointer<MainWindow> first = app.start();
    VeskCommands* commands = first->commands();
    QAction* restore = commands->action(QStringLiteral("Show Notes and Panel"));
    first->close();
    // The closed window is deleted through a deferred event. Sending those events here finishes
    // the deletion now, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(app.mainWindow(), nullptr);
    // Closing the last window with a tray present is no attempt to quit, so the editors were not
    // asked.
    EXPECT_FALSE(editors.asked.contains(QStringLiteral("quit")));

    // Called on the application, because there is no window left to receive the command. The new
    // window must already show the panel that was asked for.
    app.restoreLayout(true, true);
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->root()->inspectorColumn()->isVisible());
    // With a window open, only the layout changes: no second window.
    app.workspace().setProperty("showInspector", false);
    // The panel was hidden just before, so this call has something to change, and still the count
    // must stay at one.
    app.restoreLayout(false, true);
    EXPECT_EQ(app.mainWindows().size(), 1);
    (void)restore;
}

TEST_F(ShellTest, QuittingAsksOnlyAboutUnsavedTextAndStayingKeepsEverything)
{
    VeskApp app(appOptions());
    MainWindow* window = app.start();
    ASSERT_TRUE(app.quit());
    // The pending text is written once, and the question is put once after the request to quit.
    EXPECT_EQ(editors.flushes, 1);
    EXPECT_EQ(editors.asked, QStringList{QStringLiteral("quit")});

    VeskApp staying(appOptions());
    MainWindow* kept = staying.start();
    // Makes the editors answer that the user wants to stay.
    editors.leave = false;
    EXPECT_FALSE(staying.quit());
    EXPECT_TRUE(kept->isVisible());
    // A refused quit must leave no trace: the window is still there and the application no longer
    // counts as quitting.
    EXPECT_FALSE(staying.isQuitting());
    (void)window;
}

TEST_F(ShellTest, ClosingTheLastWindowWithoutATrayQuitsAfterTheSameQuestion)
{
    VeskApp app(appOptions());
    // Held as QPointer because an accepted close may delete the window.
    QPointer<MainWindow> window = app.start();
    QPointer<MainWindow> second = app.newWindow();
    second->show();
    second->close(); // another window is left: nothing asked
    EXPECT_TRUE(editors.asked.isEmpty());

    editors.leave = false;
    // close returns false when the window turns the event down, so the refusal to quit has
    // travelled back to the window itself.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(editors.asked, QStringList{QStringLiteral("quit")});

    editors.leave = true;
    // The same window can be closed after an earlier refusal; this time the answer lets it go, and
    // the application quits with it.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(app.isQuitting());
}

TEST_F(ShellTest, EndOfSessionAsksWhenItMayAndCancelsWhenTheUserStays)
{
    AppDelegate::Options options;
    // The delegate is used alone, with only the editors set, since neither a window nor a
    // workspace is needed to end a session.
    options.editors = &editors;
    AppDelegate delegate(options);
    editors.leave = false;
    EXPECT_FALSE(delegate.commitData(true));
    EXPECT_EQ(editors.asked.size(), 1);
    // The editors would still refuse, but they are not asked, so the session may end.
    EXPECT_TRUE(delegate.commitData(false)); // no interaction allowed: flush only
    EXPECT_EQ(editors.asked.size(), 1);
    // Both calls flushed the text: one before the question, the other in place of it.
    EXPECT_EQ(editors.flushes, 2);
}

TEST_F(ShellTest, QuitQuestionNamesTheNoteTheEditorsStillHold)
{
    auto handle = std::make_shared<EditorHandle>();
    // The first function names the notes whose text is still held, the second gives that text by
    // path. The question takes the note's name from here.
    handle->hold([] { return QStringList{QStringLiteral("Projects/Plan.md")}; },
                 [] { return QHash<QString, QString>{{QStringLiteral("Projects/Plan.md"), QStringLiteral("text")}}; });
    QStringList asked;
    // Captured by reference below, so changing it between two attempts changes what the dialog
    // answers. 0 makes the user stay.
    int answer = 0;
    // The dialogs are shared by the whole process. They are put back at the end because the
    // replacement refers to locals of this test.
    const EditorBridge::Dialogs saved = EditorBridge::dialogs();
    EditorBridge::dialogs().ask = [&](const QString& message, const QString& informative, const QString& leave) {
        asked << message << informative << leave;
        return answer;
    };
    AppDelegate delegate; // the editor bridge's own question
    EXPECT_FALSE(delegate.shouldTerminate());
    // Each question adds three strings, so three in all means that the user was asked exactly
    // once.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], QStringLiteral("Vesk couldn't save your changes to \u201CProjects/Plan.md\u201D"));
    EXPECT_TRUE(asked[1].contains(QStringLiteral("If you quit now, those changes are lost."))) << asked[1].toStdString();
    EXPECT_EQ(asked[2], QStringLiteral("Quit Anyway"));
    // Staying keeps the handle registered, and with it the unsaved text, so the next attempt can
    // ask again.
    EXPECT_EQ(EditorHandle::registeredCount(), 1);

    answer = 2; // Quit Anyway gives the text up
    EXPECT_TRUE(delegate.shouldTerminate());
    // Giving the text up also removes the handle; otherwise later tests would find an editor that
    // still holds unsaved changes.
    EXPECT_EQ(EditorHandle::registeredCount(), 0);
    EditorBridge::dialogs() = saved;
}

TEST_F(ShellTest, TwoAnswersBeforeTheWindowTakesThemAreBothCarriedOutInOrderWithTheirOwnTapTimes)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}, {QStringLiteral("b.md"), "b"}});
    // Built without the application, so that the test decides when a window appears and takes the
    // answers.
    Workspace workspace(workspaceOptions());
    ASSERT_TRUE(workspace.open(vault));
    QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    AppDelegate::Options options;
    options.editors = &editors;
    // The delegate reads the time through this function as each answer arrives, so moving now
    // between calls gives every answer its own tap time.
    options.clock = [&] { return now; };
    AppDelegate delegate(options);

    // This answer is tapped at 9:00:00 and the next one at 9:00:40. The window comes at 9:10:45, a
    // time that must not show up in either of them.
    delegate.answerNotification(ReminderCenter::snoozeAction, QStringLiteral("a.md"));
    now = now.addSecs(40);
    delegate.answerNotification(ReminderCenter::doneAction, QStringLiteral("b.md"));
    now = now.addSecs(5);
    delegate.answerNotification(QStringLiteral("dismissed"), QStringLiteral("a.md")); // acknowledged, dropped
    delegate.answerNotification(ReminderCenter::doneAction, std::nullopt);           // no path: dropped
    now = now.addSecs(600); // the window comes much later

    // The view gets the delegate's own queue, so answers given before it existed are waiting
    // there.
    RootView root(&workspace, delegate.answers());
    std::vector<NotificationAnswer> handled;
    // Replaces what the view would do with an answer, so the test sees what was handed over and in
    // which order.
    root.answerHandler = [&](const NotificationAnswer& answer) { handled.push_back(answer); };
    EXPECT_TRUE(handled.empty()); // nothing is taken before the window shows
    root.show();
    const QDateTime nine(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    // Compared straight after show, with no turn of the event loop, so the waiting answers are
    // taken during the call. The two that were dropped do not appear.
    EXPECT_EQ(handled, (std::vector<NotificationAnswer>{
                           {NotificationAnswer::Kind::snooze, QStringLiteral("a.md"), nine},
                           {NotificationAnswer::Kind::done, QStringLiteral("b.md"), nine.addSecs(40)},
                       }));
    EXPECT_FALSE(delegate.hasPendingAnswers());

    // While the window shows, an answer is carried out once, as soon as the event loop turns.
    handled.clear();
    delegate.answerNotification(ReminderCenter::snoozeAction, QStringLiteral("b.md"));
    delegate.answerNotification(ReminderCenter::snoozeAction, QStringLiteral("a.md"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.size() == 2; }, 30000));
    // Reaching two is not proof enough: an answer carried out twice might follow later. This short
    // wait gives it time to appear before the count is checked again.
    QTest::qWait(20);
    EXPECT_EQ(handled.size(), 2u);
    // b.md was tapped first here, so the order kept is that of the taps and not that of the names.
    EXPECT_EQ(handled[0].path, QStringLiteral("b.md"));
    EXPECT_EQ(handled[1].path, QStringLiteral("a.md"));
}

TEST_F(ShellTest, AClickedNotificationSelectsItsNoteAndMakesAWindowWhenNoneIsLeft)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "a"}, {QStringLiteral("b.md"), "b"}});
    VeskApp::Options options = appOptions();
    // Keeps the application running after its only window is closed, the state in which a
    // notification has to make a new one.
    options.delegate.trayAvailable = true;
    VeskApp app(options);
    ASSERT_TRUE(app.workspace().open(vault));
    app.start()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Makes sure that no window is left, or the check after the click would prove nothing.
    ASSERT_EQ(app.mainWindow(), nullptr);

    app.delegate().answerNotification(ReminderCenter::defaultAction, QStringLiteral("b.md"));
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    // The selection is already set when the call returns, so the click was carried out by the new
    // window and not left waiting in the queue.
    EXPECT_EQ(app.workspace().selection(), QStringLiteral("b.md"));
    EXPECT_FALSE(app.delegate().hasPendingAnswers());
}

// Whatever the sidebar's search lists, a note, a saved page or a stylesheet, a click shows it in the pane and
// the window's title names it; an item the pane no longer shows leaves the title.
TEST_F(ShellTest, TheTitleNamesWhatThePaneShowsForNotesAndDocumentsAlike)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("Plan.md"), "plan"},
                                                               {QStringLiteral("Pages/page.html"), "<p>a page</p>"},
                                                               {QStringLiteral("style.css"), "body{}"}});
    VeskApp app(appOptions());
    Workspace& workspace = app.workspace();
    ASSERT_TRUE(workspace.open(vault));
    MainWindow* window = app.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Plan.md is the one note; the page and the stylesheet are listed as documents. Both lists
    // must be there before a click can be matched to an item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.notes().size() == 1 && workspace.documents().size() == 2; }, 30000));
    // The cast gives null if the column holds another kind of view, which the check below catches
    // before anything is used.
    auto* sidebar = qobject_cast<SidebarView*>(window->root()->sidebarColumn());
    NotePane* pane = notePane(window);
    ASSERT_TRUE(sidebar && pane);
    std::vector<SearchHit> hits;
    for (const char* path : {"Plan.md", "Pages/page.html", "style.css"}) {
        SearchHit hit;
        hit.notePath = QString::fromUtf8(path);
        hits.push_back(hit);
    }
    // Answers any text with the same three hits at once, so the test does not depend on an index.
    // The hits are copied into the function, which the search keeps.
    sidebar->search()->setSearcher([hits](const QString&, int) { return QtFuture::makeReadyFuture(hits); });
    sidebar->searchField()->setText(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->model()->hits().size() == 3; }, 30000));

    // The order covers each change: note to document, document to document, document to note. A
    // note's title drops .md, while a document's keeps its ending; both leave out the folder.
    const struct {
        const char* row;
        NotePane::Page page;
        const char* title;
    } clicks[] = {
        {"Plan.md", NotePane::Page::loaded, "Plan \u2014 Vesk"},
        {"Pages/page.html", NotePane::Page::document, "page.html \u2014 Vesk"},
        {"style.css", NotePane::Page::document, "style.css \u2014 Vesk"},
        {"Plan.md", NotePane::Page::loaded, "Plan \u2014 Vesk"},
        {"Pages/page.html", NotePane::Page::document, "page.html \u2014 Vesk"},
    };
    for (const auto& click : clicks) {
        const QString path = QString::fromUtf8(click.row);
        // Looked up again for every click, because an index kept from before may no longer hold
        // once the model has changed.
        const QModelIndex row = rowWithKey(*sidebar->model(), path);
        ASSERT_TRUE(row.isValid()) << click.row;
        // The click goes to a position in the viewport, so the row has to be scrolled into view
        // first.
        sidebar->list()->scrollTo(row);
        QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->visualRect(row).center());
        EXPECT_EQ(workspace.selection(), path) << click.row;
        EXPECT_EQ(pane->page(), click.page) << click.row;
        if (click.page == NotePane::Page::document) {
            ASSERT_TRUE(pane->documentPane()) << click.row;
            EXPECT_EQ(pane->documentPane()->document().relativePath, path);
        }
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(click.title)) << click.row;
    }

    // The page shown is deleted: once the documents are listed again the pane shows nothing, and neither
    // does the title.
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/Pages/page.html")));
    // Asks for a new listing; the pane follows once the deleted page has left the documents.
    workspace.refreshFolders();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.documents().size() == 1; }, 30000));
    EXPECT_EQ(pane->page(), NotePane::Page::empty);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vesk"));
}

// Dictation, quick capture and the assistant find the editor of the note window the user worked in last,
// even while another window (settings) is active and a window of another kind comes first in the
// application's window list.
TEST_F(ShellTest, TheEditorIsFoundInTheNoteWindowActiveLast)
{
    const QString vault = makeVault(QStringLiteral("Notes"), {{QStringLiteral("a.md"), "alpha"}});
    VeskApp app(appOptions());
    ASSERT_TRUE(app.workspace().open(vault));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.workspace().notes().size() == 1; }, 30000));
    app.workspace().setSelection(QStringLiteral("a.md"));
    MainWindow* first = app.start();
    MainWindow* second = app.newWindow();
    second->show();
    for (MainWindow* window : {first, second})
        ASSERT_TRUE(QTest::qWaitFor([&] { return notePane(window)->page() == NotePane::Page::loaded; }, 30000));
    // Both windows show the same note but have an editor each, so comparing editors tells the
    // windows apart.
    ASSERT_NE(editorOf(first), editorOf(second));

    // Windows of another kind shown after the note windows, until one of them is the first visible window the
    // application lists.
    std::vector<std::unique_ptr<QWidget>> others;
    // Finds the first visible window in the application's list, tooltips left out. A search that
    // simply took that one would pick what this returns.
    const auto firstListed = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::ToolTip))
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    // Qt promises no order for this list, so plain windows are added until one of them comes
    // first. The limit of 200 ends the loop if that does not happen, and the check after it then
    // fails.
    while (qobject_cast<MainWindow*>(firstListed()) && others.size() < 200) {
        others.push_back(std::make_unique<QWidget>());
        others.back()->show();
    }
    ASSERT_FALSE(qobject_cast<MainWindow*>(firstListed()));

    // A failed ASSERT in this lambda leaves the lambda only and not the test, but the failure is
    // still recorded.
    const auto settingsInFront = [&] {
        SettingsOpener::open();
        ASSERT_TRUE(app.settingsWindow());
        app.settingsWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.settingsWindow()));
    };
    // Going back to the first window shows that the window active last counts, not the newest or
    // the oldest one.
    for (MainWindow* worked : {first, second, first}) {
        worked->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(worked));
        settingsInFront();
        // The settings window is the active one here, so the editor must come from the remembered
        // note window.
        EXPECT_EQ(EditorBridge::textView(), editorOf(worked));
    }

    // The note window worked in last is closed: the other one takes over.
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The closed window must really be gone, not merely hidden, so that the editor found next
    // cannot be its own.
    ASSERT_EQ(app.mainWindows(), QList<MainWindow*>{second});
    settingsInFront();
    EXPECT_EQ(EditorBridge::textView(), editorOf(second));
}
