/*
 * Flattens the review's grouped previews into rows that a Qt view can paint, tick and look up by
 * id. The review owns the plan, the ticks and the choices; rows hold just a kind, a position into
 * the review's plan and a section title, so data() reads the current state from the review when
 * asked. Edits go the other way: setData() passes a tick to the review, whose signal comes back as
 * dataChanged. Row positions are valid for one plan only, which is why the rows are rebuilt
 * between the review's two refresh signals, inside a model reset.
 */
#include "Model/Assistant/PlanReviewListModel.h"

#include "Brain/Filing/FilingTaxonomy.h"
#include "Model/Assistant/PlanReviewModel.h"

namespace vesk {

namespace {

// The last component of a path without its last extension ("Inbox/Plan.md" gives "Plan").
QString planReviewNoteName(const QString& path)
{
    // With no slash lastIndexOf gives -1, so mid(0) keeps the whole path.
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // A dot at position 0 is part of the name, so ".hidden" stays as it is, while "a.b.md" becomes
    // "a.b".
    return dot > 0 ? last.left(dot) : last;
}

QString planReviewSectionTitle(const QString& name, std::size_t count)
{
    return name + QStringLiteral(" (") + QString::number(count) + u')';
}

} // namespace

PlanReviewListModel::PlanReviewListModel(PlanReviewModel& review, QObject* parent)
    : QAbstractListModel(parent)
    , m_review(review)
{
    // The review read its plan in its own constructor, before this list could connect, so the
    // first rows must be built here.
    rebuild();
    // The reset has to open before the review replaces its plan and close after the rows match the
    // new one. A view asking in between would otherwise pair old positions with new previews.
    connect(&m_review, &PlanReviewModel::planAboutToRefresh, this, [this] { beginResetModel(); });
    connect(&m_review, &PlanReviewModel::planRefreshed, this, [this] {
        rebuild();
        endResetModel();
    });
    connect(&m_review, &PlanReviewModel::ticksChanged, this, [this] {
        // An empty list has no last row: index(-1) would be invalid.
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::CheckStateRole});
    });
    connect(&m_review, &PlanReviewModel::previewChanged, this, [this](int id) {
        // The review may announce an id that has no row here, which gives -1 and is ignored. No
        // role list is passed on, so the view re-reads the whole row; a tick, a destination or a
        // comparison may be what changed.
        const int row = rowOfPreview(id);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    });
}

void PlanReviewListModel::rebuild()
{
    m_rows.clear();
    m_rowOfId.clear();
    const std::vector<VaultPlanExecutor::Preview>& plan = m_review.plan();
    auto addRows = [&](const std::vector<int>& positions, RowKind kind) {
        for (int position : positions) {
            // The id is recorded before the row is added, so the current size is the row it is
            // about to get. With two unannotated and three agreed previews, rows 0 and 1 come
            // first, the title is row 2 and the agreed previews are rows 3 to 5.
            m_rowOfId.insert(plan[std::size_t(position)].id, int(m_rows.size()));
            m_rows.push_back(Row{kind, position, QString()});
        }
    };
    // Titles take up a row but get no entry in m_rowOfId, so rowOfPreview() can't return one.
    auto addSection = [&](const QString& title) { m_rows.push_back(Row{RowKind::section, -1, title}); };

    addRows(m_review.unannotated(), RowKind::applicable);
    if (!m_review.agreed().empty()) {
        addSection(planReviewSectionTitle(QStringLiteral("Similar notes agree"), m_review.agreed().size()));
        addRows(m_review.agreed(), RowKind::applicable);
    }
    if (!m_review.guesses().empty()) {
        addSection(planReviewSectionTitle(QStringLiteral("Best guess"), m_review.guesses().size()));
        addRows(m_review.guesses(), RowKind::applicable);
    }
    if (!m_review.junk().empty()) {
        QString title = planReviewSectionTitle(QStringLiteral("Possibly junk"), m_review.junk().size());
        // The folder is added only when the review could name one; a group of three bound for
        // "Old" reads "Possibly junk (3) → Old/".
        if (const std::optional<QString>& destination = m_review.junkDestination())
            title += QStringLiteral(" \u2192 ") + *destination + u'/';
        addSection(title);
        addRows(m_review.junk(), RowKind::applicable);
    }
    if (!m_review.blocked().empty()) {
        addSection(QStringLiteral("Can't be applied"));
        addRows(m_review.blocked(), RowKind::blocked);
    }
}

int PlanReviewListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list must report no children under a valid parent, or tree-aware views would descend
    // into its rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlanReviewListModel::rowOfPreview(int id) const { return m_rowOfId.value(id, -1); }

QString PlanReviewListModel::caution(int operationKind)
{
    switch (VaultOperation::Kind(operationKind)) {
    case VaultOperation::Kind::updateNote:
        return QStringLiteral("Replaces the whole note.");
    case VaultOperation::Kind::renameNote:
        return QStringLiteral("Changes the note's path, so links by path need updating.");
    case VaultOperation::Kind::trashNote:
        return QStringLiteral("Recoverable from the vault's .trash folder.");
    case VaultOperation::Kind::renameFolder:
        return QStringLiteral("Moves every note inside the folder with it.");
    case VaultOperation::Kind::trashFolder:
        return QStringLiteral("Takes the folder and every note inside it. Recoverable from the vault's .trash folder.");
    // These kinds are listed rather than left to a default, so a compiler that checks enum
    // switches can point out a newly added kind.
    case VaultOperation::Kind::createNote:
    case VaultOperation::Kind::setProperty:
    case VaultOperation::Kind::removeProperty:
    case VaultOperation::Kind::createFolder:
        break;
    }
    return QString();
}

