// The flow page's spitter: its rules over the editor's and the release's, the sizes it records,
// its derived tables following a table's content (not its address), and the live updates of a
// shown page.
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"
#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"
#include "text/VTLContentTextHTMLRules.h"
#include "web/VTLDOMFunctions.h"

#include "VTLTextTestSupport.h"
#include "VTLTextWebTestSupport.h"

#include <QColor>
#include <gtest/gtest.h>
#include <optional>

using VTLTextTest::run;

namespace {

// Builds the attributes of a paragraph run. The map comes by value, so a caller's literal can be
// extended here. Since insert replaces an equal key, the id passed as argument wins over one
// already in the map.
QVariantMap flowParagraph(const QString& id, QVariantMap more = {})
{
    more.insert(kVTLContentTextFormatParagraphWrapped, id);
    return more;
}

// Plays a run's start markup and then its end markup through one spitter, in that order because
// the spitter carries state between calls. The box covers 0 to 100, so a run from 0 to 4 begins
// and ends inside it and gets none of the marks of a paragraph split between boxes.
std::pair<QString, QString> playFlowRun(VTLContentTextHTMLSpitter& spitter, const VTLContentTextFormat& format)
{
    const VTLRange box = VTLMakeRange(0, 100);
    const QString start = spitter.HTML5StartTagForEditorForFormat(format, format.startIdx(), nullptr, box);
    return {start, spitter.HTML5EndTagForEditorForFormat(format, format.endIdx(), nullptr, box)};
}

} // namespace

