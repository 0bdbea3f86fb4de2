#include "model/VTLPersistenceManager.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLRuntime.h"
#include "model/VTLModelChangeTracking.h"
#include "model/VTLModelObject.h"
#include "model/VTLModelStorage.h"
#include "model/VTLOrderedFileWrites.h"
#include "model/VTLPackageSaveJournal.h"
#include "platform/VTLDispatchQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kVTLPersistenceContentElementsSubtreeIdentifier = QStringLiteral("content-elements-subtrees");
const QString kVTLDocumentArticleDataSubtreeIdentifier = QStringLiteral("article-data-subtrees");
const QString kVTLPersistenceTrashedSubtreePrefix = QStringLiteral("_trashedSubtree_");
const QString kVTLPersistenceSavingPackagePrefix = QStringLiteral(".VANTOLO_TEMP_SAVE_");

namespace {

const QStringList kAssetSubPaths = {QStringLiteral("assets/images/working/"), QStringLiteral("assets/images/original/"),
                                    QStringLiteral("assets/text/"), QStringLiteral("assets/fonts/")};

// `base` as joined() writes it before a relative path.
QString joinedBase(const QString& base)
{
    QString b = base;
    while (b.endsWith(QLatin1Char('/')) && b.size() > 1)
        b.chop(1);
    return b;
}

QString joined(const QString& base, const QString& relative)
{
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
    const QString p = cleanPath(path), r = cleanPath(root);
    if (p.isEmpty() || r.isEmpty())
        return false;
    return p == r || p.startsWith(r == QLatin1String("/") ? r : r + QLatin1Char('/'));
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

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

// Writes into a save's temporary package synced one by one; the rest are synced together.
constexpr int kSyncedWritesPerSave = 16;

// Files of a project are far smaller; a larger one is not read into memory.
constexpr int64_t kMaximumPackageFileSize = int64_t(1) << 30;

const QString kPersistenceDocumentTable = QStringLiteral("DocumentLocalizable");

// The error of a file of a package that cannot be used, naming it by its path in the package
// (never the working copy's or a temporary package's): missing, damaged (why), or made by a newer
// version (what of it this version does not know).
VTLError packageFileError(const QString& shownPath, int err, const QString& detail = QString())
{
    const auto make = [&](const char* description, const char* reason, const QVariantList& reasonArgs) {
        return VTLError::genericErrorWithDescription(
            VTLLocalizedFormat(QString::fromLatin1(description), kPersistenceDocumentTable, {shownPath}),
            VTLLocalizedFormat(QString::fromLatin1(reason), kPersistenceDocumentTable, reasonArgs));
    };
    if (err == ENOENT)
        return make("DocumentMissingFileDescriptionFmt", "DocumentMissingFileReasonFmt", {shownPath});
    if (err == EPROTO)
        return make("DocumentNewerVersionDescriptionFmt", "DocumentNewerVersionReasonFmt", {shownPath, detail});
    QString why = detail;
    if (why.isEmpty())
        why = err == ELOOP ? QStringLiteral("it is a symbolic link, and links inside a project are never followed")
                           : QString::fromLocal8Bit(strerror(err));
    return make("DocumentDamagedFileDescriptionFmt", "DocumentDamagedFileReasonFmt", {shownPath, why});
}

// A parsed JSON file: an object of its stored class, else a map; an array as a list. A file whose
// root names a class that cannot be made (unknown here, from a newer version, or failing its
// migration) is an error: read as a plain map it would become an empty object, saved over the file.
QVariant valueFromJSONData(const QByteArray& data, VTLError* error, const QString& shownPath)
{
    const VTLStoredDocument document(data);
    const VTLStoredValue root = document.root();
    if (!root.isObject() && !root.isArray()) {
        const QString reason = document.isValid() ? QStringLiteral("the file holds neither an object nor a list")
                                                  : document.errorString();
        VTLError::set(error, packageFileError(shownPath, EINVAL, reason));
        return {};
    }
    if (root.isArray())
        return root.toJsonArray().toVariantList();
    if (root.contains(kVTLStorageClassNameKey)) {
        VTLStorageLoadingErrorScope scope;
        if (VTLKeyValueObjectPtr decoded = VTLStorageObjectFromDictionary(root)) {
            // Objects further down that could not be made are kept as stored; the open lists why.
            for (const VTLError& inner : scope.errors())
                VTLStorageLoadingErrorScope::report(inner);
            return VTLVariantFromObject(decoded);
        }
        const QString className = root.value(kVTLStorageClassNameKey).toString();
        if (!VTLClassFromString(className)) {
            VTLError::set(error, packageFileError(shownPath, EPROTO,
                                                  QStringLiteral("objects of the kind “%1”").arg(className)));
        } else {
            const QList<VTLError> inner = scope.errors();
            VTLError::set(error, packageFileError(shownPath, inner.isEmpty() ? EINVAL : EPROTO,
                                                  inner.isEmpty() ? QStringLiteral("its content does not fit its kind")
                                                                  : inner.first().localizedDescription()));
        }
        return {};
    }
    return root.toJsonObject().toVariantMap();
}

bool sameSubtree(const QVariant& a, const QVariant& b)
{
    if (VTLVariantHoldsObject(a) || VTLVariantHoldsObject(b))
        return VTLObjectFromVariant(a) == VTLObjectFromVariant(b);
    return VTLKeyValueEqual(a, b);
}

// A file's bytes, never through a link; null when it cannot be read.
QByteArray readRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    QByteArray data;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        data = file.readAll();
    else
        ::close(fd);
    return data;
}

// The stored form of a loaded sub-tree into `buffer` (reused); false when it has none.
bool serialiseSubtree(const QVariant& subtree, QByteArray& buffer)
{
    if (const auto storable = VTLObjectFromVariant<VTLStorableObject>(subtree))
        return storable->writePropertiesJSONData(buffer) && !buffer.isEmpty();
    bool ok = false;
    buffer = compactJSON(subtree, &ok);
    return ok;
}

QString loginName()
{
    static const QString name = [] {
        QString n;
        if (const passwd* pw = getpwuid(getuid()))
            n = QString::fromLocal8Bit(pw->pw_name);
        if (!VTLPersistenceIsSafePathComponent(n))
            n = QString::number(getuid());
        return n;
    }();
    return name;
}

// The entries of the changed list inside a sub-folder, relative to it.
QStringList changedFilesBelow(const QStringList& changedList, const QString& subPath)
{
    QString folder = subPath;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QStringList below;
    for (const QString& path : changedList)
        if (path.startsWith(folder + QLatin1Char('/')))
            below << path.mid(folder.size() + 1);
    return below;
}

// Recreates `from` below `to` with every file hard-linked, leaving out the sub-paths in `skipped`.
// What stands in `to` already (written for the new package) stays.
bool linkTree(const QString& from, const QString& to, const QString& relative, const QStringList& skipped)
{
    const QDir folder(joined(from, relative));
    bool ok = true;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString sub = joined(relative, entry.fileName());
        if (skipped.contains(sub))
            continue;
        const QString target = joined(to, sub);
        // A link in a package points outside it or nowhere: never carried into a new package.
        if (entry.isSymLink()) {
            VTLLog(QStringLiteral("A symbolic link in a package is not carried into its next save: %@"), entry.filePath());
            continue;
        }
        if (entry.isDir()) {
            const bool made = mkdir(QFile::encodeName(target).constData(), 0755) == 0 || errno == EEXIST;
            ok = made && linkTree(from, to, sub, skipped) && ok;
        } else {
            ok = (link(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) == 0 ||
                  errno == EEXIST) &&
                 ok;
        }
    }
    return ok;
}

bool exchangePaths(const QString& a, const QString& b)
{
    return renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                     RENAME_EXCHANGE) == 0;
}

