/*
 * Builds the sidebar's widgets and keeps the tree, the model, the search runner and the footer in
 * step through signals. Typed text goes to the model and to the search runner, whose hits come
 * back to the model. Selection travels both ways between tree and model, and one flag stops either
 * direction from setting off the other. Arriving rows are walked to open sections and remembered
 * folders, after which the selection is shown again. User actions go out through replaceable
 * command callbacks, and workspace signals refresh the footer, the search prompt and the empty
 * state.
 */
#include "Views/Sidebar/SidebarView.h"

#include "Support/BrandFont.h"

#include "Views/Sidebar/EmptyStates.h"
#include "Views/Sidebar/SidebarList.h"

#include "Model/Assistant/AssistantCommands.h"
#include "Views/Documents/DocumentContextMenu.h"
#include "Views/Sidebar/NoteContextMenu.h"
#include "Views/Sidebar/NoteRow.h"
#include "Views/Sidebar/SidebarBrainMenu.h"
#include "Views/Sidebar/SidebarDelegate.h"
#include "Views/Sidebar/SidebarHome.h"
#include "Views/Sidebar/SidebarModel.h"
#include "Views/Sidebar/SidebarSearch.h"
#include "Model/Workspace/Workspace.h"
#include "Views/NotePane/Banners.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QFontDatabase>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vesk {

