// The copy of a template's files into an export: every file and folder of the template
// folder except its description ("VTLTemplate.plist", also under that name in a sub-folder) and
// its private files. Templates come from outside and exports get published, so only regular files
// and folders are copied: a link (or any other kind of item) gets an error naming it and is left
// out, and sources are opened without following links.
#pragma once

#include "export/VTLTextSubstitutionWriter.h"
#include "foundation/VTLError.h"

#include <QList>
#include <QString>

class VTLExportTemplate;

// "VTLHTMLExporterTargetIsQuillmerePlatform": an export base attribute, YES for exports to the
// publishing service (their start pages are processed for its renderer).
extern const QString kVTLHTMLExporterTargetIsQuillmerePlatformKey;

// What the copy does besides copying: the values of the preprocessed files (used only when the
// template lists such files) and whether files ending in a service suffix ("index.html") go
// through the service's HTML processing.
struct VTLExportTemplateFileProcessing
{
    VTLTextSubstitutions substitutions;
    bool processesServiceFiles = false;
};

// Copies into `destination` (an existing folder the export owns); the errors of the items that
// could not be copied, each naming the item.
// Preprocessed files are written through the substitution, service files through the processor;
// each file that fails is an error naming it (the others go on).
QList<VTLError> VTLExportCopyTemplateFiles(const VTLExportTemplate& exportTemplate, const QString& destination,
                                           const VTLExportTemplateFileProcessing& processing = {});