// A file descriptor closed when it goes.
class FileHandle
{
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Folders inside packages are opened only as folders, never through a link in their place.
int openFolder(const QByteArray& path, bool followLink = false)
{
    return open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// YES when the tree at `path` holds only folders and regular files (no link, nothing else). Walked
// with a list, not by recursion: a package may nest folders deeper than a thread's stack allows.
bool holdsOnlyFilesAndFolders(const QByteArray& path)
{
    std::vector<QByteArray> folders{path};
    std::vector<char> buffer(32768);
    while (!folders.empty()) {
        const QByteArray current = std::move(folders.back());
        folders.pop_back();
        const FileHandle folder(open(current.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen())
            return false;
        for (;;) {
            const ssize_t read = getdents64(folder.fd(), buffer.data(), buffer.size());
            if (read < 0)
                return false;
            if (read == 0)
                break;
            for (ssize_t offset = 0; offset < read;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
                offset += entry->d_reclen;
                if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                    continue;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat status;
                    if (fstatat(folder.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                        return false;
                    type = IFTODT(status.st_mode);
                }
                if (type == DT_DIR)
                    folders.push_back(current + '/' + entry->d_name);
                else if (type != DT_REG)
                    return false;
            }
        }
    }
    return true;
}

// The folders of `package` outside the propagated ones that can move into the next package whole
// (below `relative`): real folders with no propagated folder inside or around them, holding only
// folders and files (a link is never carried into a package; those folders are linked item by
// item, which leaves links out).
QStringList foldersThatMoveWhole(const QString& package, const QString& relative, const QStringList& propagated)
{
    QStringList whole;
    const QDir folder(joined(package, relative));
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString sub = joined(relative, entry.fileName());
        if (entry.isSymLink() || propagated.contains(sub))
            continue;
        bool around = false;
        for (const QString& other : propagated)
            around = around || pathIsInside(sub, other);
        if (around)
            continue;
        bool inside = false;
        for (const QString& other : propagated)
            inside = inside || pathIsInside(other, sub);
        if (inside)
            whole << foldersThatMoveWhole(package, sub, propagated);
        else if (holdsOnlyFilesAndFolders(QFile::encodeName(entry.filePath())))
            whole << sub;
    }
    return whole;
}

// Flushes a file's data to the disk (the metadata journal keeps the order of the rest).
bool syncFile(const QByteArray& path)
{
    const FileHandle file(open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return file.isOpen() && fsync(file.fd()) == 0;
}

// YES when `path` is a regular file holding exactly `data` (compared up to a few megabytes).
bool holdsBytes(const QString& path, const QByteArray& data)
{
    struct stat status;
    const QByteArray native = QFile::encodeName(path);
    if (data.size() > (4 << 20) || lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != data.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == data;
}

// A regular file in `folder` with the size and modification time of `source`.
bool sameFileIn(int folder, const char* name, const struct stat& source)
{
    struct stat other;
    return fstatat(folder, name, &other, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(other.st_mode) &&
           other.st_size == source.st_size && other.st_mtim.tv_sec == source.st_mtim.tv_sec &&
           other.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
}

// Mirrors sub-folders of the working copy into the temporary package of a save over the previous
// save. Two ways, per sub-folder:
// - overlay (the folder will be moved from the old package into the temporary one): only what
//   differs is built, at its place in the temporary package: files that are new or changed, and
//   whole folders the old package lacks; items of the old package the working copy no longer has
//   are listed as removed. An unchanged folder costs two listings and two stats per file.
// - links: the working copy's folders are recreated and every unchanged file hard-linked from the
//   old package.
// A file is unchanged when it is not on the changed list and its size and modification time equal
// its twin's in the old package (copies keep the time); changed files are copied from the working
// copy.
// Overlay folders that neither the working copy's nor the old package's change record saw change
// since the previous save (`recorded`) are not looked into: they move over as they are.
//
// Every folder is one task; a few workers of the global managed queue share the tasks, so many
// folders are compared at once. The old package is only read.
class PackageMirror : public std::enable_shared_from_this<PackageMirror>
{
public:
    struct Callbacks
    {
        std::function<bool()> canceled;
        std::function<void(int64_t bytes)> willCopy;  // before a copy of that many bytes
        std::function<void(int64_t bytes, const VTLError& error)> copied;  // after it (error set on failure)
        // Once, after the last task: the sub-folders and the removed items (relative to the package).
        std::function<void(const QStringList& subPaths, const QStringList& removed)> finished;
    };

    PackageMirror(const QString& source, const QString& old, const QString& stage, const QStringList& changed,
                  VTLFolderChangeRecord::Changes recorded, Callbacks callbacks)
        : m_source(QFile::encodeName(source)), m_old(QFile::encodeName(old)), m_stage(QFile::encodeName(stage)),
          m_recorded(std::move(recorded)), m_callbacks(std::move(callbacks))
    {
        for (const QString& path : changed)
            m_changed.insert(QFile::encodeName(QDir::cleanPath(path)));
        // The work waits on the file system, not on the processor.
        m_maxWorkers = std::clamp<int>(QThread::idealThreadCount(), 4, 8);
    }

    // Starts mirroring one sub-folder (a clean relative path). When something stands in the
    // temporary package already, what the working copy lacks is removed at the end.
    void addSubPath(const QString& subPath, bool overlay)
    {
        const QString stageFolder = joined(QFile::decodeName(m_stage), subPath);
        const QByteArray folder = QFile::encodeName(stageFolder);
        bool sweep = false;
        if (overlay) {
            struct stat status;
            sweep = lstat(folder.constData(), &status) == 0;
        } else {
            VTLFileSysDirectoryExistsAtPath(QFileInfo(stageFolder).path(), true);
            if (mkdir(folder.constData(), 0755) != 0) {
                sweep = errno == EEXIST;
                if (!sweep) {
                    report(0, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(stageFolder)));
                    std::lock_guard guard(m_lock);
                    m_subPaths << subPath;
                    return;
                }
            }
        }
        {
            std::lock_guard guard(m_lock);
            m_subPaths << subPath;
            if (sweep)
                m_sweptSubPaths << subPath;
        }
        if (overlay && !sweep && m_recorded.treeIsUnchanged(QFile::encodeName(subPath)))
            return;  // moves over whole
        push({QFile::encodeName(subPath), overlay ? (sweep ? Mode::OverlayOverStage : Mode::Overlay) : Mode::Links}, true);
    }

    // No more sub-folders come; `finished` runs once the last task has ended.
    void seal()
    {
        bool done = false;
        {
            std::lock_guard guard(m_lock);
            m_sealed = true;
            done = m_pending == 0 && !m_finished;
            m_finished = m_finished || done;
        }
        if (done)
            finish();
    }

private:
    enum class Mode { Links, Overlay, OverlayOverStage };
    struct Task
    {
        QByteArray relative;
        Mode mode;
    };

    // Sub-folders start before the folders found inside others, in the order they came: a large
    // flat folder (the images) then runs beside the many small ones instead of after them.
    void push(const Task& task, bool first = false)
    {
        bool startWorker = false;
        {
            std::lock_guard guard(m_lock);
            if (first)
                m_tasks.insert(m_tasks.begin() + m_firstTasks++, task);
            else
                m_tasks.push_back(task);
            ++m_pending;
            if (m_workers < m_maxWorkers) {
                ++m_workers;
                startWorker = true;
            }
        }
        if (startWorker)
            VTLManagedDispatchQueue::globalQueue().enqueueBlock(
                [self = shared_from_this()](VTLManagedDispatchQueue&) { self->work(); });
    }

    void work()
    {
        for (;;) {
            Task task;
            {
                std::lock_guard guard(m_lock);
                if (m_tasks.empty()) {
                    --m_workers;
                    return;
                }
                task = m_tasks.front();
                m_tasks.pop_front();
                m_firstTasks = std::max(0, m_firstTasks - 1);
            }
            if (!m_callbacks.canceled())
                mirrorFolder(task);
            bool done = false;
            {
                std::lock_guard guard(m_lock);
                --m_pending;
                done = m_sealed && m_pending == 0 && !m_finished;
                m_finished = m_finished || done;
            }
            if (done)
                finish();
        }
    }

    // One report at a time, as the parallel copy reports: progress blocks need not be reentrant.
    void report(int64_t bytes, const VTLError& error)
    {
        std::lock_guard guard(m_reportLock);
        m_callbacks.copied(bytes, error);
    }

    void reportPOSIXError(const QByteArray& path)
    {
        report(0, VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(QFile::decodeName(path))));
    }

    // One folder of a task: its entries, the old twin's (overlay: every name with its type, so
    // that what is left over was removed) and the temporary package's folder where it exists.
    struct Folder
    {
        QByteArray relative;
        Mode mode;
        int source = -1, old = -1, stage = -1;
        QHash<QByteArray, unsigned char> oldEntries;  // overlay: the old folder's names not met yet
        bool stageMade = false;                       // overlay: the temporary package has the folder
    };

    void mirrorFolder(const Task& task)
    {
        const QByteArray sourcePath = m_source + '/' + task.relative;
        const QByteArray stagePath = m_stage + '/' + task.relative;
        const FileHandle source(openFolder(sourcePath, true));  // a linked propagated folder is copied
        const FileHandle old(openFolder(m_old + '/' + task.relative));  // links without it: everything is copied
        const FileHandle stage(task.mode == Mode::Overlay ? -1 : openFolder(stagePath));
        const bool overlay = task.mode != Mode::Links;
        if (!source.isOpen() || (!overlay && !stage.isOpen()) || (overlay && !old.isOpen())) {
            report(0, VTLError::fileSystemCopyingFailedErrorWithTargetURL(QUrl::fromLocalFile(QFile::decodeName(stagePath)),
                                                                         QUrl::fromLocalFile(QFile::decodeName(sourcePath))));
            return;
        }
        Folder folder{task.relative, task.mode, source.fd(), old.fd(), stage.fd(), {}, stage.isOpen()};
        alignas(dirent64) char buffer[32768];
        if (overlay && !listFolder(old.fd(), buffer, sizeof buffer, [&](const dirent64* entry) {
                folder.oldEntries.insert(QByteArray(entry->d_name), entry->d_type);
            })) {
            reportPOSIXError(m_old + '/' + task.relative);
            return;
        }
        if (!listFolder(source.fd(), buffer, sizeof buffer,
                        [&](const dirent64* entry) { mirrorEntry(folder, entry->d_name, entry->d_type); }))
            reportPOSIXError(sourcePath);
        if (overlay && !m_callbacks.canceled() && !folder.oldEntries.isEmpty()) {
            std::lock_guard guard(m_lock);
            for (auto it = folder.oldEntries.cbegin(); it != folder.oldEntries.cend(); ++it)
                m_removed << QFile::decodeName(task.relative + '/' + it.key());
        }
    }

    // Calls `each` for every entry but "." and ".."; NO on a read error. Stops when cancelled.
    template <typename Each>
    bool listFolder(int fd, char* buffer, size_t size, const Each& each)
    {
        for (;;) {
            const ssize_t read = getdents64(fd, buffer, size);
            if (read <= 0 || m_callbacks.canceled())
                return read >= 0;
            for (ssize_t offset = 0; offset < read;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                    each(entry);
            }
        }
    }

    // Overlay: makes the folder in the temporary package (with its parents) before the first
    // item goes into it.
    bool makeStageFolder(Folder& folder)
    {
        if (folder.stageMade)
            return true;
        const QByteArray path = m_stage + '/' + folder.relative;
        if (!VTLFileSysDirectoryExistsAtPath(QFile::decodeName(path), true)) {
            reportPOSIXError(path);
            return false;
        }
        folder.stageMade = true;
        return true;
    }

    void mirrorEntry(Folder& folder, const char* name, unsigned char type)
    {
        const QByteArray childRelative = folder.relative + '/' + name;
        const QByteArray stagePath = m_stage + '/' + folder.relative;
        const bool overlay = folder.mode != Mode::Links;
        unsigned char oldType = DT_UNKNOWN;
        bool oldExists = false;
        if (overlay) {
            const auto it = folder.oldEntries.constFind(QByteArray(name));
            oldExists = it != folder.oldEntries.cend();
            if (oldExists) {
                oldType = it.value();
                folder.oldEntries.erase(it);
            }
        }
        struct stat status;
        bool haveStatus = false;
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (fstatat(folder.source, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                reportPOSIXError(m_source + '/' + childRelative);
                return;
            }
            haveStatus = true;
            type = IFTODT(status.st_mode);
        }
        if (type == DT_LNK) {
            errno = ELOOP;  // a link never enters a package
            reportPOSIXError(m_source + '/' + childRelative);
            return;
        }
        if (type == DT_DIR) {
            if (overlay && oldExists) {
                struct stat oldStatus;
                if (oldType == DT_UNKNOWN && fstatat(folder.old, name, &oldStatus, AT_SYMLINK_NOFOLLOW) == 0)
                    oldType = IFTODT(oldStatus.st_mode);
                if (oldType == DT_DIR) {
                    struct stat staged;
                    if (folder.stage >= 0 && fstatat(folder.stage, name, &staged, AT_SYMLINK_NOFOLLOW) == 0 &&
                        !S_ISDIR(staged.st_mode)) {
                        errno = EEXIST;  // written into the temporary package as a file
                        reportPOSIXError(stagePath + '/' + name);
                        return;
                    }
                    if (folder.mode == Mode::Overlay && m_recorded.treeIsUnchanged(childRelative))
                        return;  // moves over with its parent
                    push({childRelative, folder.mode});
                    return;
                }
            }
            // Links: the folder is recreated. Overlay: a folder the old package lacks is built
            // whole (everything copied, since the old package has nothing below it).
            if (overlay && !makeStageFolder(folder))
                return;
            const int stage = overlay ? -1 : folder.stage;
            const QByteArray made = overlay ? stagePath + '/' + name : QByteArray(name);
            if (mkdirat(stage < 0 ? AT_FDCWD : stage, made.constData(), 0755) != 0 && errno != EEXIST) {
                reportPOSIXError(m_stage + '/' + childRelative);
                return;
            }
            push({childRelative, Mode::Links});
            return;
        }
        const bool unchanged = type == DT_REG && haveStatus && folder.old >= 0 && (!overlay || oldExists) &&
                               !m_changed.contains(childRelative) && sameFileIn(folder.old, name, status);
        if (overlay) {
            struct stat staged;
            const bool inStage = folder.stage >= 0 && fstatat(folder.stage, name, &staged, AT_SYMLINK_NOFOLLOW) == 0;
            if (unchanged && !inStage)
                return;  // stays as it is in the old folder, which moves into the new package
            // Written into the temporary package already: kept when it is the working copy's.
            if (inStage && haveStatus && sameFileIn(folder.stage, name, status)) {
                keepStaged(stagePath + '/' + name);
                return;
            }
            if (makeStageFolder(folder))
                copyFile(childRelative, haveStatus ? int64_t(status.st_size) : 0);
            return;
        }
        if (unchanged) {
            if (linkat(folder.old, name, folder.stage, name, 0) == 0)
                return;
            if (errno == EEXIST && sameFileIn(folder.stage, name, status)) {
                keepStaged(stagePath + '/' + name);
                return;
            }
        }
        copyFile(childRelative, haveStatus ? int64_t(status.st_size) : 0);
    }

    void keepStaged(const QByteArray& path)
    {
        if (!syncNowOrAtTheEnd(path))
            reportPOSIXError(path);
    }

    void copyFile(const QByteArray& relative, int64_t size)
    {
        const QString from = QFile::decodeName(m_source + '/' + relative);
        const QString to = QFile::decodeName(m_stage + '/' + relative);
        m_callbacks.willCopy(size);
        if (VTLFileSysCopyFile(from, to, true)) {
            if (!syncNowOrAtTheEnd(m_stage + '/' + relative))
                report(0, VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(to)));
            else
                report(size, VTLError());
        } else {
            report(0, VTLError::fileSystemCopyingFailedErrorWithTargetURL(QUrl::fromLocalFile(to), QUrl::fromLocalFile(from)));
        }
    }

    // The package may replace the old one only when every copied byte is on disk. The first few
    // copies (a save after a few changes) are synced at once, while the other workers go on
    // linking, so that no sync is left for the end; each costs a commit of the journal, so past
    // those one sync of the whole file system at the end covers the rest. False on a failed sync.
    bool syncNowOrAtTheEnd(const QByteArray& path)
    {
        {
            std::lock_guard guard(m_lock);
            if (++m_copies > kCopiesSyncedAtOnce) {
                m_syncAtTheEnd = true;
                return true;
            }
        }
        return syncFile(path);
    }

    // Removes what stands in the temporary package's folder but not in the working copy's.
    void sweep(const QString& relative)
    {
        const QString stageFolder = joined(QFile::decodeName(m_stage), relative);
        const QString sourceFolder = joined(QFile::decodeName(m_source), relative);
        const QStringList names =
            QDir(stageFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            struct stat inStage, inSource;
            const QByteArray stagePath = QFile::encodeName(joined(stageFolder, name));
            if (lstat(QFile::encodeName(joined(sourceFolder, name)).constData(), &inSource) != 0)
                VTLFileSysSafeDeleteFileAtPath(QFile::decodeName(stagePath));
            else if (S_ISDIR(inSource.st_mode) && lstat(stagePath.constData(), &inStage) == 0 && S_ISDIR(inStage.st_mode))
                sweep(joined(relative, name));
        }
    }

    void finish()
    {
        QStringList subPaths, swept, removed;
        {
            std::lock_guard guard(m_lock);
            subPaths = m_subPaths;
            swept = m_sweptSubPaths;
            removed = m_removed;
        }
        if (!m_callbacks.canceled()) {
            for (const QString& subPath : swept)
                sweep(subPath);
            if (m_syncAtTheEnd) {
                const FileHandle stage(openFolder(m_stage));
                if (!stage.isOpen() || syncfs(stage.fd()) != 0)
                    report(0, VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(QFile::decodeName(m_stage))));
            }
        }
        std::lock_guard guard(m_reportLock);
        m_callbacks.finished(subPaths, removed);
    }

    const QByteArray m_source, m_old, m_stage;
    QSet<QByteArray> m_changed;
    const VTLFolderChangeRecord::Changes m_recorded;
    const Callbacks m_callbacks;
    int m_maxWorkers = 2;

    std::mutex m_lock;
    std::mutex m_reportLock;
    std::deque<Task> m_tasks;
    int m_firstTasks = 0;  // sub-folders at the front of the tasks
    int m_pending = 0;  // queued and running tasks
    int m_workers = 0;
    bool m_sealed = false;
    bool m_finished = false;
    QStringList m_subPaths, m_sweptSubPaths;
    QStringList m_removed;  // overlay: items of the old package the working copy no longer has
    static constexpr int kCopiesSyncedAtOnce = 16;
    int m_copies = 0;             // copied or kept files
    bool m_syncAtTheEnd = false;  // past kCopiesSyncedAtOnce of them
};

// A propagated folder can move out of the old package when it is a real folder there (no link on
// its way) and no other propagated folder lies inside it or around it.
bool folderCanMove(const QString& package, const QString& subPath, const QStringList& propagated)
{
    for (const QString& other : propagated)
        if (cleanPath(other) != subPath && (pathIsInside(other, subPath) || pathIsInside(subPath, other)))
            return false;
    QByteArray path = QFile::encodeName(package);
    for (const QString& component : subPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        struct stat status;
        path += '/' + QFile::encodeName(component);
        if (lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
    }
    return true;
}

// The package whose save left `entry` ("<prefix><name>_<UUID>[_parts|_journal]": its temporary
// package, parts folder or unfinished journal); null for any other name.
QString packageNameOfSaveLeftover(const QString& entry)
{
    static const QRegularExpression pattern(QRegularExpression::escape(kVTLPersistenceSavingPackagePrefix) +
                                            QStringLiteral("(.+)_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(_parts|_journal)?$"));
    const QRegularExpressionMatch match = pattern.match(entry);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Removes what dead processes left in `folder`: deletions they did not finish, and the leftovers of
// saves of any package there that no save holds now (its save lock is free) and no recovery needs
// (no journal). Running saves and killed ones waiting for recovery keep theirs. Removal runs in
// the background; what is left is removed by the next call.
void removeLeftoversOfDeadProcesses(const QString& folder, const QString& ownPackage)
{
    VTLFileSysRemoveUnfinishedDeletionsInFolder(folder);
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QHash<QString, bool> free;  // package name -> no save holds it and no recovery needs it
    for (const QString& entry : entries) {
        const QString path = joined(folder, entry);
        const QString name = packageNameOfSaveLeftover(entry);
        if (name.isNull() || !VTLPersistenceIsSafePathComponent(name))
            continue;
        auto known = free.find(name);
        if (known == free.end()) {
            const QString package = joined(folder, name);
            // This save holds its own package's lock already, and recovered it first.
            bool deletable = name == ownPackage;
            if (!deletable && !QFileInfo::exists(VTLPackageSaveJournalPath(package)))
                deletable = VTLPackageLock::acquire(package, VTLPackageLock::Kind::Save) != nullptr;
            known = free.insert(name, deletable);
        }
        if (known.value())
            VTLFileSysAsynchronousDeleteFileAtPath(path);
    }
}

} // namespace

bool VTLPersistenceIsSafePathComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool VTLPersistenceIsSafeRelativePath(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && std::all_of(parts.begin(), parts.end(), VTLPersistenceIsSafePathComponent);
}

QString VTLPersistenceSubtreeRelativePath(const QString& folder, const QString& identifier, const QString& fileName)
{
    if (!VTLPersistenceIsSafePathComponent(identifier) || !VTLPersistenceIsSafePathComponent(fileName))
        return {};
    return joined(joined(folder, identifier), fileName);
}

// ---- Private types ----

struct VTLPersistenceManager::Registration
{
    std::weak_ptr<VTLKeyValueObject> target;
    QString keyPath;
};

using FileIdentity = VTLPersistenceManager::FileIdentity;

// The roots of a registered file's value: their changes concern no loaded sub-tree, since that
// file is written whole at every save.
void markRegisteredFileRoots(const QVariant& value)
{
    if (value.userType() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            markRegisteredFileRoots(item);
        return;
    }
    const auto root = VTLObjectFromVariant<VTLModelObject>(value);
    if (root && root->storedFormRole() == VTLModelObject::StoredFormRole::None)
        root->setStoredFormRole(VTLModelObject::StoredFormRole::RegisteredFileRoot);
}

struct VTLPersistenceManager::SubtreeEntry
{
    std::weak_ptr<VTLKeyValueObject> target;
    const void* targetIdentity = nullptr;
    QString keyPath;
    QString relPath;
    QVariant subtree;
    bool unreferenced = false;
    bool doNotSave = false;
    // Unchanged since its file at `cleanPath` had identity `cleanFile`: the root's change count
    // then (none: changed, or never written nor read from a base).
    std::optional<quint64> cleanAt;
    QString cleanPath;
    QByteArray cleanNativePath;  // cleanPath encoded once: a save stats every clean entry's file
    FileIdentity cleanFile;
    // Read unchanged from `cleanPath` (the root's change count then), but clean only once its
    // stored form, after everything its loading did, is found equal to that file.
    std::optional<quint64> verifyAt;

    bool matches(const void* container, const QString& key) const { return targetIdentity == container && keyPath == key; }
};

FileIdentity fileIdentity(const char* nativePath)
{
    struct stat status;
    FileIdentity identity;
    if (lstat(nativePath, &status) == 0 && S_ISREG(status.st_mode)) {
        identity.size = status.st_size;
        identity.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        identity.inode = status.st_ino;
    }
    return identity;
}

FileIdentity fileIdentity(const QString& path)
{
    return fileIdentity(QFile::encodeName(path).constData());
}

struct VTLPersistenceManager::SubtreeList
{
    std::mutex lock;
    QList<SubtreeEntry> entries;
    // One load per file at a time, so that concurrent first loads give one object.
    std::mutex loadsLock;
    QHash<QString, std::shared_ptr<std::mutex>> loads;
    // What a save last wrote (or found) in a base's file: absolute path -> bytes and the file's
    // identity then, so that an unchanged sub-tree is neither written nor read again.
    QHash<QString, std::pair<QByteArray, FileIdentity>> written;
    // Writes, moves and deletions of the files (keyed by their clean path) in the order their
    // bytes were taken: a save writes its pages into the base on its own thread, while the main
    // thread may unload or delete them.
    VTLOrderedFileWrites order;
    // VTLModelUnplacedChangeCount() when a save last took it into account: a change since then
    // that no root could be told for makes every entry count as changed. Earlier changes are in
    // no entry read from a file (entries made otherwise start as changed).
    quint64 unplacedSeen = VTLModelUnplacedChangeCount();
    // Loaded sub-trees waiting for the comparison with their file (main thread), and whether a
    // turn of the main queue is asked for it.
    std::deque<std::pair<QString, std::weak_ptr<VTLKeyValueObject>>> toVerify;
    bool verifying = false;

    int indexMatching(const void* container, const QString& key) const
    {
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].matches(container, key))
                return i;
        return -1;
    }
    // A deleted sub-tree is never shared: a container that loads the file again (undo) takes it
    // back from the trash and is saved again.
    int indexOfLivePath(const QString& relPath) const
    {
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].relPath == relPath && !entries[i].doNotSave)
                return i;
        return -1;
    }
};

