// The project's HTML export as the document starts it: into a new temporary location (for the
// preview, upload and publication) or into a given folder. The exporter itself (the bundle
// exporter with its progress window and error sheet) lives in a later library, which registers
// it here at start-up; without one nothing is exported and the answer says so.
//
// The export waits for its end with the main loop running (the exporter's progress window is
// modal in front of the project): the tree stays unchanged while it runs. Main thread only.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class VTLMagazineDocument;
class VTLModelObject;

struct VTLMagazineDocumentExportRequest
{
    QUrl destination;            // the folder the export becomes
    QString templateIdentifier;  // an installed template; empty: the bundled one
    QVariantMap attributes;      // the exporter's base content attributes
    QList<QUrl> projectURLs;     // the project's package and working copy: never replaced or removed
    QObject* sheetParentWindow = nullptr;
    bool showsErrors = true;     // the errors as a sheet over sheetParentWindow at the end
};

class VTLMagazineDocumentExporter
{
public:
    using Finished = std::function<void(const QList<VTLError>& errors)>;
    virtual ~VTLMagazineDocumentExporter() = default;
    // Starts exporting `root`; `finished` is called once on the main thread when the export is in
    // place (or refused), with the errors of the run. NO when it could not start.
    virtual bool exportRoot(const std::shared_ptr<VTLModelObject>& root, const VTLMagazineDocumentExportRequest& request,
                            Finished finished) = 0;
};

void VTLMagazineDocumentSetExporter(std::shared_ptr<VTLMagazineDocumentExporter> exporter);
std::shared_ptr<VTLMagazineDocumentExporter> VTLMagazineDocumentExporterInstance();

// A new temporary location: a unique folder in the temporary folder, made private to the user (an
// empty URL when it cannot be made), and the relative path "<five characters>/temp-export" of the
// export inside it.
void VTLMagazineDocumentNewTemporaryExportLocation(QUrl* directory, QString* fileName);

// Exports the document's selected structure root into `destination`, or, with `tempLocation`, into
// a new temporary location that becomes the document's last temporary export; waits for the end.
// The template is the one the project's settings select. YES when the export was made and put in
// place; `errors` (may be null) receives the run's errors (also when it answers YES).
bool VTLMagazineDocumentExportBundle(VTLMagazineDocument& document, bool tempLocation, const QUrl& destination,
                                     const QVariantMap& attributes, QObject* sheetParentWindow, QList<VTLError>* errors);
