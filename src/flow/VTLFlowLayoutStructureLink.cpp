#include "flow/VTLFlowLayoutStructureLink.h"

#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "flow/VTLFlowWebkitEditingViewController.h"

#include <QPointer>

void VTLFlowLinkStructureOutlineWithContentPane(VTLFlowLayoutStructureViewController& outline, VTLFlowContentPane& pane)
{
    QPointer<VTLFlowLayoutStructureViewController> structure(&outline);
    QPointer<VTLFlowContentPane> content(&pane);
    VTLFlowWebkitEditingViewController* editor = pane.editor();
    editor->setStructureReloadHandler([structure, content] {
        if (!structure || !content)
            return;
        structure->setArticle(content->article());
        structure->setLayoutConfiguration(content->configuration());
        structure->reloadData();
    });
    editor->setSelectionChangeHandler([structure](const QStringList& identifiers) {
        if (structure)
            structure->selectRowsForBoxesWithIdentifiers(identifiers);
    });
    outline.setSelectionHandler([content](const QStringList& identifiers) {
        if (content && content->editor())
            content->editor()->selectBoxesWithIdentifiers(identifiers, identifiers.value(0));
    });
}
