// VTLSingleInstance: one running editor per user. A start first offers its files to the running
// instance through a local socket in the user's runtime folder ("vantolo-<uid>.socket", reachable
// by the user only); when one answers, the start hands over and ends. Otherwise it listens itself.
// A lock file beside the socket makes the connect-or-listen decision of two starts at once one
// after the other, and a socket left by a killed instance is replaced.
//
// The message is untrusted (any program of the user can connect): the magic "VTLOPEN1", a 32-bit
// big-endian length and that many bytes of a JSON array of path strings. It is bounded in size,
// time and count; each path must be absolute, without control characters and not too long;
// anything else closes the connection without opening a file. The answer is "OK\n".
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

class VTLSingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaximumMessageBytes = 256 * 1024;
    static constexpr int kMaximumPaths = 256;
    static constexpr int kMaximumPathLength = 4096;
    static constexpr int kMaximumConnections = 8;
    static constexpr int kConnectionTimeoutMs = 5000;

    // `socketPath` empty: the user's runtime folder.
    explicit VTLSingleInstance(const QString& socketPath = QString(), QObject* parent = nullptr);
    ~VTLSingleInstance() override;

    static QString defaultSocketPath();
    QString socketPath() const { return m_socketPath; }

    // Hands the files to a running instance (answers true: this start should end), or starts
    // listening (false). Also false, without listening, when neither works (the editor runs alone).
    bool handOffOrListen(const QStringList& paths);
    bool isListening() const;

    // The message a start sends; the paths a received message carries (false: refused).
    static QByteArray encodeMessage(const QStringList& paths);
    static bool decodeMessage(const QByteArray& message, QStringList* paths, bool* complete);

signals:
    // Files a later start handed over (already validated).
    void filesReceived(const QStringList& paths);

private:
    bool sendToRunningInstance(const QByteArray& message);
    void acceptConnection();
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};
