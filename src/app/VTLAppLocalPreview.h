// The local preview in the program (Window > Preview): the template sheet, the export into a private
// temporary folder, the preview server with its dialog as a sheet of the project window, and then
// the Save (export save panel) or Upload the dialog ended with. The temporary export goes when the
// preview ends. The program calls the install once before launching.
#pragma once

#include <QString>

class VTLMainWindowController;

// The preference naming where the preview server listens (as "address:port"); empty: every IPv4
// interface on a port the system chooses.
extern const QString kVTLAppPreviewListeningPortsKey;  // "debugPreviewListeningPorts"

void VTLAppInstallLocalPreview();
// The preview of the window's project (what Window > Preview runs once installed).
void VTLAppBeginLocalPreview(VTLMainWindowController* window);
