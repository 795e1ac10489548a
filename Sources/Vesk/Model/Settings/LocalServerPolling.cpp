/*
 * Runs probe passes in a chain: runPass starts one, passFinished publishes it and schedules the
 * next runPass after a pause. The generation number ties each link to the start() that began it.
 * Since start and stop both raise the number, an outdated pass or pause ends its chain by itself,
 * without being cancelled.
 */
#include "Model/Settings/LocalServerPolling.h"

#include <QFutureWatcher>
#include <QTimer>

namespace vesk {

using namespace std::chrono_literals;

LocalServerPolling::LocalServerPolling(Pass pass, Pause pause, QObject* parent)
    : QObject(parent), m_pass(std::move(pass)), m_pause(std::move(pause))
{
    if (!m_pass)
        m_pass = [] { return LocalServerProbe::probeAllInBackground(); };
    if (!m_pause) {
        m_pause = [](std::chrono::milliseconds pause, QObject* context, std::function<void()> then) {
            QTimer::singleShot(pause, context, std::move(then));
        };
    }
}

// From 0 s, twenty pauses of 3 s bring `waited` to 60 s, so the twenty-first is the first of 15 s.
std::chrono::milliseconds LocalServerPolling::pauseAfter(std::chrono::milliseconds waited)
{
    return waited < 60s ? std::chrono::milliseconds(3s) : std::chrono::milliseconds(15s);
}

std::optional<LocalServerProbe::Status> LocalServerPolling::status(LocalServerProbe::Kind kind) const
{
    for (const LocalServerProbe::Status& status : m_statuses)
        if (status.kind == kind)
            return status;
    return std::nullopt;
}

void LocalServerPolling::start()
{
    // A new generation: whatever the previous schedule still has in flight (a pass, a pause) is dropped.
    ++m_generation;
    m_running = true;
    m_waited = 0ms;
    runPass(m_generation);
}

void LocalServerPolling::stop()
{
    // A pending pause still fires, but runPass then finds an old number and returns. The last
    // statuses stay readable.
    ++m_generation;
    m_running = false;
}

void LocalServerPolling::runPass(quint64 generation)
{
    if (generation != m_generation)
        return;
    auto* watcher = new QFutureWatcher<QList<LocalServerProbe::Status>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const auto future = watcher->future();
        // result() needs a result to be there; a pass that ended without one, such as a cancelled
        // one, counts as an empty list.
        passFinished(generation, future.isValid() && future.resultCount() > 0 ? future.result()
                                                                              : QList<LocalServerProbe::Status>());
    });
    watcher->setFuture(m_pass());
}

void LocalServerPolling::passFinished(quint64 generation, const QList<LocalServerProbe::Status>& statuses)
{
    if (generation != m_generation)
        return;
    // Both fields are set before the signal, so listeners already read the new pass.
    m_statuses = statuses;
    m_probing = false;
    Q_EMIT changed();
    // The pause counts from the end of the pass: the time the probes take is not part of `waited`.
    const std::chrono::milliseconds pause = pauseAfter(m_waited);
    m_waited += pause;
    m_pause(pause, this, [this, generation] { runPass(generation); });
}

} // namespace vesk
