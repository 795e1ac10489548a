/*
 * Builds the sidebar's context menus, handles Escape, and runs the name sheets and the two alert
 * boxes. A right click goes through onContextMenu, which picks a menu by the kind of row; the
 * actions then lead to the callbacks of m_commands, tested first because they can be unset, or to
 * the setter of a sheet. The name sheets and the trash question pair a member for the wanted state
 * with a pointer to the open window, and their setters keep the two in step. Menus, sheets and
 * alerts open without blocking, so answers arrive later in lambdas that read the members again.
 */
#include "Views/Sidebar/SidebarView.h"

#include "Model/Assistant/AssistantCommands.h"
#include "Model/Workspace/Workspace.h"
#include "Support/BrandFont.h"
#include "Views/Documents/DocumentContextMenu.h"
#include "Views/Sidebar/NoteContextMenu.h"
#include "Views/Sidebar/SidebarBrainMenu.h"
#include "Views/Sidebar/SidebarDelegate.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Support/KeyboardReturn.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>

// The sidebar's menus, keys, sheets and alerts.

namespace vesk {

namespace {

using RowKind = SidebarModel::Kind;

// The model hands the kind over as an int. An index that has no such data reads as 0, so check
// isValid() first, as onContextMenu does.
RowKind rowKind(const QModelIndex& index) { return RowKind(index.data(SidebarModel::KindRole).toInt()); }

// "Trips/Rome" gives "Rome". Without a slash lastIndexOf() is -1, so mid(0) returns the whole
// name.
QString lastPathComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Menus

QMenu* SidebarView::makeBackgroundMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // With this as the context object the connection ends with the view, so a late trigger can't
    // run the lambda on a destroyed one.
    connect(menu->addAction(QStringLiteral("New Note")), &QAction::triggered, this, [this] {
        if (m_commands.newNote)
            m_commands.newNote(QString());
    });
    connect(menu->addAction(QStringLiteral("New Folder\u2026")), &QAction::triggered, this, [this] {
        // Cleared first, because setNewFolderParent fills the sheet's field from m_newFolderName
        // and would otherwise offer the name typed last time.
        m_newFolderName.clear();
        setNewFolderParent(QString());
    });
    return menu;
}

QMenu* SidebarView::makeFolderMenu(const QString& folder, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The folder is captured by value: popup() returns at once, so the caller's string can be gone
    // by the time the action fires.
    connect(menu->addAction(QStringLiteral("New Note Here")), &QAction::triggered, this, [this, folder] {
        if (m_commands.newNote)
            m_commands.newNote(folder);
    });
    connect(menu->addAction(QStringLiteral("New Folder Inside\u2026")), &QAction::triggered, this,
            [this, folder] { setNewFolderParent(folder); });
    menu->addSeparator();
    QMenu* colors = menu->addMenu(QStringLiteral("Color"));
    // Stays empty without a workspace; an empty value makes Default the checked entry.
    std::optional<FolderColor> current;
    if (m_workspace)
        current = m_workspace->folderColor(folder);
    // Capturing by reference works here because the lambda is only called before this method
    // returns. The handlers connected to the actions it returns run later and capture by value.
    const auto choice = [&](const QString& title, bool chosen) {
        QAction* action = chosen ? colors->addAction(sidebarIcon(QStringLiteral("checkmark")), title)
                                 : colors->addAction(title);
        // A click also toggles the mark, but onContextMenu builds a new menu each time, so the
        // mark is read from the workspace again.
        action->setCheckable(true);
        action->setChecked(chosen);
        return action;
    };
    connect(choice(QStringLiteral("Default"), !current), &QAction::triggered, this, [this, folder] {
        if (m_commands.setFolderColor)
            m_commands.setFolderColor(folder, std::nullopt);
    });
    colors->addSeparator();
    // An empty optional equals no colour, so Default and a colour are never checked together.
    for (FolderColor color : allFolderColors())
        connect(choice(displayName(color), current == color), &QAction::triggered, this, [this, folder, color] {
            if (m_commands.setFolderColor)
                m_commands.setFolderColor(folder, color);
        });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Rename\u2026")), &QAction::triggered, this, [this, folder] {
        // Must come before the call below, which fills the field from m_renameText. For
        // "Trips/Rome" the field starts with "Rome", while the prompt shows the whole
        // "Trips/Rome".
        m_renameText = lastPathComponent(folder);
        setRenamingFolder(folder);
    });
    QAction* trash = menu->addAction(QStringLiteral("Move to Trash"));
    trash->setProperty("destructive", true);
    connect(trash, &QAction::triggered, this, [this, folder] {
        if (m_commands.trashFolder)
            m_commands.trashFolder(folder);
    });
    return menu;
}

