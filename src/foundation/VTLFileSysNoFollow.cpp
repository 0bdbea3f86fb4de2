// Reading and writing items of a folder that comes from outside (a project package) without ever
// following a symbolic link: every component below the root is opened relative to its folder with
// O_NOFOLLOW, and writes are renamed over their target (a link there is replaced, never written
// through).
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysPrivate.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VTLFileSysInternal;

namespace {

void setError(int* err, int value)
{
    if (err)
        *err = value;
}

} // namespace

int VTLFileSysOpenRegularFileForReading(const QString& path, int* err)
{
    if (path.isEmpty()) {
        setError(err, ENOENT);
        return -1;
    }
    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer for ever.
    const int fd = open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO): it is no regular file either.
        setError(err, errno == ENXIO ? ENODEV : errno);
        return -1;
    }
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        setError(err, S_ISDIR(status.st_mode) ? EISDIR : ENODEV);
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(err, errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool VTLFileSysOpenRegularFileForReading(const QString& path, QFile& file, int* err)
{
    const int fd = VTLFileSysOpenRegularFileForReading(path, err);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        setError(err, EIO);
        close(fd);
        return false;
    }
    return true;
}

VTLFileSysCheckedFile::VTLFileSysCheckedFile(const QString& path)
{
    m_fd = VTLFileSysOpenRegularFileForReading(path, &m_error);
    if (m_fd < 0)
        return;
    // A folder only this user can enter: nobody else can put another link in its place.
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vtl-checked-XXXXXX"));
    if (!mkdtemp(folder.data())) {
        m_error = errno;
        return;
    }
    m_folder = QFile::decodeName(folder);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("file");
    const QString link = m_folder + QLatin1Char('/') + name;
    if (symlink(QByteArray("/proc/self/fd/" + QByteArray::number(m_fd)).constData(), nativePath(link).constData()) != 0) {
        m_error = errno;
        return;
    }
    m_path = link;
}

VTLFileSysCheckedFile::~VTLFileSysCheckedFile()
{
    if (!m_path.isEmpty())
        unlink(nativePath(m_path).constData());
    if (!m_folder.isEmpty())
        rmdir(nativePath(m_folder).constData());
    if (m_fd >= 0)
        close(m_fd);
}

int VTLFileSysOpenBelowRoot(const QString& root, const QString& relativePath, int flags, int* err)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (root.isEmpty() || parts.isEmpty()) {
        setError(err, EINVAL);
        return -1;
    }
    // The root itself is the caller's choice (it may be reached through links); below it, nothing is.
    int folder = open(nativePath(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        setError(err, errno);
        return -1;
    }
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String("..") || part == QLatin1String(".")) {
            close(folder);
            setError(err, EINVAL);
            return -1;
        }
        const bool last = i == parts.size() - 1;
        const int next = openat(folder, nativePath(part).constData(),
                                last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                                0644);
        const int openError = errno;
        if (next < 0) {
            // O_NOFOLLOW|O_DIRECTORY answers ENOTDIR for a link to a folder: tell it as the link it is.
            struct stat status;
            const bool isLink = fstatat(folder, nativePath(part).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(status.st_mode);
            close(folder);
            setError(err, isLink ? ELOOP : openError);
            return -1;
        }
        close(folder);
        folder = next;
    }
    return folder;
}

QByteArray VTLFileSysReadFileBelowRoot(const QString& root, const QString& relativePath, int* err, int64_t maxSize)
{
    // Non-blocking: a named pipe in a package would otherwise keep the open waiting for a writer.
    const int fd = VTLFileSysOpenBelowRoot(root, relativePath, O_RDONLY | O_NONBLOCK | O_NOCTTY, err);
    if (fd < 0)
        return {};
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (maxSize >= 0 && status.st_size > maxSize)) {
        setError(err, S_ISREG(status.st_mode) ? EFBIG : S_ISDIR(status.st_mode) ? EISDIR : ENODEV);
        close(fd);
        return {};
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(err, errno);
        close(fd);
        return {};
    }
    QByteArray data;
    data.reserve(int(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setError(err, errno);
            close(fd);
            return {};
        }
        if (got == 0)
            break;
        if (maxSize >= 0 && data.size() + got > maxSize) {  // grew while read
            setError(err, EFBIG);
            close(fd);
            return {};
        }
        data.append(buffer, int(got));
    }
    close(fd);
    if (data.isNull())
        data = QByteArray("");
    return data;
}

bool VTLFileSysWriteFileAtomically(const QString& path, const QByteArray& data, int* err, bool sync)
{
    const QString folderPath = parentPath(path);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int folder = open(nativePath(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || name.isEmpty()) {
        setError(err, folder < 0 ? errno : EINVAL);
        if (folder >= 0)
            close(folder);
        return false;
    }
    const QByteArray temporary = nativePath(kVTLFileSysTempItemRenamePrefix + name + QLatin1Char('_') + VTLUUIDString());
    const int fd = openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(err, errno);
        close(folder);
        return false;
    }
    bool ok = true;
    for (qsizetype written = 0; ok && written < data.size();) {
        const ssize_t n = write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += n > 0 ? n : 0;
    }
    // On disk before it replaces the old file: a crash leaves the old bytes or the new ones.
    ok = ok && (!sync || fsync(fd) == 0);
    int failure = ok ? 0 : (errno ? errno : EIO);
    ok = close(fd) == 0 && ok;
    if (ok && renameat(folder, temporary.constData(), folder, nativePath(name).constData()) != 0) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        unlinkat(folder, temporary.constData(), 0);
        setError(err, failure ? failure : EIO);
    }
    close(folder);
    return ok;
}
