#pragma once

// When a shown saved page reloads: the page viewer's following of the disk, apart from the web engine. Changed
// paths come from the session's document announcements and from the page server's reports of owed files that
// arrived; those that the page depends on (served or owed) become candidates, and one check at a time decides:
//
//   1. while some request of the page waits for a download, wait in 0.25-second steps;
//   2. keep reloads at least 1.0 second apart;
//   3. run the change test on the pool, over snapshots taken on the main thread;
//   4. if the page is off screen, drop the candidates (`resume` checks everything when it comes back);
//      otherwise reload when the test found a change;
//   5. repeat while candidates arrived meanwhile.
//
// The change test never reloads a page whose own file is gone. A served file has changed when its stamp (size
// and modification time, without following a link) differs from the one served; an owed file when it is now on
// disk with its content here.
//
// A served image or script that changes is announced by no one while the page is shown; `resume` (the pane
// shown again for the same attempt) puts every served and owed path to the test.
//
// Main thread only; the clock is injected. Holds nothing of the web engine: the page is reached through `Page`.

#include "Viewer/VaultPageFile.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

namespace vesk {

class TaskClock;
class TaskToken;

class PageReloadPacer final : public QObject {
    Q_OBJECT
public:
    // What the pacer reads of the page and asks of it; all called on the main thread.
    struct Page {
        std::function<QHash<QString, VaultPageFile::Stamp>()> served;
        std::function<QSet<QString>()> owed;
        std::function<bool()> isDownloading;
        std::function<bool()> isOnScreen;
        std::function<bool()> isLoading;
        std::function<bool()> loadFailed;
        std::function<void()> reload; // reloads now; the pacer has noted the time
    };

    static constexpr double reloadSpacing = 1.0;
    static constexpr double downloadPoll = 0.25;

    PageReloadPacer(QString root, QString pagePath, Page page, TaskClock& clock, QObject* parent = nullptr);
    ~PageReloadPacer() override;

    // Takes changed vault-relative paths from either source.
    void filesChanged(const QSet<QString>& paths);
    // Reloads at once, noting the time.
    void reload();
    // The pane disappeared: the running check is cancelled and its candidates dropped; a page still loading is
    // marked as interrupted.
    void stop();
    // The pane is shown again for the same attempt: an interrupted or failed load is reloaded in full; otherwise
    // every served and owed path is checked.
    void resume();

    bool isChecking() const { return m_checking; }
    const QSet<QString>& candidates() const { return m_candidates; }

    // The change test, on any thread.
    static bool changed(const QString& root, const QString& pagePath, const QSet<QString>& candidates,
                        const QHash<QString, VaultPageFile::Stamp>& served, const QSet<QString>& owed);

private:
    void check(const TaskToken& token);

    const QString m_root;
    const QString m_pagePath;
    const Page m_page;
    TaskClock& m_clock;
    QSet<QString> m_candidates;
    std::unique_ptr<TaskToken> m_check; // the running check's token
    bool m_checking = false;
    bool m_interrupted = false;
    double m_lastReload = -std::numeric_limits<double>::infinity();
};

} // namespace vesk
