// The inspector's answers that the issue tree's objects (ressort, article, page) share: one tab,
// the project tab of the setup inspector. Each class answers its bindings, undo keys and rows.
#pragma once

#include "model/VTLInspectorBindableModel.h"
#include "model/VTLInspectorKeys.h"

class VTLStructureInspectorBindableModel : public VTLInspectorBindableModel
{
public:
    QList<quint64> tabItems() const override { return {kVTLInspectorItemTypeProject}; }
    // The project tab's localised name; the empty string for any other item.
    QString nameForTabItem(quint64 item) const override;
};
