// The inspector's shared vocabulary: item types and keys, element layout defaults, fold names,
// the value transformers and the angle formatter, the snap keys.
#include "foundation/VTLLog.h"
#include "inspector/VTLInspectorItemTypes.h"
#include "inspector/VTLInspectorValueTransformers.h"
#include "model/VTLInspectorBindableModel.h"
#include "platform/VTLMultipleValuesMarker.h"

#include <gtest/gtest.h>

// Checks the inspector's lookup functions and value transformers by feeding them known inputs and
// comparing what comes back. Item types and layout options are plain function calls; the
// transformers are registered first, then found by name and run through one table in either
// direction. The angle formatter is tried separately, since it parses and prints text. The tests
// share no state of their own, but two of them touch process-wide state: the log handler, which
// must be put back, and the transformer registry.
TEST(InspectorVocabulary, ItemTypesAndKeysMapBothWays)
{
    const struct
    {
        qint32 type;
        const char* key;
        // Differs from the type where several types share one key: 11, 12, 13 and 14 all give the
        // project key, and that key maps back to 14 alone. The unknown key maps back to -1.
        qint32 back;
    } cases[] = {
        {0, "kVTLInspectorViewControllerItemLayout", 0},
        {10, "kVTLInspectorViewControllerItemArrange", 10},
        {11, "kVTLInspectorViewControllerItemProject", 14},
        {12, "kVTLInspectorViewControllerItemProject", 14},
        {13, "kVTLInspectorViewControllerItemProject", 14},
        {14, "kVTLInspectorViewControllerItemProject", 14},
        {19, "kVTLInspectorViewControllerItemFlowMainParagraphBox", 19},
        {20, "kVTLInspectorViewControllerItemUnknown", -1},
        {-1, "kVTLInspectorViewControllerItemUnknown", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VTLInspectorItemKeyForItemType(c.type), QLatin1String(c.key)) << c.type;
        EXPECT_EQ(VTLInspectorItemTypeForItemKey(QLatin1String(c.key)), c.back) << c.key;
    }
    // A null string counts as an unknown key and gives -1, like the unknown key itself.
    EXPECT_EQ(VTLInspectorItemTypeForItemKey(QString()), -1);
    // Every tab has a title of its own.
    for (qint32 type = 0; type <= 20; ++type) {
        // The loop runs to 20, one past the last type in use, so the unknown key needs a title
        // too. A title equal to its key would mean that no translation was found.
        const QString key = VTLInspectorItemKeyForItemType(type);
        EXPECT_NE(VTLInspectorLocalizedTabTitle(key), key) << type;
    }
}

TEST(InspectorVocabulary, LayoutOptionsAreCompletedWithDefaultsAndKeepTheirOwn)
{
    // Only one option is passed, so the other four values below can come from nowhere but the
    // defaults.
    const QVariantMap completed = VTLInspectorViewElementOptionsWithDefaults({{kVTLInspectorViewElementOptionFoldable, false}});
    EXPECT_EQ(completed.value(kVTLInspectorViewElementOptionFoldable), QVariant(false));
    EXPECT_EQ(completed.value(kVTLInspectorViewElementOptionHaveSeparatorBelow), QVariant(true));
    EXPECT_EQ(completed.value(kVTLInspectorViewElementOptionHaveSpaceAbove), QVariant(true));
    EXPECT_EQ(completed.value(kVTLInspectorViewElementOptionJoinWithElementBelow), QVariant(false));
    EXPECT_EQ(completed.value(kVTLInspectorViewElementOptionInitiallyExpanded), QVariant(false));
    // The type is checked because a caller's integer 1 must stay an integer; completing the
    // options does not turn it into a bool.
    EXPECT_EQ(VTLInspectorViewElementOptionsWithDefaults({{kVTLInspectorViewElementOptionHaveSpaceAbove, 1}})
                  .value(kVTLInspectorViewElementOptionHaveSpaceAbove).userType(), QMetaType::Int);
    EXPECT_EQ(VTLInspectorViewElementDefaultOptions().size(), 5);

    QStringList logged;
    // The handler writes to a local list by reference, so it must be taken out before the test
    // returns. That is why it is reset ahead of the ASSERT, which can leave early.
    VTLSystemLogSetHandler([&](const QString& line) { logged << line; });
    EXPECT_EQ(VTLInspectorNameForViewElementIdentifier(kVTLInspectorViewElementParagraph), QStringLiteral("Paragraph Settings"));
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_EQ(VTLInspectorNameForViewElementIdentifier(kVTLInspectorViewElementOpacity), QString(QLatin1String("")));
    VTLSystemLogSetHandler(nullptr);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QStringLiteral("name for viewElementOpacity not found")));
    // Compares addresses, not contents: each call must hand out the same list, not a fresh copy.
    EXPECT_EQ(&VTLInspectorAllSnapToLinesKeys(), &VTLInspectorAllSnapToLinesKeys());
    EXPECT_EQ(VTLInspectorAllSnapToLinesKeys(), (QStringList{"documentSnapToLinesPageBorders", "documentSnapToLinesMarginsColumns",
                                                             "documentSnapToLinesManualGuides"}));
    EXPECT_TRUE(VTLInspectorAllPossibleInspectorBindings(nullptr).isEmpty());
}

