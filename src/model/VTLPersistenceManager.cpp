// The persistence manager's core: its constants, the rules for names read from a package, the URLs
// it works below, and the helpers its parts share (VTLPersistenceManagerInternal.h). The work
// itself lies in the VTLPersistenceManager<Job>.cpp files beside this one.
#include "model/VTLPersistenceManager.h"

#include "foundation/VTLLocked.h"
#include "model/VTLModelStorage.h"
#include "model/VTLPersistenceManagerInternal.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kVTLPersistenceContentElementsSubtreeIdentifier = QStringLiteral("content-elements-subtrees");
const QString kVTLDocumentArticleDataSubtreeIdentifier = QStringLiteral("article-data-subtrees");
const QString kVTLPersistenceTrashedSubtreePrefix = QStringLiteral("_trashedSubtree_");
const QString kVTLPersistenceSavingPackagePrefix = QStringLiteral(".VANTOLO_TEMP_SAVE_");

namespace VTLPersistenceInternal {

// Trims slashes where the two parts meet and at the end: "pkg//" and "/a/b/" give "pkg/a/b". A
// leading slash in `relative` therefore never makes the result leave `base`, but ".." is not
// looked at here.
QString joined(const QString& base, const QString& relative)
{
    // This early return gives `base` back untouched, trailing slashes included; a `relative` made
    // only of slashes gives the trimmed base instead.
    if (relative.isEmpty())
        return base;
    QString b = base;
    while (b.endsWith(QLatin1Char('/')) && b.size() > 1)
        b.chop(1);
    QString r = relative;
    while (r.startsWith(QLatin1Char('/')))
        r.remove(0, 1);
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    if (b.isEmpty())
        return r;
    return r.isEmpty() ? b : b + QLatin1Char('/') + r;
}

QString cleanPath(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// YES when `path` is `root` or lies below it (components, not string prefixes).
bool pathIsInside(const QString& path, const QString& root)
{
    // Cleaning works on the text alone: "/a/b/../c" becomes "/a/c", and symbolic links are not
    // resolved, so callers must pass paths of the same form.
    const QString p = cleanPath(path), r = cleanPath(root);
    if (p.isEmpty() || r.isEmpty())
        return false;
    // The added separator keeps "/a/bc" out of "/a/b". The root "/" is used as it is, because "//"
    // would match no cleaned path.
    return p == r || p.startsWith(r == QLatin1String("/") ? r : r + QLatin1Char('/'));
}

// A stored object writes its own JSON; other values must convert to an object or an array. A bare
// number, string or null sets `ok` to NO, while an empty map still succeeds as "{}". `ok` must not
// be null.
QByteArray compactJSON(const QVariant& value, bool* ok)
{
    *ok = true;
    if (auto storable = VTLObjectFromVariant<VTLStorableObject>(value)) {
        QByteArray data = storable->propertiesJSONData();
        *ok = !data.isEmpty();
        return data;
    }
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isObject())
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    if (json.isArray())
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    *ok = false;
    return {};
}

FileIdentity fileIdentity(const char* nativePath)
{
    struct stat status;
    FileIdentity identity;
    // A link, a folder or a missing file keeps the default size of -1, so all of these compare
    // equal to each other and to no regular file.
    if (lstat(nativePath, &status) == 0 && S_ISREG(status.st_mode)) {
        identity.size = status.st_size;
        // Nanoseconds since the epoch, so two writes within one second can still differ: 2 s and 5
        // ns give 2000000005.
        identity.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        identity.inode = status.st_ino;
    }
    return identity;
}

FileIdentity fileIdentity(const QString& path)
{
    return fileIdentity(QFile::encodeName(path).constData());
}

// Folders inside packages are opened only as folders, never through a link in their place.
int openFolder(const QByteArray& path, bool followLink)
{
    // O_NOFOLLOW guards only the last component; links further up the path are still followed. The
    // caller owns the descriptor and must close it, and gets -1 on failure.
    return open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

} // namespace VTLPersistenceInternal

bool VTLPersistenceIsSafePathComponent(const QString& name)
{
    // A NUL would end the name early in system calls, which would then act on another path than
    // the one checked.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool VTLPersistenceIsSafeRelativePath(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    // Empty parts are skipped, so "a//b/" passes as "a" and "b"; "a/../b" is refused rather than
    // resolved.
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && std::all_of(parts.begin(), parts.end(), VTLPersistenceIsSafePathComponent);
}

QString VTLPersistenceSubtreeRelativePath(const QString& folder, const QString& identifier, const QString& fileName)
{
    // Only the identifier and the file name are checked; `folder` is joined as given, so it must
    // come from the caller's own constants or checks.
    if (!VTLPersistenceIsSafePathComponent(identifier) || !VTLPersistenceIsSafePathComponent(fileName))
        return {};
    return VTLPersistenceInternal::joined(VTLPersistenceInternal::joined(folder, identifier), fileName);
}

// ---- Construction and URLs ----

VTLPersistenceManager::VTLPersistenceManager() = default;
VTLPersistenceManager::~VTLPersistenceManager() = default;

VTLPersistenceManager::FileIdentity VTLPersistenceManager::identityOfFileAtPath(const QString& path)
{
    return VTLPersistenceInternal::fileIdentity(path);
}

std::shared_ptr<VTLPersistenceManager> VTLPersistenceManager::persistenceManagerWithBaseURL(const QUrl& baseURL)
{
    auto manager = std::make_shared<VTLPersistenceManager>();
    manager->setBaseURL(baseURL);
    return manager;
}

QUrl VTLPersistenceManager::baseURL() const
{
    // Each accessor takes m_lock for its one value only, so reading the base and the trash URL in
    // two calls gives no common snapshot.
    return VTLLockedRead(m_lock, m_baseURL);
}

void VTLPersistenceManager::setSyncsWritesIntoBase(bool syncs)
{
    VTLLockedWrite(m_lock, m_syncsBaseWrites, syncs);
}

void VTLPersistenceManager::setBaseURL(const QUrl& url)
{
    // Only the URL changes; registrations and loaded sub-trees stay as they are.
    VTLLockedWrite(m_lock, m_baseURL, url);
}

QUrl VTLPersistenceManager::trashesURL() const
{
    return VTLLockedRead(m_lock, m_trashesURL);
}

void VTLPersistenceManager::setTrashesURL(const QUrl& url)
{
    // Stores the location only; no folder is created here.
    VTLLockedWrite(m_lock, m_trashesURL, url);
}
