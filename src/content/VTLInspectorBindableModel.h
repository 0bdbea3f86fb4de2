// What the inspector asks of the issue-tree objects it edits (ressort, article, page): the keys it
// may bind (key -> significance flag), the keys whose edits it records for undo, its tab items
// and each tab's rows. Content elements answer the same questions through their class tables.
#pragma once

#include "content/VTLContentElementDeclarations.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The inspector tab of the issue tree's objects.
inline constexpr quint64 kVTLInspectorItemTypeProject = 14;

class VTLInspectorBindableModel
{
public:
    virtual ~VTLInspectorBindableModel() = default;
    virtual QVariantMap possibleInspectorBindings() const = 0;
    virtual QVariantMap inspectorKeysForUndoTracking() const = 0;
    virtual QList<quint64> tabItems() const { return {kVTLInspectorItemTypeProject}; }
    // The project tab's localised name; the empty string for any other item.
    virtual QString nameForTabItem(quint64 item) const;
    // The project tab's rows; empty for any other item.
    virtual VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const = 0;
};

// One row of view element `identifier` that cannot be folded.
QPair<QString, QVariantMap> VTLInspectorUnfoldableViewElement(const QString& identifier);
