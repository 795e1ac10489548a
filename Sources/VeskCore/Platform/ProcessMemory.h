#pragma once

// How the process uses the C library's allocator (glibc's malloc on Linux; elsewhere these do nothing).
//
// glibc gives threads malloc arenas of their own, up to eight per core. Memory a thread frees stays in its
// arena for that arena's next allocations. The full reindex reads a vault on up to eight threads, the
// searches run on a pool, the back-fill on its own thread: each leaves tens of megabytes of a large vault in
// an arena that the memory held for long (the vector matrix, the note list) is then not taken from, so the
// process holds both.

namespace vesk::processmemory {

// Lets every thread share two arenas. Call first in main(), before any other thread starts.
void limitArenas();

// Hands the memory that every arena holds freed back to the system (after a burst of allocations that are
// gone again: a full reindex, loading the vector matrix).
void returnFreed();

} // namespace vesk::processmemory
