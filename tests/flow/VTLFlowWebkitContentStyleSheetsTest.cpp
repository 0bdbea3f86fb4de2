// The flow page's style sheets in a loaded page: the one strip margin rule set in place, and the
// media style sheet written from what the spitter recorded.
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutMediaQueryRuleset.h"
#include "flow/VTLFlowWebkitContentStyleSheets.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"
#include "text/VTLTextWebTestSupport.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"

#include <gtest/gtest.h>

namespace {

// The computed value is in px whatever unit the rule used, so 1em reads 16px at the default font
// size of these pages.
QString computedMarginTop(const VTLDOMElement& element)
{
    return VTLCSSPropertyValueFromStyleDeclaration(QStringLiteral("margin-top"), VTLCSSGetComputedStyleForElement(element));
}

} // namespace

TEST(VTLFlowWebkitContentStyleSheets, StripMarginRuleIsReplacedNotAppended)
{
    // The order is top, right, bottom, left. Top and bottom are written as em, the sides as
    // fractions turned into percentages: 0.05 becomes 5%.
    EXPECT_EQ(VTLFlowWebkitStripMarginDeclarationText(VTLCSSBoxMake(1, 0.05, 0, 0.05)),
              "margin: 1.00000000em 5.00000000% 0.00000000em 5.00000000%;");
    EXPECT_EQ(VTLFlowWebkitRootElementCssSelector("flow-root"), "div#flow-root");
    // A bare closing brace in an identifier would break the rule it is written into, so it is
    // escaped with a backslash.
    EXPECT_EQ(VTLFlowWebkitRootElementCssSelector("a}b"), "div#a\\}b");

    VTLTextTest::Page page;
    ASSERT_TRUE(page.load("<style id=\"main\">p { color: red; }</style><div id=\"flow-root\"><p>x</p></div>"));
    const VTLDOMObject sheet = VTLCSSStyleSheetFromElement(page.element("main"));
    const QString selector = VTLFlowWebkitRootElementCssSelector("flow-root");
    // The sheet has no rule for the root yet, so this first call adds one; later calls with the
    // same selector change that rule.
    VTLFlowWebkitSetStripMarginRuleInStyleSheet(sheet, selector, VTLCSSBoxMake(1, 0.05, 0, 0.05));
    EXPECT_EQ(computedMarginTop(page.element("flow-root")), "16px");
    // A slider drag: many changes, one rule, the last value shown.
    for (int step = 1; step <= 40; ++step)
        VTLFlowWebkitSetStripMarginRuleInStyleSheet(sheet, selector, VTLCSSBoxMake(step * 0.05, 0.05, 0, 0.05));
    VTLFlowWebkitSetStripMarginRuleInStyleSheet(sheet, selector, VTLCSSBoxMake(2, 0.1, 0, 0.1));
    int rules = 0;
    VTLCSSIterateOverRulesInStyleSheetWithBlock(sheet, false, [&](const VTLDOMObject&, int, bool*) { ++rules; });
    // The p rule and one margin rule. Had each of the 42 calls appended its own, there would be
    // 43.
    EXPECT_EQ(rules, 2);
    EXPECT_EQ(computedMarginTop(page.element("flow-root")), "32px");
    // What a serialised page keeps is the changed rule too.
    const QString sheetText = VTLCSSTextFromStyleSheet(sheet);
    EXPECT_TRUE(sheetText.contains("color: red"));
    // This text is read back from the parsed sheet, so the 10.00000000% that was written comes out
    // as 10%.
    EXPECT_TRUE(sheetText.contains("10%")) << sheetText.toStdString();

    // Nothing for a null sheet or selector.
    VTLFlowWebkitSetStripMarginRuleInStyleSheet(VTLDOMObject(), selector, VTLCSSBoxMake(3, 0, 0, 0));
    VTLFlowWebkitSetStripMarginRuleInStyleSheet(sheet, QString(), VTLCSSBoxMake(3, 0, 0, 0));
    // Had the new value got through, 3em would read 48px.
    EXPECT_EQ(computedMarginTop(page.element("flow-root")), "32px");
}

