// Registers the export's implementation of the web layer's services (web/VTLHTMLExportServices.h).
// Runs when the program loads; start-up code may call it again (it is idempotent).
#pragma once

void VTLExportRegisterWebServices();
