/*
 * Keeps images on disk under a key made from the source file's content and a list of parameters,
 * so that equal work can be answered by copying a file. The expected order is to get the source
 * digest, build the key from it, try a copy and store the new image after a miss; trimming brings
 * the folder down to a size limit. Digests are remembered twice: per cache object by path alone,
 * and for the whole process together with the file's version. Mutexes guard both tables and the
 * counters, while file reading and hashing run outside them.
 */
#include "export/VTLExportImageCache.h"

#include "foundation/VTLFileSys.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Raised whenever the encoders or the cutting change what they write for the same parameters.
constexpr int kImageCacheVersion = 2;

QMutex& defaultFolderLock()
{
    static QMutex lock;
    return lock;
}

QString& overriddenDefaultFolder()
{
    static QString folder;
    return folder;
}

// Separate from the folder itself, because an empty folder can be set as the override and must not
// fall back to the Caches folder.
bool& defaultFolderIsOverridden()
{
    static bool overridden = false;
    return overridden;
}

// Digests of files already read in this process, each with what identifies the file's version:
// a file written since (even with its old size and date) has another change time.
struct SourceVersion
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0, changed = 0;
    bool operator==(const SourceVersion& other) const
    {
        return device == other.device && inode == other.inode && size == other.size && modified == other.modified && changed == other.changed;
    }
};

constexpr qint64 kSourceVersionSettledNanoseconds = 2000000000;

bool sourceVersionOf(const QString& path, SourceVersion* version)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *version = {info.st_dev, info.st_ino, info.st_size, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
    return true;
}

struct KnownDigests
{
    QMutex lock;
    QHash<QString, QPair<SourceVersion, QByteArray>> digests;
};

KnownDigests& knownDigests()
{
    static KnownDigests known;
    return known;
}

} // namespace

bool VTLExportImageCache::readPlainFile(const QString& path, QByteArray* data)
{
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // waiting on a pipe. The type is checked on the open descriptor, so the file tested is the
    // file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        data->resize(qsizetype(info.st_size));
        qint64 done = 0;
        // read() may deliver less than asked for, so it is repeated up to the size seen at the
        // start. A file that shrank gives 0 and counts as a failure; `data` is then only partly
        // filled. An empty file succeeds without a read.
        while (ok && done < info.st_size) {
            const ssize_t n = ::read(fd, data->data() + done, size_t(info.st_size - done));
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    ::close(fd);
    return ok;
}

QString VTLExportImageCache::defaultFolder()
{
    {
        QMutexLocker guard(&defaultFolderLock());
        if (defaultFolderIsOverridden())
            return overriddenDefaultFolder();
    }
    const QString caches = VTLFileSysFirstURLForUserSearchPath(VTLSearchPathDirectory::Caches).toLocalFile();
    return caches.isEmpty() ? QString() : QDir(caches).filePath(QStringLiteral("ExportImages"));
}

void VTLExportImageCache::setDefaultFolder(const QString& folder)
{
    QMutexLocker guard(&defaultFolderLock());
    defaultFolderIsOverridden() = true;
    overriddenDefaultFolder() = folder;
}

VTLExportImageCache::VTLExportImageCache(QString folder)
    : m_folder(std::move(folder))
{
}

// Returns the SHA-256 of the content, or an empty array when the file cannot be read. Either
// result stays in m_digests, so a file changed later keeps its first digest in this object. No
// lock is held while hashing, so two threads may hash the same file; the two locks are never held
// together.
QByteArray VTLExportImageCache::sourceDigest(const QString& path)
{
    {
        QMutexLocker guard(&m_lock);
        const auto it = m_digests.constFind(path);
        if (it != m_digests.constEnd())
            return it.value();
    }
    SourceVersion before, after;
    const bool versioned = sourceVersionOf(path, &before);
    QByteArray digest;
    if (versioned) {
        KnownDigests& known = knownDigests();
        QMutexLocker guard(&known.lock);
        const auto it = known.digests.constFind(path);
        if (it != known.digests.constEnd() && it->first == before)
            digest = it->second;
    }
    if (digest.isEmpty()) {
        // Regular files only: a pipe would block the read and a device never end it.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        QFile file;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
            && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (hash.addData(&file))
                digest = hash.result();
        } else if (fd >= 0) {
            ::close(fd);
        }
        // Kept only when the file did not change while it was read, and when its change time lies
        // far enough back that a write within the same clock tick cannot follow unseen.
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
        // A file changed at second 100 and read at 101 is not kept, as 100 is not below 99; read
        // at 103 it is. Without the wait the shared table could hold an outdated digest under a
        // version that still matches.
        if (!digest.isEmpty() && versioned && sourceVersionOf(path, &after) && after == before
            && before.changed < now - kSourceVersionSettledNanoseconds) {
            KnownDigests& known = knownDigests();
            QMutexLocker guard(&known.lock);
            // Clearing the whole table bounds its memory and costs only new hashing.
            if (known.digests.size() > 100000)
                known.digests.clear();
            known.digests.insert(path, {before, digest});
        }
    }
    QMutexLocker guard(&m_lock);
    m_digests.insert(path, digest);
    return digest;
}

