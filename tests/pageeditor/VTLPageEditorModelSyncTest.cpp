// The controller keeps its table of selectable frames and the page's DOM in step with the model:
// loading, additions collated into one pass, removals, frame changes, web view resizes, claims.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLContentIndicatorBox.h"
#include "web/VTLCSSStyleSheet.h"

#include <QWebElement>
#include <QWebFrame>

using namespace VTLPageEditorTest;

namespace {

QSet<QString> tableOf(const VTLPageEditorController& controller)
{
    const QStringList identifiers = controller.selectableIdentifiers();
    return QSet<QString>(identifiers.begin(), identifiers.end());
}

// The text of every rule of the page's style sheets.
QString allRulesText(VTLEditingWebView* view)
{
    return view->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.styleSheets, function(s) {"
        "  return Array.prototype.map.call(s.cssRules || [], function(r) { return r.cssText; }).join('\\n');"
        "}).join('\\n')")).toString();
}

} // namespace

TEST_F(PageEditorFixture, LoadingFillsTheTableWithExactlyTheSelectableBoxesAndTheirFrames)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 20, 100, 50}, 0, 0}, {{200, 100, 80, 80}, 30, 1}});
    // An indicator box is drawn on the page but never selectable.
    auto indicator = VTLModelObject::create<VTLContentIndicatorBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    indicator->setValue(kVTLInspectorMetricsFrameKey, QRectF(400, 400, 50, 10));
    editor.manager->appendChild(indicator);
    VTLChangeStream::enableUndoRegistrationGlobally();
    const int claimsBefore = editor.page->contentElementsReferenceCount();
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;

    EXPECT_EQ(tableOf(controller), QSet<QString>({boxes[0]->identifier(), boxes[1]->identifier()}));
    for (const auto& box : boxes) {
        EXPECT_TRUE(VTLRectEqualToRect(controller.selectableFrameForIdentifier(box->identifier()), box->vtlRectFrame()));
        EXPECT_TRUE(controller.isObservingFrameOfIdentifier(box->identifier()));
    }
    // One claim for as long as the page is shown; the overlay shows it and knows the controller.
    EXPECT_EQ(editor.page->contentElementsReferenceCount(), claimsBefore + 1);
    EXPECT_TRUE(editor.overlay()->isVisible());
    EXPECT_EQ(editor.overlay()->viewController(), &controller);
    EXPECT_EQ(controller.currentDocument(), editor.project);
    EXPECT_EQ(inspectors.byDocument[editor.project.get()]->webView, controller.webView());

    // A frame change rewrites the entry.
    boxes[0]->setValue(kVTLInspectorMetricsFrameKey, QRectF(15, 25, 100, 50));
    EXPECT_EQ(controller.selectableFrameForIdentifier(boxes[0]->identifier()).origin, QPointF(15, 25));

    // Nothing shown: the overlay hides, the claim is given back, nothing is observed.
    editor.host->loadHTMLContentFromProvider(nullptr);
    EXPECT_FALSE(editor.overlay()->isVisible());
    EXPECT_EQ(editor.page->contentElementsReferenceCount(), claimsBefore);
    EXPECT_TRUE(tableOf(controller).isEmpty());
    EXPECT_FALSE(controller.isObservingFrameOfIdentifier(boxes[0]->identifier()));
}

