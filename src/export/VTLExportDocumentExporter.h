// The export's side of the document's export (model/VTLMagazineDocumentExport.h): a bundle
// exporter with the chosen installed template (the bundled one when none is chosen or installed),
// a progress window without cancel in front of the project for the run, and the run's errors in
// one sheet over the project's window at the end. Registered at start-up; idempotent.
#pragma once

#include <QString>

// The identifier of the template the program brings (resources/BundledExportTemplates).
extern const QString kVTLExportBundledTemplateIdentifier;  // "vantolo-html5"

void VTLExportRegisterDocumentExporter();
