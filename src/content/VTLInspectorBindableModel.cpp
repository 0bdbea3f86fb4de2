/*
 * Answers the inspector's questions that do not differ between issue-tree classes: the project
 * tab's name and the form of a fixed row.
 */
#include "content/VTLInspectorBindableModel.h"

#include "foundation/VTLResources.h"

QString VTLInspectorBindableModel::nameForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeProject)
        return QString(QLatin1String(""));
    return VTLLocalizedString(QStringLiteral("kVTLInspectorViewControllerItemProject"), QStringLiteral("InspectorLocalizable"));
}

QPair<QString, QVariantMap> VTLInspectorUnfoldableViewElement(const QString& identifier)
{
    // The explicit false is what marks the row as fixed.
    return {identifier, QVariantMap{{QStringLiteral("viewElementOptionFoldable"), false}}};
}
