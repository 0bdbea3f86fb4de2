// Opens a generated project of 500 pages (structure with 10 ressorts of 50 pages, one elements file
// per page, article data, about 100 MB of images, fonts, texts and rendering caches) the way the
// application does: the package is copied into a new working copy and read on a worker thread, the
// values are set on the main thread. Prints the median time of the rounds; under 2 s is the goal.
//
//   vtl_bench_documents_open [rounds]      (default 5)
//
// The project is written below $TMPDIR when that is on a disk (not a RAM file system), else beside
// this program, and removed at the end.
#include "common/VTLBenchSupport.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

VTLBench::FileWriter g_writer(0x9E3779B97F4A7C15ull);

int64_t between(int64_t low, int64_t high) { return g_writer.random.between(low, high); }

void generateProject(const QString& root)
{
    auto issue = VTLModelObject::create<VTLDocumentStructureModelObject>();
    issue->setTitle(QStringLiteral("Issue"));
    for (int r = 0; r < 10; ++r) {
        auto ressort = VTLModelObject::create<VTLDocumentStructureModelObject>();
        ressort->setTitle(QStringLiteral("Ressort %1").arg(r));
        for (int p = 0; p < 50; ++p) {
            auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
            page->setTitle(QStringLiteral("Page %1").arg(r * 50 + p));
            ressort->appendChild(page);
            g_writer.write(root + QStringLiteral("/page-elements/") + page->identifier() + QStringLiteral("/elements.json"),
                           between(1000, 20000));
            g_writer.write(root + QStringLiteral("/cache/page-rendering/") + page->identifier() + QStringLiteral(".png"),
                           between(5000, 20000));
        }
        issue->appendChild(ressort);
    }
    QFile structure(root + QStringLiteral("/structure.json"));
    if (!structure.open(QIODevice::WriteOnly) || structure.write(issue->propertiesJSONData()) < 0) {
        std::fprintf(stderr, "cannot write structure.json\n");
        std::exit(1);
    }
    structure.close();
    for (const char* name : {"assets.json", "assets-hierarchy.json", "asset-assignments.json", "fonts.json"}) {
        QFile file(root + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("{}") != 2)
            std::exit(1);
    }
    QFile metadata(root + QStringLiteral("/metadata.json"));
    if (!metadata.open(QIODevice::WriteOnly) ||
        metadata.write(VTLModelObject::create<VTLMagazineDocumentMetadata>()->propertiesJSONData()) < 0)
        std::exit(1);
    metadata.close();
    for (int i = 0; i < 80; ++i)
        g_writer.write(root + QStringLiteral("/article-data/id-") + VTLUUIDString() + QStringLiteral("/article-data.json"),
                       between(500, 8000));
    for (int i = 0; i < 120; ++i) {
        const QString id = QStringLiteral("id-") + VTLUUIDString();
        g_writer.write(root + QStringLiteral("/assets/images/original/") + id + QStringLiteral(".jpg"), between(300000, 900000));
        g_writer.write(root + QStringLiteral("/assets/images/working/") + id + QStringLiteral(".jpg"), between(80000, 200000));
    }
    for (int i = 0; i < 10; ++i)
        g_writer.write(root + QStringLiteral("/assets/fonts/font%1.otf").arg(i), between(100000, 500000));
    for (int i = 0; i < 200; ++i)
        g_writer.write(root + QStringLiteral("/assets/text/id-") + VTLUUIDString() + QStringLiteral(".json"), between(200, 8000));
    g_writer.write(root + QStringLiteral("/user-data/editor/mainWindow.json"), 300);
}

} // namespace

int main(int argc, char** argv)
{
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
    generateProject(package);
    std::printf("project: 500 pages, %d files, %.1f MB\n", g_writer.files, double(g_writer.bytes) / 1e6);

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
