// The plain copy of a template's files into an export: every file and folder of the template
// folder except its description ("VTLTemplate.plist", also under that name in a sub-folder) and
// its private files. Templates come from outside and exports get published, so only regular files
// and folders are copied: a link (or any other kind of item) gets an error naming it and is left
// out, and sources are opened without following links.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QString>

class VTLExportTemplate;

// Copies into `destination` (an existing folder the export owns); the errors of the items that
// could not be copied, each naming the item.
QList<VTLError> VTLExportCopyTemplateFiles(const VTLExportTemplate& exportTemplate, const QString& destination);
