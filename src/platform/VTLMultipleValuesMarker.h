// The multiple-values marker: the one value a model answers for a key whose value differs across
// what is selected (several models, or the runs of a text selection). The inspector shows it as
// mixed. It is a distinct variant type, so it never equals a real value of any key, and every
// marker equals every other.
#pragma once

#include <QMetaType>
#include <QVariant>

struct VTLMultipleValuesMarkerType
{
    bool operator==(const VTLMultipleValuesMarkerType&) const { return true; }
};
Q_DECLARE_METATYPE(VTLMultipleValuesMarkerType)

// The shared marker value.
QVariant VTLMultipleValuesMarker();
// YES when the value is the marker.
bool VTLIsMultipleValuesMarker(const QVariant& value);
