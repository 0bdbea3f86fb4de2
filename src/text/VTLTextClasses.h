// Registers the model classes of the rich text by their stored names ("VTLContentTextFormat",
// "VTLContentTextFormatList", "VTLContentTextStyle", "VTLContentTextBox", ...), so that stored
// runs, lists, text boxes and captions can be read, and the image boxes' caption maker; also registers the
// content classes they build on. Called once at start-up
// (after VTLModelRegisterBaseClasses), like every subsystem's registration.
#pragma once

void VTLTextRegisterClasses();
