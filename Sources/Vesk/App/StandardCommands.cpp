/*
 * Builds the Edit and Help menus of one window and routes the Edit items to whichever text widget
 * last had the focus there. Focus changes set the target, and each triggered item looks it up
 * afresh, acts on it and then refreshes the enabled states. With no text widget as target, Undo
 * and Redo turn to the link history, if one is set. The clipboard is asked for text only when the
 * Edit menu opens; the answer is kept until the clipboard changes.
 */
#include "App/StandardCommands.h"

#include "Model/Links/LinkEditor.h"

#include "Views/Sidebar/SidebarSheets.h"
#include "Support/KeyboardReturn.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vesk {

namespace {

// Gives the stable name an item is found by: "Cu&t" becomes "Cut", "Paste and &Match Style"
// becomes "Paste and Match Style".
QString withoutMnemonic(QString text)
{
    text.remove(u'&');
    return text;
}

// Counts the clipboard queries made for all windows together, so that a test can tell when one
// happened.
int clipboardReads = 0;

bool clipboardHasText()
{
    ++clipboardReads;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// What the Edit items can do with a widget; null members mean it is no text widget.
struct Text {
    QLineEdit* field = nullptr;
    QTextEdit* rich = nullptr;
    QPlainTextEdit* plain = nullptr;

    // At most one of the three casts succeeds, as the classes do not derive from one another; a
    // null widget leaves all three null.
    explicit Text(QWidget* widget)
        : field(qobject_cast<QLineEdit*>(widget))
        , rich(qobject_cast<QTextEdit*>(widget))
        , plain(qobject_cast<QPlainTextEdit*>(widget))
    {
    }
    bool any() const { return field || rich || plain; }
    bool readOnly() const
    {
        // No text widget counts as read-only, which lets canUndo() and canRedo() return early in
        // that case.
        return field ? field->isReadOnly() : rich ? rich->isReadOnly() : plain ? plain->isReadOnly() : true;
    }
    bool hasSelection() const
    {
        if (field)
            return field->hasSelectedText();
        if (rich)
            return rich->textCursor().hasSelection();
        return plain && plain->textCursor().hasSelection();
    }
    bool canUndo() const
    {
        if (readOnly())
            return false;
        if (field)
            return field->isUndoAvailable();
        // `plain` cannot be null here: readOnly() has already turned away the case where all three
        // are.
        return rich ? rich->document()->isUndoAvailable() : plain->document()->isUndoAvailable();
    }
    bool canRedo() const
    {
        if (readOnly())
            return false;
        if (field)
            return field->isRedoAvailable();
        return rich ? rich->document()->isRedoAvailable() : plain->document()->isRedoAvailable();
    }
    // A password field never gives its text away.
    bool secret() const { return field && field->echoMode() != QLineEdit::Normal; }
};

// The text widget that has the focus: the focus widget itself, or the editor whose viewport or inner part
// holds it.
QWidget* textWidgetOf(QWidget* widget)
{
    // The walk stops at the window, so focus inside a dialog never reaches an editor in the window
    // that is its parent.
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (Text(w).any())
            return w;
    }
    return nullptr;
}

} // namespace

