#pragma once

// The filing ledger for one organise pass, kept in memory: what the assistant uses while the index is still
// being built. Every operation takes the ledger's own lock for its whole duration and never calls out while
// holding it, so any thread may call any operation. Nothing here throws.

#include "Index/FilingLedger.h"

#include <QDateTime>

#include <functional>
#include <mutex>
#include <optional>

namespace vesk {

class InMemoryFilingLedger final : public FilingLedger {
public:
    using Clock = std::function<QDateTime()>;
    // `now` dates applied moves; the system clock by default.
    explicit InMemoryFilingLedger(Clock now = {});

    QHash<FilingLedgerKey, FilingDecision> lookup(const std::vector<FilingLedgerKey>& keys) const override;
    void record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>& entries) override;
    // Re-keys the decisions of the model key stored at each old path to the new path, with the new folder
    // as a filed verdict's folder and as `appliedTo`. Decisions already at the new path under other keys stay.
    void markApplied(const QMap<QString, QString>& moves, const QString& modelKey) override;
    void forgetDecisions(const QStringList& paths, const QString& modelKey) override;
    QSet<QString> userPlaced(const std::vector<FilingLedgerKey>& keys) const override;

    qsizetype count() const;
    // When the stored decision was applied; absent when it is not stored or not applied.
    std::optional<QDateTime> appliedDate(const FilingLedgerKey& key) const;

private:
    struct Stored {
        FilingDecision decision;
        std::optional<QDateTime> applied;
    };
    Clock m_now;
    mutable std::mutex m_lock;
    QHash<FilingLedgerKey, Stored> m_rows; // under m_lock
};

} // namespace vesk
