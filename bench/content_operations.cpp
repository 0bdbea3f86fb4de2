// A page of 100 boxes and 20 manual guides in an offscreen editing web view under the page
// editor's overlay view; 1,000 mouse moves of a drag of 3 selected boxes through the move
// operation: per move the real rectangles, the snap query to the overlay view (its guides
// overlay offers the 20 guides, as the manual guides overlay does), one common offset, the three
// model writes, and one main-loop turn in which the editing web view's relay moves the three DOM
// elements (VTLCSSSetDOMElementFrameForIdentifierCoveringRect). The operation is finished at the
// end, leaving one undo step.
//
// Reference, in the same process and run: the same three elements of the same page moved to the
// same frames straight through QWebElement (left, top, width, height), then one main-loop turn.
// Prints the median and the 99th percentile per move and the ratio of the medians.
// Goals: ratio <= 2.0, 99th percentile under 4 ms.
#include "common/VTLBenchNewProject.h"
#include "common/VTLBenchSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "operations/VTLContentOperationFrameTransform.h"
#include "operations/VTLContentOperationStore.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kBoxes = 100;
constexpr int kGuides = 20;
constexpr int kMoves = 1000;

QRectF frameOfBox(int i)
{
    return QRectF(10 + (i % 10) * 100, 10 + (i / 10) * 75, 80, 60);
}

// The pointer's path: a slow wander over the page, in page coordinates from the drag's start.
QPointF offsetOfMove(int step)
{
    return QPointF(std::fmod(step * 0.73, 400.0), std::fmod(step * 0.41, 300.0));
}

// The manual guides overlay as far as snapping goes: the nearest guide per edge.
class BenchGuidesOverlay : public VTLEditingPageOverlayLayer, public VTLSnapToLinesLayer
{
public:
    QString className() const override { return QStringLiteral("VTLEditingManualGuidesLayer"); }
    QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) override
    {
        QVariantMap answer;
        for (double x : xLines) {
            offer(answer, kVTLSnapToLineMinX, x, rect.x() - x);
            offer(answer, kVTLSnapToLineMaxX, x, rect.right() - x);
        }
        for (double y : yLines) {
            offer(answer, kVTLSnapToLineMinY, y, rect.y() - y);
            offer(answer, kVTLSnapToLineMaxY, y, rect.bottom() - y);
        }
        return answer;
    }
    QVariantMap linesPointCanSnapTo(const QPointF& point) override { return linesVTLRectCanSnapTo(QRectF(point, QSizeF())); }

    QList<double> xLines, yLines;

