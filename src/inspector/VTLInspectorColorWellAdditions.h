// When the last colour well lets go of the shared colour panel (letting go posts
// "NSColorWellVTLAdditionNumberOfActiveWellsDidChange"), the panel shows the colour of the text
// selected in the box being edited in the frontmost project again, so that its next choice
// colours that text. The application installs it when launching is about to finish. Main thread.
#pragma once

#include <functional>
#include <memory>

class VTLDocument;

void VTLInspectorInstallColorWellAdditions(std::function<std::shared_ptr<VTLDocument>()> frontmostDocument);
