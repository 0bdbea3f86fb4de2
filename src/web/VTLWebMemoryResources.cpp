#include "web/VTLWebMemoryResources.h"

#include <QHash>
#include <QMutex>
#include <QUuid>

const QString kVTLWebMemoryResourceScheme = QStringLiteral("vantolo-memory");

namespace {

struct MemoryResource
{
    QByteArray bytes;
    QByteArray contentType;
};

QMutex& memoryResourcesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, MemoryResource>& memoryResources()
{
    static QHash<QString, MemoryResource> resources;
    return resources;
}

}  // namespace

QUrl VTLWebMemoryResourceAdd(const QByteArray& bytes, const QByteArray& contentType)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QMutexLocker lock(&memoryResourcesMutex());
    memoryResources().insert(name, {bytes, contentType});
    return QUrl(kVTLWebMemoryResourceScheme + QLatin1Char(':') + name);
}

void VTLWebMemoryResourceRemove(const QUrl& url)
{
    if (url.scheme() != kVTLWebMemoryResourceScheme)
        return;
    // The bytes are freed outside the lock.
    MemoryResource removed;
    QMutexLocker lock(&memoryResourcesMutex());
    removed = memoryResources().take(url.path());
}

bool VTLWebMemoryResourceFind(const QUrl& url, QByteArray* bytes, QByteArray* contentType)
{
    if (url.scheme() != kVTLWebMemoryResourceScheme)
        return false;
    QMutexLocker lock(&memoryResourcesMutex());
    const auto it = memoryResources().constFind(url.path());
    if (it == memoryResources().constEnd())
        return false;
    *bytes = it->bytes;
    *contentType = it->contentType;
    return true;
}
