/*
 * Supplies the pieces that issue-tree classes put into their own key declarations and inspector
 * answers: a title key with a localised default, a default type and two key maps.
 */
#include "content/VTLDocumentStructureDefaults.h"

#include "foundation/VTLResources.h"
#include "model/VTLDocumentStructureModelObject.h"

VTLKeyInfo VTLDocumentStructureTitleKeyWithDefault(const QString& untitledKey)
{
    // Announced as the base declares it: lists showing titles hear of every change.
    return VTLKey(kVTLDocumentStructureModelTitleKey, VTLValueType::String)
        .stored()
        .announced()
        .defaultFrom([untitledKey](const VTLKeyValueObject&) -> QVariant {
            // Runs when the default is asked for, not while the class is declared; the captured
            // copy of the key outlives the caller's argument.
            return VTLLocalizedString(untitledKey, QStringLiteral("ModelLocalizable"));
        });
}

void VTLDocumentStructureSetDefaultType(const VTLKeyValueObjectPtr& object, const QString& type)
{
    // An object that already has a type keeps it, and a null object is passed over.
    if (object && object->value(kVTLDocumentStructureModelTypeKey).toString().isEmpty())
        object->setValue(kVTLDocumentStructureModelTypeKey, type);
}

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
