/*
 * Runs the release rewriting of CSS text at three levels: a bare rule or declaration string, the
 * style attributes inside an HTML string, and a loaded page serialised through the view. One
 * process block drives all three, called directly, handed to the inline-style function, or passed
 * as a serialising option. The first two levels compare whole strings, so spacing and order count.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLCSSReleaseRewriting.h"
#include "web/VTLCssInlineStyleRegularExpression.h"

#include <gtest/gtest.h>

TEST(VTLCSSReleaseRewriting, PrefixedDeclarationsGainTheirOtherForms)
{
    const VTLCSSRuleTextProcessBlock& release = VTLCSSRuleTextProcessBlockForReleaseConfiguration();
    EXPECT_EQ(&release, &VTLCSSRuleTextProcessBlockForReleaseConfiguration());
    // Generated forms follow the -webkit- one in the order -ms-, -moz-, bare name; hyphens gets no
    // bare form, and box-pack also gains both justify-content spellings, with start turned into
    // flex-start. A lone percentage is doubled only when a semicolon ends it, so "50 % ;" becomes
    // "50% 50%;".
    const struct { const char* in; const char* out; } cases[] = {
        {"#a { -webkit-transform: rotate(30deg); }",
         "#a { -webkit-transform:rotate(30deg);-ms-transform:rotate(30deg);-moz-transform:rotate(30deg);"
         "transform:rotate(30deg); }"},
        {"-WEBKIT-TRANSFORM : scale(2)", "-webkit-transform:scale(2);-ms-transform:scale(2);-moz-transform:scale(2);transform:scale(2)"},
        {"-webkit-box-pack: center;",
         "-webkit-box-pack:center;-ms-flex-pack:center;-moz-flex-pack:center;flex-pack:center;"
         "-webkit-justify-content:center;justify-content:center;"},
        {"-webkit-box-pack:start;",
         "-webkit-box-pack:start;-ms-flex-pack:start;-moz-flex-pack:start;flex-pack:start;"
         "-webkit-justify-content:flex-start;justify-content:flex-start;"},
        {"background-size: 50 % ; color: red", "background-size:50% 50%; color: red"},
        {"background-size: 50px;", "background-size: 50px;"},
        {"background-size: 50%", "background-size: 50%"},
        {"-webkit-hyphens: auto;", "-webkit-hyphens:auto;-ms-hyphens:auto;-moz-hyphens:auto;"},
        {"color: red;", "color: red;"},
        // A rule written without the last ";": the brace stays out of the copied values.
        {"#b{-webkit-transform:none}", "#b{-webkit-transform:none;-ms-transform:none;-moz-transform:none;transform:none}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(release(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(VTLCSSReleaseRewriting, InlineStylesOfAnHTMLStringAreRewrittenInPlace)
{
    // The first style value has no closing semicolon and gains none; the second has one and keeps
    // it. The single-quoted attribute holds nothing to rewrite and must come through unchanged.
    const QString html = QStringLiteral("<div style=\"-webkit-transform: rotate(5deg)\">a</div>"
                                        "<p class=\"x\" style=\"color:red;-webkit-transform:scale(2);\">b</p><i style='x'>c</i>");
    EXPECT_EQ(VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(html, VTLCSSRuleTextProcessBlockForReleaseConfiguration()),
              QStringLiteral("<div style=\"-webkit-transform:rotate(5deg);-ms-transform:rotate(5deg);-moz-transform:rotate(5deg);"
                             "transform:rotate(5deg)\">a</div><p class=\"x\" style=\"color:red;-webkit-transform:scale(2);"
                             "-ms-transform:scale(2);-moz-transform:scale(2);transform:scale(2);\">b</p><i style='x'>c</i>"));
}

TEST(VTLCSSReleaseRewriting, SerialisingAPageRewritesRulesAndInlineStyles)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><head><style>#a{-webkit-box-pack:start}</style></head>"
                                                          "<body><p id='a' style='-webkit-hyphens:auto'>x</p></body></html>")));
    QVariantMap options;
    options.insert(QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock),
                   QVariant::fromValue(VTLCSSRuleTextProcessBlockForReleaseConfiguration()));
    const QString html = view.htmlStringWithOptions(options);
    // The first fragment can only come from the style element's rule and the second only from the
    // inline attribute, so each path is checked on its own.
    EXPECT_TRUE(html.contains(QStringLiteral("justify-content:flex-start"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("-moz-hyphens:auto"))) << html.toStdString();
}
