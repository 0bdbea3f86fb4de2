// The project's export commands that ask for a folder: File > Export… (the export save panel, then
// an export into the chosen folder) and the copy of the last temporary export (the preview's Save),
// and the removal of that temporary export when nobody needs it any more. Main thread.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;
class VTLMagazineDocument;

// Asks for a folder in the export save panel and exports the project there with the chosen
// template. NO when the panel was cancelled or the export failed (its errors shown over `window`).
bool VTLExportBundleFromSavePanel(VTLMagazineDocument& document, QWidget* window);
// Asks for a folder and copies the last temporary export there; exports into a new temporary
// location first when the chosen template is not the one of that export (or there is none).
bool VTLExportCopyBundleToURLFromSavePanel(VTLMagazineDocument& document, QWidget* window);
// Copies the last temporary export to `destination`: the copy is made beside it and replaces what
// is there only when complete. NO (logged, and why in `failure`) when there is no temporary export
// or the copy fails.
bool VTLExportCopyBundleToURL(VTLMagazineDocument& document, const QUrl& destination, QString* failure = nullptr);
// The same, with a failure shown to the user in an alert over `window` ("exportCopyFailedAlert").
bool VTLExportCopyBundleToURLShowingFailure(VTLMagazineDocument& document, const QUrl& destination, QWidget* window);
// Removes the last temporary export with its private temporary folder.
void VTLExportCleanTemporaryExport(VTLMagazineDocument& document);