// A null `before` puts Edit at the end of the menu bar; Help is added after that, as the last
// menu.
StandardCommands::StandardCommands(QMainWindow* window, QAction* before, std::function<void()> find)
    : QObject(window), m_window(window), m_find(std::move(find))
{
    QMenuBar* bar = window->menuBar();
    m_edit = new QMenu(tr("&Edit"), window);
    m_edit->setObjectName(QStringLiteral("editMenu"));
    if (before)
        bar->insertMenu(before, m_edit);
    else
        bar->addMenu(m_edit);

    add(m_edit, tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this](QWidget* w) {
        const Text t(w);
        // A focused text widget keeps its own undo history, even when it has nothing to undo; link
        // writes are undone only when no text widget is the target.
        if (!t.any() && m_linkHistory)
            m_linkHistory->undo();
        else if (t.field)
            t.field->undo();
        else if (t.rich)
            t.rich->undo();
        else if (t.plain)
            t.plain->undo();
    });
    add(m_edit, tr("&Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this](QWidget* w) {
        const Text t(w);
        if (!t.any() && m_linkHistory)
            m_linkHistory->redo();
        else if (t.field)
            t.field->redo();
        else if (t.rich)
            t.rich->redo();
        else if (t.plain)
            t.plain->redo();
    });
    m_edit->addSeparator();
    add(m_edit, tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X), [](QWidget* w) {
        const Text t(w);
        if (t.field)
            t.field->cut();
        else if (t.rich)
            t.rich->cut();
        else if (t.plain)
            t.plain->cut();
    });
    add(m_edit, tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [](QWidget* w) {
        const Text t(w);
        if (t.field)
            t.field->copy();
        else if (t.rich)
            t.rich->copy();
        else if (t.plain)
            t.plain->copy();
    });
    add(m_edit, tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [](QWidget* w) {
        const Text t(w);
        if (t.field)
            t.field->paste();
        else if (t.rich)
            t.rich->paste();
        else if (t.plain)
            t.plain->paste();
    });
    // Option-Shift-Command-V on the Mac.
    add(m_edit, tr("Paste and &Match Style"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V), [](QWidget* w) {
        // Only a QTextEdit holds formatting to match, so the other kinds do nothing here, and
        // updateEnabled() keeps the item disabled for them.
        const Text t(w);
        if (t.rich)
            t.rich->insertPlainText(QGuiApplication::clipboard()->text());
    });
    add(m_edit, tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), [](QWidget* w) {
        const Text t(w);
        if (t.field)
            t.field->selectAll();
        else if (t.rich)
            t.rich->selectAll();
        else if (t.plain)
            t.plain->selectAll();
    });
    m_edit->addSeparator();
    add(m_edit, tr("&Find\u2026"), QKeySequence(Qt::CTRL | Qt::Key_F), [this](QWidget*) {
        if (m_find)
            m_find();
    });

    m_help = bar->addMenu(tr("&Help"));
    m_help->setObjectName(QStringLiteral("helpMenu"));
    QAction* about = add(m_help, tr("&About Vesk"), QKeySequence(), [this](QWidget*) { showAbout(); });
    about->setMenuRole(QAction::AboutRole);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    connect(m_edit, &QMenu::aboutToShow, this, &StandardCommands::editMenuOpening);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // Forgets the answer instead of asking again, so a copy made in another program costs no
        // clipboard read until the menu opens.
        m_clipboardHasText.reset();
        updateEnabled();
    });
    // focusChanged tells only of later changes, so the present focus is taken up here. This must
    // follow the add() calls, since updateEnabled() looks up the Edit items by name and uses them
    // unchecked.
    followFocus(QApplication::focusWidget());
}

// `run` gets the target as it is at the moment of triggering, which may be null, so each handler
// has to cope with that.
QAction* StandardCommands::add(QMenu* menu, const QString& text, const QKeySequence& shortcut,
                               std::function<void(QWidget*)> run)
{
    QAction* item = menu->addAction(text);
    // The name is set once and stays, while updateEnabled() may change the visible text of Undo
    // and Redo.
    item->setObjectName(withoutMnemonic(text));
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    connect(item, &QAction::triggered, this, [this, run = std::move(run)] {
        QWidget* widget = target();
        run(widget);
        // Running an item can change the selection or what can be undone, and no signal of the
        // text widget is connected here to report that.
        updateEnabled();
    });
    m_actions << item;
    return item;
}

// Finds an item by its first text without the "&", not by the text it shows now; null when there
// is none.
QAction* StandardCommands::action(const QString& title) const
{
    for (QAction* item : m_actions) {
        if (item->objectName() == title)
            return item;
    }
    return nullptr;
}

