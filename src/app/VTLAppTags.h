// The program's application-wide tags: the store in the user's data folder, the tags window and
// the import of tag sets opened with the program. The program calls it once before launching.
#pragma once

void VTLAppInstallTags();
