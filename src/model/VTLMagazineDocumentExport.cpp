#include "model/VTLMagazineDocumentExport.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLNotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QEventLoop>
#include <QPointer>

#include <cstdlib>

namespace {

std::shared_ptr<VTLMagazineDocumentExporter>& registeredDocumentExporter()
{
    static std::shared_ptr<VTLMagazineDocumentExporter> exporter;
    return exporter;
}

} // namespace

void VTLMagazineDocumentSetExporter(std::shared_ptr<VTLMagazineDocumentExporter> exporter)
{
    registeredDocumentExporter() = std::move(exporter);
}

std::shared_ptr<VTLMagazineDocumentExporter> VTLMagazineDocumentExporterInstance()
{
    return registeredDocumentExporter();
}

void VTLMagazineDocumentNewTemporaryExportLocation(QUrl* directory, QString* fileName)
{
    if (fileName)
        *fileName = VTLUUIDString().left(5) + QStringLiteral("/temp-export");
    if (!directory)
        return;
    // Made at once and private: the shared temporary folder is open to every user of the machine,
    // who could otherwise read the project or put a folder of their own in the export's place.
    // Held for the process's life: a killed preview's export is removed by the next start.
    // Kept in a volatile pointer: an optimised build may drop a pointer nobody reads, and the
    // claim would then count as leaked.
    static const VTLWorkingFolderClaim* volatile claim =
        new VTLWorkingFolderClaim(VTLTemporaryDirectory(), {kVTLWorkingFolderTemporaryExportPrefix});
    Q_UNUSED(claim);
    QByteArray pattern = QFile::encodeName(QDir(VTLTemporaryDirectory()).filePath(kVTLWorkingFolderTemporaryExportPrefix + QStringLiteral("XXXXXX")));
    *directory = ::mkdtemp(pattern.data()) ? QUrl::fromLocalFile(QFile::decodeName(pattern)) : QUrl();
    // The export's own folder is made in it too: every check of a destination (one per place the
    // project lives) wants the folder that will hold it.
    if (fileName && directory->isLocalFile()) {
        const QString parent = QFileInfo(QDir(directory->toLocalFile()).filePath(*fileName)).path();
        if (!QDir().mkpath(parent))
            *directory = QUrl();
    }
}

bool VTLMagazineDocumentExportBundle(VTLMagazineDocument& document, bool tempLocation, const QUrl& destination,
                                     const QVariantMap& attributes, QObject* sheetParentWindow, QList<VTLError>* errors)
{
    const auto exporter = VTLMagazineDocumentExporterInstance();
    QUrl target = destination;
    if (tempLocation) {
        QUrl directory;
        QString fileName;
        VTLMagazineDocumentNewTemporaryExportLocation(&directory, &fileName);
        document.setTempExportLocation(directory, fileName);
        target = directory.isLocalFile() ? QUrl::fromLocalFile(QDir(directory.toLocalFile()).filePath(fileName)) : QUrl();
    }
    const QString templateIdentifier = document.metadata() ? document.metadata()->selectedExportTemplateIdentifier() : QString();
    document.setTempExportTemplateIdentifier(templateIdentifier);
    if (!exporter || !target.isLocalFile()) {
        if (errors)
            *errors = {VTLError::fileSystemInvalidArgumentsErrorWithDescription(QStringLiteral("No export is available."))};
        return false;
    }
    VTLPostDocumentExportStartedNotification(&VTLNotificationCenter::defaultCenter(), &document);
    VTLMagazineDocumentExportRequest request;
    request.destination = target;
    request.templateIdentifier = templateIdentifier;
    request.attributes = attributes;
    for (const QUrl& url : {document.userDocumentURL(), document.activeDocumentURL()})
        if (url.isLocalFile())
            request.projectURLs.append(url);
    request.sheetParentWindow = sheetParentWindow;
    // A temporary export is looked at through the preview, which shows its own errors.
    request.showsErrors = !tempLocation;
    auto finished = std::make_shared<bool>(false);
    auto result = std::make_shared<QList<VTLError>>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    const bool started = exporter->exportRoot(document.selectedStructureRoot(), request,
                                              [finished, result, guard](const QList<VTLError>& runErrors) {
                                                  *finished = true;
                                                  *result = runErrors;
                                                  if (guard)
                                                      guard->quit();
                                              });
    if (started && !*finished)
        loop.exec();
    if (errors)
        *errors = *result;
    VTLPostDocumentExportFinishedNotification(&VTLNotificationCenter::defaultCenter(), &document);
    return started && *finished && QDir(target.toLocalFile()).exists();
}
