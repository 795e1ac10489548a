#pragma once

// Work that may take long and that nobody waits for at once (a scan of the whole vault) run so that it
// gives way to the work a user does wait for (a save, a search): on a thread of its own whose CPU priority
// is the lowest (nice 19) and whose disk reads come last among ordinary ones (the lowest best-effort I/O
// priority). The thread ends with the work, so the caller's thread (often the thread pool's, shared with
// everything else) keeps its own priorities: an unprivileged process could lower them, never raise them again.

#include <functional>

namespace vesk::lowpriority {

// Runs `work` as above and returns when it is done; an exception from it reaches the caller unchanged. Where
// the thread's priorities cannot be lowered, the work runs at the usual ones.
void run(const std::function<void()>& work);

// Whether the calling thread runs at the priorities run() gives (nice 19), for tests.
bool isLowered();

} // namespace vesk::lowpriority
