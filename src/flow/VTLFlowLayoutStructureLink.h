// Keeps the flow structure outline in step with the flow editor of the content pane: once the
// editor shows an article (and after each drop in it) the outline gets that article and its
// configuration and builds its rows; a selection the user makes in either selects the same boxes
// in the other (the editor scrolls to the first). Neither echoes back: rows selected for the
// editor are not published, and the editor tells only changes. Main thread only.
#pragma once

class VTLFlowContentPane;
class VTLFlowLayoutStructureViewController;

void VTLFlowLinkStructureOutlineWithContentPane(VTLFlowLayoutStructureViewController& outline, VTLFlowContentPane& pane);
