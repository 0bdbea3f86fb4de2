/*
 * Describes the ressort class to the key-value model, gives loaded objects a default type, and
 * answers the inspector with the bindings, undo keys and rows for its project tab.
 */
#include "content/VTLRessort.h"

#include "content/VTLDocumentStructureDefaults.h"

const VTLKeyValueClass& VTLRessort::staticClass()
{
    // Built once, on the first call. The factory's make_shared calls staticClass() again through
    // the constructor's default argument, so it must not run while this is being initialised.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLRessort"),
        &VTLDocumentStructureModelObject::staticClass(),
        [] { return std::make_shared<VTLRessort>(); },
        {VTLDocumentStructureTitleKeyWithDefault(QStringLiteral("Untitled Ressort"))},
        {},
    });
    return cls;
}

VTLKeyValueObjectPtr VTLRessort::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLDocumentStructureModelObject::initWithStorageDictionary(dictionary);
    VTLDocumentStructureSetDefaultType(result, readableClassName());
    return result;
}

QVariantMap VTLRessort::possibleInspectorBindings() const
{
    return VTLDocumentStructureInspectorBindings();
}

QVariantMap VTLRessort::inspectorKeysForUndoTracking() const
{
    return VTLDocumentStructureInspectorKeysForUndoTracking();
}

VTLInspectorViewElementList VTLRessort::viewElementIdentifiersForTabItem(quint64 item) const
{
    // Rows exist only for the project tab.
    if (item != kVTLInspectorItemTypeProject)
        return {};
    return {VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementImagePreview")),
            VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementRessort"))};
}
