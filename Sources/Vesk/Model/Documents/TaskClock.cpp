/*
 * Implements the real clock with a Qt elapsed timer for now() and single-shot timers for after().
 */
#include "Model/Documents/TaskClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace vesk {

namespace {

class SystemTaskClock final : public TaskClock {
public:
    SystemTaskClock() { m_started.start(); }
    double now() const override { return double(m_started.nsecsElapsed()) / 1e9; }
    void after(double seconds, QObject* context, std::function<void()> work) override
    {
        // Rounds up so that a wait is not cut short: 0.0004 s becomes 1 ms, where truncation would
        // give 0.
        const int milliseconds = seconds <= 0 ? 0 : int(std::ceil(seconds * 1000));
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(work));
    }

private:
    QElapsedTimer m_started;
};

} // namespace

TaskClock& TaskClock::system()
{
    static SystemTaskClock clock;
    return clock;
}

} // namespace vesk
