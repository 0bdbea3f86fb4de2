// The inspector's tab vocabulary as the pane, its tab bar and the manager use it: item types and
// their item keys, the defaults of a view element's layout options, and the fold names of
// foldable groups. The strings themselves are in model/VTLInspectorKeys.h.
//
// A tab descriptor is (item key, title, view element list); the manager hands lists of them to
// the pane in display order.
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "model/VTLInspectorKeys.h"

#include <QList>
#include <QString>
#include <QVariantMap>

struct VTLInspectorTab
{
    QString itemKey;
    QString title;
    VTLInspectorViewElementList elements;

    bool operator==(const VTLInspectorTab& other) const
    {
        return itemKey == other.itemKey && title == other.title && elements == other.elements;
    }
};
using VTLInspectorTabList = QList<VTLInspectorTab>;

// The setup inspector's element of the project's own settings (rulers, guides, box borders,
// snapping), shown in the Project tab below the structure object's elements.
extern const QString kVTLInspectorViewElementProjectSettings;  // "viewElementProjectSettings"

// Types 11, 12 and 13 give the project key like 14; a negative type or one above 19 gives the
// unknown key.
QString VTLInspectorItemKeyForItemType(qint32 itemType);
// The keys of types 0 to 10 and 14 to 19, in that order; -1 for any other string.
qint32 VTLInspectorItemTypeForItemKey(const QString& itemKey);
// A new dictionary of the five boolean layout defaults on every call.
QVariantMap VTLInspectorViewElementDefaultOptions();
// The options completed with the defaults: keys present keep their values.
QVariantMap VTLInspectorViewElementOptionsWithDefaults(const QVariantMap& options);
// The fold name of an element; an unknown identifier logs "name for %@ not found" and gives "".
QString VTLInspectorNameForViewElementIdentifier(const QString& identifier);
// A tab's title: the "InspectorLocalizable" text under its item key.
QString VTLInspectorLocalizedTabTitle(const QString& itemKey);
