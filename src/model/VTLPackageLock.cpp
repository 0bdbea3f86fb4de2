#include "model/VTLPackageLock.h"

#include "foundation/VTLResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kVTLPackageLockPrefix = QStringLiteral(".VANTOLO_LOCK_");

namespace {

const QString kPackageLockDocumentTable = QStringLiteral("DocumentLocalizable");

struct flock byteRange(short type, VTLPackageLock::Kind kind, bool wholeFile = false)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = wholeFile ? 0 : (kind == VTLPackageLock::Kind::Open ? 0 : 1);
    range.l_len = wholeFile ? 0 : 1;
    return range;
}

VTLError lockError(const QString& descriptionKey, const QString& reasonKey, const QString& packagePath)
{
    const QString name = QFileInfo(packagePath).fileName();
    return VTLError::genericErrorWithDescription(VTLLocalizedFormat(descriptionKey, kPackageLockDocumentTable, {name}),
                                                 VTLLocalizedFormat(reasonKey, kPackageLockDocumentTable, {name}));
}

// The lock file of another user (who may not share it with us): NO when nobody holds the part
// that `kind` takes, which the file's readers can ask; YES when someone does, or it can't be asked.
bool VTLPackageLockForeignFileIsHeld(const QByteArray& path, VTLPackageLock::Kind kind)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    struct flock probe = byteRange(F_WRLCK, kind);
    const bool held = fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
    close(fd);
    return held;
}

QString VTLPackageLockOwnerName(uid_t uid)
{
    if (const passwd* entry = getpwuid(uid); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

} // namespace

QString VTLPackageLock::resolvedPackagePath(const QString& packagePath)
{
    QString path = QDir::cleanPath(packagePath);
    if (path.isEmpty())
        return path;
    // A link at the end may point at a package that does not exist yet: followed by hand, a
    // bounded number of times (a loop of links resolves to nothing and keeps the path).
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(path);
        if (info.exists())
            return info.canonicalFilePath();
        if (!info.isSymLink())
            break;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            break;
        path = QDir::cleanPath(target);
    }
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return parent.isEmpty() ? path : QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
}

QString VTLPackageLock::lockFilePath(const QString& packagePath)
{
    const QFileInfo info(resolvedPackagePath(packagePath));
    return info.path() + QLatin1Char('/') + kVTLPackageLockPrefix + info.fileName();
}

std::unique_ptr<VTLPackageLock> VTLPackageLock::acquire(const QString& packagePath, Kind kind, VTLError* error)
{
    const QString package = resolvedPackagePath(packagePath);
    const QByteArray path = QFile::encodeName(lockFilePath(package));
    // A holder that lets go removes the file; a lock taken on the removed file is taken again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Readable by all, so that another user's open can tell a held package from a leftover.
        const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            const int openErrno = errno;
            struct stat existing;
            if ((openErrno == EACCES || openErrno == EPERM) && lstat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
                existing.st_uid != geteuid()) {
                // Another user's lock: a leftover of a holder that ended goes (when the folder lets
                // us), a held one is named with its holder, found at open and not at the first save.
                if (!VTLPackageLockForeignFileIsHeld(path, kind) && unlink(path.constData()) == 0)
                    continue;
                const QString name = QFileInfo(package).fileName();
                VTLError::set(error, VTLError::genericErrorWithDescription(
                                         VTLLocalizedFormat(kind == Kind::Open ? QStringLiteral("DocumentPackageInUseDescriptionFmt")
                                                                               : QStringLiteral("DocumentPackageBeingSavedDescriptionFmt"),
                                                            kPackageLockDocumentTable, {name}),
                                         VTLLocalizedFormat(QStringLiteral("DocumentPackageHeldByUserReasonFmt"), kPackageLockDocumentTable,
                                                            {name, VTLPackageLockOwnerName(existing.st_uid), QString::fromLocal8Bit(path)})));
                return nullptr;
            }
            VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(openErrno, QUrl::fromLocalFile(QString::fromLocal8Bit(path))));
            return nullptr;
        }
        struct flock range = byteRange(F_WRLCK, kind);
        if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
            close(fd);
            if (kind == Kind::Open)
                VTLError::set(error, lockError(QStringLiteral("DocumentPackageInUseDescriptionFmt"),
                                               QStringLiteral("DocumentPackageInUseReasonFmt"), package));
            else
                VTLError::set(error, lockError(QStringLiteral("DocumentPackageBeingSavedDescriptionFmt"),
                                               QStringLiteral("DocumentPackageBeingSavedReasonFmt"), package));
            return nullptr;
        }
        struct stat locked, current;
        if (fstat(fd, &locked) == 0 && lstat(path.constData(), &current) == 0 && locked.st_ino == current.st_ino &&
            locked.st_dev == current.st_dev)
            return std::unique_ptr<VTLPackageLock>(new VTLPackageLock(package, kind, fd));
        close(fd);
    }
    VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(EBUSY, QUrl::fromLocalFile(package)));
    return nullptr;
}

VTLPackageLock::VTLPackageLock(const QString& packagePath, Kind kind, int fd)
    : m_packagePath(packagePath), m_kind(kind), m_fd(fd)
{
}

VTLPackageLock::~VTLPackageLock()
{
    // The file goes only when nobody else holds any part of it (a whole-file lock succeeds), and
    // while this still holds that lock, so no one can be between opening and locking it.
    struct flock whole = byteRange(F_WRLCK, m_kind, true);
    if (fcntl(m_fd, F_OFD_SETLK, &whole) == 0) {
        // Named as it was taken: the package's path is not resolved afresh.
        const QFileInfo package(m_packagePath);
        const QByteArray path = QFile::encodeName(package.path() + QLatin1Char('/') + kVTLPackageLockPrefix + package.fileName());
        struct stat own, current;
        if (fstat(m_fd, &own) == 0 && lstat(path.constData(), &current) == 0 && own.st_ino == current.st_ino &&
            own.st_dev == current.st_dev)
            unlink(path.constData());
    }
    close(m_fd);
}
