#pragma once

// One running Vesk per user profile. The first process listens on a local socket; a later launch hands its
// arguments to it and ends, and the running one shows its window (and opens a folder or note the arguments
// name). The socket lives in the user's runtime folder and its name carries the user id and a digest of the
// settings location, so two users, or two profiles of one user (another HOME), never meet.
//
// The hand-over is one line: a JSON object with the launching process's working folder and its arguments as
// written, so the running instance reads them exactly as a first launch would. Main thread only. Connecting
// and the hand-over are bounded by a timeout; a socket left by a process that died is removed and taken
// over. The listening side closes a connection that has not sent a whole request (up to its line feed)
// within the request timeout, or that sends more than `maxRequest` bytes before one.
//
// A running instance that is busy or stopped still holds its socket: the kernel accepts the connection and
// takes the request, but no answer comes. That is never read as "no instance": two processes must not
// write one vault and one index. The launch waits longer for the answer (saying so), and ends without a
// window when none comes.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace vesk {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket for this user and profile.
    static QString defaultName();

    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static constexpr qint64 maxRequest = 64 * 1024;
    static constexpr int defaultRequestTimeoutMs = 5000;

    enum class Handover {
        forwarded,    // a running instance took the arguments: this process ends
        noInstance,   // nothing listens on the socket: this process may become the running one
        notAnswering, // an instance holds the socket but did not answer in time: never start a second one
    };

    static constexpr int defaultConnectTimeoutMs = 3000;
    static constexpr int defaultAnswerTimeoutMs = 3000;
    // How much longer a launch waits for a running instance that holds its socket but has not answered.
    static constexpr int defaultPatienceMs = 30000;

    struct Timeouts {
        int connectMs = defaultConnectTimeoutMs;
        int answerMs = defaultAnswerTimeoutMs;
        int patienceMs = defaultPatienceMs;
    };

    // Hands the arguments to a running instance. `workingFolder` is the absolute folder relative arguments
    // are taken from. When the instance has not answered within `answerMs`, `waiting` is called once (to say
    // so) and the same request waits up to `patienceMs` more.
    Handover handOver(const QStringList& arguments, const QString& workingFolder, const Timeouts& timeouts,
                      const std::function<void()>& waiting = {}) const;
    // True when a running instance took the arguments (this process should then end).
    bool forwardToRunning(const QStringList& arguments, const QString& workingFolder, int timeoutMs = 3000) const;
    // Starts listening as the running instance; false when the socket cannot be had (another instance holds
    // it, answering or not).
    bool listen();
    const QString& name() const { return m_name; }
    // How long a connection may take to send its request; tests shorten it.
    void setRequestTimeout(int milliseconds) { m_requestTimeoutMs = milliseconds; }

Q_SIGNALS:
    // A later launch asked this instance to show itself, with its arguments as written and the absolute
    // working folder they were given in.
    void activationRequested(const QStringList& arguments, const QString& workingFolder);

private:
    void readMessage(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
    int m_requestTimeoutMs = defaultRequestTimeoutMs;
};

} // namespace vesk
