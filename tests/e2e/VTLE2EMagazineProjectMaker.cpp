// Writes a project of magazine pages for the end-to-end tests (common/VTLMagazinePages.h): the
// program opens it as a user's project.
//
//   vtl_e2e_magazine_project <package path> [pages]      (default 12)
#include "../common/VTLMagazinePages.h"

#include "content/VTLContentElement.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Exits with 0 once the package is saved, 1 when no project could be made or the save failed or
// timed out, and 2 when the path is missing.
int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    // Qt reads the platform when the application is constructed, so the default is set before
    // that; a value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <package path> [pages]\n", argv[0]);
        return 2;
    }
    const QString package = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number reads as 0 and gives 1 page; 900 gives 500.
    const int count = argc > 2 ? std::clamp(atoi(argv[2]), 1, 500) : 12;
    VTLAssetsRegister();
    VTLDocumentRegisterClasses();
    VTLTextRegisterClasses();
    VTLContentRegisterClasses();
    VTLContentTextFlowRegister();
    QTemporaryDir scratch;
    // Set before the controller makes a document. The directory is declared ahead of the
    // controller, so it is removed only after the controller is destroyed.
    VTLDocumentSetActiveDocumentStorageBaseOverride(scratch.filePath(QStringLiteral("active")));
    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    if (!project) {
        std::fprintf(stderr, "no project\n");
        return 1;
    }
    VTLMagazinePagesMake(project, count, VTLMagazinePagesImportPictures(project, scratch.path(), count));
    bool saved = false;
    QEventLoop waiting;
    // Ends the wait after 120 seconds if the save has not reported back; `saved` is then still
    // false.
    QTimer::singleShot(120000, &waiting, &QEventLoop::quit);
    project->saveDocumentToURL(QUrl::fromLocalFile(package), VTLSaveOperation::SaveAs, [&](bool ok) {
        saved = ok;
        waiting.quit();
    });
    waiting.exec();
    controller.closeDocument(project);
    if (!saved)
        std::fprintf(stderr, "the project was not saved to %s\n", qPrintable(package));
    return saved ? 0 : 1;
}
