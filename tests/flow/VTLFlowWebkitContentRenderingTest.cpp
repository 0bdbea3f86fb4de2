// The flow page of an article as the renderers write it: the editor's page and the release page
// of a three-page article with every kind of box, hostile identifiers and values, the main texts'
// positions, and the live updates of a shown page.
#include "VTLFlowRenderingTestSupport.h"

#include "content/VTLContentImageTestSupport.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "export/VTLExportWebServices.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitContentMainText.h"
#include "flow/VTLFlowWebkitContentRenderingManager.h"
#include "flow/VTLFlowWebkitTextFormats.h"
#include "graphics/VTLFontLookup.h"
#include "model/VTLInspectorKeys.h"
#include "text/VTLContentCaptionTextBox.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>

namespace {

using namespace VTLFlowTest;

class VTLFlowWebkitContentRenderingTest : public RenderingFixture
{
};

TEST_F(VTLFlowWebkitContentRenderingTest, EditorPageHoldsTheFlowInOrderWithItsRules)
{
    // Margins in three units and a maximum width on the first picture.
    const auto parameters = configuration->parametersForBoxIdentifier(images[0]->identifier());
    ASSERT_TRUE(parameters);
    // The values go top, right, bottom, left, and the mask set on the next line picks a unit for
    // each: 2 is em, 1 a fraction written as a percentage, 3 px. The wrapper rule checked below
    // therefore starts with 1em, 5% and 0em and ends its padding in px.
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginKey, QVariant::fromValue(VTLCSSBoxMake(1, 0.05, 0, 12.6)));
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginRelativeMaskKey, QVariant::fromValue(VTLCSSBoxMake(2, 1, 2, 3)));
    parameters->setValue(kVTLFlowLayoutBoxParametersMaxWidthKey, 320.0);

    // A red text box: flow mode shows it in its page's face and colour.
    second->setValue(kVTLInspectorTextColorKey, QColor(255, 0, 0));

    VTLFlowWebkitContentRenderingManager manager;
    const QByteArray html = render(manager, attributes());
    ASSERT_FALSE(html.isEmpty());
    const QString text = QString::fromUtf8(html);
    QWebPage page;
    ASSERT_TRUE(loadPage(page, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(attributes())));
    EXPECT_EQ(manager.flowRootIdentifier(), QStringLiteral("flowroot_") + article->identifier());
    // Reads the value after the cascade, so a rule that is written but matches nothing, or loses
    // to another one, fails the check.
    const auto computed = [&](const QString& id, const QString& property) {
        return page.mainFrame()
            ->evaluateJavaScript(QStringLiteral("getComputedStyle(document.getElementById('%1')).getPropertyValue('%2')").arg(id, property))
            .toString();
    };
    EXPECT_EQ(computed(second->identifier(), QStringLiteral("color")), QStringLiteral("rgb(255, 0, 0)"));
    const QString family = VTLFontWebkitFamilyNameForFont(second->boxFont());
    ASSERT_FALSE(family.isEmpty());
    EXPECT_EQ(computed(second->identifier(), QStringLiteral("font-family")).remove(QLatin1Char('\'')).remove(QLatin1Char('"')), family);

    // Five paragraphs shown (the fifth cut where the chain ends), boxes in place, the hidden box
    // marked, line and caption absent.
    EXPECT_EQ(childIds(page, manager.flowRootIdentifier()), expectedOrder(QString(), 5));
    const QString fifth = page.mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('flowwrap-para-4').textContent")).toString();
    // The last box of the chain takes ten characters of this paragraph, which are the nine letters
    // of the word and the space behind it; trimming removes the space.
    EXPECT_EQ(fifth.trimmed(), QStringLiteral("Excepteur"));
    // These three search the whole HTML and not just the elements, so an id left over in a style
    // rule fails as well.
    EXPECT_FALSE(text.contains(QStringLiteral("Sunt in culpa")));
    EXPECT_FALSE(text.contains(line->identifier()));
    EXPECT_FALSE(text.contains(caption->identifier()));
    const auto classOf = [&](const QString& id) {
        return page.mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('%1').className").arg(id)).toString();
    };
    EXPECT_EQ(classOf("flowwrap-" + images[0]->identifier()), "reorderable");
    EXPECT_EQ(classOf("flowwrap-" + hidden->identifier()), "reorderable flow_hidden");
    EXPECT_EQ(classOf("flowwrap-para-0"), "main-text-paragraph");
    EXPECT_EQ(classOf(images[0]->identifier()), "VTLRVImage");
    EXPECT_EQ(classOf(slideshow->identifier()), "VTLRVSlideshow");
    EXPECT_EQ(classOf(shape->identifier()), "VTLRVShape");
    EXPECT_EQ(classOf(second->identifier()), "VTLRVText");

    // Wrapper and sizing rules as written.
    const QString wrapperRule = QStringLiteral("div#flowwrap-%1 { padding:1.000000000000000em 5.000000000000000% 0.000000000000000em ")
                                    .arg(images[0]->identifier());
    ASSERT_TRUE(text.contains(wrapperRule));
    // The search starts at this wrapper's rule and section cuts at its first closing brace, so a
    // maximum width in some later rule can't satisfy the check.
    EXPECT_TRUE(text.mid(text.indexOf(wrapperRule)).section(QLatin1Char('}'), 0, 0).contains(QStringLiteral("px ;max-width: 320px;margin: 0 auto;")));
    // The first picture's box is 400 wide and 300 high, and 300 / 400 gives 75%. A percentage
    // padding is measured against the width, so the height follows the column's width.
    EXPECT_TRUE(text.contains(QStringLiteral("div#%1 .inner { padding-top: 75.000000000000000%;").arg(images[0]->identifier())));
    EXPECT_TRUE(text.contains(QStringLiteral("url(\"%1\")").arg(QUrl::fromLocalFile(pictures.filePath("one.png")).toString(QUrl::FullyEncoded))));
    // The text's sizes are classes the media sheet resolves.
    EXPECT_TRUE(text.contains(QStringLiteral("flow-fs-body=\"100\"")));
    const QString media = page.mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('vantolo-media-style').textContent")).toString();
    EXPECT_TRUE(media.contains(QStringLiteral("@media")));
    // The shown picture keeps its page box's proportions at the column's width.
    const double ratio = page.mainFrame()->evaluateJavaScript(
        QStringLiteral("var e = document.getElementById('%1').firstElementChild; e.offsetHeight / e.offsetWidth").arg(images[1]->identifier())).toDouble();
    // The box is 300 by 150, so the ratio is 0.5. offsetHeight and offsetWidth are whole pixels,
    // hence the tolerance.
    EXPECT_NEAR(ratio, 0.5, 0.02);
}

