// The flow parameter objects of boxes and paragraphs, and the media rules that size the flow's
// text by screen width, with the shared names of the flow's web content.
#include "flow/VTLFlowClasses.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowLayoutMediaQueryRuleset.h"
#include "flow/VTLFlowWebkitContent.h"
#include "graphics/VTLColor.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the parameter objects through three views of the same values: the typed accessors, the
// key-based setValue and value, and the JSON dictionary that is written and read back. Model and
// flow classes are registered first, and the tests then create objects or rebuild them from an
// edited dictionary. The recurring rule is that raw stored values may lie outside the useful
// range, while the usable accessors return limited ones. The media rule and web content tests
// further down are plain TESTs, because they run without this registration.
class VTLFlowLayoutBoxParametersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before every test of the fixture, so both registrations can be repeated
        // within one process and have to tolerate that.
        VTLModelRegisterBaseClasses();
        VTLFlowRegisterClasses();
    }
};

TEST_F(VTLFlowLayoutBoxParametersTest, DefaultsStoredFormAndPixels)
{
    const auto parameters = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
    const QJsonObject stored = parameters->propertiesJSONDictionary();
    EXPECT_EQ(stored.value(QStringLiteral("flowBoxMargin")).toString(), QStringLiteral("cssbox(0.00,0.00,1.00,0.00)"));
    EXPECT_EQ(stored.value(QStringLiteral("flowBoxMarginRelativeMask")).toString(), QStringLiteral("cssbox(2.00,1.00,2.00,1.00)"));
    EXPECT_EQ(stored.value(QStringLiteral("flowBoxMaxWidth")).toDouble(), 0);
    // Box sides are in the order top, right, bottom, left. The default bottom margin of 1 has mask
    // 2, which multiplies by the text size: 1 × 16 = 16. The other sides are 0 in any unit.
    const VTLCSSBox pixels = parameters->pixelMarginWithRelativeFrame(QRectF(0, 0, 600, 10), 16);
    EXPECT_EQ(pixels.top, 0);
    EXPECT_EQ(pixels.right, 0);
    EXPECT_EQ(pixels.bottom, 16);
    EXPECT_EQ(pixels.left, 0);

    // The left margin in each unit.
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginLeftKey, 0.1);
    // Mask 1 takes a share of the frame width (0.1 × 600 = 60) and mask 2 a multiple of the text
    // size (0.1 × 16 = 1.6). With 0 the value is already in pixels, and 1.5 is treated the same
    // way instead of being rounded to a neighbouring unit. Only the first element spells out
    // std::pair, since the bare braces after it cannot give the list an element type.
    for (const auto& [unit, expected] : {std::pair{1.0, 60.0}, {2.0, 1.6}, {0.0, 0.1}, {1.5, 0.1}}) {
        parameters->setValue(kVTLFlowLayoutBoxParametersMarginRelativeMaskLeftKey, unit);
        EXPECT_DOUBLE_EQ(parameters->pixelMarginWithRelativeFrame(QRectF(0, 0, 600, 10), 16).left, expected) << unit;
    }
    // Two decimals in the stored form.
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginTopKey, 0.1234);
    // Storing is lossy: 0.1234 is written as 0.12, so the reread object differs from the one in
    // memory.
    const auto reread = VTLStorageObjectFromDictionary<VTLFlowLayoutBoxParameters>(parameters->propertiesJSONDictionary());
    ASSERT_TRUE(reread);
    EXPECT_DOUBLE_EQ(reread->flowBoxMargin().top, 0.12);
}

