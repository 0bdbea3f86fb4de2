/*
 * Registers callbacks in both directions between an outline and an editor. They hold guarded
 * pointers, so either object may be destroyed first; what the other still calls then does nothing.
 * The pane variant supplies its own editor and a function that asks the pane for its article at
 * every reload, so a changed article is picked up.
 */
#include "flow/VTLFlowLayoutStructureLink.h"

#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "flow/VTLFlowWebkitEditingViewController.h"

#include <QPointer>

void VTLFlowLinkStructureOutlineWithEditor(VTLFlowLayoutStructureViewController& outline, VTLFlowWebkitEditingViewController& editor,
                                           std::function<std::shared_ptr<VTLArticle>()> shownArticle)
{
    QPointer<VTLFlowLayoutStructureViewController> structure(&outline);
    QPointer<VTLFlowWebkitEditingViewController> flowEditor(&editor);
    editor.setStructureReloadHandler([structure, flowEditor, shownArticle = std::move(shownArticle)] {
        if (!structure || !flowEditor)
            return;
        // Article and configuration go in before reloadData, which builds the rows from the
        // elements setArticle collected and the configuration's items.
        structure->setArticle(shownArticle ? shownArticle() : nullptr);
        structure->setLayoutConfiguration(flowEditor->flowConfiguration());
        structure->reloadData();
    });
    editor.setSelectionChangeHandler([structure](const QStringList& identifiers) {
        if (structure)
            structure->selectRowsForBoxesWithIdentifiers(identifiers);
    });
    outline.setSelectionHandler([flowEditor](const QStringList& identifiers) {
        if (flowEditor)
            flowEditor->selectBoxesWithIdentifiers(identifiers, identifiers.value(0));
    });
}

void VTLFlowLinkStructureOutlineWithContentPane(VTLFlowLayoutStructureViewController& outline, VTLFlowContentPane& pane)
{
    QPointer<VTLFlowContentPane> content(&pane);
    VTLFlowLinkStructureOutlineWithEditor(outline, *pane.editor(), [content] { return content ? content->article() : nullptr; });
}
