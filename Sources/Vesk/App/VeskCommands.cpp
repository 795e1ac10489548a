/*
 * Builds two menus through add(), which makes an action, wires its click to a closure and records
 * it in m_actions. The closures check their target when the item is clicked, so a workspace or
 * assistant that is gone, or a callback that was not supplied, turns the click into nothing. The
 * titles double as keys: updateEnabled() finds its items through action() by their displayed text,
 * so it can run once the constructor has added them. Signals from the workspace and the assistant
 * then run it again.
 */
#include "App/VeskCommands.h"

#include "Model/Assistant/AssistantCommands.h"
#include "Model/Workspace/Workspace.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vesk {

// `window` must not be null: it supplies the menu bar and, as QObject parent, destroys this
// object. The workspace and the assistant may be null; both are held through QPointer, which reads
// null once they are destroyed.
VeskCommands::VeskCommands(QMainWindow* window, Workspace* workspace, AssistantCommands* assistant,
                           Application application)
    : QObject(window), m_workspace(workspace), m_assistant(assistant), m_application(std::move(application))
{
    QMenuBar* bar = window->menuBar();
    m_file = bar->addMenu(tr("&File"));
    m_view = bar->addMenu(tr("&View"));

    // Asked at click time rather than stored as a pointer, so an item clicked after the workspace
    // is destroyed gets null and does nothing.
    const auto ws = [this] { return m_workspace.data(); };
    // Assistant commands work on a workspace as well, so both must still exist; with either one
    // missing the work is skipped.
    const auto ask = [this](const std::function<void(AssistantCommands&, Workspace&)>& work) {
        if (m_assistant && m_workspace)
            work(*m_assistant, *m_workspace);
    };

    // File: the new-item group, then import and export.
    add(m_file, QStringLiteral("New Note"), QKeySequence(Qt::CTRL | Qt::Key_N), [ws] {
        if (Workspace* w = ws())
            w->newNote();
    });
    add(m_file, QStringLiteral("New Folder…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N), [ws] {
        // The property is addressed by name, which the compiler does not check: a misspelt name
        // would merely create a dynamic property on the workspace.
        if (Workspace* w = ws())
            w->setProperty("newFolderRequested", true);
    });
    add(m_file, QStringLiteral("New Reminder…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), [ws] {
        if (Workspace* w = ws())
            w->newReminder();
    });
    add(m_file, QStringLiteral("Dictate a Note"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] {
        if (m_application.dictateNewNote)
            m_application.dictateNewNote();
    });
    add(m_file, QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] {
        if (m_application.newWindow)
            m_application.newWindow();
    });
    add(m_file, QStringLiteral("Open Vault…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [ws] {
        if (Workspace* w = ws())
            w->chooseVault(Workspace::VaultLocationPreference::noPreference);
    });
    m_file->addSeparator();
    add(m_file, QStringLiteral("Import Notes…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), [ws] {
        if (Workspace* w = ws())
            w->setProperty("showImport", true);
    });
    add(m_file, QStringLiteral("Export…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [ws] {
        if (Workspace* w = ws())
            w->setProperty("showExport", true);
    });
    // What a macOS application menu holds goes to the end of File on Linux.
    m_file->addSeparator();
    QAction* settings = add(m_file, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        if (m_application.showSettings)
            m_application.showSettings();
    });
    // On macOS Qt uses this role to move the item into the application menu; on other platforms it
    // stays where it was added.
    settings->setMenuRole(QAction::PreferencesRole);
    QAction* quit = add(m_file, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (m_application.quit)
            m_application.quit();
    });
    quit->setMenuRole(QAction::QuitRole);

    // View: the layout commands, then the assistant's.
    const auto layout = [this](bool notes, bool panel) {
        // The flags are copied into the returned closure because it runs long after layout() has
        // returned. layout(true, false), for instance, gives an item that calls
        // restoreLayout(true, false).
        return [this, notes, panel] {
            if (m_application.restoreLayout)
                m_application.restoreLayout(notes, panel);
        };
    };
    add(m_view, QStringLiteral("Show Notes and Panel"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0), layout(true, true));
    // Control-Command-S on the Mac; Ctrl+Super+S is the desktop's on many Linux desktops, so Alt stands in for
    // Super here, beside the other two layout items.
    add(m_view, QStringLiteral("Show Notes"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), layout(true, false));
    add(m_view, QStringLiteral("Show Panel"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backslash), layout(false, true));
    m_view->addSeparator();
    add(m_view, QStringLiteral("Show Links"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1), [ws] {
        if (Workspace* w = ws()) {
            // The tab is chosen first, so it is already set when showInspector changes.
            w->setInspectorTab(Workspace::InspectorTab::links);
            w->setProperty("showInspector", true);
        }
    });
    add(m_view, QStringLiteral("Ask Vesk"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_2),
        [ask] { ask([](AssistantCommands& a, Workspace& w) { a.askVesk(w); }); });
    add(m_view, QStringLiteral("Review My Day"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_3),
        [ask] { ask([](AssistantCommands& a, Workspace& w) { a.reviewDay(w); }); });
    add(m_view, QStringLiteral("Organise My Notes"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O),
        [ask] { ask([](AssistantCommands& a, Workspace& w) { a.organiseVault(w); }); });
    // This item and the next pass a QuickAction to run() and are enabled only while a note is
    // selected; see updateEnabled().
    add(m_view, QStringLiteral("Rewrite Clearly"), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_R),
        [ask] { ask([](AssistantCommands& a, Workspace& w) { a.run(QuickAction::clarify, w); }); });
    add(m_view, QStringLiteral("Add Depth"), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_E),
        [ask] { ask([](AssistantCommands& a, Workspace& w) { a.run(QuickAction::deepen, w); }); });

    if (m_workspace) {
        // A braced list needs one common type, so these signals must share the same signature; one
        // with other parameters needs its own connect.
        for (auto signal : {&Workspace::vaultChanged, &Workspace::needsOnboardingChanged, &Workspace::selectionChanged,
                            &Workspace::notesChanged, &Workspace::documentsChanged})
            connect(m_workspace, signal, this, &VeskCommands::updateEnabled);
    }
    if (m_assistant)
        connect(m_assistant, &AssistantCommands::changed, this, &VeskCommands::updateEnabled);
    // Sets the initial state before a signal arrives. It has to follow the add() calls, since it
    // looks the items up by title and uses the results directly.
    updateEnabled();
}

