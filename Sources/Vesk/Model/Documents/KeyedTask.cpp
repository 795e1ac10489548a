#include "Model/Documents/KeyedTask.h"

namespace vesk {

TaskToken::TaskToken() : m_state(std::make_shared<State>()) {}

bool TaskToken::isCancelled() const { return m_state->cancelled; }

void TaskToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // A wake may register further wakes or drop the last copy of another token: run from a local list.
    std::vector<std::function<void()>> wakes;
    wakes.swap(m_state->wakes);
    for (const auto& wake : wakes)
        wake();
}

void TaskToken::onCancel(std::function<void()> wake) const
{
    if (m_state->cancelled)
        wake();
    else
        m_state->wakes.push_back(std::move(wake));
}

KeyedTask::KeyedTask(Body body, int key) : m_body(std::move(body)), m_key(key)
{
    m_token.cancel(); // nothing runs before the first appearance
}

KeyedTask::~KeyedTask() { m_token.cancel(); }

void KeyedTask::appear()
{
    if (m_shown)
        return;
    m_shown = true;
    start();
}

void KeyedTask::disappear()
{
    m_shown = false;
    m_token.cancel();
}

void KeyedTask::setKey(int key)
{
    if (key == m_key)
        return;
    m_key = key;
    if (m_shown)
        start();
}

void KeyedTask::start()
{
    m_token.cancel();
    m_token = TaskToken();
    ++m_generation;
    const TaskToken token = m_token;
    m_body(token);
}

} // namespace vesk
