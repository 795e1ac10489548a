#pragma once

// A snapshot of the vault's sync machinery at one moment and its rendering for people: the switches of
// the folder asks, the vault folder presenter and the metadata watcher; the presenter's counts; the
// totals of the folder asks; the metadata watcher's counts; the refresh passes since launch by trigger;
// the last walk of the vault; and the sync log. It renders as titled sections of label and value rows,
// and as a plain-text report headed "Vesk sync report".
//
// Plain values and pure functions; each call makes its own formatters.

#include "Watch/FolderAsk.h"
#include "Watch/SyncLog.h"
#include "Watch/VaultFolderPresenter.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace vesk {

struct SyncDiagnostics {
    struct Switches {
        FolderAskMode asks = FolderAskMode::off;
        bool presenter = false;
        bool watcher = false;
        friend bool operator==(const Switches&, const Switches&) = default;
    };

    // The presenter's callbacks by kind name (PresenterEvent::kind) and what became of them.
    struct Presenter {
        QHash<QString, qint64> callbacks;
        qint64 echoes = 0;    // echoes of the application's own saves
        qint64 unchanged = 0; // found nothing changed
        qint64 ignored = 0;
        friend bool operator==(const Presenter&, const Presenter&) = default;
    };

    // Totals of the folder asks.
    struct Asks {
        qint64 count = 0;
        qint64 timedOut = 0;
        qint64 cancelled = 0;
        qint64 failed = 0;
        double longestWait = 0; // seconds
        qint64 revealed = 0;
        std::optional<QString> lastRevealed; // "folder/name", or the name alone for the root
        std::optional<QDateTime> lastRevealedAt;

        // Adds one batch of asks made at `at`; an empty batch changes nothing.
        void add(const std::vector<FolderAsk>& asks, const QDateTime& at);
        friend bool operator==(const Asks&, const Asks&) = default;
    };

    // Counts of the metadata watcher.
    struct Watcher {
        std::optional<bool> started; // the result of starting it; absent while never started
        std::optional<QDateTime> startedAt;
        std::optional<double> secondsToGathering;
        qint64 resultCount = 0;
        qint64 updates = 0;
        qint64 added = 0;
        qint64 changed = 0;
        qint64 removed = 0;
        qint64 notListed = 0; // known to iCloud, not on disk
        qint64 downloadRequests = 0;
        qint64 downloadErrors = 0;
        friend bool operator==(const Watcher&, const Watcher&) = default;
    };

    struct Walk {
        QString trigger;
        QDateTime at;
        double walk = 0; // seconds
        double pass = 0; // seconds
        qint64 notes = 0;
        qint64 stubs = 0;
        std::optional<qint64> freeBefore; // bytes
        std::optional<qint64> freeAfter;
        friend bool operator==(const Walk&, const Walk&) = default;
    };

    struct Row {
        QString label;
        QString value;
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Section {
        QString id;
        QString title;
        std::vector<Row> rows;
        friend bool operator==(const Section&, const Section&) = default;
    };

    QDateTime generatedAt;
    QString build;
    QString system;
    std::optional<QString> vaultPath;
    QString provider;
    bool reachesICloud = false;
    Switches switches;
    bool presenterRegistered = false;
    VaultFolderPresenter::Counts presenterCounts;
    Presenter presenter;
    Asks asks;
    Watcher watcher;
    QHash<QString, qint64> passes; // by trigger name
    std::optional<Walk> lastWalk;
    SyncLog log;

    // "%.2f s".
    static QString seconds(double seconds);
    // The ten sections, times of day in the zone.
    std::vector<Section> sections(const QTimeZone& timeZone) const;
    // The report text, ending in one line feed.
    QString reportText(const QTimeZone& timeZone) const;

    friend bool operator==(const SyncDiagnostics&, const SyncDiagnostics&) = default;
};

} // namespace vesk
