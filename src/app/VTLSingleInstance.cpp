/*
 * Lets one running program receive the file paths of later starts over a local socket.
 * handOffOrListen sends the paths to whoever listens and returns true when the answer comes, so
 * that the start can end; otherwise it may become the listener itself. On that side
 * acceptConnection gathers a connection's bytes until decodeMessage finds a whole message, then
 * answers and emits filesReceived. Two lock files support this: one puts simultaneous starts in
 * order, the other is held by the listening instance and tells a busy instance from a dead one.
 */
#include "app/VTLSingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace {

const QByteArray kSingleInstanceMagic = QByteArrayLiteral("VTLOPEN1");
const QByteArray kSingleInstanceAnswer = QByteArrayLiteral("OK\n");
constexpr int kSingleInstanceHeaderBytes = 12;  // magic + length

bool singleInstancePathIsAcceptable(const QString& path)
{
    if (path.isEmpty() || path.size() > VTLSingleInstance::kMaximumPathLength || !QDir::isAbsolutePath(path))
        return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control || c.isNull())
            return false;
    return true;
}

} // namespace

VTLSingleInstance::VTLSingleInstance(const QString& socketPath, QObject* parent, int busyInstanceWaitMs)
    : QObject(parent), m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : socketPath),
      m_busyInstanceWaitMs(busyInstanceWaitMs)
{
}

VTLSingleInstance::~VTLSingleInstance()
{
    // The server closes before the members go, so the socket is gone by the time m_instanceLock is
    // released and the next start can take its place.
    if (m_server)
        m_server->close();
}

QString VTLSingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The temporary folder is shared between users, so the user id in the name keeps their sockets
    // apart.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("vantolo-%1.socket").arg(::getuid()));
}

bool VTLSingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

QByteArray VTLSingleInstance::encodeMessage(const QStringList& paths)
{
    // For the single path "/a" the body is ["/a"], 6 bytes, so the length field holds 6 and the
    // message has 8 + 4 + 6 = 18 bytes.
    const QByteArray body = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    QByteArray message = kSingleInstanceMagic;
    char length[4];
    qToBigEndian<quint32>(quint32(body.size()), length);
    message.append(length, 4);
    message.append(body);
    return message;
}

// False means the bytes can never become a valid message and the connection should be dropped.
// True with *complete false means wait for more; *paths is written only together with *complete
// true.
bool VTLSingleInstance::decodeMessage(const QByteArray& message, QStringList* paths, bool* complete)
{
    *complete = false;
    // What has arrived so far must already be the start of a valid message.
    if (!kSingleInstanceMagic.startsWith(message.left(kSingleInstanceMagic.size())))
        return false;
    if (message.size() < kSingleInstanceHeaderBytes)
        return true;
    const quint32 length = qFromBigEndian<quint32>(message.constData() + kSingleInstanceMagic.size());
    // Checked as soon as the header is in, so an oversized message is refused before its body is
    // collected; bytes beyond the announced length are refused as well.
    if (length > quint32(kMaximumMessageBytes) || message.size() > kSingleInstanceHeaderBytes + qint64(length))
        return false;
    if (message.size() < kSingleInstanceHeaderBytes + qint64(length))
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.mid(kSingleInstanceHeaderBytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() > kMaximumPaths)
        return false;
    // Collected apart from *paths, because one unacceptable entry refuses the whole message.
    QStringList result;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString() || !singleInstancePathIsAcceptable(value.toString()))
            return false;
        result << QDir::cleanPath(value.toString());
    }
    *paths = result;
    *complete = true;
    return true;
}

