/*
 * Checks the CSS helpers that work below the level of a sheet: rule objects, boxes, style
 * dictionaries, pixel numbers, URLs and identifiers in selectors. These tests run on plain strings
 * and values, except for ElementStylesInAPage, which loads a page because it needs inline and
 * computed styles from the engine. Rules are held through shared references, so a helper that
 * edits a rule changes what the caller sees.
 */
#include "VTLWebTestSupport.h"
#include "foundation/VTLValueTransformer.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"

#include <gtest/gtest.h>

TEST(VTLCSS, RuleValuesByExactName)
{
    // A null expected value stands for a property that must not be found. When a name is repeated
    // the last declaration wins, so 1px then 2px reads as 2px; names match in any case, and a
    // semicolon or colon inside a quoted URL does not end the value.
    const struct { const char* style; const char* property; const char* expected; } reads[] = {
        {"border-width: 2px; width: 30px;", "width", "30px"},
        {"width: 30px; border-width: 2px;", "width", "30px"},  // the exact name, not a longer one
        {"width: 1px; width: 2px;", "width", "2px"},
        {"top-margin: 1px;", "top", nullptr},
        {"background: url(\"a;b:c.png\") no-repeat; color: red;", "background", "url(\"a;b:c.png\") no-repeat"},
        {"WIDTH: 5px;", "width", "5px"},
    };
    for (const auto& c : reads) {
        const QString value = VTLCSSRuleValueForStyle(VTLCSSRuleMake(QStringLiteral("p"), QLatin1String(c.style)),
                                                      QLatin1String(c.property));
        if (c.expected)
            EXPECT_EQ(value, QLatin1String(c.expected)) << c.style;
        else
            EXPECT_TRUE(value.isNull()) << c.style;
    }

    // Deleting leaves no declaration of the name in force, and only that name goes.
    const VTLCSSRuleRef rule = VTLCSSRuleMake(QStringLiteral("p"), QStringLiteral("width: 1px; border-width: 2px; width: 3px;"));
    // Both width declarations have to go, since removing only the last would bring 1px back into
    // force. The blanks that followed the semicolons remain, which explains the spaces around the
    // result.
    VTLCSSRuleDeleteValueForStyle(rule, QStringLiteral("width"));
    EXPECT_TRUE(VTLCSSRuleValueForStyle(rule, QStringLiteral("width")).isNull());
    EXPECT_EQ(rule->style, QStringLiteral(" border-width: 2px; "));

    VTLCSSRuleAppendStyle(rule, QStringLiteral("  color: red  "));
    EXPECT_EQ(rule->style, QStringLiteral(" border-width: 2px; color: red;"));  // the blank before a name stays
}

TEST(VTLCSS, NormaliseKeepsFirstRuleAndOrder)
{
    const VTLCSSRuleRef a1 = VTLCSSRuleMake(QStringLiteral("a"), QStringLiteral("x:1;"));
    const VTLCSSRuleRef b = VTLCSSRuleMake(QStringLiteral("b"), QStringLiteral("y:2;"));
    const VTLCSSRuleRef a2 = VTLCSSRuleMake(QStringLiteral("a"), QStringLiteral("z:3;"));
    // The second a rule is folded into the first: its text goes after the existing text and b
    // moves up to index 1. The rule a1 is edited in place, not replaced by a copy.
    const QList<VTLCSSRuleRef> rules = VTLCSSRulesNormalize({a1, b, a2});
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules.at(0), a1);
    EXPECT_EQ(a1->style, QStringLiteral("x:1;z:3;"));
    EXPECT_EQ(rules.at(1)->description(), QStringLiteral("b: y:2;"));
}

