#pragma once

// The cancellation token of one ask pass, shared between the pass and whoever may cancel it. While a
// folder ask runs, the token holds that ask's coordinator, so `cancel()` interrupts the read at once.
// Once cancelled, it stays cancelled. Every member may be called from any thread.

#include <memory>
#include <mutex>

namespace vesk {

class FileCoordinator; // Platform/FileCoordination.h

class AskCancellation {
public:
    // Who caused the pass: the class decides which passes a leaving application cancels.
    enum class TriggerClass { user, automatic };

    explicit AskCancellation(TriggerClass triggerClass) : m_triggerClass(triggerClass) {}
    AskCancellation(const AskCancellation&) = delete;
    AskCancellation& operator=(const AskCancellation&) = delete;

    TriggerClass triggerClass() const { return m_triggerClass; }
    bool isCancelled() const;
    // Marks the token cancelled and cancels the running ask's coordinator (outside the lock).
    void cancel();

    // For the ask pass: holds the coordinator of the ask that starts now (replacing the previous one);
    // false, holding nothing, when the token is already cancelled.
    bool begin(std::shared_ptr<FileCoordinator> coordinator);
    // For the ask pass: the ask's read has returned; the token holds no coordinator.
    void end();

private:
    const TriggerClass m_triggerClass;
    mutable std::mutex m_lock;
    std::shared_ptr<FileCoordinator> m_coordinator;
    bool m_cancelled = false;
};

} // namespace vesk