private:
    static void offer(QVariantMap& answer, const QString& key, double line, double distance)
    {
        const QVariantList stored = answer.value(key).toList();
        if (stored.size() != 2 || std::fabs(distance) < std::fabs(stored.at(1).toDouble()))
            answer.insert(key, QVariantList{line, distance});
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1)];
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLContentRegisterClasses();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto page = VTLBench::firstPageOfNewProject(project);
    if (!page || !project->metadata()) {
        std::fprintf(stderr, "no page\n");
        return 1;
    }
    const auto manager = page->acquireContentElementsManager();
    VTLChangeStream::disableUndoRegistrationGlobally();
    QList<VTLContentBox::Ptr> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        auto box = VTLModelObject::create<VTLContentBox>();
        box->setFrame(frameOfBox(i));
        page->addContentElement(box);
        boxes << box;
    }
    VTLChangeStream::enableUndoRegistrationGlobally();

    const QVariantMap attributes{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                 {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1},
                                 {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}};
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    view.associateWithProject(project);
    bool loaded = false;
    QObject::connect(view.page()->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.loadVTLWebkitContentFromProvider(page.get(), attributes);
    waitFor([&] { return loaded; });

    VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLEditingManualGuidesLayer"),
                                                            [] { return std::make_shared<BenchGuidesOverlay>(); });
    VTLWebkitEditingUIOverlayView overlay(QRect(0, 0, 1024, 768));
    overlay.establishBindingsWithDocument(project);
    auto guides = std::dynamic_pointer_cast<BenchGuidesOverlay>(overlay.pageOverlayLayerForClass(QStringLiteral("VTLEditingManualGuidesLayer")));
    for (int i = 0; i < kGuides / 2; ++i) {
        guides->xLines << 37.0 + 97.0 * i;
        guides->yLines << 23.0 + 71.0 * i;
    }

    const QList<VTLContentBox::Ptr> dragged{boxes.at(11), boxes.at(12), boxes.at(21)};
    QStringList ids;
    QHash<QString, VTLModelObjectPtr> models;
    for (const auto& box : dragged) {
        ids << box->identifier();
        models.insert(box->identifier(), box);
    }

    // Ours: the move operation, as the selection transform layer drives it.
    auto move = std::make_shared<VTLContentOperationMove>();
    move->setOperationProperty(ids, kVTLContentOperationPropertiesSourceIdentifierKey);
    move->setSourceModels(models);
    move->setSourceModelContainer(page);
    move->setWebView(&view);
    move->setOverlayView(&overlay);
    auto store = VTLContentOperationStore::operationStoreForDocument(project);
    store->registerOperation(move);
    std::vector<double> ours, operationParts;
    QElapsedTimer timer;
    QPointF previous;
    int snapped = 0;
    for (int step = 0; step < kMoves; ++step) {
        const QPointF target = offsetOfMove(step), difference = target - previous;
        previous = target;
        timer.start();
        for (const QString& id : ids)
            move->updateRealRectWithDiffPoint(difference, id);
        const QRectF offset = move->calculatePosOffsetFromInitialRealRectforElementIdentifier(ids.first());
        for (const QString& id : ids)
            move->updateTransformWithFinalDiffPoint(offset.topLeft(), id);
        operationParts.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        ours.push_back(timer.nsecsElapsed() / 1e6);
        snapped += move->snappedToLine() ? 1 : 0;
    }
    move->finish(true);
    store->unregisterOperation(move);
    // The step is committed when the event loop is about to wait.
    {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QWebElement first = view.page()->mainFrame()->findFirstElement(QStringLiteral("#") + ids.first());
    const QString left = first.styleProperty(QStringLiteral("left"), QWebElement::ComputedStyle);
    const bool oneStep = project->changeStream()->canUndo();

    // Reference: the same frames written straight into the page's DOM.
    QList<QWebElement> elements;
    for (const QString& id : ids)
        elements << view.page()->mainFrame()->findFirstElement(QStringLiteral("#") + id);
    std::vector<double> reference;
    for (int step = 0; step < kMoves; ++step) {
        const QPointF offset = offsetOfMove(step);
        timer.start();
        for (int i = 0; i < elements.size(); ++i) {
            const QRectF f = dragged.at(i)->frame().translated(offset);
            elements[i].setStyleProperty(QStringLiteral("left"), QStringLiteral("%1px").arg(std::floor(f.x())));
            elements[i].setStyleProperty(QStringLiteral("top"), QStringLiteral("%1px").arg(std::ceil(f.y())));
            elements[i].setStyleProperty(QStringLiteral("width"), QStringLiteral("%1px").arg(f.width()));
            elements[i].setStyleProperty(QStringLiteral("height"), QStringLiteral("%1px").arg(f.height()));
        }
        QCoreApplication::processEvents();
        reference.push_back(timer.nsecsElapsed() / 1e6);
    }

    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadAverage.readLine().constData());
    std::printf("%d boxes, %d guides, %d moves of 3 boxes; %d moves snapped; first box's DOM left after the drag: %s "
                "(model x %g); one undo step: %s\n",
                kBoxes, kGuides, kMoves, snapped, qPrintable(left), dragged.first()->frame().x(), oneStep ? "yes" : "no");
    const double oursMedian = VTLBench::median(ours), referenceMedian = VTLBench::median(reference);
    std::printf("per move: ours median %.3f ms (of which the operation: snap query and model writes %.3f ms), "
                "99th percentile %.3f ms; reference median %.3f ms, 99th percentile %.3f ms\n",
                oursMedian, VTLBench::median(operationParts), percentile(ours, 0.99), referenceMedian, percentile(reference, 0.99));
    std::printf("ratio (medians, ours / reference): %.2f (goal <= 2.0); 99th percentile goal: under 4 ms\n",
                oursMedian / referenceMedian);
    overlay.unestablishBindingsWithDocument(project);
    VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLEditingManualGuidesLayer"), nullptr);
    page->unrefContentElementsManager();
    (void)manager;
    project->close();
    VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    return 0;
}