TEST(VTLCSS, BoxesDictionariesAndNumbers)
{
    const VTLCSSBox box = VTLCSSBoxMake(1, 2, 3, 4);
    EXPECT_EQ(NSStringFromVTLCSSBox(box), QStringLiteral("cssbox(1.00,2.00,3.00,4.00)"));
    // Numbers are written as printf writes them (exact binary value, halves to even), whatever
    // the locale.
    EXPECT_EQ(NSStringFromVTLCSSBox(VTLCSSBoxMake(0.125, 0.375, -0.005, 2.675)), QStringLiteral("cssbox(0.12,0.38,-0.01,2.67)"));
    // Halves go to the even neighbour: 10.5 gives 10, 11.5 gives 12, 0.5 gives 0 and 2.5 gives 2.
    EXPECT_EQ(VTLCSSStyleTextForDOMElementFrame(QRectF(10.5, 11.5, 0.5, 2.5)),
              QStringLiteral("position:absolute;left:10px;top:12px;width:0px;height:2px;"));
    // Blanks around the numbers are accepted, but a box with three numbers falls back to zero on
    // all sides and is not partly filled.
    EXPECT_TRUE(VTLCSSBoxEqualToBox(VTLCSSBoxFromString(QStringLiteral("cssbox( 1, 2 ,3,4)")), box));
    EXPECT_TRUE(VTLCSSBoxEqualToBox(VTLCSSBoxFromString(QStringLiteral("cssbox(1,2,3)")), VTLCSSBoxZero));
    const auto transformer = VTLValueTransformer::valueTransformerForName(kVTLCSSBoxStringTransformerName);
    ASSERT_TRUE(transformer);
    EXPECT_EQ(transformer->transformedValue(QVariant::fromValue(box)).toString(), NSStringFromVTLCSSBox(box));
    EXPECT_EQ(transformer->reverseTransformedValue(QStringLiteral("cssbox(1,2,3,4)")).value<VTLCSSBox>().left, 4.0);

    // A URL with ":" and a data URL with ";" survive parsing.
    const QVariantMap map = VTLCSSParseStyleStringAsDictionary(
        QStringLiteral("color: red; background: url(http://a/b.png); mask: url(data:image/png;base64,AA==); : x; y:"));
    // Five entries have a colon but only three count: the one without a name and the one without a
    // value are dropped.
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(QStringLiteral("background")).toString(), QStringLiteral("url(http://a/b.png)"));
    EXPECT_EQ(map.value(QStringLiteral("mask")).toString(), QStringLiteral("url(data:image/png;base64,AA==)"));
    EXPECT_TRUE(VTLCSSStyleStringFromDictionary({}).isNull());
    EXPECT_EQ(VTLCSSStyleStringFromDictionary({{QStringLiteral("a"), QStringLiteral("1")}}), QStringLiteral("a:1;"));

    EXPECT_EQ(VTLCSSParsePixelValue(QStringLiteral("12.5px")), 12.5);
    EXPECT_EQ(VTLCSSParsePixelValue(QStringLiteral("px")), 0.0);
    // The vertical room is 50 - 40 = 10, so an offset of 5 is 50%. Horizontally 100 - 100 leaves
    // no room, and the result is 0% instead of a division by zero.
    EXPECT_EQ(VTLCSSBackgroundPositionRuleInPercent(5, 5, 100, 50, 100, 40),
              QStringLiteral("background-position: 0.000000000000000% 50.000000000000000%"));
    // The quote and the backslash each gain a backslash, as they would otherwise end or alter the
    // quoted string; the parenthesis needs none inside quotes.
    EXPECT_EQ(VTLCSSURLValue(QStringLiteral("a\")b\\")), QStringLiteral("url(\"a\\\")b\\\\\")"));
    EXPECT_EQ(VTLDataURLForString(QStringLiteral("hi"), QStringLiteral("text/plain")), QStringLiteral("data:text/plain;base64,aGk="));
}

TEST(VTLCSS, ElementStylesInAPage)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<body><div id='o' style='color: rgb(0, 0, 255)'><p id='p' style='width: 10px'>x</p></div></body>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMElement p = document.elementById(QStringLiteral("p"));
    // The existing style has no closing semicolon, so one has to go in between, or height would
    // run into the width value and both would be lost.
    VTLCSSAppendToStyleTextForElement(p, QStringLiteral(" height: 5px;"));
    EXPECT_EQ(p.styleProperty(QStringLiteral("height")), QStringLiteral("5px"));
    EXPECT_EQ(p.styleProperty(QStringLiteral("width")), QStringLiteral("10px"));
    EXPECT_TRUE(VTLCSSStyleTextForElement(p.firstChild()).isNull());

    const VTLDOMObject computed = VTLCSSGetComputedStyleForElement(p);
    // The paragraph sets no colour itself; the blue is inherited from the div around it.
    EXPECT_EQ(VTLCSSPropertyValueFromStyleDeclaration(QStringLiteral("color"), computed), QStringLiteral("rgb(0, 0, 255)"));

    const QVariantMap font = VTLCSSSplitShorthandFontDeclarationText(document, QStringLiteral("bold 12px Georgia"));
    EXPECT_EQ(font.value(QStringLiteral("font-size")).toString(), QStringLiteral("12px"));
    EXPECT_EQ(font.value(QStringLiteral("font-weight")).toString(), QStringLiteral("bold"));

    // An inherit value is replaced by the element's computed one. The engine has none for x-none,
    // so that key disappears from the result.
    const QVariantMap resolved = VTLCSSStyleDictionaryReplaceInheritedKeysWithComputedStyleFromElement(
        {{QStringLiteral("color"), QStringLiteral("inherit")}, {QStringLiteral("x-none"), QStringLiteral("inherit")}}, p);
    EXPECT_EQ(resolved.value(QStringLiteral("color")).toString(), QStringLiteral("rgb(0, 0, 255)"));
    EXPECT_FALSE(resolved.contains(QStringLiteral("x-none")));
}

TEST(VTLCSS, IdentifiersEscapedForSelectors)
{
    // A leading digit, also after a first hyphen, is written as its hex code and a blank: 1 is 31
    // in hex, so 1a becomes "\31 a". A lone hyphen, quotes, blanks and brackets get a backslash,
    // while letters beyond ASCII stay as they are.
    const struct
    {
        QString identifier;
        QString escaped;
    } cases[] = {
        {QStringLiteral("box_1-A"), QStringLiteral("box_1-A")},
        {QStringLiteral("_x"), QStringLiteral("_x")},
        {QString(), QString()},
        {QStringLiteral("1a"), QStringLiteral("\\31 a")},
        {QStringLiteral("-1"), QStringLiteral("-\\31 ")},
        {QStringLiteral("-"), QStringLiteral("\\-")},
        {QStringLiteral("a\"b c"), QStringLiteral("a\\\"b\\ c")},
        {QStringLiteral("a]#b"), QStringLiteral("a\\]\\#b")},
        {QStringLiteral("caf\u00e9"), QStringLiteral("caf\u00e9")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLCSSIdentifierEscaped(c.identifier), c.escaped) << qPrintable(c.identifier);
}
