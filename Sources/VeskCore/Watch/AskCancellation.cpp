/*
 * Hands a cancellation from one thread to the read running on another. `begin` checks and stores
 * under one lock, so either it sees the cancellation or `cancel` sees its coordinator.
 */
#include "Watch/AskCancellation.h"

#include "Platform/FileCoordination.h"

namespace vesk {

bool AskCancellation::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

void AskCancellation::cancel()
{
    std::shared_ptr<FileCoordinator> coordinator;
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        // This copy keeps the coordinator alive after unlocking, even if `end` runs meanwhile.
        coordinator = m_coordinator;
    }
    if (coordinator)
        coordinator->cancel();
}

bool AskCancellation::begin(std::shared_ptr<FileCoordinator> coordinator)
{
    std::lock_guard lock(m_lock);
    if (m_cancelled)
        return false;
    m_coordinator = std::move(coordinator);
    return true;
}

void AskCancellation::end()
{
    std::lock_guard lock(m_lock);
    m_coordinator.reset();
}

} // namespace vesk
