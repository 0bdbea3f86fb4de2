/*
 * Connects the document's export request to the bundle exporter. A request is turned into a
 * template folder and a configured run, with a progress window as its delegate; a destination that
 * is not acceptable for one of the further project locations is refused before the run starts.
 * Refusal, failed start and completed run all pass through one closing function, which closes the
 * window, shows the errors if asked to and calls the caller's callback.
 */
#include "export/VTLExportDocumentExporter.h"

#include "export/VTLExportTemplateFileCopy.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "foundation/VTLResources.h"
#include "model/VTLMagazineDocumentExport.h"
#include "model/VTLModelObject.h"
#include "ui/VTLProgressWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

const QString kVTLExportBundledTemplateIdentifier = QStringLiteral("vantolo-html5");

namespace {

// The installed template, else the program's own copy of the bundled one.
QUrl templateURLForIdentifier(const QString& identifier)
{
    // Tries the requested template, then the installed bundled one. An empty identifier is
    // skipped, and a link or a missing folder counts as not installed.
    for (const QString& candidate : {identifier, kVTLExportBundledTemplateIdentifier}) {
        if (candidate.isEmpty())
            continue;
        const QUrl installed = VTLExportTemplateInstallationURLForTemplateWithIdentifier(candidate);
        const QFileInfo folder(installed.toLocalFile());
        if (!installed.isEmpty() && folder.isDir() && !folder.isSymLink())
            return installed;
    }
    return QUrl::fromLocalFile(VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory + QLatin1Char('/') +
                                               kVTLExportBundledTemplateIdentifier));
}

// The end of a run, or of one refused before it began: the progress window goes, the errors are
// shown, the caller is told.
void endDocumentExport(VTLHTMLBundleExporter& run, const QPointer<VTLProgressWindowController>& progress,
                       const QPointer<QWidget>& window, bool showsErrors, const VTLMagazineDocumentExporter::Finished& finished)
{
    // Detached before the window is closed, so that the run is not left with a pointer to a
    // deleted delegate. The QPointers become null when their widgets are deleted elsewhere, and a
    // refused run passes no progress window at all.
    run.setDelegate(nullptr);
    if (progress) {
        progress->close();
        progress->deleteLater();
    }
    if (showsErrors && window)
        run.presentExportErrorsForWindow(window);
    if (finished)
        finished(run.errors());
}

class DocumentBundleExporter : public VTLMagazineDocumentExporter
{
public:
    bool exportRoot(const std::shared_ptr<VTLModelObject>& root, const VTLMagazineDocumentExportRequest& request,
                    Finished finished) override
    {
        // Exports for the publishing service use its internal template, whatever the project chose.
        const QUrl templateURL = request.attributes.value(kVTLHTMLExporterTargetIsQuillmerePlatformKey).toBool()
                                     ? VTLHTMLExporterTemplateURLForGenericQuillmerePlatformExport()
                                     : templateURLForIdentifier(request.templateIdentifier);
        const auto exporter = VTLHTMLBundleExporter::create(request.destination, templateURL, request.attributes);
        const QPointer<QWidget> window = qobject_cast<QWidget*>(request.sheetParentWindow);
        const bool showsErrors = request.showsErrors;
        // The run checks one project location itself; the others are checked here.
        for (int i = 1; i < request.projectURLs.size(); ++i) {
            VTLError refusal;
            if (!VTLHTMLBundleExporter::isAcceptableDestination(request.destination.toLocalFile(), request.projectURLs[i],
                                                                templateURL, &refusal)) {
                exporter->addError(refusal);
                endDocumentExport(*exporter, nullptr, window, showsErrors, finished);
                return false;
            }
        }
        // This is location 0, which the loop above leaves out; value(0) gives an empty URL instead
        // of failing when the request has no locations.
        exporter->setProjectURL(request.projectURLs.value(0));
        exporter->setErrorsWindow(window);
        // The closing function presents the errors, so the run must not show them as well.
        exporter->setAutomaticallyShowsErrors(false);
        const QPointer<VTLProgressWindowController> progress = VTLProgressWindowController::createWithoutCancelButton(window);
        progress->setDeterminate(true);
        progress->setTitle(VTLLocalizedString(QStringLiteral("Exporting"), QStringLiteral("DocumentLocalizable")));
        progress->setProgressText(VTLLocalizedString(QStringLiteral("Exporting"), QStringLiteral("DocumentLocalizable")));
        exporter->setDelegate(progress.data());
        progress->showForWindow(window);
        // The callback takes the run from its argument and captures only guarded pointers and
        // values; capturing `exporter` could let a run that stores the callback own itself.
        const bool started = exporter->runExportFromRoot(root, [progress, window, showsErrors, finished](VTLHTMLBundleExporter& run) {
            endDocumentExport(run, progress, window, showsErrors, finished);
        });
        // Relies on a run that did not start leaving its callback uncalled; otherwise `finished`
        // would be called twice.
        if (!started)
            endDocumentExport(*exporter, progress, window, showsErrors, finished);
        return started;
    }
};

} // namespace

void VTLExportRegisterDocumentExporter()
{
    // A second call keeps the exporter that is already registered.
    if (!VTLMagazineDocumentExporterInstance())
        VTLMagazineDocumentSetExporter(std::make_shared<DocumentBundleExporter>());
}
