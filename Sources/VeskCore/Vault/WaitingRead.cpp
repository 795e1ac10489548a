/*
 * Waits for a file that may still be downloading, then returns its text or throws. One polling
 * loop takes the file's status and the elapsed time on each pass, hands them to a pure decision
 * function and acts on the step it returns. The waiting rules themselves therefore do no I/O and
 * can be checked with plain numbers. The outer functions wrap that loop and turn a possibly stale
 * result into an error.
 */
#include "Vault/WaitingRead.h"

#include "Vault/AtomicWrite.h"
#include "Vault/CoordinatedIO.h"
#include "Vault/UbiquityStatus.h"
#include "Vault/VaultWriteError.h"
#include "Platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cerrno>

namespace vesk::AtomicWrite {

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void interruptibleSleep(std::chrono::milliseconds interval, std::stop_token stop)
{
    // The mutex and the condition are local, so nothing ever notifies them; they exist for the
    // timed wait. The predicate stays false, so a spurious wake-up goes back to waiting, and only
    // the timeout or a stop request ends the call.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, interval, [] { return false; });
}

// Whether the file has content here: it exists, is not dataless, and its size is above zero.
bool hasLocalBytes(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (ubiquity::isDataless(path))
        return false;
    return info.size() > 0;
}

// The whole file read directly, as UTF-8, else ISO Latin-1, with a leading U+FEFF dropped and CR LF
// made LF. Every byte sequence decodes as Latin-1, so the text is absent only for a missing file.
std::optional<QString> readLocalCopy(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("read"), path, errno ? errno : EIO);
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return lineEnding::normalized(text);
}

} // namespace

WaitStep waitStep(UbiquityStatus status, bool sawLocalCopy, double elapsed, double limit, double staleLimit)
{
    const double shorter = std::min(limit, staleLimit);
    switch (status) {
    case UbiquityStatus::materialised:
    case UbiquityStatus::notUbiquitous:
        return WaitStep::read;
    case UbiquityStatus::placeholder:
    case UbiquityStatus::downloading:
        // Without a local copy there is nothing to fall back on, so the stale limit does not
        // count. With limit 30 and staleLimit 10, a download still running at 12 seconds waits on
        // if no copy was seen, but gives readLocalCopy if one was.
        if (!sawLocalCopy)
            return elapsed < limit ? WaitStep::wait : WaitStep::giveUp;
        if (elapsed < shorter)
            return WaitStep::wait;
        return status == UbiquityStatus::placeholder ? WaitStep::giveUp : WaitStep::readLocalCopy;
    case UbiquityStatus::stale:
        return elapsed < shorter ? WaitStep::wait : WaitStep::readLocalCopy;
    }
    return WaitStep::giveUp;
}

FreshRead readFresh(const QString& path, double limit, double staleLimit, const WaitOptions& options)
{
    const auto now = options.now ? options.now : monotonicSeconds;
    const auto sleep = options.sleep ? options.sleep : interruptibleSleep;
    const double start = now();

    UbiquityStatus status = ubiquity::of(path);
    if (needsDownload(status)) {
        // One request per call; a refused request just means waiting until the limit.
        try {
            ubiquity::startDownload(path);
        } catch (const std::exception&) {
        }
    }

    bool sawLocalCopy = false;
    for (;;) {
        // Once set, the flag stays set for the whole call, so a later pass that finds no bytes
        // still uses the shorter limit.
        if (status == UbiquityStatus::stale || (status == UbiquityStatus::downloading && hasLocalBytes(path)))
            sawLocalCopy = true;

        switch (waitStep(status, sawLocalCopy, now() - start, limit, staleLimit)) {
        case WaitStep::read:
            return FreshRead{CoordinatedIO::read(path), false};
        case WaitStep::readLocalCopy: {
            // An empty stale file counts as present, while a downloading one needs bytes, since
            // zero length may mean that nothing has arrived. Without this check a missing file
            // would come back as absent text instead of notMaterialised.
            const bool present = status == UbiquityStatus::stale
                ? QFileInfo::exists(path) && !ubiquity::isDataless(path)
                : hasLocalBytes(path);
            if (!present)
                throw VaultWriteError::notMaterialised(path);
            return FreshRead{readLocalCopy(path), true};
        }
        case WaitStep::giveUp:
            throw VaultWriteError::notMaterialised(path);
        case WaitStep::wait:
            break;
        }

        sleep(pollInterval, options.stop);
        // The token is looked at only after a sleep, so a file that is ready on the first pass is
        // read even if a stop was already requested.
        if (options.stop.stop_requested())
            throw VaultWriteError::notMaterialised(path);
        status = ubiquity::of(path);
    }
}

std::optional<QString> readWaiting(const QString& path, double limit, const WaitOptions& options)
{
    return currentText(readFresh(path, limit, limit, options), path);
}

std::optional<QString> currentText(const FreshRead& read, const QString& path)
{
    if (read.possiblyStale)
        throw VaultWriteError::notMaterialised(path);
    return read.text;
}

} // namespace vesk::AtomicWrite
