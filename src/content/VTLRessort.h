// VTLRessort: a section of an issue; holds articles.
#pragma once

#include "content/VTLStructureInspectorBindableModel.h"
#include "model/VTLDocumentStructureModelObject.h"

// Storage and tree behaviour come from the first base, the tab list and tab name from the second;
// bindings, undo keys and rows are answered here.
class VTLRessort : public VTLDocumentStructureModelObject, public VTLStructureInspectorBindableModel
{
public:
    using Ptr = std::shared_ptr<VTLRessort>;
    static const VTLKeyValueClass& staticClass();
    // The parameter lets a subclass pass its own class description.
    explicit VTLRessort(const VTLKeyValueClass& cls = staticClass()) : VTLDocumentStructureModelObject(cls) {}

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    // Also handed to initWithStorageDictionary's default type, so changing this text changes that
    // too.
    QString readableClassName() const override { return QStringLiteral("Ressort"); }
    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLArticle")}; }

    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;
};