// Takes null to detach. Setting the same history again returns early, which avoids a second
// connection to its signal.
void StandardCommands::setLinkHistory(LinkUndoStack* history)
{
    if (m_linkHistory == history)
        return;
    // Without this, changes in the former history would go on refreshing the items of this window.
    if (m_linkHistory)
        disconnect(m_linkHistory, nullptr, this, nullptr);
    m_linkHistory = history;
    if (history)
        connect(history, &LinkUndoStack::changed, this, &StandardCommands::updateEnabled);
    updateEnabled();
}

// The window is compared at each call, not just when the focus moves, so a widget moved to another
// window since then no longer counts.
QWidget* StandardCommands::target() const
{
    // Only a widget of this window counts: another window's editor is that window's business.
    if (!m_target || !m_window || m_target->window() != m_window.data())
        return nullptr;
    return m_target;
}

void StandardCommands::followFocus(QWidget* now)
{
    // While a menu (or the menu bar) has the keyboard, the items still act on the text widget focused before.
    if (qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now))
        return;
    // Focus on something that is no text widget, or on nothing at all, clears the target and so
    // hands Undo and Redo to the link history.
    m_target = textWidgetOf(now);
    updateEnabled();
}

// Works out all Edit items from the target, the link history and the remembered clipboard answer.
// It never reads the clipboard itself, so it can run on every focus change.
void StandardCommands::updateEnabled()
{
    QWidget* widget = target();
    const Text t(widget);
    const bool editable = t.any() && !t.readOnly();
    // Without a focused text widget the items act on the window's history of link writes.
    const bool links = !t.any() && m_linkHistory;
    action(QStringLiteral("Undo"))->setEnabled(links ? m_linkHistory->canUndo() : t.any() && t.canUndo());
    action(QStringLiteral("Redo"))->setEnabled(links ? m_linkHistory->canRedo() : t.any() && t.canRedo());
    // The action name is added only when there is something to undo; otherwise the plain title
    // comes back, so no old name lingers.
    action(QStringLiteral("Undo"))->setText(links && m_linkHistory->canUndo() ? tr("&Undo %1").arg(m_linkHistory->undoActionName())
                                                                          : tr("&Undo"));
    action(QStringLiteral("Redo"))->setText(links && m_linkHistory->canRedo() ? tr("&Redo %1").arg(m_linkHistory->redoActionName())
                                                                          : tr("&Redo"));
    action(QStringLiteral("Cut"))->setEnabled(editable && t.hasSelection() && !t.secret());
    action(QStringLiteral("Copy"))->setEnabled(t.any() && t.hasSelection() && !t.secret());
    // While the clipboard has not been asked, Paste counts as possible, so its shortcut works
    // without the menu having been opened first.
    const bool pastable = editable && m_clipboardHasText.value_or(true);
    action(QStringLiteral("Paste"))->setEnabled(pastable);
    action(QStringLiteral("Paste and Match Style"))->setEnabled(t.rich && pastable);
    action(QStringLiteral("Select All"))->setEnabled(t.any());
    action(QStringLiteral("Find\u2026"))->setEnabled(static_cast<bool>(m_find));
}

void StandardCommands::editMenuOpening()
{
    // Must come before updateEnabled(), which would otherwise judge Paste by the earlier answer or
    // by none.
    m_clipboardHasText = clipboardHasText();
    updateEnabled();
}

int StandardCommands::clipboardReadsForTesting() { return clipboardReads; }

QString StandardCommands::aboutText()
{
    return QStringLiteral("Vesk\nVersion ") + buildStamp()
        + QStringLiteral("\n\nNotes as plain Markdown files in a folder you choose.");
}

void StandardCommands::showAbout()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, tr("About Vesk"), aboutText(), QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("aboutVesk"));
    box->setIconPixmap(QIcon(QStringLiteral(":/vesk/vesk.svg")).pixmap(64, 64));
    // open() returns at once, so the box has to outlive this call and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    KeyboardReturn::onFinished(box);
    box->open();
}

} // namespace vesk
