// What the inspector manager tells the pane that shows the inspector (the pane is built on this
// interface; a manager without a pane tells nobody). Tab lists are in display order.
#pragma once

#include "inspector/VTLInspectorItemTypes.h"
#include "model/VTLModelObject.h"

class VTLInspectorPaneController
{
public:
    virtual ~VTLInspectorPaneController() = default;
    // Shows exactly these tabs and selects the one at the index.
    virtual void showOnlyItems(const VTLInspectorTabList& tabs, int selectionIndex) = 0;
    // Shows these tabs, keeping the tab that was selected before where it is among them.
    virtual void showWithSavedSelectionIndexOnlyItems(const VTLInspectorTabList& tabs) = 0;
    // Shows these tabs; with `save` the selected tab is remembered for the next saved-index show.
    virtual void showOnlyItemsAndSaveSelectedIndex(const VTLInspectorTabList& tabs, bool save) = 0;
    virtual void willDisplaySlideshowTabWithSlideshowBox(const VTLModelObjectPtr& slideshowBox) = 0;
    virtual void inspectorWillBeDisplayed() = 0;
    virtual void inspectorWillBeHidden() = 0;
    // Refreshes the typography controls before the next run-loop turn.
    virtual void updateInlineTextItemsScheduleBeforeNextRunloop(const QVariantMap& request) = 0;
};
