#pragma once

// One running Vesk per user profile. The first process listens on a local socket; a later launch hands its
// arguments to it and ends, and the running one shows its window (and opens a folder or note the arguments
// name). The socket lives in the user's runtime folder and its name carries the user id and a digest of the
// settings location, so two users, or two profiles of one user (another HOME), never meet.
//
// Main thread only. Connecting and the hand-over are bounded by a timeout; a socket left by a process that
// died is removed and taken over.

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

    // True when a running instance took the arguments (this process should then end).
    bool forwardToRunning(const QStringList& arguments, int timeoutMs = 3000) const;
    // Starts listening as the running instance; false when the socket cannot be had.
    bool listen();
    const QString& name() const { return m_name; }

Q_SIGNALS:
    // A later launch asked this instance to show itself, with its arguments (folders made absolute).
    void activationRequested(const QStringList& arguments);

private:
    void readMessage(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace vesk
