#pragma once

// The event stream of one provider request. The producer runs on a thread of its own and feeds a sink;
// the consumer holds the stream and takes events in order. The buffer has no limit, so a slow consumer
// never holds the producer up. The stream ends once: normally, or with one error; nothing follows the end.
// Dropping or cancelling the stream asks the producer to stop (its stop token is triggered).

#include "Brain/BrainTypes.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

class BrainEventSink {
public:
    // Appends an event; ignored once the stream has ended.
    void yield(BrainEvent event);
    // Triggered when the consumer cancels or drops the stream.
    std::stop_token stopToken() const;
    bool isCancelled() const { return stopToken().stop_requested(); }
    // Throws BrainError::cancelled() when the consumer has stopped.
    void throwIfCancelled() const;

private:
    friend class BrainEventStream;
    struct State;
    explicit BrainEventSink(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

class BrainEventStream {
public:
    using Producer = std::function<void(BrainEventSink&)>;

    // Runs `producer` on a new thread and returns at once. The stream finishes normally when the producer
    // returns, and with the exception it throws otherwise.
    static BrainEventStream start(Producer producer);
    // A stream that has already ended with `error`, without a thread.
    static BrainEventStream failed(std::exception_ptr error);
    template <typename E>
    static BrainEventStream failed(const E& error)
    {
        return failed(std::make_exception_ptr(error));
    }

    BrainEventStream(BrainEventStream&&) noexcept;
    BrainEventStream& operator=(BrainEventStream&&) noexcept;
    BrainEventStream(const BrainEventStream&) = delete;
    BrainEventStream& operator=(const BrainEventStream&) = delete;
    // Cancels the producer when the stream has not ended; does not wait for it.
    ~BrainEventStream();

    // Blocks until the next event. Absent at a normal end; at a failing end throws the error (every call
    // after the end does the same). Call from one thread at a time; never from the GUI thread.
    std::optional<BrainEvent> next();
    // As `next()`, giving up after `timeout`: `timedOut` is then set and the result is absent.
    std::optional<BrainEvent> next(std::chrono::milliseconds timeout, bool& timedOut);
    // Asks the producer to stop. Events already buffered stay readable; the producer's cancellation
    // error ends the stream.
    void cancel();

    // Reads to the end into `events`; returns the error that ended the stream, or null.
    std::exception_ptr collect(std::vector<BrainEvent>& events);

private:
    explicit BrainEventStream(std::shared_ptr<BrainEventSink::State> state) : m_state(std::move(state)) {}
    std::shared_ptr<BrainEventSink::State> m_state;
};

} // namespace vesk
