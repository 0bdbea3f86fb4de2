// VTLDocumentFontTracker: the document's font tracker as a part of the document ("fontTracker",
// stored as "fonts.json"). The text boxes keep it up to date as their chains change; the HTML
// export writes a web font for each of its fonts, the project's font assets among them (they are
// registered with the application's fonts, so a tracked font resolves to the asset's file).
//
// The stored form is the tracker's own dictionary ({"___objc_cls_name": "VTLFontTracker", ...});
// a dictionary that does not read as one leaves the tracker empty.
#pragma once

#include "graphics/VTLFontTracker.h"
#include "model/VTLModelStorage.h"

class VTLDocumentFontTracker : public VTLStorableObject, public VTLFontTracker
{
public:
    static const VTLKeyValueClass& staticClass();
    VTLDocumentFontTracker() : VTLStorableObject(staticClass()) {}

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    void writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback& callback) const override;
    bool hasStoredForm() const override { return true; }
};
