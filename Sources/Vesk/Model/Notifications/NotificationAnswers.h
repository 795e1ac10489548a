#pragma once

// The user's answers to reminder notifications, kept until a main window carries them out. The application's
// delegate pushes them as they arrive; a window takes them all (take()) when it shows and whenever
// pendingAnswersChanged() is emitted. Answers are kept in arrival order, each with the moment it arrived, so
// two answers that come before a window takes them are both carried out, in order, each with the time of its
// own tap.
//
// Main thread only.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <vector>

namespace vesk {

// One answer to a reminder notification: the notification itself was clicked (open its note), or one of
// its two actions was chosen.
struct NotificationAnswer {
    enum class Kind { open, snooze, done };
    Kind kind = Kind::open;
    QString path; // vault-relative path of the note
    QDateTime tappedAt;
    friend bool operator==(const NotificationAnswer&, const NotificationAnswer&) = default;
};

class NotificationAnswerQueue final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void push(NotificationAnswer answer);
    bool hasPending() const { return !m_answers.empty(); }
    // The answers not yet carried out, oldest first; taking them empties the queue.
    std::vector<NotificationAnswer> take();

Q_SIGNALS:
    void pendingAnswersChanged();

private:
    std::deque<NotificationAnswer> m_answers;
};

} // namespace vesk
