// A page whose elements file is 60 MB (about 100,000 boxes) loaded as the page editor loads it when
// the page is selected: the file read and parsed ahead on a worker, then the objects made on the
// main thread. Timed: from the request to the loaded manager (wall time), and the longest block
// of the main thread meanwhile (the longest turn of its event loop, which a user feels as a
// frozen window), including what the load leaves queued on the main thread for the next half
// second. For comparison, the same load without the read ahead (everything on the main thread, as
// before).
//
// Reference, in the same process and run: the same file read and parsed with QJsonDocument alone
// (no objects made), on the main thread. Prints the medians and the ratios ours / reference, for
// the whole load and for the longest main-thread block.
#include "common/VTLBenchNewProject.h"
#include "common/VTLBenchSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentServices.h"
#include "content/VTLPage.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr qint64 kPageFileSize = qint64(60) << 20;
const int kLoadRounds = qEnvironmentVariableIsSet("VTL_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("VTL_BENCH_ROUNDS") : 3;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Load
{
    double total = 0;     // ms from the request to the loaded manager
    double longest = 0;   // ms, the longest main-thread block
    double loading = 0;   // ms, the same until the manager is loaded
    int boxes = 0;
};

// Turns the main loop until `done`, measuring each turn.
double turnUntil(const std::function<bool()>& done)
{
    double longest = 0;
    QElapsedTimer turn;
    while (!done()) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
    }
    return longest;
}

Load loadPage(VTLPage& page, bool readAhead)
{
    Load load;
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<VTLContentElementsManager> manager;
    const auto take = [&] {
        manager = page.acquireContentElementsManager();
        return true;
    };
    if (readAhead) {
        if (!page.readContentElementsAhead(take)) {
            std::fprintf(stderr, "nothing was read ahead\n");
            std::exit(1);
        }
        load.longest = turnUntil([&] { return bool(manager); });
    } else {
        take();
        load.longest = timer.nsecsElapsed() / 1e6;
    }
    load.total = timer.nsecsElapsed() / 1e6;
    load.loading = load.longest;
    // What the load left queued on the main thread (the check of the loaded elements against
    // their file) blocks it too: turned for half a second more in both ways.
    QElapsedTimer after;
    after.start();
    load.longest = std::max(load.longest, turnUntil([&] { return after.elapsed() > 500; }));
    load.boxes = manager ? manager->children().size() : -1;
    manager.reset();
    page.unrefContentElementsManager();  // unchanged: its file stays as it is
    return load;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLContentRegisterClasses();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto page = VTLBench::firstPageOfNewProject(project);
    if (!page) {
        std::fprintf(stderr, "no page\n");
        return 1;
    }

    // One box written out as the page stores it, then copied under new identifiers to 60 MB.
    VTLChangeStream::disableUndoRegistrationGlobally();
    auto model = VTLModelObject::create<VTLContentBox>();
    model->setFrame(QRectF(10, 20, 300, 200));
    model->setValue(kVTLInspectorBoxBackgroundColor1Key, QColor(255, 0, 0));
    page->addContentElement(model);
    page->unrefContentElementsManager();
    VTLChangeStream::enableUndoRegistrationGlobally();
    const QString file = project->activeDocumentURL().toLocalFile() +
                         QStringLiteral("/page-elements/%1/elements.json").arg(page->identifier());
    QJsonObject stored = QJsonDocument::fromJson(readAll(file)).object();
    QJsonObject box;
    for (const QJsonValue child : stored.value(QStringLiteral("children")).toArray())
        if (child.toObject().value(QStringLiteral("identifier")).toString() == model->identifier())
            box = child.toObject();
    const qint64 boxSize = QJsonDocument(box).toJson(QJsonDocument::Compact).size();
    QJsonArray boxes;
    for (qint64 size = 0; size < kPageFileSize; size += boxSize + 1) {
        QJsonObject copy = box;
        copy.insert(QStringLiteral("identifier"), QStringLiteral("box-%1").arg(boxes.size(), 8, 10, QLatin1Char('0')));
        boxes.append(copy);
    }
    stored.insert(QStringLiteral("children"), boxes);
    const QByteArray bytes = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    out.close();

    std::vector<double> aheadTotal, aheadLongest, aheadLoading, syncTotal, syncLongest, reference;
    int shown = 0;
    for (int round = 0; round < kLoadRounds; ++round) {
        const Load ahead = loadPage(*page, true);
        aheadTotal.push_back(ahead.total);
        aheadLongest.push_back(ahead.longest);
        aheadLoading.push_back(ahead.loading);
        shown = ahead.boxes;
        const Load sync = loadPage(*page, false);
        syncTotal.push_back(sync.total);
        syncLongest.push_back(sync.longest);
        QElapsedTimer timer;
        timer.start();
        const QJsonDocument parsed = QJsonDocument::fromJson(readAll(file));
        reference.push_back(timer.nsecsElapsed() / 1e6);
        if (parsed.object().value(QStringLiteral("children")).toArray().size() != boxes.size()) {
            std::fprintf(stderr, "reference parsed another file\n");
            return 1;
        }
    }
    const double ref = VTLBench::median(reference);
    std::printf("page file: %.1f MB, %d boxes (%d loaded)\n", bytes.size() / 1048576.0, int(boxes.size()), shown);
    std::printf("load read ahead (%d rounds): ours %.0f ms, reference (QJsonDocument read and parse) %.0f ms, ratio %.2f\n",
                kLoadRounds, VTLBench::median(aheadTotal), ref, VTLBench::median(aheadTotal) / ref);
    std::printf("longest main-thread block: ours %.0f ms (%.0f ms until loaded, making the objects; the rest is the "
                "check against the file queued after), ratio to the reference %.2f\n",
                VTLBench::median(aheadLongest), VTLBench::median(aheadLoading), VTLBench::median(aheadLongest) / ref);
    std::printf("all on the main thread (no read ahead): load %.0f ms, longest block %.0f ms, ratio to the reference %.2f\n",
                VTLBench::median(syncTotal), VTLBench::median(syncLongest), VTLBench::median(syncLongest) / ref);
    return shown == boxes.size() ? 0 : 1;
}
