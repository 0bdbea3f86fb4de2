#include "model/VTLPersistedModelObjectManager.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLModelStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

VTLPersistedModelObjectManager::VTLPersistedModelObjectManager(const QUrl& persistenceURL)
    : m_storageURL(persistenceURL)
{
}

VTLPersistedModelObjectManager::~VTLPersistedModelObjectManager()
{
    QObject::disconnect(m_quitConnection);
}

void VTLPersistedModelObjectManager::setup()
{
    VTLKeyValueObjectPtr model;
    const QString path = storageURLForModel().toLocalFile();
    if (!path.isEmpty() && QFile::exists(path)) {
        QFile file(path);
        QJsonParseError parseError{};
        const QJsonDocument document =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &parseError) : QJsonDocument();
        if (document.isObject())
            model = VTLStorageObjectFromDictionary(document.object());
        else if (document.isNull())
            m_unreadable = true;  // damaged: keep it for the user rather than replace it with nothing
    }
    configureWithDeserializedModel(model);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        VTLPersistedModelObjectManager* self = this;  // the connection goes with the manager
        m_quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, [self] { self->storeModelObject(); });
    }
}

bool VTLPersistedModelObjectManager::storeModelObject()
{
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
    if (data.isEmpty() || path.isEmpty() || !VTLFileSysDirectoryExistsAtPath(QFileInfo(path).path(), true))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

void VTLPersistedModelObjectManager::storeModelObjectInBackground()
{
    std::weak_ptr<VTLPersistedModelObjectManager> weak = weak_from_this();
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([weak](VTLManagedDispatchQueue&) {
        if (auto self = weak.lock())
            self->storeModelObject();
    });
}
