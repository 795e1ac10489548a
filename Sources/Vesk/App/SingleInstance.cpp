#include "App/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

namespace vesk {

// A request is one JSON object and a line feed: {"workingFolder": "/abs", "arguments": ["...", ...]}. The
// answer is "ok" and a line feed.

QString SingleInstance::defaultName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray profile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(profile, QCryptographicHash::Sha256).toHex().left(12);
    return folder + QStringLiteral("/vesk-") + QString::number(::getuid()) + u'-' + QString::fromLatin1(digest)
        + QStringLiteral(".socket");
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

SingleInstance::Handover SingleInstance::handOver(const QStringList& arguments, const QString& workingFolder,
                                                 const Timeouts& timeouts, const std::function<void()>& waiting) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeouts.connectMs)) {
        // Refused, or no socket at all: nobody runs. A connection that does not complete in time is a
        // running instance whose queue of waiting connections is full.
        return socket.error() == QLocalSocket::SocketTimeoutError ? Handover::notAnswering : Handover::noInstance;
    }
    const QJsonObject request{{QStringLiteral("workingFolder"), workingFolder},
                              {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}};
    QByteArray message = QJsonDocument(request).toJson(QJsonDocument::Compact);
    message += '\n';
    socket.write(message);
    // The request is small: it fits the socket's buffer even when the other side reads nothing.
    if (!socket.waitForBytesWritten(timeouts.connectMs) && socket.bytesToWrite() > 0)
        return Handover::notAnswering;
    bool warned = false;
    QDeadlineTimer deadline(timeouts.answerMs);
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return Handover::notAnswering;
        if (deadline.hasExpired()) {
            if (warned || timeouts.patienceMs <= 0)
                return Handover::notAnswering;
            warned = true;
            if (waiting)
                waiting();
            deadline = QDeadlineTimer(timeouts.patienceMs);
        }
        socket.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 250)));
    }
    return socket.readLine().trimmed() == "ok" ? Handover::forwarded : Handover::notAnswering;
}

bool SingleInstance::forwardToRunning(const QStringList& arguments, const QString& workingFolder, int timeoutMs) const
{
    return handOver(arguments, workingFolder, {timeoutMs, timeoutMs, 0}) == Handover::forwarded;
}

bool SingleInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    // A socket that answers belongs to a running instance. One that does not was left by a process that
    // died: it is removed and taken over. (Listening alone would not tell: with access options Qt binds
    // elsewhere and renames the socket over any file of that name.)
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(500))
            return false;
        // A connection that only timed out has a listener behind it, too busy to take it: not stale.
        if (probe.error() == QLocalSocket::SocketTimeoutError)
            return false;
    }
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A peer that never finishes its request is not held open.
            auto* deadline = new QTimer(socket);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            deadline->start(m_requestTimeoutMs);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
            if (socket->bytesAvailable() > 0)
                readMessage(socket);
        }
    });
    return true;
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    // Only the first line counts; its line feed must come within the first `maxRequest` bytes.
    const QByteArray pending = socket->peek(maxRequest);
    const qsizetype end = pending.indexOf('\n');
    if (end < 0) {
        if (socket->bytesAvailable() >= maxRequest) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->read(end + 1);
    if (auto* deadline = socket->findChild<QTimer*>())
        deadline->stop();
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const QString workingFolder = request.value(QStringLiteral("workingFolder")).toString();
    const QJsonValue given = request.value(QStringLiteral("arguments"));
    // The working folder must be a real absolute path: relative arguments are joined to it.
    if (!workingFolder.startsWith(u'/') || workingFolder.contains(QChar(0)) || !given.isArray()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    QStringList arguments;
    for (const QJsonValue& value : given.toArray()) {
        if (value.isString())
            arguments << value.toString();
    }
    Q_EMIT activationRequested(arguments, workingFolder);
}

} // namespace vesk
