/*
 * Decides under one lock whether a progress report passes, measuring from the last one that did.
 */
#include "Model/Import/ImportProgressThrottle.h"

namespace vesk {

ImportProgressThrottle::ImportProgressThrottle(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

bool ImportProgressThrottle::allows(bool final)
{
    std::lock_guard guard(m_lock);
    const auto now = m_clock();
    // After a pass at 0 ms, a report at 49 ms is refused and one at 50 ms passes.
    if (!final && m_last && now - *m_last < interval)
        return false;
    m_last = now;
    return true;
}

} // namespace vesk
