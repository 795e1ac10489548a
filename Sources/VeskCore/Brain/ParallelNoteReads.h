#pragma once

// Reading many note files at once for the assistant's context: the reads are independent and mostly wait
// on the disk, so they run on a few threads while the results keep the order of the paths.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vesk {

// Runs `read(i)` for every i in [0, count) on up to eight threads (the caller's among them) and returns
// the results by index. `read` must not throw and must be safe to run on several threads at once.
template <typename Read>
auto readInParallel(qsizetype count, const Read& read) -> std::vector<decltype(read(qsizetype(0)))>
{
    using Result = decltype(read(qsizetype(0)));
    std::vector<Result> results(std::size_t(std::max<qsizetype>(count, 0)));
    std::atomic<qsizetype> next{0};
    const auto loop = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            results[std::size_t(i)] = read(i);
    };
    const unsigned hardware = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const qsizetype helpers = std::min<qsizetype>(qsizetype(hardware) - 1, count - 1);
    std::vector<std::thread> workers;
    for (qsizetype t = 0; t < helpers; ++t)
        workers.emplace_back(loop);
    loop();
    for (std::thread& worker : workers)
        worker.join();
    return results;
}

} // namespace vesk
