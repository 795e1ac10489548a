#pragma once

// The page server of the page viewer, independent of any web engine: it answers one request for a "vesk-vault"
// address through a task (response, data, finish, fail; the task says when the view has stopped the request),
// either with status 200, the headers and the file's bytes in 1 MiB chunks, or with 404 and no body. It never
// serves what `VaultPageAddress::resolve` refuses, never a symbolic link, never more than 64 MiB.
//
// Files not downloaded yet from a synchronising service are asked for and waited for (looked at every 0.25
// seconds, up to the server's download wait); one that does not arrive in time is answered with 404 and kept
// among the owed paths. On Linux no file is ever dataless, so these branches run only under a test's fake
// ubiquity service. Waiting never blocks a thread: it runs on the injected clock's timers.
//
// An owed path is watched once a second, on the clock's timers, for up to 180 seconds after the last path became
// owed; when it arrives it is announced once through `setOnOwedArrival` (until a later request serves it and it
// becomes owed again). The watch holds the server only weakly: destroying the server ends it.
//
// `serve` runs on a worker thread; several requests may run at once. The bookkeeping (`served`, `owedPaths`,
// `isDownloading`) is guarded by a lock and may be read from any thread. Create servers with std::make_shared:
// a waiting request keeps its server alive.

#include "Viewer/VaultPageAddress.h"
#include "Viewer/VaultPageFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace vesk {

struct VaultPageResponse {
    int status = 404;
    QList<std::pair<QByteArray, QByteArray>> headers; // in order
    QString contentType;                              // 200 only: the Content-Type value
    std::int64_t contentLength = 0;
    QByteArray header(QByteArrayView name) const;
};

class VaultPageTask {
public:
    virtual ~VaultPageTask() = default;
    virtual void response(const VaultPageResponse& response) = 0;
    virtual void data(const QByteArray& chunk) = 0;
    virtual void finish() = 0;
    virtual void fail(int posixError) = 0;
    // True once the view has dropped the request; may be asked from any thread. Nothing is sent after it.
    virtual bool stopped() const = 0;
    // A transport that reads the body itself (a web engine pulling from a device) says so here and, after a 200,
    // receives the opened file and its first chunk in place of data and finish.
    virtual bool pullsBody() const { return false; }
    virtual void pullBody(VaultPageFile&& /*file*/, const QByteArray& /*firstChunk*/) {}
};

class VaultPageServer final : public std::enable_shared_from_this<VaultPageServer> {
public:
    // `now` in seconds; `after` runs the function once, that many seconds later, on any thread.
    struct Clock {
        std::function<double()> now;
        std::function<void(double seconds, std::function<void()>)> after;
        static Clock system();
    };

    VaultPageServer(VaultPageAddress address, double downloadWait, Clock clock = Clock::system());

    const VaultPageAddress& address() const { return m_address; }
    void setSendsContentSecurityPolicy(bool sends) { m_sendsPolicy = sends; }
    bool sendsContentSecurityPolicy() const { return m_sendsPolicy; }

    // Answers one request. Returns once it is answered or stopped, or early while it waits for a download
    // (the answer then comes from the clock's timer).
    void serve(const std::shared_ptr<VaultPageTask>& task, const QString& address);

    // What the view's page depends on: every file answered with 200 (its latest stamp) and the owed paths.
    QHash<QString, VaultPageFile::Stamp> served() const;
    QSet<QString> owedPaths() const;
    bool isDownloading() const;

    // How long owed paths are watched after the last one became owed, and how often they are looked at.
    static constexpr double owedWatchSeconds = 180;
    static constexpr double owedWatchPeriod = 1;
    // Told, on the clock's timer thread, which owed paths have become available. Once a call to clear or replace
    // it returns, the old callback is neither running nor called again (so the callback must not set it itself).
    void setOnOwedArrival(std::function<void(const QSet<QString>&)> callback);

    // Test seam: runs between resolving an address and opening its file.
    void setBeforeOpenForTesting(std::function<void()> hook) { m_beforeOpen = std::move(hook); }

private:
    struct Job;
    void serveResolved(const std::shared_ptr<Job>& job, const VaultPageAddress::Resolution& resolution);
    void waitForDownload(const std::shared_ptr<Job>& job, const QString& path, const QString& relativePath);
    void poll(const std::shared_ptr<Job>& job, QString relativePath, double deadline);
    void stream(const std::shared_ptr<Job>& job, const VaultPageAddress::Resolution& resolution);
    void answerNotFound(const std::shared_ptr<Job>& job);
    void setWaiting(const Job& job, bool waiting);
    void owe(const QString& relativePath);
    static void watchOwed(const std::weak_ptr<VaultPageServer>& server);
    QSet<QString> stillOwed();
    void announce(const QSet<QString>& arrived);

    const VaultPageAddress m_address;
    const double m_downloadWait;
    const Clock m_clock;
    std::atomic<bool> m_sendsPolicy{true};
    std::function<void()> m_beforeOpen;

    mutable std::mutex m_lock;
    QHash<QString, VaultPageFile::Stamp> m_served;
    QSet<QString> m_owed;
    int m_waiting = 0;
    QSet<QString> m_announced;     // owed paths already reported
    bool m_watching = false;       // an owed watch is scheduled
    double m_owedWatchEnds = -std::numeric_limits<double>::infinity();

    std::mutex m_arrivalLock; // held while the callback runs, so clearing it waits for a running call
    std::function<void(const QSet<QString>&)> m_onOwedArrival;
};

} // namespace vesk
