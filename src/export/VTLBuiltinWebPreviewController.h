// The local preview server: serves one temporary export over HTTP to devices of the local network
// and announces it by DNS-SD (VTLPreviewAnnouncement.h), until the preview ends.
//
// Only what a device's browser needs is answered: GET and HEAD of regular files below the
// preview's own folder (`basePath`/`relativePath`), from loopback, private and link-local
// addresses. No programs, includes, listings, uploads or links are ever served; a folder answers
// with its "index.html" or 404. Errors are answered with their status and logged ("error <status>").
// A controller serves one preview; the server runs a few worker threads of its own. Start, stop and
// the signals: main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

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

private:
    QString m_previewName;
    QString m_basePath;
    QString m_relativePath;
    QString m_listeningPorts = QStringLiteral("0");
    bool m_announces = true;
    int m_port = -1;
    mg_context* m_context = nullptr;
    std::unique_ptr<ServedFolder> m_served;
    std::unique_ptr<VTLPreviewAnnouncement> m_announcement;
};

// Whether a peer at this address (text as the server reports it) may see the preview: loopback,
// private (10/8, 172.16/12, 192.168/16, fc00::/7) and link-local (169.254/16, fe80::/10) addresses,
// IPv4-mapped ones included.
bool VTLPreviewIsLocalNetworkAddress(const QString& address);

// The request target's path as names below the served folder: percent-decoded once, each name
// valid UTF-8 without NUL, control characters, "/" or "\", not empty and not starting with ".";
// the query is dropped. `folder` is set when the path ends with "/". NO with the status to answer
// (400) for anything else, an absolute-form target included.
bool VTLPreviewRequestPathNames(const QByteArray& target, QStringList* names, bool* folder, int* status);
