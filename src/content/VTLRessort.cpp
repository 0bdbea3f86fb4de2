#include "content/VTLRessort.h"

#include "content/VTLIssue.h"

QVariantMap VTLDocumentStructureInspectorBindings()
{
    return {{kVTLDocumentStructureModelTitleKey, true},
            {kVTLDocumentStructureModelAuthorKey, true},
            {kVTLDocumentStructureModelTypeKey, true},
            {kVTLDocumentStructureModelDescriptionKey, true}};
}

QVariantMap VTLDocumentStructureInspectorKeysForUndoTracking()
{
    return {{kVTLDocumentStructureModelTitleKey, true},
            {kVTLDocumentStructureModelAuthorKey, true},
            {kVTLDocumentStructureModelDescriptionKey, true}};
}

const VTLKeyValueClass& VTLRessort::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLRessort"),
        &VTLDocumentStructureModelObject::staticClass(),
        [] { return std::make_shared<VTLRessort>(); },
        {VTLDocumentStructureTitleKeyWithDefault(QStringLiteral("Untitled Ressort"))},
        {},
    });
    return cls;
}

void VTLDocumentStructureSetDefaultType(const VTLKeyValueObjectPtr& object, const QString& type)
{
    if (object && object->value(kVTLDocumentStructureModelTypeKey).toString().isEmpty())
        object->setValue(kVTLDocumentStructureModelTypeKey, type);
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
    if (item != kVTLInspectorItemTypeProject)
        return {};
    return {VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementImagePreview")),
            VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementRessort"))};
}
