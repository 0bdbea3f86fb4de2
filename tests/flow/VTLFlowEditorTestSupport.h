// A real project whose article's flow page is shown in the flow editor as the flow content pane
// hosts it: the editor's view fills a window shown offscreen, with the project's inspector
// manager (the real one) found through the page editor's seam.
//
// The article: a main text of four DejaVu paragraphs in a text box on the first page, and three
// image boxes (two on the first page, one on the second). Points of the page are found from the
// elements' frames and sent as real mouse events to the overlay, which passes them to the page.
#pragma once

#include "VTLFlowArticleTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLIssueTreeTestSupport.h"
#include "flow/VTLFlowBoxSelectionLayer.h"
#include "flow/VTLFlowClasses.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowLayoutEditing.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLChangeStream.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextBoxTestSupport.h"
#include "text/VTLTextClasses.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace VTLFlowEditorTest {

using namespace VTLIssueTreeTest;

class Fixture : public VTLFlowTest::ArticleFixture<2>
{
protected:
    void SetUp() override
    {
        VTLFlowTest::ArticleFixture<2>::SetUp();
        inspector = VTLInspectorManager::create();
        inspector->setCurrentDocument(project);
        VTLPageEditorSetInspectorManagerLookup([this](const std::shared_ptr<VTLDocument>& document) -> std::shared_ptr<VTLKeyValueObject> {
            return document == project ? inspector : nullptr;
        });

        main = mainText({"Lorem ipsum dolor sit amet, consectetur adipiscing elit.", "Sed do eiusmod tempor incididunt ut labore.",
                         "Ut enim ad minim veniam, quis nostrud exercitation.", "Duis aute irure dolor in reprehenderit."});
        textBox = VTLFlowTest::ArticleFixture<2>::textBox(0, QRectF(40, 300, 400, 400), main, VTLMakeRange(0, main->textContent().size()));
        images << place(0, QRectF(40, 40, 400, 200)) << place(0, QRectF(40, 720, 400, 100)) << place(1, QRectF(40, 40, 300, 300));
        configuration = initialized();

        window = std::make_unique<QWidget>();
        window->resize(600, 900);
        editor = std::make_unique<VTLFlowWebkitEditingViewController>();
        editor->view()->setParent(window.get());
        editor->view()->setGeometry(0, 0, 600, 900);
        editor->setDocument(project);
        window->show();
    }
    void TearDown() override
    {
        editor.reset();
        window.reset();
        VTLPageEditorSetInspectorManagerLookup(nullptr);
        inspector.reset();
        VTLFlowTest::ArticleFixture<2>::TearDown();
    }

    // Loads and waits until the page is shown.
    bool load(const std::shared_ptr<VTLArticle>& which, const VTLFlowLayoutArticleConfiguration::Ptr& config)
    {
        bool done = false;
        editor->loadWebkitContentForArticle(which, config, [&] { done = true; });
        return VTLTest::waitUntil([&] { return done; }, 20000);
    }
    bool load() { return load(article, configuration); }

    // One turn of the event loop that waits once, so the steps of the turn are committed.
    static void endEventLoopIteration() { VTLTest::endEventLoopIteration(); }
    // The project's undo history from now on (what the set-up did is committed first).
    VTLChangeStreamPtr freshUndoHistory()
    {
        endEventLoopIteration();
        const VTLChangeStreamPtr stream = project->changeStream();
        stream->removeAllActions();
        return stream;
    }
    VTLFlowEditingWebView* webView() const { return editor->webView(); }
    VTLDOMElement element(const QString& identifier, VTLFlowEditingWebView* in = nullptr) const
    {
        VTLFlowEditingWebView* view = in ? in : webView();
        return view ? VTLDOMElementForIdentifier(view->domDocument(), identifier) : VTLDOMElement();
    }
    VTLDOMElement wrapper(const QString& identifier, VTLFlowEditingWebView* in = nullptr) const
    {
        return element(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier), in);
    }
    // The centre of an element in the overlay's coordinates.
    QPointF overlayPoint(const QString& identifier, const QPointF& offset = {}) const
    {
        const QRectF inWebView = VTLCSSDOMConvertRectToWebView(webView(), VTLCSSDOMElementFrame(element(identifier)));
        return QPointF(webView()->mapToGlobal(QPoint(0, 0)) - editor->overlayView()->mapToGlobal(QPoint(0, 0))) + inWebView.center() + offset;
    }
    void mouse(QEvent::Type type, const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* overlay = editor->overlayView();
        QMouseEvent event(type, point, overlay->mapTo(window.get(), point.toPoint()), overlay->mapToGlobal(point.toPoint()),
                          Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QApplication::sendEvent(overlay, &event);
    }
    void click(const QString& identifier, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QPointF& moveBy = {})
    {
        const QPointF at = overlayPoint(identifier);
        mouse(QEvent::MouseButtonPress, at, modifiers);
        mouse(QEvent::MouseButtonRelease, at + moveBy, modifiers);
    }
    std::shared_ptr<VTLFlowBoxSelectionLayer> selectionLayer() const
    {
        return std::dynamic_pointer_cast<VTLFlowBoxSelectionLayer>(
            editor->overlayView()->overlayLayerOfClass(QStringLiteral("VTLFlowBoxSelectionLayer")));
    }
    QStringList boundIdentifiers() const
    {
        QStringList identifiers;
        for (const VTLModelObjectPtr& model : inspector->boundModelObjectsForCurrentDocument())
            if (const auto parameters = std::dynamic_pointer_cast<VTLFlowLayoutBoxParameters>(model))
                identifiers << parameters->boxIdentifier();
        return identifiers;
    }

    VTLTextTest::TextAsset main;
    VTLContentTextBox::Ptr textBox;
    QList<std::shared_ptr<VTLContentImageBox>> images;
    VTLFlowLayoutArticleConfiguration::Ptr configuration;
    VTLInspectorManager::Ptr inspector;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<VTLFlowWebkitEditingViewController> editor;
};

} // namespace VTLFlowEditorTest