TEST(InspectorVocabulary, TransformersAndTheAngleFormatter)
{
    // The lookups by name below depend on this registration; an unregistered name would stop the
    // table at the ASSERT on the transformer.
    VTLInspectorRegisterValueTransformers();
    const auto named = [](const char* name) { return VTLValueTransformer::valueTransformerForName(QLatin1String(name)); };
    struct Case
    {
        const char* transformer;
        QVariant input;
        QVariant forward;
        // Selects the direction. The expected result stands in `forward` either way, also for
        // reverse rows.
        bool reverse = false;
    };
    // Angles wrap into the range from 0 up to but not including 360: -90 becomes 270, 360 becomes
    // 0, and 725.5 less two turns becomes 5.5. Flooring goes down, not towards zero, so -0.5 gives
    // -1.
    const QList<Case> cases{
        {"VTLLineStyleHidesLineSpacingTransformerName", 0, true},
        {"VTLLineStyleHidesLineSpacingTransformerName", 1, false},
        {"VTLLineStyleHidesLineSpacingTransformerName", 3, false},
        {"VTLLineStyleHidesLineSpacingTransformerName", 4, true},
        {"VTLLineStyleHidesLineSizingTransformerName", 3, false},
        {"VTLLineStyleHidesLineSizingTransformerName", 2, true},
        {"VTLShapeStrokeIsNoneTransformer", QVariant(), qint64(1)},
        {"VTLShapeStrokeIsNoneTransformer", 2, qint64(0)},
        {"VTLBackgroundTypeIsNotGradient", 2, false},
        {"VTLBackgroundTypeIsNotGradient", 1, true},
        {"VTLShapeFillIsNotColorTransformer", 1, qint64(0)},
        {"VTLShapeFillIsNotColorTransformer", 2, qint64(1)},
        {"VTLShapeFillIsNotColorTransformer", QVariant(), qint64(1)},
        {"VTLBackgroundTypeIsNotColor", 1, false},
        {"VTLBackgroundTypeIsNotColor", 2, true},
        {"VTLNumberFloorTransformer", 2.7, 2.0},
        {"VTLNumberFloorTransformer", -0.5, -1.0},
        {"VTLNumberFloorTransformer", QStringLiteral("2.7"), qint64(0)},
        {"VTLSingleValueMarkerTransformer", VTLMultipleValuesMarker(), false},
        {"VTLSingleValueMarkerTransformer", QVariant(), false},
        {"VTLSingleValueMarkerTransformer", 0, true},
        {"VTLAngleValueTransformer", -90, 270.0, true},
        {"VTLAngleValueTransformer", 360, 0.0, true},
        {"VTLAngleValueTransformer", 725.5, 5.5, true},
        {"VTLAngleValueTransformer", QVariant(), QVariant(), true},
        {"VTLAngleValueTransformer", QStringLiteral("1e999"), 0.0, true},
        {"VTLAngleDisplayValueTransformer", QVariant(), 0.0, true},
    };
    for (const Case& c : cases) {
        const auto transformer = named(c.transformer);
        ASSERT_TRUE(transformer) << c.transformer;
        const QVariant out = c.reverse ? transformer->reverseTransformedValue(c.input) : transformer->transformedValue(c.input);
        EXPECT_EQ(out, c.forward) << c.transformer << " " << c.input.toString().toStdString();
        // Comparing variants may convert between numeric types, so an integer 1 could pass for
        // true. The type is therefore compared as well, which is why the table spells out qint64
        // and double results.
        EXPECT_EQ(out.userType(), c.forward.userType()) << c.transformer << " " << c.input.toString().toStdString();
    }
    const VTLAngleNumberFormatter formatter;
    EXPECT_EQ(formatter.format(), QStringLiteral("#\u00BA"));
    QVariant parsed;
    // Typed angles wrap like transformed ones: -45 plus 360 is 315.
    EXPECT_TRUE(formatter.getObjectValue(&parsed, QStringLiteral("-45"), nullptr));
    EXPECT_EQ(parsed, QVariant(315.0));
    // Text without a number is accepted and read as 0 rather than refused.
    EXPECT_TRUE(formatter.getObjectValue(&parsed, QStringLiteral("degrees"), nullptr));
    EXPECT_EQ(parsed, QVariant(0.0));
    EXPECT_EQ(formatter.stringForObjectValue(45.0), QStringLiteral("45\u00BA"));
}
