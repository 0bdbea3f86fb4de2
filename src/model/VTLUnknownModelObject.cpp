#include "model/VTLUnknownModelObject.h"

#include "model/VTLModelStorage.h"

const VTLKeyValueClass& VTLUnknownModelObject::staticClass()
{
    // No factory: a stored class name can never make one.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{QStringLiteral("VTLUnknownModelObject"),
                                                           &VTLModelObject::staticClass(), {}, {}, {}});
    return cls;
}

std::shared_ptr<VTLUnknownModelObject> VTLUnknownModelObject::createWithStoredEntries(const QVariantMap& entries)
{
    auto object = std::make_shared<VTLUnknownModelObject>();
    object->m_entries = entries;
    // Known by its stored identifier in memory, without taking it from a living object.
    object->setIdentifier(entries.value(kVTLModelObjectIdentifierKey).toString());
    return object;
}

std::shared_ptr<VTLUnknownModelObject> VTLUnknownModelObject::createWithStoredDictionary(const VTLStoredValue& dictionary)
{
    return createWithStoredEntries(VTLStorageKeptValue(dictionary).toMap());
}

QString VTLUnknownModelObject::storedClassName() const
{
    return m_entries.value(kVTLStorageClassNameKey).toString();
}

void VTLUnknownModelObject::writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const
{
    // The entries as they were read, the class name among them, straight into the sink: a tree of
    // Qt JSON values between would round whole numbers beyond 2^53.
    VTLStorageWriteValue(sink, m_entries, this, callback);
}
