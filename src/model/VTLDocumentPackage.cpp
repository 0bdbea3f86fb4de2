#include "model/VTLDocumentPackage.h"

#include "foundation/VTLFileSys.h"
#include "model/VTLPersistenceManager.h"

#include <QDir>
#include <QHash>
#include <QLockFile>

#include <mutex>

const QString kVTLDocumentTypeMagazine = QStringLiteral("quillmere Document");
const QString kMainDocumentTypeString = QStringLiteral("Vantolo Project");
const QString kVTLDocumentStructureFileName = QStringLiteral("structure.json");
const QString kVTLAppConstantsMagazineDocumentFileExtensionName = QStringLiteral("vantoloproject");
const QString kVTLAppConstantsActiveDocDirectoryName = QStringLiteral(".activeDocuments");
const char* const kVTLActiveDocumentsFolderEnvironmentVariable = "VANTOLO_ACTIVE_DOCUMENTS_DIR";

namespace {

const QList<std::pair<quint64, QString>>& directoryTypes()
{
    static const QList<std::pair<quint64, QString>> types = {
        {1, QStringLiteral("user-data/")},
        {2, QStringLiteral("page-elements/")},
        {3, QStringLiteral("assets/")},
        {4, QStringLiteral("assets/images/working/")},
        {5, QStringLiteral("assets/images/original/")},
        {6, QStringLiteral("assets/text/")},
        {7, QStringLiteral("assets/fonts/")},
        {8, QStringLiteral("cache/asset-rendering")},
        {9, QStringLiteral("cache/template-rendering")},
        {10, QStringLiteral("cache/page-rendering")},
        {11, QStringLiteral("_trash/")},
        {12, QStringLiteral("article-data/")},
    };
    return types;
}

std::mutex g_overrideLock;
QString g_override;

const QString kLockSuffix = QStringLiteral(".lock");

} // namespace

QString VTLDocumentPathPartialForDirectoryType(quint64 type)
{
    for (const auto& [number, path] : directoryTypes())
        if (number == type)
            return path;
    return {};
}

quint64 VTLDocumentDirectoryTypeFromPathPartial(const QString& pathPartial)
{
    static const QHash<QString, quint64> table = [] {
        QHash<QString, quint64> t;
        for (const auto& [number, path] : directoryTypes())
            t.insert(path, number);
        return t;
    }();
    return table.value(pathPartial, 0);
}

void VTLDocumentSetActiveDocumentStorageBaseOverride(const QString& path)
{
    std::lock_guard guard(g_overrideLock);
    g_override = path;
}

QUrl VTLAppConstantsActiveDocumentStorageBaseURL()
{
    QString folder;
    {
        std::lock_guard guard(g_overrideLock);
        folder = g_override;
    }
    if (folder.isEmpty())
        folder = qEnvironmentVariable(kVTLActiveDocumentsFolderEnvironmentVariable);
    if (folder.isEmpty())
        folder = QDir(VTLFileSysUserApplicationSupportDirectory()).filePath(kVTLAppConstantsActiveDocDirectoryName);
    if (!VTLFileSysDirectoryExistsAtPath(folder, true))
        return {};
    const QUrl url = QUrl::fromLocalFile(folder);
    VTLFileSysSetFileShouldBackupFlagAtURL(url, false);
    VTLFileSysSetFileIsHiddenFromUserAtURL(url, true);
    return url;
}

QUrl VTLDocumentNewActiveDocumentURL()
{
    const QUrl base = VTLAppConstantsActiveDocumentStorageBaseURL();
    if (base.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(base.toLocalFile())
                                   .filePath(VTLUUIDString() + QLatin1Char('.') +
                                             kVTLAppConstantsMagazineDocumentFileExtensionName));
}

// ---- Locks ----

struct VTLWorkingCopyLock::Impl
{
    explicit Impl(const QString& path) : file(path) {}
    QLockFile file;
};

VTLWorkingCopyLock::VTLWorkingCopyLock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

VTLWorkingCopyLock::~VTLWorkingCopyLock()
{
    m_impl->file.unlock();
}

QString VTLWorkingCopyLock::lockPathForWorkingCopy(const QString& workingCopyPath)
{
    QString path = QDir::cleanPath(workingCopyPath);
    return path + kLockSuffix;
}

std::unique_ptr<VTLWorkingCopyLock> VTLWorkingCopyLock::acquire(const QString& workingCopyPath)
{
    if (workingCopyPath.isEmpty())
        return nullptr;
    auto impl = std::make_unique<Impl>(lockPathForWorkingCopy(workingCopyPath));
    // Held for the document's life: never considered stale while this process runs.
    impl->file.setStaleLockTime(0);
    if (!impl->file.tryLock(0))
        return nullptr;
    return std::unique_ptr<VTLWorkingCopyLock>(new VTLWorkingCopyLock(std::move(impl)));
}

int VTLDocumentEmptyActiveDocumentStorage(const std::function<bool(const QString& path)>& setAside)
{
    const QUrl base = VTLAppConstantsActiveDocumentStorageBaseURL();
    if (base.isEmpty())
        return 0;
    const QDir folder(base.toLocalFile());
    int removed = 0;
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (name.endsWith(kLockSuffix))
            continue;  // handled with its working copy
        const QString path = folder.filePath(name);
        if (name.startsWith(QLatin1String(".VANTOLO_TEMP_DELETE_")))
            continue;  // removals cut short: below
        // A lock that a running instance holds cannot be taken; QLockFile takes over the lock of
        // an instance that has ended (its process is gone).
        auto lock = VTLWorkingCopyLock::acquire(path);
        if (!lock)
            continue;
        // Moved aside at once and removed in the background: hundreds of copies would hold up
        // the start for minutes. A removal cut short is finished by the next start.
        if (setAside && VTLFileSysFileExistsAtPath(path)) {
            if (setAside(path))
                ++removed;
        } else if (VTLFileSysFileExistsAtPath(path)) {
            VTLFileSysAsynchronousDeleteFileAtPath(path);
            if (!VTLFileSysFileExistsAtPath(path))
                ++removed;
        }
        lock.reset();
        QFile::remove(VTLWorkingCopyLock::lockPathForWorkingCopy(path));
    }
    // A working copy set aside by a removal that a quit or a kill cut short goes at once when no
    // instance holds its name's lock (the name is kept after the set-aside prefix).
    VTLFileSysRemoveUnfinishedDeletionsInFolder(folder.path(), 600, [&](const QString& name) {
        return !name.endsWith(kLockSuffix) && VTLPersistenceIsSafePathComponent(name)
            && VTLWorkingCopyLock::acquire(folder.filePath(name)) != nullptr;
    });
    // Lock files whose working copy has gone and that nobody holds.
    for (const QString& name : folder.entryList({QStringLiteral("*") + kLockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString copy = folder.filePath(name.left(name.size() - kLockSuffix.size()));
        if (VTLFileSysFileExistsAtPath(copy))
            continue;
        QLockFile probe(folder.filePath(name));
        probe.setStaleLockTime(0);
        if (probe.tryLock(0)) {
            probe.unlock();  // removes the file
        }
    }
    return removed;
}
