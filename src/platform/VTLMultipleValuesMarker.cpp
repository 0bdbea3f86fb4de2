/*
 * Makes one shared marker variant and recognises copies by type id alone.
 */
#include "platform/VTLMultipleValuesMarker.h"

QVariant VTLMultipleValuesMarker()
{
    static const QVariant marker = [] {
        // Lets variants compare markers with operator== instead of by address.
        QMetaType::registerEqualsComparator<VTLMultipleValuesMarkerType>();
        return QVariant::fromValue(VTLMultipleValuesMarkerType{});
    }();
    return marker;
}

bool VTLIsMultipleValuesMarker(const QVariant& value)
{
    return value.userType() == qMetaTypeId<VTLMultipleValuesMarkerType>();
}
