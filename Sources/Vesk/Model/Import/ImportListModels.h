#pragma once

// Item models over a plan's items and a report's failures, for the sheet's fixed-height lists. They share
// the plan or report rather than copy it, and make each row's texts only when a view asks for that row, so
// a plan of tens of thousands of items costs nothing until rows come into view.

#include "Import/ImportModel.h"

#include <QAbstractListModel>

#include <memory>

namespace vesk {

class ImportItemListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { symbolRole = Qt::UserRole + 1, sizeRole };

    explicit ImportItemListModel(std::shared_ptr<const ImportPlan> plan, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the destination path. symbolRole: the kind's symbol name ("doc.text", "paperclip",
    // "tablecells", "list.bullet.rectangle"). sizeRole: the byte size as text, empty for 0 or less.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString symbol(ImportItem::Kind kind);

private:
    std::shared_ptr<const ImportPlan> m_plan;
};

class ImportFailureListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { reasonRole = Qt::UserRole + 1, idRole };

    explicit ImportFailureListModel(std::shared_ptr<const ImportReport> report, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the source path. reasonRole: the reason. idRole: the failure's id.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const ImportReport> m_report;
};

} // namespace vesk
