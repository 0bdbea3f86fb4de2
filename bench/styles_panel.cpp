// The text styles panel on a hostile text: a text box whose text has 50,000 words, each its own
// run (its own colour, font sizes 0, -4 and 10^6 in turn). Timed, with the panel open: what the
// user waits for after selecting the box, the page editor's derivation of the styles (a copy of
// the list, the sweep, the names) and the hand-over to the styles manager until the list's page
// shows its entries.
//
// Reference, in the same process and run: the derivation alone. Prints the medians of 5 rounds,
// the ratio, and the number of entries the page shows. Goal: the whole path under 1 s.
#include "common/VTLTextBenchChain.h"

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
#include <QWebFrame>
#include <algorithm>
#include <cstdio>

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

    std::vector<double> whole, reference;
    int shown = 0;
    for (int round = 0; round < kRounds; ++round) {
        styles->clearStyles();
        QElapsedTimer clock;
        clock.start();
        const VTLContentTextStyleArray derived = stylesDerive(*box);
        styles->setParsedCharacterStyles(derived, box);
        shown = list->mainFrame()->evaluateJavaScript(QStringLiteral("document.querySelectorAll('#styles li').length")).toInt();
        whole.push_back(clock.nsecsElapsed() / 1e6);

        clock.restart();
        const VTLContentTextStyleArray alone = stylesDerive(*box);
        reference.push_back(clock.nsecsElapsed() / 1e6);
        if (alone.size() != derived.size())
            std::fprintf(stderr, "styles_panel: %lld styles, then %lld\n", static_cast<long long>(derived.size()),
                         static_cast<long long>(alone.size()));
    }
    styles->clearStyles();
    const double ours = stylesMedian(whole), theirs = stylesMedian(reference);
    std::printf("styles_panel: %d runs, %d entries shown\n", kRuns, shown);
    std::printf("selected box to list shown: median %.1f ms (goal < 1000 ms)\n", ours);
    std::printf("reference, the derivation alone: median %.1f ms\n", theirs);
    std::printf("ratio %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    return 0;
}