QMenu* SidebarView::makeTrashRowMenu(const TrashedNote& note, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Restore")), &QAction::triggered, this, [this, note] {
        if (m_commands.restoreTrashed)
            m_commands.restoreTrashed(note);
    });
    connect(menu->addAction(QStringLiteral("Reveal in File Manager")), &QAction::triggered, this, [this, note] {
        if (m_commands.reveal)
            m_commands.reveal({note.url});
    });
    return menu;
}

QMenu* SidebarView::makeAttachmentMenu(const QString& relativePath, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
            [this, relativePath] { openAttachment(relativePath); });
    connect(menu->addAction(QStringLiteral("Reveal in File Manager")), &QAction::triggered, this, [this, relativePath] {
        // The vault is looked up when the action fires, not when the menu is built, so one that
        // has gone in between is noticed. With the root "/data/Notes", "img/a.png" becomes
        // "/data/Notes/img/a.png".
        if (m_workspace && m_workspace->vault() && m_commands.reveal)
            m_commands.reveal({m_workspace->vault()->root() + u'/' + relativePath});
    });
    return menu;
}

QMenu* SidebarView::makeDocumentMenu(const VaultDocument& document, QWidget* parent)
{
    // DocumentContextMenu puts the entries together; the view only lends it two callbacks. They
    // wrap m_commands so that an unset command does nothing, and reveal packs its single path into
    // the list the command takes.
    DocumentContextMenu::Actions actions;
    actions.reveal = [this](const QString& path) {
        if (m_commands.reveal)
            m_commands.reveal({path});
    };
    actions.open = [this](const QString& path) {
        if (m_commands.open)
            m_commands.open(path);
    };
    return DocumentContextMenu::build(document, actions, parent);
}

QMenu* SidebarView::makeNewNoteMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // Here and in the next entry currentFolder() is asked when the action fires, so the folder
    // current at that moment counts, not the one at the time the menu was built.
    connect(menu->addAction(QStringLiteral("New Note")), &QAction::triggered, this, [this] {
        if (m_commands.newNote)
            m_commands.newNote(currentFolder());
    });
    connect(menu->addAction(QStringLiteral("New Folder\u2026")), &QAction::triggered, this, [this] {
        m_newFolderName.clear();
        setNewFolderParent(currentFolder());
    });
    // Signal to signal: the view only passes the wish on and shows no picker itself.
    connect(menu->addAction(QStringLiteral("New Note from Template\u2026")), &QAction::triggered, this,
            &SidebarView::templatePickerRequested);
    return menu;
}

QMenu* SidebarView::makeVaultMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this, [this] {
        if (m_workspace && m_workspace->vault() && m_commands.reveal)
            m_commands.reveal({m_workspace->vault()->root()});
    });
    connect(menu->addAction(QStringLiteral("Open Another Vault\u2026")), &QAction::triggered, this, [this] {
        if (m_workspace)
            m_workspace->chooseVault(Workspace::VaultLocationPreference::noPreference);
    });
    return menu;
}

void SidebarView::addToolbarItems(QToolBar* toolbar)
{
    QAction* settings = toolbar->addAction(sidebarIcon(QStringLiteral("gearshape")), QStringLiteral("Settings"));
    settings->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    connect(settings, &QAction::triggered, this, &SidebarView::settingsRequested);
    auto* wordmark = new QLabel(QStringLiteral("Vesk"), toolbar);
    wordmark->setObjectName(QStringLiteral("sidebarWordmark"));
    // The brand face when the application registered it, else the bold monospaced system font.
    wordmark->setFont(BrandFont::wordmark(15));
    wordmark->setContentsMargins(0, 0, 6, 0);
    wordmark->setAccessibleName(QStringLiteral("Vesk"));
    wordmark->setAccessibleDescription(QStringLiteral("header"));
    toolbar->addWidget(wordmark);
}

void SidebarView::openAttachment(const QString& relativePath)
{
    if (!m_workspace || !m_workspace->vault() || !m_commands.open)
        return;
    m_commands.open(m_workspace->vault()->root() + u'/' + relativePath);
}