TEST_F(VTLFlowWebkitContentRenderingTest, ReleasePageLeavesHiddenBoxesOutAndEscapesHostileValues)
{
    // Identifiers and values from a hostile project.
    const QString hostile = QStringLiteral("x\"><script>window.vtlMarker=1</script><i a=\"}</style><style>*{display:none}");
    // The string tries several contexts it may be written into: the quote and angle bracket end an
    // attribute and its tag, the script would run if it were parsed, and the brace with the style
    // tags ends a rule and its sheet.
    shape->setIdentifier(hostile);
    // The configuration made in SetUp refers to the shape by its former identifier, so a new one
    // is built after the rename. The hidden mark was set on the old one and has to be set again.
    configuration = initialized();
    configuration->setBoxIsHidden(true, hidden->identifier());
    // Configuration 3 with target 1 gives the release page; the helper's defaults, 4 and 2, give
    // the editor's page. insert replaces the target that attributes has already put in.
    QVariantMap with = attributes(3);
    with.insert(QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 1);

    VTLFlowWebkitContentRenderingManager manager;
    const QByteArray html = render(manager, with);
    ASSERT_FALSE(html.isEmpty());
    QWebPage page;
    ASSERT_TRUE(loadPage(page, html, QUrl::fromLocalFile(pictures.path() + QLatin1Char('/'))));
    // Scripts are enabled in the loaded page, so an injected one would have set the marker. The
    // count after it also catches a script element that was created but did not run.
    EXPECT_FALSE(page.mainFrame()->evaluateJavaScript(QStringLiteral("window.vtlMarker === 1")).toBool());
    EXPECT_EQ(page.mainFrame()->evaluateJavaScript(QStringLiteral("document.scripts.length")).toInt(), 0);

    // The hidden box is absent; ids are prefixed; wrappers have an empty class.
    const QStringList order = childIds(page, manager.flowRootIdentifier());
    QStringList expected = expectedOrder(QStringLiteral("flowbox_"), 5);
    // expectedOrder lists hidden boxes like the others, as the editor's page shows them, so this
    // one is taken out for the release page.
    expected.removeAll(QStringLiteral("flowbox_flowwrap-") + hidden->identifier());
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(order.contains(QStringLiteral("flowbox_flowwrap-") + hostile));
    const QString wrapperClass = page.mainFrame()->evaluateJavaScript(
        QStringLiteral("document.getElementById(%1).getAttribute('class')").arg(VTLCSSQuotedString("flowbox_flowwrap-" + images[0]->identifier()))).toString();
    EXPECT_EQ(wrapperClass, QString(""));
    // The box element lists the release classes after its own.
    const QString boxClass = page.mainFrame()->evaluateJavaScript(QStringLiteral(
        "document.getElementById(%1).firstElementChild.getAttribute('class')").arg(VTLCSSQuotedString("flowbox_flowwrap-" + images[0]->identifier()))).toString();
    EXPECT_TRUE(boxClass.startsWith(QStringLiteral("VTLRVImage "))) << boxClass.toStdString();

    // The main sheet parses to exactly the rules written: one per selector, no injected one.
    const QStringList selectors = stringList(page.mainFrame()->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.getElementById('vantolo-main-style').sheet.cssRules, function (r) { return r.selectorText; })")));
    // The selectors are the ones the engine parsed. If the identifier had ended its own rule, the
    // display rule it carries would be listed here as a star.
    EXPECT_FALSE(selectors.contains(QStringLiteral("*")));
    const int styleElements = page.mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementsByTagName('style').length")).toInt();
    // One main and one media sheet. The closing and opening style tags in the identifier would
    // have made a third element.
    EXPECT_EQ(styleElements, 2);
    // The shape's rule selects the shape's element with its hostile id.
    const bool shapeRuleMatches = page.mainFrame()->evaluateJavaScript(QStringLiteral(
        "Array.prototype.some.call(document.getElementById('vantolo-main-style').sheet.cssRules, function (r) {"
        " var e = document.querySelector(r.selectorText); return e && e.id === %1; })").arg(VTLCSSQuotedString("flowbox_" + hostile))).toBool();
    // Absence of injected rules is not enough, since a selector escaped wrongly would miss its
    // element. The parsed selectors are put back into querySelector until one finds the element
    // with exactly the hostile id.
    EXPECT_TRUE(shapeRuleMatches) << selectors.join('\n').toStdString();
}

