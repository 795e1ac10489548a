/*
 * Answers requests for vault pages and waits for files that must first be downloaded. `serve`
 * resolves the address, and the result leads to a 404, to `stream`, or to `waitForDownload`, whose
 * timer-driven `poll` resolves again until the file has local content or the deadline passes. A
 * file that misses the deadline, or loses its content before the first read, becomes owed; one
 * chain of timer calls to `watchOwed` then looks for it, and `announce` reports it. The
 * bookkeeping shares `m_lock`, which is released before a task or the callback is called.
 */
#include "Viewer/VaultPageServer.h"

#include "Vault/UbiquityStatus.h"

#include <QFile>

#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace vesk {

struct VaultPageServer::Job {
    std::shared_ptr<VaultPageTask> task;
    QString address;
    // Fixed when the request comes in, so changing the setting does not affect a request that is
    // still waiting.
    bool sendsPolicy = true;
};

// The first header of that name, ignoring letter case; empty when there is none.
QByteArray VaultPageResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

VaultPageServer::Clock VaultPageServer::Clock::system()
{
    Clock clock;
    clock.now = [] {
        using namespace std::chrono;
        // A steady clock, so setting the system time does not move the deadlines.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    clock.after = [](double seconds, std::function<void()> work) {
        std::thread([seconds, work = std::move(work)] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            work();
        }).detach();
    };
    return clock;
}

VaultPageServer::VaultPageServer(VaultPageAddress address, double downloadWait, Clock clock)
    : m_address(std::move(address)), m_downloadWait(downloadWait), m_clock(std::move(clock))
{
}

void VaultPageServer::serve(const std::shared_ptr<VaultPageTask>& task, const QString& address)
{
    auto job = std::make_shared<Job>(Job{task, address, m_sendsPolicy.load()});
    serveResolved(job, m_address.resolve(address));
}

void VaultPageServer::serveResolved(const std::shared_ptr<Job>& job, const VaultPageAddress::Resolution& resolution)
{
    using Kind = VaultPageAddress::Resolution::Kind;
    switch (resolution.kind) {
    case Kind::refused:
        answerNotFound(job);
        return;
    case Kind::notDownloaded:
        waitForDownload(job, resolution.path, resolution.relativePath);
        return;
    case Kind::file:
        break;
    }
    switch (ubiquity::of(resolution.path)) {
    // A stale file still has content to serve. The newer version is only asked for, and a failure
    // to ask must not stop the answer.
    case UbiquityStatus::stale:
        try {
            ubiquity::startDownload(resolution.path);
        } catch (...) {
        }
        [[fallthrough]];
    case UbiquityStatus::materialised:
    case UbiquityStatus::notUbiquitous:
        stream(job, resolution);
        return;
    case UbiquityStatus::placeholder:
    case UbiquityStatus::downloading:
        waitForDownload(job, resolution.path, resolution.relativePath);
        return;
    }
}

void VaultPageServer::waitForDownload(const std::shared_ptr<Job>& job, const QString& path,
                                      const QString& relativePath)
{
    // A file the service already knows to be too large is not even downloaded.
    struct stat info {};
    const QByteArray encoded = QFile::encodeName(path);
    // When stat fails the size is unknown, and the request goes on to wait.
    if (::stat(encoded.constData(), &info) == 0 && info.st_size > VaultPageFile::maxFileBytes) {
        answerNotFound(job);
        return;
    }
    // Counts this request in `isDownloading`. Each way `poll` ends must undo it exactly once, or
    // the count never returns to zero.
    setWaiting(*job, true);
    try {
        ubiquity::startDownload(path);
    } catch (...) {
    }
    // The deadline is fixed once and passed along. With a wait of 1 second the looks come about
    // 0.25, 0.5, 0.75 and 1 second later, and the first one at or past the deadline gives up. Even
    // a wait of 0 gets one look.
    poll(job, relativePath, m_clock.now() + m_downloadWait);
}