TEST(VTLContentTextHTMLFlowViewSpitter, Rules)
{
    // Sizes become attributes, not declarations: 16 at multiplier 1.25 is 20, written as sf_20_0
    // with the unscaled 16 beside it, while multiplier 1 gives the prefix f. Body text writes only
    // its own scale in percent (1.2 gives 120, no scale gives 100), whatever the multiplier. An
    // overriding alignment goes into the style and the run's own into flow-original-align, from
    // which a shown page can restore it.
    struct Case
    {
        const char* name;
        // True hands the release spitter to the constructor, and the paragraph becomes a p. False
        // hands over a null pointer, and the paragraph rows then expect the editor's div with
        // data-paragraph.
        bool release;
        double multiplier;
        QVariantMap attributes;
        // Compared character by character, so attribute order counts. An alignment that is no
        // known word appears as inherit in the style but is kept, escaped, in flow-original-align.
        // In the release row the size attributes sit on the inner b, not on the p.
        QString start, end;
    } cases[] = {
        {"size at multiplier 1", false, 1, {{"fFontSize", 16}, {"fColor", QColor(255, 0, 0)}},
         R"(<span style="color:#ff0000;" flow-fs-size="f_16_0" flow-fs-original-size="16">)", "</span>"},
        {"size at multiplier 1.25", false, 1.25, {{"fFontSize", 16}}, R"(<span flow-fs-size="sf_20_0" flow-fs-original-size="16">)",
         "</span>"},
        {"body text", false, 1.25, {{"fFontSize", 16}, {"flow-body-text", true}, {"flow-body-text-scale", 1.2}},
         R"(<span flow-fs-body="120">)", "</span>"},
        {"body text without a scale", false, 1, {{"fFontSize", 16}, {"flow-body-text", true}}, R"(<span flow-fs-body="100">)",
         "</span>"},
        {"alignment overridden", false, 1, flowParagraph("P", {{"fAlignment", "left"}, {"flow-text-align-override", "center"}}),
         R"(<div style="text-align:center;" data-paragraph id="P" flow-original-align="left">)", "</div>"},
        {"own alignment", false, 1, flowParagraph("P", {{"fAlignment", "left"}}),
         R"(<div style="text-align:left;" data-paragraph id="P" flow-original-align="left">)", "</div>"},
        {"inherit", false, 1, flowParagraph("P", {{"fAlignment", "inherit"}}),
         R"(<div data-paragraph id="P" flow-original-align="inherit">)", "</div>"},
        {"override to inherit", false, 1, flowParagraph("P", {{"fAlignment", "right"}, {"flow-text-align-override", "inherit"}}),
         R"(<div data-paragraph id="P" flow-original-align="right">)", "</div>"},
        {"no line heights or margins", false, 1,
         flowParagraph("P", {{"fLineHeight", 30}, {"fMarginTop", 10}, {"fMarginBottom", 8}, {"fFontSize", 18}}),
         R"(<div data-paragraph id="P" flow-fs-size="f_18_0" flow-fs-original-size="18">)", "</div>"},
        {"hostile alignment", false, 1, flowParagraph("P", {{"fAlignment", "\"><script>x</script>"}}),
         R"(<div style="text-align:inherit;" data-paragraph id="P" flow-original-align="&quot;&gt;&lt;script&gt;x&lt;/script&gt;">)",
         "</div>"},
        {"release paragraph", true, 1,
         flowParagraph("P", {{"fFontSize", 16}, {"fMarginBottom", 8}, {"fAlignment", "justify"}, {"fFontWeight", "bold"}}),
         R"(<p style="text-align:justify;" flow-original-align="justify"><b flow-fs-size="f_16_0" flow-fs-original-size="16">)",
         R"(</b><span class="vtl-last-line"></span></p>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTLContentTextHTMLFlowViewSpitter spitter(
            c.release ? VTLContentTextHTMLSpitter::spitterForOutputDestination(1, {}) : VTLContentTextHTMLSpitterPtr());
        // Has to come before the run is played, because the scaled size is worked out while the
        // start tag is written.
        spitter.setFontSizeMultiplier(c.multiplier);
        const auto [start, end] = playFlowRun(spitter, *run(0, 4, c.attributes));
        EXPECT_EQ(start.toStdString(), c.start.toStdString());
        EXPECT_EQ(end.toStdString(), c.end.toStdString());
    }
}

TEST(VTLContentTextHTMLFlowViewSpitter, RecordsWhatItWrote)
{
    using Size = VTLContentTextHTMLFlowViewSpitterScaledFontSize;
    VTLContentTextHTMLFlowViewSpitter spitter;
    // Scale 1 is on record before anything has been played.
    EXPECT_EQ(spitter.layoutBodyFontScales(), QSet<double>{1});
    playFlowRun(spitter, *run(0, 4, {{"fFontSize", 16}}));
    // Differs from the run before only in weight. The record is a set of size and multiplier
    // pairs, so {16, 1} stays a single entry.
    playFlowRun(spitter, *run(0, 4, {{"fFontSize", 16}, {"fFontWeight", "bold"}}));
    spitter.setFontSizeMultiplier(1.25);
    playFlowRun(spitter, *run(0, 4, {{"fFontSize", 16}}));
    // Body text records its scale and not its size, which is why 14 is missing from the sizes
    // expected below.
    playFlowRun(spitter, *run(0, 4, {{"fFontSize", 14}, {"flow-body-text", true}, {"flow-body-text-scale", 1.2}}));
    // As a whole percentage 1.204 is 120, the same as 1.2, so no further scale is recorded.
    playFlowRun(spitter, *run(0, 4, {{"fFontSize", 14}, {"flow-body-text", true}, {"flow-body-text-scale", 1.204}}));
    EXPECT_EQ(spitter.layoutFontSizes(), (QSet<Size>{{16, 1}, {16, 1.25}}));
    EXPECT_EQ(spitter.layoutBodyFontScales(), (QSet<double>{1, 1.2}));

    spitter.clearLayoutFontSizes();
    spitter.clearBodyFontScales();
    EXPECT_TRUE(spitter.layoutFontSizes().isEmpty());
    // Clearing does not leave this set empty as it does the sizes: it returns to the initial scale
    // 1.
    EXPECT_EQ(spitter.layoutBodyFontScales(), QSet<double>{1});

    // The selectors have to spell the values just as playing writes them, or a style rule would
    // miss its elements: 16 * 1.5 is 24, hence sf_24_0, and scale 1.5 is 150.
    EXPECT_EQ(VTLContentTextHTMLFlowViewSpitter::cssSelectorForFontSize(16, 1.5), R"([flow-fs-size="sf_24_0"])");
    EXPECT_EQ(VTLContentTextHTMLFlowViewSpitter::cssSelectorForBodyFontSizeWithScale(1.5), R"([flow-fs-body="150"])");
}

// A table freed and another made at its address: the derived rules must be the new table's.
TEST(VTLContentTextHTMLFlowViewSpitter, DerivedRulesFollowTheTableNotItsAddress)
{
    // Makes a rule that writes one recognisable tag, so the output tells which table was used. The
    // tag is captured by value because the returned rule outlives this call.
    const auto tagRule = [](const QString& tag) -> VTLContentTextHTMLPlayoutRule {
        return [tag](const VTLContentTextFormat&, const QVariant&, VTLContentTextFormatHTML5PlayoutContext&, bool isStart, quint64,
                     const VTLRange&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLPlayoutItems&, VTLContentTextHTMLTags& tags) {
            tags.append(isStart ? "<" + tag + ">" : "</" + tag + ">");
        };
    };
    VTLContentTextHTMLFlowViewSpitter spitter;
    const auto bold = run(0, 4, {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}});
    // The optional keeps its value in its own storage, so each table emplaced in the loop lies at
    // the same address as the one before. That makes address reuse certain instead of leaving it
    // to the heap.
    std::optional<VTLContentTextHTMLRulesDictionary> table;
    QStringList seen;
    for (const QString tag : {"b", "strong", "em"}) {
        table.emplace(VTLContentTextHTMLMakeRulesDictionary({kVTLContentTextFormatFontWeight}, {{kVTLContentTextFormatFontWeight, tagRule(tag)}}));
        seen.append(spitter.HTML5PlayoutForFormat(*bold, true, nullptr, 0, VTLMakeRange(0, 4), &*table));
        seen.append(spitter.HTML5PlayoutForFormat(*bold, false, nullptr, 4, VTLMakeRange(0, 4), &*table));
        table.reset();
    }
    // Rules cached by address would repeat the b tags in all three rounds. Each round plays a
    // start and an end, so both directions are checked.
    EXPECT_EQ(seen.join(" ").toStdString(), "<b> </b> <strong> </strong> <em> </em>");

    // A copy is the same content and plays the same; a table never indexed is derived afresh.
    const auto* editorRules = spitter.rulesDictionary();
    const VTLContentTextHTMLRulesDictionary copy = *editorRules;
    EXPECT_EQ(spitter.HTML5PlayoutForFormat(*bold, true, nullptr, 0, VTLMakeRange(0, 4), &copy), "<b>");
    VTLContentTextHTMLRulesDictionary unindexed = copy;
    // Zero marks the table as not indexed, so no earlier derivation can be looked up for it. The
    // end tag must come out all the same.
    unindexed.contentSerial = 0;
    EXPECT_EQ(spitter.HTML5PlayoutForFormat(*bold, false, nullptr, 4, VTLMakeRange(0, 4), &unindexed), "</b>");
}

