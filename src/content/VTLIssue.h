// VTLIssue: the top level of a project's issue tree (the document's structure root). It holds
// ressorts only and is not edited in the inspector.
#pragma once

#include "model/VTLDocumentStructureModelObject.h"

class VTLIssue : public VTLDocumentStructureModelObject
{
public:
    using Ptr = std::shared_ptr<VTLIssue>;
    static const VTLKeyValueClass& staticClass();
    explicit VTLIssue(const VTLKeyValueClass& cls = staticClass()) : VTLDocumentStructureModelObject(cls) {}

    QString readableClassName() const override { return QStringLiteral("Issue"); }
    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLRessort")}; }
};