namespace {

using Kind = SidebarModel::Kind;

Kind kindOf(const QModelIndex& index) { return Kind(index.data(SidebarModel::KindRole).toInt()); }

// "Work/Plans/a.md" gives "Work/Plans"; a path without a slash, such as "a.md", gives an empty
// string, which stands for the vault root.
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole path.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QFont scaled(QFont font, double factor)
{
    // A font sized in pixels reports a point size of -1; it is returned unscaled.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

SidebarView::SidebarView(Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_commands(SidebarCommands::forWorkspace(workspace))
{
    setObjectName(QStringLiteral("sidebar"));
    // The view's own home source and assistant live as long as the view, so passing null to
    // setHomeSource() or setBrain() has something to fall back to. They come first because the
    // model and the footer's menu are built with them.
    m_ownHome = new DigestHomeSource(this);
    m_home = m_ownHome;
    m_ownBrain = new AssistantCommands(this);
    m_model = new SidebarModel(workspace, m_home, this);
    m_model->setAssistant(m_ownBrain);
    // Looks in m_commands when it is called, so commands set later take effect; with no moveNote
    // command the answer is false.
    m_model->moveNote = [this](const Note& note, const QString& folder) {
        return m_commands.moveNote && m_commands.moveNote(note, folder);
    };
    m_searchRunner = new SidebarSearch(workspace, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list = new SidebarList(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setHeaderHidden(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIndentation(12);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setExpandsOnDoubleClick(true);
    m_list->setMouseTracking(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_delegate = new SidebarRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_list->installEventFilter(this);
    // Note rows: icon, title, bell and the caption with the reminder or the time of the last change, read
    // from one reminder look-up for the whole list.
    m_noteReminders = new NoteRowReminders(this);
    m_noteRows = new NoteRowDelegate(*m_noteReminders, {}, this);
    m_delegate->setNoteRowDelegate(m_noteRows);
    // A reminder change alters how rows are drawn but not the model's data, so the viewport is
    // repainted directly.
    connect(m_noteReminders, &NoteRowReminders::changed, m_list->viewport(), qOverload<>(&QWidget::update));
    if (workspace) {
        m_noteActions = std::make_unique<WorkspaceNoteActions>(*workspace);
        // sessionChanged tells only of later changes, so the session already open is followed
        // here. The lambda below goes through the QPointer and follows null once the workspace is
        // gone.
        m_noteReminders->follow(workspace->session());
        connect(workspace, &Workspace::sessionChanged, this,
                [this] { m_noteReminders->follow(m_workspace ? m_workspace->session() : nullptr); });
        connect(workspace, &Workspace::noteIconsChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    }
    layout->addWidget(m_list, 1);
    // A listed vault with nothing to show: a sentence and a New Note button in the list's place.
    auto* emptyVault = EmptyStateView::emptyVault(this);
    // The typed local pointer is still needed for the connection below, because m_emptyVault is a
    // plain QWidget without that signal.
    m_emptyVault = emptyVault;
    m_emptyVault->hide();
    connect(emptyVault, &EmptyStateView::newNoteRequested, this, [this] {
        if (m_commands.newNote)
            m_commands.newNote(QString());
    });
    layout->addWidget(m_emptyVault, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("sidebarFooter"));
    buildFooter(m_footer);
    layout->addWidget(m_footer);

    // Rows arriving: sections are always open; folders the user had expanded open again (and load).
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SidebarView::onRowsInserted);
    // A reset sends no rowsInserted and makes the tree forget what was expanded, so the whole top
    // level is walked again. With no rows the range is 0 to -1 and nothing happens.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        onRowsInserted({}, 0, m_model->rowCount() - 1);
    });
    // Handles the rows the model already held before the connections above were made.
    onRowsInserted({}, 0, m_model->rowCount() - 1);
    // The two row signals have the same signature, so one loop connects both; modelReset has
    // another and is connected separately.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &SidebarView::refreshEmptyState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SidebarView::refreshEmptyState);
    if (workspace)
        connect(workspace, &Workspace::notesChanged, this, &SidebarView::refreshEmptyState);
    refreshEmptyState();
    // The model remembers opened folders by path, which lets expandRows() open them again after
    // their rows have been replaced.
    connect(m_list, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (kindOf(index) == Kind::folder) {
            m_model->setFolderExpanded(index.data(SidebarModel::PathRole).toString(), true);
            // The folder's rows are made now, whether or not the view lays out at once.
            if (m_model->canFetchMore(index))
                m_model->fetchMore(index);
            // The row for the current selection may exist only now that the folder has loaded, so
            // it is looked up again.
            applyListSelection();
        }
    });
    connect(m_list, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // A section is opened again as soon as it closes. The expanded signal this sends is
        // ignored by the handler above, which acts on folders only.
        if (kindOf(index) == Kind::section) {
            m_list->expand(index);
            return;
        }
        if (kindOf(index) == Kind::folder) {
            m_model->setFolderExpanded(index.data(SidebarModel::PathRole).toString(), false);
            applyListSelection();
        }
    });
    // The order of these two connections matters, since slots of one signal run in the order they
    // were connected: everything closes first, then the sections and the folders in
    // expandedFolders() are opened. Reversed, the list would end up closed.
    connect(m_model, &SidebarModel::expandedFoldersReset, m_list, &QTreeView::collapseAll);
    connect(m_model, &SidebarModel::expandedFoldersReset, this, [this] {
        onRowsInserted({}, 0, m_model->rowCount() - 1);
    });
    // The selection model is created by setModel(), so this must come after it; setting another
    // model on the list would need this connection made again.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::onViewSelection);
    connect(m_model, &SidebarModel::listSelectionChanged, this, &SidebarView::applyListSelection);
    connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarView::onContextMenu);
    connect(m_delegate, &SidebarRowDelegate::accessoryClicked, this, &SidebarView::onAccessory);
    connect(m_delegate, &SidebarRowDelegate::restoreClicked, this, [this](const QModelIndex& index) {
        const auto trashed = index.data(SidebarModel::TrashedRole).value<TrashedNote>();
        if (m_commands.restoreTrashed)
            m_commands.restoreTrashed(trashed);
    });
    connect(m_delegate, &SidebarRowDelegate::organiseClicked, this, &SidebarView::organiseNotes);
    connect(m_delegate, &SidebarRowDelegate::attachmentClicked, this, [this](const QModelIndex& index) {
        openAttachment(index.data(SidebarModel::PathRole).toString());
    });
    // A model change can take rows away from under the selection: show the workspace's again.
    connect(m_model, &SidebarModel::rowsSettled, this, &SidebarView::applyListSelection);

    connect(m_searchRunner, &SidebarSearch::finished, this,
            [this](const std::vector<SearchHit>& hits) { m_model->setHits(hits); });
    connect(m_model, &SidebarModel::modeChanged, this, &SidebarView::updateSearchField);

    if (m_workspace) {
        connect(m_workspace, &Workspace::vaultChanged, this, &SidebarView::updateFooter);
        connect(m_workspace, &Workspace::statusChanged, this, &SidebarView::updateFooter);
        connect(m_workspace, &Workspace::sessionChanged, this, &SidebarView::updateFooter);
        // The New Note tooltip names the folder of the selected item, so a new selection changes
        // the footer too.
        connect(m_workspace, &Workspace::selectionChanged, this, &SidebarView::updateFooter);
        connect(m_workspace, &Workspace::notesChanged, this, &SidebarView::updateFooter);
        // The prompt mentions pages only while the workspace has documents.
        connect(m_workspace, &Workspace::documentsChanged, this, &SidebarView::updateSearchField);
        connect(m_workspace, &Workspace::newFolderRequestedChanged, this, &SidebarView::answerNewFolderRequest);
    }
    // The connection is kept so that setCommands() and the destructor can end the watch. Without a
    // watchFolderError command it is an empty connection, and disconnecting that does nothing.
    m_folderErrorWatch = m_commands.watchFolderError ? m_commands.watchFolderError(this, [this] { showFolderError(); })
                                                     : QMetaObject::Connection();
    updateFooter();
    updateSearchField();
    applyListSelection();
}

SidebarView::~SidebarView()
{
    // Ended before the members are destroyed, so a late folder error does not call into a view
    // that is going away.
    disconnect(m_folderErrorWatch);
}

void SidebarView::setBrain(AssistantCommands* brain)
{
    // The menu and the model must hold the same assistant, because organiseNotes() takes the
    // model's one.
    m_brainMenu->setBrain(brain ? brain : m_ownBrain);
    m_model->setAssistant(brain ? brain : m_ownBrain);
}

void SidebarView::organiseNotes()
{
    // Checked at the click, so a row drawn earlier cannot start organising after the state has
    // changed.
    AssistantCommands* brain = m_model->assistant();
    if (!m_workspace || !SidebarModel::organiseEnabled(brain))
        return;
    // Shows the assistant on the open vault, then files the notes waiting to be filed into a plan for review.
    brain->askVesk(*m_workspace);
    brain->organiseVault(*m_workspace);
}

void SidebarView::setHomeSource(SidebarHomeSource* home)
{
    m_home = home ? home : m_ownHome;
    m_model->setHomeSource(m_home);
}

void SidebarView::setCommands(SidebarCommands commands)
{
    // The old watch ends before its commands are replaced, or one error could be shown through
    // both. Only this method starts a new watch: changing watchFolderError through commands()
    // leaves the current one in place.
    disconnect(m_folderErrorWatch);
    m_commands = std::move(commands);
    m_folderErrorWatch = m_commands.watchFolderError ? m_commands.watchFolderError(this, [this] { showFolderError(); })
                                                     : QMetaObject::Connection();
}

void SidebarView::setNoteRowDelegate(QStyledItemDelegate* delegate)
{
    // Takes the place of the delegate set in the constructor, which stays alive as a child of the
    // view. No model data changes, so the repaint is asked for here.
    m_delegate->setNoteRowDelegate(delegate);
    m_list->viewport()->update();
}

// ---------------------------------------------------------------------------------------------------------
// Footer

void SidebarView::buildFooter(QWidget* footer)
{
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    m_search = new QLineEdit(footer);
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    m_search->setFrame(false);
    // A plain field on a faint rounded fill, 7 px in from the sides and 5 px from the top and bottom.
    m_search->setStyleSheet(QStringLiteral("QLineEdit#sidebarSearch { border: none; border-radius: 8px; "
                                           "padding: 5px 7px; background: rgba(128, 128, 128, 0.12); }"));
    m_search->addAction(sidebarIcon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(sidebarIcon(QStringLiteral("xmark.circle.fill")), QLineEdit::TrailingPosition);
    m_clearSearch->setToolTip(QStringLiteral("Clear search (Esc)"));
    m_clearSearch->setVisible(false);
    // clear() emits textChanged, so the handler below also resets the query and the hits.
    connect(m_clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clearSearch->setVisible(!text.isEmpty());
        // The query must be set before the search starts: for an empty text search() emits
        // finished within the call, and the model then receives those hits at once and should
        // already hold the new text.
        m_model->setQuery(text);
        m_searchRunner->search(text);
    });
    top->addWidget(m_search, 1);

    m_newNote = new QToolButton(footer);
    m_newNote->setObjectName(QStringLiteral("sidebarNewNote"));
    m_newNote->setIcon(sidebarIcon(QStringLiteral("square.and.pencil")));
    m_newNote->setAutoRaise(true);
    // Splits the button: the main part sends clicked and makes a plain note, while the arrow only
    // opens the menu.
    m_newNote->setPopupMode(QToolButton::MenuButtonPopup);
    m_newNote->setAccessibleName(QStringLiteral("New Note"));
    m_newNote->setMenu(makeNewNoteMenu(m_newNote));
    connect(m_newNote, &QToolButton::clicked, this, [this] {
        // The folder is read at the click, so the note goes beside whatever is selected then.
        if (m_commands.newNote)
            m_commands.newNote(currentFolder());
    });
    top->addWidget(m_newNote);

    m_brainMenu = new SidebarBrainMenu(m_workspace, m_ownBrain, footer);
    connect(m_brainMenu, &SidebarBrainMenu::settingsRequested, this, &SidebarView::settingsRequested);
    top->addWidget(m_brainMenu);
    column->addLayout(top);

    m_vaultName = new QWidget(footer);
    m_vaultName->setObjectName(QStringLiteral("sidebarVaultName"));
    auto* nameRow = new QHBoxLayout(m_vaultName);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(4);
    m_vaultIcon = new QLabel(m_vaultName);
    m_vaultLabel = new QLabel(m_vaultName);
    m_vaultLabel->setFont(scaled(m_vaultLabel->font(), 0.85));
    m_vaultLabel->setForegroundRole(QPalette::PlaceholderText);
    nameRow->addWidget(m_vaultIcon);
    nameRow->addWidget(m_vaultLabel, 1);
    m_vaultName->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_vaultName, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Made anew for each request. popup() returns at once, so the menu must outlive this
        // lambda and deletes itself on closing.
        QMenu* menu = makeVaultMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_vaultName->mapToGlobal(at));
    });
    column->addWidget(m_vaultName);

    // The status: the workspace's text, or in its place the index status of the session (updateFooter).
    m_statusRow = new QWidget(footer);
    auto* statusRow = new QHBoxLayout(m_statusRow);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel(m_statusRow);
    m_status->setObjectName(QStringLiteral("sidebarStatus"));
    m_status->setFont(scaled(m_status->font(), 0.85));
    m_status->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(m_status);
    column->addWidget(m_statusRow);

    m_buildStamp = new QLabel(buildStamp(), footer);
    m_buildStamp->setObjectName(QStringLiteral("sidebarBuildStamp"));
    m_buildStamp->setFont(scaled(m_buildStamp->font(), 0.75));
    m_buildStamp->setForegroundRole(QPalette::PlaceholderText);
    m_buildStamp->setAccessibleName(QStringLiteral("Build ") + buildStamp());
    column->addWidget(m_buildStamp);
}

