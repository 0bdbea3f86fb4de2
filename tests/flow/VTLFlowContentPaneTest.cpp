// Flow mode's panes: the width presets from the preferences (hostile entries left out), the width
// kept within its limits, which article a structure model shows, the article list's order, and
// the chosen article's flow shown with its configuration kept in the article's data.
#include "VTLFlowArticleTestSupport.h"

#include "content/VTLArticleData.h"
#include "content/VTLRessort.h"
#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowWebkitEditingViewController.h"

#include <QLabel>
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

class VTLFlowContentPaneTest : public ArticleFixture<2>
{
};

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
    pane.setFlowWidth(375);
    EXPECT_TRUE(pane.view()->findChild<QLabel*>(QStringLiteral("flowWidthLabel"))->text().startsWith(QStringLiteral("375px")));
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

TEST_F(VTLFlowContentPaneTest, ThePageOfAnArticleShowsItsFlowAndKeepsTheConfigurationInItsData)
{
    const auto main = mainText({"First paragraph of the article.", "Second paragraph."});
    textBox(0, QRectF(40, 40, 400, 300), main, VTLMakeRange(0, main->textContent().size()));
    VTLFlowContentPane pane(project);
    pane.view()->resize(900, 700);
    pane.view()->show();
    bool shown = false;
    EXPECT_TRUE(pane.showArticleForModel(pages[1], [&] { shown = true; }));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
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

} // namespace
