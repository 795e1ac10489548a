#pragma once

// The serial queue of a file watcher: one thread that runs posted tasks one at a time, in posting order,
// runs delayed tasks when they fall due, and calls a handler whenever one watched descriptor (the inotify
// descriptor) becomes readable. While nothing is posted, due or readable, the thread sleeps in poll(2)
// without a timeout: an idle watcher costs no CPU.
//
// post, postAfter, sync and isCurrent may be called from any thread. watchReadable is called on the queue
// itself. Destroying the queue ends its thread after the task that is running; tasks not yet run are
// dropped. Destroying it from a task on its own thread does not wait for itself.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vesk {

class FileWatcherQueue final {
public:
    using Task = std::function<void()>;

    FileWatcherQueue();
    ~FileWatcherQueue();
    FileWatcherQueue(const FileWatcherQueue&) = delete;
    FileWatcherQueue& operator=(const FileWatcherQueue&) = delete;

    void post(Task task);
    // Runs the task once `delay` has passed (measured on the steady clock).
    void postAfter(std::chrono::nanoseconds delay, Task task);
    // Waits until every task posted before it has run. Returns at once when called on the queue itself.
    void sync();
    // Whether the caller runs on this queue's thread.
    bool isCurrent() const;
    // Calls `handler` on the queue whenever `fd` is readable; -1 stops watching. Only on the queue.
    void watchReadable(int fd, Task handler);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace vesk
