// Flow mode's panes: the width presets from the preferences (hostile entries left out), the width
// kept within its limits, which article a structure model shows, the article list's order, and
// the chosen article's flow shown with its configuration kept in the article's data.
#include "VTLFlowArticleTestSupport.h"
#include "model/VTLChangeStreamTestSupport.h"

#include "content/VTLArticleData.h"
#include "content/VTLRessort.h"
#include "flow/VTLDocumentWidthDraggableScrollView.h"
#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowEditingScrollView.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "platform/VTLUserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWebFrame>
#include "web/VTLCSS.h"
#include <QToolButton>
#include <QMenu>
#include <QListWidget>
#include <cmath>
#include <limits>

namespace {

using namespace VTLFlowTest;

TEST(VTLFlowWidthPresets, UsableWidthsAreSortedAndClampedAndTheRestLeftOut)
{
    const QVariantMap stored{{"Phone", 375.0},
                             {"Tablet", 768},
                             {"Small", 200.0},
                             {"Huge", 5000.0},
                             {"Negative", -5.0},
                             {"Text", QStringLiteral("abc")},
                             {"NaN", std::nan("")},
                             {"Infinite", std::numeric_limits<double>::infinity()},
                             {"Billion", 1e9},
                             {"Zero", 0.0},
                             {"Rounded", 641.6}};
    const QList<QPair<QString, double>> expected{{"Small", 320}, {"Phone", 375}, {"Rounded", 642}, {"Tablet", 768}, {"Huge", 1024}};
    EXPECT_EQ(VTLFlowUsableWidthPresets(stored), expected);
    EXPECT_TRUE(VTLFlowUsableWidthPresets(QVariant(QStringLiteral("not a dictionary"))).isEmpty());
}

TEST(VTLFlowWidthDragging, ProposedWidthsSnapClampAndRoundAsTheTableSays)
{
    const QList<double> phone{375};
    const struct
    {
        double start, delta;
        QList<double> snaps;
        double min, max, expected;
    } cases[] = {
        {768, 5000, {}, 320, 1024, 1024},       // far right stops at the maximum
        {768, -5000, {}, 320, 1024, 320},       // far left at the minimum
        {365.5, 9.5, phone, 320, 1024, 375},    // 384.5: 9.5 away snaps, odd kept
        {365, 10, phone, 320, 1024, 386},       // 385: 10 away does not, made even
        {370.7, 10, phone, 320, 1024, 390},     // 390.7 floored
        {380, 0, {376, 379}, 320, 1024, 376},   // the earlier of two near snaps
        {640, 0.8, {}, 320, 1024, 642},         // 641.6
        {640, 0.45, {}, 320, 1024, 640},        // 640.9
        {2000, 100, {}, 0, 0, 2200},            // no limits
        {401, 0, {}, 320, 1024, 402},           // a drag without movement keeps the start, made even
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLFlowDraggedWidth(c.start, c.delta, c.snaps, c.min, c.max), c.expected) << c.start << " + 2 x " << c.delta;
}

class VTLFlowContentPaneTest : public ArticleFixture<2>
{
protected:
    // Forty paragraphs over a chain of two boxes, twenty a page (the second box at `secondTop`).
    void twoPageChain(double secondTop)
    {
        QStringList paragraphs;
        for (int i = 0; i < 40; ++i)
            paragraphs << QStringLiteral("Paragraph %1 of a text long enough to need a few lines in the flow's column.").arg(i);
        const auto main = mainText(paragraphs);
        const Box first = textBox(0, QRectF(40, 40, 400, 900), main, paragraphRange(main, 0, 19));
        textBox(1, QRectF(40, secondTop, 400, 900), main, paragraphRange(main, 20, 39), first);
    }
    static void showPane(VTLFlowContentPane& pane)
    {
        pane.view()->resize(1200, 500);
        pane.view()->show();
        pane.setFlowWidth(500);
    }

