/*
 * Makes and recognises the marker variant.
 */
#include "inspector/VTLInspectorMultipleValues.h"

QVariant VTLInspectorMultipleValuesMarkerValue()
{
    // The static registers the comparator once, so variants holding markers compare with
    // operator==.
    static const bool registered = QMetaType::registerEqualsComparator<VTLInspectorMultipleValuesMarker>();
    (void)registered;
    return QVariant::fromValue(VTLInspectorMultipleValuesMarker());
}

bool VTLInspectorIsMultipleValuesMarker(const QVariant& value)
{
    return value.userType() == qMetaTypeId<VTLInspectorMultipleValuesMarker>();
}
