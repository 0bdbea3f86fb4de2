#include "model/VTLDocumentParts.h"

#include <mutex>

namespace {
std::mutex g_providerLock;
std::shared_ptr<VTLDocumentPartsProvider> g_provider;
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
    return m_parts.value(key, QVariantMap());
}

void VTLDocumentStoredPart::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    m_parts.insert(key, value);
}

QString VTLDocumentStoredPart::storedClassName() const
{
    return m_content.value(kVTLStorageClassNameKey).toString();
}

void VTLDocumentStoredPart::writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const
{
    sink.value(VTLStorageEncodeValue(m_content, this, callback).value_or(QJsonValue(QJsonObject())));
}

void VTLDocumentSetPartsProvider(std::shared_ptr<VTLDocumentPartsProvider> provider)
{
    std::lock_guard guard(g_providerLock);
    g_provider = std::move(provider);
}

std::shared_ptr<VTLDocumentPartsProvider> VTLDocumentPartsProviderInstance()
{
    std::lock_guard guard(g_providerLock);
    return g_provider;
}
