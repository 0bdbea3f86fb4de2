// Registers the model classes of the rich text by their stored names ("VTLContentTextFormat",
// "VTLContentTextFormatList", "VTLContentTextStyle", "VTLContentTextBox", ...), so that stored
// runs, lists and text boxes can be read; also registers the content classes they build on. Called once at start-up
// (after VTLModelRegisterBaseClasses), like every subsystem's registration.
#pragma once

void VTLTextRegisterClasses();
