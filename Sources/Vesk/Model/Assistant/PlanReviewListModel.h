#pragma once

// The plan review as one flat list for a view and its delegate: section titles and preview rows in the order
// the review shows them (the unannotated previews without a title, then "Similar notes agree", "Best guess",
// "Possibly junk" and "Can't be applied", each only when it has rows). The rows follow the review's groups,
// which are computed once per plan; a tick, a choice or a comparison changes one row, Select All and Select
// None change the check state of every row, and only a new plan resets the list. So a plan of thousands of
// previews costs a view only the rows it paints.
//
// The check state (Qt::CheckStateRole) of an applicable row is editable and ticks or unticks its preview.
// Main thread only.

#include <QAbstractListModel>

#include <vector>

namespace vesk {

class PlanReviewModel;

class PlanReviewListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { section, applicable, blocked };

    enum Role {
        RowKindRole = Qt::UserRole + 1, // int of RowKind
        PreviewIdRole,       // int; absent for a section
        DescriptionRole,     // the preview's description (blocked and unannotated rows)
        CautionRole,         // the caution under an unannotated description; empty when there is none
        NoteNameRole,        // filing rows: the note's name
        NoteHelpRole,        // filing rows: the operation the preview will carry, in a sentence
        DestinationRole,     // filing rows: "→ Folder/", or empty
        OffersDestinationsRole, // filing rows: bool, the destination is a menu
        ReasonRole,          // filing rows: the reason, with " · remembered from last time" when remembered
        IssueMessageRole,    // blocked rows: the issue's message
        HasComparisonRole,   // bool: the preview has a before or an after text
        ExpandedRole,        // bool: this row's comparison is open
    };

    // The review must outlive the list.
    explicit PlanReviewListModel(PlanReviewModel& review, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the preview with this id; -1 when it has none.
    int rowOfPreview(int id) const;

    // The caution shown under the description of an unannotated preview of this kind; empty for none.
    static QString caution(int operationKind);

private:
    struct Row {
        RowKind kind = RowKind::section;
        int position = -1; // into the review's plan; -1 for a section
        QString title;     // a section's title
    };

    void rebuild();

    PlanReviewModel& m_review;
    std::vector<Row> m_rows;
    QHash<int, int> m_rowOfId;
};

} // namespace vesk
