/*
 * Buffers answers in a deque, signalling after each push and handing the whole batch over by move.
 */
#include "Model/Notifications/NotificationAnswers.h"

#include <iterator>

namespace vesk {

void NotificationAnswerQueue::push(NotificationAnswer answer)
{
    m_answers.push_back(std::move(answer));
    Q_EMIT pendingAnswersChanged();
}

std::vector<NotificationAnswer> NotificationAnswerQueue::take()
{
    std::vector<NotificationAnswer> taken(std::make_move_iterator(m_answers.begin()),
                                          std::make_move_iterator(m_answers.end()));
    // Moved-from elements still count, so hasPending() would stay true without this.
    m_answers.clear();
    return taken;
}

} // namespace vesk
