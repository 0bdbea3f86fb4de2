// Pasting a large clipboard of markup into a text box being edited in place: a chain of three
// boxes on three pages of a new project; the first page is shown in a project window (host view,
// overlay view and editing web view, driven by the page editor controller) and its box is edited.
// Each paste is timed from the paste action to the end of what the user waits for: the chain's
// text asset holding the pasted text (or, for a paste beyond what a chain holds, the refusal
// shown). A main-thread timer firing every 10 ms meanwhile gives the longest gap the editor did
// not handle events.
//
// Reference, in the same process and run: the cleaning of the same markup alone (the part of the
// work no paste can skip). Prints both and the ratio. Sizes in KiB may be given as arguments.
#include "common/VTLTextBenchChain.h"
#include "common/VTLTextBenchPageWindow.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "web/VTLHTMLPasteCleaning.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QWebPage>
#include <cstdio>

namespace {

QString pasteBenchMarkup(int bytes)
{
    static const QString paragraph = QStringLiteral(
        "<p style=\"color:#333;margin:4px\">The <b>quick</b> brown fox <i>jumps</i> over the lazy dog, "
        "<a href=\"https://example.com/x\" onclick=\"x()\">seven</a> wizards judge boxing.<br>Next line "
        "<span style=\"font-weight:bold\">here</span>.</p>\n");
    QString html;
    html.reserve(bytes + paragraph.size());
    while (html.size() < bytes)
        html += paragraph;
    return html;
}

QMessageBox* pasteBenchVisibleAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    VTLBench::TextBenchApplication application(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (const int kib = QString::fromLocal8Bit(argv[i]).toInt(); kib > 0)
            sizes << kib * 1024;
    if (sizes.isEmpty())
        sizes = {96 * 1024, 2 * 1024 * 1024, 20 * 1024 * 1024};

    VTLBench::TextBenchChain chain(application, QStringLiteral("\nBefore the paste. After it."));
    const VTLTextTest::TextAsset& asset = chain.asset;
    VTLBench::TextBenchPageWindow editor(chain.pages[0], chain.boxes.first(), "text_paste");
    if (!editor.layer)
        return 1;
    VTLEditingWebView* view = editor.view;
    const auto& layer = editor.layer;

    std::printf("text_paste: markup pasted at the caret of a text box edited in place (3-box chain)\n");
    const auto operation = layer->textEditOperation();
    for (const int size : sizes) {
        // Each paste goes to the same place: after "Before the paste." of the first box.
        operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(18, 0)));
        VTLBench::spinUntil([] { return false; }, 20);

        const QString html = pasteBenchMarkup(size);
        auto* mime = new QMimeData;
        mime->setHtml(html);
        QApplication::clipboard()->setMimeData(mime);

        // The longest time the main thread handled no event meanwhile.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.restart();
        });
        const qint64 before = asset->textLength();
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        view->pageShouldTriggerAction(QWebPage::Paste);
        QMessageBox* alert = nullptr;
        VTLBench::spinUntil([&] { return asset->textLength() != before || (alert = pasteBenchVisibleAlert()); }, 900000);
        const double ours = double(timer.nsecsElapsed()) / 1e6;
        ticker.stop();
        longestGap = std::max(longestGap, sinceTick.elapsed());
        const qint64 pasted = asset->textLength() - before;
        const QString outcome = alert ? QStringLiteral("refused: \"%1\"").arg(alert->text())
                                      : QStringLiteral("%1 characters into the model").arg(pasted);
        if (alert)
            alert->close();

        timer.start();
        const QString cleaned = VTLHTMLPasteCleanedMarkup(html);
        const double reference = double(timer.nsecsElapsed()) / 1e6;
        std::printf("  %6.1f MiB of markup: %s\n", double(size) / (1024 * 1024), qPrintable(outcome));
        std::printf("    ours (paste action -> model updated or refusal shown): %9.1f ms, longest main-thread gap %lld ms\n",
                    ours, qlonglong(longestGap));
        std::printf("    reference (cleaning alone, %d characters out):     %9.1f ms\n", int(cleaned.size()), reference);
        std::printf("    ratio ours / reference:                               %9.2f\n", reference > 0 ? ours / reference : 0.0);
        std::fflush(stdout);
    }
    layer->endTextEditing();
    return 0;
}
