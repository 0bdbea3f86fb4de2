// The flow page of a 20-page article (a chain of 20 text boxes holding about 5,000 words, and 30
// other boxes: 20 picture boxes and 10 shapes) from request to ready block, against the page
// emitter producing the same article's 20 pages in the same run (each page from request to its
// ready block, as the editor asks for them). Then a live change of the strip margin in a shown
// flow page, from the change to the page laid out again.
//
// Prints the medians of both renders, their ratio (goal <= 1.5) and the live update's median and
// p95 (goal under 16.7 ms), by the clock and by the main thread's processor time: on a busy machine
// the clock also counts the waits for a processor, which the second figure leaves out.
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

#include <QElapsedTimer>
#include <QWebFrame>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kPages = 20;
constexpr int kRounds = 7;
constexpr int kUpdates = 60;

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
    for (int i = 0; i < 30; ++i) {
        const auto page = chain.pages[i % kPages];
        std::shared_ptr<VTLContentBox> box;
        if (i % 3 == 2)
            box = VTLModelObject::create<VTLContentShapeBox>();
        else
            box = VTLModelObject::create<VTLContentImageBox>();
        box->setFrame(QRectF(40, 1060 + (i / kPages) * 120, 400, 100 + i));
        page->addContentElement(box);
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
    return 0;
}
