/*
 * Keeps one model tree in step with one local JSON file, leaving the choice of file, classes and
 * model to virtual methods. Loading registers the classes, parses the file, hands the result, null
 * included, to the subclass and only then arms the store at quit. Storing goes the other way, from
 * the managed model through its JSON to an atomic replacement of the file. A flag set by a failed
 * load refuses later stores, and a lock makes stores from different threads take turns.
 */
#include "model/VTLPersistedModelObjectManager.h"

#include "foundation/VTLError.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <sys/stat.h>

VTLPersistedModelObjectManager::VTLPersistedModelObjectManager(const QUrl& persistenceURL)
    : m_storageURL(persistenceURL)
{
}

VTLPersistedModelObjectManager::~VTLPersistedModelObjectManager()
{
    // The quit handler holds a bare pointer to this object, so it must not outlive it.
    QObject::disconnect(m_quitConnection);
}

void VTLPersistedModelObjectManager::setup()
{
    // A class that registers on its first use would not be found by the read below.
    registerStoredClasses();
    VTLKeyValueObjectPtr model;
    const QString path = storageURLForModel().toLocalFile();
    // lstat also finds a link whose target is gone, so such a path counts as present.
    struct stat status;
    if (!path.isEmpty() && lstat(QFile::encodeName(path).constData(), &status) == 0) {
        // A file that is there but gives no model (damaged, a list, no or an unknown class, a
        // newer version) is kept for the user rather than replaced with an empty model.
        VTLError error;
        const QFileInfo info(path);
        int err = 0;
        const QByteArray bytes = VTLFileSysReadFileBelowRoot(info.path(), info.fileName(), &err, int64_t(64) << 20);
        // Null bytes mean that the read itself failed and err says why; otherwise error tells why
        // parsing gave no model.
        if (!bytes.isNull())
            model = VTLStorageObjectFromData(bytes, info.fileName(), &error);
        if (!model) {
            m_unreadable = true;
            VTLLog(QStringLiteral("The file %@ holds no readable model; it is kept as it is: %@"), path,
                   bytes.isNull() ? QString::fromLocal8Bit(strerror(err)) : error.localizedDescription());
        }
    }
    configureWithDeserializedModel(model);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        VTLPersistedModelObjectManager* self = this;  // the connection goes with the manager
        m_quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, [self] { self->storeModelObject(); });
    }
}

void VTLPersistedModelObjectManager::registerStoredClasses() const
{
    VTLModelRegisterBaseClasses();
}

bool VTLPersistedModelObjectManager::storeModelObject()
{
    // Held from taking the model's JSON to the end of the write, so an older state can't land over
    // a newer one.
    std::lock_guard guard(m_storeLock);
    if (m_unreadable) {
        VTLLog(QStringLiteral("Not storing over the unreadable file %@."), storageURLForModel().toLocalFile());
        return false;
    }
    auto storable = std::dynamic_pointer_cast<VTLStorableObject>(managedModel());
    if (!storable)
        return false;
    const QByteArray data = storable->propertiesJSONData();
    const QString path = storageURLForModel().toLocalFile();
    // Empty data never replaces the file, and a missing folder makes the store fail, since it
    // isn't created here.
    if (data.isEmpty() || path.isEmpty() || !VTLFileSysDirectoryExistsAtPath(QFileInfo(path).path(), true))
        return false;
    return VTLFileSysWriteFileAtomically(path, data);
}

void VTLPersistedModelObjectManager::storeModelObjectInBackground()
{
    // The queued block doesn't keep the manager alive: if it is gone by then, nothing is stored.
    // The manager must be owned by a shared_ptr, or the weak pointer is empty from the start.
    std::weak_ptr<VTLPersistedModelObjectManager> weak = weak_from_this();
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([weak](VTLManagedDispatchQueue&) {
        if (auto self = weak.lock())
            self->storeModelObject();
    });
}