void SidebarView::refreshEmptyState()
{
    // No rows means an empty vault only in home mode and after the vault has been listed; before
    // that, or in a search without hits, the list stays. Exactly one of the two widgets is shown,
    // as they share one place in the layout.
    const bool empty = m_workspace && m_workspace->vault() && m_workspace->listed()
        && m_model->mode() == SidebarModel::Mode::home && m_model->rowCount() == 0;
    m_emptyVault->setVisible(empty);
    m_list->setVisible(!empty);
}

void SidebarView::focusSearch()
{
    // A text view opts in with the property usesFindBar and an invokable showFindBar(). If the
    // property is set but the method cannot be invoked, invokeMethod() returns false and the
    // search field takes the focus after all.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->property("usesFindBar").toBool()
        && QMetaObject::invokeMethod(focus, "showFindBar"))
        return;
    m_search->setFocus(Qt::ShortcutFocusReason);
}

QString SidebarView::currentFolder() const
{
    if (!m_workspace)
        return {};
    // A selected note is preferred to a selected document; with neither, the vault root is meant.
    if (const auto note = m_workspace->selectedNote())
        return parentFolder(note->relativePath);
    if (const auto document = m_workspace->selectedDocument())
        return parentFolder(document->relativePath);
    return {};
}

QString SidebarView::newNoteHelp() const
{
    const QString folder = currentFolder();
    // With "Work" as the folder the text starts "New note in Work", and with an empty folder "New
    // note in the vault root".
    return QStringLiteral("New note in ") + (folder.isEmpty() ? QStringLiteral("the vault root") : folder)
        + QStringLiteral(" \u2014 the arrow offers New Folder and templates");
}