TEST_F(VTLFlowLayoutBoxParametersTest, SideKeyChangesOnlyItsSideAndIsReportedAsTheBox)
{
    const auto parameters = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
    // Declared before the observations so that it outlives them, as their callbacks hold a
    // reference to it. Each callback copies its key, because the loop's list is gone by the time a
    // change is reported.
    QStringList told;
    std::vector<VTLKeyValueObservation> observations;
    for (const QString& key : {kVTLFlowLayoutBoxParametersMarginKey, kVTLFlowLayoutBoxParametersMarginTopKey, kVTLFlowLayoutBoxParametersMarginRightKey,
                               kVTLFlowLayoutBoxParametersMarginBottomKey, kVTLFlowLayoutBoxParametersMarginLeftKey,
                               kVTLFlowLayoutBoxParametersMarginRelativeMaskKey})
        observations.push_back(parameters->observe(key, [&told, key](const VTLKeyValueChange&) { told << key; }));
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginTopKey, 2.5);
    EXPECT_EQ(parameters->flowBoxMargin().top, 2.5);
    EXPECT_EQ(parameters->flowBoxMargin().bottom, 1);
    // Sorting leaves the order of notification open, but the comparison still requires each key
    // exactly once. Setting one side reports the whole box and all four sides, even those whose
    // value stayed the same; the mask is not reported.
    told.sort();
    EXPECT_EQ(told, (QStringList{"flowBoxMargin", "flowBoxMarginBottom", "flowBoxMarginLeft", "flowBoxMarginRight", "flowBoxMarginTop"}));
}

TEST_F(VTLFlowLayoutBoxParametersTest, TextAlignmentClampsAndTabsFollowTheClass)
{
    const auto text = VTLModelObject::create<VTLFlowLayoutTextBoxParameters>();
    text->setValue(kVTLFlowLayoutTextBoxParametersTextAlignmentKey, 9);
    EXPECT_EQ(text->flowTextBoxTextAlignment(), 4u);
    text->setValue(kVTLFlowLayoutTextBoxParametersTextAlignmentKey, 2);
    EXPECT_EQ(text->flowTextBoxTextAlignment(), 2u);
    EXPECT_EQ(text->tabItems(), (QList<quint64>{18}));
    EXPECT_TRUE(text->viewElementIdentifiersForTabItem(17).isEmpty());
    const VTLInspectorViewElementList rows = text->viewElementIdentifiersForTabItem(18);
    // Stops the test here if the count is wrong, since rows[5] below would otherwise index past
    // the end.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[5].first, QStringLiteral("viewElementFlowTextAlignment"));
    EXPECT_EQ(text->possibleInspectorBindings().size(), 12);
    const auto box = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
    EXPECT_EQ(box->tabItems(), (QList<quint64>{17}));
    EXPECT_EQ(box->viewElementIdentifiersForTabItem(17).size(), 3);
    EXPECT_EQ(box->possibleInspectorBindings().size(), 9);
    // A stored alignment beyond the last one reads as the last.
    QJsonObject stored = text->propertiesJSONDictionary();
    // Writing into the dictionary bypasses setValue, so this shows that reading applies the upper
    // limit of 4 as well.
    stored.insert(kVTLFlowLayoutTextBoxParametersTextAlignmentKey, 7);
    EXPECT_EQ(VTLStorageObjectFromDictionary<VTLFlowLayoutTextBoxParameters>(stored)->flowTextBoxTextAlignment(), 4u);
}

TEST_F(VTLFlowLayoutBoxParametersTest, AbsurdStoredNumbersAreKeptButUsedWithinRange)
{
    const auto text = VTLModelObject::create<VTLFlowLayoutMainParagraphBoxParameters>();
    QJsonObject stored = text->propertiesJSONDictionary();
    stored.insert(kVTLFlowLayoutTextBoxParametersTextSizeKey, 1e300);
    stored.insert(kVTLFlowLayoutBoxParametersMaxWidthKey, -5);
    stored.insert(kVTLFlowLayoutTextBoxParametersOverrideTextRangeKey, QStringLiteral("{1000000000000, 5}"));
    stored.insert(kVTLFlowLayoutBoxParametersMarginKey, QStringLiteral("cssbox(5000,3,1,-2)"));
    const auto read = VTLStorageObjectFromDictionary<VTLFlowLayoutMainParagraphBoxParameters>(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->flowBoxTextSize(), 1e300);
    // The usable text size is held between 0.5 and 2.0: 1e300 gives 2.0 here, and -1 gives 0.5
    // further down.
    EXPECT_EQ(read->usableFlowBoxTextSize(), 2.0);
    EXPECT_EQ(read->usableFlowBoxMaxWidth(), 0.0);
    // A range that starts beyond the text, here 1000000000000 in a length of 100, has no usable
    // part and is answered with VTLNotFound, while the stored range stays as it was.
    EXPECT_EQ(read->usableOverrideTextRange(100).location, VTLNotFound);
    EXPECT_EQ(read->flowTextBoxOverrideTextRange(), VTLMakeRange(1000000000000, 5));
    const VTLCSSBox margin = read->usableFlowBoxMargin();
    // The upper limit differs by side: the top is cut from 5000 to 1000, the right from 3 to 0.8.
    // A negative side, here -2 on the left, becomes 0.
    EXPECT_EQ(margin.top, 1000);
    EXPECT_EQ(margin.right, 0.8);
    EXPECT_EQ(margin.left, 0);
    // Reading a single side by its key gives the limited number, not the stored 5000.
    EXPECT_EQ(read->value(kVTLFlowLayoutBoxParametersMarginTopKey).toDouble(), 1000);
    // Writing out keeps the raw size, so loading and saving does not alter a document's number.
    EXPECT_EQ(read->propertiesJSONDictionary().value(kVTLFlowLayoutTextBoxParametersTextSizeKey).toDouble(), 1e300);
    const auto small = VTLModelObject::create<VTLFlowLayoutTextBoxParameters>();
    small->setValue(kVTLFlowLayoutTextBoxParametersTextSizeKey, -1.0);
    EXPECT_EQ(small->usableFlowBoxTextSize(), 0.5);
    small->setFlowTextBoxOverrideTextRange(VTLMakeRange(90, 50));
    // A range that starts inside the text is shortened to its end: 100 - 90 leaves 10 of the 50.
    EXPECT_EQ(small->usableOverrideTextRange(100), VTLMakeRange(90, 10));
}

