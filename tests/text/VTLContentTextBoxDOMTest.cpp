// The text box's DOM and CSS: golden rules for the editor, release and relative sizes, the release
// classes, and the text element in an offscreen editing page with its live updates.
#include "VTLTextBoxEditorPageTestSupport.h"

#include "web/VTLCSS.h"
#include "web/VTLDOMHTMLString.h"

#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Builds on the shared page fixture, which supplies the box, its text and the page; the only
// addition is a way to read the box's rules as plain strings.
struct TextBoxDOMFixture : VTLTextBoxTest::TextBoxPageFixture
{
    // Each rule becomes "selector { style }", in the order the box returns them. The selector is
    // fixed to div#b, so expected strings don't depend on the identifier a box happens to get.
    QStringList styles(const QVariantMap& a) const
    {
        QStringList out;
        for (const VTLCSSRuleRef& rule : box->textSpecificCssRulesWithAttributes(a, QStringLiteral("div#b")))
            out << rule->selector + QStringLiteral(" { ") + rule->style + QStringLiteral(" }");
        return out;
    }
};

// Picks one declaration out of a rule made by styles(): the text after the first brace, less the
// closing one, is parsed and the first match is returned as "name: value;". A property the rule
// lacks gives an empty string, which the release check on hyphens relies on.
QString declaration(const QStringList& rules, int index, const QString& property)
{
    for (const auto& d : VTLCSSDeclarationsFromText(rules.value(index).section(QLatin1Char('{'), 1).chopped(1)))
        if (d.first == property)
            return d.first + QStringLiteral(": ") + d.second + QLatin1Char(';');
    return {};
}

} // namespace

TEST_F(TextBoxDOMFixture, GoldenRulesForEditorReleaseAndRelativeSizes)
{
    assignText();
    const QStringList editor = styles(attributes(1));
    // The indexing below needs all three rules, so a wrong count ends the test here and prints
    // what was written.
    ASSERT_EQ(editor.size(), 3) << editor.join('\n').toStdString();
    EXPECT_TRUE(editor[0].startsWith(QStringLiteral("div#b { display:-webkit-box;"))) << editor[0].toStdString();
    EXPECT_EQ(declaration(editor, 0, "line-height"), QStringLiteral("line-height: 24px;"));
    EXPECT_EQ(declaration(editor, 0, "-webkit-hyphens"), QStringLiteral("-webkit-hyphens: auto;"));
    EXPECT_EQ(declaration(editor, 0, "text-align"), QStringLiteral("text-align: left;"));
    EXPECT_EQ(declaration(editor, 0, "-webkit-box-pack"), QStringLiteral("-webkit-box-pack: start;"));
    EXPECT_EQ(editor[1], QStringLiteral("div#b div[data-paragraph] { margin: 8px 0 4px 0; }"));
    EXPECT_EQ(editor[2], QStringLiteral("div#b div[data-paragraph]:first-child { border-top: 4px solid transparent; }"));

    // Relative sizes are the pixel sizes divided by a font size of 16: 24 / 16 = 1.5 for the line
    // height, 8 / 16 = 0.5em and 4 / 16 = 0.25em for the margins. Line height has no unit, and all
    // are written with ten decimals.
    const QStringList relative = styles(attributes(1, {{"relativeSizes", true}}));
    EXPECT_EQ(declaration(relative, 0, "line-height"), QStringLiteral("line-height: 1.5000000000;"));
    EXPECT_EQ(relative[1], QStringLiteral("div#b div[data-paragraph] { margin: 0.5000000000em 0 0.2500000000em 0; }"));
    EXPECT_EQ(relative[2], QStringLiteral("div#b div[data-paragraph]:first-child { border-top: 0.2500000000em solid transparent; }"));

    // The release addresses paragraphs as p where the editor uses div[data-paragraph]; the pixel
    // values are the same.
    const QStringList release = styles(attributes(3));
    ASSERT_EQ(release.size(), 3);
    EXPECT_TRUE(release[0].startsWith(QStringLiteral("div#b { word-wrap: break-word;"))) << release[0].toStdString();
    EXPECT_TRUE(declaration(release, 0, "-webkit-hyphens").isEmpty());  // release carries fixed hyphens
    EXPECT_EQ(release[1], QStringLiteral("div#b p { margin: 8px 0 4px 0; }"));
    EXPECT_EQ(release[2], QStringLiteral("div#b p:first-child { border-top: 4px solid transparent; }"));
    // Below one point of half leading the release writes no first-paragraph rule; the editor does.
    box->setValue(kVTLInspectorTextLineSpacingKey, 17.0);
    EXPECT_EQ(styles(attributes(3)).size(), 2);
    // Half leading is (line height - font size) / 2: 4 at 24px, but only 0.5 at 17px, where the
    // editor still writes 1px. value(2) yields an empty string if the rule is missing, so the
    // comparison fails instead of indexing past the end.
    EXPECT_EQ(styles(attributes(1)).value(2).toStdString(), QStringLiteral("div#b div[data-paragraph]:first-child { border-top: 1px solid transparent; }").toStdString());

    // A box without text writes its rules all the same.
    box->setTextRange({VTLNotFound, 0});
    EXPECT_EQ(box->currentHTMLContentWithAttributes({}), QString());
    EXPECT_EQ(styles(attributes(1)).size(), 3);
}

