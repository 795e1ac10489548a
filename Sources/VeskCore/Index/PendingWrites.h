#pragma once

// A count of the index's writes that are waiting for the index lock or running, published so that a long
// reader on a connection of its own (the unlinked-mention scan) can stand aside while a write is under way:
// a save is short and someone waits for it, the scan is long and nobody minds it finishing a little later.
// Running beside the save, the scan would take the memory bandwidth, caches and processor time the save
// needs, above all on a machine with few processors.
//
// Writers hold a Scope for as long as their write is pending; it costs them two atomic operations and
// nothing else: a waiting reader polls the count rather than being woken, so that the writer (often a save
// on the GUI thread) never makes the system call that wakes another thread. Readers test count() between
// their steps and call awaitNone() when it is not 0. Any thread may use any member.

#include <atomic>

namespace vesk {

class PendingWrites {
public:
    PendingWrites() = default;
    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    // One write, pending from construction to destruction. Scopes nest (a write inside another counts twice).
    class Scope {
    public:
        explicit Scope(PendingWrites& writes) : m_writes(writes) { m_writes.m_count.fetch_add(1); }
        ~Scope() { m_writes.m_count.fetch_sub(1); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PendingWrites& m_writes;
    };

    // How many writes are pending now; a relaxed read, cheap enough to ask every few microseconds.
    int count() const { return m_count.load(std::memory_order_relaxed); }

    // Returns once no write is pending (true), or after `limitMicroseconds` with one still pending (false), so
    // that a reader beside an endless series of writes still gets on. Returns at once when none is pending;
    // otherwise tests the count every 100 microseconds, sleeping in between.
    bool awaitNone(long long limitMicroseconds) const;

    // Test seam: `observer` (null by default) is called on the waiting thread each time awaitNone() finds a
    // write pending and is about to wait, with the pending count; it must not wait for that write.
    static void setWaitObserverForTesting(void (*observer)(int pending));

private:
    std::atomic<int> m_count{0};
    static std::atomic<void (*)(int)> s_waitObserver;
};

} // namespace vesk