// ---- media rules ----

QVariantMap breakpoint(double width, double min, double max, double body)
{
    return {{QStringLiteral("break"), width}, {QStringLiteral("min"), min}, {QStringLiteral("max"), max}, {QStringLiteral("body"), body}};
}

QString css(const QVariantList& breaks, double size, double multiplier = 1.0, const QVariant& base = {})
{
    QVariantMap config{{QStringLiteral("font_breaks"), breaks}};
    // The base is left out of the configuration unless given, so that the ruleset's own choice of
    // reference can be tested.
    if (base.isValid())
        config.insert(QStringLiteral("font_base_break"), base);
    const VTLFlowLayoutMediaQueryRuleset ruleset(&config);
    return ruleset.cssTextForFontDictionary({{QStringLiteral(".f"), VTLFlowLayoutMediaQueryRulesetValueForFont(size, 1)}},
                                            {{QStringLiteral(".b"), 1.0}}, multiplier);
}

TEST(VTLFlowLayoutMediaQueryRulesetTest, Cases)
{
    const QVariantMap at768 = breakpoint(768, 14, 40, 16), at1024 = breakpoint(1024, 16, 48, 0);
    // A lone breakpoint is its own reference, so 20 stays 20. The .b value is a scale on the body
    // size: 1.0 × 16 = 16.
    EXPECT_EQ(css({at768}, 20), QStringLiteral("@media screen and (min-width: 768px) {\n\t.f { font-size: 20px; }\n\t.b { font-size: 16px; }\n}\n\n"));
    // A size keeps its relative place in the range: 20 lies 6/26 of the way from 14 to 40, and 16
    // + 6/26 × 32 = 23.4, written as 23. The second breakpoint has body 0 and still gets a 16px
    // rule.
    const QString two = css({at768, at1024}, 20);
    EXPECT_TRUE(two.endsWith(QStringLiteral("@media screen and (min-width: 1024px) {\n\t.f { font-size: 23px; }\n\t.b { font-size: 16px; }\n}\n\n")))
        << two.toStdString();
    // Clamped to the reference range.
    EXPECT_TRUE(css({at768}, 5).contains(QStringLiteral(".f { font-size: 14px; }")));
    EXPECT_TRUE(css({at768}, 500).contains(QStringLiteral(".f { font-size: 40px; }")));
    // 23 × 1.5 = 34.5 gives 35.
    EXPECT_TRUE(css({at768, at1024}, 20, 1.5).contains(QStringLiteral(".f { font-size: 35px; }")));
    // Sorted by width; the smallest is the reference without a base.
    const QString sorted = css({at1024, breakpoint(320, 10, 20, 0), at768}, 15);
    // A missing width would have index -1. For 320px that would pass here, but the startsWith
    // check below catches it.
    EXPECT_LT(sorted.indexOf(QStringLiteral("320px")), sorted.indexOf(QStringLiteral("768px")));
    EXPECT_LT(sorted.indexOf(QStringLiteral("768px")), sorted.indexOf(QStringLiteral("1024px")));
    // Unchanged 15px shows that 320 is the reference. Measured against 768 instead, 15 would lie
    // 1/26 into the range and come out near 10.
    EXPECT_TRUE(sorted.startsWith(QStringLiteral("@media screen and (min-width: 320px) {\n\t.f { font-size: 15px; }")));
    // A reference range of no width maps every size to each breakpoint's smallest, never "nan".
    const QString flat = css({breakpoint(768, 14, 14, 0), at1024}, 20, 1.0, 768);
    // The size 20 is first limited to 14, which would make its place in the range 0 / 0. It counts
    // as the start of the range, hence 16px at 1024.
    EXPECT_FALSE(flat.contains(QStringLiteral("nan")));
    EXPECT_TRUE(flat.contains(QStringLiteral(".f { font-size: 16px; }")));
    // Nothing to size, or no configuration: no text.
    const QVariantMap config{{QStringLiteral("font_breaks"), QVariantList{at768}}};
    // Body entries alone produce no rules. A null and an empty QString compare equal, so either
    // result passes.
    EXPECT_EQ(VTLFlowLayoutMediaQueryRuleset(&config).cssTextForFontDictionary({}, {{QStringLiteral(".b"), 1.0}}), QString());
    EXPECT_EQ(VTLFlowLayoutMediaQueryRuleset(nullptr).cssTextForFontDictionary({{QStringLiteral(".f"), 1}}, {}), QString());
    // Values that are not font sizes count as size 0 and scale 0.
    EXPECT_TRUE(VTLFlowLayoutMediaQueryRuleset(&config)
                    .cssTextForFontDictionary({{QStringLiteral(".x"), QStringLiteral("12")}}, {})
                    .contains(QStringLiteral(".x { font-size: 0px; }")));
}

