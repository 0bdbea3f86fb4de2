#include "web/VTLWebNetworkAccessManager.h"
#include "web/VTLWebMemoryResources.h"

#include "foundation/VTLDocumentFolders.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>
#include <QWebFrame>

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

// Bytes served from memory with the content policy as a response header: a local HTML page, as
// UTF-8 with the policy also in its head (the engine applies no policy header of local files, but
// it does take the charset of the reply over whatever the page declares, so the element in the
// head is read as written), or the empty answer for a memory picture (VTLWebMemoryResources.h).
class VTLPolicyHTMLReply : public QNetworkReply
{
public:
    VTLPolicyHTMLReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const QByteArray& page,
                       QObject* parent, const QByteArray& contentType = QByteArrayLiteral("text/html; charset=utf-8"))
        : QNetworkReply(parent), m_data(op == QNetworkAccessManager::HeadOperation ? QByteArray() : page)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        setRawHeader(QByteArrayLiteral("Content-Security-Policy"), VTLWebContentPolicy());
        setHeader(QNetworkRequest::ContentLengthHeader, m_data.size());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT metaDataChanged();
            if (!m_data.isEmpty())
                Q_EMIT readyRead();
            Q_EMIT finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return m_data.size() - m_offset + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_data.size() - m_offset);
        if (n <= 0)
            return -1;
        memcpy(data, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
};

// Pages larger than this are not HTML anyone writes by hand or template: refused (they would be
// read whole into memory to carry the policy).
constexpr qint64 kMaximumPolicyPageSize = 64 * 1024 * 1024;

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
        list.removeAll(QString());
        return list;
    }();
    return roots;
}

// The engine reads a reply's headers when it first hears from it; replies of local schemes set
// theirs in their constructors, so a header set right after creation is seen. QNetworkReply keeps
// setRawHeader protected: reach it through a member pointer of a subclass.
struct VTLReplyHeaderAccess : QNetworkReply
{
    static void setHeader(QNetworkReply* reply, const QByteArray& name, const QByteArray& value)
    {
        (reply->*&VTLReplyHeaderAccess::setRawHeader)(name, value);
    }
};

bool isReadOnlyOperation(QNetworkAccessManager::Operation op)
{
    return op == QNetworkAccessManager::GetOperation || op == QNetworkAccessManager::HeadOperation;
}

QString operationName(QNetworkAccessManager::Operation op, const QNetworkRequest& request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation: return QStringLiteral("HEAD");
    case QNetworkAccessManager::GetOperation: return QStringLiteral("GET");
    case QNetworkAccessManager::PutOperation: return QStringLiteral("PUT");
    case QNetworkAccessManager::PostOperation: return QStringLiteral("POST");
    case QNetworkAccessManager::DeleteOperation: return QStringLiteral("DELETE");
    default: return QString::fromLatin1(request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
    }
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
    QStringList roots;
    {
        QMutexLocker lock(&rootsMutex());
        roots = defaultRoots();
    }
    for (const QString& folder : VTLDocumentFoldersAll())
        if (!roots.contains(folder))
            roots << folder;
    return roots;
}

void VTLWebNetworkAccessManager::registerDocumentRoots(const QString& documentKey, const QStringList& directories)
{
    VTLDocumentFoldersRegister(documentKey, directories);
}

void VTLWebNetworkAccessManager::unregisterDocumentRoots(const QString& documentKey)
{
    VTLDocumentFoldersUnregister(documentKey);
}

void VTLWebNetworkAccessManager::addDefaultAllowedRoot(const QString& directory)
{
    const QString root = resolved(directory);
    QMutexLocker lock(&rootsMutex());
    if (!root.isEmpty() && root != QLatin1String("/") && !defaultRoots().contains(root))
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

VTLWebNetworkAccessManager::~VTLWebNetworkAccessManager()
{
    // The base class deletes the replies still open; their ends must not be announced by a
    // manager that is no longer one of ours.
    for (QNetworkReply* reply : findChildren<QNetworkReply*>())
        disconnect(reply, nullptr, this, nullptr);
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
    if (!root.isEmpty() && root != QLatin1String("/") && !m_roots.contains(root))
        m_roots << root;
}

bool VTLWebNetworkAccessManager::isURLAllowed(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("qrc") || scheme == kVTLWebMemoryResourceScheme)
        return true;
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank");
    if (scheme == QLatin1String("file")) {
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            return false;
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return false;
        QStringList roots = m_roots;
        if (m_documentKey.isEmpty()) {
            roots += defaultAllowedRoots();
        } else {
            // A page of one document reads the resources and that document's folders only.
            QMutexLocker lock(&rootsMutex());
            roots += defaultRoots();
            lock.unlock();
            roots += VTLDocumentFoldersForKey(m_documentKey);
        }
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
    // Local content is read, never written: a page's PUT or POST to a file would change it.
    const bool isLoopbackTest = m_allowLoopback && url.scheme() == QLatin1String("http");
    bool allowed = isURLAllowed(url) && (isReadOnlyOperation(op) || isLoopbackTest);
    const bool isPage = allowed && url.isLocalFile() && VTLWebPathIsHTMLDocument(url.toLocalFile())
                        && QFileInfo(url.toLocalFile()).isFile();
    // An HTML file goes out with the policy or not at all (too large, unreadable); one that does
    // not exist gets the network stack's own error.
    QByteArray bytes;
    if (isPage) {
        QFile page(url.toLocalFile());
        bool read = page.size() <= kMaximumPolicyPageSize && page.open(QIODevice::ReadOnly);
        if (read) {
            bytes = page.read(kMaximumPolicyPageSize + 1);
            read = bytes.size() <= kMaximumPolicyPageSize;
        }
        allowed = read;
    }
    // A memory picture that is gone is refused like any other. One that is held is answered with
    // no bytes, which the engine takes as a picture it could not decode and so never keeps in its
    // cache (a later page asking for the URL reaches us again); the frame's elements get the
    // decoded picture on the next turn (the engine may not be changed from inside its request).
    const bool isMemory = allowed && url.scheme() == kVTLWebMemoryResourceScheme;
    if (isMemory) {
        QImage picture;
        allowed = VTLWebMemoryResourceFind(url, &picture);
    }
    if (allowed && isMemory) {
        reply = new VTLPolicyHTMLReply(op, request, QByteArray(), this, QByteArrayLiteral("image/png"));
        if (auto* frame = qobject_cast<QWebFrame*>(request.originatingObject()))
            QTimer::singleShot(0, frame, [frame, url] { VTLWebMemoryResourceShowInFrame(frame, url); });
    } else if (allowed && isPage) {
        reply = new VTLPolicyHTMLReply(op, request, VTLWebContentPolicyServedHTML(bytes), this);
    } else if (allowed) {
        reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
        VTLReplyHeaderAccess::setHeader(reply, QByteArrayLiteral("Content-Security-Policy"), VTLWebContentPolicy());
    } else {
        VTLLog(QStringLiteral("refused %@ %@"), operationName(op, request),
               VTLWebLogEscaped(url.toDisplayString(QUrl::RemoveUserInfo)));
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