TEST_F(VTLFlowWebkitContentRenderingTest, APicturePathWithQuotesAndBracesStaysInsideItsUrl)
{
    // A picture whose file name would close the url(), the rule and the style element.
    picture(images[1], QStringLiteral("q\"');} x{display:none} <b>.png"));
    VTLFlowWebkitContentRenderingManager manager;
    const QByteArray html = render(manager, attributes());
    QWebPage page;
    ASSERT_TRUE(loadPage(page, html, QUrl()));
    const QStringList selectors = stringList(page.mainFrame()->evaluateJavaScript(QStringLiteral(
        "Array.prototype.map.call(document.getElementById('vantolo-main-style').sheet.cssRules, function (r) { return r.selectorText; })")));
    // The name contains a complete rule for x; it would be listed if the quotes and the bracket in
    // front had ended the url.
    EXPECT_FALSE(selectors.contains(QStringLiteral("x")));
    EXPECT_EQ(page.mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
    const QString background = page.mainFrame()->evaluateJavaScript(
        QStringLiteral("getComputedStyle(document.getElementById('%1').firstElementChild).backgroundImage").arg(images[1]->identifier())).toString();
    // A declaration the engine can't parse is dropped and the computed value would be none, so
    // this shows the url was still accepted.
    EXPECT_TRUE(background.startsWith(QStringLiteral("url("))) << background.toStdString();
}

TEST_F(VTLFlowWebkitContentRenderingTest, WithoutTemplateOrArticleTheReadyBlockRunsOnceWithNothing)
{
    VTLFlowWebkitContentRenderingManager manager;
    // The first map holds nothing but a target. The second is a full set, told apart by its size,
    // from which only the article is removed.
    for (QVariantMap with : {QVariantMap{{QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 9}}, attributes()}) {
        if (with.size() > 1)
            with.remove(kVTLFlowWebkitContentRenderingManagerAttributeArticle);
        int calls = 0;
        bool empty = false;
        manager.vtlWebkitContentWithAttributes(with, [&](const std::optional<VTLWebkitContent>& content) {
            ++calls;
            empty = !content;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(empty);
    }
    // A template without a media element: the page renders, its sizes stay as laid out.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.html"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><head><style id=\"vantolo-main-style\"></style></head><body><div id=\"vantolo-content-root\" "
               "class=\"vantolo-replace-with-fragment\"><p>old</p></div></body></html>");
    file.close();
    QVariantMap with = attributes();
    with.insert(QString::fromLatin1(kVTLWebkitContentDeploymentHTMLTemplateURLKey), QUrl::fromLocalFile(path));
    const QString text = QString::fromUtf8(render(manager, with));
    // The flow root takes the place of the marked element itself and isn't nested in it, so it
    // follows the body tag directly and the old paragraph is gone.
    EXPECT_TRUE(text.contains(QStringLiteral("<body><div id=\"flowroot_")));
    EXPECT_FALSE(text.contains(QStringLiteral("old")));
    // Without a media element there is no place for the size rules, and they must not end up in
    // the main sheet instead.
    EXPECT_FALSE(text.contains(QStringLiteral("@media")));
}

TEST_F(VTLFlowWebkitContentRenderingTest, OneCounterRunsAcrossMainTextsAndEveryBoxIsWrittenOnce)
{
    // A second main text chained in a cycle (possible in files): still shown, from its first box.
    const auto other = mainText({"Other one.", "Other two."}, QStringLiteral("other"));
    const Box a = textBox(0, QRectF(500, 40, 100, 100), other, paragraphRange(other, 0, 0));
    const Box b = textBox(1, QRectF(500, 40, 100, 100), other, paragraphRange(other, 1, 1), a);
    // b already follows a; this makes a follow b too, so neither box is without a predecessor. The
    // walk along the chain has to end after visiting each of the two once.
    a->connectToPrecedingTextBox(b);
    EXPECT_EQ(VTLFlowWebkitTextBoxChainForTextAsset(other, article->referenceAllPageContentElementManagersAndReturnAllContentElements()).size(), 2);
    article->unreferenceAllPageContentElementManagers();
    configuration->setMainTextAssets({main->identifier(), other->identifier()});
    // Positions across both texts: 0 box, 1-5 main, 6 box, 7-8 other, 12 box past the end.
    configuration->setBoxesByPositionIndex({{"0", images[0]->identifier()}, {"6", images[1]->identifier()},
                                            {"12", shape->identifier()}, {"13", images[0]->identifier()}});

    VTLFlowWebkitContentRenderingManager manager;
    const QByteArray html = render(manager, attributes());
    QWebPage page;
    ASSERT_TRUE(loadPage(page, html, QUrl()));
    const QString w = QStringLiteral("flowwrap-");
    // Image 0 takes position 0, the five shown paragraphs 1 to 5, image 1 position 6 and the other
    // text 7 and 8. Nothing stands at 9 to 11, so the shape at 12 simply comes last. Image 0 at 13
    // is skipped because it was written at 0. Boxes missing from the map, such as the slideshow,
    // don't appear.
    EXPECT_EQ(childIds(page, manager.flowRootIdentifier()),
              QStringList({w + images[0]->identifier(), w + "para-0", w + "para-1", w + "para-2", w + "para-3", w + "para-4",
                           w + images[1]->identifier(), w + "other-0", w + "other-1", w + shape->identifier()}));
}

TEST_F(VTLFlowWebkitContentRenderingTest, LiveUpdatesChangeTheShownPageWithoutARender)
{
    VTLFlowWebkitContentRenderingManager manager;
    const QVariantMap with = attributes();
    std::optional<VTLWebkitContent> content;
    manager.vtlWebkitContentWithAttributes(with, [&](const std::optional<VTLWebkitContent>& made) { content = made; });
    ASSERT_TRUE(content);
    VTLFlowEditingWebView view;
    view.resize(600, 800);
    view.page()->setViewportSize(QSize(600, 800));
    bool loaded = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.setFlowRootIdentifier(manager.flowRootIdentifier());
    view.loadVTLWebkitContent(content);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }, 20000));
    // Taken after the first render and compared at the end: the changes in between, the box
    // rendered again included, have to leave this count alone.
    const quint64 renders = manager.renderCount();
    const auto js = [&](const QString& script) { return view.mainFrame()->evaluateJavaScript(script); };

    // The strip margin twice: one rule, the second value.
    for (double left : {0.1, 0.2}) {
        configuration->setValue(kVTLFlowLayoutArticleConfigurationStripMarginLeftKey, left);
        manager.updateForChangeOfFlowConfiguration(*configuration, &view, kVTLFlowLayoutArticleConfigurationStripMarginKey);
    }
    const QString root = manager.flowRootIdentifier();
    // A rule appended for each change would give 2 here.
    EXPECT_EQ(js(QStringLiteral("Array.prototype.filter.call(document.getElementById('vantolo-main-style').sheet.cssRules,"
                                "function (r) { return r.selectorText.indexOf('%1') >= 0; }).length").arg(root)).toInt(), 1);
    // 20% of the 600 pixel viewport is 120; the first value, 0.1, would give 60.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('%1')).marginLeft").arg(root)).toString(), "120px");

    // Text size 1.5: the media sheet is rewritten and kept after a paragraph's size change.
    configuration->setValue(kVTLFlowLayoutArticleConfigurationStripTextSizeKey, 1.5);
    manager.updateForChangeOfFlowConfiguration(*configuration, &view, kVTLFlowLayoutArticleConfigurationStripTextSizeKey);
    EXPECT_EQ(manager.currentGlobalFontSizeScale(), 1.5);
    const auto paragraph = configuration->parametersForBoxIdentifier(QStringLiteral("para-1"));
    ASSERT_TRUE(paragraph);
    paragraph->setValue(kVTLFlowLayoutTextBoxParametersTextSizeKey, 1.25);
    manager.updateForChangeOfBoxParameters(*paragraph, &view, kVTLFlowLayoutTextBoxParametersTextSizeKey);
    EXPECT_EQ(manager.currentGlobalFontSizeScale(), 1.5);
    // The attribute carries the paragraph's size in percent, so 1.25 becomes 125.
    EXPECT_EQ(js("document.getElementById('flowwrap-para-1').getAttribute('flow-fs-body')").toString(), "125");

    // Line height 2 on the paragraph's wrapper and on the text box's element.
    paragraph->setValue(kVTLFlowLayoutTextBoxParametersLineHeightKey, 2.0);
    manager.updateForChangeOfBoxParameters(*paragraph, &view, kVTLFlowLayoutTextBoxParametersLineHeightKey);
    EXPECT_EQ(js("document.getElementById('flowwrap-para-1').style.lineHeight").toString(), "2em");
    const auto textParameters = configuration->parametersForBoxIdentifier(second->identifier());
    ASSERT_TRUE(textParameters);
    textParameters->setValue(kVTLFlowLayoutTextBoxParametersLineHeightKey, 2.0);
    manager.updateForChangeOfBoxParameters(*textParameters, &view, kVTLFlowLayoutTextBoxParametersLineHeightKey);
    EXPECT_EQ(js(QStringLiteral("document.getElementById('%1').style.lineHeight").arg(second->identifier())).toString(), "2em");

    // One box rendered again: only its wrapper is swapped.
    js(QStringLiteral("document.getElementById('flowwrap-para-0').setAttribute('data-kept', '1');"
                      "document.getElementById('flowwrap-%1').setAttribute('data-old', '1')").arg(shape->identifier()));
    shape->setFrame(QRectF(40, 40, 100, 50));
    // The marks set above exist only in the live DOM. The paragraph's survives as long as the page
    // isn't loaded again, and the shape's goes away only if its wrapper is really replaced.
    EXPECT_TRUE(manager.renderBox(shape, &view, with));
    EXPECT_EQ(js("document.getElementById('flowwrap-para-0').getAttribute('data-kept')").toString(), "1");
    // A missing attribute may arrive from JavaScript as a null value or as an empty string; both
    // count as gone.
    EXPECT_TRUE(js(QStringLiteral("document.getElementById('flowwrap-%1').getAttribute('data-old')").arg(shape->identifier())).isNull()
                || js(QStringLiteral("document.getElementById('flowwrap-%1').getAttribute('data-old')").arg(shape->identifier())).toString().isEmpty());
    EXPECT_EQ(manager.renderCount(), renders);
}

