#include "Web/VaultPageSchemeHandler.h"

#include "Web/VaultPageDevice.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWebEngineUrlRequestJob>

#include <atomic>

namespace vesk {

namespace {

// The page server's task for one job. Messages to the job go to the main thread and are dropped once the job
// is gone; the job's destruction marks the task stopped, so the worker sends nothing more.
class JobTask final : public VaultPageTask {
public:
    JobTask(QWebEngineUrlRequestJob* job, VaultPageSchemeHandler* handler) : m_job(job), m_handler(handler) {}

    void watch()
    {
        QObject::connect(m_job, &QObject::destroyed, m_job, [stopped = m_stopped] { stopped->store(true); },
                         Qt::DirectConnection);
    }
    void response(const VaultPageResponse& response) override
    {
        if (response.status != 200)
            onJob([handler = m_handler](QWebEngineUrlRequestJob* job) {
                const QUrl address = job->requestUrl();
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                if (handler)
                    Q_EMIT handler->notFound(address);
            });
        else
            // Qt splits the charset off at "charset=" and keeps what stands before it as the MIME type, space
            // included ("text/html; " is no type it renders): hand it over without the space.
            m_contentType = response.contentType.toUtf8().replace("; ", ";");
    }
    bool pullsBody() const override { return true; }
    void pullBody(VaultPageFile&& file, const QByteArray& firstChunk) override
    {
        auto device = std::make_shared<VaultPageFile>(std::move(file));
        onJob([device, firstChunk, type = m_contentType](QWebEngineUrlRequestJob* job) {
            auto* body = new VaultPageDevice(std::move(*device), firstChunk);
            QObject::connect(job, &QObject::destroyed, body, &QObject::deleteLater);
            job->reply(type, body);
        });
    }
    void data(const QByteArray&) override {}
    void finish() override {}
    void fail(int) override
    {
        onJob([](QWebEngineUrlRequestJob* job) { job->fail(QWebEngineUrlRequestJob::RequestFailed); });
    }
    bool stopped() const override { return m_stopped->load(); }

private:
    template <class Work>
    void onJob(Work work)
    {
        // Always through the main thread, where the job lives: the pointer is looked at only there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job = m_job, work = std::move(work)] {
                if (job)
                    work(job.data());
            },
            Qt::QueuedConnection);
    }

    QPointer<QWebEngineUrlRequestJob> m_job;
    QPointer<VaultPageSchemeHandler> m_handler; // looked at on the main thread only
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
    QByteArray m_contentType;
};

} // namespace

VaultPageSchemeHandler::VaultPageSchemeHandler(const VaultPageAddress& address, double downloadWait, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_server(std::make_shared<VaultPageServer>(address, downloadWait))
{
    // The server calls from its timer thread; the announcement is posted to this object, and posted events die
    // with it.
    m_server->setOnOwedArrival([this](const QSet<QString>& paths) {
        QMetaObject::invokeMethod(this, [this, paths] { Q_EMIT owedArrived(paths); }, Qt::QueuedConnection);
    });
}

VaultPageSchemeHandler::~VaultPageSchemeHandler()
{
    // Waits for a call in progress: nothing is posted to this object once it returns. Requests still running
    // keep the server alive.
    m_server->setOnOwedArrival({});
}

void VaultPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    auto task = std::make_shared<JobTask>(job, this);
    task->watch();
    const QString address = job->requestUrl().toString(QUrl::FullyEncoded);
    QThreadPool::globalInstance()->start([server = m_server, task, address] { server->serve(task, address); });
}

} // namespace vesk