TEST_F(PageEditorFixture, AddedBoxesAreSelectableAtOnceAndGetTheirDOMInOnePassBeforeTheNextTurn)
{
    Editor& editor = newEditor();
    editor.place({});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    const int passesBefore = controller.scheduledInsertionPasses();

    QList<VTLContentBox::Ptr> added;
    for (int i = 0; i < 20; ++i) {
        auto box = VTLModelObject::create<VTLContentBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10 + 40 * i, 10, 30, 30));
        editor.page->addContentElement(box);
        added << box;
    }
    // Added and removed within the same event: never inserted, never selectable.
    auto fleeting = VTLModelObject::create<VTLContentBox>();
    editor.page->addContentElement(fleeting);
    editor.page->deleteElementWithIdentifier(fleeting->identifier());

    EXPECT_EQ(controller.numberOfSelectableElements(), 20u);
    EXPECT_TRUE(editor.domElement(added[0]->identifier()).isNull());
    endEventLoopIteration();
    EXPECT_EQ(controller.scheduledInsertionPasses(), passesBefore + 1);
    for (const auto& box : added)
        EXPECT_FALSE(editor.domElement(box->identifier()).isNull()) << box->identifier().toStdString();
    EXPECT_TRUE(editor.domElement(fleeting->identifier()).isNull());
    EXPECT_FALSE(controller.hasSelectableFrameForIdentifier(fleeting->identifier()));
    // Later turns find nothing to insert.
    endEventLoopIteration();
    EXPECT_EQ(controller.scheduledInsertionPasses(), passesBefore + 1);

    // An added box can be clicked at once and lands on top of the page's stacking order.
    editor.click(QPointF(25, 25));
    EXPECT_EQ(editor.selected(), QSet<QString>({added[0]->identifier()}));
}

TEST_F(PageEditorFixture, RemovingABoxDeselectsItAndDeletesItsDOMAndRules)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 100, 100}, 0, 0}, {{300, 10, 100, 100}, 0, 1}});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    const QString gone = boxes[0]->identifier();
    editor.click(QPointF(50, 50));
    ASSERT_EQ(editor.selected(), QSet<QString>({gone}));
    ASSERT_TRUE(allRulesText(controller.webView()).contains(gone));

    editor.page->deleteElementWithIdentifier(gone);
    EXPECT_TRUE(editor.selected().isEmpty());
    EXPECT_TRUE(editor.domElement(gone).isNull());
    EXPECT_FALSE(allRulesText(controller.webView()).contains(gone));
    EXPECT_EQ(tableOf(controller), QSet<QString>({boxes[1]->identifier()}));
    EXPECT_FALSE(controller.isObservingFrameOfIdentifier(gone));
    EXPECT_FALSE(editor.domElement(boxes[1]->identifier()).isNull());
}

TEST_F(PageEditorFixture, ResizingTheWebViewRebuildsTheTableFromTheDOM)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 100, 100}, 0, 0}, {{300, 10, 100, 100}, 0, 1}});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    // The DOM element of one box disappears behind the controller's back.
    VTLDOMRemoveNode(editor.domElement(boxes[1]->identifier()));
    controller.webView()->resize(900, 700);
    EXPECT_EQ(tableOf(controller), QSet<QString>({boxes[0]->identifier()}));
    EXPECT_FALSE(controller.isObservingFrameOfIdentifier(boxes[1]->identifier()));
    EXPECT_EQ(editor.overlay()->contentRect(), QRectF(0, 0, 900, 700));
}

TEST_F(PageEditorFixture, ElementsAddedToAnotherPageOfTheProjectStayOffTheShownPage)
{
    Editor& editor = newEditor();
    editor.place({});
    ASSERT_TRUE(editor.show());
    const auto article = editor.page->parentObject();
    ASSERT_TRUE(article);
    std::shared_ptr<VTLPage> other;
    for (const VTLModelObjectPtr& child : article->children())
        if (child != editor.page && !other)
            other = std::dynamic_pointer_cast<VTLPage>(child);
    ASSERT_TRUE(other);

    auto elsewhere = VTLModelObject::create<VTLContentBox>();
    elsewhere->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 50, 50));
    other->addContentElement(elsewhere);
    endEventLoopIteration();
    EXPECT_FALSE(editor.controller->hasSelectableFrameForIdentifier(elsewhere->identifier()));
    EXPECT_TRUE(editor.domElement(elsewhere->identifier()).isNull());
    editor.click(QPointF(30, 30));
    EXPECT_TRUE(editor.selected().isEmpty());
}