TEST(VTLFlowWebkitTextFormats, OnlyRunsSharingCharactersWithTheRangeAreCopied)
{
    const auto base = VTLContentTextFormatList::create({VTLContentTextFormat::createFast(0, 100, {{kVTLContentTextFormatFontSize, 12.0}})});
    const auto before = VTLContentTextFormat::createFast(0, 10, {{kVTLContentTextFormatFontSize, 20.0}});
    const auto inside = VTLContentTextFormat::createFast(15, 40, {{kVTLContentTextFormatColor, QColor(Qt::white)}});
    const auto after = VTLContentTextFormat::createFast(60, 90, {{kVTLContentTextFormatFontSize, 20.0}});
    const auto own = VTLContentTextFormatList::create({before, inside, after});
    // The range is a start and a length, so it covers 20 to 50. The run 0 to 10 ends before it and
    // 60 to 90 starts behind it, so both are left out; 15 to 40 is cut to 20 to 40. Index 0 holds
    // the base's run.
    const auto list = VTLFlowWebkitFormatListWithFormatsInRange(*base, *own, VTLMakeRange(20, 30));
    ASSERT_EQ(list->numFormats(), 2);
    EXPECT_EQ(list->formatAt(1)->startIdx(), 20u);
    EXPECT_EQ(list->formatAt(1)->endIdx(), 40u);
    // The cut must be made on a new object, since the original run belongs to the text's own list
    // and would change there too.
    EXPECT_NE(list->formatAt(1).get(), inside.get());
    // A white text colour is dropped for the white column, and an override set where aligned.
    const auto prepared = VTLFlowWebkitFormatListPreparedForFlow(*list, 1);
    EXPECT_FALSE(prepared->formatAt(1)->formatAttributes().contains(kVTLContentTextFormatColor));
    // Preparing works on copies as well: the source run keeps its colour.
    EXPECT_TRUE(inside->formatAttributes().contains(kVTLContentTextFormatColor));
}

} // namespace
