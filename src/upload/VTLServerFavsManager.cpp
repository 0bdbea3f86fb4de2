/*
 * Holds the favourite servers in memory as one collection and mirrors it to a JSON file. Loading
 * goes through the overrides of the persisted-model base class, which name the file, register the
 * stored classes and receive the resulting model. A store turns the collection into bytes on the
 * calling thread, and only those bytes and the path go to the global serial queue. When the file
 * could not be read, the list starts empty and a copy is attempted before a store can replace the
 * file.
 */
#include "upload/VTLServerFavsManager.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "platform/VTLDispatchQueue.h"
#include "upload/VTLUploadDestinationDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

VTLServerFavsManager::VTLServerFavsManager(const QUrl& storageURL) : m_url(storageURL)
{
    // Runs once m_url is set. Virtual calls made from here reach the overrides of this class, not
    // those of a class derived from it.
    setup();
}

VTLServerFavsManager::~VTLServerFavsManager() = default;

std::shared_ptr<VTLServerFavsManager> VTLServerFavsManager::sharedManager()
{
    static std::once_flag once;
    static std::shared_ptr<VTLServerFavsManager> shared;
    std::call_once(once, [] { shared = std::make_shared<VTLServerFavsManager>(); });
    return shared;
}

QString VTLServerFavsManager::serverFavsFolder()
{
    const QString base = VTLFileSysUserApplicationSupportDirectory();
    const QString folder = QDir(base).filePath(QStringLiteral("quillmere/server-favs"));
    const QString older = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/server-favs");
    // The older folder is left alone once the new one exists, even if both are there, so
    // favourites already kept in the new place are never overwritten.
    if (base.isEmpty() || QFileInfo(older).absoluteFilePath() == QFileInfo(folder).absoluteFilePath() || !QFileInfo(older).isDir()
        || QFileInfo::exists(folder))
        return folder;
    // Only the parent is made: a rename needs it, but would fail if the target folder itself
    // existed.
    QDir().mkpath(QFileInfo(folder).path());
    if (!QDir().rename(older, folder)) {
        // Another file system: the files are copied, the older folder stays as it was.
        QDir().mkpath(folder);
        for (const QFileInfo& file : QDir(older).entryInfoList(QDir::Files | QDir::Hidden))
            QFile::copy(file.absoluteFilePath(), QDir(folder).filePath(file.fileName()));
    }
    return folder;
}

QString VTLServerFavsManager::defaultStoragePath()
{
    return serverFavsFolder() + QStringLiteral("/favs.json");
}

QUrl VTLServerFavsManager::storageURLForModel() const
{
    return m_url.isEmpty() ? QUrl::fromLocalFile(defaultStoragePath()) : m_url;
}

void VTLServerFavsManager::registerStoredClasses() const
{
    VTLPersistedModelObjectManager::registerStoredClasses();
    VTLUploadDestinationCollection::staticClass();
    VTLUploadDestinationDescriptor::staticClass();
}

void VTLServerFavsManager::configureWithDeserializedModel(const VTLKeyValueObjectPtr& model)
{
    // Null both for no model and for a model of another class; the next test tells them apart, as
    // only the second counts as unreadable.
    m_collection = std::dynamic_pointer_cast<VTLUploadDestinationCollection>(model);
    if (model && !m_collection)
        setFileWasUnreadable(true);  // a model of another class: kept like a damaged file
    if (!m_collection)
        m_collection = VTLUploadDestinationCollection::create();
    if (!fileWasUnreadable())
        return;
    // A copy that no later store touches; the file itself stays until the user changes a favourite.
    const QString path = storageURLForModel().toLocalFile();
    // Takes the first free name: with "favs.json.damaged" present, n = 2 gives
    // "favs.json.damaged-2". The link test catches dangling links, which exists() reports as
    // missing. A failed copy is not tried again under another name.
    for (int n = 1; n < 1000 && m_damagedCopy.isEmpty(); ++n) {
        const QString candidate = path + QStringLiteral(".damaged") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
            continue;
        if (QFile::copy(path, candidate))
            m_damagedCopy = candidate;
        break;
    }
    VTLLog(QStringLiteral("The server favourites file %@ could not be read; the list starts empty and the file is kept "
                          "(a copy: %@)."),
           path, m_damagedCopy.isEmpty() ? QStringLiteral("none") : m_damagedCopy);
}

VTLKeyValueObjectPtr VTLServerFavsManager::managedModel() const
{
    return m_collection;
}

std::shared_ptr<VTLUploadDestinationCollection> VTLServerFavsManager::favoritesCollection() const
{
    return m_collection;
}

void VTLServerFavsManager::setFavoritesCollection(const std::shared_ptr<VTLUploadDestinationCollection>& collection)
{
    m_collection = collection ? collection : VTLUploadDestinationCollection::create();
    storeFavoritesInBackground();
}

void VTLServerFavsManager::storeFavoritesInBackground()
{
    // Taken here, where the collection changes, never read on the writer's thread.
    const QByteArray data = m_collection ? m_collection->propertiesJSONData() : QByteArray();
    const QString path = storageURLForModel().toLocalFile();
    // Leaves before the unreadable mark is cleared, so a store that has nothing to write does not
    // release a damaged file.
    if (data.isEmpty() || path.isEmpty())
        return;
    setFileWasUnreadable(false);
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([data, path](VTLManagedDispatchQueue&) {
        if (!VTLFileSysDirectoryExistsAtPath(QFileInfo(path).path(), true)
            || !VTLFileSysWriteFileAtomically(path, data))
            VTLLog(QStringLiteral("The server favourites could not be written to %@."), path);
    });
}

void VTLServerFavsManager::waitForStores()
{
    VTLDispatchGroup group;
    group.enter();
    // The queue is serial, so this block runs after the stores queued before it. Calling this
    // method from a block on that queue would wait forever.
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([group](VTLManagedDispatchQueue&) mutable { group.leave(); });
    group.wait();
}
