#pragma once

// Stand-ins for the main window's columns whose own views are not in this build: a plain list of the
// workspace's notes for the sidebar (the row chosen is the workspace's selection, both ways), and labels for
// the note pane and the inspector. PaneFactory uses them only when the real views are missing. Main thread
// only.

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QPointer>

namespace vesk {

class Workspace;

// The workspace's notes in their published order (newest first), one row each, titled by the note's title.
class NoteListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int pathRole = Qt::UserRole + 1;

    explicit NoteListModel(Workspace* workspace, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The row of the note at `path`, or -1.
    int row(const QString& path) const;

private:
    QPointer<Workspace> m_workspace;
    qsizetype m_count = 0;
};

class NoteListPlaceholder final : public QListView {
    Q_OBJECT
public:
    explicit NoteListPlaceholder(Workspace* workspace, QWidget* parent = nullptr);
    NoteListModel* notes() const { return m_model; }

private:
    void showSelection();

    QPointer<Workspace> m_workspace;
    NoteListModel* m_model = nullptr;
    bool m_following = false;
};

// The selected note's title and path, or what there is instead.
class NotePanePlaceholder final : public QLabel {
    Q_OBJECT
public:
    explicit NotePanePlaceholder(Workspace* workspace, QWidget* parent = nullptr);

private:
    void refresh();
    QPointer<Workspace> m_workspace;
};

} // namespace vesk
