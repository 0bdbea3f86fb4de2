// Text flow while typing: three boxes on three pages of a new project hold about 2,000 words of
// one chain; after one typed character in the middle box the chain is laid out again with the
// typing budget (VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox: the boxes of the previous,
// the current and the next page). The reference, in the same run: a bare QWebPage with the same
// style rules sets the same three boxes' HTML and reads the same line boxes (client rectangles of
// every text node). Rounds alternate; medians compared. Prints both times and the ratio; goals:
// ratio <= 1.5 and under 16.7 ms (one frame at 60 Hz).
#include "common/VTLTextBenchChain.h"

#include "text/VTLContentTextFlowMemo.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <cstdio>

namespace {

// The reference script: the client rectangles of every text node under each element.
const char* kReadLineBoxes = R"(
(function (ids) {
    var n = 0;
    for (var k = 0; k < ids.length; k++) {
        var el = document.getElementById(ids[k]), r = document.createRange();
        var walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, null, false);
        for (var t = walk.nextNode(); t; t = walk.nextNode()) {
            r.selectNodeContents(t);
            n += r.getClientRects().length;
        }
    }
    return n;
})
)";

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    VTLTextTest::TextLibrary& library = application.library();
    // The chain on the pages after the article's first, kept loaded by the project's cache.
    const QString text = VTLBench::generatedWords(2000, 60);
    VTLBench::TextBenchChain chain(application, text, 1, VTLBench::TextBenchPages::Cached);
    const auto& project = chain.project;
    const auto& boxes = chain.boxes;
    // The text, and the text after one character typed in the middle box.
    const VTLTextTest::TextAsset& original = chain.asset;
    const qint64 typedAt = boxes[1]->textRange().location + boxes[1]->textRange().length / 2;
    // Its runs shifted as the editor's typing shifts them (the paragraphs keep their identifiers).
    const VTLTextTest::TextAsset typed = library.add(QString(text).insert(typedAt, QLatin1Char('x')));
    typed->setTextFormatList(original->textFormatList()->updatedListForInsertionOfRangeWithIndex(typedAt, 1));
    typed->setDocument(project);

    // The reference page: the flow view's rules and the three boxes' elements, side by side.
    QWebPage reference;
    reference.setViewportSize(QSize(2400, 1200));
    QString css, body;
    QStringList textIds;
    VTLEditingWebView* flow = VTLContentTextBoxSharedFlowWebView();
    QStringList html;
    for (int i = 0; i < 3; ++i) {
        const auto& box = boxes[i];
        // Laid out for real, so that the flow view holds the box.
        VTLContentTextFlowForgetMeasurements();
        VTLContentTextBoxUpdateBoxTextRangesViaWebView(*box, original, false, 0, 0);
        html << VTLDOMElementForIdentifier(flow->domDocument(), box->containerIdentifier()).innerHTML();
        // The box's rules (added through the style objects) and, once, the editor's sheet.
        css += VTLCSSTextFromStyleSheet(flow->editingStyleSheet()) + QLatin1Char('\n');
        if (i == 0)
            css += VTLDOMElementForIdentifier(flow->domDocument(), QStringLiteral("vantolo-flow-editor-sheet")).textContent();
        body += QStringLiteral("<div id='%1' data-vantolo-type='text' style='left:%2px'><div id='%3'></div></div>")
                    .arg(box->identifier())
                    .arg(40 + 760 * i)
                    .arg(box->containerIdentifier());
        textIds << box->containerIdentifier();
    }
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes.first(), original);
    reference.mainFrame()->setHtml(QStringLiteral("<html><head><style>%1</style></head><body style='margin:0'>%2</body></html>").arg(css, body));
    const QString read = QString::fromLatin1(kReadLineBoxes) + QStringLiteral("(['%1'])").arg(textIds.join(QStringLiteral("','")));

    // VTL_ROUNDS: more rounds, for profiling.
    const int kRounds = qEnvironmentVariableIntValue("VTL_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VTL_ROUNDS") : 21;
    std::vector<double> oursTimes, referenceTimes;
    int referenceLines = 0;
    for (int i = 0; i < kRounds; ++i) {
        const VTLTextTest::TextAsset& asset = i % 2 ? original : typed;
        oursTimes.push_back(VTLBench::timedMs([&] { VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(*boxes[1], asset); }));
        referenceTimes.push_back(VTLBench::timedMs([&] {
            for (int b = 0; b < 3; ++b)
                reference.mainFrame()->findFirstElement(QLatin1Char('#') + textIds[b]).setInnerXml(html[b]);
            referenceLines = reference.mainFrame()->evaluateJavaScript(read).toInt();
        }));
        // Between two keystrokes the editor's event loop waits for input: the change stream
        // commits the keystroke's undo step then, so each keystroke records into a fresh one.
        VTLBench::oneTurn();
    }
    const double ours = VTLBench::median(oursTimes);
    const double theirs = VTLBench::median(referenceTimes);
    std::printf("text_flow: 3 boxes on 3 pages, %d characters (%d words), one character typed in the middle box\n",
                int(text.size()), 2000);
    std::printf("  typing re-flow (3 boxes):            %8.2f ms  (goal < 16.7 ms)\n", ours);
    std::printf("  bare QWebPage, same HTML and lines:  %8.2f ms  (%d line boxes)\n", theirs, referenceLines);
    std::printf("  ratio ours / reference:              %8.2f  (goal <= 1.5)\n", ours / theirs);
    return 0;
}
