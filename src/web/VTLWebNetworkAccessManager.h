// The network access of a web view: the content policy and the tracking of resource loads.
//
// Web views load no remote content. Only these requests reach the network stack: file URLs of
// files under an allowed root (by default the application's resources and the temporary folder;
// callers add the project, working-copy and export folders, process-wide or per web view), qrc
// URLs and data URLs. Everything else is answered at once with a refusal, logged, and never
// leaves the process. Tests may allow http to 127.0.0.1 on one manager (never by default).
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

    // Process-wide roots every manager allows (the resources and the temporary folder to begin
    // with). Paths are compared after resolving symbolic links and "..".
    static QStringList defaultAllowedRoots();
    static void addDefaultAllowedRoot(const QString& directory);
    static void removeDefaultAllowedRoot(const QString& directory);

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
};

// Whether `path` lies inside `root` (both resolved; a root is inside itself).
bool VTLWebPathIsInsideRoot(const QString& path, const QString& root);
