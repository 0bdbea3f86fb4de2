// The page editor imports dropped files through the project's asset library: this registers the
// library's importing as the page editor's import service (start-up).
#pragma once

void VTLAppRegisterPageEditorDropImports();