TEST_F(TextBoxDOMFixture, TextHTMLAndReleaseClasses)
{
    assignText();
    EXPECT_EQ(box->currentTextContent(), asset->textContent());
    EXPECT_TRUE(box->currentHTMLContentWithAttributes({}).contains(QStringLiteral("Second one")));
    EXPECT_EQ(box->currentHTMLContentWithAttributes({{"text-force-empty", true}}), QString());
    // "First one" has nine characters, so ten from the start cover it and stop short of "Second".
    const QString part = box->currentHTMLContentWithAttributes({{"text-force-range", QVariant::fromValue(VTLRange{0, 10})}});
    EXPECT_TRUE(part.contains(QStringLiteral("First one")));
    EXPECT_FALSE(part.contains(QStringLiteral("Second")));
    // A damaged range reads nothing outside the text.
    EXPECT_EQ(box->currentHTMLContentWithAttributes({{"text-force-range", QVariant::fromValue(VTLRange{500, 10})}}), QString());

    // No classes appear until the info box is active; after that the show-on-load value picks the
    // second class. The lists are compared in order.
    EXPECT_TRUE(box->extraCssClassesForReleaseWithAttributes({}).isEmpty());
    box->setValue(kVTLInspectorTextBoxInfoBoxActiveKey, true);
    box->setValue(kVTLInspectorTextBoxInfoBoxShowOnLoadKey, false);
    EXPECT_EQ(box->extraCssClassesForReleaseWithAttributes({}), QStringList({"velk_showhide", "hidden"}));
    box->setValue(kVTLInspectorTextBoxInfoBoxShowOnLoadKey, true);
    EXPECT_EQ(box->extraCssClassesForReleaseWithAttributes({}), QStringList({"velk_showhide", "visible"}));
    EXPECT_EQ(VTLContentTextBoxCSSStringForTextGrowthDirection(2), QStringLiteral("-webkit-box-pack:end;"));
    // 7 yields start, the same packing the box writes in the golden rules.
    EXPECT_EQ(VTLContentTextBoxCSSStringForTextGrowthDirection(7), QStringLiteral("-webkit-box-pack:start;"));
}