void SidebarView::onContextMenu(const QPoint& position)
{
    // The position is in the coordinates of the viewport, which is what indexAt() expects; that is
    // why the viewport, not the list, maps it to the screen.
    const QModelIndex index = m_list->indexAt(position);
    const QPoint global = m_list->viewport()->mapToGlobal(position);
    QMenu* menu = nullptr;
    if (!index.isValid()) {
        menu = makeBackgroundMenu(this);
    } else {
        switch (rowKind(index)) {
        case RowKind::folder:
            menu = makeFolderMenu(index.data(SidebarModel::PathRole).toString(), this);
            break;
        case RowKind::trashedNote:
            menu = makeTrashRowMenu(index.data(SidebarModel::TrashedRole).value<TrashedNote>(), this);
            break;
        case RowKind::attachment:
            menu = makeAttachmentMenu(index.data(SidebarModel::PathRole).toString(), this);
            break;
        case RowKind::document:
            menu = makeDocumentMenu(index.data(SidebarModel::DocumentRole).value<VaultDocument>(), this);
            break;
        case RowKind::note:
        {
            const Note note = index.data(SidebarModel::NoteRole).value<Note>();
            // Sent whether or not a menu follows, so listeners hear of the click even when the
            // note actions or the workspace are missing and the method returns below.
            Q_EMIT noteContextMenuRequested(note, global);
            if (!m_noteActions || !m_workspace)
                return;
            menu = NoteContextMenu::build(note, NoteContextMenu::stateOf(*m_workspace), *m_noteActions, this);
            break;
        }
        // Rows of the remaining kinds have no menu.
        default:
            return;
        }
    }
    // popup() returns before the user has chosen, so the menu can't be deleted here. Without this
    // attribute each right click would leave one more menu behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

void SidebarView::onAccessory(const QModelIndex& index)
{
    // The section's key decides what its accessory does: "recent" expands, "all" collapses again
    // and "trash" asks before emptying. Other keys are ignored.
    const QString section = index.data(SidebarModel::KeyRole).toString();
    if (section == QLatin1String("recent"))
        m_model->setShowingAll(true);
    else if (section == QLatin1String("all"))
        m_model->setShowingAll(false);
    else if (section == QLatin1String("trash"))
        setConfirmingEmptyTrash(true);
}

// ---------------------------------------------------------------------------------------------------------
// Keys

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first because the cast to QKeyEvent only holds for key events.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // In the search field Escape works in steps: with text it clears the text, and on an empty
        // field it turns showing all off. Both presses are consumed, so the key does nothing
        // further.
        if (watched == m_search) {
            if (!m_search->text().isEmpty())
                m_search->clear();
            else
                m_model->setShowingAll(false);
            return true;
        }
        // In the list Escape is taken only when there is something to collapse. During a search,
        // or with showing all already off, it goes on to the default handling.
        if (watched == m_list && m_model->showingAll() && m_model->query().isEmpty()) {
            m_model->setShowingAll(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------
// Sheets and alerts

void SidebarView::setNewFolderParent(const std::optional<QString>& parent)
{
    // Nothing changes when the sheet for this parent is already open, or when none is wanted and
    // none was. The same parent with its sheet gone passes the test and gets a new sheet.
    if (parent == m_newFolderParent && (m_newFolderSheet || !parent))
        return;
    m_newFolderParent = parent;
    dismissSheet(m_newFolderSheet);
    // An unset parent means no sheet at all; a set but empty one means the vault root, as the
    // prompt shows.
    if (!parent)
        return;
    const QString prompt = parent->isEmpty() ? QStringLiteral("In the vault root") : QStringLiteral("In ") + *parent;
    auto* sheet = new NameSheet(
        QStringLiteral("New Folder"), prompt, m_newFolderName, QStringLiteral("Create"),
        [this] {
            // The sheet is reached through the member because this lambda is created before the
            // new sheet is stored anywhere. dismissSheet empties the member, so a second
            // confirmation finds null and stops.
            NameSheet* sheet = m_newFolderSheet;
            if (!sheet)
                return;
            m_newFolderName = sheet->text();
            // The parent is copied out, and the state reset and the sheet dismissed, before the
            // command runs. A command that leads back to setNewFolderParent then finds no
            // half-finished request.
            const QString where = m_newFolderParent.value_or(QString());
            m_newFolderParent.reset();
            dismissSheet(m_newFolderSheet);
            if (m_commands.createFolder)
                m_commands.createFolder(m_newFolderName, where);
        },
        [this] {
            m_newFolderParent.reset();
            dismissSheet(m_newFolderSheet);
        },
        this);
    m_newFolderSheet = sheet;
    KeyboardReturn::onFinished(sheet);
    connect(sheet, &NameSheet::textEdited, this, [this](const QString& text) { m_newFolderName = text; });
    // open() returns at once; the answer comes through the two callbacks above.
    sheet->open();
}

// Works like setNewFolderParent, with the folder's path as the prompt. Set m_renameText before
// calling, since it becomes the initial text of the field.
void SidebarView::setRenamingFolder(const std::optional<QString>& folder)
{
    if (folder == m_renamingFolder && (m_renameSheet || !folder))
        return;
    m_renamingFolder = folder;
    dismissSheet(m_renameSheet);
    if (!folder)
        return;
    auto* sheet = new NameSheet(
        QStringLiteral("Rename Folder"), *folder, m_renameText, QStringLiteral("Rename"),
        [this] {
            NameSheet* sheet = m_renameSheet;
            if (!sheet)
                return;
            m_renameText = sheet->text();
            // This is the old path, saved before the reset. Renaming "Trips/Rome" to "Paris"
            // passes "Trips/Rome" and "Paris", so forming the new path is left to the command.
            const QString renamed = m_renamingFolder.value_or(QString());
            m_renamingFolder.reset();
            dismissSheet(m_renameSheet);
            if (m_commands.renameFolder)
                m_commands.renameFolder(renamed, m_renameText);
        },
        [this] {
            m_renamingFolder.reset();
            dismissSheet(m_renameSheet);
        },
        this);
    m_renameSheet = sheet;
    KeyboardReturn::onFinished(sheet);
    connect(sheet, &NameSheet::textEdited, this, [this](const QString& text) { m_renameText = text; });
    sheet->open();
}

// The name sheet leaves dismissing to its presenter: forget it, close it without another answer, and let the
// event loop delete it (it may be inside one of its own button handlers).
void SidebarView::dismissSheet(QPointer<NameSheet>& slot)
{
    // The pointer is copied and the slot emptied before done(), which emits signals: code they run
    // already sees that no sheet is open. Disconnecting from the view first keeps those signals
    // from reaching it.
    NameSheet* sheet = slot;
    slot = nullptr;
    if (!sheet)
        return;
    sheet->disconnect(this);
    sheet->done(QDialog::Rejected);
    sheet->deleteLater();
}

void SidebarView::answerNewFolderRequest()
{
    // The request is a dynamic property on the workspace. One that was never set reads as false.
    if (!m_workspace || !m_workspace->property("newFolderRequested").toBool())
        return;
    // Reset before the sheet opens, so one request is answered once.
    m_workspace->setProperty("newFolderRequested", false);
    m_newFolderName.clear();
    setNewFolderParent(QString());
}

void SidebarView::showFolderError()
{
    // The error is fetched through the command instead of being passed in, so this can be called
    // after any change: it opens, updates or closes the alert to match.
    const std::optional<QString> error = m_commands.folderError ? m_commands.folderError() : std::nullopt;
    if (!error) {
        if (m_folderErrorAlert) {
            // Forgotten before close(), because closing runs the finished handler below while this
            // method is still active.
            QMessageBox* alert = m_folderErrorAlert;
            m_folderErrorAlert = nullptr;
            alert->close();
        }
        return;
    }
    if (m_folderErrorAlert) {
        m_folderErrorAlert->setText(*error);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't do that"), QString(),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("folderErrorAlert"));
    alert->setText(QStringLiteral("Couldn't do that"));
    alert->setInformativeText(*error);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    m_folderErrorAlert = alert;
    KeyboardReturn::onFinished(alert);
    // Runs however the alert is closed, and resets the stored error so that it isn't reported
    // again. The comparison keeps an old alert from wiping the pointer to a newer one.
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_folderErrorAlert == alert)
            m_folderErrorAlert = nullptr;
        if (m_commands.setFolderError)
            m_commands.setFolderError(std::nullopt);
    });
    alert->open();
}

void SidebarView::setConfirmingEmptyTrash(bool confirming)
{
    // Guards against a second box while one is open. It relies on the finished handler below
    // setting the flag back.
    if (confirming == m_confirmingEmptyTrash)
        return;
    m_confirmingEmptyTrash = confirming;
    if (!confirming) {
        if (m_emptyTrashConfirmation) {
            QMessageBox* box = m_emptyTrashConfirmation;
            // Cleared before close() for the same reason as in showFolderError: the finished
            // handler runs during that call.
            m_emptyTrashConfirmation = nullptr;
            box->close();
        }
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, emptyTrashTitle(), QString(), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("emptyTrashConfirmation"));
    box->setText(emptyTrashTitle());
    box->setInformativeText(QStringLiteral("This can't be undone. Notes in the trash are still plain files until then "
                                           "\u2014 Reveal in File Manager if you want to check first."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete Forever"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both land on Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_emptyTrashConfirmation = box;
    // Only the Delete Forever button runs the command; closing the box in another way leaves the
    // trash alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove && m_commands.emptyTrash)
            m_commands.emptyTrash();
    });
    KeyboardReturn::onFinished(box);
    // The flag is reset for every way of closing. Were it left true, the test at the top would
    // swallow the next request to empty the trash.
    connect(box, &QDialog::finished, this, [this, box] {
        if (m_emptyTrashConfirmation == box)
            m_emptyTrashConfirmation = nullptr;
        m_confirmingEmptyTrash = false;
    });
    box->open();
}

} // namespace vesk
