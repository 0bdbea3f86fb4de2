// Edits typed into the inspector's Arrange fields with 200 boxes selected. A page of a new project
// holds 100 image and 100 shape boxes and is shown in a window (host view, overlay view and
// editing web view, driven by the page editor controller) with the project's inspector pane on
// its right; all boxes are selected (the time from select-all to the tabs shown is printed). 100
// values are typed into X and 100 into Width (keys and Return, as real key events), each timed
// from the key events until the event loop is idle: models, page DOM, handles and fields updated.
//
// Reference, in the same process and run: the same values set directly on the 200 models (same
// window, same DOM relay), timed the same way. Prints median and 95th percentile of both and the
// ratio of the medians. Goals: our 95th percentile under 16.7 ms, median ratio <= 1.5. Each figure
// is also given in the main thread's processor time: on a busy machine the clock also counts the
// waits for a processor.
#include "common/VTLBenchNewProject.h"
#include "common/VTLBenchSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentServices.h"
#include "content/VTLContentShapeBox.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLMagazineDocument.h"
#include "pageeditor/VTLPageEditorController.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kBoxes = 200;
constexpr int kEditsPerField = 100;

double editsPercentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double threadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Handles events until none is waiting (the work an edit started has ended).
void editsUntilIdle()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLContentRegisterClasses();
    VTLInspectorRegister();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLDocumentController documents;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto page = VTLBench::firstPageOfNewProject(project);
    if (!page) {
        std::fprintf(stderr, "inspector_edits: no page\n");
        return 1;
    }
    VTLChangeStream::disableUndoRegistrationGlobally();
    QList<VTLModelObjectPtr> boxes;  // as stored; after select-all the editor's models
    for (int i = 0; i < kBoxes; ++i) {
        VTLModelObjectPtr box = i % 2 ? VTLModelObjectPtr(VTLModelObject::create<VTLContentShapeBox>())
                                      : VTLModelObjectPtr(VTLModelObject::create<VTLContentImageBox>());
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10 + (i % 20) * 45, 10 + (i / 20) * 70, 40, 60));
        page->addContentElement(box);
        boxes << box;
    }
    VTLChangeStream::enableUndoRegistrationGlobally();

    const VTLInspectorManager::Ptr manager = VTLInspectorMakeManagerForDocument(project);
    const auto pane = VTLInspectorViewController::createForManager(manager);
    QWidget window;
    window.resize(1300, 900);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 1024, 900), &window);
    row->addWidget(host, 1);
    row->addWidget(pane->view());
    pane->view()->setFixedWidth(270);
    VTLPageEditorController controller;
    host->setWebkitViewController(&controller);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "inspector_edits: the window was not exposed\n");
    window.activateWindow();
    host->loadHTMLContentFromProvider(page.get());
    const QString lastIdentifier = boxes.last()->identifier();
    VTLBench::spinUntil([&] { return controller.webView() && controller.hasSelectableFrameForIdentifier(lastIdentifier); });
    if (!controller.webView()) {
        std::fprintf(stderr, "inspector_edits: the page did not load\n");
        return 1;
    }
    editsUntilIdle();

    QElapsedTimer clock;
    clock.start();
    controller.selectAllElements();
    VTLBench::spinUntil([&] { return pane->displayedInspectorItems().contains(qint32(kVTLInspectorItemTypeArrange)); }, 20000);
    const double selectMs = clock.nsecsElapsed() / 1e6;
    // The page editor's models: the page's elements as the editor loaded them.
    boxes = manager->boundContentElementsForCurrentDocument();
    const int bound = boxes.size();
    VTLInspectorViewBuildingTabBar* bar = pane->viewSelector()->selectorBar();
    bar->selectItemWithIdentifier(VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeArrange)));
    editsUntilIdle();
    QWidget* tab = pane->viewSelector()->curBodyContentView();
    auto* xField = tab ? tab->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding1_x")) : nullptr;
    auto* widthField = tab ? tab->findChild<VTLInspectorNumberTextField*>(QStringLiteral("viewElementBinding3_width")) : nullptr;
    if (!xField || !widthField || bound != kBoxes) {
        std::fprintf(stderr, "inspector_edits: %d of %d boxes bound, Arrange fields %s\n", bound, kBoxes, xField ? "shown" : "missing");
        return 1;
    }

    std::vector<double> ours, reference, oursProcessor, referenceProcessor;
    const auto typed = [&](VTLInspectorNumberTextField* field, int value) {
        field->setFocus();
        field->selectAll();
        QElapsedTimer timer;
        timer.start();
        const double processorStart = threadProcessorMs();
        QTest::keyClicks(field, QString::number(value));
        QTest::keyClick(field, Qt::Key_Return);
        editsUntilIdle();
        ours.push_back(timer.nsecsElapsed() / 1e6);
        oursProcessor.push_back(threadProcessorMs() - processorStart);
    };
    const auto direct = [&](const QString& key, int value) {
        QElapsedTimer timer;
        timer.start();
        const double processorStart = threadProcessorMs();
        for (const VTLModelObjectPtr& box : boxes)
            box->setValue(key, double(value));
        editsUntilIdle();
        reference.push_back(timer.nsecsElapsed() / 1e6);
        referenceProcessor.push_back(threadProcessorMs() - processorStart);
    };
    bool exact = true;
    for (int i = 0; i < kEditsPerField; ++i) {
        typed(xField, 100 + i);
        const bool same = boxes.first()->value(kVTLInspectorMetricsOffsetXKey).toDouble() == 100 + i &&
                          boxes.last()->value(kVTLInspectorMetricsOffsetXKey).toDouble() == 100 + i;
        if (!same && exact)
            std::fprintf(stderr, "inspector_edits: typed X %d, the boxes hold %g and %g\n", 100 + i, boxes.first()->value(kVTLInspectorMetricsOffsetXKey).toDouble(), boxes.last()->value(kVTLInspectorMetricsOffsetXKey).toDouble());
        exact = exact && same;
        direct(kVTLInspectorMetricsOffsetXKey, 300 + i);
    }
    for (int i = 0; i < kEditsPerField; ++i) {
        typed(widthField, 50 + i);
        exact = exact && boxes.last()->value(kVTLInspectorMetricsSizeWidthKey).toDouble() == 50 + i;
        direct(kVTLInspectorMetricsSizeWidthKey, 20 + i);
    }
    // The page shows the last width: every shape's picture drawn anew at it.
    VTLModelObjectPtr lastShape;
    for (const VTLModelObjectPtr& box : boxes)
        if (box->isKindOf(VTLContentShapeBox::staticClass()))
            lastShape = box;
    const VTLDOMElement shownSVG(VTLDOMElementForIdentifier(controller.webView()->domDocument(), lastShape->identifier()).firstChild());
    const double shownWidth = VTLDOMElement(shownSVG.firstChild()).boundingClientRect().width();
    if (shownWidth != 20 + kEditsPerField - 1) {
        std::fprintf(stderr, "inspector_edits: the page shows a shape %g wide\n", shownWidth);
        exact = false;
    }
    const double oursMedian = VTLBench::median(ours), referenceMedian = VTLBench::median(reference);
    std::printf("select-all of %d boxes to the tabs shown: %.1f ms\n", kBoxes, selectMs);
    std::printf("inspector edits (%zu, typed into X and Width): median %.2f ms, p95 %.2f ms (goal < 16.7)%s\n", ours.size(), oursMedian,
                editsPercentile(ours, 0.95), exact ? "" : "  MODELS DIFFER FROM THE TYPED VALUES");
    std::printf("reference (the same values set on the %d models): median %.2f ms, p95 %.2f ms\n", kBoxes, referenceMedian,
                editsPercentile(reference, 0.95));
    std::printf("ratio of medians ours / reference: %.2f (goal <= 1.5)\n", referenceMedian > 0 ? oursMedian / referenceMedian : 0.0);
    // X first, then Width: a resize draws every shape's picture anew, a move does not.
    const auto half = [](const std::vector<double>& all, bool second) {
        return second ? std::vector<double>(all.begin() + kEditsPerField, all.end()) : std::vector<double>(all.begin(), all.begin() + kEditsPerField);
    };
    for (const bool width : {false, true})
        std::printf("  %s: inspector median %.2f ms, p95 %.2f ms; reference median %.2f ms, p95 %.2f ms\n", width ? "width" : "x",
                    VTLBench::median(half(ours, width)), editsPercentile(half(ours, width), 0.95),
                    VTLBench::median(half(reference, width)), editsPercentile(half(reference, width), 0.95));
    std::printf("main thread's processor time: inspector edits median %.2f ms, p95 %.2f ms; reference median %.2f ms, p95 %.2f ms\n",
                VTLBench::median(oursProcessor), editsPercentile(oursProcessor, 0.95), VTLBench::median(referenceProcessor),
                editsPercentile(referenceProcessor, 0.95));
    return exact ? 0 : 1;
}