TEST_F(TextBoxDOMFixture, EditorPageShowsTheParagraphsAndFollowsLiveChanges)
{
    assignText();
    // Set before rendering, so the class must already be in the first markup and not arrive
    // through a live update.
    box->setValue(kVTLInspectorTextInitialKey, true);
    ASSERT_TRUE(render());
    const VTLDOMElement text = element(box->containerIdentifier());
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(element(box->identifier()).attribute(QStringLiteral("data-vantolo-type")), QStringLiteral("text"));
    EXPECT_FALSE(text.querySelectorAll(QStringLiteral("div[data-paragraph]")).isEmpty());
    EXPECT_TRUE(text.textContent().contains(QStringLiteral("Second one")));
    // Splitting at spaces matches the whole class name, not a part of a longer one.
    EXPECT_TRUE(text.attribute(QStringLiteral("class")).split(QLatin1Char(' ')).contains(QStringLiteral("initial")));

    // Rows run in order on one box and keep their effect. The opacity rows depend on this: with
    // showing in the editor turned off, making the box inactive brings it back to 1, and
    // activating it again hides it.
    struct Case
    {
        QString key;
        QVariant value;
        QString property;
        QString expected;
    } const cases[]{
        {kVTLInspectorTextAlignmentKey, 2, "text-align", "right"},
        {kVTLInspectorTextLineSpacingKey, 30.0, "line-height", "30px"},
        {kVTLInspectorTextHyphenationKey, false, "-webkit-hyphens", "none"},
        {kVTLInspectorTextColorKey, QColor(255, 0, 0), "color", "rgb(255, 0, 0)"},
        {kVTLInspectorTextBoxGrowthDirectionKey, 2, "-webkit-box-pack", "end"},
        {kVTLInspectorTextBoxInfoBoxShowInEditorKey, false, "opacity", "0"},
        {kVTLInspectorTextBoxInfoBoxActiveKey, false, "opacity", "1"},
        {kVTLInspectorTextBoxInfoBoxActiveKey, true, "opacity", "0"},  // not shown in the editor
        {kVTLInspectorTextBoxInfoBoxShowInEditorKey, true, "opacity", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        box->setValue(c.key, c.value);
        // The page follows a change with a delay, so the style is polled; on failure the value
        // last found is printed.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return inlineStyle(c.property) == c.expected; }))
            << inlineStyle(c.property).toStdString();
    }
    box->setValue(kVTLInspectorTextInitialKey, false);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !element(box->containerIdentifier()).attribute(QStringLiteral("class")).contains(QStringLiteral("initial")); }));

    // A new range fills the element anew.
    box->setTextRange({0, 10});
    // Called directly, so the new content is expected at once, without waiting.
    box->updateEditingWebView(&view, kVTLContentTextBoxTextRange, {});
    EXPECT_TRUE(element(box->containerIdentifier()).textContent().contains(QStringLiteral("First one")));
    EXPECT_FALSE(element(box->containerIdentifier()).textContent().contains(QStringLiteral("Second")));
}

TEST_F(TextBoxDOMFixture, ReflowsOnlyWhereTheChangeMovesLines)
{
    assignText();
    ASSERT_TRUE(render());
    int reflows = 0;
    // Installed after rendering, so reflows from the first layout aren't counted.
    VTLContentTextBoxSetChainReflowHandler([&](VTLContentTextBox&, bool) { ++reflows; });
    // A shared_ptr runs its deleter even for a null pointer, so the handler is removed on every
    // exit, including a failed ASSERT. Otherwise it would outlive the counter it refers to.
    const std::shared_ptr<void> restore(nullptr, [](void*) { VTLContentTextBoxSetChainReflowHandler(nullptr); });
    auto settle = [&](const std::function<bool()>& done) { return VTLTest::waitUntil(done); };
    auto boxStyle = [&](const QString& property) { return element(box->identifier()).styleProperty(property); };

    box->setValue(kVTLInspectorTextAlignmentKey, 1);
    // Waiting for the style first gives the zero count meaning: before the change reaches the
    // page, it would hold trivially.
    ASSERT_TRUE(settle([&] { return inlineStyle("text-align") == "center"; }));
    EXPECT_EQ(reflows, 0);

    const QString left = boxStyle("left");
    // Counts as a pure move only while the size matches the frame the fixture gives the box, 200
    // by 100.
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(60, 20, 200, 100));  // moved only
    ASSERT_TRUE(settle([&] { return boxStyle("left") != left; }));
    EXPECT_EQ(reflows, 0);

    const QString width = boxStyle("width");
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(60, 20, 250, 100));  // resized
    ASSERT_TRUE(settle([&] { return boxStyle("width") != width; }));
    EXPECT_EQ(reflows, 1);

    box->setValue(kVTLInspectorTextParagraphMarginTopKey, 12.0);
    // The counter is never reset, so 2 means one more reflow after the resize.
    ASSERT_TRUE(settle([&] { return reflows == 2; }));
    const VTLDOMElement first = element(box->containerIdentifier()).querySelector(QStringLiteral("div[data-paragraph]"));
    // Paragraph margins come from a style rule, not from the element's inline style, hence the
    // computed value.
    EXPECT_EQ(first.computedStyleProperty(QStringLiteral("margin-top")), QStringLiteral("12px"));
}
