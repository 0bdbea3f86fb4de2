// What the program registers for templates before it launches: the shared template manager made
// while launching finishes, pack files opened with the program installed in the store, and the
// structure source list's drops of templates and template folders (new pages of the project).
//
// Templates and folders on a pasteboard are outside input: an entry counts only by the identifier
// of a template, or template folder, of a pack registered in this process; nothing else of it is
// read. Main thread.
#pragma once

// Fills in the template entries of VTLAppServices and registers the drop services
// (VTLMagazineSourceListDropServicesInstance()).
void VTLTemplatesRegisterAppServices();