TEST(VTLFlowWebkitContentStyleSheets, MediaStyleSheetFromRecordedSizes)
{
    const auto ruleset = VTLFlowLayoutMediaQueryRuleset::defaultRuleset();
    ASSERT_TRUE(ruleset);
    VTLContentTextHTMLFlowViewSpitter spitter;
    spitter.registerFontSize(16, 1);
    spitter.registerBodyFontScale(1.2);
    // 16 is recorded under the key f_16_0 and the scale 1.2 as 120. The body scale 100 is in the
    // sheet although the test registers only 1.2, so text of normal size has its rules too.
    const QString text = VTLFlowWebkitMediaStyleSheetText(spitter, ruleset.get(), 1);
    EXPECT_TRUE(text.contains(R"([flow-fs-size="f_16_0"])"));
    EXPECT_TRUE(text.contains(R"([flow-fs-body="120"])"));
    EXPECT_TRUE(text.contains(R"([flow-fs-body="100"])"));
    // The global scale goes into the text itself, so another scale means the sheet has to be
    // written anew.
    EXPECT_NE(VTLFlowWebkitMediaStyleSheetText(spitter, ruleset.get(), 1.5), text);
    EXPECT_EQ(VTLFlowWebkitMediaStyleSheetText(spitter, nullptr, 1), QString());

    VTLTextTest::Page page;
    ASSERT_TRUE(page.load("<style id=\"vantolo-media-style\">old { }</style><p flow-fs-size=\"f_16_0\">x</p>"));
    const VTLDOMElement style = page.element("vantolo-media-style");
    VTLFlowWebkitWriteMediaStyleSheet(VTLCSSStyleSheetFromElement(style), spitter, ruleset.get(), 1.5);
    // The element's own text is compared, not just the parsed rules: the old content has to be
    // gone, and the new one is stored escaped so that nothing in it can end the style element.
    EXPECT_EQ(style.textContent(), VTLCSSTextEscapedForStyleElement(VTLFlowWebkitMediaStyleSheetText(spitter, ruleset.get(), 1.5)));
    // No media element: nothing to write, nothing breaks.
    VTLFlowWebkitWriteMediaStyleSheet(VTLDOMObject(), spitter, ruleset.get(), 1.5);
}

TEST(VTLFlowWebkitContentStyleSheets, ConfigurationChangesReachTheShownPage)
{
    const auto ruleset = VTLFlowLayoutMediaQueryRuleset::defaultRuleset();
    ASSERT_TRUE(ruleset);
    VTLContentTextHTMLFlowViewSpitter spitter;
    spitter.registerFontSize(16, 1);
    const auto config = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();

    VTLTextTest::Page page;
    ASSERT_TRUE(page.load("<style id=\"main\"></style><style id=\"vantolo-media-style\"></style><div id=\"root\">x</div>"));
    // Both sheets and the root's selector are looked up once and kept together; the struct also
    // remembers the scale last written, which a call below changes.
    VTLFlowWebkitShownPageStyles styles{VTLCSSStyleSheetFromElement(page.element("main")),
                                        VTLCSSStyleSheetFromElement(page.element("vantolo-media-style")),
                                        VTLFlowWebkitRootElementCssSelector("root")};
    config->setValue(kVTLFlowLayoutArticleConfigurationStripMarginTopKey, 2.0);
    // The result tells whether the shown page was changed. The key of the whole margin is passed
    // though only the top was set.
    EXPECT_TRUE(VTLFlowWebkitUpdateStylesForConfigurationChange(*config, kVTLFlowLayoutArticleConfigurationStripMarginKey, styles,
                                                                spitter, ruleset.get()));
    config->setValue(kVTLFlowLayoutArticleConfigurationStripMarginTopKey, 3.0);
    EXPECT_TRUE(VTLFlowWebkitUpdateStylesForConfigurationChange(*config, kVTLFlowLayoutArticleConfigurationStripMarginKey, styles,
                                                                spitter, ruleset.get()));
    int rules = 0;
    VTLCSSIterateOverRulesInStyleSheetWithBlock(styles.mainSheet, false, [&](const VTLDOMObject&, int, bool*) { ++rules; });
    // The main sheet began empty, so the one rule is the margin's, changed in place by the second
    // call; its 3em reads 48px.
    EXPECT_EQ(rules, 1);
    EXPECT_EQ(computedMarginTop(page.element("root")), "48px");

    config->setValue(kVTLFlowLayoutArticleConfigurationStripTextSizeKey, 1.5);
    EXPECT_TRUE(VTLFlowWebkitUpdateStylesForConfigurationChange(*config, kVTLFlowLayoutArticleConfigurationStripTextSizeKey, styles,
                                                                spitter, ruleset.get()));
    EXPECT_EQ(styles.fontSizeScale, 1.5);
    EXPECT_EQ(page.element("vantolo-media-style").textContent(),
              VTLCSSTextEscapedForStyleElement(VTLFlowWebkitMediaStyleSheetText(spitter, ruleset.get(), 1.5)));

    // Other key paths, and a template without the media element: nothing changes.
    EXPECT_FALSE(VTLFlowWebkitUpdateStylesForConfigurationChange(*config, "boxesByPositionIndex", styles, spitter, ruleset.get()));
    styles.mediaSheet = VTLDOMObject();
    config->setValue(kVTLFlowLayoutArticleConfigurationStripTextSizeKey, 2.0);
    EXPECT_FALSE(VTLFlowWebkitUpdateStylesForConfigurationChange(*config, kVTLFlowLayoutArticleConfigurationStripTextSizeKey, styles,
                                                                 spitter, ruleset.get()));
    // The configuration now says 2.0, but nothing could be written, so the remembered scale stays
    // at what the page really shows.
    EXPECT_EQ(styles.fontSizeScale, 1.5);
}
