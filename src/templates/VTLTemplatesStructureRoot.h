// VTLTemplatesStructureRoot: the structure root of a template pack; its children are the pack's
// template pages in order. Adding and removing a template page announces it on the default centre.
#pragma once

#include "model/VTLDocumentStructureModelObject.h"

// The notifications (VTLTemplatePackDidAddTemplateNotification, ...DidRemove...) are those of
// foundation/VTLNotifications.h; their "templatePack" is the pack document.

class VTLTemplatesStructureRoot : public VTLDocumentStructureModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTemplatesStructureRoot(const VTLKeyValueClass& cls = staticClass()) : VTLDocumentStructureModelObject(cls) {}

    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLTemplatePage")}; }
    void insertChild(const VTLModelObjectPtr& child, int index) override;
    void removeChildAtIndexNonRecursive(int index) override;
};
