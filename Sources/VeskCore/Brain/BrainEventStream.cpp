/*
 * Carries events from a producer on its own detached thread to a consumer that pulls them one at a
 * time. Both sides share one State: the sink appends to its queue, the producer's return or
 * exception ends it, and next waits for whichever comes first. Cancelling only raises a stop
 * request, which the producer has to notice by itself.
 */
#include "Brain/BrainEventStream.h"

#include "Index/BrainError.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vesk {

// The mutex guards events, ended and error. Shared ownership keeps the state alive until both the
// thread and the stream have let go of it.
struct BrainEventSink::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<BrainEvent> events;
    bool ended = false;
    std::exception_ptr error;
    std::stop_source stop;

    // Only the first call counts; later ones can't replace the outcome.
    void finish(std::exception_ptr failure)
    {
        {
            std::lock_guard lock(mutex);
            if (ended)
                return;
            ended = true;
            error = std::move(failure);
        }
        changed.notify_all();
    }
};

void BrainEventSink::yield(BrainEvent event)
{
    {
        std::lock_guard lock(m_state->mutex);
        // Events sent after the end are dropped.
        if (m_state->ended)
            return;
        m_state->events.push_back(std::move(event));
    }
    m_state->changed.notify_all();
}

std::stop_token BrainEventSink::stopToken() const
{
    return m_state->stop.get_token();
}

void BrainEventSink::throwIfCancelled() const
{
    if (isCancelled())
        throw BrainError::cancelled();
}

BrainEventStream BrainEventStream::start(Producer producer)
{
    auto state = std::make_shared<BrainEventSink::State>();
    std::thread([state, producer = std::move(producer)]() mutable {
        BrainEventSink sink(state);
        try {
            producer(sink);
            state->finish(nullptr);
        } catch (...) {
            state->finish(std::current_exception());
        }
    }).detach();
    return BrainEventStream(std::move(state));
}

BrainEventStream BrainEventStream::failed(std::exception_ptr error)
{
    auto state = std::make_shared<BrainEventSink::State>();
    state->finish(std::move(error));
    return BrainEventStream(std::move(state));
}

BrainEventStream::BrainEventStream(BrainEventStream&&) noexcept = default;

BrainEventStream& BrainEventStream::operator=(BrainEventStream&& other) noexcept
{
    if (this != &other) {
        // The old producer is told to stop before its state is let go, as nobody could read its
        // events any more.
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

BrainEventStream::~BrainEventStream()
{
    cancel();
}

void BrainEventStream::cancel()
{
    // A moved-from stream has no state, so cancelling or destroying it does nothing; next needs a
    // stream that still has one.
    if (m_state)
        m_state->stop.request_stop();
}

std::optional<BrainEvent> BrainEventStream::next()
{
    bool timedOut = false;
    return next(std::chrono::milliseconds::max(), timedOut);
}

std::optional<BrainEvent> BrainEventStream::next(std::chrono::milliseconds timeout, bool& timedOut)
{
    timedOut = false;
    std::unique_lock lock(m_state->mutex);
    const auto ready = [&] { return !m_state->events.empty() || m_state->ended; };
    // The maximum means no time limit. It gets a plain wait because adding it to the current time
    // in wait_for could overflow.
    if (timeout == std::chrono::milliseconds::max()) {
        m_state->changed.wait(lock, ready);
    } else if (!m_state->changed.wait_for(lock, timeout, ready)) {
        timedOut = true;
        return std::nullopt;
    }
    // Queued events come out before the end or the error is reported, so text sent before a
    // failure isn't lost.
    if (!m_state->events.empty()) {
        BrainEvent event = std::move(m_state->events.front());
        m_state->events.pop_front();
        return event;
    }
    if (m_state->error)
        std::rethrow_exception(m_state->error);
    return std::nullopt;
}

std::exception_ptr BrainEventStream::collect(std::vector<BrainEvent>& events)
{
    try {
        while (auto event = next())
            events.push_back(std::move(*event));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace vesk
