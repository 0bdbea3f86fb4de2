#include "content/VTLIssue.h"

#include "foundation/VTLResources.h"

VTLKeyInfo VTLDocumentStructureTitleKeyWithDefault(const QString& untitledKey)
{
    return VTLKey(kVTLDocumentStructureModelTitleKey, VTLValueType::String).stored().defaultFrom([untitledKey](const VTLKeyValueObject&) -> QVariant {
        return VTLLocalizedString(untitledKey, QStringLiteral("ModelLocalizable"));
    });
}

const VTLKeyValueClass& VTLIssue::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLIssue"),
        &VTLDocumentStructureModelObject::staticClass(),
        [] { return std::make_shared<VTLIssue>(); },
        {VTLDocumentStructureTitleKeyWithDefault(QStringLiteral("Untitled Issue"))},
        {},
    });
    return cls;
}
