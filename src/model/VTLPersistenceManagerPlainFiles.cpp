// Single files: reading JSON and bytes below a package (never through a link), and the atomic
// writes every other part goes through, held back while a save copies into their package.
#include "model/VTLPersistenceManagerInternal.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLRuntime.h"
#include "model/VTLModelStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes into a save's temporary package synced one by one; the rest are synced together.
constexpr int kSyncedWritesPerSave = 16;

const QString kPackageFileErrorTable = QStringLiteral("DocumentLocalizable");

// The error of a file of a package that cannot be used, naming it by its path in the package
// (never the working copy's or a temporary package's): missing, damaged (why), or made by a newer
// version (what of it this version does not know).
VTLError packageFileError(const QString& shownPath, int err, const QString& detail = QString())
{
    const auto make = [&](const char* description, const char* reason, const QVariantList& reasonArgs) {
        return VTLError::genericErrorWithDescription(
            VTLLocalizedFormat(QString::fromLatin1(description), kPackageFileErrorTable, {shownPath}),
            VTLLocalizedFormat(QString::fromLatin1(reason), kPackageFileErrorTable, reasonArgs));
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

// Why the parsed file holds more than a file may (its object count, or one list's length), else
// an empty string. Walked on the parsed text, before any object is made of it.
QString storedTreeOverBounds(const VTLStoredValue& root)
{
    std::vector<VTLStoredValue> pending{root};
    qint64 objects = 0;
    while (!pending.empty()) {
        const VTLStoredValue value = pending.back();
        pending.pop_back();
        if (value.isObject() && ++objects > kVTLPersistenceMaximumObjectsPerFile)
            return QStringLiteral("it holds more than %1 objects").arg(kVTLPersistenceMaximumObjectsPerFile);
        if (value.isArray() && value.size() > kVTLPersistenceMaximumListEntries)
            return QStringLiteral("one of its lists holds %1 entries, more than the %2 a list may hold")
                .arg(value.size())
                .arg(kVTLPersistenceMaximumListEntries);
        if (value.isObject())
            for (int i = 0; i < value.size(); ++i)
                pending.push_back(value.valueAt(i));
        else if (value.isArray())
            for (const VTLStoredValue element : value)
                pending.push_back(element);
    }
    return {};
}

// A parsed JSON file: an object of its stored class, else a map; an array as a list. A file whose
// root names a class that cannot be made (unknown here, from a newer version, or failing its
// migration) is an error: read as a plain map it would become an empty object, saved over the file.
// The first half, plain data only (any thread): the parsed file, or nullptr with `error` set when
// it is no JSON object or list or holds more than a file may.
std::shared_ptr<const VTLStoredDocument> parsedJSONData(const QByteArray& data, VTLError* error, const QString& shownPath)
{
    auto document = std::make_shared<const VTLStoredDocument>(data);
    const VTLStoredValue root = document->root();
    if (!root.isObject() && !root.isArray()) {
        const QString reason = document->isValid() ? QStringLiteral("the file holds neither an object nor a list")
                                                   : document->errorString();
        VTLError::set(error, packageFileError(shownPath, EINVAL, reason));
        return nullptr;
    }
    if (const QString over = storedTreeOverBounds(root); !over.isEmpty()) {
        VTLError::set(error, packageFileError(shownPath, EFBIG, over));
        return nullptr;
    }
    return document;
}

// The second half: the objects made of a parsed file (the thread the objects belong to).
QVariant valueFromParsedJSON(const VTLStoredDocument& document, VTLError* error, const QString& shownPath)
{
    const VTLStoredValue root = document.root();
    if (root.isArray())
        return root.toJsonArray().toVariantList();
    if (root.contains(kVTLStorageClassNameKey)) {
        VTLKeyValueObjectPtr decoded;
        QList<VTLError> inner;
        {
            VTLStorageLoadingErrorScope scope;
            decoded = VTLStorageObjectFromDictionary(root);
            inner = scope.errors();
        }
        if (decoded) {
            // Objects further down that could not be made are kept as stored; the open lists why.
            // Reported once this file's scope is closed, so they reach the caller's scope and not
            // the list being walked.
            for (const VTLError& innerError : inner)
                VTLStorageLoadingErrorScope::report(innerError);
            return VTLVariantFromObject(decoded);
        }
        const QString className = root.value(kVTLStorageClassNameKey).toString();
        if (!VTLClassFromString(className)) {
            VTLError::set(error, packageFileError(shownPath, EPROTO,
                                                  QStringLiteral("objects of the kind “%1”").arg(className)));
        } else {
            VTLError::set(error, packageFileError(shownPath, inner.isEmpty() ? EINVAL : EPROTO,
                                                  inner.isEmpty() ? QStringLiteral("its content does not fit its kind")
                                                                  : inner.first().localizedDescription()));
        }
        return {};
    }
    return root.toJsonObject().toVariantMap();
}

QVariant valueFromJSONData(const QByteArray& data, VTLError* error, const QString& shownPath)
{
    const auto document = parsedJSONData(data, error, shownPath);
    return document ? valueFromParsedJSON(*document, error, shownPath) : QVariant();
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

} // namespace

VTLError VTLPersistenceDamagedFileError(const QString& shownPath, const QString& why)
{
    return packageFileError(shownPath, EINVAL, why);
}

QString VTLPersistenceStoredFormOverBounds(const VTLStoredDocument& document)
{
    return storedTreeOverBounds(document.root());
}

QVariant VTLPersistenceManager::readSerializableObjectFromURL(const QUrl& url, VTLError* error) const
{
    if (url.isEmpty())
        return {};
    const QFileInfo info(url.toLocalFile());
    return readSerializableObjectBelowBaseURL(QUrl::fromLocalFile(info.path()), info.fileName(), error);
}

QVariant VTLPersistenceManager::readSerializableObjectBelowBaseURL(const QUrl& baseURL, const QString& relativePath,
                                                                   VTLError* error, int64_t maximumSize) const
{
    const ParsedFile parsed = parseFileBelowBaseURL(baseURL, relativePath, maximumSize);
    return objectFromParsedFile(parsed, relativePath, error);
}

VTLPersistenceManager::ParsedFile VTLPersistenceManager::parseFileBelowBaseURL(const QUrl& baseURL, const QString& relativePath,
                                                                              int64_t maximumSize)
{
    ParsedFile parsed;
    int err = 0;
    const int64_t bound = maximumSize >= 0 ? std::min(maximumSize, kVTLPersistenceMaximumFileSize) : kVTLPersistenceMaximumFileSize;
    const QString path = VTLPersistenceInternal::joined(baseURL.toLocalFile(), relativePath);
    parsed.file = VTLPersistenceInternal::fileIdentity(path);
    const QByteArray data = VTLFileSysReadFileBelowRoot(baseURL.toLocalFile(), relativePath, &err, bound);
    if (data.isNull()) {
        parsed.error = packageFileError(relativePath, err,
                                        err == EFBIG ? QStringLiteral("it is larger than the %1 MB a file of its kind may hold").arg(bound >> 20)
                                                     : QString());
        return parsed;
    }
    parsed.document = parsedJSONData(data, &parsed.error, relativePath);
    return parsed;
}

QVariant VTLPersistenceManager::objectFromParsedFile(const ParsedFile& parsed, const QString& relativePath, VTLError* error)
{
    if (!parsed.document) {
        VTLError::set(error, parsed.error);
        return {};
    }
    return valueFromParsedJSON(*parsed.document, error, relativePath);
}

void VTLPersistenceManager::writeSerializableObject(const QVariant& object, const QUrl& url,
                                                    const VTLPersistenceResultHandler& handler)
{
    if (!object.isValid() || url.isEmpty())
        return;
    bool ok = false;
    const QByteArray data = VTLPersistenceInternal::compactJSON(object, &ok);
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
    const QByteArray data = VTLFileSysReadFileBelowRoot(info.path(), info.fileName(), &err, kVTLPersistenceMaximumFileSize);
    if (data.isNull())
        VTLError::set(error,
                      VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(shownPath(info.filePath()))));
    return data;
}

QString VTLPersistenceManager::shownPath(const QString& path) const
{
    // A file of the temporary package is the user's package's file to the user.
    std::lock_guard guard(m_lock);
    if (!m_saveStaging.isEmpty() && VTLPersistenceInternal::pathIsInside(path, m_saveStaging))
        return m_saveDestination +
               VTLPersistenceInternal::cleanPath(path).mid(VTLPersistenceInternal::cleanPath(m_saveStaging).size());
    return path;
}

bool VTLPersistenceManager::isHeldBackTarget(const QString& path) const
{
    for (const QString& root : m_heldBackRoots)
        if (VTLPersistenceInternal::pathIsInside(path, root))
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
    if (intoSave && !twin.isEmpty() && VTLPersistenceInternal::fileIdentity(path).size < 0) {
        std::lock_guard guard(m_lock);
        const auto known = m_packageFiles.constFind(twin);
        if (known != m_packageFiles.cend() && known->first == data &&
            known->second == VTLPersistenceInternal::fileIdentity(twin)) {
            if (handler)
                handler(true, VTLError());
            return;
        }
    }
    const auto remember = [&](const QString& standing) {
        if (!intoSave)
            return;
        std::lock_guard guard(m_lock);
        m_packageFiles.insert(destinationPath, {data, VTLPersistenceInternal::fileIdentity(standing)});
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
        if (!m_saveStaging.isEmpty() && VTLPersistenceInternal::pathIsInside(path, m_saveStaging))
            packageRoot = m_saveStaging;
        else if (!m_baseURL.isEmpty() && VTLPersistenceInternal::pathIsInside(path, m_baseURL.toLocalFile()))
            packageRoot = m_baseURL.toLocalFile();
    }
    if (!packageRoot.isEmpty()) {
        QString walked = VTLPersistenceInternal::cleanPath(packageRoot);
        const QStringList parts =
            VTLPersistenceInternal::cleanPath(path).mid(walked.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < parts.size(); ++i) {
            walked += QLatin1Char('/') + parts[i];
            struct stat status;
            if (lstat(QFile::encodeName(walked).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
                if (handler)
                    handler(false,
                            VTLError::fileSystemPOSIXErrorWithErrno(ELOOP, QUrl::fromLocalFile(shownPath(walked))));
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
        if (!m_saveStaging.isEmpty() && VTLPersistenceInternal::pathIsInside(path, m_saveStaging) &&
            ++m_saveSyncedWrites > kSyncedWritesPerSave) {
            sync = false;
            m_saveWroteUnsyncedData = true;
        } else if (!m_syncsBaseWrites && VTLPersistenceInternal::pathIsInside(path, m_baseURL.toLocalFile())) {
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
    const QString clean = VTLPersistenceInternal::cleanPath(path);
    if (staging.isEmpty() || !VTLPersistenceInternal::pathIsInside(clean, staging) || clean == staging)
        return {};
    const QString relative = clean.mid(staging.size() + 1);
    for (const QString& sub : moved) {
        if (relative == sub || !VTLPersistenceInternal::pathIsInside(relative, sub))
            continue;
        // Built items (and everything below them) are the new package's; removed ones are gone.
        QString item = sub;
        const QStringList components = relative.mid(sub.size() + 1).split(QLatin1Char('/'));
        for (int i = 0; i < components.size(); ++i) {
            item += QLatin1Char('/') + components[i];
            if (removed.contains(item))
                return {};
            struct stat built, old;
            if (lstat(QFile::encodeName(VTLPersistenceInternal::joined(staging, item)).constData(), &built) == 0 &&
                (i == components.size() - 1 || !S_ISDIR(built.st_mode) ||
                 lstat(QFile::encodeName(VTLPersistenceInternal::joined(destination, item)).constData(), &old) != 0 ||
                 !S_ISDIR(old.st_mode)))
                return {};
        }
        return VTLPersistenceInternal::joined(destination, relative);
    }
    return {};
}

struct VTLPersistenceWriteAnswer::State
{
    std::mutex lock;
    bool answered = false;
    bool taken = false;
    bool success = false;
    VTLError error;
};

VTLPersistenceWriteAnswer::VTLPersistenceWriteAnswer() : m_state(std::make_shared<State>()) {}

VTLPersistenceResultHandler VTLPersistenceWriteAnswer::handler() const
{
    return [state = m_state](bool success, const VTLError& error) {
        std::lock_guard guard(state->lock);
        if (state->answered || state->taken)
            return;
        state->answered = true;
        state->success = success;
        state->error = error;
    };
}

bool VTLPersistenceWriteAnswer::take(bool* success, VTLError* error)
{
    std::lock_guard guard(m_state->lock);
    m_state->taken = true;
    if (!m_state->answered)
        return false;
    if (success)
        *success = m_state->success;
    if (error)
        *error = m_state->error;
    return true;
}

void VTLPersistenceManager::writeData(const QByteArray& data, const QUrl& url,
                                      const VTLPersistenceResultHandler& handler)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty()) {
        if (handler)
            handler(false,
                    VTLError::fileSystemInvalidArgumentsErrorWithDescription(QStringLiteral("No file to write.")));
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
        const QString path = VTLPersistenceInternal::joined(root, relative);
        // Already gone counts as done: the file is not in the package either way.
        if (VTLFileSysFileExistsAtPath(path))
            ok = deleteFile(QUrl::fromLocalFile(path)) && ok;
    }
    return ok;
}