QString SidebarView::searchPrompt() const
{
    return m_workspace && !m_workspace->documents().empty() ? QStringLiteral("Search notes and pages")
                                                            : QStringLiteral("Search notes");
}

QString SidebarView::emptyTrashTitle() const
{
    if (!m_workspace)
        return emptyTrashPrompt({}, 0);
    return emptyTrashPrompt(m_workspace->trashedNotes(), m_workspace->trashedOtherItems());
}

void SidebarView::updateSearchField()
{
    m_search->setPlaceholderText(searchPrompt());
}

IndexStatus* SidebarView::indexStatus() const { return m_indexStatus; }

void SidebarView::updateFooter()
{
    m_newNote->setToolTip(newNoteHelp());
    // There are two ways to have no vault: without a workspace the pointer is null, and without an
    // open vault the optional it points to is empty. Both must be ruled out before the vault is
    // read.
    const std::optional<Vault>* vault = m_workspace ? &m_workspace->vault() : nullptr;
    if (vault && *vault) {
        const QString root = (*vault)->root();
        const QString name = lastComponent(root);
        const bool iCloud = (*vault)->provider() == SyncProvider::iCloudDrive;
        m_vaultIcon->setPixmap(sidebarIcon(iCloud ? QStringLiteral("icloud") : QStringLiteral("folder")).pixmap(14, 14));
        // A pixmap does not carry the name of its symbol, so the name is kept beside it.
        m_vaultIcon->setProperty("symbol", iCloud ? QStringLiteral("icloud") : QStringLiteral("folder"));
        // A name wider than 220 px loses its middle, so a long one does not widen the sidebar; the
        // tooltip and the accessible name hold it in full.
        m_vaultLabel->setText(QFontMetrics(m_vaultLabel->font()).elidedText(name, Qt::ElideMiddle, 220));
        m_vaultName->setToolTip(root);
        m_vaultName->setAccessibleName(QStringLiteral("Vault ") + name + QStringLiteral(", at ") + root);
        m_vaultName->setVisible(true);
    } else {
        m_vaultName->setVisible(false);
    }

    // One index status per session: a session that replaced another (or came back after none) gets its own,
    // and the one of a session that has gone is removed at once.
    VaultSession* session = m_workspace ? m_workspace->session() : nullptr;
    // Deleted directly and not with deleteLater(), because the QPointer then turns null at once.
    // The next condition relies on that to make the new session's status in the same call.
    if (m_indexStatus && (!session || m_indexStatus->session() != session))
        delete m_indexStatus.data();
    if (session && !m_indexStatus) {
        m_indexStatus = new IndexStatus(*session, m_statusRow);
        m_statusRow->layout()->addWidget(m_indexStatus);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_indexStatus->show();
    }
    // The label and the index status share the row, so the label gives way while there is a
    // session.
    m_status->setVisible(!session);
    m_status->setText(session || !m_workspace ? QString() : m_workspace->status());
}

