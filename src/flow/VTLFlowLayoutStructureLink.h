// Keeps the flow structure outline in step with a flow editor: once the editor shows an article
// (and after each drop in it) the outline gets that article and the editor's configuration and
// builds its rows; a selection the user makes in either selects the same boxes in the other (the
// editor scrolls to the first). Neither echoes back: rows selected for the editor are not
// published, and the editor tells only changes. Main thread only.
#pragma once

#include <functional>
#include <memory>

class VTLArticle;
class VTLFlowContentPane;
class VTLFlowLayoutStructureViewController;
class VTLFlowWebkitEditingViewController;

// `shownArticle` answers the article the editor shows.
void VTLFlowLinkStructureOutlineWithEditor(VTLFlowLayoutStructureViewController& outline, VTLFlowWebkitEditingViewController& editor,
                                           std::function<std::shared_ptr<VTLArticle>()> shownArticle);
// The same for flow mode's centre pane.
void VTLFlowLinkStructureOutlineWithContentPane(VTLFlowLayoutStructureViewController& outline, VTLFlowContentPane& pane);