void VaultPageServer::poll(const std::shared_ptr<Job>& job, QString relativePath, double deadline)
{
    m_clock.after(0.25, [self = shared_from_this(), job, relativePath, deadline] {
        if (job->task->stopped()) {
            self->setWaiting(*job, false);
            return;
        }
        // Resolved afresh on each look, because the earlier result described a file that was not
        // there yet. Anything but a file with local content, even a refusal, just waits on until
        // the deadline.
        const auto resolution = self->m_address.resolve(job->address);
        if (resolution.isFile() && hasLocalContent(ubiquity::of(resolution.path))) {
            self->setWaiting(*job, false);
            self->stream(job, resolution);
            return;
        }
        if (self->m_clock.now() < deadline) {
            self->poll(job, relativePath, deadline);
            return;
        }
        self->setWaiting(*job, false);
        // Owed before the 404 goes out, so whoever reacts to the answer already finds the path in
        // `owedPaths`.
        self->owe(relativePath);
        self->answerNotFound(job);
    });
}

void VaultPageServer::stream(const std::shared_ptr<Job>& job, const VaultPageAddress::Resolution& resolution)
{
    if (m_beforeOpen)
        m_beforeOpen();
    std::optional<VaultPageFile> opened;
    try {
        ubiquityService().coordinateReading(resolution.path, [&](const QString& path) {
            // Opens the path handed in by the coordinator, which need not be the resolved one.
            // `opened` stays empty when the file fails the checks of `open`.
            opened = VaultPageFile::open(m_address, path);
        });
    } catch (...) {
        // An exception may come after the file was opened; dropping it closes the descriptor and
        // leads to the 404 below.
        opened.reset();
    }
    if (!opened) {
        answerNotFound(job);
        return;
    }
    VaultPageFile& file = *opened;
    QByteArray chunk;
    // The first chunk is read before any response is sent, since a failure here can still become a
    // 404. Once the 200 is out, only `fail` is left.
    int error = ubiquity::withoutMaterialising([&] { return file.readChunk(chunk); });
    if (error != 0) {
        // The content went away between resolving and reading: ask for it again and keep the path
        // owed, so its return is announced.
        if (ubiquity::isEvictionError(std::system_error(error, std::generic_category()))) {
            try {
                ubiquity::startDownload(resolution.path);
            } catch (...) {
            }
            owe(file.relativePath());
        }
        answerNotFound(job);
        return;
    }

    VaultPageResponse response;
    response.status = 200;
    response.contentLength = file.size();
    // The first bytes go into choosing the type; the last argument is true when they are only part
    // of the file, as for 1 MiB read of 3 MiB.
    response.contentType = VaultPageAddress::contentType(resolution.mimeType, chunk, chunk.size() < file.size());
    response.headers.append({QByteArray("Content-Type"), response.contentType.toUtf8()});
    response.headers.append({QByteArray("Content-Length"), QByteArray::number(qint64(file.size()))});
    if (job->sendsPolicy)
        response.headers.append({QByteArray("Content-Security-Policy"), VaultPageAddress::contentSecurityPolicy().toUtf8()});
    if (job->task->stopped())
        return;
    job->task->response(response);
    {
        std::lock_guard guard(m_lock);
        // Serving a path settles its debt. It also leaves `m_announced`, so that it can be
        // announced again should it become owed later.
        m_served.insert(file.relativePath(), file.fileStamp());
        m_owed.remove(file.relativePath());
        m_announced.remove(file.relativePath());
    }
    if (job->task->pullsBody()) {
        // The file's own offset already lies past the first chunk, which is why that chunk is
        // handed over with it. `file` must not be used after the move.
        job->task->pullBody(std::move(file), chunk);
        return;
    }
    std::int64_t sent = chunk.size();
    if (!chunk.isEmpty())
        job->task->data(chunk);
    // The size taken at opening bounds the loop: for 2.5 MiB it reads 1 MiB and then 0.5 MiB after
    // the first chunk, and stops without a further read.
    while (sent < file.size()) {
        if (job->task->stopped())
            return;
        error = ubiquity::withoutMaterialising([&] { return file.readChunk(chunk); });
        if (error != 0) {
            job->task->fail(error);
            return;
        }
        if (chunk.isEmpty())
            break; // the file shrank after it was opened
        sent += chunk.size();
        job->task->data(chunk);
    }
    if (!job->task->stopped())
        job->task->finish();
}

