#pragma once

// Where a saved page or stylesheet of the vault stands before a viewer reads it: here (readable now, with its
// cloud state), owed (the synchronising service still has to deliver it; a download was asked for) or gone. The
// viewers look first; wait for an owed file; and, when the copy here is older than the service's, show it and
// follow the newer copy until it lands, then have the session index the document again (whose announcement
// makes the viewers re-read it).
//
// Nothing is kept between calls. The file-system work runs on the thread pool; every answer is delivered on the
// main thread to `context`, and not at all once `context` is destroyed. The waits run on an injected clock and
// end when their token is cancelled: a sleeping wait wakes at once.
//
// A placeholder stub (".name.icloud") counts as an owed file only where the synchronising service can deliver
// it. On Linux no service ever does: a stub without its file is gone, rather than owed for ever behind a
// spinner.

#include "Vault/UbiquityStatus.h"

#include <QSet>
#include <QString>

#include <functional>

class QObject;

namespace vesk {

class TaskClock;
class TaskToken;

struct DocumentFile {
    enum class Kind { here, owed, gone };
    Kind kind = Kind::gone;
    // here only: materialised, stale or notUbiquitous.
    UbiquityStatus status = UbiquityStatus::notUbiquitous;

    static DocumentFile here(UbiquityStatus status) { return {Kind::here, status}; }
    static DocumentFile owed() { return {Kind::owed, UbiquityStatus::notUbiquitous}; }
    static DocumentFile gone() { return {Kind::gone, UbiquityStatus::notUbiquitous}; }
    friend bool operator==(const DocumentFile&, const DocumentFile&) = default;

    // The look itself, on the calling thread (any thread): the file's state, asking the service for an owed
    // file's download (a refused request is ignored). Never asks for a stale file's newer copy: the read that
    // follows does. Never fails; a test that cannot be answered counts as a missing file.
    static DocumentFile lookNow(const QString& path);

    // The look on the thread pool; `done` gets the answer on the main thread.
    static void look(const QString& path, QObject* context, std::function<void(DocumentFile)> done);

    // The pauses between looks at an owed file: 0.5 seconds, then each 1.5 times the last, at most 3 seconds.
    static constexpr double firstDownloadPause = 0.5;
    static constexpr double downloadPauseGrowth = 1.5;
    static constexpr double longestDownloadPause = 3.0;
    // Waits until an owed file has arrived, with no overall limit: `done(true)` once it is here, `done(false)`
    // when it has gone or the token was cancelled (at once on cancelling). The first look comes after the first
    // pause, even for a file that is here already. `done` is called once.
    static void awaitDownload(const QString& path, const TaskToken& token, TaskClock& clock, QObject* context,
                              std::function<void(bool arrived)> done);

    // How many cloud states the newer-copy watch reads, one a second, before it gives up.
    static constexpr int newerCopyChecks = 60;
    // Follows a stale file's newer copy: once a second, up to `newerCopyChecks` times, reads its cloud state; once
    // it is current (materialised or not a cloud item), calls `indexDocuments` with the one relative path. Ends
    // silently on cancelling or giving up. `done` is called once it has ended, unless cancelled.
    static void followNewerCopy(const QString& path, const QString& relativePath,
                                std::function<void(const QSet<QString>&)> indexDocuments, const TaskToken& token,
                                TaskClock& clock, QObject* context, std::function<void()> done);
};

} // namespace vesk
