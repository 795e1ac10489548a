#pragma once

// A task clock that moves only when the test says: `advance` runs each due timer at its own time, in order, so
// a timer set by a running timer within the advanced span runs too.

#include "Model/Documents/TaskClock.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace vesk::testsupport {

class FakeTaskClock final : public TaskClock {
public:
    double now() const override { return m_now; }
    void after(double seconds, QObject* context, std::function<void()> work) override
    {
        m_timers.push_back({m_now + std::max(seconds, 0.0), m_sequence++, context, std::move(work)});
    }

    void advance(double seconds) { advanceTo(m_now + seconds); }
    void advanceTo(double time)
    {
        for (;;) {
            const auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == m_timers.end() || next->due > time + 1e-9)
                break;
            Timer timer = std::move(*next);
            m_timers.erase(next);
            m_now = std::max(m_now, timer.due);
            if (timer.context)
                timer.work();
        }
        m_now = std::max(m_now, time);
    }
    // Timers still to run whose context lives.
    int pending() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer& t) { return !t.context.isNull(); }));
    }
    std::optional<double> nextDue() const
    {
        std::optional<double> due;
        for (const Timer& timer : m_timers)
            if (timer.context && (!due || timer.due < *due))
                due = timer.due;
        return due;
    }

private:
    struct Timer {
        double due;
        int sequence;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    double m_now = 0;
    int m_sequence = 0;
    std::vector<Timer> m_timers;
};

} // namespace vesk::testsupport