void VaultPageServer::answerNotFound(const std::shared_ptr<Job>& job)
{
    if (job->task->stopped())
        return;
    VaultPageResponse response;
    response.status = 404;
    response.headers.append({QByteArray("Content-Length"), QByteArray("0")});
    job->task->response(response);
    job->task->finish();
}

void VaultPageServer::setWaiting(const Job&, bool waiting)
{
    std::lock_guard guard(m_lock);
    m_waiting += waiting ? 1 : -1;
}

void VaultPageServer::owe(const QString& relativePath)
{
    {
        std::lock_guard guard(m_lock);
        m_owed.insert(relativePath);
        // A path owed anew may be announced again, even if its last arrival was already reported.
        m_announced.remove(relativePath);
        m_owedWatchEnds = m_clock.now() + owedWatchSeconds;
        // A running watch will pick up the new path and the later end time; a second chain would
        // only double the looks.
        if (m_watching)
            return;
        m_watching = true;
    }
    m_clock.after(owedWatchPeriod, [server = weak_from_this()] { watchOwed(server); });
}

void VaultPageServer::watchOwed(const std::weak_ptr<VaultPageServer>& weak)
{
    const std::shared_ptr<VaultPageServer> self = weak.lock();
    if (!self)
        return;
    const QSet<QString> owed = self->stillOwed();
    if (owed.isEmpty())
        return;
    QSet<QString> arrived;
    for (const QString& path : owed) {
        // Goes through the address again, so a path counts as arrived under the same test `poll`
        // uses before streaming.
        const auto resolution = self->m_address.resolve(self->m_address.url(path));
        if (resolution.isFile() && hasLocalContent(ubiquity::of(resolution.path)))
            arrived.insert(path);
    }
    self->announce(arrived);
    // Goes on even when everything has arrived; the next look then finds nothing left and ends the
    // watch in `stillOwed`. Only the weak pointer is captured, so the timer does not keep the
    // server alive.
    self->m_clock.after(owedWatchPeriod, [weak] { watchOwed(weak); });
}

QSet<QString> VaultPageServer::stillOwed()
{
    std::lock_guard guard(m_lock);
    // The check and the clearing of `m_watching` share one lock with `owe`. A path added at this
    // moment is therefore either seen here or starts a new watch.
    QSet<QString> owed = m_owed - m_announced;
    if (owed.isEmpty() || !(m_clock.now() < m_owedWatchEnds)) {
        // The watch ends here; a path owed later starts a new one.
        m_watching = false;
        return {};
    }
    return owed;
}

void VaultPageServer::announce(const QSet<QString>& arrived)
{
    // Taken before `m_lock` and kept through the callback, while `m_lock` is released first, so
    // the callback may call `served` or `owedPaths`.
    std::lock_guard arrival(m_arrivalLock);
    QSet<QString> fresh;
    {
        std::lock_guard guard(m_lock);
        // Checked against the current sets, since a request may have served a path while the files
        // were being looked at. With a and b owed, a arrived and nothing announced, only a is
        // reported.
        fresh = (m_owed & arrived) - m_announced;
        m_announced.unite(fresh);
    }
    if (!fresh.isEmpty() && m_onOwedArrival)
        m_onOwedArrival(fresh);
}

void VaultPageServer::setOnOwedArrival(std::function<void(const QSet<QString>&)> callback)
{
    std::lock_guard arrival(m_arrivalLock);
    m_onOwedArrival = std::move(callback);
}

QHash<QString, VaultPageFile::Stamp> VaultPageServer::served() const
{
    std::lock_guard guard(m_lock);
    return m_served;
}

QSet<QString> VaultPageServer::owedPaths() const
{
    std::lock_guard guard(m_lock);
    return m_owed;
}

bool VaultPageServer::isDownloading() const
{
    std::lock_guard guard(m_lock);
    return m_waiting > 0;
}

} // namespace vesk
