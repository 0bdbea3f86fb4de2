// The value the inspector shows for a key whose bound models hold different values. It equals
// only itself, so no model value can be taken for it.
#pragma once

#include <QMetaType>
#include <QVariant>

struct VTLInspectorMultipleValuesMarker
{
    bool operator==(const VTLInspectorMultipleValuesMarker&) const { return true; }
    bool operator!=(const VTLInspectorMultipleValuesMarker&) const { return false; }
};
Q_DECLARE_METATYPE(VTLInspectorMultipleValuesMarker)

QVariant VTLInspectorMultipleValuesMarkerValue();
bool VTLInspectorIsMultipleValuesMarker(const QVariant& value);
