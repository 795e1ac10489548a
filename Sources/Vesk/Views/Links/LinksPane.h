#pragma once

// The links pane of the inspector: an empty state while no note is selected or the index is not open, else the
// backlinks, outgoing links and unlinked mentions of the selected note as three collapsible sections of one
// item model, drawn by one delegate, with the banner of the link editor's sentences above and the index
// footer below. The state and the actions live in LinksPaneModel; this widget draws it and turns clicks, the
// context menu and Ctrl+Shift+R into its actions. Main thread only.

#include "Model/Links/LinkEditor.h"
#include "Model/Links/LinksPaneModel.h"
#include "Views/Links/LinkConfirmSheet.h"

#include <QPointer>
#include <QStandardItemModel>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace vesk {

class Workspace;

class LinksPane final : public QWidget {
    Q_OBJECT
public:
    explicit LinksPane(Workspace* workspace, QWidget* parent = nullptr);

    LinksPaneModel& model() const { return *m_model; }
    LinkEditor& editor() const { return *m_editor; }
    LinkUndoStack& undoStack() const { return *m_undo; }
    QStandardItemModel& items() { return m_items; }
    QTreeView* list() const { return m_list; }
    // The confirmation sheet while it is shown.
    LinkConfirmSheet* sheet() const { return m_sheet; }

    // Item data of the list's rows.
    enum Role { kindRole = Qt::UserRole + 1, detailRole, trailingRole, pathRole, indexRole, warningRole };
    enum class Kind { section, result, unresolved, mention, working, empty, caption };
    static constexpr int backlinksSection = 0, outgoingSection = 1, mentionsSection = 2;

    // Opens the sheet for a listed mention (the row's "Link" button and "Link This Mention…").
    void proposeMention(int row);

private:
    void rebuild();
    void rebuildSections();
    void activated(const QModelIndex& index);
    void showMenu(const QPoint& at);
    void followPending();
    void followCreating();

    QPointer<Workspace> m_workspace;
    LinkEditor* m_editor;
    LinkUndoStack* m_undo;
    LinksPaneModel* m_model;
    QStandardItemModel m_items;
    QStackedWidget* m_stack;
    QWidget* m_noNote;
    QWidget* m_noIndex;
    QWidget* m_content;
    QWidget* m_banner;
    QLabel* m_bannerText;
    QLabel* m_footer;
    QTreeView* m_list;
    QPointer<LinkConfirmSheet> m_sheet;
    bool m_creationShown = false;
};

} // namespace vesk
