/*
 * Declares the issue's class on top of the base structure object, changing just the default of its
 * title; the declaration is built once, on the first call.
 */
#include "content/VTLIssue.h"

#include "content/VTLDocumentStructureDefaults.h"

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
