// VTLSingleInstance: one running editor per user. A start first offers its files to the running
// instance through a local socket in the user's runtime folder ("vantolo-<uid>.socket", reachable
// by the user only); when one answers, the start hands over and ends. Otherwise it listens itself.
// A lock file beside the socket makes the connect-or-listen decision of two starts at once one
// after the other. The listening instance holds a second lock file ("….instance.lock") for as long
// as it runs: a start that gets no answer tells a busy (or stopped) instance, whose lock is held,
// from a killed one, whose lock is free. Only a killed instance's socket is replaced; a busy one
// gets the files when it answers (one message, never sent twice), and a start that waits for it
// in vain ends saying so.
//
// The message is untrusted (any program of the user can connect): the magic "VTLOPEN1", a 32-bit
// big-endian length and that many bytes of a JSON array of path strings. It is bounded in size,
// time and count; each path must be absolute, without control characters and not too long;
// anything else closes the connection without opening a file. The answer is "OK\n".
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;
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
    // How long a start waits for a running instance that holds its lock but does not answer.
    static constexpr int kBusyInstanceWaitMs = 60000;

    // `socketPath` empty: the user's runtime folder. `busyInstanceWaitMs`: see kBusyInstanceWaitMs.
    explicit VTLSingleInstance(const QString& socketPath = QString(), QObject* parent = nullptr,
                               int busyInstanceWaitMs = kBusyInstanceWaitMs);
    ~VTLSingleInstance() override;

    static QString defaultSocketPath();
    QString socketPath() const { return m_socketPath; }

    // Hands the files to a running instance (answers true: this start should end), or starts
    // listening (false). Also false, without listening, when neither works (the editor runs alone).
    // True as well, with runningInstanceDoesNotAnswer(), when a live instance never answered.
    bool handOffOrListen(const QStringList& paths);
    bool isListening() const;
    bool runningInstanceDoesNotAnswer() const { return m_noAnswer; }
    // The lock the listening instance holds while it runs.
    QString instanceLockPath() const { return m_socketPath + QStringLiteral(".instance.lock"); }

    // The message a start sends; the paths a received message carries (false: refused).
    static QByteArray encodeMessage(const QStringList& paths);
    static bool decodeMessage(const QByteArray& message, QStringList* paths, bool* complete);

signals:
    // Files a later start handed over (already validated).
    void filesReceived(const QStringList& paths);

private:
    enum class HandOver { Answered, NobodyListens, NoAnswer };
    HandOver sendToRunningInstance(const QByteArray& message, bool instanceIsAlive);
    void acceptConnection();
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    std::unique_ptr<QLockFile> m_instanceLock;
    int m_busyInstanceWaitMs = kBusyInstanceWaitMs;
    bool m_noAnswer = false;
};
