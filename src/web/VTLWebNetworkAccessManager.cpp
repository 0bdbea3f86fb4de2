#include "web/VTLWebNetworkAccessManager.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

namespace {

// The answer to a refused request: no data, "access denied", finished on the next event loop
// turn (the engine expects replies to finish asynchronously).
class VTLRefusedReply : public QNetworkReply
{
public:
    VTLRefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("Blocked by the content policy"));
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(QNetworkReply::ContentAccessDenied);
            Q_EMIT finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

QMutex& rootsMutex()
{
    static QMutex mutex;
    return mutex;
}

QString resolved(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file that does not exist (yet): resolve its nearest existing ancestor.
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    QString parent = QFileInfo(absolute).absolutePath();
    QString rest = QFileInfo(absolute).fileName();
    while (!parent.isEmpty()) {
        const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
        if (!canonicalParent.isEmpty())
            return QDir::cleanPath(canonicalParent + QLatin1Char('/') + rest);
        const QFileInfo up(parent);
        if (up.absolutePath() == parent)
            break;
        rest = up.fileName() + QLatin1Char('/') + rest;
        parent = up.absolutePath();
    }
    return absolute;
}

QStringList& defaultRoots()
{
    static QStringList roots = [] {
        QStringList list;
        list << resolved(VTLResourcePath(QString()));
        list << resolved(QDir::tempPath());
        list.removeAll(QString());
        return list;
    }();
    return roots;
}

} // namespace

bool VTLWebPathIsInsideRoot(const QString& path, const QString& root)
{
    const QString p = resolved(path);
    const QString r = resolved(root);
    if (p.isEmpty() || r.isEmpty())
        return false;
    if (p == r)
        return true;
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

QStringList VTLWebNetworkAccessManager::defaultAllowedRoots()
{
    QMutexLocker lock(&rootsMutex());
    return defaultRoots();
}

void VTLWebNetworkAccessManager::addDefaultAllowedRoot(const QString& directory)
{
    const QString root = resolved(directory);
    QMutexLocker lock(&rootsMutex());
    if (!root.isEmpty() && !defaultRoots().contains(root))
        defaultRoots() << root;
}

void VTLWebNetworkAccessManager::removeDefaultAllowedRoot(const QString& directory)
{
    const QString root = resolved(directory);
    QMutexLocker lock(&rootsMutex());
    defaultRoots().removeAll(root);
}

VTLWebNetworkAccessManager::VTLWebNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

void VTLWebNetworkAccessManager::setAllowedRoots(const QStringList& directories)
{
    m_roots.clear();
    for (const QString& directory : directories)
        addAllowedRoot(directory);
}

void VTLWebNetworkAccessManager::addAllowedRoot(const QString& directory)
{
    const QString root = resolved(directory);
    if (!root.isEmpty() && !m_roots.contains(root))
        m_roots << root;
}

bool VTLWebNetworkAccessManager::isURLAllowed(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("qrc"))
        return true;
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank");
    if (scheme == QLatin1String("file")) {
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            return false;
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return false;
        const QStringList roots = m_roots + defaultAllowedRoots();
        for (const QString& root : roots)
            if (VTLWebPathIsInsideRoot(path, root))
                return true;
        return false;
    }
    if (m_allowLoopback && scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"))
        return true;
    return false;
}

QNetworkReply* VTLWebNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                         QIODevice* outgoingData)
{
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QUrl url = request.url();
    QNetworkReply* reply = nullptr;
    if (isURLAllowed(url)) {
        reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    } else {
        VTLLog(QStringLiteral("refused to load %@"), url.toDisplayString(QUrl::RemoveUserInfo));
        reply = new VTLRefusedReply(op, request, this);
        Q_EMIT requestRefused(url);
    }
    Q_EMIT requestStarted(identifier, url);
    // A reply the engine drops without finishing ends too, so that no resource waits forever.
    auto ended = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::finished, this, [this, identifier, reply, ended] {
        if (!std::exchange(*ended, true))
            Q_EMIT requestEnded(identifier, reply->error() == QNetworkReply::NoError);
    });
    connect(reply, &QObject::destroyed, this, [this, identifier, ended] {
        if (!std::exchange(*ended, true))
            Q_EMIT requestEnded(identifier, false);
    });
    return reply;
}
