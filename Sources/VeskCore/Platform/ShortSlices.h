#pragma once

// A thread whose work is short and is waited for the moment the thread is woken (the writer that puts each
// typed key on disk) asks the scheduler for short slices: on a busy machine the kernel then runs it as soon
// as it is woken, ahead of threads that run long, rather than after their turns. Linux takes the request as
// the slice length of sched_setattr(2) (for ordinary threads since 6.12); older kernels accept it and leave
// the thread as it was. The thread's nice value stays what it is, so no privilege is needed.

#include <chrono>
#include <optional>

namespace vesk::shortslices {

// Asks for slices of `slice` for the calling thread; false when the kernel refused the request.
bool askFor(std::chrono::microseconds slice);

// The calling thread's slice length as the kernel reports it; absent where the kernel keeps none per thread.
// For tests.
std::optional<std::chrono::microseconds> ofThisThread();

} // namespace vesk::shortslices