// ---------------------------------------------------------------------------------------------------------
// Selection and expansion

void SidebarView::applyListSelection()
{
    // The selection changes below emit selectionChanged before they return. With the flag set,
    // onViewSelection() ignores them, so showing the model's choice is not mistaken for a click.
    if (m_applyingSelection)
        return;
    m_applyingSelection = true;
    const std::optional<QString> tag = m_model->listSelection();
    const QModelIndex index = tag ? m_model->indexForTag(*tag) : QModelIndex();
    QItemSelectionModel* selection = m_list->selectionModel();
    if (index.isValid()) {
        // Left alone when this row is already the only one selected, so the many calls after row
        // changes send no needless signals.
        if (!selection->isSelected(index) || selection->selectedIndexes().size() != 1)
            selection->select(index, QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves only the current row, not the selection, so the arrow keys go on from the
        // row shown.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if (selection->hasSelection()) {
        // Clears only the tree. The model keeps its selection, which is shown again once a row for
        // it exists.
        selection->clearSelection();
    }
    m_applyingSelection = false;
}

void SidebarView::onViewSelection()
{
    // While the model updates, rows that go away change the tree's selection by themselves. Those
    // changes are not choices; rowsSettled shows the right row afterwards.
    if (m_applyingSelection || m_model->updating())
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    std::optional<QString> tag;
    if (!selected.isEmpty())
        tag = selected.first().data(SidebarModel::TagRole).toString();
    // A row without a tag cannot be the selection and counts as nothing chosen.
    if (tag && tag->isEmpty())
        tag.reset();
    // A row that vanished in a republish is not the user choosing nothing.
    if (!tag && m_model->listSelection() && !m_model->indexForTag(*m_model->listSelection()).isValid())
        return;
    // The flag is held because telling the model can bring a call straight back to
    // applyListSelection(). The call after it then shows what the model settled on, which need not
    // be the row clicked.
    m_applyingSelection = true;
    m_model->setListSelection(tag);
    m_applyingSelection = false;
    applyListSelection();
}

void SidebarView::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    // Expanding comes before selecting, since it can load the row the selection needs. Loading a
    // folder inserts rows, which brings control back here with that folder as the parent, so
    // nested folders open level by level.
    expandRows(parent, first, last);
    // During an update the selection waits for rowsSettled, when the rows are complete.
    if (!m_model->updating())
        applyListSelection();
}

void SidebarView::expandRows(const QModelIndex& parent, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        switch (kindOf(index)) {
        case Kind::section:
            m_list->setFirstColumnSpanned(row, parent, true);
            m_list->expand(index);
            // A section arrives with its rows.
            expandRows(index, 0, m_model->rowCount(index) - 1);
            break;
        case Kind::folder:
            // Folders arrive without rows; expanding loads them, and their arrival expands the next level.
            if (m_model->expandedFolders().contains(index.data(SidebarModel::PathRole).toString()))
                m_list->expand(index);
            break;
        default:
            break;
        }
    }
}

} // namespace vesk
