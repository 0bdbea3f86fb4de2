// Registers the model classes of the rich text by their stored names ("VTLContentTextFormat",
// "VTLContentTextFormatList"), so that stored runs and lists can be read. Called once at start-up
// (after VTLModelRegisterBaseClasses), like every subsystem's registration.
#pragma once

void VTLTextRegisterClasses();
