// The SFTP back end of the transfer engine, through libssh2: one main session for the credentials
// check and the file operations, and during a transfer a pool of further sessions, one lent to
// each file. The server's host key is checked before any authentication, against
// ~/.ssh/known_hosts (read only) and the program's own known-hosts file: an unknown key is asked
// about through the host-key callback and, accepted, stored; a changed key is refused.
// Authentication: the SSH agent, then the user's key files (the destination's password is their
// pass phrase), then password and keyboard-interactive.
#pragma once

#include "upload/VTLUploadController.h"

#include <functional>
#include <memory>
#include <mutex>

struct VTLSSHConnection;
template <class T>
class VTLThreadSafeObjectPool;

class VTLSSHUploadController : public VTLUploadController
{
public:
    // Asked about a host key not known yet (host, port, "SHA256:..." fingerprint); true accepts
    // and stores it. Without a callback an unknown key is refused.
    using HostKeyQuestion = std::function<bool(const QString& host, uint64_t port, const QString& fingerprint)>;

    VTLSSHUploadController();
    ~VTLSSHUploadController() override;

    QString className() const override { return QStringLiteral("VTLSSHUploadController"); }

    // The program's known-hosts file; by default "known_hosts" in the "server-favs" folder of the
    // application data.
    static QString defaultKnownHostsPath();
    void setKnownHostsPath(const QString& path) { m_knownHostsPath = path; }
    void setHostKeyQuestion(HostKeyQuestion question) { m_hostKeyQuestion = std::move(question); }
    void setTimeoutSeconds(long seconds) { m_timeoutSeconds = seconds; }

    VTL_UPLOAD_CONTROLLER_BACK_END_OPERATIONS
    void afterTransferWithError(VTLError* error) override;

private:
    std::shared_ptr<VTLSSHConnection> openConnection(VTLError* error);
    bool checkHostKey(VTLSSHConnection& c, VTLError* error);
    bool authenticate(VTLSSHConnection& c, VTLError* error);
    bool deleteTree(const std::shared_ptr<VTLSSHConnection>& c, const QString& path, int depth, VTLError* error);
    bool makeFolders(VTLSSHConnection& c, const QString& path);
    QString host() const;

    std::shared_ptr<VTLSSHConnection> m_main;
    std::unique_ptr<VTLThreadSafeObjectPool<std::shared_ptr<VTLSSHConnection>>> m_pool;
    QString m_knownHostsPath;
    HostKeyQuestion m_hostKeyQuestion;
    std::mutex m_acceptedMutex;
    QString m_acceptedFingerprint;
    long m_timeoutSeconds = 20;
};