struct VTLPersistenceManager::UserDataRegistration
{
    std::weak_ptr<const void> owner;
    UserDataProvider provider;
};

struct VTLPersistenceManager::HeldWrite
{
    QByteArray data;
    QString path;
    VTLPersistenceResultHandler handler;
};

struct VTLPersistenceManager::Propagation
{
    QString source;
    QString destination;  // the user's package
    QString target;       // where the copies go (the temporary sibling of a save)
    VTLPersistenceResultHandler handler;
    std::mutex lock;
    std::condition_variable done;
    int active = 0;
    bool finalized = false;
    std::atomic<int64_t> bytesCopied{0};
    std::atomic<int64_t> bytesToCopy{0};
    std::atomic<bool> failed{false};
    QUrl previousPackage;
    std::shared_ptr<PackageMirror> mirror;  // the sub-folders saved over the previous save
};

// ---- Construction and URLs ----

VTLPersistenceManager::VTLPersistenceManager() = default;
VTLPersistenceManager::~VTLPersistenceManager() = default;

std::shared_ptr<VTLPersistenceManager> VTLPersistenceManager::persistenceManagerWithBaseURL(const QUrl& baseURL)
{
    auto manager = std::make_shared<VTLPersistenceManager>();
    manager->setBaseURL(baseURL);
    return manager;
}

QUrl VTLPersistenceManager::baseURL() const
{
    std::lock_guard guard(m_lock);
    return m_baseURL;
}

void VTLPersistenceManager::setSyncsWritesIntoBase(bool syncs)
{
    std::lock_guard guard(m_lock);
    m_syncsBaseWrites = syncs;
}

void VTLPersistenceManager::setBaseURL(const QUrl& url)
{
    std::lock_guard guard(m_lock);
    m_baseURL = url;
}

QUrl VTLPersistenceManager::trashesURL() const
{
    std::lock_guard guard(m_lock);
    return m_trashesURL;
}

void VTLPersistenceManager::setTrashesURL(const QUrl& url)
{
    std::lock_guard guard(m_lock);
    m_trashesURL = url;
}

// ---- Registered JSON files ----

void VTLPersistenceManager::registerObjectForJSONSerialization(const VTLKeyValueObjectPtr& object, const QString& keyPath,
                                                               const QString& subPath)
{
    if (!object || subPath.isEmpty()) {
        VTLLog(QStringLiteral("Could not register Objects for JSON Serialization! Invalid parameters!"));
        return;
    }
    auto registration = std::make_shared<Registration>();
    registration->target = object;
    registration->keyPath = keyPath;
    std::lock_guard guard(m_lock);
    for (auto& entry : m_serializable)
        if (entry.first == subPath) {
            entry.second = registration;
            return;
        }
    m_serializable.append({subPath, registration});
}

void VTLPersistenceManager::deregisterObjectForJSONSerializationAtSubPath(const QString& subPath)
{
    std::lock_guard guard(m_lock);
    m_serializable.erase(std::remove_if(m_serializable.begin(), m_serializable.end(),
                                        [&](const auto& entry) { return entry.first == subPath; }),
                         m_serializable.end());
}

QStringList VTLPersistenceManager::registeredSubPaths() const
{
    std::lock_guard guard(m_lock);
    QStringList paths;
    for (const auto& entry : m_serializable)
        paths << entry.first;
    return paths;
}

bool VTLPersistenceManager::readRegisteredSerializableObjectsFromBaseURL(const QUrl& baseURL, QList<VTLError>* errors)
{
    if (baseURL.isEmpty())
        return false;
    const QList<RegisteredValue> values = readRegisteredSerializableValuesFromBaseURL(baseURL);
    bool ok = true;
    for (const RegisteredValue& value : values) {
        if (value.target.expired() || value.value.isValid())
            continue;
        ok = false;
        if (errors && !value.error.isNull())
            errors->append(value.error);
    }
    applyRegisteredSerializableValues(values);
    forgetRegistrationsOfGoneTargets();
    return ok;
}

void VTLPersistenceManager::forgetRegistrationsOfGoneTargets()
{
    std::lock_guard guard(m_lock);
    m_serializable.erase(std::remove_if(m_serializable.begin(), m_serializable.end(),
                                        [](const auto& e) { return e.second->target.expired(); }),
                         m_serializable.end());
}

bool VTLPersistenceManager::readRegisteredSerializableObjects(QList<VTLError>* errors)
{
    return readRegisteredSerializableObjectsFromBaseURL(baseURL(), errors);
}

QHash<QString, QByteArray> VTLPersistenceManager::snapshotRegisteredSerializableObjects(
    const VTLPersistenceResultHandler& handler)
{
    QList<std::pair<QString, std::shared_ptr<Registration>>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_serializable;
    }
    QHash<QString, QByteArray> snapshot;
    bool anyGone = false;
    for (const auto& [subPath, registration] : registrations) {
        VTLKeyValueObjectPtr target = registration->target.lock();
        if (!target) {
            anyGone = true;
            continue;
        }
        const QVariant value = registration->keyPath.isEmpty() ? VTLVariantFromObject(target)
                                                                : target->valueForKeyPath(registration->keyPath);
        markRegisteredFileRoots(value);
        bool ok = value.isValid() && !value.isNull();
        const QByteArray data = ok ? compactJSON(value, &ok) : QByteArray();
        if (!ok) {
            if (handler)
                handler(false, VTLError::fileSystemObjectSerializationErrorForObjectName(
                                   QStringLiteral("%1.%2").arg(target->className(), registration->keyPath)));
            continue;
        }
        snapshot.insert(subPath, data);
    }
    if (anyGone)
        forgetRegistrationsOfGoneTargets();
    return snapshot;
}

QList<VTLPersistenceManager::RegisteredValue> VTLPersistenceManager::readRegisteredSerializableValuesFromBaseURL(
    const QUrl& baseURL) const
{
    QList<std::pair<QString, std::shared_ptr<Registration>>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_serializable;
    }
    std::stable_sort(registrations.begin(), registrations.end(),
                     [](const auto& a, const auto& b) { return a.second->keyPath < b.second->keyPath; });
    QList<RegisteredValue> values;
    if (baseURL.isEmpty())
        return values;
    for (const auto& [subPath, registration] : registrations) {
        RegisteredValue value;
        value.subPath = subPath;
        value.keyPath = registration->keyPath;
        value.target = registration->target;
        struct stat status;
        value.fileExists = lstat(QFile::encodeName(joined(baseURL.toLocalFile(), subPath)).constData(), &status) == 0;
        value.value = readSerializableObjectBelowBaseURL(baseURL, subPath, &value.error);
        values << value;
    }
    return values;
}

void VTLPersistenceManager::applyRegisteredSerializableValues(const QList<RegisteredValue>& values)
{
    for (const RegisteredValue& value : values) {
        VTLKeyValueObjectPtr target = value.target.lock();
        markRegisteredFileRoots(value.value);
        if (target && value.value.isValid() && !value.keyPath.isEmpty())
            target->setValueForKeyPath(value.keyPath, value.value);
    }
}

