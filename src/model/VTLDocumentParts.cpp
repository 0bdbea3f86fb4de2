/*
 * Holds the services that libraries register in process-wide slots, each guarded by its own mutex,
 * and implements the part that carries a file's content through the document. Such a part is
 * filled once by createWithContent; nested parts arrive later through the undefined-key setter and
 * stay in a separate table.
 */
#include "model/VTLDocumentParts.h"

#include "model/VTLDocumentStorageUI.h"

#include <mutex>

namespace {

// A service a later library registers for every document.
template <class T>
class ServiceSlot
{
public:
    void set(std::shared_ptr<T> service)
    {
        std::lock_guard guard(m_lock);
        m_service = std::move(service);
    }
    // The shared pointer is copied under the lock, so a caller's service stays alive even if
    // another one is registered meanwhile.
    std::shared_ptr<T> get()
    {
        std::lock_guard guard(m_lock);
        return m_service;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<T> m_service;
};

ServiceSlot<VTLDocumentPartsProvider> g_partsProvider;
ServiceSlot<VTLDocumentStorageUI> g_storageUI;

} // namespace

const VTLKeyValueClass& VTLDocumentStoredPart::staticClass()
{
    // No factory: made only by the document, never from a stored class name.
    static const VTLKeyValueClass cls(
        VTLKeyValueClassDeclaration{QStringLiteral("VTLDocumentStoredPart"), nullptr, {}, {}, {}});
    return cls;
}

std::shared_ptr<VTLDocumentStoredPart> VTLDocumentStoredPart::createWithContent(const QVariantMap& content)
{
    auto part = std::make_shared<VTLDocumentStoredPart>();
    part->m_content = content;
    return part;
}

QVariant VTLDocumentStoredPart::valueForUndefinedKey(const QString& key) const
{
    // Looks among the nested parts alone; a key of the file's own content is not found here.
    return m_parts.value(key, QVariantMap());
}

void VTLDocumentStoredPart::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    m_parts.insert(key, value);
}

QString VTLDocumentStoredPart::storedClassName() const
{
    // Answers the class name found in the content, not this class's own; without that key it is
    // empty.
    return m_content.value(kVTLStorageClassNameKey).toString();
}

void VTLDocumentStoredPart::writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const
{
    // Writes m_content without m_parts; if encoding yields no value, an empty object is written.
    sink.value(VTLStorageEncodeValue(m_content, this, callback).value_or(QJsonValue(QJsonObject())));
}

void VTLDocumentSetPartsProvider(std::shared_ptr<VTLDocumentPartsProvider> provider)
{
    g_partsProvider.set(std::move(provider));
}

std::shared_ptr<VTLDocumentPartsProvider> VTLDocumentPartsProviderInstance()
{
    return g_partsProvider.get();
}

void VTLDocumentSetStorageUI(std::shared_ptr<VTLDocumentStorageUI> ui)
{
    g_storageUI.set(std::move(ui));
}

std::shared_ptr<VTLDocumentStorageUI> VTLDocumentStorageUIInstance()
{
    return g_storageUI.get();
}
