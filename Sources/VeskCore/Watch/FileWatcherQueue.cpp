/*
 * Hands work from several threads to one background thread through a State that the queue object
 * and that thread share. Callers put a task into a list or a timer map under the mutex, then write
 * to an eventfd, which ends the thread's sleep in poll. Each pass of the loop takes the waiting
 * tasks out under the lock and runs them with it released, so a task may itself post more. With
 * nothing to run, it sleeps until a wake-up, the next deadline or input on the watched descriptor.
 */
#include "Watch/FileWatcherQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vesk {

struct FileWatcherQueue::State {
    std::mutex mutex;
    std::deque<Task> tasks;
    // Delayed tasks by deadline; the sequence number keeps posting order among equal deadlines.
    std::map<std::pair<std::chrono::steady_clock::time_point, quint64>, Task> timers;
    quint64 sequence = 0;
    bool quit = false;
    int wakeFd = -1;
    std::thread::id threadID;
    // Touched only on the queue thread.
    int readFd = -1;
    Task onReadable;

    // Adds one to the eventfd counter. Several wakes before the next read merge into one, which is
    // enough because run() takes over the whole task list in each pass.
    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void run()
    {
        for (;;) {
            std::deque<Task> ready;
            int timeout = -1;
            {
                std::lock_guard guard(mutex);
                if (quit)
                    return;
                ready.swap(tasks);
                const auto now = std::chrono::steady_clock::now();
                while (!timers.empty() && timers.begin()->first.first <= now) {
                    ready.push_back(std::move(timers.begin()->second));
                    timers.erase(timers.begin());
                }
                if (ready.empty() && !timers.empty()) {
                    // A wait of 1.2 ms becomes a timeout of 2; with no timers the timeout stays -1
                    // and poll waits without limit.
                    const auto wait = timers.begin()->first.first - now;
                    // Round up so a timer never wakes the thread a moment before it is due.
                    timeout = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
                }
            }
            if (!ready.empty()) {
                for (Task& task : ready) {
                    {
                        std::lock_guard guard(mutex);
                        // Checked before each task, since the destructor may set quit while a
                        // batch is running.
                        if (quit)
                            return;
                    }
                    task();
                }
                // Looks for new work before sleeping, so the watched descriptor is served only
                // after a pass that found no task ready.
                continue;
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {readFd, POLLIN, 0}};
            const int count = readFd >= 0 ? 2 : 1;
            if (::poll(fds, nfds_t(count), timeout) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                uint64_t value = 0;
                // Reading resets the counter; left unread, it would make every later poll return
                // at once.
                [[maybe_unused]] ssize_t got = ::read(wakeFd, &value, sizeof value);
            }
            if (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) && onReadable) {
                // Copied: the handler may replace itself through watchReadable.
                Task handler = onReadable;
                handler();
            }
        }
    }
};

FileWatcherQueue::FileWatcherQueue()
    : m_state(std::make_shared<State>())
{
    m_state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread thread([state = m_state] {
        state->run();
        ::close(state->wakeFd);
        state->wakeFd = -1;
    });
    {
        std::lock_guard guard(m_state->mutex);
        m_state->threadID = thread.get_id();
    }
    m_thread = std::move(thread);
}

FileWatcherQueue::~FileWatcherQueue()
{
    {
        std::lock_guard guard(m_state->mutex);
        m_state->quit = true;
    }
    m_state->wake();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // the state lives on in the thread until its loop returns
    else
        m_thread.join();
}

void FileWatcherQueue::post(Task task)
{
    {
        std::lock_guard guard(m_state->mutex);
        m_state->tasks.push_back(std::move(task));
    }
    m_state->wake();
}

void FileWatcherQueue::postAfter(std::chrono::nanoseconds delay, Task task)
{
    {
        std::lock_guard guard(m_state->mutex);
        const auto deadline = std::chrono::steady_clock::now() + delay;
        m_state->timers.emplace(std::make_pair(deadline, ++m_state->sequence), std::move(task));
    }
    m_state->wake();
}

void FileWatcherQueue::sync()
{
    if (isCurrent())
        return;
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    post([&] {
        // Notifying under the lock keeps the waiter from returning, and so destroying the
        // condition variable on its stack, before notify_one has finished.
        std::lock_guard guard(mutex);
        ran = true;
        done.notify_one();
    });
    std::unique_lock guard(mutex);
    done.wait(guard, [&] { return ran; });
}

bool FileWatcherQueue::isCurrent() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->threadID == std::this_thread::get_id();
}

void FileWatcherQueue::watchReadable(int fd, Task handler)
{
    // Needs no lock, because run() reads both fields on this same thread.
    m_state->readFd = fd;
    m_state->onReadable = fd >= 0 ? std::move(handler) : Task();
}

} // namespace vesk
