#include "App/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace vesk {

namespace {

// Messages are one JSON array of strings and a line feed; the answer is "ok" and a line feed.
constexpr qint64 maxMessage = 64 * 1024;

} // namespace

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

bool SingleInstance::forwardToRunning(const QStringList& arguments, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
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
    }
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
            if (socket->canReadLine())
                readMessage(socket);
        }
    });
    return true;
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessage)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxMessage);
    const QJsonDocument document = QJsonDocument::fromJson(line);
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!document.isArray())
        return;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (value.isString())
            arguments << value.toString();
    }
    Q_EMIT activationRequested(arguments);
}

} // namespace vesk
