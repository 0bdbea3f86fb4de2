// The FTP back end of the transfer engine, through libcurl: one easy handle per pooled
// connection (up to maxConcurrentUploads at once), listings by MLSD where the server offers it,
// else LIST (Unix and DOS forms), and DELE, RMD, MKD, RNFR/RNTO as quoted commands. Every
// operation has a connect limit and a no-progress limit; a file refused for a passing reason is
// tried up to three times. Every connection is encrypted (explicit TLS, the certificate checked)
// when the server offers it. The password goes to the server only in the login and never into a
// URL or an error.
#pragma once

#include "upload/VTLUploadController.h"

#include <functional>
#include <memory>

struct VTLFTPConnection;
typedef void CURL;
template <class T>
class VTLThreadSafeObjectPool;

// Parses one listing line (MLSD facts when `mlsd`, else a Unix or DOS LIST line) into an entry
// without "path"; false for a line that is no entry or whose name is not a plain name.
bool VTLFTPParseListingLine(const QByteArray& line, bool mlsd, QVariantMap* entry, QString* linkTarget);

class VTLFTPUploadController : public VTLUploadController
{
public:
    VTLFTPUploadController();
    ~VTLFTPUploadController() override;

    QString className() const override { return QStringLiteral("VTLFTPUploadController"); }

    VTL_UPLOAD_CONTROLLER_BACK_END_OPERATIONS

    // Asked before the password would go in clear to a server that does not offer encryption
    // (host, port); true agrees, and the agreement is kept for that server. Without a question,
    // or declined, the login stops before the password is sent.
    using ClearLoginQuestion = std::function<bool(const QString& host, uint64_t port)>;
    void setClearLoginQuestion(ClearLoginQuestion question) { m_clearLoginQuestion = std::move(question); }

    // What the program knows of FTP servers: those that spoke TLS (never used in clear after
    // that, as a changed host key is refused, and from then on only with the certificate they
    // first showed) and those the user agreed to log in to in clear. A JSON object from
    // "host:port" to "clear", "tls" or {"login": "tls", "certificate": SHA-256 fingerprint}; by
    // default "ftp_servers" in the "server-favs" folder of the application data.
    static QString defaultKnownServersPath();
    void setKnownServersPath(const QString& path) { m_knownServersPath = path; }
    // Records the server as one that spoke TLS (`tls`, with the fingerprint of its certificate when
    // given) or one the user agreed to use in clear.
    static bool rememberServer(const QString& knownServersPath, const QString& host, uint64_t port, bool tls,
                               const QString& certificate = QString());

    // Limits in seconds: reaching the server, and a transfer or answer that makes no progress.
    void setTimeouts(long connectSeconds, long stallSeconds);

private:
    struct Server;
    std::shared_ptr<VTLFTPConnection> connection();
    void giveBack(const std::shared_ptr<VTLFTPConnection>& c);
    // One request on a pooled connection: the path's URL, the caller's options, the request, a
    // look at the handle afterwards; then the connection goes back to the pool. Answers libcurl's
    // code, CURLE_FAILED_INIT when no connection could be had.
    int perform(const QString& path, bool directory, const std::function<void(CURL*)>& configure,
                const std::function<void(CURL*)>& afterwards = {});
    bool quote(const QStringList& commands, VTLError* error, const VTLError& failure);
    struct DeleteWalk;
    bool deleteTree(const QString& path, DeleteWalk& walk, VTLError* error);
    bool rawListing(const QString& path, VTLUploadListing* listing, QList<bool>* isLink, VTLError* error,
                    bool showingLinks = false);
    // `reason`: curl's own text, for certificate and TLS failures.
    VTLError loginError(int curlCode, const QString& reason = QString()) const;

    std::shared_ptr<Server> m_server;
    std::unique_ptr<VTLThreadSafeObjectPool<std::shared_ptr<VTLFTPConnection>>> m_pool;
    long m_connectTimeout = 20;
    long m_stallTimeout = 60;
    ClearLoginQuestion m_clearLoginQuestion;
    QString m_knownServersPath;
};
