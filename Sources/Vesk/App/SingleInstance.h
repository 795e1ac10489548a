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

#include <QObject>
#include <QString>
#include <QStringList>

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

    // True when a running instance took the arguments (this process should then end). `workingFolder` is
    // the absolute folder relative arguments are taken from.
    bool forwardToRunning(const QStringList& arguments, const QString& workingFolder, int timeoutMs = 3000) const;
    // Starts listening as the running instance; false when the socket cannot be had.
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
