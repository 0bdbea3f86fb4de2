// Stands in a children list for a stored object that could not be made (a class that no longer
// exists, a migration that failed): it keeps the stored entries and writes them back unchanged, so
// that opening and saving a project never loses such an object.
#pragma once

#include "model/VTLModelObject.h"

class VTLUnknownModelObject : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    VTLUnknownModelObject() : VTLModelObject(staticClass()) {}

    // The decoded entries of the stored dictionary, "___objc_cls_name" included.
    static std::shared_ptr<VTLUnknownModelObject> createWithStoredEntries(const QVariantMap& entries);
    // The same from a stored dictionary read as it is (VTLStorageKeptValue: no object is made of
    // its nested dictionaries).
    static std::shared_ptr<VTLUnknownModelObject> createWithStoredDictionary(const VTLStoredValue& dictionary);
    const QVariantMap& storedEntries() const { return m_entries; }

    QString readableClassName() const override { return storedClassName(); }
    QString storedClassName() const override;
    void writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const override;
    bool hasStoredForm() const override { return true; }
    bool shouldRegisterWithModelManager(const VTLModelManager&) const override { return false; }

private:
    QVariantMap m_entries;
};
