// The text styles panel on a hostile text: a text box whose text has 50,000 words, each its own
// run (its own colour, font sizes 0, -4 and 10^6 in turn). With the panel open, the user selects
// the box on its page: the page editor takes snapshots on the main thread and derives the styles
// (a copy of the list, the sweep, the names) on the shared serial queue, and the result goes to the
// styles manager on the main thread. Timed separately, in the same run:
//   - the main thread's stall: the selection call itself, until the main thread is free again;
//   - click to list: from the selection until the list holds its entries;
//   - reference: the same derivation alone, on one thread (equal work, equal threads);
//   - for the difference, the hand-over alone: the derived styles given to the styles manager.
// Prints the medians of 5 rounds, the ratios to the reference, and the entries the page shows.
// Goal: the whole path under 1 s, the stall a small part of it.
#include "common/VTLTextBenchChain.h"

#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "pageeditor/VTLPageEditorController.h"

#include "content/VTLContentServices.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLStylesManager.h"
#include "inspector/VTLStylesPanelController.h"
#include "inspector/VTLTextStylesListView.h"
#include "model/VTLChangeStream.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextStyleTextBox.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QTest>
#include <QWebFrame>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 50000;
constexpr int kRounds = 5;

double stylesMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What the page editor does for a selected text box (VTLPageEditorController::updateStylesPanel).
VTLContentTextStyleArray stylesDerive(const VTLContentTextBox& box)
{
    const VTLContentTextAsset* asset = box.contentTextAsset();
    const QVariantMap attributes = VTLContentTextFormatDeriveFormatAttributesFromTextBox(&box);
    const VTLContentTextFormatListPtr list = asset->textFormatList()->copy();
    const QString text = asset->textContent();
    VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(attributes, list);
    VTLContentTextStyleSetNamesFromTextContent(styles, &text);
    return VTLContentTextStyleFilterStylesWithNilNames(styles);
}

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    VTLContentRegisterClasses();
    VTLInspectorRegister();

    QString text = QStringLiteral("\n");
    VTLContentTextFormatList::FormatArray runs;
    const double sizes[] = {0.0, -4.0, 1e6};
    for (int i = 0; i < kRuns; ++i) {
        const QString word = QStringLiteral("w%1 ").arg(i);
        const quint64 start = quint64(text.size());
        text += word;
        runs.append(VTLContentTextFormat::createFast(start, start + quint64(word.size()) - 1,
                                                     {{kVTLContentTextFormatColor, QColor::fromRgb(i % 256, (i / 256) % 256, 7)},
                                                      {kVTLContentTextFormatFontSize, sizes[i % 3]}}));
    }
    VTLBench::TextBenchChain chain(application, text, 0, VTLBench::TextBenchPages::Held, 1);
    VTLChangeStream::disableUndoRegistrationGlobally();
    chain.asset->setTextFormatList(VTLContentTextFormatList::create(runs));
    VTLChangeStream::enableUndoRegistrationGlobally();
    const VTLContentTextBox::Ptr box = chain.boxes.first();
    if (!box->contentTextAsset()) {
        std::fprintf(stderr, "styles_panel: the box has no text\n");
        return 1;
    }

    VTLStylesManager* styles = VTLStylesManager::sharedManager();
    VTLTextStylesListView* list = styles->panelController()->listView();
    styles->showStylesPanel();
    VTLBench::spinUntil([&] { return list->isReady(); }, 20000);
    if (!list->isReady()) {
        std::fprintf(stderr, "styles_panel: the list's page did not load\n");
        return 1;
    }

    // The page in an editor, as the project window shows it.
    QWidget window;
    window.resize(1024, 1100);
    auto* host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 1024, 1100), &window);
    auto controller = std::make_unique<VTLPageEditorController>();
    host->setWebkitViewController(controller.get());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "styles_panel: the window was not exposed\n");
    host->loadHTMLContentFromProvider(chain.pages.first().get());
    VTLBench::spinUntil([&] { return controller->webView() && controller->hasSelectableFrameForIdentifier(box->identifier()); });
    if (!controller->webView()) {
        std::fprintf(stderr, "styles_panel: the page did not load\n");
        return 1;
    }

    std::vector<double> stall, whole, reference, handOver;
    int shown = 0;
    for (int round = 0; round < kRounds; ++round) {
        controller->deselectAllDomElements();
        VTLBench::spinUntil([&] { return list->textStyles().isEmpty(); });
        QElapsedTimer clock;
        clock.start();
        controller->highlightDomElementWithIdentifier(box->identifier(), controller->currentSelectionState());
        stall.push_back(clock.nsecsElapsed() / 1e6);
        VTLBench::spinUntil([&] { return !list->textStyles().isEmpty(); });
        whole.push_back(clock.nsecsElapsed() / 1e6);
        const qsizetype listed = list->textStyles().size();

        clock.restart();
        const VTLContentTextStyleArray alone = stylesDerive(*box);
        reference.push_back(clock.nsecsElapsed() / 1e6);
        // The hand-over alone: the derived styles to the manager until its list holds them.
        styles->clearStyles();
        clock.restart();
        styles->setParsedCharacterStyles(alone, box);
        handOver.push_back(clock.nsecsElapsed() / 1e6);
        if (alone.size() != listed)
            std::fprintf(stderr, "styles_panel: %lld styles listed, %lld derived\n", static_cast<long long>(listed),
                         static_cast<long long>(alone.size()));
    }
    shown = list->mainFrame()->evaluateJavaScript(QStringLiteral("document.querySelectorAll('#styles li').length")).toInt();
    controller->deselectAllDomElements();
    VTLBench::spinUntil([&] { return list->textStyles().isEmpty(); });
    controller.reset();
    const double theirs = stylesMedian(reference), ours = stylesMedian(whole), blocked = stylesMedian(stall);
    std::printf("styles_panel: %d runs, %d entries shown\n", kRuns, shown);
    std::printf("main thread stall at selection: median %.1f ms\n", blocked);
    std::printf("selection to list shown: median %.1f ms (goal < 1000 ms)\n", ours);
    std::printf("reference, the derivation alone: median %.1f ms\n", theirs);
    std::printf("of which the hand-over to the list on the main thread: median %.1f ms\n", stylesMedian(handOver));
    std::printf("ratio, selection to list / reference %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    std::printf("ratio, stall / reference %.2f\n", theirs > 0 ? blocked / theirs : 0.0);
    return 0;
}
