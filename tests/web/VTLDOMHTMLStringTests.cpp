#include "VTLWebTestSupport.h"
#include "web/VTLDOMHTMLString.h"

#include <gtest/gtest.h>

TEST(VTLDOMHTMLString, InnerHTMLOfFragmentsEscapesTextAndTidyMakesADocument)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<body><p id='p'>a &lt;b&gt; c</p></body>")));
    const VTLDOMDocument document = view.domDocument();
    const VTLDOMNode fragment = document.createDocumentFragment();
    fragment.appendChild(document.createTextNode(QStringLiteral("1 < 2 & <i>")));
    fragment.appendChild(document.createElement(QStringLiteral("br")));
    EXPECT_EQ(VTLDOMInnerHTML(fragment), QStringLiteral("1 &lt; 2 &amp; &lt;i&gt;<br>"));
    EXPECT_EQ(VTLDOMInnerHTML(document.elementById(QStringLiteral("p")).firstChild()), QStringLiteral("a <b> c"));

    const QString tidy = VTLHTMLTidyDocumentFromString(QStringLiteral("<p>Hello</p>"));
    EXPECT_TRUE(tidy.contains(QStringLiteral("<!DOCTYPE html>"), Qt::CaseInsensitive)) << tidy.toStdString();
    EXPECT_TRUE(tidy.contains(QStringLiteral("<head>")));
    EXPECT_TRUE(tidy.contains(QStringLiteral("<p>Hello</p>")));
    EXPECT_TRUE(VTLDOMInnerHTMLTidy(document.elementById(QStringLiteral("p"))).contains(QStringLiteral("<body>")));
}

TEST(VTLDOMHTMLString, AttributesAndFontSizes)
{
    EXPECT_EQ(VTLDOMAppendStringInsideFirstNodeHTMLString(QStringLiteral("<p>x</p>"), QStringLiteral(" a=\"1\"")),
              QStringLiteral("<p a=\"1\">x</p>"));
    EXPECT_EQ(VTLDOMIdentifierByExtractingFromHTMLString(QStringLiteral("<div id=\"x1\"><p id=\"y\">")), QStringLiteral("x1"));
    EXPECT_TRUE(VTLDOMIdentifierByExtractingFromHTMLString(QStringLiteral("<div><p id=\"y\">")).isNull());
    EXPECT_EQ(VTLDOMAttributeNameByExtractingFromString(QStringLiteral(" data-a=\"v\"")), QStringLiteral("data-a"));
    EXPECT_EQ(VTLDOMAttributeValueByExtractingFromString(QStringLiteral(" data-a=\"v\"")), QStringLiteral("v"));
    const struct { QVariant value; int pixels; } sizes[] = {
        {1, 10}, {8, 0}, {QStringLiteral(" 7 "), 48}, {QStringLiteral("12.5px"), 12}, {QStringLiteral("x-small"), 10},
        {QStringLiteral("Small"), 0},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(VTLDOMPixelSizeForFontSizeDirective(c.value), c.pixels) << c.value.toString().toStdString();
    EXPECT_EQ(VTLDOMLegacyFontSizeForPixelSize(48), 7);
    EXPECT_EQ(VTLDOMLegacyFontSizeStringForPixelSize(10), QStringLiteral("x-small"));
}