TEST(VTLContentTextHTMLFlowViewSpitter, ShownPageFollowsMultiplierAndAlignment)
{
    // 21 characters: the first paragraph covers 0 to 16, "big" 7 to 10, and the second paragraph
    // 16 to 21. Each paragraph begins with its own line feed.
    const QString text = QStringLiteral("\nHello big world\nBody");
    const auto list = VTLContentTextFormatList::create(
        {run(0, 16, flowParagraph("P1", {{"fAlignment", "left"}, {"fFontSize", 16}, {"fLineHeight", 30}})),
         run(7, 10, {{"fFontSize", 24}}),
         run(16, 21, flowParagraph("P2", {{"fFontSize", 16}, {"flow-body-text", true}, {"flow-body-text-scale", 1.2}}))});
    auto spitter = std::make_shared<VTLContentTextHTMLFlowViewSpitter>();
    // The spitter goes into the variant explicitly as the base pointer type. A QVariant keeps the
    // exact type it was given, so storing the derived pointer would make it a different type from
    // the one used elsewhere for this key.
    const QString html = list->HTMLForText(text, VTLMakeRange(0, 21), {},
                                           {{kVTLContentTextFormatListPlayoutHTMLSpitterKey,
                                             QVariant::fromValue<VTLContentTextHTMLSpitterPtr>(spitter)}});
    // Through the playout the flow rules apply: no font-size or line-height declarations.
    EXPECT_EQ(html.toStdString(),
              R"(<div style="text-align:left;" data-paragraph id="P1" flow-original-align="left" flow-fs-size="f_16_0" flow-fs-original-size="16">)"
              "\nHello "
              R"(<span flow-fs-size="f_24_0" flow-fs-original-size="24">big</span> world</div>)"
              R"(<div data-paragraph id="P2" flow-fs-body="120">)"
              "\nBody</div>");

    VTLTextTest::Page page;
    // The surrounding box carries flow attributes of its own, so the updates below show whether
    // they touch the element they are given or only those inside it.
    ASSERT_TRUE(page.load(QStringLiteral("<div id=\"box\" flow-fs-size=\"f_30_0\" flow-fs-original-size=\"30\" flow-fs-body=\"100\" "
                                         "flow-original-align=\"right\">%1</div>")
                              .arg(html)));
    const VTLDOMElement box = page.element(QStringLiteral("box"));
    const VTLDOMElement big = VTLDOMNodesMatchingSelector(box, QStringLiteral("span")).value(0);
    // Playing the text has recorded 16 and 24 at multiplier 1. Without this call those entries
    // would mix with the ones the update makes.
    spitter->clearLayoutFontSizes();
    spitter->updateFontSizeMultiplierInDOMElement(box, 1.5);
    EXPECT_EQ(VTLDOMAttributeForDomElement(page.element("P1"), "flow-fs-size"), "sf_24_0");
    EXPECT_EQ(VTLDOMAttributeForDomElement(big, "flow-fs-size"), "sf_36_0");
    // For body text the new multiplier replaces the old scale: 120 becomes 150, not 1.2 * 1.5 =
    // 180.
    EXPECT_EQ(VTLDOMAttributeForDomElement(page.element("P2"), "flow-fs-body"), "150");
    // The element passed in keeps its own size, and 30 is missing from the recorded sizes too. Its
    // body text attribute does change.
    EXPECT_EQ(VTLDOMAttributeForDomElement(box, "flow-fs-size"), "f_30_0");
    EXPECT_EQ(VTLDOMAttributeForDomElement(box, "flow-fs-body"), "150");
    EXPECT_EQ(spitter->layoutFontSizes(), (QSet<VTLContentTextHTMLFlowViewSpitterScaledFontSize>{{16, 1.5}, {24, 1.5}}));
    EXPECT_TRUE(spitter->layoutBodyFontScales().contains(1.5));
    // Updating a shown page does not store the multiplier in the spitter, so text played later
    // still uses the one set before.
    EXPECT_EQ(spitter->fontSizeMultiplier(), 1.0);

    // Searches for the declaration with a space after the colon, as the engine writes a style it
    // has changed. The playout writes "text-align:left;" without one, so "left" is reported only
    // once the update has rewritten the style.
    const auto inlineAlignment = [&](const VTLDOMElement& element) {
        return VTLDOMAttributeForDomElement(element, "style").contains("text-align: center") ? QStringLiteral("center")
            : VTLDOMAttributeForDomElement(element, "style").contains("text-align: left")    ? QStringLiteral("left")
            : VTLDOMAttributeForDomElement(element, "style").contains("text-align: right")   ? QStringLiteral("right")
                                                                                             : QStringLiteral("none");
    };
    // The override reaches the box itself and the paragraphs that carry flow-original-align.
    spitter->updateOverrideTextAlignInDOMElement(box, 1);
    EXPECT_EQ(inlineAlignment(page.element("P1")), "center");
    EXPECT_EQ(inlineAlignment(box), "center");
    EXPECT_EQ(inlineAlignment(page.element("P2")), "none");  // no alignment of its own: not a target
    // Here each target returns to the alignment in its flow-original-align: left for P1, right for
    // the box.
    spitter->updateOverrideTextAlignInDOMElement(box, 4);
    EXPECT_EQ(inlineAlignment(page.element("P1")), "left");
    EXPECT_EQ(inlineAlignment(box), "right");
}