QVariant PlanReviewListModel::data(const QModelIndex& index, int role) const
{
    // checkIndex also rejects a row past the end or an index of another model, which makes the
    // unchecked subscripts below valid.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row& row = m_rows[std::size_t(index.row())];
    if (role == RowKindRole)
        return int(row.kind);
    // Sections must leave here: their position is -1 and can't index the plan.
    if (row.kind == RowKind::section)
        return role == Qt::DisplayRole ? QVariant(row.title) : QVariant();

    const VaultPlanExecutor::Preview& preview = m_review.plan()[std::size_t(row.position)];
    // A blocked row is not a filing row even when it is annotated, so it shows its description and
    // issue instead of a note name and destination.
    const bool filing = row.kind == RowKind::applicable && preview.annotation.has_value();
    switch (role) {
    case PreviewIdRole:
        return preview.id;
    case Qt::DisplayRole:
        return filing ? planReviewNoteName(preview.operation.targetPath()) : preview.description;
    case DescriptionRole:
        return preview.description;
    case CautionRole:
        return row.kind == RowKind::applicable && !filing ? caution(int(preview.operation.kind)) : QString();
    case Qt::CheckStateRole:
        if (row.kind != RowKind::applicable)
            return QVariant();
        return m_review.isTicked(preview.id) ? Qt::Checked : Qt::Unchecked;
    case IssueMessageRole:
        return row.kind == RowKind::blocked && preview.issue ? preview.issue->message : QString();
    case HasComparisonRole:
        return row.kind == RowKind::applicable && (preview.before.has_value() || preview.after.has_value());
    case ExpandedRole:
        // An empty optional equals no id, so this is false for all rows while no comparison is
        // open.
        return m_review.expanded() == preview.id;
    default:
        break;
    }
    // Past this point the annotation is known to exist, which the ReasonRole case relies on when
    // it dereferences it.
    if (!filing)
        return QVariant();
    switch (role) {
    case NoteNameRole:
        return planReviewNoteName(preview.operation.targetPath());
    case NoteHelpRole:
    case Qt::ToolTipRole:
        return m_review.operationFor(preview).describedForReview();
    case OffersDestinationsRole:
        return m_review.offersDestinations(preview.id);
    case DestinationRole: {
        // With a menu the text follows the current choice: choice 1 among "Work" and "Home" gives
        // "→ Home/". Without one it comes from the operation's target path, and operations other
        // than a note rename give an empty text.
        if (m_review.offersDestinations(preview.id)) {
            const auto offered = m_review.destinations(preview.id);
            return QStringLiteral("\u2192 ") + offered[std::size_t(m_review.currentChoice(preview.id))].folder + u'/';
        }
        const VaultOperation carried = m_review.operationFor(preview);
        if (carried.kind == VaultOperation::Kind::renameNote)
            return QStringLiteral("\u2192 ") + FilingTaxonomy::folderOf(carried.to) + u'/';
        return QString();
    }
    case ReasonRole:
        return preview.annotation->reason
            + (preview.annotation->fromCache ? QStringLiteral(" \u00B7 remembered from last time") : QString());
    default:
        return QVariant();
    }
}

bool PlanReviewListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const Row& row = m_rows[std::size_t(index.row())];
    // Refusing here keeps section rows, whose position is -1, away from the plan lookup below.
    if (row.kind != RowKind::applicable)
        return false;
    // The review announces the change, which becomes this row's dataChanged.
    m_review.setTicked(m_review.plan()[std::size_t(row.position)].id, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags PlanReviewListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    // Titles can't be selected, and blocked rows can be selected but not ticked, matching what
    // setData() accepts.
    switch (m_rows[std::size_t(index.row())].kind) {
    case RowKind::section:
        return Qt::ItemIsEnabled;
    case RowKind::applicable:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    case RowKind::blocked:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    return Qt::NoItemFlags;
}

QHash<int, QByteArray> PlanReviewListModel::roleNames() const
{
    // Starting from the base names keeps Qt's standard roles, such as display and toolTip,
    // reachable by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(RowKindRole, "rowKind");
    names.insert(PreviewIdRole, "previewId");
    names.insert(DescriptionRole, "description");
    names.insert(CautionRole, "caution");
    names.insert(NoteNameRole, "noteName");
    names.insert(NoteHelpRole, "noteHelp");
    names.insert(DestinationRole, "destination");
    names.insert(OffersDestinationsRole, "offersDestinations");
    names.insert(ReasonRole, "reason");
    names.insert(IssueMessageRole, "issueMessage");
    names.insert(HasComparisonRole, "hasComparison");
    names.insert(ExpandedRole, "expanded");
    return names;
}

} // namespace vesk
