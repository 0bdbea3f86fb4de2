// Opens a generated project of 500 pages (structure with 10 ressorts of 50 pages, one elements file
// per page, article data, about 100 MB of images, fonts, texts and rendering caches) the way the
// application does: the package is copied into a new working copy and read on a worker thread, the
// values are set on the main thread. Prints the median time of the rounds; under 2 s is the goal.
//
//   vtl_bench_documents_open [rounds]      (default 5)
//
// The project is written below $TMPDIR when that is on a disk (not a RAM file system), else beside
// this program, and removed at the end.
#include "common/VTLBenchProject.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLDocumentRegisterClasses();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QByteArray pattern = QFile::encodeName(VTLBench::scratchBase() + QStringLiteral("/vtl-documents-open-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 1;
    }
    const QString base = QFile::decodeName(pattern);
    const QString package = base + QStringLiteral("/Project.vantoloproject");
    VTLDocumentSetActiveDocumentStorageBaseOverride(base + QStringLiteral("/active"));
    VTLBench::GeneratedProject project;
    project.generate(package);
    std::printf("project: 500 pages, %d files, %.1f MB\n", project.writer.files, double(project.writer.bytes) / 1e6);

    VTLDocumentController controller;
    std::vector<double> times;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        VTLDocumentPtr opened;
        controller.openDocument(QUrl::fromLocalFile(package), [&](const VTLDocumentPtr& document) {
            opened = document;
            done = true;
        });
        QEventLoop loop;
        while (!done)
            loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!opened || opened->loadingErrorCollection()->hasErrors() || !opened->selectedStructureRoot()) {
            std::fprintf(stderr, "open failed\n");
            ok = false;
            break;
        }
        times.push_back(ms);
        std::printf("round %d: %.0f ms\n", round + 1, ms);
        controller.closeDocument(opened);
    }
    VTLFileSysSafeDeleteFileAtPath(base);
    if (!ok)
        return 1;
    const double median = VTLBench::median(times);
    std::printf("open (copy into a working copy + read), median of %d: %.0f ms (goal: under 2000 ms) %s\n", rounds,
                median, median < 2000 ? "OK" : "TOO SLOW");
    return 0;
}
