// The flow editor shows an article's flow page: loads overtaking each other,
// subframes, the first width, model changes shown in place, and teardown.
#include "VTLFlowEditorTestSupport.h"

#include "flow/VTLFlowWebkitContentRenderingManager.h"
#include "foundation/VTLNotifications.h"
#include "web/VTLCSS.h"

#include <QWebFrame>
#include <QWebPage>

namespace {

using namespace VTLFlowEditorTest;
using Loading = Fixture;

QStringList flowChildren(VTLFlowEditingWebView* webView)
{
    QStringList identifiers;
    VTLDOMPerformBlockOnChildren(webView->flowRootElement(), [&](const VTLDOMNode& node, bool*) {
        if (node.isElement())
            identifiers << VTLDOMElement(node).identifier();
    });
    return identifiers;
}

// The project's inspector, counting how the editor unbinds what leaves its selection.
class UnbindCountingInspector : public VTLInspectorManager
{
public:
    void unbindModelFromCurrentDocument(const VTLModelObjectPtr& model) override
    {
        ++singleUnbinds;
        VTLInspectorManager::unbindModelFromCurrentDocument(model);
    }
    void unbindModelsFromCurrentDocument(const QList<VTLModelObjectPtr>& models) override
    {
        ++batchUnbinds;
        VTLInspectorManager::unbindModelsFromCurrentDocument(models);
    }
    int singleUnbinds = 0;
    int batchUnbinds = 0;
};

} // namespace

TEST_F(Loading, ThePageShowsTheFlow)
{
    ASSERT_TRUE(load());
    VTLFlowEditingWebView* shown = webView();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(editor->loadingWebView());
    EXPECT_EQ(shown->parentWidget(), editor->view());
    EXPECT_EQ(shown->flowRootIdentifier(), QStringLiteral("flowroot_") + article->identifier());
    // Boxes and paragraphs in the configuration's order, each in its wrapper.
    const QStringList children = flowChildren(shown);
    ASSERT_EQ(children.size(), 7) << children.join(' ').toStdString();
    for (const auto& item : configuration->flowItems())
        if (!item.isParagraph)
            EXPECT_EQ(children.value(int(item.position)), VTLFlowWebkitWrapperBoxIdentifierForIdentifier(item.identifier));
    EXPECT_TRUE(VTLDOMElementHasClass(wrapper(images[0]->identifier()), kVTLFlowWebkitContentReorderableElementCSSClass));
    EXPECT_TRUE(VTLDOMElementHasClass(wrapper(QStringLiteral("para-0")), kVTLFlowWebkitContentMainTextParagraphCSSClass));
    EXPECT_EQ(wrapper(QStringLiteral("para-1")).textContent().trimmed(), QStringLiteral("Sed do eiusmod tempor incididunt ut labore."));

    // A null article empties the editor; the web view goes back to the pool.
    const quint64 free = editor->webViewPool().numberOfFreeObjects();
    editor->loadWebkitContentForArticle(nullptr, configuration);
    EXPECT_FALSE(webView());
    EXPECT_EQ(editor->webViewPool().numberOfFreeObjects(), free + 1);
}

TEST_F(Loading, TwoLoadsInQuickSuccessionShowOnlyTheSecond)
{
    auto other = VTLModelObject::create<VTLArticle>();
    other->setDocument(project);
    auto empty = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    empty->setDocument(project);
    int firstFinished = 0;
    editor->loadWebkitContentForArticle(other, empty, [&] { ++firstFinished; });
    VTLFlowEditingWebView* first = editor->loadingWebView();
    ASSERT_TRUE(first);
    ASSERT_TRUE(load());
    EXPECT_EQ(firstFinished, 0);
    EXPECT_EQ(webView()->flowRootIdentifier(), QStringLiteral("flowroot_") + article->identifier());
    // The first web view went back and was taken again, or waits in the pool.
    EXPECT_EQ(editor->webViewPool().numberOfUsedObjects(), 1u);
    // Late turns change nothing.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(firstFinished, 0);
    EXPECT_EQ(webView()->flowRootIdentifier(), QStringLiteral("flowroot_") + article->identifier());
    EXPECT_EQ(webView()->parentWidget(), editor->view());
}

