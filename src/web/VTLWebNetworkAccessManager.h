// The network access of a web view: the content policy and the tracking of resource loads.
//
// Web views load no remote content. Only these requests reach the network stack: GET and HEAD of
// file URLs of files under an allowed root (the application's resources, the folders open
// documents register - working copy, export and preview folders - and roots added to one web
// view), of qrc URLs and of data URLs. Everything else is answered at once with a refusal,
// logged once per request, and never leaves the process. Tests may allow http to 127.0.0.1 on one
// manager (never by default). Everything served carries the content policy header
// (VTLWebContentPolicy.h), so no script of the page or its workers opens a connection.
//
// Every request gets a unique identifier; requestStarted/requestEnded tell the web view which
// resources are still waiting (refused and failed requests end too).
#pragma once

#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>

class VTLWebNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit VTLWebNetworkAccessManager(QObject* parent = nullptr);
    ~VTLWebNetworkAccessManager() override;

    // Process-wide roots every manager allows: the resources, the roots documents registered and
    // those added here. Paths are compared after resolving symbolic links and "..".
    static QStringList defaultAllowedRoots();
    static void addDefaultAllowedRoot(const QString& directory);
    static void removeDefaultAllowedRoot(const QString& directory);

    // The folders of one open document (working copy, export and preview folders), under a key of
    // the document's own (its identifier); documents register theirs themselves
    // (foundation/VTLDocumentFolders.h). Registering again replaces the document's folders; a
    // folder two documents register stays allowed until both have unregistered.
    static void registerDocumentRoots(const QString& documentKey, const QStringList& directories);
    static void unregisterDocumentRoots(const QString& documentKey);

    // The document whose pages this manager loads: its folders are then the only document folders
    // allowed (no other open document's). Empty (the default): every open document's folders.
    QString documentKey() const { return m_documentKey; }
    void setDocumentKey(const QString& documentKey) { m_documentKey = documentKey; }

    // Roots of this manager only, on top of the default ones.
    QStringList allowedRoots() const { return m_roots; }
    void setAllowedRoots(const QStringList& directories);
    void addAllowedRoot(const QString& directory);

    // Test-only: let http requests to 127.0.0.1 through.
    void setAllowsLoopbackForTesting(bool allow) { m_allowLoopback = allow; }
    bool allowsLoopbackForTesting() const { return m_allowLoopback; }

    // Whether `url` may load under this manager's policy.
    bool isURLAllowed(const QUrl& url) const;

Q_SIGNALS:
    void requestStarted(const QString& identifier, const QUrl& url);
    void requestEnded(const QString& identifier, bool succeeded);
    void requestRefused(const QUrl& url);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    QStringList m_roots;
    bool m_allowLoopback = false;
    QString m_documentKey;
};

// Whether `path` lies inside `root` (both resolved; a root is inside itself).
bool VTLWebPathIsInsideRoot(const QString& path, const QString& root);
