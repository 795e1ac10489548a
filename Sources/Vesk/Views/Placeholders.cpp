/*
 * Shows a workspace's notes as a plain list and the chosen note as a centred label, both kept in
 * step by the workspace's signals. NoteListModel reads titles and paths straight from the
 * workspace and resets itself when the notes change. NoteListPlaceholder passes the current row's
 * path to the workspace and, in showSelection, follows the workspace's selection back, with
 * m_following breaking the loop between the two. Each class checks its workspace pointer before
 * using it after construction.
 */
#include "Views/Placeholders.h"

#include "Model/Workspace/Workspace.h"

namespace vesk {

NoteListModel::NoteListModel(Workspace* workspace, QObject* parent) : QAbstractListModel(parent), m_workspace(workspace)
{
    m_count = static_cast<qsizetype>(workspace->notes().size());
    connect(workspace, &Workspace::notesChanged, this, [this] {
        beginResetModel();
        // The row count changes only between the begin and end of the reset, so views never see
        // rowCount alter without notice.
        m_count = m_workspace ? static_cast<qsizetype>(m_workspace->notes().size()) : 0;
        endResetModel();
    });
}

int NoteListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children: a valid parent is a row, and it has zero rows below it.
    return parent.isValid() ? 0 : static_cast<int>(m_count);
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the workspace's present list, not m_count, so an index made
    // before a change reads as empty instead of past the end.
    if (!m_workspace || !index.isValid() || index.row() >= static_cast<int>(m_workspace->notes().size()))
        return {};
    const Note& note = m_workspace->notes()[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return note.title;
    case Qt::ToolTipRole:
    case pathRole:
        return note.relativePath;
    default:
        return {};
    }
}

int NoteListModel::row(const QString& path) const
{
    if (!m_workspace)
        return -1;
    const auto& notes = m_workspace->notes();
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].relativePath == path)
            return static_cast<int>(i);
    }
    return -1;
}

NoteListPlaceholder::NoteListPlaceholder(Workspace* workspace, QWidget* parent)
    : QListView(parent), m_workspace(workspace), m_model(new NoteListModel(workspace, this))
{
    setObjectName(QStringLiteral("sidebar"));
    setModel(m_model);
    setUniformItemSizes(true);
    setSpacing(2);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_following || !m_workspace || !current.isValid())
            return;
        m_workspace->setSelection(current.data(NoteListModel::pathRole).toString());
    });
    connect(workspace, &Workspace::selectionChanged, this, &NoteListPlaceholder::showSelection);
    // A reset drops the view's current row, so the workspace's selection is looked up again by
    // path in the new order.
    connect(m_model, &QAbstractItemModel::modelReset, this, &NoteListPlaceholder::showSelection);
    showSelection();
}

void NoteListPlaceholder::showSelection()
{
    if (!m_workspace)
        return;
    const int row = m_workspace->selection() ? m_model->row(*m_workspace->selection()) : -1;
    // While this is set, the currentChanged handler returns early, so moving the row here is not
    // written back as a user's choice.
    m_following = true;
    if (row < 0) {
        selectionModel()->clearSelection();
        // clearSelection leaves the current index alone. It is cleared too, so that a later click
        // on the same row counts as a change.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    } else {
        const QModelIndex index = m_model->index(row);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    m_following = false;
}

NotePanePlaceholder::NotePanePlaceholder(Workspace* workspace, QWidget* parent) : QLabel(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("notePane"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (auto signal : {&Workspace::selectionChanged, &Workspace::notesChanged, &Workspace::sessionChanged})
        connect(workspace, signal, this, &NotePanePlaceholder::refresh);
    refresh();
}

void NotePanePlaceholder::refresh()
{
    if (!m_workspace || !m_workspace->session()) {
        setText(QStringLiteral("No vault open\n\nOpen a vault to start writing."));
        return;
    }
    if (const auto note = m_workspace->selectedNote())
        setText(note->title + QStringLiteral("\n\n") + note->relativePath);
    else
        setText(QString());
}

} // namespace vesk
