#pragma once

// What a whole-vault organise pass carries across the boundary between the chat session (main thread) and
// the filing task: the flag that asks the pass to stop, and what the session remembers of a finished pass
// while its plan waits for review.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace vesk {

class FilingLedger;
struct FilingOutcome;

// Raised by the session when the user asks to stop; polled by the running pass from its own thread. It
// cannot be lowered: every pass gets a new flag. Every member may be called from any thread.
class OrganiseStopFlag {
public:
    OrganiseStopFlag() = default;
    OrganiseStopFlag(const OrganiseStopFlag&) = delete;
    OrganiseStopFlag& operator=(const OrganiseStopFlag&) = delete;

    void raise()
    {
        const std::lock_guard guard(m_lock);
        m_raised = true;
    }
    bool isRaised() const
    {
        const std::lock_guard guard(m_lock);
        return m_raised;
    }

    // The stop test handed to a pass. It holds the flag, so the flag lives as long as the pass, also after
    // the session has let go of it.
    static std::function<bool()> stopTest(std::shared_ptr<const OrganiseStopFlag> flag)
    {
        return [flag = std::move(flag)] { return flag->isRaised(); };
    }

private:
    mutable std::mutex m_lock;
    bool m_raised = false;
};

// The outcome of a pass that ended with reviewable steps. Lives on the main thread, inside the session;
// the ledger guards itself.
struct OrganiseResult {
    // The ledger the pass consulted and recorded in: the vault's index, or an in-memory ledger when the
    // index was busy. Applying the plan and deciding again reach it under `modelKey`.
    std::shared_ptr<FilingLedger> ledger;
    QString modelKey;
    // Vault-relative folders no step may move a note into; the plan is checked against them again on apply.
    QStringList forbiddenFolders;
    // Vault-relative paths of the notes the pass looked at.
    QStringList paths;

    // What to remember of a finished pass that consulted `ledger`: the outcome's model key, and the
    // forbidden folders and candidate paths of its taxonomy.
    static OrganiseResult of(const FilingOutcome& outcome, std::shared_ptr<FilingLedger> ledger);

    friend bool operator==(const OrganiseResult&, const OrganiseResult&) = default;
};

} // namespace vesk
