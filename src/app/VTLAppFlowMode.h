// Flow mode in the project window: the flow layout's article list and flow editor pane
// (src/flow) placed as the window's panes of view mode 1, so that the toolbar's "Flow" segment
// and View > Flow Layout switch to them.
#pragma once

#include <memory>

class VTLDocument;
class VTLMainWindowController;

void VTLAppInstallFlowMode(VTLMainWindowController& controller, const std::shared_ptr<VTLDocument>& document);
