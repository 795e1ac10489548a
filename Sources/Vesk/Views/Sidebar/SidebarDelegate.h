#pragma once

// How the sidebar list draws its rows: one delegate for the whole list that draws section headers, folder,
// attachment and trash rows itself, hands document rows to the document row and note rows to a note-row delegate, which the note row
// of the note pane replaces with the full row (icon, reminder bell, time caption) through
// `setNoteRowDelegate`. GUI thread only.

#include "Views/Documents/DocumentRow.h"

#include <QPointer>
#include <QStyledItemDelegate>

namespace vesk {

// An icon for one of the sidebar's symbol ids ("folder.fill", "doc.text", "trash", ...): the desktop
// theme's icon of the same meaning, else the style's standard icon.
QIcon sidebarIcon(const QString& symbol);
// The colour of a folder swatch raw value ("red" ... "gray"), or the palette's accent for an empty one.
QColor folderSwatch(const QString& raw, const QPalette& palette);

// The plain note row: the title on one line, elided in the middle, with the folder after it when the list
// asks for it. Subclasses draw the full row; they are handed the same roles (SidebarModel::NoteRole ...).
class SidebarNoteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SidebarRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarRowDelegate(QObject* parent = nullptr);

    // Note rows are drawn by this delegate from now on; null returns to the plain note row. Not owned.
    void setNoteRowDelegate(QStyledItemDelegate* delegate);
    QStyledItemDelegate* noteRowDelegate() const;
    // What draws document rows (tests fix its clock and locale).
    DocumentRowDelegate& documentRows() { return m_documents; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a section header draws its button, and a trash row its restore button.
    static QRect accessoryRect(const QStyleOptionViewItem& option, const QModelIndex& index);
    static QRect restoreRect(const QStyleOptionViewItem& option);

Q_SIGNALS:
    void accessoryClicked(const QModelIndex& index);
    void restoreClicked(const QModelIndex& index);
    // A click on an attachment row; its press and the second click of a double-click are taken and do nothing.
    void attachmentClicked(const QModelIndex& index);
    // The organise row under "Not yet filed" was clicked while it acts.
    void organiseClicked(const QModelIndex& index);

private:
    void paintSection(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    SidebarNoteRowDelegate m_plainNotes;
    DocumentRowDelegate m_documents;
    QPointer<QStyledItemDelegate> m_notes;
    // The release that ends a double-click on an attachment, which opens nothing more.
    bool m_doubleClickRelease = false;
};

} // namespace vesk
