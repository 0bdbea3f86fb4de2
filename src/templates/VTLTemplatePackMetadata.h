// VTLTemplatePackMetadata: a template pack's "template-info.json": its title and its pack
// identifier (a UUID string, upper-case hexadecimal with dashes).
#pragma once

#include "model/VTLModelObject.h"

extern const QString kVTLTemplatePackMetadataTitleKey;       // "title"
extern const QString kVTLTemplatePackMetadataIdentifierKey;  // "templatePackIdentifier"

class VTLTemplatePackMetadata : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTemplatePackMetadata(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}

    QString title() const { return value(kVTLTemplatePackMetadataTitleKey).toString(); }
    void setTitle(const QString& title) { setValue(kVTLTemplatePackMetadataTitleKey, title); }
    QString templatePackIdentifier() const { return value(kVTLTemplatePackMetadataIdentifierKey).toString(); }
    void setTemplatePackIdentifier(const QString& identifier) { setValue(kVTLTemplatePackMetadataIdentifierKey, identifier); }

    // A fresh identifier of the stored form, each call another.
    static QString randomTemplatePackIdentifier();
    // Whether `identifier` has that form. Only such identifiers name folders of the pack store:
    // anything else read from a pack ("../x", "/", an empty or endless string) is replaced.
    static bool isValidTemplatePackIdentifier(const QString& identifier);
};

using VTLTemplatePackMetadataPtr = std::shared_ptr<VTLTemplatePackMetadata>;