void VTLPersistenceManager::writeSnapshot(const QHash<QString, QByteArray>& snapshot, const QUrl& baseURL,
                                          const VTLPersistenceResultHandler& handler)
{
    if (baseURL.isEmpty()) {
        if (handler)
            handler(false, VTLError::fileSystemInvalidArgumentsErrorWithDescription(
                               QStringLiteral("No package to write the registered files into.")));
        return;
    }
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        writeData(it.value(), QUrl::fromLocalFile(joined(baseURL.toLocalFile(), it.key())), handler);
}

void VTLPersistenceManager::writeRegisteredSerializableObjectsToBaseURL(const QUrl& baseURL,
                                                                        const VTLPersistenceResultHandler& handler)
{
    if (baseURL.isEmpty()) {
        writeSnapshot({}, baseURL, handler);
        return;
    }
    writeSnapshot(snapshotRegisteredSerializableObjects(handler), baseURL, handler);
}

void VTLPersistenceManager::writeRegisteredSerializableObjects(const VTLPersistenceResultHandler& handler)
{
    writeRegisteredSerializableObjectsToBaseURL(baseURL(), handler);
}

// ---- Plain files ----

QVariant VTLPersistenceManager::readSerializableObjectFromURL(const QUrl& url, VTLError* error) const
{
    if (url.isEmpty())
        return {};
    const QFileInfo info(url.toLocalFile());
    return readSerializableObjectBelowBaseURL(QUrl::fromLocalFile(info.path()), info.fileName(), error);
}

QVariant VTLPersistenceManager::readSerializableObjectBelowBaseURL(const QUrl& baseURL, const QString& relativePath,
                                                                   VTLError* error) const
{
    int err = 0;
    const QByteArray data =
        VTLFileSysReadFileBelowRoot(baseURL.toLocalFile(), relativePath, &err, kMaximumPackageFileSize);
    if (data.isNull()) {
        VTLError::set(error, packageFileError(relativePath, err));
        return {};
    }
    return valueFromJSONData(data, error, relativePath);
}

void VTLPersistenceManager::writeSerializableObject(const QVariant& object, const QUrl& url,
                                                    const VTLPersistenceResultHandler& handler)
{
    if (!object.isValid() || url.isEmpty())
        return;
    bool ok = false;
    const QByteArray data = compactJSON(object, &ok);
    if (!ok) {
        if (handler)
            handler(false, VTLError::fileSystemObjectSerializationErrorForObjectName(object.toString()));
        return;
    }
    writeData(data, url, handler);
}

QByteArray VTLPersistenceManager::readDataFromURL(const QUrl& url, VTLError* error) const
{
    // Never through a link standing at the file's place.
    const QFileInfo info(url.toLocalFile());
    int err = 0;
    const QByteArray data = VTLFileSysReadFileBelowRoot(info.path(), info.fileName(), &err, kMaximumPackageFileSize);
    if (data.isNull())
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(shownPath(info.filePath()))));
    return data;
}

QString VTLPersistenceManager::shownPath(const QString& path) const
{
    // A file of the temporary package is the user's package's file to the user.
    std::lock_guard guard(m_lock);
    if (!m_saveStaging.isEmpty() && pathIsInside(path, m_saveStaging))
        return m_saveDestination + cleanPath(path).mid(cleanPath(m_saveStaging).size());
    return path;
}

bool VTLPersistenceManager::isHeldBackTarget(const QString& path) const
{
    for (const QString& root : m_heldBackRoots)
        if (pathIsInside(path, root))
            return true;
    return false;
}

void VTLPersistenceManager::performWrite(const QByteArray& data, const QString& path,
                                         const VTLPersistenceResultHandler& handler) const
{
    // The same bytes again (every loaded page is written at every save) leave the file alone: its
    // time stays, so the next save links it instead of copying it, and no sync is spent on it. In
    // a folder that moves in from the old package, the file to compare may be the old package's.
    const QString twin = movedTwinOfWrite(path);
    const QString destinationPath = shownPath(path);
    const bool intoSave = destinationPath != path;
    // What an earlier save left at the destination is known without reading it again, as long as
    // the file there is still that one.
    if (intoSave && !twin.isEmpty() && fileIdentity(path).size < 0) {
        std::lock_guard guard(m_lock);
        const auto known = m_packageFiles.constFind(twin);
        if (known != m_packageFiles.cend() && known->first == data && known->second == fileIdentity(twin)) {
            if (handler)
                handler(true, VTLError());
            return;
        }
    }
    const auto remember = [&](const QString& standing) {
        if (!intoSave)
            return;
        std::lock_guard guard(m_lock);
        m_packageFiles.insert(destinationPath, {data, fileIdentity(standing)});
    };
    if (holdsBytes(path, data) || (!twin.isEmpty() && holdsBytes(twin, data))) {
        remember(holdsBytes(path, data) ? path : twin);
        if (handler)
            handler(true, VTLError());
        return;
    }
    // Inside a package (the base, or a save's temporary package) no folder on the way may be a
    // link: the write would land outside it.
    QString packageRoot;
    {
        std::lock_guard guard(m_lock);
        if (!m_saveStaging.isEmpty() && pathIsInside(path, m_saveStaging))
            packageRoot = m_saveStaging;
        else if (!m_baseURL.isEmpty() && pathIsInside(path, m_baseURL.toLocalFile()))
            packageRoot = m_baseURL.toLocalFile();
    }
    if (!packageRoot.isEmpty()) {
        QString walked = cleanPath(packageRoot);
        const QStringList parts = cleanPath(path).mid(walked.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < parts.size(); ++i) {
            walked += QLatin1Char('/') + parts[i];
            struct stat status;
            if (lstat(QFile::encodeName(walked).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
                if (handler)
                    handler(false, VTLError::fileSystemPOSIXErrorWithErrno(ELOOP, QUrl::fromLocalFile(shownPath(walked))));
                return;
            }
        }
    }
    const QString folder = QFileInfo(path).path();
    if (!VTLFileSysDirectoryExistsAtPath(folder, true)) {
        if (handler)
            handler(false, VTLError::fileSystemDirectoryNotFoundErrorForURL(QUrl::fromLocalFile(folder)));
        return;
    }
    // Written aside and renamed into place: a reader or a crash never sees half a file, a hard
    // link of the old file elsewhere (the previous package) keeps its content, and a symbolic
    // link at the file's place is replaced, never written through.
    // Into a save's temporary package, past the first few files, one sync of the file system
    // before the exchange covers them all: thousands of changed pages cost one sync, not one each.
    bool sync = true;
    {
        std::lock_guard guard(m_lock);
        if (!m_saveStaging.isEmpty() && pathIsInside(path, m_saveStaging) && ++m_saveSyncedWrites > kSyncedWritesPerSave) {
            sync = false;
            m_saveWroteUnsyncedData = true;
        } else if (!m_syncsBaseWrites && pathIsInside(path, m_baseURL.toLocalFile())) {
            sync = false;
        }
    }
    int err = 0;
    if (!VTLFileSysWriteFileAtomically(path, data, &err, sync)) {
        if (handler)
            handler(false, VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(shownPath(path))));
        return;
    }
    remember(path);
    if (handler)
        handler(true, VTLError());
}

QString VTLPersistenceManager::movedTwinOfWrite(const QString& path) const
{
    QString staging, destination;
    QStringList moved;
    QSet<QString> removed;
    {
        std::lock_guard guard(m_lock);
        if (m_saveMoved.isEmpty())
            return {};
        staging = m_saveStaging;
        destination = m_saveDestination;
        moved = m_saveMoved;
        removed = m_saveRemoved;
    }
    const QString clean = cleanPath(path);
    if (staging.isEmpty() || !pathIsInside(clean, staging) || clean == staging)
        return {};
    const QString relative = clean.mid(staging.size() + 1);
    for (const QString& sub : moved) {
        if (relative == sub || !pathIsInside(relative, sub))
            continue;
        // Built items (and everything below them) are the new package's; removed ones are gone.
        QString item = sub;
        const QStringList components = relative.mid(sub.size() + 1).split(QLatin1Char('/'));
        for (int i = 0; i < components.size(); ++i) {
            item += QLatin1Char('/') + components[i];
            if (removed.contains(item))
                return {};
            struct stat built, old;
            if (lstat(QFile::encodeName(joined(staging, item)).constData(), &built) == 0 &&
                (i == components.size() - 1 || !S_ISDIR(built.st_mode) ||
                 lstat(QFile::encodeName(joined(destination, item)).constData(), &old) != 0 || !S_ISDIR(old.st_mode)))
                return {};
        }
        return joined(destination, relative);
    }
    return {};
}

void VTLPersistenceManager::writeData(const QByteArray& data, const QUrl& url, const VTLPersistenceResultHandler& handler)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty()) {
        if (handler)
            handler(false, VTLError::fileSystemInvalidArgumentsErrorWithDescription(QStringLiteral("No file to write.")));
        return;
    }
    {
        std::lock_guard guard(m_writeLock);
        if (m_asyncCopyingActive && isHeldBackTarget(path)) {
            // Runs, and tells its handler, once the copies into that package have ended.
            m_heldWrites.append(std::make_shared<HeldWrite>(HeldWrite{data, path, handler}));
            return;
        }
    }
    performWrite(data, path, handler);
}

bool VTLPersistenceManager::deleteFile(const QUrl& url, VTLError* error)
{
    (void)error;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !VTLFileSysFileExistsAtPath(path))
        return false;
    return VTLFileSysSafeDeleteFileAtPath(path);
}

bool VTLPersistenceManager::deleteDeprecatedFilesAtTargetURL(const QUrl& url)
{
    const QString root = url.toLocalFile();
    if (root.isEmpty() || !VTLFileSysFileExistsAtPath(root))
        return false;
    QStringList deleted;
    {
        std::lock_guard guard(m_lock);
        deleted = m_filesDeleted;
    }
    bool ok = true;
    for (const QString& relative : deleted) {
        if (!VTLPersistenceIsSafeRelativePath(relative)) {
            ok = false;
            continue;
        }
        const QString path = joined(root, relative);
        // Already gone counts as done: the file is not in the package either way.
        if (VTLFileSysFileExistsAtPath(path))
            ok = deleteFile(QUrl::fromLocalFile(path)) && ok;
    }
    return ok;
}

// ---- Lazily loaded sub-trees ----

std::shared_ptr<VTLPersistenceManager::SubtreeList> VTLPersistenceManager::subtreeList(const QString& identifier,
                                                                                      bool create) const
{
    std::lock_guard guard(m_subtreesLock);
    auto it = m_subtrees.find(identifier);
    if (it != m_subtrees.end())
        return it.value();
    if (!create)
        return nullptr;
    auto list = std::make_shared<SubtreeList>();
    const_cast<VTLPersistenceManager*>(this)->m_subtrees.insert(identifier, list);
    return list;
}

QUrl VTLPersistenceManager::URLForTrashedSubtreeWithPath(const QString& relativePath) const
{
    const QUrl trashes = trashesURL();
    if (trashes.isEmpty() || !VTLPersistenceIsSafeRelativePath(relativePath))
        return {};
    const QFileInfo info(relativePath);
    const QString folder = info.path() == QLatin1String(".") ? QString() : info.path();
    return QUrl::fromLocalFile(
        joined(joined(trashes.toLocalFile(), folder), kVTLPersistenceTrashedSubtreePrefix + info.fileName()));
}

QVariant VTLPersistenceManager::loadSubTreeFromRelativePath(const QString& relativePath,
                                                            const VTLKeyValueObjectPtr& container,
                                                            const QString& keyPath, const QVariant& defaultValue,
                                                            const QString& subtreeIdentifier, const QUrl& baseURL,
                                                            VTLError* error)
{
    if (subtreeIdentifier.isEmpty() || !container || !VTLPersistenceIsSafeRelativePath(relativePath))
        return {};
    auto list = subtreeList(subtreeIdentifier, true);
    const void* identity = container.get();

    const auto reuse = [&]() -> std::optional<QVariant> {
        std::lock_guard guard(list->lock);
        const int own = list->indexMatching(identity, keyPath);
        if (own >= 0) {
            SubtreeEntry& entry = list->entries[own];
            if (entry.relPath != relativePath)
                return QVariant();
            if (entry.unreferenced) {
                entry.unreferenced = false;  // the kept entry becomes the new reference
                return entry.subtree;
            }
            list->entries.append(entry);
            return entry.subtree;
        }
        const int shared = list->indexOfLivePath(relativePath);
        if (shared >= 0) {
            SubtreeEntry entry = list->entries[shared];
            entry.target = container;
            entry.targetIdentity = identity;
            entry.keyPath = keyPath;
            entry.unreferenced = false;
            list->entries.append(entry);
            return entry.subtree;
        }
        return std::nullopt;
    };
    if (auto found = reuse())
        return *found;

    // One reader per file: a second load of the same file waits and then shares the first one's
    // object; loads of different files do not wait for each other.
    std::shared_ptr<std::mutex> fileLock;
    {
        std::lock_guard guard(list->loadsLock);
        auto& slot = list->loads[relativePath];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        fileLock = slot;
    }
    std::lock_guard loadGuard(*fileLock);
    if (auto found = reuse())
        return *found;

    QVariant subtree;
    // Read unchanged from the base's file: that file holds the sub-tree until it changes.
    QString cleanPath;
    FileIdentity cleanFile;
    const QUrl trashed = URLForTrashedSubtreeWithPath(relativePath);
    if (!trashed.isEmpty() && VTLFileSysFileExistsAtPath(trashed.toLocalFile())) {
        subtree = readSerializableObjectFromURL(trashed);
        VTLFileSysSafeDeleteFileAtPath(trashed.toLocalFile());
    } else if (!baseURL.isEmpty()) {
        VTLError readError;
        const QString path = joined(baseURL.toLocalFile(), relativePath);
        const FileIdentity before = fileIdentity(path);
        const quint64 migrations = VTLModelStoredFormReadScope::migrationCount();
        subtree = readSerializableObjectBelowBaseURL(baseURL, relativePath, &readError);
        if (subtree.isValid() && migrations == VTLModelStoredFormReadScope::migrationCount() &&
            before.size >= 0 && fileIdentity(path) == before) {
            cleanPath = path;
            cleanFile = before;
        }
        // A page or article never written has neither its file nor its folder; a file that is
        // there but unusable, or missing from a folder that is there, is damage.
        struct stat status;
        const QString folder = QFileInfo(joined(baseURL.toLocalFile(), relativePath)).path();
        const bool neverWritten = lstat(QFile::encodeName(joined(baseURL.toLocalFile(), relativePath)).constData(), &status) != 0 &&
                                  lstat(QFile::encodeName(folder).constData(), &status) != 0;
        if (!subtree.isValid() && !neverWritten)
            VTLError::set(error, readError);
    }
    if (!subtree.isValid())
        subtree = defaultValue;

    std::lock_guard guard(list->lock);
    SubtreeEntry entry;
    entry.target = container;
    entry.targetIdentity = identity;
    entry.keyPath = keyPath;
    entry.relPath = relativePath;
    entry.subtree = subtree;
    if (const auto root = VTLObjectFromVariant<VTLModelObject>(subtree)) {
        root->setStoredFormRole(VTLModelObject::StoredFormRole::LoadedSubtreeRoot);
        // Clean only after the comparison with its file, on the main thread once the loader (and
        // whatever the container does with a new sub-tree: defaults, repairs) is done. A sub-tree
        // loaded elsewhere stays changed and becomes clean with its first save.
        if (!cleanPath.isEmpty() && VTLDispatchQueue::isMainThread()) {
            entry.verifyAt = root->storedFormChangeCount();
            entry.cleanPath = cleanPath;
            entry.cleanNativePath = QFile::encodeName(cleanPath);
            entry.cleanFile = cleanFile;
            list->toVerify.emplace_back(relativePath, root);
            scheduleSubtreeVerification(list);
        }
    }
    list->entries.append(entry);
    return subtree;
}

