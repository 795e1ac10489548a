#include "Platform/LowPriority.h"

#include <cerrno>
#include <exception>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk::lowpriority {

namespace {

constexpr int lowestNice = 19;

// The ioprio_set(2) values, which glibc does not wrap: "who" is one thread, class best-effort, level 7
// (0 is the highest of the class, 7 the lowest).
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassShift = 13;
constexpr int ioprioClassBestEffort = 2;
constexpr int ioprioLowestLevel = 7;

void lowerThisThread()
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    // On Linux both apply to the one thread named, not to the process.
    ::setpriority(PRIO_PROCESS, thread, lowestNice);
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, int(thread), (ioprioClassBestEffort << ioprioClassShift) | ioprioLowestLevel);
}

} // namespace

void run(const std::function<void()>& work)
{
    std::exception_ptr failure;
    std::thread worker([&] {
        lowerThisThread();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

bool isLowered()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return errno == 0 && nice == lowestNice;
}

} // namespace vesk::lowpriority
