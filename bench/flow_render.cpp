// The flow page of a 20-page article (a chain of 20 text boxes holding about 5,000 words, and 30
// other boxes: 20 picture boxes and 10 shapes) from request to ready block, against the page
// emitter producing the same article's 20 pages in the same run (each page from request to its
// ready block, as the editor asks for them). Then a live change of the strip margin in a shown
// flow page, from the change to the page laid out again.
//
// Then the flow editor as the user waits for it, with 500 boxes beside the text (the article's
// pages given 470 more picture boxes): loading the article into the editor, from the request to
// the page shown (the minimap draws that page), against the page emitter producing the same 20
// pages with the same boxes; and one Max Width edit from the inspector on the 500 boxes
// selected, from the edit to the page updated, laid out and the highlights placed.
//
// Prints the medians of both renders, their ratio (goal <= 1.5) and the live update's median and
// p95 (goal under 16.7 ms), by the clock and by the main thread's processor time: on a busy machine
// the clock also counts the waits for a processor, which the second figure leaves out. For the
// editor: the medians of its load and of the emitter's pages, their ratio (goal <= 1.5), and the
// edit's median and worst (goal under 100 ms), by the clock and by the process's processor time
// (every thread; the waits sleep), and what a render alone and one web view's load of it take.
#include "common/VTLTextBenchChain.h"

#include "content/VTLContentImageBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "content/VTLContentShapeBox.h"
#include "flow/VTLFlowClasses.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowWebkitContentRenderingManager.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "inspector/VTLInspectorManager.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "web/VTLDOMFunctions.h"

