/*
 * Runs file system flushes on a background thread while a writer keeps going. The writer's calls
 * count bytes and files and, at a threshold, set a flag under the mutex; the thread clears the
 * flag, flushes without holding the lock and keeps the first error. Finishing joins the thread and
 * only then turns that error into an exception.
 */
#include "Vault/WriteBackFlusher.h"

#include "Platform/FileSystem.h"
#include "Vault/AtomicWrite.h"

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vesk {

struct WriteBackFlusher::State {
    QString folder;
    int fd = -1;
    qint64 bytesPerFlush = 0;
    int filesPerFlush = 0;
    Sync sync;
    bool enabled = false;
    bool finished = false;

    // Since the last flush was asked for; the writing thread's own.
    qint64 bytes = 0;
    int files = 0;

    std::mutex mutex;
    std::condition_variable wake;
    bool asked = false;    // a flush is owed
    bool stopping = false;
    int failure = 0;       // the first errno of a flush
    std::thread thread;

    int syncNow() const
    {
        if (sync)
            return sync(fd);
        return ::syncfs(fd) == 0 ? 0 : errno;
    }

    void flushLoop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return asked || stopping; });
            // Testing the request before the stop lets a flush still owed at destruction run
            // before the thread ends.
            if (!asked)
                return;
            // Cleared before the flush starts, so a request made during it sets the flag again and
            // leads to another round. Several requests during one flush merge into a single
            // further one.
            asked = false;
            lock.unlock();
            const int result = syncNow();
            lock.lock();
            if (result != 0 && failure == 0)
                failure = result;
        }
    }

    // Lets the flusher thread finish what it was asked for and end.
    void stop()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
};

WriteBackFlusher::WriteBackFlusher(const QString& folder, qint64 bytesPerFlush, int filesPerFlush, Sync sync)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.folder = folder;
    state.bytesPerFlush = bytesPerFlush;
    state.filesPerFlush = filesPerFlush;
    state.sync = std::move(sync);
    state.enabled = AtomicWrite::syncEnabled();
    if (!state.enabled)
        return;
    state.fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

WriteBackFlusher::~WriteBackFlusher()
{
    m_state->stop();
    if (m_state->fd >= 0)
        ::close(m_state->fd);
}

void WriteBackFlusher::wrote(qint64 bytes)
{
    State& state = *m_state;
    if (!state.enabled || state.fd < 0 || state.finished)
        return;
    state.bytes += bytes;
    ++state.files;
    // Either threshold is enough: with the defaults, 1000 files of 1 KiB flush by count, though
    // they hold far less than 8 MiB.
    if (state.bytes < state.bytesPerFlush && state.files < state.filesPerFlush)
        return;
    state.bytes = 0;
    state.files = 0;
    {
        std::lock_guard lock(state.mutex);
        state.asked = true;
    }
    // The thread starts with the first flush, so a short run creates none. The flag is already set
    // by then, so a new thread needs no notification.
    if (!state.thread.joinable())
        state.thread = std::thread([&state] { state.flushLoop(); });
    else
        state.wake.notify_one();
}

void WriteBackFlusher::finish()
{
    State& state = *m_state;
    if (state.finished)
        return;
    state.finished = true;
    // A flush still owed is left to the run's own sync, which covers it.
    {
        std::lock_guard lock(state.mutex);
        state.asked = false;
    }
    state.stop();
    // stop() has joined the thread, so the failure can be read without the mutex.
    if (state.failure != 0)
        throw FileSystemError(QStringLiteral("save"), state.folder, state.failure);
}

} // namespace vesk
