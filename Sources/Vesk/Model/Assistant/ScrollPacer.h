#pragma once

// How the assistant's transcript follows the conversation: while an answer streams it scrolls to the bottom
// at most once per 120 ms (a scroll per token would make the view jitter and cost a layout each time); a new
// turn scrolls at once; the end of an answer scrolls once more, animated, so its last lines come into view
// even when the last text change fell inside the pause. The clock is injected (milliseconds, any monotonic
// origin).

#include <QtGlobal>

#include <functional>
#include <limits>

namespace vesk {

class ScrollPacer {
public:
    enum class Scroll { none, now, animated };
    static constexpr qint64 IntervalMs = 120;
    static constexpr int AnimationMs = 150;

    explicit ScrollPacer(std::function<qint64()> nowMs)
        : m_now(std::move(nowMs))
    {
    }

    // The last turn's text changed (an answer streams in).
    Scroll textChanged()
    {
        const qint64 now = m_now();
        if (m_last != distantPast && now - m_last < IntervalMs)
            return Scroll::none;
        m_last = now;
        return Scroll::now;
    }
    // The number of turns changed.
    Scroll turnCountChanged()
    {
        m_last = distantPast;
        return Scroll::now;
    }
    // Streaming began (nothing) or ended (an animated scroll).
    Scroll streamingChanged(bool streaming)
    {
        if (streaming)
            return Scroll::none;
        m_last = distantPast;
        return Scroll::animated;
    }

private:
    static constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
    std::function<qint64()> m_now;
    qint64 m_last = distantPast;
};

} // namespace vesk
