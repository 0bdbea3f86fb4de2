// Pasting a large clipboard of markup into a text box being edited in place: a chain of three
// boxes on three pages of a new project; the middle page is shown in a project window (host view,
// overlay view and editing web view, driven by the page editor controller) and its box is edited.
// Each paste is timed from the paste action to the end of what the user waits for: the chain's
// text asset holding the pasted text (or, for a paste beyond what a chain holds, the refusal
// shown). A main-thread timer firing every 10 ms meanwhile gives the longest gap the editor did
// not handle events.
//
// Reference, in the same process and run: the cleaning of the same markup alone (the part of the
// work no paste can skip). Prints both and the ratio. Sizes in KiB may be given as arguments.
#include "common/VTLBenchSupport.h"
#include "../tests/text/VTLTextBoxTestSupport.h"

#include "content/VTLArticle.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"
#include "pageeditor/VTLPageEditorController.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLPasteCleaning.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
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

void pasteBenchSpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    VTLWebEngineConfigureProcess();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (const int kib = QString::fromLocal8Bit(argv[i]).toInt(); kib > 0)
            sizes << kib * 1024;
    if (sizes.isEmpty())
        sizes = {96 * 1024, 2 * 1024 * 1024, 20 * 1024 * 1024};

    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLTextRegisterClasses();
    VTLContentTextFlowRegister();
    VTLContentTextBoxSetUpSharedResources();
    VTLTextTest::TextLibrary library;
    VTLContentSetServices({[&](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});

    VTLDocumentController documents;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto issue = std::dynamic_pointer_cast<VTLIssue>(project->selectedStructureRoot());
    const auto ressort = std::dynamic_pointer_cast<VTLRessort>(issue->children().first());
    const auto article = std::dynamic_pointer_cast<VTLArticle>(ressort->children().first());
    while (article->children().size() < 3)
        article->appendChild(VTLModelObject::create<VTLPage>());
    QList<std::shared_ptr<VTLPage>> pages;
    for (int p = 0; p < 3; ++p) {
        pages << std::dynamic_pointer_cast<VTLPage>(article->children().at(p));
        pages.last()->acquireContentElementsManager();
    }
    VTLChangeStream::disableUndoRegistrationGlobally();
    QList<VTLContentTextBox::Ptr> boxes;
    for (int p = 0; p < 3; ++p) {
        auto box = VTLModelObject::create<VTLContentTextBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 40, 700, 1000));
        box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
        box->setValue(kVTLInspectorTextLineSpacingKey, 24.0);
        pages[p]->addContentElement(box);
        if (!boxes.isEmpty())
            box->connectToPrecedingTextBox(boxes.last());
        boxes << box;
    }
    const VTLTextTest::TextAsset asset = library.add(QStringLiteral("\nBefore the paste. After it."));
    asset->setDocument(project);
    boxes.first()->assignAsset(asset);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes.first(), asset);
    VTLChangeStream::enableUndoRegistrationGlobally();
    const VTLContentTextBox::Ptr first = boxes.first();

    QWidget window;
    window.resize(1024, 1100);
    auto* host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 1024, 1100), &window);
    auto controller = std::make_unique<VTLPageEditorController>();
    host->setWebkitViewController(controller.get());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "text_paste: the window was not exposed\n");
    window.activateWindow();
    host->loadHTMLContentFromProvider(pages[0].get());
    pasteBenchSpinUntil([&] { return controller->webView() && controller->hasSelectableFrameForIdentifier(first->identifier()); },
                        20000);
    VTLEditingWebView* view = controller->webView();
    if (!view) {
        std::fprintf(stderr, "text_paste: the page did not load\n");
        return 1;
    }

    std::printf("text_paste: markup pasted at the caret of a text box edited in place (3-box chain)\n");
    const auto layer = std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(
        controller->highlightDomElementWithIdentifier(first->identifier(), controller->currentSelectionState()));
    if (!layer) {
        std::fprintf(stderr, "text_paste: no text box host\n");
        return 1;
    }
    layer->beginTextEditing();
    const auto operation = layer->textEditOperation();
    for (const int size : sizes) {
        // Each paste goes to the same place: after "Before the paste." of the first box.
        operation->selectDOMTextRange(QVariant::fromValue(VTLDOMTextRange::textRangeWithNSRange(18, 0)));
        pasteBenchSpinUntil([] { return false; }, 20);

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
        pasteBenchSpinUntil([&] { return asset->textLength() != before || (alert = pasteBenchVisibleAlert()); }, 900000);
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
    controller.reset();
    for (int p = 0; p < 3; ++p)
        pages[p]->unrefContentElementsManager();
    VTLContentSetServices({});
    project->close();
    return 0;
}
