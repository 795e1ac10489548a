#pragma once

// Keeps looking for the local language-model servers while the AI setup is on screen: one probe pass at
// once, then a pass after each pause, 3 seconds while the pauses add up to less than a minute and 15
// seconds after that. `start` begins the schedule anew (pauses of 3 seconds again); `stop` ends it, and a
// pass that finishes after `stop` (or after another `start`) is dropped.
//
// `statuses` holds the latest finished pass, one status per server; `probing` is true until the first
// pass of this object has been published and never again after. The pass and the pause are injected, so
// tests drive the schedule without waiting. GUI thread only.

#include "Model/Settings/LocalServerProbe.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace vesk {

class LocalServerPolling final : public QObject {
    Q_OBJECT
public:
    // One probe pass, its result delivered through the future.
    using Pass = std::function<QFuture<QList<LocalServerProbe::Status>>()>;
    // Runs `then` after `pause` unless `context` is gone by then.
    using Pause = std::function<void(std::chrono::milliseconds pause, QObject* context, std::function<void()> then)>;

    // Defaults: LocalServerProbe::probeAllInBackground and a single-shot timer.
    explicit LocalServerPolling(Pass pass = {}, Pause pause = {}, QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return m_running; }

    const QList<LocalServerProbe::Status>& statuses() const { return m_statuses; }
    bool probing() const { return m_probing; }
    // The status of that server from the latest pass; absent before the first.
    std::optional<LocalServerProbe::Status> status(LocalServerProbe::Kind kind) const;

    // The pause that follows a pass when the pauses so far add up to `waited`.
    static std::chrono::milliseconds pauseAfter(std::chrono::milliseconds waited);

Q_SIGNALS:
    // A pass was published.
    void changed();

private:
    void runPass(quint64 generation);
    void passFinished(quint64 generation, const QList<LocalServerProbe::Status>& statuses);

    Pass m_pass;
    Pause m_pause;
    QList<LocalServerProbe::Status> m_statuses;
    bool m_probing = true;
    bool m_running = false;
    quint64 m_generation = 0;
    std::chrono::milliseconds m_waited{0};
};

} // namespace vesk
