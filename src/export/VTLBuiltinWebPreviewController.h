// The local preview server: serves one temporary export over HTTP to devices of the local network
// and announces it by DNS-SD (VTLPreviewAnnouncement.h), until the preview ends.
//
// Only what a device's browser needs is answered: GET and HEAD of regular files below the
// preview's own folder (`basePath`/`relativePath`), from the computer itself and from peers on a
// network of one of its interfaces, asked for by one of the computer's addresses or the host name
// it announces (a page of another site reaching the server through its own name is refused).
// Refused peers are reported (peerRefused) once per peer and reason. No programs, includes, listings, uploads or links are ever served; a folder answers
// with its "index.html" or 404. Errors are answered with their status and logged ("error <status>").
// A controller serves one preview; the server runs worker threads of its own, enough that idle or
// slow connections (cut after a short time-out, a few per peer) never hold up another peer's
// request. Start, stop and the signals: main thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class VTLPreviewAnnouncement;
struct mg_context;

class VTLBuiltinWebPreviewController : public QObject
{
    Q_OBJECT
public:
    explicit VTLBuiltinWebPreviewController(QObject* parent = nullptr);
    ~VTLBuiltinWebPreviewController() override;

    // The name the announcement carries ("name" in its TXT record); set before the start.
    QString previewName() const { return m_previewName; }
    void setPreviewName(const QString& name) { m_previewName = name; }
    // Where the server listens, as "address:port" or a port; "0" (the default) is every IPv4
    // interface on a port the system chooses. Set before the start.
    void setListeningPorts(const QString& ports) { m_listeningPorts = ports; }
    // Whether the server is announced (on by default); set before the start.
    void setAnnounces(bool announces) { m_announces = announces; }
    // Where the server learns the computer's addresses with their networks and the host name it
    // announces (tests); empty functions: the computer's own. Set before the start.
    void setLocalNetworkLookups(std::function<QList<QNetworkAddressEntry>()> addresses,
                                std::function<QString()> hostName);

    QString basePath() const { return m_basePath; }
    QString relativePath() const { return m_relativePath; }
    int port() const { return m_port; }
    bool isServing() const { return m_context != nullptr; }

    // Starts serving `relativePath` below `basePath` and announces it. Emits willBeginPublishing
    // with the port at once, then didBeginPublishing or didFailToPublish later; when the server
    // cannot start, didFailToStart instead and nothing is announced. Nothing for an empty argument
    // or a second start. YES when the server runs.
    bool beginLinkLocalPreviewWithExportBasePath(const QString& basePath, const QString& relativePath);
    // Stops the announcement and the server (the port is closed when it returns); again: nothing.
    bool finishLinkLocalPreview();

    // The folder the server's threads answer from (read-only while it runs).
    struct ServedFolder;

signals:
    void willBeginPublishing(int port);
    void didBeginPublishing();
    void didFailToPublish();
    void didFailToStart();
    // A peer was refused: its address and why, as the user reads it.
    void peerRefused(const QString& peer, const QString& reason);

private:
    QString m_previewName;
    QString m_basePath;
    QString m_relativePath;
    QString m_listeningPorts = QStringLiteral("0");
    bool m_announces = true;
    std::function<QList<QNetworkAddressEntry>()> m_addressLookup;
    std::function<QString()> m_hostNameLookup;
    int m_port = -1;
    mg_context* m_context = nullptr;
    std::unique_ptr<ServedFolder> m_served;
    std::unique_ptr<VTLPreviewAnnouncement> m_announcement;
};

// Why a peer is not answered: it is not this computer and on no network of its interfaces, or its
// request names a host that is not the computer's.
enum class VTLPreviewRefusal { None, OffNetwork, ForeignHost };

// Whether a peer may see the preview: loopback, one of the computer's addresses, or an address in
// the network (address and prefix) of one of `local` (IPv4 and IPv6; IPv4-mapped addresses as
// IPv4). Entries without a prefix, or with a zero one, admit only their own address.
VTLPreviewRefusal VTLPreviewPeerAdmission(const QHostAddress& peer, const QList<QNetworkAddressEntry>& local);

// Whether a request's Host header names the server: "localhost", one of the computer's addresses
// (IPv6 in brackets) or `announcedHostName` (letter case and a final dot ignored); a port, when
// given, must be `port`. The name decides: a page of another site sends its own.
bool VTLPreviewHostIsServer(const QByteArray& host, int port, const QList<QNetworkAddressEntry>& local,
                            const QString& announcedHostName);

// The computer's addresses with their networks, of interfaces that are up.
QList<QNetworkAddressEntry> VTLPreviewLocalAddressEntries();

// The request target's path as names below the served folder: percent-decoded once, each name
// valid UTF-8 without NUL, control characters, "/" or "\", not empty and not starting with ".";
// the query is dropped. `folder` is set when the path ends with "/". NO with the status to answer
// (400) for anything else, an absolute-form target included.
bool VTLPreviewRequestPathNames(const QByteArray& target, QStringList* names, bool* folder, int* status);