VTLSingleInstance::HandOver VTLSingleInstance::sendToRunningInstance(const QByteArray& message, bool instanceIsAlive)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(1000))
        return instanceIsAlive ? HandOver::NoAnswer : HandOver::NobodyListens;
    // Sent once: a busy instance reads it when it turns to it, and must not open the files twice.
    socket.write(message);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // A live instance may be busy and gets the longer, configurable wait meant for it; otherwise
    // the ordinary connection limit applies.
    const int deadline = instanceIsAlive ? m_busyInstanceWaitMs : kConnectionTimeoutMs;
    while (answer.size() < kSingleInstanceAnswer.size() && timer.elapsed() < deadline) {
        // The receiver disconnects right after answering, so bytes already buffered are still read
        // when the connection is closed.
        if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
            break;  // the instance went away
        if (socket.bytesToWrite())
            socket.waitForBytesWritten(200);
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMin<qint64>(500, deadline - timer.elapsed()))))
            continue;
        answer += socket.read(kSingleInstanceAnswer.size() - answer.size());
    }
    if (answer == kSingleInstanceAnswer)
        return HandOver::Answered;
    // A connection closed without the full answer, as after a refused message, counts as
    // NobodyListens even for a live instance; only a connection still open counts as NoAnswer.
    return instanceIsAlive && socket.state() == QLocalSocket::ConnectedState ? HandOver::NoAnswer : HandOver::NobodyListens;
}

bool VTLSingleInstance::handOffOrListen(const QStringList& paths)
{
    m_noAnswer = false;
    QStringList absolute;
    // Made absolute here because the running instance may have another working directory: started
    // in /home/u, "a/../b" is sent as "/home/u/b".
    for (const QString& path : paths)
        absolute << QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // decodeMessage refuses a list longer than kMaximumPaths, so the surplus is cut off instead of
    // losing all paths.
    const QByteArray message = encodeMessage(absolute.mid(0, kMaximumPaths));
    // Two starts at once decide one after the other.
    QLockFile decision(m_socketPath + QStringLiteral(".lock"));
    decision.setStaleLockTime(10000);
    // Without this lock the paths are still offered to a running instance; only taking over the
    // socket requires it.
    const bool decided = decision.tryLock(10000);
    // A live instance holds its lock (stopped or busy as it may be); a killed one's lock is stale.
    auto instanceLock = std::make_unique<QLockFile>(instanceLockPath());
    // Zero turns off staleness by age, so an instance open for hours keeps its lock; QLockFile
    // still detects that the owning process has died.
    instanceLock->setStaleLockTime(0);
    // Only LockFailedError means that somebody holds the lock; a permission error, for example,
    // does not count as a live instance.
    const bool instanceIsAlive = !instanceLock->tryLock(0) && instanceLock->error() == QLockFile::LockFailedError;
    const HandOver handOver = sendToRunningInstance(message, instanceIsAlive);
    if (handOver == HandOver::Answered)
        return true;
    if (instanceIsAlive) {
        // Its socket is never taken over: this start ends and says so.
        m_noAnswer = handOver == HandOver::NoAnswer;
        if (m_noAnswer)
            return true;
        // Alive but without a socket to reach (it could not listen): run alone, as it does.
        return false;
    }
    if (!decided || !instanceLock->isLocked())
        return false;  // cannot tell: run alone without listening rather than take another's socket
    // Nobody answers and nobody holds the instance lock: a socket file left by a killed instance
    // is replaced.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaximumConnections);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // Kept only once listening works; on the earlier returns the local pointer releases the lock.
    m_instanceLock = std::move(instanceLock);
    connect(m_server, &QLocalServer::newConnection, this, &VTLSingleInstance::acceptConnection);
    return false;
}

void VTLSingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly).size() > kMaximumConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setReadBufferSize(kMaximumMessageBytes + kSingleInstanceHeaderBytes + 1);
        // A message may arrive in pieces, so the bytes outlive one readyRead; the buffer belongs
        // to the socket and is freed when that is destroyed.
        auto* buffer = new QByteArray;
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            QStringList paths;
            bool complete = false;
            if (!decodeMessage(*buffer, &paths, &complete)) {
                socket->abort();
                return;
            }
            if (!complete)
                return;
            buffer->clear();
            // Answered before the signal, so the sender does not depend on how long the receivers
            // take; disconnectFromServer, unlike abort, lets the pending answer go out first.
            socket->write(kSingleInstanceAnswer);
            socket->disconnectFromServer();
            emit filesReceived(paths);
        });
        // Started once and not renewed by arriving data, so a slow sender cannot hold the
        // connection open by trickling bytes.
        deadline->start(kConnectionTimeoutMs);
    }
}
