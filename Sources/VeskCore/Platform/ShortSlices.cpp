#include "Platform/ShortSlices.h"

#include <cerrno>
#include <cstdint>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk::shortslices {

namespace {

// The first version of the kernel's struct sched_attr, which glibc does not declare; the kernel takes this
// size from every version of it.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0; // SCHED_OTHER
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0; // for an ordinary thread: the slice asked for, in nanoseconds
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

} // namespace

bool askFor(std::chrono::microseconds slice)
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    SchedAttr attr;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return false;
    attr.nice = nice;
    attr.runtime = std::uint64_t(std::chrono::nanoseconds(slice).count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

std::optional<std::chrono::microseconds> ofThisThread()
{
    SchedAttr attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0) != 0 || attr.runtime == 0)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(attr.runtime));
}

} // namespace vesk::shortslices