// The title becomes the visible text, the object name and the key for action(), so it should be
// unique across both menus. The menu owns the action; m_actions only refers to it.
QAction* VeskCommands::add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run)
{
    QAction* item = menu->addAction(title);
    item->setShortcut(shortcut);
    item->setObjectName(title);
    // With this object as the connection's context, Qt drops the connection when the object is
    // destroyed, so a closure that captured `this` is not run afterwards.
    connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions << item;
    return item;
}

// Compares the whole text, including the "…" character, and returns the first match or null.
// "Settings" does not find "Settings…".
QAction* VeskCommands::action(const QString& title) const
{
    for (QAction* item : m_actions) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// Needs a live workspace with an open vault and no onboarding in the way. When the application
// supplies showsOnboarding, its answer replaces the workspace's needsOnboarding() instead of
// adding to it: if it returns false, the layout is allowed even while the workspace still reports
// onboarding as needed.
bool VeskCommands::canShowLayout() const
{
    if (!m_workspace || !m_workspace->vault())
        return false;
    return m_application.showsOnboarding ? !m_application.showsOnboarding() : !m_workspace->needsOnboarding();
}

// Recomputes the conditions from current state, so repeated calls do no harm. Every title used
// here must match one given to add() exactly, because action() returns null for an unknown title
// and the result is used unchecked. Items not named here, such as "Ask Vesk", are left as they
// are.
void VeskCommands::updateEnabled()
{
    const bool layout = canShowLayout();
    for (const char* title : {"Show Notes and Panel", "Show Notes", "Show Panel"})
        action(QString::fromUtf8(title))->setEnabled(layout);
    // The null check comes first so that a destroyed assistant gives false. While an answer is
    // streaming this is false too, which holds back a second request from these items.
    const bool free = m_assistant && m_assistant->canAsk() && !m_assistant->isStreaming();
    action(QStringLiteral("Review My Day"))->setEnabled(free);
    action(QStringLiteral("Organise My Notes"))->setEnabled(free);
    // Builds on `free`: with a note selected but an answer streaming, the two note commands are
    // still disabled.
    const bool onNote = free && m_workspace && m_workspace->selectedNote().has_value();
    action(QStringLiteral("Rewrite Clearly"))->setEnabled(onNote);
    action(QStringLiteral("Add Depth"))->setEnabled(onNote);
    action(QStringLiteral("Settings…"))->setEnabled(static_cast<bool>(m_application.showSettings));
}

} // namespace vesk
