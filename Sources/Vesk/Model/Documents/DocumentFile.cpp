#include "Model/Documents/DocumentFile.h"

#include "Model/Documents/KeyedTask.h"
#include "Model/Documents/TaskClock.h"
#include "Platform/FileSystem.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace vesk {

namespace {

// Priorities on the shared pool: a look the user waits for before the newer-copy watch's reads.
constexpr int userInitiated = 1;
constexpr int utility = 0;

// Runs `work` on the pool and hands its result to `done` on the main thread while `context` lives.
template <class Result>
void offMainThread(int priority, QObject* context, std::function<Result()> work, std::function<void(Result)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done = std::move(done), result = std::move(result)] {
                    if (guard)
                        done(result);
                },
                Qt::QueuedConnection);
        },
        priority);
}

// The state of one download wait, shared by its timer, its look and its cancellation wake.
struct DownloadWait {
    QString path;
    TaskToken token;
    TaskClock* clock = nullptr;
    QPointer<QObject> context;
    std::function<void(bool)> done;
    double pause = DocumentFile::firstDownloadPause;
    bool finished = false;

    void finish(bool arrived)
    {
        if (finished)
            return;
        finished = true;
        if (context)
            done(arrived);
    }
};

void sleepThenLook(const std::shared_ptr<DownloadWait>& wait)
{
    if (wait->finished)
        return;
    if (wait->token.isCancelled()) {
        wait->finish(false);
        return;
    }
    wait->clock->after(wait->pause, wait->context, [wait] {
        if (wait->finished)
            return;
        if (wait->token.isCancelled()) {
            wait->finish(false);
            return;
        }
        // A look under way runs to its end even when the token is cancelled meanwhile; its answer is then
        // dropped (the wake has already answered false).
        DocumentFile::look(wait->path, wait->context, [wait](DocumentFile file) {
            if (wait->finished)
                return;
            if (file.kind == DocumentFile::Kind::owed) {
                wait->pause = std::min(wait->pause * DocumentFile::downloadPauseGrowth, DocumentFile::longestDownloadPause);
                sleepThenLook(wait);
                return;
            }
            wait->finish(file.kind == DocumentFile::Kind::here);
        });
    });
}

struct NewerCopyWatch {
    QString path;
    QSet<QString> relativePath;
    std::function<void(const QSet<QString>&)> indexDocuments;
    TaskToken token;
    TaskClock* clock = nullptr;
    QPointer<QObject> context;
    std::function<void()> done;
    int checks = 0;
};

void watchNewerCopy(const std::shared_ptr<NewerCopyWatch>& watch)
{
    watch->clock->after(1.0, watch->context, [watch] {
        if (watch->token.isCancelled())
            return;
        const QString path = watch->path;
        offMainThread<UbiquityStatus>(utility, watch->context, [path] { return ubiquity::of(path); },
                                      [watch](UbiquityStatus status) {
                                          if (watch->token.isCancelled())
                                              return;
                                          if (status == UbiquityStatus::materialised
                                              || status == UbiquityStatus::notUbiquitous) {
                                              watch->indexDocuments(watch->relativePath);
                                              watch->done();
                                              return;
                                          }
                                          if (++watch->checks >= DocumentFile::newerCopyChecks) {
                                              watch->done();
                                              return;
                                          }
                                          watchNewerCopy(watch);
                                      });
    });
}

} // namespace

DocumentFile DocumentFile::lookNow(const QString& path)
{
    const UbiquityStatus status = ubiquity::of(path);
    const bool exists = FileSystem::exists(path);
    if (exists && hasLocalContent(status))
        return here(status);
    // A file whose content is not here (dataless, or downloading) is owed. A missing file is owed only when the
    // service reports its placeholder: `ubiquity::of` does so for a stub in synchronised storage alone, so a
    // stub that no service will ever deliver (every stub on Linux) leaves the file gone.
    const bool deliverable = status == UbiquityStatus::placeholder || status == UbiquityStatus::downloading;
    if (exists || (deliverable && FileSystem::exists(ubiquity::stubURL(path)))) {
        try {
            ubiquity::startDownload(path);
        } catch (...) {
            // The request is only a hint to the service; the wait looks again either way.
        }
        return owed();
    }
    return gone();
}

void DocumentFile::look(const QString& path, QObject* context, std::function<void(DocumentFile)> done)
{
    offMainThread<DocumentFile>(userInitiated, context, [path] { return lookNow(path); }, std::move(done));
}

void DocumentFile::awaitDownload(const QString& path, const TaskToken& token, TaskClock& clock, QObject* context,
                                 std::function<void(bool)> done)
{
    auto wait = std::make_shared<DownloadWait>();
    wait->path = path;
    wait->token = token;
    wait->clock = &clock;
    wait->context = context;
    wait->done = std::move(done);
    token.onCancel([weak = std::weak_ptr<DownloadWait>(wait)] {
        if (auto wait = weak.lock())
            wait->finish(false);
    });
    sleepThenLook(wait);
}

void DocumentFile::followNewerCopy(const QString& path, const QString& relativePath,
                                   std::function<void(const QSet<QString>&)> indexDocuments, const TaskToken& token,
                                   TaskClock& clock, QObject* context, std::function<void()> done)
{
    auto watch = std::make_shared<NewerCopyWatch>();
    watch->path = path;
    watch->relativePath = {relativePath};
    watch->indexDocuments = std::move(indexDocuments);
    watch->token = token;
    watch->clock = &clock;
    watch->context = context;
    watch->done = std::move(done);
    watchNewerCopy(watch);
}

} // namespace vesk