TEST(VTLFlowLayoutMediaQueryRulesetTest, ResourceAndFiles)
{
    const auto ruleset = VTLFlowLayoutMediaQueryRuleset::defaultRuleset();
    ASSERT_TRUE(ruleset);
    EXPECT_FALSE(ruleset->configDict().value(QStringLiteral("font_breaks")).toList().isEmpty());
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // An array that is never closed, so parsing fails although the file itself can be read.
    bad.write("[1,2");
    // Closing flushes the buffered bytes, so the loader sees them when it opens the file by name.
    bad.close();
    EXPECT_EQ(VTLFlowLayoutMediaQueryRuleset::rulesetWithConfigurationFile(bad.fileName()), nullptr);
    // A missing file gives the same null as a malformed one, so callers cannot tell the two apart.
    EXPECT_EQ(VTLFlowLayoutMediaQueryRuleset::rulesetWithConfigurationFile(dir.filePath(QStringLiteral("none.json"))), nullptr);
}

TEST(VTLFlowWebkitContentTest, WrapperIdentifiersAndContrast)
{
    EXPECT_EQ(VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(QStringLiteral("X"))),
              QStringLiteral("X"));
    // The prefix is matched case-sensitively, and an identifier without it comes back unchanged.
    EXPECT_EQ(VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(QStringLiteral("Flowwrap-X")), QStringLiteral("Flowwrap-X"));
    EXPECT_EQ(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(QString()), QStringLiteral("flowwrap-"));
    // White counts as small contrast but 0.9 grey does not, so the limit lies above 0.9. A
    // default-constructed colour also answers false.
    EXPECT_TRUE(VTLFlowWebkitColorContrastIsSmallForBackgroundColor(VTLColor::rgb(1, 1, 1)));
    EXPECT_FALSE(VTLFlowWebkitColorContrastIsSmallForBackgroundColor(VTLColor::rgb(0.5, 0.5, 0.5)));
    EXPECT_FALSE(VTLFlowWebkitColorContrastIsSmallForBackgroundColor(VTLColor::rgb(0.9, 0.9, 0.9)));
    EXPECT_FALSE(VTLFlowWebkitColorContrastIsSmallForBackgroundColor(VTLColor()));
}

} // namespace
