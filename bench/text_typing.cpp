// Typing into a text box being edited in place: a chain of three boxes on three pages of a new
// project holds about 2,000 words; the middle page is shown in a project window (host view,
// overlay view and editing web view, driven by the page editor controller) and its box is edited.
// 200 keystrokes go to the window as real key events (QTest); each is timed from the key event to
// the model updated (the chain's text asset one character longer) and the chain re-flowed, which
// happens within the key event while typing is not coalesced (the DOM-to-asset pass of every
// keystroke: parse, merge, re-flow of the boxes within the typing budget, refill, caret).
//
// Reference, in the same process and run: the same keystrokes into a bare QWebView in its own
// window holding the same box HTML in a contenteditable element, timed from the key event to the
// DOM changed. Prints the median and the 95th percentile of both and the ratio of the medians.
// Goals: our 95th percentile under 16.7 ms, median ratio <= 3.
#include "common/VTLTextBenchChain.h"
#include "common/VTLTextBenchPageWindow.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "platform/VTLUserDefaults.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLCSSElementFrames_p.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWebFrame>
#include <QWebView>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kKeystrokes = 200;

double typingPercentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// The reference page's caret goes to a character index of the editable element's text.
const char* kPlaceCaret = R"(
(function (index) {
    var el = document.getElementById('e');
    var walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, null, false);
    for (var t = walk.nextNode(); t; t = walk.nextNode()) {
        if (index <= t.length) {
            var r = document.createRange();
            r.setStart(t, index);
            r.collapse(true);
            var s = window.getSelection();
            s.removeAllRanges();
            s.addRange(r);
            return true;
        }
        index -= t.length;
    }
    return false;
})
)";

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    // Every keystroke goes into the model at once (the path measured here).
    VTLUserDefaults::standardUserDefaults().setBool(true, kVTLTextEditingDisableTypingCoalescingPreferenceKey);

    const QString text = VTLBench::generatedWords(2000, 60);
    VTLBench::TextBenchChain chain(application, text);
    const VTLTextTest::TextAsset& asset = chain.asset;
    const VTLContentTextBox::Ptr middle = chain.boxes[1];

    // The project window showing the middle page.
    VTLBench::TextBenchPageWindow editor(chain.pages[1], middle, "text_typing");
    if (!editor.layer)
        return 1;
    QWidget& window = editor.window;
    VTLEditingWebView* view = editor.view;
    const auto& layer = editor.layer;
    const auto operation = layer->textEditOperation();
    const qint64 typedAt = middle->textRange().location + middle->textRange().length / 2;
    operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(quint64(typedAt), 0)));
    VTLBench::oneTurn();
    const QString middleHTML = VTLDOMElementForIdentifier(view->domDocument(), middle->containerIdentifier()).innerHTML();

    // Ours.
    std::vector<double> ours;
    int missed = 0;
    // The calls into the pages and element writes per keystroke (the web layer's change count):
    // steadier than the medians on a loaded machine, and most of our time per key.
    quint64 pageCalls = 0;
    QElapsedTimer timer;
    for (int i = 0; i < kKeystrokes; ++i) {
        const qint64 before = asset->textLength();
        const char c = char('a' + i % 26);
        const quint64 callsBefore = VTLWebPageChangeCount();
        timer.start();
        QTest::keyClick(window.windowHandle(), c);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        pageCalls += VTLWebPageChangeCount() - callsBefore;
        missed += asset->textLength() == before + 1 ? 0 : 1;
        // Between two keystrokes the editor's event loop waits for input.
        VTLBench::oneTurn();
    }
    const VTLRange middleRange = middle->textRange();
    layer->endTextEditing();

    // Reference: a bare QWebView with the same HTML, editable.
    QWidget referenceWindow;
    referenceWindow.resize(1024, 1100);
    auto* bare = new QWebView(&referenceWindow);
    bare->resize(1024, 1100);
    bool loaded = false;
    QObject::connect(bare->page()->mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    bare->setHtml(QStringLiteral("<html><body style='margin:0'><div id='e' contenteditable='true' "
                                 "style='position:absolute;left:40px;top:40px;width:700px;height:1000px;overflow:hidden;"
                                 "font-family:\"DejaVu Sans\";font-size:16px;line-height:24px;white-space:pre-wrap'>%1</div></body></html>")
                      .arg(middleHTML));
    referenceWindow.show();
    if (!QTest::qWaitForWindowExposed(&referenceWindow))
        std::fprintf(stderr, "text_typing: the reference window was not exposed\n");
    referenceWindow.activateWindow();
    VTLBench::spinUntil([&] { return loaded; });
    bare->setFocus();
    bare->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('e').focus();"));
    bare->page()->mainFrame()->evaluateJavaScript(QString::fromLatin1(kPlaceCaret) + QStringLiteral("(%1)").arg(middleHTML.size() / 4));
    const QString lengthScript = QStringLiteral("document.getElementById('e').textContent.length");
    std::vector<double> reference;
    int referenceMissed = 0;
    for (int i = 0; i < kKeystrokes; ++i) {
        const int before = bare->page()->mainFrame()->evaluateJavaScript(lengthScript).toInt();
        const char c = char('a' + i % 26);
        timer.start();
        QTest::keyClick(referenceWindow.windowHandle(), c);
        reference.push_back(double(timer.nsecsElapsed()) / 1e6);
        referenceMissed += bare->page()->mainFrame()->evaluateJavaScript(lengthScript).toInt() == before + 1 ? 0 : 1;
        VTLBench::oneTurn();
    }

    const double oursMedian = VTLBench::median(ours);
    const double referenceMedian = VTLBench::median(reference);
    std::printf("text_typing: %d keystrokes into the middle box of a 3-page chain, %d characters (%d words)\n",
                kKeystrokes, int(text.size()), 2000);
    std::printf("  ours (key event -> model updated, chain re-flowed): median %7.2f ms, p95 %7.2f ms (goal p95 < 16.7 ms)%s\n",
                oursMedian, typingPercentile(ours, 0.95), missed ? "  SOME KEYSTROKES MISSED THE MODEL" : "");
    std::printf("  bare QWebView (key event -> DOM changed):          median %7.2f ms, p95 %7.2f ms%s\n", referenceMedian,
                typingPercentile(reference, 0.95), referenceMissed ? "  SOME KEYSTROKES MISSED THE DOM" : "");
    std::printf("  ratio of medians ours / reference:                  %7.2f (goal <= 3)\n",
                referenceMedian > 0 ? oursMedian / referenceMedian : 0.0);
    std::printf("  page calls per keystroke (ours):                    %7.1f\n", double(pageCalls) / kKeystrokes);
    std::printf("  middle box now shows (%lld, %lld); %d of %d keystrokes missed the model\n", qlonglong(middleRange.location),
                qlonglong(middleRange.length), missed, kKeystrokes);
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLTextEditingDisableTypingCoalescingPreferenceKey);
    return 0;
}
