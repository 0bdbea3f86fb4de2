// Pasting a long feature article into a text box being edited in place: a chain of three boxes on
// three pages of a new project; the first page is shown in a project window (host view, overlay
// view and editing web view, driven by the page editor controller) and its box is edited. The
// clipboard holds the article as markup: 1,500 paragraphs, some 150,000 characters, with bold,
// italic, links and coloured spans. Each paste is timed from the paste action to the end of what
// the user waits for: the chain's text asset holding the pasted text and the chain re-flowed. A
// main-thread timer firing every 10 ms meanwhile gives the longest gap the editor did not handle
// events. Meanwhile the main thread sleeps between events, as the editor's loop does while the
// workers clean (a polling loop kept a processor from them). Three rounds, each in a fresh project.
//
// Reference, in the same process and run: QTextDocument::setHtml of the same markup (parsing it
// into a rich text model). Prints both and the ratio. Goals: ratio <= 2, no main-thread gap over
// 50 ms.
#include "common/VTLTextBenchChain.h"
#include "common/VTLTextBenchPageWindow.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "web/VTLHTMLPasteCleaning.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QTextDocument>
#include <QTimer>
#include <QWebPage>
#include <cstdio>

namespace {

constexpr int kPasteParagraphs = 1500;
constexpr int kPasteParagraphCharacters = 99;  // and its line feed: 150,000 in all
constexpr int kPasteRounds = 3;

// The article's markup: every paragraph holds a bold, an italic, a linked and a coloured word.
QString pasteBenchArticle()
{
    static const QStringList words = QStringLiteral("the editor laid out a long feature on the tablet while readers "
                                                    "waited for photographs captions columns and the issue itself")
                                         .split(QLatin1Char(' '));
    VTLBench::Random random(86);
    QString html;
    html.reserve(kPasteParagraphs * 260);
    for (int p = 0; p < kPasteParagraphs; ++p) {
        html += QStringLiteral("<p style=\"margin:4px;color:#222\">");
        int length = 0;
        for (int w = 0; length < kPasteParagraphCharacters; ++w) {
            QString word = words[int(random.between(0, words.size() - 1))];
            const int room = kPasteParagraphCharacters - length - (w > 0 ? 1 : 0);
            if (room <= 0)
                break;
            if (word.size() > room || room - word.size() < 3)
                word = QString(room, QLatin1Char('x'));
            if (w > 0)
                html += QLatin1Char(' ');
            switch (w % 9) {
            case 2: html += QStringLiteral("<b>") + word + QStringLiteral("</b>"); break;
            case 4: html += QStringLiteral("<i>") + word + QStringLiteral("</i>"); break;
            case 6: html += QStringLiteral("<a href=\"https://example.com/%1\" onclick=\"x()\">").arg(p) + word + QStringLiteral("</a>"); break;
            case 8: html += QStringLiteral("<span style=\"color:#a00020;font-weight:bold\">") + word + QStringLiteral("</span>"); break;
            default: html += word; break;
            }
            length += (w > 0 ? 1 : 0) + word.size();
        }
        html += QStringLiteral("</p>\n");
    }
    return html;
}

QMessageBox* pasteBenchVisibleAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Whether the chain's ranges follow each other from the text's start (what a re-flow leaves).
bool pasteBenchChainFlowed(const VTLBench::TextBenchChain& chain)
{
    qint64 next = 0;
    for (const auto& box : chain.boxes) {
        if (!box->containsText())
            return next > 0;
        if (box->textRange().location != next)
            return false;
        next += box->textRange().length;
    }
    return true;
}

struct PasteRound
{
    double ms = 0;
    qint64 longestGap = 0;
    QString outcome;
    bool exact = false;
};

PasteRound pasteBenchRound(VTLBench::TextBenchApplication& application, const QString& html, const QString& pastedText)
{
    PasteRound round;
    const QString original = QStringLiteral("\nBefore the paste. After it.");
    VTLBench::TextBenchChain chain(application, original);
    const VTLTextTest::TextAsset& asset = chain.asset;
    VTLBench::TextBenchPageWindow editor(chain.pages[0], chain.boxes.first(), "text_paste");
    if (!editor.layer)
        return round;
    VTLEditingWebView* view = editor.view;
    const auto& layer = editor.layer;
    const auto operation = layer->textEditOperation();
    // After "Before the paste." of the first box.
    operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(18, 0)));
    // Let the window's first paints and the page's load end: a user pastes into a window already shown.
    VTLBench::sleepUntil([] { return false; }, 1000);

    auto* mime = new QMimeData;
    mime->setHtml(html);
    QApplication::clipboard()->setMimeData(mime);

    // The longest time the main thread handled no event meanwhile.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        round.longestGap = std::max(round.longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    const qint64 expectedLength = asset->textLength() + pastedText.size();
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    view->pageShouldTriggerAction(QWebPage::Paste);
    QMessageBox* alert = nullptr;
    VTLBench::sleepUntil([&] {
        // The chain flows a box per turn after the model took the paste: the paste is over when
        // the operation has refilled the box.
        return (asset->textLength() == expectedLength && !operation->isPasteUnderWay() && pasteBenchChainFlowed(chain))
            || (alert = pasteBenchVisibleAlert());
    }, 600000);
    round.ms = double(timer.nsecsElapsed()) / 1e6;
    // The paint that shows the pasted text and whatever the paste left queued belong to the gap.
    VTLBench::sleepUntil([] { return false; }, 300);
    ticker.stop();
    round.longestGap = std::max(round.longestGap, sinceTick.elapsed());
    const QString text = asset->textContent();
    round.exact = text == original.left(18) + pastedText + original.mid(18);
    round.outcome = alert ? QStringLiteral("refused: \"%1\"").arg(alert->text())
                          : QStringLiteral("%1 characters into the model, %2; first box shows (%3, %4)")
                                .arg(asset->textLength() - original.size())
                                .arg(round.exact ? QStringLiteral("exactly the article") : QStringLiteral("NOT THE ARTICLE"))
                                .arg(chain.boxes.first()->textRange().location)
                                .arg(chain.boxes.first()->textRange().length);
    if (alert)
        alert->close();
    layer->endTextEditing();
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    const QString html = pasteBenchArticle();
    const VTLHTMLPasteParagraphs cleaned = VTLHTMLPasteCleanedParagraphs(html);
    // What the model must take: the paragraphs' text, the first one continuing the paragraph at the
    // caret.
    const QString pastedText = VTLHTMLPasteText(html);
    std::printf("text_paste: an article of %d paragraphs, %lld characters (%d characters of markup) pasted at the caret "
                "of a text box edited in place (3-box chain)\n",
                int(cleaned.paragraphs.size()), qlonglong(cleaned.textLength), int(html.size()));

    std::vector<double> ours, reference;
    qint64 longestGap = 0;
    for (int i = 0; i < kPasteRounds; ++i) {
        const PasteRound round = pasteBenchRound(application, html, pastedText);
        std::printf("  round %d: %s: %.1f ms, longest main-thread gap %lld ms\n", i + 1, qPrintable(round.outcome), round.ms,
                    qlonglong(round.longestGap));
        ours.push_back(round.ms);
        longestGap = std::max(longestGap, round.longestGap);

        QTextDocument document;
        reference.push_back(VTLBench::timedMs([&] { document.setHtml(html); }));
        std::fflush(stdout);
    }
    const double oursMedian = VTLBench::median(ours);
    const double referenceMedian = VTLBench::median(reference);
    std::printf("  ours (paste action -> model updated, chain re-flowed): median %8.1f ms, longest main-thread gap %lld ms (goal <= 50)\n",
                oursMedian, qlonglong(longestGap));
    std::printf("  reference (QTextDocument::setHtml of the markup):     median %8.1f ms\n", referenceMedian);
    std::printf("  ratio ours / reference:                                       %6.2f (goal <= 2)\n",
                referenceMedian > 0 ? oursMedian / referenceMedian : 0.0);
    return 0;
}