TEST_F(Loading, ASubframeLoadChangesNothingAndTheFirstWidthIs300)
{
    // Before the view has a width the web view takes 300.
    editor->view()->resize(0, 0);
    bool done = false;
    editor->loadWebkitContentForArticle(article, configuration, [&] { done = true; });
    VTLFlowEditingWebView* loading = editor->loadingWebView();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->width(), 300);
    EXPECT_DOUBLE_EQ(editor->loadCurWidth(), 300.0);
    // A frame that is not the main frame finished: the block stays, nothing is shown.
    const auto block = loading->loadFinishedBlock();
    ASSERT_TRUE(block);
    QWebPage elsewhere;
    EXPECT_TRUE(block(loading, elsewhere.mainFrame()));
    EXPECT_FALSE(editor->webView());
    EXPECT_EQ(editor->loadingWebView(), loading);
    EXPECT_FALSE(done);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 20000));
    EXPECT_EQ(editor->webView(), loading);
    // Later loads take the view's width.
    editor->view()->resize(480, 900);
    ASSERT_TRUE(load());
    EXPECT_EQ(webView()->width(), 480);
}

TEST_F(Loading, AMaximumWidthFromTheInspectorUpdatesThePageWithoutARender)
{
    ASSERT_TRUE(load());
    const quint64 renders = editor->renderingManager()->renderCount();
    const QString box = images[0]->identifier();
    editor->selectBoxesWithIdentifiers({box});
    ASSERT_TRUE(boundIdentifiers().contains(box));
    inspector->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 250.0);
    EXPECT_DOUBLE_EQ(configuration->parametersForBoxIdentifier(box)->flowBoxMaxWidth(), 250.0);
    endEventLoopIteration();
    EXPECT_EQ(VTLCSSPropertyValueFromStyleDeclaration(QStringLiteral("max-width"), VTLCSSGetComputedStyleForElement(wrapper(box))),
              QStringLiteral("250px"));
    EXPECT_EQ(editor->renderingManager()->renderCount(), renders);

    // The parameters of another document's box change nothing.
    auto stranger = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
    stranger->setBoxIdentifier(box);
    stranger->setDocument(project);
    stranger->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 100.0);
    EXPECT_EQ(VTLCSSPropertyValueFromStyleDeclaration(QStringLiteral("max-width"), VTLCSSGetComputedStyleForElement(wrapper(box))),
              QStringLiteral("250px"));
}

TEST_F(Loading, OneEditOfManySelectedBoxesAndItsUndoUpdateThePageOnce)
{
    const auto counting = std::make_shared<UnbindCountingInspector>();
    counting->setCurrentDocument(project);
    inspector = counting;
    for (int i = 0; i < 47; ++i)
        images << place(1, QRectF(40, 360 + i * 10, 200, 8));
    configuration = initialized();
    ASSERT_TRUE(load());
    QStringList boxes;
    for (const auto& image : images)
        boxes << image->identifier();
    ASSERT_EQ(boxes.size(), 50);
    editor->selectBoxesWithIdentifiers(boxes);
    ASSERT_EQ(boundIdentifiers().size(), 50);
    const VTLChangeStreamPtr stream = freshUndoHistory();
    // The page shows each box's maximum width as its parameters give it.
    const auto maximumWidthsShown = [&] {
        for (const QString& box : boxes) {
            const double maximum = configuration->parametersForBoxIdentifier(box)->usableFlowBoxMaxWidth();
            const QString expected = maximum > 0 ? QString::asprintf("%.0fpx", maximum) : QStringLiteral("none");
            if (VTLCSSPropertyValueFromStyleDeclaration(QStringLiteral("max-width"), VTLCSSGetComputedStyleForElement(wrapper(box))) != expected)
                return false;
        }
        return true;
    };
    QHash<QString, double> original;
    for (const QString& box : boxes)
        original.insert(box, configuration->parametersForBoxIdentifier(box)->flowBoxMaxWidth());
    ASSERT_TRUE(maximumWidthsShown());
    // Each step: the page updated once and laid out once, each highlight measured once.
    const auto expectOneUpdate = [&](const std::function<void()>& step) {
        const auto before = editor->pageUpdateCounts();
        const quint64 measured = selectionLayer()->highlightConfigurationCount();
        step();
        endEventLoopIteration();
        EXPECT_EQ(editor->pageUpdateCounts().viewUpdates - before.viewUpdates, 1u);
        EXPECT_EQ(editor->pageUpdateCounts().layouts - before.layouts, 1u);
        EXPECT_EQ(selectionLayer()->highlightConfigurationCount() - measured, 50u);
    };

    expectOneUpdate([&] { inspector->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 120.0); });
    for (const QString& box : boxes)
        EXPECT_DOUBLE_EQ(configuration->parametersForBoxIdentifier(box)->flowBoxMaxWidth(), 120.0) << box.toStdString();
    EXPECT_TRUE(maximumWidthsShown());
    ASSERT_EQ(stream->changes().size(), 1);

    expectOneUpdate([&] { stream->undo(); });
    for (const QString& box : boxes)
        EXPECT_DOUBLE_EQ(configuration->parametersForBoxIdentifier(box)->flowBoxMaxWidth(), original.value(box)) << box.toStdString();
    EXPECT_TRUE(maximumWidthsShown());

    // Hiding them all (Delete) is one update too, and leaves nothing selected: the boxes leave
    // the inspector in one unbinding.
    const auto before = editor->pageUpdateCounts();
    counting->singleUnbinds = counting->batchUnbinds = 0;
    editor->deleteForward();
    endEventLoopIteration();
    EXPECT_EQ(editor->pageUpdateCounts().viewUpdates - before.viewUpdates, 1u);
    EXPECT_EQ(editor->pageUpdateCounts().layouts - before.layouts, 1u);
    EXPECT_TRUE(editor->selectedBoxIdentifiers().isEmpty());
    EXPECT_TRUE(boundIdentifiers().isEmpty());
    EXPECT_EQ(counting->batchUnbinds, 1);
    EXPECT_EQ(counting->singleUnbinds, 0);
    for (const QString& box : boxes)
        EXPECT_TRUE(VTLDOMElementHasClass(wrapper(box), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass)) << box.toStdString();
}