void VTLPersistenceManager::scheduleSubtreeVerification(const std::shared_ptr<SubtreeList>& list)
{
    if (list->verifying)
        return;
    list->verifying = true;
    VTLDispatchQueue::main().async([weak = std::weak_ptr<SubtreeList>(list)] {
        if (const auto list = weak.lock())
            verifyLoadedSubtrees(list);
    });
}

void VTLPersistenceManager::verifyLoadedSubtrees(const std::shared_ptr<SubtreeList>& list)
{
    // In slices, so that loading many pages at once never keeps the main thread from its loop long.
    QElapsedTimer slice;
    slice.start();
    QByteArray buffer;
    std::lock_guard guard(list->lock);
    list->verifying = false;
    while (!list->toVerify.empty()) {
        if (slice.elapsed() >= 8) {
            scheduleSubtreeVerification(list);
            return;
        }
        const auto [relPath, weakRoot] = list->toVerify.front();
        list->toVerify.pop_front();
        const auto root = std::dynamic_pointer_cast<VTLModelObject>(weakRoot.lock());
        if (!root)
            continue;
        const QVariant subtree = VTLVariantFromObject(root);
        const int index = list->indexOfLivePath(relPath);
        if (index < 0 || !sameSubtree(list->entries[index].subtree, subtree))
            continue;
        const SubtreeEntry& entry = list->entries[index];
        // Changed since (it is written anyway), or its file changed behind it.
        if (!entry.verifyAt || *entry.verifyAt != root->storedFormChangeCount() ||
            fileIdentity(entry.cleanPath) != entry.cleanFile)
            continue;
        if (!serialiseSubtree(subtree, buffer) || readRegularFile(entry.cleanPath) != buffer ||
            fileIdentity(entry.cleanPath) != entry.cleanFile)
            continue;
        const quint64 at = *entry.verifyAt;
        const QString path = entry.cleanPath;
        const FileIdentity identity = entry.cleanFile;
        for (SubtreeEntry& same : list->entries) {
            if (same.relPath != relPath || same.doNotSave || !sameSubtree(same.subtree, subtree))
                continue;
            same.verifyAt.reset();
            same.cleanAt = at;
            same.cleanPath = path;
            same.cleanNativePath = QFile::encodeName(path);
            same.cleanFile = identity;
        }
        list->written.insert(path, {QByteArray(buffer.constData(), buffer.size()), identity});
    }
}

struct VTLPersistenceManager::SubtreeSaveMarks
{
    struct Mark
    {
        QString relPath;
        QVariant subtree;
        quint64 changeCount = 0;
        QString path;
        FileIdentity file;
    };
    // Counted unchanged and taken from the base, on condition that their files there are still
    // as the marks say (checked on the writing thread: checkSkippedSubtrees).
    struct Skipped
    {
        QString relPath;
        std::weak_ptr<VTLKeyValueObject> root;
        QByteArray nativePath;
        FileIdentity file;
    };
    // Changed sub-trees taken for the base, written there on the saving thread
    // (writeSubtreesIntoBase) in their ticket's order.
    struct Pending
    {
        QString relPath;
        QVariant subtree;
        quint64 changeCount = 0;
        QString path;
        QByteArray bytes;
        quint64 ticket = 0;
        bool unreferenced = false;
    };
    std::weak_ptr<SubtreeList> list;
    std::vector<Mark> marks;
    std::vector<Skipped> skipped;
    std::vector<Pending> pending;
    QString base;
};

QHash<QString, QByteArray> VTLPersistenceManager::snapshotAndSynchronizeLoadedSubtrees(
    const QUrl& baseURL, const QString& subtreeIdentifier, std::shared_ptr<SubtreeSaveMarks>* marks)
{
    QHash<QString, QByteArray> snapshot;
    auto list = subtreeList(subtreeIdentifier, false);
    if (marks)
        marks->reset();
    if (!list)
        return snapshot;
    auto saveMarks = std::make_shared<SubtreeSaveMarks>();
    saveMarks->list = list;
    std::lock_guard guard(list->lock);
    // A change no root could be told for may lie in any sub-tree.
    // Every entry then counts as changed until a save writes it (a failed save included).
    const quint64 unplaced = VTLModelUnplacedChangeCount();
    if (unplaced != list->unplacedSeen) {
        for (SubtreeEntry& entry : list->entries)
            entry.cleanAt.reset();
        list->unplacedSeen = unplaced;
    }
    // One file per path (entries sharing a file share its object): the first entry of each path,
    // found by sorting indexes, which costs no allocation per entry.
    std::vector<int> order;
    order.reserve(size_t(list->entries.size()));
    for (int i = 0; i < list->entries.size(); ++i) {
        const SubtreeEntry& entry = list->entries[i];
        if (!entry.doNotSave && VTLPersistenceIsSafeRelativePath(entry.relPath))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return list->entries[a].relPath < list->entries[b].relPath; });
    std::vector<int> firsts;
    firsts.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || list->entries[order[k]].relPath != list->entries[order[k - 1]].relPath)
            firsts.push_back(order[k]);
    std::sort(firsts.begin(), firsts.end());
    // An unchanged sub-tree whose file in the base is as the last save (or the load) found it is
    // neither serialised nor written: the base holds it, and the save takes it from there.
    const QString base = baseURL.isEmpty() ? QString() : joinedBase(baseURL.toLocalFile());
    saveMarks->base = base;
    // The files of unchanged entries are checked later, off the main thread (500 stats cost
    // milliseconds on a busy machine).
    const auto unchanged = [&](const SubtreeEntry& entry, const VTLModelObject* root) {
        return entryCountsAsUnchanged(entry, root, base, false);
    };
    std::vector<QByteArray> bytes(size_t(firsts.size()));
    std::vector<char> serialised(size_t(firsts.size()), 0);
    std::vector<quint64> counts(size_t(firsts.size()), 0);
    // Pages are serialised into one reused buffer and compared with what was last written: an
    // unchanged page shares the earlier bytes, so only changed pages cost new memory.
    QByteArray buffer;
    buffer.reserve(1 << 16);
    for (int k = 0; k < int(firsts.size()); ++k) {
        const SubtreeEntry& entry = list->entries[firsts[k]];
        const auto root = VTLObjectFromVariant<VTLModelObject>(entry.subtree);
        if (unchanged(entry, root.get())) {
            saveMarks->skipped.push_back({entry.relPath, root, entry.cleanNativePath, entry.cleanFile});
            continue;
        }
        counts[size_t(k)] = root ? root->storedFormChangeCount() : 0;
        bool ok = serialiseSubtree(entry.subtree, buffer);
        if (ok) {
            const auto known = baseURL.isEmpty() ? list->written.cend()
                                                 : list->written.constFind(joined(baseURL.toLocalFile(), entry.relPath));
            bytes[size_t(k)] = known != list->written.cend() && known->first == buffer
                                   ? known->first
                                   : QByteArray(buffer.constData(), buffer.size());
        }
        serialised[size_t(k)] = ok;
    }
    QSet<QString> onDisk;
    for (int k = 0; k < int(firsts.size()); ++k) {
        if (!serialised[size_t(k)])
            continue;
        const SubtreeEntry& entry = list->entries[firsts[k]];
        const QString& relPath = entry.relPath;
        snapshot.insert(relPath, bytes[size_t(k)]);
        if (baseURL.isEmpty())
            continue;
        // Into the working copy only what changed since the last write there; the writes
        // themselves wait for the saving thread, in the order of the tickets taken here.
        const QString path = joined(baseURL.toLocalFile(), relPath);
        const auto known = list->written.constFind(path);
        if (known != list->written.cend() && known->first == bytes[size_t(k)] && known->second == fileIdentity(path)) {
            onDisk.insert(relPath);
            if (!entry.unreferenced)
                saveMarks->marks.push_back({relPath, entry.subtree, counts[size_t(k)], path, known->second});
            continue;
        }
        saveMarks->pending.push_back({relPath, entry.subtree, counts[size_t(k)], path, bytes[size_t(k)],
                                      list->order.ticket(), entry.unreferenced});
    }
    // Entries kept after a failed write-back leave once their data is really on disk.
    removeWrittenUnreferencedEntries(*list, onDisk);
    if (marks)
        *marks = std::move(saveMarks);
    else
        writeSubtreesIntoBase(saveMarks, *list, true);  // nobody to carry them: written now
    return snapshot;
}

void VTLPersistenceManager::removeWrittenUnreferencedEntries(SubtreeList& list, const QSet<QString>& onDisk)
{
    if (onDisk.isEmpty())
        return;
    for (int i = list.entries.size() - 1; i >= 0; --i)
        if (list.entries[i].unreferenced && onDisk.contains(list.entries[i].relPath))
            list.entries.removeAt(i);
}

void VTLPersistenceManager::writeSubtreesIntoBase(const std::shared_ptr<SubtreeSaveMarks>& marks)
{
    const auto list = marks ? marks->list.lock() : nullptr;
    if (list)
        writeSubtreesIntoBase(marks, *list, false);
}

void VTLPersistenceManager::writeSubtreesIntoBase(const std::shared_ptr<SubtreeSaveMarks>& marks, SubtreeList& list,
                                                  bool listLocked)
{
    // The writes take only the order's lock, so the main thread is not kept from the list while
    // the saving thread writes; the bookkeeping takes the list's.
    std::vector<std::pair<const SubtreeSaveMarks::Pending*, FileIdentity>> done;
    for (const SubtreeSaveMarks::Pending& pending : marks->pending) {
        FileIdentity file;
        const auto outcome = list.order.run(cleanPath(pending.path), pending.ticket, [&] {
            bool success = false;
            performWrite(pending.bytes, pending.path, [&](bool ok, const VTLError&) { success = ok; });
            if (success)
                file = fileIdentity(pending.path);
            return success;
        });
        // Superseded: newer bytes (an unload) or a deletion came first, and this entry stays
        // changed. Failed: it stays changed too, and the next save writes it again.
        if (outcome == VTLOrderedFileWrites::Outcome::Done)
            done.emplace_back(&pending, file);
    }
    const auto record = [&] {
        QSet<QString> onDisk;
        for (const auto& [pending, file] : done) {
            list.written.insert(pending->path, {pending->bytes, file});
            onDisk.insert(pending->relPath);
            if (!pending->unreferenced)
                marks->marks.push_back({pending->relPath, pending->subtree, pending->changeCount, pending->path, file});
        }
        removeWrittenUnreferencedEntries(list, onDisk);
    };
    if (listLocked) {
        record();
    } else {
        std::lock_guard guard(list.lock);
        record();
    }
    marks->pending.clear();
}

bool VTLPersistenceManager::entryCountsAsUnchanged(const SubtreeEntry& entry, const VTLModelObject* root, const QString& base,
                                                   bool checkFile)
{
    // cleanPath is joined(base, relPath): compared by its parts, without making the path again.
    const qsizetype baseSize = base.size();
    return !entry.unreferenced && root && entry.cleanAt && *entry.cleanAt == root->storedFormChangeCount() &&
           !base.isEmpty() && entry.cleanPath.size() == baseSize + 1 + entry.relPath.size() &&
           entry.cleanPath.startsWith(base) && entry.cleanPath.at(baseSize) == QLatin1Char('/') &&
           QStringView(entry.cleanPath).mid(baseSize + 1) == entry.relPath &&
           (!checkFile || fileIdentity(entry.cleanNativePath.constData()) == entry.cleanFile);
}

