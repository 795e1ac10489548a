/*
 * Holds filing decisions in one hash behind one mutex. record stores a decision as not yet
 * applied, markApplied moves it to the note's new path and dates it, and userPlaced and
 * appliedDate read that date. lookup hands out copies flagged as cached, while record keeps the
 * flag off in the stored rows.
 */
#include "Brain/Filing/InMemoryFilingLedger.h"

#include "Brain/Filing/FilingText.h"

namespace vesk {

// An empty function is replaced with the UTC system clock, because calling an empty std::function
// would throw.
InMemoryFilingLedger::InMemoryFilingLedger(Clock now)
    : m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

QHash<FilingLedgerKey, FilingDecision> InMemoryFilingLedger::lookup(const std::vector<FilingLedgerKey>& keys) const
{
    const std::lock_guard guard(m_lock);
    QHash<FilingLedgerKey, FilingDecision> found;
    for (const FilingLedgerKey& key : keys) {
        const auto stored = m_rows.constFind(key);
        if (stored == m_rows.constEnd())
            continue;
        FilingDecision decision = stored->decision;
        decision.fromCache = true;
        found.insert(key, decision);
    }
    return found;
}

void InMemoryFilingLedger::record(const std::vector<std::pair<FilingLedgerKey, FilingDecision>>& entries)
{
    const std::lock_guard guard(m_lock);
    for (const auto& [key, decision] : entries) {
        FilingDecision stored = decision;
        stored.fromCache = false;
        // insert replaces the whole row, so recording a key again also clears its applied date.
        m_rows.insert(key, Stored{stored, std::nullopt});
    }
}

void InMemoryFilingLedger::markApplied(const QMap<QString, QString>& moves, const QString& modelKey)
{
    // The clock is supplied by the caller, so it runs before the lock is taken: a clock that
    // called back into the ledger would otherwise block on this non-recursive mutex. One reading
    // dates all moves of the call.
    const QDateTime now = m_now();
    const std::lock_guard guard(m_lock);
    for (auto move = moves.constBegin(); move != moves.constEnd(); ++move) {
        // Matching rows are taken out first and put back after the scan, since inserting into a
        // QHash during the loop may rehash it and invalidate the iterator.
        std::vector<std::pair<FilingLedgerKey, Stored>> moved;
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (it.key().path == move.key() && it.key().modelKey == modelKey) {
                moved.emplace_back(it.key(), it.value());
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
        const QString newFolder = filingtext::folderOf(move.value());
        for (auto& [key, stored] : moved) {
            if (auto* filed = std::get_if<FilingDecision::Filed>(&stored.decision.verdict))
                filed->folder = newFolder;
            stored.decision.appliedTo = newFolder;
            stored.applied = now;
            FilingLedgerKey newKey = key;
            newKey.path = move.value();
            m_rows.insert(newKey, stored);
        }
    }
}

// Drops the rows of these paths whatever their content hash and whether or not they were applied.
void InMemoryFilingLedger::forgetDecisions(const QStringList& paths, const QString& modelKey)
{
    const QSet<QString> forgotten(paths.begin(), paths.end());
    const std::lock_guard guard(m_lock);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key().modelKey == modelKey && forgotten.contains(it.key().path))
            it = m_rows.erase(it);
        else
            ++it;
    }
}

// The model key is left out of the comparison, so a move applied under one model counts for every
// other. A note whose content hash has changed since then no longer matches.
QSet<QString> InMemoryFilingLedger::userPlaced(const std::vector<FilingLedgerKey>& keys) const
{
    const std::lock_guard guard(m_lock);
    QSet<std::pair<QString, QString>> applied; // (path, content hash) of every applied entry
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        if (it->applied)
            applied.insert({it.key().path, it.key().contentHash});
    }
    QSet<QString> placed;
    for (const FilingLedgerKey& key : keys) {
        if (applied.contains({key.path, key.contentHash}))
            placed.insert(key.path);
    }
    return placed;
}

qsizetype InMemoryFilingLedger::count() const
{
    const std::lock_guard guard(m_lock);
    return m_rows.size();
}

std::optional<QDateTime> InMemoryFilingLedger::appliedDate(const FilingLedgerKey& key) const
{
    const std::lock_guard guard(m_lock);
    const auto stored = m_rows.constFind(key);
    return stored == m_rows.constEnd() ? std::nullopt : stored->applied;
}

} // namespace vesk