#include <QElapsedTimer>
#include <QWebFrame>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kPages = 20;
constexpr int kRounds = 7;
constexpr int kUpdates = 60;
constexpr int kEditorBoxes = 500;
constexpr int kEdits = 7;

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double threadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Every thread of the process (the engine's and the emitter's workers included).
double processProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    VTLFlowRegisterClasses();
    VTLBench::TextBenchChain chain(application, VTLBench::generatedWords(5000, 60), 0, VTLBench::TextBenchPages::Cached, kPages);
    // One paragraph run per paragraph (each begins with its line feed), laid out again.
    {
        const QString text = chain.asset->textContent();
        VTLContentTextFormatList::FormatArray runs;
        for (int start = 0, k = 0; start < text.size(); ++k) {
            int end = text.indexOf(QLatin1Char('\n'), start + 1);
            end = end < 0 ? int(text.size()) : end;
            runs.append(VTLContentTextFormat::createFast(quint64(start), quint64(end),
                                                         {{kVTLContentTextFormatParagraphWrapped, QStringLiteral("p%1").arg(k)}}));
            start = end;
        }
        chain.asset->setTextFormatList(VTLContentTextFormatList::create(runs));
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*chain.boxes.first(), chain.asset);
    }
    QStringList boxes;
    for (int i = 0; i < 30; ++i) {
        const auto page = chain.pages[i % kPages];
        std::shared_ptr<VTLContentBox> box;
        if (i % 3 == 2)
            box = VTLModelObject::create<VTLContentShapeBox>();
        else
            box = VTLModelObject::create<VTLContentImageBox>();
        box->setFrame(QRectF(40, 1060 + (i / kPages) * 120, 400, 100 + i));
        page->addContentElement(box);
        boxes << box->identifier();
    }
    const auto article = std::dynamic_pointer_cast<VTLArticle>(chain.pages.first()->parentObject());
    auto configuration = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    configuration->setDocument(chain.project);
    configuration->initializeWithArticle(*article);

    const QVariantMap flowAttributes{{kVTLFlowWebkitContentRenderingManagerAttributeArticle, VTLVariantFromObject(article)},
                                     {kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration, VTLVariantFromObject(configuration)},
                                     {QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 2},
                                     {QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), 4}};
    const QVariantMap pageAttributes{{QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 1},
                                     {QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), 1}};

    VTLFlowWebkitContentRenderingManager manager;
    std::vector<double> ours, reference;
    std::optional<VTLWebkitContent> shown;
    qint64 flowBytes = 0, pageBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        bool ready = false;
        manager.vtlWebkitContentWithAttributes(flowAttributes, [&](const std::optional<VTLWebkitContent>& content) {
            ready = true;
            shown = content;
        });
        VTLBench::spinUntil([&] { return ready; });
        ours.push_back(msSince(timer));
        flowBytes = shown ? shown->data().size() : 0;

        timer.start();
        int done = 0;
        pageBytes = 0;
        for (const auto& page : chain.pages) {
            page->vtlWebkitContentWithAttributes(pageAttributes, [&](const std::optional<VTLWebkitContent>& content) {
                ++done;
                pageBytes += content ? content->data().size() : 0;
            });
            VTLBench::spinUntil([&] { return done == int(chain.pages.indexOf(page)) + 1; });
        }
        reference.push_back(msSince(timer));
    }
    const double oursMedian = VTLBench::median(ours);
    const double referenceMedian = VTLBench::median(reference);
    const QByteArray page = shown ? shown->data() : QByteArray();
    std::printf("flow page (%lld bytes, %d paragraphs, %d boxes): median %.1f ms\n", static_cast<long long>(flowBytes),
                int(page.count("class=\"main-text-paragraph\"")), int(page.count("class=\"reorderable\"")), oursMedian);
    std::printf("page emitter, %d pages (%lld bytes): median %.1f ms\n", kPages, static_cast<long long>(pageBytes), referenceMedian);
    std::printf("ratio flow / pages: %.2f (goal <= 1.5)\n", oursMedian / referenceMedian);

    // A live strip margin change in the shown page, laid out again.
    VTLFlowEditingWebView view;
    view.resize(768, 1024);
    view.page()->setViewportSize(QSize(768, 1024));
    bool loaded = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.setFlowRootIdentifier(manager.flowRootIdentifier());
    view.loadVTLWebkitContent(shown);
    VTLBench::spinUntil([&] { return loaded; });
    std::vector<double> updates;
    std::vector<double> processor;
    for (int step = 0; step < kUpdates; ++step) {
        QElapsedTimer timer;
        timer.start();
        const double processorStart = threadProcessorMs();
        configuration->setValue(kVTLFlowLayoutArticleConfigurationStripMarginLeftKey, 0.02 + (step % 20) * 0.01);
        manager.updateForChangeOfFlowConfiguration(*configuration, &view, kVTLFlowLayoutArticleConfigurationStripMarginKey);
        view.mainFrame()->evaluateJavaScript(QStringLiteral("document.body.offsetHeight"));
        updates.push_back(msSince(timer));
        processor.push_back(threadProcessorMs() - processorStart);
    }
    std::sort(updates.begin(), updates.end());
    std::sort(processor.begin(), processor.end());
    std::printf("live strip margin update: median %.2f ms, p95 %.2f ms (goal < 16.7 ms)\n", VTLBench::median(updates),
                updates[size_t(updates.size() * 0.95)]);
    std::printf("  main thread's processor time: median %.2f ms, p95 %.2f ms\n", VTLBench::median(processor),
                processor[size_t(processor.size() * 0.95)]);

    // The flow editor with 500 boxes beside the text.
    for (int i = int(boxes.size()); i < kEditorBoxes; ++i) {
        const auto box = VTLModelObject::create<VTLContentImageBox>();
        box->setFrame(QRectF(40 + (i % 5) * 140, 1300 + (i / 100) * 60, 120, 40 + i % 7));
        chain.pages[i % kPages]->addContentElement(box);
        boxes << box->identifier();
    }
    auto editorConfiguration = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    editorConfiguration->setDocument(chain.project);
    editorConfiguration->initializeWithArticle(*article);
    const auto inspector = VTLInspectorManager::create();
    inspector->setCurrentDocument(chain.project);
    VTLPageEditorSetInspectorManagerLookup([&](const std::shared_ptr<VTLDocument>& document) -> std::shared_ptr<VTLKeyValueObject> {
        return document == chain.project ? inspector : nullptr;
    });
    QWidget window;
    window.resize(768, 1024);
    auto editor = std::make_unique<VTLFlowWebkitEditingViewController>();
    editor->view()->setParent(&window);
    editor->view()->setGeometry(0, 0, 768, 1024);
    editor->setDocument(chain.project);
    window.show();
    // The waits sleep, so that the processor time is the work's alone.
    std::vector<double> loads, emitted, loadsProcessor, emittedProcessor;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        double processorStart = processProcessorMs();
        bool shownInEditor = false;
        editor->loadWebkitContentForArticle(article, editorConfiguration, [&] { shownInEditor = true; });
        VTLBench::sleepUntil([&] { return shownInEditor; }, 120000, 1);
        loads.push_back(msSince(timer));
        loadsProcessor.push_back(processProcessorMs() - processorStart);

        timer.start();
        processorStart = processProcessorMs();
        int done = 0;
        for (int k = 0; k < kPages; ++k) {
            chain.pages[k]->vtlWebkitContentWithAttributes(pageAttributes, [&](const std::optional<VTLWebkitContent>&) { ++done; });
            VTLBench::sleepUntil([&] { return done == k + 1; }, 20000, 1);
        }
        emitted.push_back(msSince(timer));
        emittedProcessor.push_back(processProcessorMs() - processorStart);
    }
    const VTLDOMDocument shownPage = editor->webView() ? editor->webView()->domDocument() : VTLDOMDocument();
    int shownBoxes = 0;
    for (const QString& identifier : boxes)
        shownBoxes += VTLDOMElementForIdentifier(shownPage, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier)).isNull() ? 0 : 1;
    const double loadMedian = VTLBench::median(loads);
    const double emittedMedian = VTLBench::median(emitted);
    std::printf("flow editor, %d boxes (%d shown): load into the web view median %.1f ms\n", int(boxes.size()), shownBoxes, loadMedian);
    std::printf("page emitter, the same %d pages: median %.1f ms\n", kPages, emittedMedian);
    std::printf("ratio editor load / pages: %.2f (goal <= 1.5)\n", loadMedian / emittedMedian);
    const double loadProcessorMedian = VTLBench::median(loadsProcessor);
    const double emittedProcessorMedian = VTLBench::median(emittedProcessor);
    std::printf("  by the process's processor time: load %.1f ms, pages %.1f ms, ratio %.2f\n", loadProcessorMedian,
                emittedProcessorMedian, loadProcessorMedian / emittedProcessorMedian);

    // Where the load's time goes: the render alone, and one web view loading the rendered page.
    {
        QVariantMap editorAttributes = flowAttributes;
        editorAttributes.insert(kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration, VTLVariantFromObject(editorConfiguration));
        VTLFlowWebkitContentRenderingManager renderer;
        std::vector<double> renders, viewLoads;
        std::optional<VTLWebkitContent> rendered;
        VTLFlowEditingWebView single;
        single.resize(768, 1024);
        bool singleLoaded = false;
        QObject::connect(&single, &QWebView::loadFinished, [&](bool) { singleLoaded = true; });
        for (int round = 0; round < kRounds; ++round) {
            double processorStart = processProcessorMs();
            renderer.vtlWebkitContentWithAttributes(editorAttributes, [&](const std::optional<VTLWebkitContent>& content) { rendered = content; });
            renders.push_back(processProcessorMs() - processorStart);
            processorStart = processProcessorMs();
            singleLoaded = false;
            single.setFlowRootIdentifier(renderer.flowRootIdentifier());
            single.loadVTLWebkitContent(rendered);
            VTLBench::sleepUntil([&] { return singleLoaded; }, 120000, 1);
            viewLoads.push_back(processProcessorMs() - processorStart);
        }
        std::printf("  of which (processor time): the render %.1f ms, one web view's load of it %.1f ms\n", VTLBench::median(renders),
                    VTLBench::median(viewLoads));
    }

    editor->selectBoxesWithIdentifiers(boxes);
    VTLBench::spinUntil([&] { return editor->selectedBoxIdentifiers().size() == boxes.size(); });
    std::vector<double> edits, editsProcessor, writesProcessor;
    bool applied = true;
    for (int round = 0; round < kEdits; ++round) {
        const double width = 200 + round * 10;
        const quint64 layouts = editor->pageUpdateCounts().layouts;
        QElapsedTimer timer;
        timer.start();
        const double processorStart = processProcessorMs();
        inspector->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, width);
        writesProcessor.push_back(processProcessorMs() - processorStart);
        VTLBench::sleepUntil([&] { return editor->pageUpdateCounts().layouts != layouts; }, 20000, 1);
        edits.push_back(msSince(timer));
        editsProcessor.push_back(processProcessorMs() - processorStart);
        for (const QString& identifier : boxes) {
            const auto parameters = editorConfiguration->parametersForBoxIdentifier(identifier);
            applied = applied && parameters && parameters->flowBoxMaxWidth() == width;
        }
    }
    std::printf("Max Width edit of %d selected boxes (%s): median %.1f ms, worst %.1f ms (goal < 100 ms)\n",
                int(editor->selectedBoxIdentifiers().size()), applied ? "applied to all" : "NOT APPLIED TO ALL",
                VTLBench::median(edits), *std::max_element(edits.begin(), edits.end()));
    std::printf("  by the process's processor time: median %.1f ms, worst %.1f ms\n", VTLBench::median(editsProcessor),
                *std::max_element(editsProcessor.begin(), editsProcessor.end()));
    std::printf("  of which the inspector's writes into the boxes and the undo step: median %.1f ms\n", VTLBench::median(writesProcessor));
    editor.reset();
    VTLPageEditorSetInspectorManagerLookup(nullptr);
    return 0;
}