bool VTLPersistenceManager::loadedSubtreesAwaitVerification(const QString& subtreeIdentifier) const
{
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return false;
    std::lock_guard guard(list->lock);
    return !list->toVerify.empty();
}

QStringList VTLPersistenceManager::loadedSubtreesWithUnreportedChanges(const QUrl& baseURL,
                                                                      const QString& subtreeIdentifier) const
{
    QStringList missed;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list || baseURL.isEmpty())
        return missed;
    std::lock_guard guard(list->lock);
    // A change no root could be told for makes every entry count as changed at the next save.
    if (VTLModelUnplacedChangeCount() != list->unplacedSeen)
        return missed;
    const QString base = joinedBase(baseURL.toLocalFile());
    QByteArray buffer;
    for (const SubtreeEntry& entry : list->entries) {
        const auto root = VTLObjectFromVariant<VTLModelObject>(entry.subtree);
        if (entry.doNotSave || !entryCountsAsUnchanged(entry, root.get(), base, true))
            continue;
        if (!serialiseSubtree(entry.subtree, buffer) || readRegularFile(entry.cleanPath) != buffer)
            missed.append(entry.relPath);
    }
    missed.removeDuplicates();
    return missed;
}

void VTLPersistenceManager::checkSkippedSubtrees(const std::shared_ptr<SubtreeSaveMarks>& marks,
                                                 QHash<QString, QByteArray>* snapshot)
{
    if (!marks || !snapshot || marks->skipped.empty())
        return;
    std::vector<const SubtreeSaveMarks::Skipped*> behind;
    {
        // A file found as its mark says at the last check, in a folder nobody changed since, is
        // still so: only the others are looked at.
        QSet<QString> folders;
        for (const SubtreeSaveMarks::Skipped& skipped : marks->skipped)
            folders.insert(skipped.relPath.left(skipped.relPath.indexOf(QLatin1Char('/'))));
        QStringList subPaths(folders.cbegin(), folders.cend());
        subPaths.sort();
        const QString key = marks->base + QLatin1Char('\n') + subPaths.join(QLatin1Char('\n'));
        std::lock_guard guard(m_recordLock);
        // Records of an earlier working copy (before a revert) watch nothing anybody needs.
        for (auto it = m_skippedChecks.begin(); it != m_skippedChecks.end();)
            it = it.key().startsWith(marks->base + QLatin1Char('\n')) ? std::next(it) : m_skippedChecks.erase(it);
        SkippedCheck& check = m_skippedChecks[key];
        VTLFolderChangeRecord::Changes changes;
        if (check.record)
            changes = check.record->takeChanges();
        if (!check.record || changes.worthRenewing) {
            // Every file is looked at this time; the record starts before the look.
            check.record = std::make_shared<VTLFolderChangeRecord>(marks->base, subPaths);
            changes = {};
        }
        QHash<QByteArray, FileIdentity> verified;
        for (const SubtreeSaveMarks::Skipped& skipped : marks->skipped) {
            const auto known = check.verified.constFind(skipped.nativePath);
            const bool asChecked =
                known != check.verified.cend() && known.value() == skipped.file &&
                changes.treeIsUnchanged(QFile::encodeName(skipped.relPath.left(skipped.relPath.lastIndexOf(QLatin1Char('/')))));
            if (asChecked || fileIdentity(skipped.nativePath.constData()) == skipped.file)
                verified.insert(skipped.nativePath, skipped.file);
            else
                behind.push_back(&skipped);
        }
        check.verified = std::move(verified);
    }
    if (behind.empty())
        return;
    // A file changed behind its sub-tree: the sub-tree is written again, as it is now (the model
    // belongs to the main thread, which turns its event loop while a save writes).
    const auto rewrite = [&] {
        const auto list = marks->list.lock();
        if (!list)
            return;
        std::lock_guard guard(list->lock);
        QByteArray buffer;
        for (const SubtreeSaveMarks::Skipped* skipped : behind) {
            const auto root = std::dynamic_pointer_cast<VTLModelObject>(skipped->root.lock());
            if (!root)
                continue;
            const QVariant subtree = VTLVariantFromObject(root);
            for (SubtreeEntry& entry : list->entries) {
                if (entry.relPath == skipped->relPath && sameSubtree(entry.subtree, subtree)) {
                    entry.cleanAt.reset();
                    entry.verifyAt.reset();
                }
            }
            const quint64 count = root->storedFormChangeCount();
            if (!serialiseSubtree(subtree, buffer))
                continue;
            const QByteArray bytes(buffer.constData(), buffer.size());
            snapshot->insert(skipped->relPath, bytes);
            const QString path = joined(marks->base, skipped->relPath);
            bool written = false;
            list->order.run(cleanPath(path), list->order.ticket(), [&] {
                writeData(bytes, QUrl::fromLocalFile(path), [&](bool ok, const VTLError&) { written = ok; });
                return written;
            });
            if (!written)
                continue;
            const FileIdentity file = fileIdentity(path);
            list->written.insert(path, {bytes, file});
            marks->marks.push_back({skipped->relPath, subtree, count, path, file});
        }
    };
    if (VTLDispatchQueue::isMainThread())
        rewrite();
    else
        VTLDispatchQueue::main().sync(rewrite);
}

void VTLPersistenceManager::confirmSavedSubtrees(const std::shared_ptr<SubtreeSaveMarks>& marks)
{
    const auto list = marks ? marks->list.lock() : nullptr;
    if (!list)
        return;
    std::lock_guard guard(list->lock);
    for (const SubtreeSaveMarks::Mark& mark : marks->marks) {
        for (SubtreeEntry& entry : list->entries) {
            if (entry.relPath != mark.relPath || entry.doNotSave || !sameSubtree(entry.subtree, mark.subtree))
                continue;
            entry.verifyAt.reset();
            entry.cleanAt = mark.changeCount;
            entry.cleanPath = mark.path;
            entry.cleanNativePath = QFile::encodeName(mark.path);
            entry.cleanFile = mark.file;
        }
    }
}

QHash<QString, QByteArray> VTLPersistenceManager::snapshotLoadedSubtrees(const QString& subtreeIdentifier) const
{
    QHash<QString, QByteArray> snapshot;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return snapshot;
    std::lock_guard guard(list->lock);
    for (const SubtreeEntry& entry : list->entries) {
        if (entry.doNotSave || snapshot.contains(entry.relPath) || !VTLPersistenceIsSafeRelativePath(entry.relPath))
            continue;
        bool ok = false;
        const QByteArray data = compactJSON(entry.subtree, &ok);
        if (ok)
            snapshot.insert(entry.relPath, data);
    }
    return snapshot;
}

bool VTLPersistenceManager::synchronizeEntry(SubtreeList& list, SubtreeEntry& entry, const QUrl& baseURL, bool* writtenNow)
{
    *writtenNow = false;
    if (baseURL.isEmpty() || entry.relPath.isEmpty() || !VTLPersistenceIsSafeRelativePath(entry.relPath))
        return false;
    bool ok = false;
    const QByteArray data = compactJSON(entry.subtree, &ok);
    if (!ok)
        return false;
    const QString path = joined(baseURL.toLocalFile(), entry.relPath);
    bool held = false;
    {
        std::lock_guard guard(m_writeLock);
        held = m_asyncCopyingActive && isHeldBackTarget(path);
    }
    if (held) {
        writeData(data, QUrl::fromLocalFile(path), {});
        return true;  // goes into the package being saved once its copies have ended
    }
    // After a save's write of older bytes taken before, never before it (see VTLOrderedFileWrites).
    const quint64 ticket = list.order.ticket();
    bool success = false;
    list.order.run(cleanPath(path), ticket, [&] {
        writeData(data, QUrl::fromLocalFile(path), [&](bool written, const VTLError&) { success = written; });
        return success;
    });
    *writtenNow = success;
    return success;
}

bool VTLPersistenceManager::unloadSubtreeForContainerElement(const VTLKeyValueObjectPtr& container,
                                                             const QString& keyPath, const QString& subtreeIdentifier,
                                                             const QUrl& baseURL)
{
    if (subtreeIdentifier.isEmpty() || !container)
        return false;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return false;
    std::lock_guard guard(list->lock);
    const int index = list->indexMatching(container.get(), keyPath);
    if (index < 0)
        return false;
    SubtreeEntry entry = list->entries.takeAt(index);
    const bool stillHeld = std::any_of(list->entries.begin(), list->entries.end(), [&](const SubtreeEntry& other) {
        return !other.unreferenced && sameSubtree(other.subtree, entry.subtree);
    });
    if (!entry.doNotSave && !stillHeld) {
        bool writtenNow = false;
        if (!synchronizeEntry(*list, entry, baseURL, &writtenNow) || !writtenNow) {
            // Kept so that the data is not lost: a later load or save still has it.
            entry.unreferenced = true;
            list->entries.append(entry);
        }
    }
    return stillHeld;
}

void VTLPersistenceManager::synchronizeLoadedSubtreesWithBaseURL(const QUrl& baseURL, const QString& subtreeIdentifier)
{
    if (subtreeIdentifier.isEmpty())
        return;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return;
    std::lock_guard guard(list->lock);
    QHash<QString, QVariant> written;
    for (int i = 0; i < list->entries.size();) {
        SubtreeEntry& entry = list->entries[i];
        if (entry.doNotSave || entry.relPath.isEmpty() ||
            (written.contains(entry.relPath) && sameSubtree(written.value(entry.relPath), entry.subtree))) {
            ++i;
            continue;
        }
        bool writtenNow = false;
        const bool ok = synchronizeEntry(*list, entry, baseURL, &writtenNow);
        if (ok && !written.contains(entry.relPath))
            written.insert(entry.relPath, entry.subtree);
        // An entry kept after a failed write-back leaves once its data is really on disk.
        if (entry.unreferenced && writtenNow) {
            list->entries.removeAt(i);
            continue;
        }
        ++i;
    }
}

void VTLPersistenceManager::deleteSubtreeFromRelativePath(const QString& relativePath,
                                                          const VTLKeyValueObjectPtr& container, const QString& keyPath,
                                                          const QString& subtreeIdentifier, const QString& targetPath)
{
    if (subtreeIdentifier.isEmpty() || !VTLPersistenceIsSafeRelativePath(relativePath))
        return;
    std::optional<SubtreeEntry> removed;
    auto list = subtreeList(subtreeIdentifier, false);
    quint64 ticket = 0;
    if (list) {
        std::lock_guard guard(list->lock);
        ticket = list->order.ticket();
        const int index = container ? list->indexMatching(container.get(), keyPath) : -1;
        if (index >= 0) {
            removed = list->entries.at(index);
            list->entries.erase(std::remove_if(list->entries.begin(), list->entries.end(),
                                               [&](const SubtreeEntry& e) { return e.matches(container.get(), keyPath); }),
                                list->entries.end());
        }
        for (SubtreeEntry& entry : list->entries)
            if (entry.relPath == relativePath)
                entry.doNotSave = true;
    }
    if (targetPath.isEmpty())
        return;
    // The file must be the relative path inside some package: its folder (the page's or article's
    // own) is removed, never anything above it.
    const QString file = cleanPath(targetPath);
    const QString relative = cleanPath(relativePath);
    if (!file.endsWith(QLatin1Char('/') + relative))
        return;
    const QString folder = QFileInfo(file).path();
    if (!pathIsInside(folder, file.left(file.size() - relative.size() - 1)) || QFileInfo(relative).path() == QLatin1String("."))
        return;

    const auto moveToTrash = [&] {
        const QUrl trashed = URLForTrashedSubtreeWithPath(relativePath);
        if (!trashed.isEmpty() && VTLFileSysDirectoryExistsAtPath(QFileInfo(trashed.toLocalFile()).path(), true)) {
            if (VTLFileSysFileExistsAtPath(file)) {
                VTLFileSysMoveFile(file, trashed.toLocalFile(), true);
            } else if (removed) {
                bool ok = false;
                const QByteArray data = compactJSON(removed->subtree, &ok);
                if (ok)
                    performWrite(data, trashed.toLocalFile(), {});  // the trash lies in the working copy
            }
        }
        VTLFileSysSafeDeleteFileAtPath(folder);
        return true;
    };
    // A save still to write this file's earlier bytes must not bring it back.
    if (list)
        list->order.run(file, ticket, moveToTrash);
    else
        moveToTrash();
}

void VTLPersistenceManager::migrateSubTreeForContainerElement(const VTLKeyValueObjectPtr& container,
                                                              const QString& keyPath, const QString& subtreeIdentifier,
                                                              const QString& relativePath)
{
    if (subtreeIdentifier.isEmpty() || !container || !VTLPersistenceIsSafeRelativePath(relativePath))
        return;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return;
    std::lock_guard guard(list->lock);
    const int index = list->indexMatching(container.get(), keyPath);
    if (index < 0)
        return;
    SubtreeEntry copy = list->entries.at(index);
    copy.relPath = relativePath;
    list->entries.append(copy);
}

int VTLPersistenceManager::loadedSubtreeEntryCount(const QString& subtreeIdentifier) const
{
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return 0;
    std::lock_guard guard(list->lock);
    return list->entries.size();
}

void VTLPersistenceManager::discardLoadedSubtrees()
{
    QHash<QString, std::shared_ptr<SubtreeList>> lists;
    {
        std::lock_guard guard(m_subtreesLock);
        lists = m_subtrees;
    }
    for (const auto& list : lists) {
        std::lock_guard guard(list->lock);
        list->entries.clear();
    }
}