    VTLFlowLayoutArticleConfiguration::Ptr configuration;
};

// Presets for one test; the preference goes back to what it was, however the test ends.
struct PresetsForTest
{
    explicit PresetsForTest(const QVariantMap& presets) : saved(defaults().objectForKey(kVTLFlowWidthPresetsPreferenceKey))
    {
        defaults().setObject(presets, kVTLFlowWidthPresetsPreferenceKey);
    }
    ~PresetsForTest() { defaults().setObject(saved, kVTLFlowWidthPresetsPreferenceKey); }
    static VTLUserDefaults& defaults() { return VTLUserDefaults::standardUserDefaults(); }
    QVariant saved;
};

// A press on a handle, one move by dx and a release, as the mouse gives them; `during` runs
// between the move and the release.
void dragHandle(QWidget* handle, int dx, const std::function<void()>& during = {})
{
    const QPoint start(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(dx, 0), handle->mapToGlobal(start + QPoint(dx, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    if (during)
        during();
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
}

TEST_F(VTLFlowContentPaneTest, DraggingAnEdgeHandleChangesTheWidthByTwiceTheMovementAndTheRulerNamesThePreset)
{
    PresetsForTest presets({{"Phone", 375.0}});
    twoPageChain(40);
    VTLFlowContentPane pane(project);
    pane.view()->resize(1400, 700);
    pane.view()->show();
    pane.setFlowWidth(600);
    bool shown = false;
    pane.showArticleForModel(pages[0], [&] { shown = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
    QWidget* right = pane.widthHandle(true);
    QWidget* left = pane.widthHandle(false);
    ASSERT_TRUE(right && left && right->isVisible());
    // The handles lie on the visible document's edges.
    const QRect column(pane.editor()->view()->mapTo(pane.view(), QPoint()), pane.editor()->view()->size());
    EXPECT_EQ(right->x() + right->width() / 2, column.x() + column.width());
    EXPECT_EQ(left->x() + left->width() / 2, column.x());
    const auto drag = [&](QWidget* handle, int dx, double expected) {
        dragHandle(handle, dx, [&] { EXPECT_TRUE(pane.isDraggingWidth()); });
        EXPECT_FALSE(pane.isDraggingWidth());
        EXPECT_EQ(pane.flowWidth(), expected) << dx;
        EXPECT_EQ(pane.editor()->view()->width(), expected) << dx;
    };
    drag(right, 51, 702);
    drag(left, 50, 602);  // the left edge moved right narrows the column
    drag(right, 5000, 1024);
    drag(left, 5000, 320);
    // The ruler's label lives only during the drag and names the preset only at its width.
    pane.setFlowWidth(400);
    // The left edge moved right by 5, 12 and 40 points: 390, 376 snapped to 375, 320.
    for (const auto& [dx, label] : std::vector<std::pair<int, QString>>{
             {5, QStringLiteral("390px")}, {12, QStringLiteral("375px \u2014 Phone")}, {40, QStringLiteral("320px")}}) {
        dragHandle(left, dx, [&, label = label] {
            ASSERT_TRUE(pane.widthIndicator());
            EXPECT_EQ(pane.widthIndicator()->text(), label);
        });
        EXPECT_EQ(pane.widthIndicator(), nullptr);
        pane.setFlowWidth(400);
    }
}

TEST_F(VTLFlowContentPaneTest, TheCornerMenuListsThePresetsAndSetsTheChosenWidth)
{
    PresetsForTest presets({{"Tablet", 768.0}, {"Phone", 375.0}, {"Broken", -5.0}, {"Huge", 2000.0}, {"Text", "abc"}});
    VTLFlowContentPane pane(project);
    pane.setFlowWidth(500);
    auto* button = pane.view()->findChild<QToolButton*>(QStringLiteral("flowWidthPresetsButton"));
    ASSERT_TRUE(button && button->menu());
    const auto items = [&] {
        QMetaObject::invokeMethod(button->menu(), "aboutToShow");
        QStringList texts;
        for (QAction* item : button->menu()->actions())
            if (!item->isSeparator() && item->isEnabled())
                texts << item->text() + (item->isChecked() ? QStringLiteral(" *") : QString());
        return texts;
    };
    EXPECT_EQ(items(), (QStringList{"Huge \u2014 1024px", "Phone \u2014 375px", "Tablet \u2014 768px"}));
    EXPECT_FALSE(pane.cornerButtonIsActive());
    const auto choose = [&](const QString& prefix) {
        for (QAction* item : button->menu()->actions())
            if (item->text().startsWith(prefix))
                item->trigger();
    };
    choose(QStringLiteral("Tablet"));
    EXPECT_EQ(pane.flowWidth(), 768);
    EXPECT_TRUE(pane.cornerButtonIsActive());
    EXPECT_EQ(items(), (QStringList{"Huge \u2014 1024px", "Phone \u2014 375px", "Tablet \u2014 768px *"}));
    pane.setFlowWidth(769);
    EXPECT_FALSE(pane.cornerButtonIsActive());
    EXPECT_EQ(items(), (QStringList{"Huge \u2014 1024px", "Phone \u2014 375px", "Tablet \u2014 768px"}));
    choose(QStringLiteral("Huge"));
    EXPECT_EQ(pane.flowWidth(), 1024);
    EXPECT_TRUE(pane.cornerButtonIsActive());
}

TEST_F(VTLFlowContentPaneTest, WidthStaysWithinItsLimits)
{
    VTLFlowContentPane pane(project);
    const struct
    {
        double set;
        double shown;
    } cases[] = {{401, 401}, {2000, 1024}, {100, 320}, {640.9, 641}, {0, 641}, {-3, 641}, {std::nan(""), 641}};
    for (const auto& step : cases) {
        pane.setFlowWidth(step.set);
        EXPECT_EQ(pane.flowWidth(), step.shown) << step.set;
        EXPECT_EQ(pane.editor()->view()->minimumWidth(), int(step.shown));
    }
}

TEST_F(VTLFlowContentPaneTest, ModelsShowTheirArticlesAndTheListFollowsTheTree)
{
    // Ressorts A (articles 1, 2) and B (article 3); a subarticle on a page of article 1.
    const auto ressortA = std::dynamic_pointer_cast<VTLRessort>(article->parentObject());
    ASSERT_TRUE(ressortA);
    const auto issue = ressortA->parentObject();
    const auto second = VTLModelObject::create<VTLArticle>();
    ressortA->appendChild(second);
    const auto ressortB = VTLModelObject::create<VTLRessort>();
    issue->appendChild(ressortB);
    const auto third = VTLModelObject::create<VTLArticle>();
    ressortB->appendChild(third);
    const auto subarticle = VTLModelObject::create<VTLArticle>();
    pages[0]->appendChild(subarticle);
    const auto subPage = VTLModelObject::create<VTLPage>();
    subarticle->appendChild(subPage);

    EXPECT_EQ(VTLFlowArticleForStructureModel(pages[1]), article);
    EXPECT_EQ(VTLFlowArticleForStructureModel(subPage), article);
    EXPECT_EQ(VTLFlowArticleForStructureModel(third), third);
    EXPECT_EQ(VTLFlowArticleForStructureModel(issue), nullptr);
    EXPECT_EQ(VTLFlowArticleShownForStructureModel(ressortB), third);

    VTLFlowArticleList list(project);
    EXPECT_EQ(list.articles(), (QList<std::shared_ptr<VTLArticle>>{article, second, third}));
    std::shared_ptr<VTLArticle> picked;
    list.setSelectionHandler([&](const std::shared_ptr<VTLArticle>& chosen) { picked = chosen; });
    list.selectArticleForModel(subPage);
    EXPECT_EQ(list.selectedArticle(), article);
    EXPECT_EQ(picked, nullptr);  // selecting from the window is not echoed back
    static_cast<QListWidget*>(list.view())->setCurrentRow(2);
    EXPECT_EQ(picked, third);
}

// The page's top of the element with that identifier; the visible part of the flow.
double pageTop(VTLFlowContentPane& pane, const QString& identifier)
{
    return pane.editor()->webView()->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("document.getElementById(%1).getBoundingClientRect().top").arg(VTLCSSQuotedString(identifier))).toDouble();
}

void scrollTo(VTLFlowContentPane& pane, double y)
{
    pane.scrollView()->contentView()->scrollToPoint(QPointF(pane.scrollView()->contentView()->boundsOrigin().x(), y));
}

TEST_F(VTLFlowContentPaneTest, TheReadingPlaceIsKeptWhileTheWidthIsDragged)
{
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs << QStringLiteral("Paragraph %1: the quick brown fox jumps over seven lazy dogs while wizards judge boxing "
                                     "matches near old harbour walls, again and again.").arg(i);
    const auto main = mainText(paragraphs);
    textBox(0, QRectF(40, 40, 400, 900), main, VTLMakeRange(0, main->textContent().size()));
    VTLFlowContentPane pane(project);
    pane.view()->resize(1400, 600);
    pane.view()->show();
    pane.setFlowWidth(600);
    bool shown = false;
    pane.showArticleForModel(pages[0], [&] { shown = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
    // The flow is the document: the web view does not scroll, the scroll view does.
    ASSERT_GT(pane.editor()->view()->height(), 2000);
    scrollTo(pane, 900);
    const QRectF visible = pane.editor()->visibleDocumentRect();
    ASSERT_EQ(visible.top(), 900);
    // The item at the middle and its distance from the top of the visible area.
    const QString middle = pane.editor()->webView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "(function (root, y) { var items = document.getElementById(root).children;"
        " for (var i = 0; i < items.length; i++) { var r = items[i].getBoundingClientRect(); if (r.bottom > y) return items[i].id; } return ''; })(%1, %2)")
        .arg(VTLCSSQuotedString(pane.editor()->webView()->flowRootIdentifier())).arg(visible.center().y())).toString();
    ASSERT_FALSE(middle.isEmpty());
    const double distance = pageTop(pane, middle) - visible.top();
    for (const int dx : {-60, 100, 212, -140}) {
        dragHandle(pane.widthHandle(true), dx, [&] {
            EXPECT_EQ(pane.editor()->scrollResizeAnchorElementIdentifier(), middle);
            EXPECT_TRUE(pane.editor()->overlayView()->isInFlowLiveResize());
            EXPECT_NEAR(pageTop(pane, middle) - pane.editor()->visibleDocumentRect().top(), distance, 1.0) << dx;
        });
        EXPECT_FALSE(pane.editor()->isInWidthResize());
        EXPECT_FALSE(pane.editor()->overlayView()->isInFlowLiveResize());
    }
    // A chosen width keeps it too.
    pane.setFlowWidth(375);
    EXPECT_NEAR(pageTop(pane, middle) - pane.editor()->visibleDocumentRect().top(), distance, 1.0);
}

TEST_F(VTLFlowContentPaneTest, ThePageBeingReadIsThatOfTheItemUnderTheProbe)
{
    twoPageChain(40);
    const auto picture = place(1, QRectF(40, 950, 400, 300));
    VTLFlowContentPane pane(project);
    showPane(pane);
    bool shown = false;
    pane.showArticleForModel(pages[0], [&] { shown = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
    // The item 40 points below the top: scroll it there by its wrapper's place.
    const auto readAt = [&](const QString& identifier) {
        scrollTo(pane, pageTop(pane, QStringLiteral("flowwrap-") + identifier) - 30);
        return pane.approximatePageForCurrentScrollPosition();
    };
    EXPECT_EQ(readAt(QStringLiteral("para-3")), pages[0]);
    EXPECT_EQ(readAt(QStringLiteral("para-31")), pages[1]);
    EXPECT_EQ(readAt(picture->identifier()), pages[1]);
}

TEST_F(VTLFlowContentPaneTest, AShortFlowIsReadOnTheArticlesFirstPage)
{
    const auto main = mainText({"One short paragraph."});
    textBox(1, QRectF(40, 40, 400, 300), main, VTLMakeRange(0, main->textContent().size()));
    VTLFlowContentPane pane(project);
    showPane(pane);
    bool shown = false;
    pane.showArticleForModel(pages[1], [&] { shown = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
    EXPECT_EQ(pane.approximatePageForCurrentScrollPosition(), pages[0]);
}

TEST_F(VTLFlowContentPaneTest, AfterALoadTheViewStartsAtThePagesHighestShownItem)
{
    twoPageChain(100);
    const auto hiddenBox = place(1, QRectF(40, 10, 400, 60));
    configuration = initialized();
    VTLFlowContentPane pane(project);
    showPane(pane);
    const auto data = article->referenceArticleData();
    data->setValue(kVTLArticleDataFlowLayoutConfigurationKey, VTLVariantFromObject(configuration));
    configuration->setBoxIsHidden(true, hiddenBox->identifier());
    bool shown = false;
    pane.showArticleForModel(pages[1], [&] { shown = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
    // The hidden box is skipped: the page's first paragraph stands 20 points below the top.
    EXPECT_NEAR(pageTop(pane, QStringLiteral("flowwrap-para-20")) - pane.editor()->visibleDocumentRect().top(), 20, 1);
    // The first page's top item shows already at the top of the flow once scrolled back.
    scrollTo(pane, 0);
    pane.showArticleForModel(pages[0], {});
    EXPECT_EQ(pane.editor()->visibleDocumentRect().top(), 0);
    article->unreferenceArticleData();
}

TEST_F(VTLFlowContentPaneTest, ThePageOfAnArticleShowsItsFlowAndKeepsTheConfigurationInItsData)
{
    const auto main = mainText({"First paragraph of the article.", "Second paragraph."});
    textBox(0, QRectF(40, 40, 400, 300), main, VTLMakeRange(0, main->textContent().size()));
    VTLFlowContentPane pane(project);
    pane.view()->resize(900, 700);
    pane.view()->show();
    // The set-up's edits become an undo step as the loop goes to wait; the project counts as saved after it.
    VTLChangeStreamTest::endEventLoopIteration();
    project->updateChangeCount(VTLDocumentChangeKind::Cleared);
    bool shown = false;
    EXPECT_TRUE(pane.showArticleForModel(pages[1], [&] { shown = true; }));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
    // Showing a flow, its configuration made the first time, is no change of the project: nothing
    // recorded meanwhile, which would become an undo step as the loop next goes to wait.
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_FALSE(project->isDocumentEdited());
    ASSERT_TRUE(pane.editor()->webView());
    const QString text = pane.editor()->webView()->flowRootElement().textContent();
    EXPECT_TRUE(text.contains(QStringLiteral("Second paragraph."))) << text.toStdString();
    // The configuration lives in the article's data, with the text as main text.
    const auto data = article->referenceArticleData();
    EXPECT_EQ(data->flowLayoutArticleConfiguration(), pane.configuration());
    EXPECT_EQ(pane.configuration()->mainTextAssets(), QStringList{main->identifier()});
    article->unreferenceArticleData();
    // The same article again shows at once; an issue clears the pane.
    bool again = false;
    EXPECT_FALSE(pane.showArticleForModel(article, [&] { again = true; }));
    EXPECT_TRUE(again);
    pane.clear();
    EXPECT_EQ(pane.article(), nullptr);
}

TEST_F(VTLFlowContentPaneTest, TheRulersFollowTheProjectsRulerSetting)
{
    const auto metadata = project->metadata();
    ASSERT_TRUE(metadata);
    metadata->setValue(kVTLInspectorDocumentShowRulersKey, false);
    VTLFlowContentPane pane(project);
    showPane(pane);
    EXPECT_FALSE(pane.scrollView()->rulersVisible());
    metadata->setValue(kVTLInspectorDocumentShowRulersKey, true);
    EXPECT_TRUE(pane.scrollView()->rulersVisible());
    metadata->setValue(kVTLInspectorDocumentShowRulersKey, false);
    EXPECT_FALSE(pane.scrollView()->rulersVisible());
}

} // namespace
