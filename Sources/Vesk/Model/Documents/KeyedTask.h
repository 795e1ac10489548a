#pragma once

// The loading task of a view, bound to a key (the view's attempt number): it starts when the view appears, is
// cancelled when the view disappears, and is cancelled and started afresh when the key changes while the view
// is shown. The body runs its first step at once and continues in callbacks; every continuation checks its
// token, so a cancelled run publishes nothing more. Each start makes a new token (and a new generation), so an
// older run's late callbacks can tell that they are no longer current.
//
// Main thread only.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace vesk {

// The cancellation flag of one run. Copies share the flag. Cancelling wakes every wait registered with
// `onCancel`, once, so a sleeping wait ends at once rather than at its next timer.
class TaskToken {
public:
    TaskToken();
    bool isCancelled() const;
    void cancel() const;
    // Runs `wake` when the token is cancelled; at once when it already is.
    void onCancel(std::function<void()> wake) const;

private:
    struct State {
        bool cancelled = false;
        std::vector<std::function<void()>> wakes;
    };
    std::shared_ptr<State> m_state;
};

class KeyedTask final {
public:
    using Body = std::function<void(const TaskToken& token)>;
    explicit KeyedTask(Body body, int key = 0);
    ~KeyedTask();
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;

    // The view appeared: the body starts (nothing happens while it is shown already).
    void appear();
    // The view disappeared: the running body is cancelled.
    void disappear();
    // A new key: while shown, the running body is cancelled and started again; otherwise it is kept for the next
    // appearance. The same key again changes nothing.
    void setKey(int key);

    int key() const { return m_key; }
    bool isShown() const { return m_shown; }
    // How many runs have started.
    quint64 generation() const { return m_generation; }
    const TaskToken& token() const { return m_token; }

private:
    void start();

    Body m_body;
    int m_key;
    bool m_shown = false;
    quint64 m_generation = 0;
    TaskToken m_token;
};

} // namespace vesk