// ---- Per-user data ----

QString VTLPersistenceManager::directoryForUserData()
{
    return QStringLiteral("user-data/") + loginName();
}

void VTLPersistenceManager::registerObjectForUserData(const std::weak_ptr<const void>& owner, UserDataProvider provider,
                                                      const QString& identifier)
{
    if (owner.expired() || !provider || identifier.isEmpty())
        return;
    auto registration = std::make_shared<UserDataRegistration>(UserDataRegistration{owner, std::move(provider)});
    std::lock_guard guard(m_lock);
    m_userData.insert(identifier, registration);
}

void VTLPersistenceManager::deregisterObjectForUserDataWithIdentifier(const QString& identifier)
{
    std::lock_guard guard(m_lock);
    m_userData.remove(identifier);
}

void VTLPersistenceManager::requestAndStoreUserDataAtURL(const QUrl& packageURL)
{
    QHash<QString, std::shared_ptr<UserDataRegistration>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_userData;
    }
    QStringList gone;
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        std::shared_ptr<const void> owner = it.value()->owner.lock();
        if (!owner) {
            gone << it.key();
            continue;
        }
        const QByteArray data = it.value()->provider(it.key());
        if (!data.isNull())
            storeUserData(data, it.key(), packageURL);
    }
    std::lock_guard guard(m_lock);
    for (const QString& identifier : gone)
        if (m_userData.value(identifier) == registrations.value(identifier))
            m_userData.remove(identifier);
}

QHash<QString, QByteArray> VTLPersistenceManager::snapshotUserData()
{
    QHash<QString, std::shared_ptr<UserDataRegistration>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_userData;
    }
    QHash<QString, QByteArray> snapshot;
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        std::shared_ptr<const void> owner = it.value()->owner.lock();
        if (!owner)
            continue;
        const QByteArray data = it.value()->provider(it.key());
        if (!data.isNull())
            snapshot.insert(it.key(), data);
    }
    return snapshot;
}

void VTLPersistenceManager::storeUserDataSnapshot(const QHash<QString, QByteArray>& snapshot, const QUrl& packageURL)
{
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        storeUserData(it.value(), it.key(), packageURL);
}

bool VTLPersistenceManager::storeUserData(const QByteArray& data, const QString& identifier, const QUrl& packageURL)
{
    if (data.isNull() || !VTLPersistenceIsSafePathComponent(identifier) || packageURL.isEmpty())
        return false;
    const QString path = joined(joined(packageURL.toLocalFile(), directoryForUserData()), identifier);
    // Into a package being saved the write waits for the copy of "user-data/", which would
    // otherwise replace the fresh file with the working copy's older one.
    bool success = false;
    bool called = false;
    writeData(data, QUrl::fromLocalFile(path), [&](bool ok, const VTLError&) {
        success = ok;
        called = true;
    });
    return called ? success : true;
}

QByteArray VTLPersistenceManager::loadUserDataWithIdentifier(const QString& identifier, const QUrl& packageURL) const
{
    if (!VTLPersistenceIsSafePathComponent(identifier) || packageURL.isEmpty())
        return {};
    return readDataFromURL(QUrl::fromLocalFile(joined(joined(packageURL.toLocalFile(), directoryForUserData()), identifier)));
}

// ---- Propagation ----

void VTLPersistenceManager::registerSubPathForStoragePropagation(const QString& subPath)
{
    if (subPath.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    if (!m_managedSubPaths.contains(subPath))
        m_managedSubPaths.append(subPath);
}

void VTLPersistenceManager::deregisterSubPathForStoragePropagation(const QString& subPath)
{
    std::lock_guard guard(m_lock);
    m_managedSubPaths.removeAll(subPath);
}

QStringList VTLPersistenceManager::managedSubPaths() const
{
    std::lock_guard guard(m_lock);
    return m_managedSubPaths;
}

void VTLPersistenceManager::registerSubPathObserver(const VTLDocumentStoragePropagatedDirectoryObserverPtr& observer,
                                                    const QString& subPath)
{
    if (!observer || subPath.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    auto& list = m_observers[subPath];
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    list.append(observer);
}

void VTLPersistenceManager::deregisterSubPathObserver(const VTLDocumentStoragePropagatedDirectoryObserver* observer,
                                                      const QString& subPath)
{
    std::lock_guard guard(m_lock);
    auto& list = m_observers[subPath];
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& w) {
                                  auto o = w.lock();
                                  return !o || o.get() == observer;
                              }),
               list.end());
}

void VTLPersistenceManager::registerPreviousSavedDocumentURLForSubPathPropagationOptimization(const QUrl& url)
{
    std::lock_guard guard(m_lock);
    m_previousSavedURL = url;
}

VTLPersistenceCopyProgressBlock VTLPersistenceManager::copyProgressUpdateBlock() const
{
    std::lock_guard guard(m_lock);
    return m_progressBlock;
}

void VTLPersistenceManager::setCopyProgressUpdateBlock(VTLPersistenceCopyProgressBlock block)
{
    std::lock_guard guard(m_lock);
    m_progressBlock = std::move(block);
}

QUrl VTLPersistenceManager::beginPackageSave(const QUrl& destination, VTLError* error)
{
    const QString target = cleanPath(destination.toLocalFile());
    if (target.isEmpty() || target == QLatin1String("/")) {
        VTLError::set(error, VTLError::fileSystemInvalidArgumentsErrorWithDescription(QStringLiteral("No package to save into.")));
        return {};
    }
    const QFileInfo info(target);
    const QString staging =
        joined(info.path(), kVTLPersistenceSavingPackagePrefix + info.fileName() + QLatin1Char('_') + VTLUUIDString());
    // One save of a package at a time, across processes: another one's temporary package is not
    // a leftover, and two exchanges would swap each other's packages.
    std::unique_ptr<VTLPackageLock> saveLock = VTLPackageLock::acquire(target, VTLPackageLock::Kind::Save, error);
    if (!saveLock)
        return {};
    // A save that was killed while it moved folders is undone (or finished) first: until then its
    // leftovers may hold parts of the package.
    VTLError recoveryError;
    if (!VTLPackageSaveRecover(target, &recoveryError)) {
        VTLError::set(error, recoveryError);
        return {};
    }
    // Siblings left by a save that was killed are the old or an unfinished package: never the
    // user's, and never a running save's (that one holds the save lock of its package).
    removeLeftoversOfDeadProcesses(info.path(), info.fileName());
    // The new package starts as hard links of the old one: content nobody rewrites is carried
    // over without copying, and every rewrite replaces a link, never the old file's bytes. The
    // propagated folders are left out here: a propagation builds them from the working copy
    // (linking what did not change), and the ones no propagation built are linked at commit when
    // the old package is this document's previous save (otherwise they are not this document's).
    QStringList propagated, carriedOver;
    {
        std::lock_guard guard(m_lock);
        for (const QString& sub : m_managedSubPaths)
            propagated << cleanPath(sub);
        if (cleanPath(m_previousSavedURL.toLocalFile()) == target)
            carriedOver = propagated;
    }
    // Over this document's previous save, its other folders move into the new package at commit
    // (journaled, as the propagated ones): a few renames instead of a link per file.
    const QStringList movedWhole =
        carriedOver.isEmpty() ? QStringList() : foldersThatMoveWhole(target, QString(), propagated);
    const bool ok = VTLFileSysDirectoryExistsAtPath(staging, true) &&
                    (!VTLFileSysFileExistsAtPath(target) || linkTree(target, staging, QString(), propagated + movedWhole));
    if (!ok) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(staging)));
        return {};
    }
    struct stat stagingStatus;
    if (lstat(QFile::encodeName(staging).constData(), &stagingStatus) != 0) {
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(staging)));
        return {};
    }
    std::lock_guard guard(m_lock);
    m_saveLock = std::move(saveLock);
    m_saveStagingDevice = stagingStatus.st_dev;
    m_saveStagingInode = stagingStatus.st_ino;
    m_saveDestination = target;
    m_saveStaging = staging;
    m_saveCarriedOver = carriedOver;
    m_saveLeftOut = propagated;
    m_saveMoved = movedWhole;
    m_saveRemoved.clear();
    m_saveWroteUnsyncedData = false;
    m_saveSyncedWrites = 0;
    return QUrl::fromLocalFile(staging);
}

bool VTLPersistenceManager::finishPackageSave(bool commit, VTLError* error)
{
    QString destination, staging;
    QStringList carriedOver, leftOut, moved;
    QSet<QString> removed;
    std::unique_ptr<VTLPackageLock> saveLock;  // released when this returns
    uint64_t stagingDevice = 0, stagingInode = 0;
    bool swapped = false;
    // A save that did not replace the package leaves changes it took from the records untaken
    // (and perhaps half applied): the next save compares everything again.
    const auto dropRecordsUnlessSwapped = qScopeGuard([&] {
        if (swapped)
            return;
        std::lock_guard guard(m_recordLock);
        m_sourceRecord.reset();
        m_packageRecord.reset();
    });
    {
        std::lock_guard guard(m_lock);
        saveLock = std::move(m_saveLock);
        stagingDevice = m_saveStagingDevice;
        stagingInode = m_saveStagingInode;
        destination = m_saveDestination;
        staging = m_saveStaging;
        carriedOver = m_saveCarriedOver;
        leftOut = m_saveLeftOut;
        moved = m_saveMoved;
        removed = m_saveRemoved;
        m_saveDestination.clear();
        m_saveStaging.clear();
        m_saveCarriedOver.clear();
        m_saveLeftOut.clear();
        m_saveMoved.clear();
        m_saveRemoved.clear();
    }
    if (staging.isEmpty())
        return false;
    if (!commit) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        return false;
    }
    // The temporary package must still be the one this save made: one removed meanwhile (and
    // perhaps remade by a write) lacks what was written before, and is never swapped in.
    struct stat stagingStatus;
    if (lstat(QFile::encodeName(staging).constData(), &stagingStatus) != 0 || !S_ISDIR(stagingStatus.st_mode) ||
        uint64_t(stagingStatus.st_dev) != stagingDevice || uint64_t(stagingStatus.st_ino) != stagingInode) {
        const QString name = QFileInfo(destination).fileName();
        VTLError::set(error, VTLError::genericErrorWithDescription(
                                 VTLLocalizedFormat(QStringLiteral("DocumentSaveVanishedDescriptionFmt"),
                                                    QStringLiteral("DocumentLocalizable"), {name}),
                                 VTLLocalizedFormat(QStringLiteral("DocumentSaveVanishedReasonFmt"),
                                                    QStringLiteral("DocumentLocalizable"), {name})));
        VTLLog(QStringLiteral("The temporary package %@ of a save disappeared; nothing was replaced."), staging);
        return false;
    }
    // Propagated folders no propagation built keep their previous content: moved over (with what
    // was written into them for the new package on top), else linked.
    for (const QString& sub : carriedOver) {
        const QString from = joined(destination, sub);
        if (!QFileInfo(from).isDir())
            continue;
        if (folderCanMove(destination, sub, leftOut)) {
            moved << sub;
            continue;
        }
        QStringList skipped = leftOut;
        skipped.removeAll(sub);
        if (!VTLFileSysDirectoryExistsAtPath(joined(staging, sub), true) || !linkTree(destination, staging, sub, skipped)) {
            VTLError::set(error, VTLError::fileSystemHardLinkingFailedErrorWithTargetURL(
                                     QUrl::fromLocalFile(joined(staging, sub)), QUrl::fromLocalFile(from)));
            VTLFileSysSafeDeleteFileAtPath(staging);
            return false;
        }
    }
    // Everything written reaches the disk before the package is switched. Writes through this
    // manager and the copies of a save over the previous save are synced file by file; links,
    // folders and renames are metadata, which the file system's journal commits in order (never
    // the exchange without what came before it). Only the bulk copies of whole folders leave
    // unsynced data.
    if (m_saveWroteUnsyncedData) {
        const FileHandle folder(openFolder(QFile::encodeName(staging)));
        if (folder.isOpen())
            syncfs(folder.fd());
    }
    // Unchanged folders move from the old package into the new one, journaled so that a killed
    // save can be undone; a failure here undoes the moves at once.
    VTLPackageSaveMoves moves(destination, staging);
    for (const QString& sub : moved)
        moves.planFolder(sub, removed);
    if (!moves.perform(error))
        return false;
    if (VTLFileSysFileExistsAtPath(destination)) {
        // One atomic step: the destination is the old package or the new one, never a mix.
        swapped = exchangePaths(staging, destination);
    } else {
        swapped = rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) == 0;
    }
    if (swapped) {
        // The save is on disk when it is reported: the switch itself is committed too.
        const FileHandle parent(openFolder(QFile::encodeName(QFileInfo(destination).path()), true));
        if (parent.isOpen())
            fsync(parent.fd());
        moves.committed();
        // The old package goes once the sync is done: its removal would only slow the sync down.
        if (VTLFileSysFileExistsAtPath(staging))
            VTLFileSysAsynchronousDeleteFileAtPath(staging);
        if (!moves.isEmpty())
            VTLFileSysAsynchronousDeleteFileAtPath(moves.partsPath());
    }
    if (!swapped) {
        const int err = errno;
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(destination)));
        VTLLog(QStringLiteral("Could not replace the package %@: %@"), destination, errnoText(err));
        if (moves.isEmpty())
            VTLFileSysSafeDeleteFileAtPath(staging);
        else
            moves.abandon(nullptr);  // what cannot be undone now stays for recovery
    }
    return swapped;
}

