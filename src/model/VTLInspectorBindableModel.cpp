/*
 * Finds out by a runtime cast whether an object answers the inspector's questions, and gives
 * callers an empty map where it does not.
 */
#include "model/VTLInspectorBindableModel.h"

#include "model/VTLInspectorKeys.h"
#include "platform/VTLKeyValue.h"

const VTLInspectorBindableModel* VTLInspectorBindableModelOf(const VTLKeyValueObject* object)
{
    // A null object also gives nullptr, so the function below needs no test.
    return dynamic_cast<const VTLInspectorBindableModel*>(object);
}

QVariantMap VTLInspectorAllPossibleInspectorBindings(const VTLKeyValueObject* object)
{
    const VTLInspectorBindableModel* model = VTLInspectorBindableModelOf(object);
    return model ? model->possibleInspectorBindings() : QVariantMap();
}

VTLInspectorViewElement VTLInspectorUnfoldableViewElement(const QString& identifier)
{
    return {identifier, QVariantMap{{kVTLInspectorViewElementOptionFoldable, false}}};
}