QString VTLExportImageCache::keyForImage(const QByteArray& sourceDigest, const QVariantList& parameters)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // The stream version is fixed so that another Qt version writes the same bytes. QVariant
    // writes its type too, so the integer 80 and the double 80.0 give different keys.
    stream.setVersion(QDataStream::Qt_5_15);
    stream << kImageCacheVersion << sourceDigest << parameters;
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A key starting with "ab" lands in the subfolder "ab", which is why the callers turn away keys
// shorter than two characters.
QString VTLExportImageCache::entryPath(const QString& key, const QString& extension) const
{
    return QStringLiteral("%1/%2/%3.%4").arg(m_folder, key.left(2), key, extension);
}

bool VTLExportImageCache::copyCachedImage(const QString& key, const QString& extension, const QString& target)
{
    if (!isEnabled() || key.size() < 2)
        return false;
    const QString entry = entryPath(key, extension);
    QByteArray data;
    // Read in full before the target is opened, so a miss leaves an existing target as it was.
    if (!readPlainFile(entry, &data))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        out.remove();
        return false;
    }
    out.close();
    // The entry's date tells trim() it was used.
    QFile(entry).setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    QMutexLocker guard(&m_lock);
    ++m_hits;
    return true;
}

void VTLExportImageCache::storeImage(const QString& key, const QString& extension, const QString& file)
{
    if (!isEnabled() || key.size() < 2)
        return;
    QByteArray data;
    if (!readPlainFile(file, &data))
        return;
    const QString entry = entryPath(key, extension);
    // A subfolder that is a link is refused. Failures in this method are silent, and the image is
    // then just not cached.
    if (!QDir().mkpath(QFileInfo(entry).absolutePath()) || QFileInfo(QFileInfo(entry).absolutePath()).isSymLink())
        return;
    if (!VTLFileSysWriteFileAtomically(entry, data, nullptr, false))
        return;
    QMutexLocker guard(&m_lock);
    ++m_stores;
}

void VTLExportImageCache::trim(qint64 maximumBytes)
{
    if (!isEnabled() || !QFileInfo(m_folder).isDir() || QFileInfo(m_folder).isSymLink())
        return;
    struct Entry
    {
        QString path;
        qint64 size;
        QDateTime used;
    };
    QList<Entry> entries;
    qint64 total = 0;
    // Two levels only (the layout the cache writes); links are neither followed nor counted.
    QDirIterator it(m_folder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        entries.append({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total <= maximumBytes)
        return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // Sizes 40, 30 and 50, oldest first, with a limit of 70 start at 120, fall to 80, then to 50,
    // and the newest stays. A file that cannot be removed is still counted, so later ones go in
    // its place.
    for (const Entry& entry : entries) {
        if (total <= maximumBytes)
            break;
        if (QFile::remove(entry.path))
            total -= entry.size;
    }
}

// Locked because other threads may be counting at the same time.
int VTLExportImageCache::hits() const
{
    QMutexLocker guard(&m_lock);
    return m_hits;
}

int VTLExportImageCache::stores() const
{
    QMutexLocker guard(&m_lock);
    return m_stores;
}
