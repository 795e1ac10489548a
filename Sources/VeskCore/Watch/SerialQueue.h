#pragma once

// A serial work queue: one worker thread that runs the functions posted to it one after the other, in
// the order they were posted. The refresh pass over a synchronised vault uses one for its folder asks and
// presenter registrations, and each vault folder presenter one for its notifications.
//
// Any thread may post. The destructor finishes the work already posted, then joins the worker; it must
// not run on the queue's own thread.

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vesk {

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    ~SerialQueue();

    const QString& label() const { return m_label; }
    // Whether the calling thread is this queue's worker.
    bool isCurrent() const { return std::this_thread::get_id() == m_worker.get_id(); }

    void post(std::function<void()> work);

    // Runs `work` on the queue and hands its result (or its exception) to the returned future. Waiting
    // on the future from the queue's own thread deadlocks.
    template <class Work>
    auto run(Work work) -> std::future<std::invoke_result_t<Work>>
    {
        using Result = std::invoke_result_t<Work>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }

private:
    void loop();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace vesk