bool VTLPersistenceManager::savePackage(const QUrl& sourceURL, const QUrl& destinationURL,
                                        const VTLPersistenceResultHandler& handler)
{
    bool failed = false;
    const QHash<QString, QByteArray> snapshot = snapshotRegisteredSerializableObjects([&](bool ok, const VTLError& error) {
        if (!ok)
            failed = true;
        if (handler)
            handler(ok, error);
    });
    // A registered file missing from the snapshot would be missing from the package: nothing is saved.
    return !failed && savePackage(snapshot, sourceURL, destinationURL, handler);
}

bool VTLPersistenceManager::savePackage(const QHash<QString, QByteArray>& snapshot, const QUrl& sourceURL,
                                        const QUrl& destinationURL, const VTLPersistenceResultHandler& handler)
{
    std::atomic<bool> failed{false};
    const VTLPersistenceResultHandler collecting = [&](bool ok, const VTLError& error) {
        if (!ok)
            failed = true;
        if (handler)
            handler(ok, error);
    };
    if (!sourceURL.isEmpty() && VTLFileSysPathsAreEqual(sourceURL.toLocalFile(), destinationURL.toLocalFile())) {
        writeSnapshot(snapshot, destinationURL, collecting);
        propagateManagedSubPathsFromBaseURL(sourceURL, destinationURL, collecting);
        return !failed && !m_canceled;
    }
    VTLError error;
    const QUrl staging = beginPackageSave(destinationURL, &error);
    if (staging.isEmpty()) {
        collecting(false, error);
        return false;
    }
    writeSnapshot(snapshot, staging, collecting);
    propagateManagedSubPathsFromBaseURL(sourceURL, destinationURL, collecting);
    const bool commit = !failed && !m_canceled && !m_lastPropagationFailed;
    if (!finishPackageSave(commit, &error)) {
        if (commit)
            collecting(false, error);
        return false;
    }
    return true;
}

void VTLPersistenceManager::fail(const std::shared_ptr<Propagation>& propagation,
                                 const VTLPersistenceResultHandler& handler, const VTLError& error)
{
    propagation->failed = true;
    if (handler)
        handler(false, error);
}

void VTLPersistenceManager::propagateManagedSubPathsFromBaseURL(const QUrl& source, const QUrl& destination,
                                                                const VTLPersistenceResultHandler& handler)
{
    m_canceled = false;
    m_lastPropagationFailed = false;
    auto propagation = std::make_shared<Propagation>();
    propagation->source = cleanPath(source.toLocalFile());
    propagation->destination = cleanPath(destination.toLocalFile());
    propagation->handler = handler;
    m_lastDestinationPath = propagation->destination;

    bool ownsTransaction = false;
    QStringList subPaths;
    {
        std::lock_guard guard(m_lock);
        subPaths = m_managedSubPaths;
        propagation->previousPackage = m_previousSavedURL;
        if (!m_saveStaging.isEmpty() && m_saveDestination == propagation->destination)
            propagation->target = m_saveStaging;
    }
    const bool intoSource = !propagation->source.isEmpty() &&
                            VTLFileSysPathsAreEqual(propagation->source, propagation->destination);
    if (propagation->target.isEmpty() && !intoSource && !propagation->source.isEmpty() &&
        !propagation->destination.isEmpty()) {
        VTLError error;
        propagation->target = cleanPath(beginPackageSave(destination, &error).toLocalFile());
        if (propagation->target.isEmpty())
            fail(propagation, handler, error);
        ownsTransaction = !propagation->target.isEmpty();
    }
    if (propagation->target.isEmpty())
        propagation->target = propagation->destination;
    {
        std::lock_guard guard(m_writeLock);
        m_asyncCopyingActive = true;
        m_heldBackRoots = QStringList{propagation->destination, propagation->target};
        m_heldBackRoots.removeAll(QString());
    }

    if (!propagation->source.isEmpty() && !propagation->destination.isEmpty() && !m_canceled && !propagation->failed) {
        {
            std::lock_guard guard(propagation->lock);
            propagation->active = subPaths.size();
        }
        // Folders saved over their previous save count only the bytes they copy, as they find them.
        for (const QString& subPath : subPaths)
            if (!savesOverPreviousSave(propagation, subPath))
                propagation->bytesToCopy +=
                    VTLFileSysGetDirectorySize(QUrl::fromLocalFile(joined(propagation->source, subPath)));

        for (int i = 0; i < subPaths.size(); ++i) {
            const QString& subPath = subPaths[i];
            if (m_canceled) {
                for (int j = i; j < subPaths.size(); ++j)
                    countOff(propagation);
                break;
            }
            QList<VTLDocumentStoragePropagatedDirectoryObserverPtr> observers;
            {
                std::lock_guard guard(m_lock);
                auto& list = m_observers[subPath];
                list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
                for (const auto& weak : list)
                    if (auto observer = weak.lock())
                        observers << observer;
            }
            const QUrl targetURL = QUrl::fromLocalFile(propagation->target);
            if (!intoSource)
                for (const auto& observer : observers)
                    observer->storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(
                        subPath, QUrl::fromLocalFile(propagation->source), targetURL);
            startSubFolderCopy(propagation, subPath);
            for (const auto& observer : observers) {
                VTLError error;
                observer->storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(subPath, targetURL, &error);
                if (!error.isNull())
                    fail(propagation, handler, error);
            }
        }
    }
    if (propagation->mirror)
        propagation->mirror->seal();
    {
        std::unique_lock guard(propagation->lock);
        if (propagation->active == 0 && !propagation->finalized) {
            guard.unlock();
            finalize(propagation);
            guard.lock();
        }
        propagation->done.wait(guard, [&] { return propagation->finalized; });
    }
    propagation->mirror.reset();  // its callbacks hold the propagation
    {
        std::lock_guard guard(m_writeLock);
        m_asyncCopyingActive = false;
        m_heldBackRoots.clear();
    }
    if (propagation->failed)
        m_lastPropagationFailed = true;
    if (ownsTransaction) {
        VTLError error;
        const bool commit = !m_canceled && !propagation->failed;
        if (!finishPackageSave(commit, &error) && commit) {
            m_lastPropagationFailed = true;
            if (handler)
                handler(false, error);
        }
    }
}

bool VTLPersistenceManager::savesOverPreviousSave(const std::shared_ptr<Propagation>& propagation,
                                                  const QString& subPath) const
{
    const QString previous = cleanPath(propagation->previousPackage.toLocalFile());
    return !previous.isEmpty() && previous == propagation->destination && propagation->target != propagation->destination &&
           QFileInfo(joined(propagation->destination, subPath)).isDir();
}

bool VTLPersistenceManager::reportCopyProgress(const std::shared_ptr<Propagation>& propagation, int64_t grown,
                                               bool finished, const VTLError& error)
{
    propagation->bytesCopied += grown;
    if (!error.isNull())
        propagation->failed = true;  // a file missing from the saved package fails the save
    bool lastOne = false;
    if (finished) {
        std::lock_guard guard(propagation->lock);
        lastOne = propagation->active == 1;
    }
    bool goOn = true;
    if (auto block = copyProgressUpdateBlock()) {
        const int64_t total = lastOne ? propagation->bytesCopied.load() : propagation->bytesToCopy.load();
        goOn = block(propagation->source, propagation->destination, propagation->bytesCopied, total, lastOne, error);
    }
    if (m_canceled)
        goOn = false;
    if (finished)
        countOff(propagation);
    return goOn;
}

void VTLPersistenceManager::startSubFolderCopy(const std::shared_ptr<Propagation>& propagation, const QString& subPath)
{
    const QString from = joined(propagation->source, subPath);
    const QString to = joined(propagation->target, subPath);
    if (from.isEmpty() || to.isEmpty() || VTLFileSysPathsAreEqual(from, to) || !VTLFileSysDirectoryExistsAtPath(from, true)) {
        countOff(propagation);
        return;
    }
    {
        // Built from the working copy now: not carried over from the old package at commit.
        std::lock_guard guard(m_lock);
        if (propagation->target == m_saveStaging)
            m_saveCarriedOver.removeAll(cleanPath(subPath));
    }

    if (savesOverPreviousSave(propagation, subPath)) {
        if (!propagation->mirror) {
            PackageMirror::Callbacks callbacks;
            callbacks.canceled = [this] { return m_canceled.load(); };
            callbacks.willCopy = [propagation](int64_t bytes) { propagation->bytesToCopy += bytes; };
            callbacks.copied = [this, propagation](int64_t bytes, const VTLError& error) {
                if (!reportCopyProgress(propagation, bytes, false, error))
                    m_canceled = true;
            };
            callbacks.finished = [this, propagation](const QStringList& subPaths, const QStringList& removed) {
                {
                    // Known before the held-back writes run (they look where a file will come from).
                    std::lock_guard guard(m_lock);
                    if (propagation->target == m_saveStaging)
                        for (const QString& path : removed)
                            m_saveRemoved.insert(path);
                }
                for (int i = 0; i < subPaths.size(); ++i)
                    reportCopyProgress(propagation, 0, true, VTLError());
            };
            propagation->mirror = std::make_shared<PackageMirror>(
                propagation->source, propagation->destination, propagation->target, m_filesChanged,
                takeRecordedChanges(propagation->source, propagation->destination), callbacks);
        }
        // The folder moves over from the old package when it can; only what differs is built.
        const QString clean = cleanPath(subPath);
        bool overlay = false;
        {
            std::lock_guard guard(m_lock);
            overlay = propagation->target == m_saveStaging && folderCanMove(propagation->destination, clean, m_managedSubPaths);
            if (overlay)
                m_saveMoved << clean;
        }
        propagation->mirror->addSubPath(clean, overlay);
        return;
    }

    auto lastBytes = std::make_shared<std::atomic<int64_t>>(0);
    auto progress = [this, propagation, lastBytes](const QString&, const QString&, uint64_t copied, uint64_t,
                                                   bool finished, const VTLError& error) -> bool {
        return reportCopyProgress(propagation, int64_t(copied) - lastBytes->exchange(int64_t(copied)), finished, error);
    };
    if (propagation->target != propagation->destination)
        m_saveWroteUnsyncedData = true;  // the parallel copy does not sync what it writes
    const bool isAsset = kAssetSubPaths.contains(subPath);
    const QStringList changes = changedFilesBelow(m_filesChanged, subPath);
    VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeListAndCopyOptions(
        from, to, (isAsset ? 6 : 1) | kVTLFileSysCopyOptionRefuseLinks,
        isAsset ? std::optional<QStringList>(changes) : std::nullopt, progress);
}

VTLFolderChangeRecord::Changes VTLPersistenceManager::takeRecordedChanges(const QString& source,
                                                                         const QString& destination)
{
    QStringList subPaths, changedFiles;
    {
        std::lock_guard guard(m_lock);
        for (const QString& subPath : m_managedSubPaths)
            subPaths << cleanPath(subPath);
        changedFiles = m_filesChanged;
    }
    std::lock_guard guard(m_recordLock);
    if (!m_sourceRecord || !m_packageRecord || m_sourceRecord->root() != source || m_packageRecord->root() != destination) {
        // Recorded from now on; this save compares everything, as the record has no past yet.
        m_sourceRecord = std::make_unique<VTLFolderChangeRecord>(source, subPaths);
        m_packageRecord = std::make_unique<VTLFolderChangeRecord>(destination, subPaths);
        return {};
    }
    VTLFolderChangeRecord::Changes changes = m_sourceRecord->takeChanges();
    changes.merge(m_packageRecord->takeChanges());
    if (changes.worthRenewing) {
        // Tracking of a folder was lost (or it appeared): recorded afresh from now on, and this
        // save compares everything, as when the records began.
        m_sourceRecord = std::make_unique<VTLFolderChangeRecord>(source, subPaths);
        m_packageRecord = std::make_unique<VTLFolderChangeRecord>(destination, subPaths);
        return {};
    }
    // Files reported changed are compared even when nothing touched them since the last save.
    for (const QString& file : changedFiles) {
        const QByteArray relative = QFile::encodeName(QDir::cleanPath(file));
        const int slash = relative.lastIndexOf('/');
        if (slash > 0)
            changes.addChanged(relative.left(slash));
    }
    return changes;
}

void VTLPersistenceManager::countOff(const std::shared_ptr<Propagation>& propagation)
{
    bool last = false;
    {
        std::lock_guard guard(propagation->lock);
        if (propagation->active > 0 && --propagation->active == 0)
            last = true;
    }
    if (last)
        finalize(propagation);
}

void VTLPersistenceManager::finalize(const std::shared_ptr<Propagation>& propagation)
{
    QList<std::shared_ptr<HeldWrite>> writes;
    if (m_canceled) {
        std::lock_guard guard(m_writeLock);
        m_heldWrites.clear();
    } else {
        // Held-back writes run in order; the flag drops in the same step so that no later write
        // can slip in before them.
        std::lock_guard guard(m_writeLock);
        writes = m_heldWrites;
        m_heldWrites.clear();
        for (const auto& write : writes)
            performWrite(write->data, write->path, [&](bool ok, const VTLError& error) {
                if (!ok)
                    propagation->failed = true;
                if (write->handler)
                    write->handler(ok, error);
            });
        m_asyncCopyingActive = false;
    }
    std::lock_guard guard(propagation->lock);
    propagation->finalized = true;
    propagation->done.notify_all();
}
