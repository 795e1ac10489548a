/*
 * Turns a finished plan or report into rows that a view pulls on demand. Both models hold a shared
 * pointer to const data and work out each text inside data(), so rows are not cached and no change
 * is ever signalled: a new plan or report needs a new model.
 */
#include "Model/Import/ImportListModels.h"

#include "Model/Import/ImportTexts.h"

namespace vesk {

ImportItemListModel::ImportItemListModel(std::shared_ptr<const ImportPlan> plan, QObject* parent)
    : QAbstractListModel(parent), m_plan(std::move(plan))
{
}

int ImportItemListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a row, and a flat list has none. Without a plan the
    // count is 0, so the row test in data() also keeps it from dereferencing a null plan.
    return parent.isValid() || !m_plan ? 0 : int(m_plan->items.size());
}

QString ImportItemListModel::symbol(ImportItem::Kind kind)
{
    switch (kind) {
    case ImportItem::Kind::note: return QStringLiteral("doc.text");
    case ImportItem::Kind::attachment: return QStringLiteral("paperclip");
    case ImportItem::Kind::database: return QStringLiteral("tablecells");
    case ImportItem::Kind::view: return QStringLiteral("list.bullet.rectangle");
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler can
    // warn when a new kind lacks a case.
    return {};
}

QVariant ImportItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ImportItem& item = m_plan->items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return item.destinationPath;
    case symbolRole: return symbol(item.kind);
    case sizeRole: return item.byteSize >= 1 ? importtexts::byteSize(item.byteSize) : QString();
    default: return {};
    }
}

ImportFailureListModel::ImportFailureListModel(std::shared_ptr<const ImportReport> report, QObject* parent)
    : QAbstractListModel(parent), m_report(std::move(report))
{
}

int ImportFailureListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_report ? 0 : int(m_report->failures.size());
}

QVariant ImportFailureListModel::data(const QModelIndex& index, int role) const
{
    // As above, a missing report gives 0 rows and ends here, before m_report is dereferenced.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ImportFailure& failure = m_report->failures[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return failure.sourcePath;
    case reasonRole: return failure.reason;
    case idRole: return failure.id;
    default: return {};
    }
}

} // namespace vesk
