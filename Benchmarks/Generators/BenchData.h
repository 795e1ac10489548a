#pragma once

// Deterministic generators of benchmark inputs: the same seed gives the same notes on every machine.

#include <QString>
#include <QtGlobal>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace vesk::bench {

// A small deterministic pseudo-random source (xorshift), independent of the standard library's engines.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int below(int bound) { return int(next() % std::uint64_t(bound)); }

private:
    std::uint64_t m_state;
};

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
qint64 statusKiB(const char* field);
// Resets the process's peak resident size (VmHWM) to its current size (Linux 4.0 and later).
void resetPeak();

// A word from a fixed vocabulary (ASCII with a few accented and non-Latin words).
QString word(Random& random);

// Seconds per call of `work`: the best of five rounds of at least 50 ms each.
template <typename Work>
double secondsPerCall(Work work)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        int calls = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            work();
            ++calls;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.05);
        best = std::min(best, elapsed / calls);
    }
    return best;
}

} // namespace vesk::bench