// A Text Size edit of many paragraphs, and its undo: the page's media style sheet, which every
// text size change needs, is written once for all of them.
TEST_F(Loading, ATextSizeEditOfManyParagraphsWritesTheMediaSheetOnce)
{
    ASSERT_TRUE(load());
    const QStringList paragraphs{"para-0", "para-1", "para-2", "para-3"};
    editor->selectBoxesWithIdentifiers(paragraphs);
    ASSERT_EQ(boundIdentifiers().size(), 4);
    const VTLChangeStreamPtr stream = freshUndoHistory();
    for (const bool undo : {false, true}) {
        const quint64 writes = editor->renderingManager()->mediaStyleSheetWrites();
        if (undo)
            stream->undo();
        else
            inspector->setValue(kVTLFlowLayoutTextBoxParametersTextSizeKey, 1.5);
        endEventLoopIteration();
        EXPECT_EQ(editor->renderingManager()->mediaStyleSheetWrites() - writes, 1u) << "undo " << undo;
        for (const QString& paragraph : paragraphs)
            EXPECT_EQ(wrapper(paragraph).attribute(QStringLiteral("flow-fs-body")), undo ? "100" : "150") << paragraph.toStdString();
    }
}

TEST_F(Loading, AGoneControllerHearsNothingOfItsConfigurationOrDocument)
{
    ASSERT_TRUE(load());
    editor->selectBoxesWithIdentifiers({images[0]->identifier()});
    editor.reset();
    // The binding went with it.
    EXPECT_FALSE(boundIdentifiers().contains(images[0]->identifier()));
    // Changes after it: the configuration's observed keys and a model change on the document.
    VTLFlowLayoutSetBoxHidden(*configuration, true, images[1]->identifier());
    VTLFlowLayoutMoveBox(*configuration, images[2]->identifier(), 0);
    configuration->parametersForBoxIdentifier(images[0]->identifier())->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 120.0);
    VTLPostModelObjectDidChangeValueForKeyPathNotification(project->notificationCenter(), configuration.get(),
                                                           kVTLFlowLayoutArticleConfigurationStripMarginKey, 1, 0, false, false);
    // The same, with the configuration replaced on a live controller.
    editor = std::make_unique<VTLFlowWebkitEditingViewController>();
    editor->setDocument(project);
    editor->setFlowConfiguration(configuration);
    auto other = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    editor->setFlowConfiguration(other);
    editor->selectAll();
    VTLFlowLayoutSetBoxHidden(*configuration, false, images[1]->identifier());
    EXPECT_TRUE(editor->selectedBoxIdentifiers().isEmpty());
}

TEST_F(Loading, AWindowThatTakesTheViewAlongLeavesTheControllerWhole)
{
    ASSERT_TRUE(load());
    editor->selectBoxesWithIdentifiers({images[0]->identifier()});
    // The window goes first, with the view, the web view and the overlay in it.
    window.reset();
    EXPECT_FALSE(editor->view());
    EXPECT_FALSE(editor->webView());
    configuration->parametersForBoxIdentifier(images[0]->identifier())->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 90.0);
    VTLFlowLayoutSetBoxHidden(*configuration, true, images[0]->identifier());
    editor.reset();
}
