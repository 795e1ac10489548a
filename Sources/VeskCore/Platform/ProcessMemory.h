#pragma once

// How the process uses the C library's allocator (glibc's malloc on Linux; elsewhere these do nothing) and
// SQLite's use of it.
//
// glibc gives threads malloc arenas of their own, up to eight per core. Memory a thread frees stays in its
// arena for that arena's next allocations. The full reindex reads a vault on up to eight threads, the
// searches run on a pool, the back-fill on its own thread: each leaves tens of megabytes of a large vault in
// an arena that the memory held for long (the vector matrix, the note list) is then not taken from, so the
// process holds both.

#include <functional>

namespace vesk::processmemory {

// Lets every thread share two arenas. Call first in main(), before any other thread starts.
void limitArenas();

// SQLite counts the bytes it has allocated (memory statistics, on unless told otherwise) under one mutex of
// the whole process, taken at every allocation and free on every connection: a full reindex writing on one
// connection then makes a search on another wait for it again and again. Nothing reads those statistics.
// Call first in main(), before SQLite is used.
void stopSQLiteMemoryStatistics();

// Hands the memory that every arena holds freed back to the system (after a burst of allocations that are
// gone again: a full reindex, loading the vector matrix), now, on this thread. It holds each arena's lock
// while it goes through that arena's free blocks: every free block of a page or more is handed back by a
// call of its own, and each call makes the other processors running this process's threads drop their
// address translations, so after a pass over a large vault it holds a lock for hundreds of milliseconds,
// which every thread that allocates meanwhile waits for.
void returnFreed();

// Asks for returnFreed() at a quiet moment and returns at once: it runs on a thread of its own once the
// process has used less than 3% of one processor for a second (no search, save, pass or drawing under way),
// so that the wait it causes falls on nobody, and it is cheaper then (fewer processors run the process's
// threads). Requests made before it runs are answered by one trim.
void returnFreedWhenQuiet();

// Test seams. `quiet` (when set) replaces the process's measure: a requested trim runs at the first check,
// every 250 ms, at which it returns true. `trimmed` (when set) is called on the trimming thread after each
// trim that returnFreedWhenQuiet() asked for.
void setQuietTestForTesting(std::function<bool()> quiet);
void setTrimObserverForTesting(std::function<void()> trimmed);

} // namespace vesk::processmemory
