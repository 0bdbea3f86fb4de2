/*
 * Names the inspector's project tab from the InspectorLocalizable string table and leaves any
 * other item without a name.
 */
#include "content/VTLStructureInspectorBindableModel.h"

#include "foundation/VTLResources.h"

QString VTLStructureInspectorBindableModel::nameForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeProject)
        return QString(QLatin1String(""));
    return VTLLocalizedString(kVTLInspectorViewControllerItemProject, QStringLiteral("InspectorLocalizable"));
}
