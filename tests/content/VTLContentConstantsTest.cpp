/*
 * Checks the conversions between the content constants and their stored names, CSS words and
 * readable names, and the getters that read a rendering context. Tables pair each converted value
 * with its expected result, first for conversions to text and then for those to numbers. Loops
 * then send the known values through both directions. The cases give weight to unknown input,
 * because each family has its own fallback, and it is not 0 in all of them.
 */
#include "content/VTLContentConstants.h"

#include <gtest/gtest.h>

namespace {

// Each conversion with the values the producers of HTML rely on, unknown values included.
TEST(VTLContentConstantsTest, ConversionsAndUnknownValues)
{
    // Both strings are computed while the table is built, so the loop below only compares them and
    // prints the case name on a mismatch.
    struct Case
    {
        const char* what;
        QString actual;
        QString expected;
    };
    // The names are not formed alike and are compared letter by letter. Unknown targets and
    // configurations lack the leading k that the unknown page type has, and fill type 0 is spelled
    // with BackgroundType while fill type 2 uses FillType. Alignment 4 is named Left but becomes
    // inherit in CSS, so the two conversions cannot stand in for each other.
    const Case cases[] = {
        {"page type 0", VTLContentPageTypeToString(0), QStringLiteral("kVTLContentPageTypeUnknown")},
        {"page type 7", VTLContentPageTypeToString(7), QStringLiteral("kVTLContentPageTypeUnknown")},
        {"page type 2", VTLContentPageTypeToString(2), QStringLiteral("kVTLContentPageTypePortraitIPad")},
        {"page type 3", VTLContentPageTypeToString(3), QStringLiteral("kVTLContentPageTypePortraitAny")},
        {"target 2", VTLWebkitContentDeploymentTargetToString(2), QStringLiteral("kVTLWebkitContentDeploymentTargetVantoloEditor")},
        {"target 0", VTLWebkitContentDeploymentTargetToString(0), QStringLiteral("VTLWebkitContentDeploymentTargetUnknown")},
        {"target -1", VTLWebkitContentDeploymentTargetToString(-1), QStringLiteral("VTLWebkitContentDeploymentTargetUnknown")},
        {"configuration 2", VTLWebkitContentDeploymentConfigurationToString(2),
         QStringLiteral("kVTLWebkitContentDeploymentConfigurationEditorTextFlow")},
        {"configuration 9", VTLWebkitContentDeploymentConfigurationToString(9),
         QStringLiteral("VTLWebkitContentDeploymentConfigurationUnknown")},
        {"alignment 4", VTLContentElementTextAlignmentToString(4), QStringLiteral("kVTLContentElementTextAlignmentLeft")},
        {"alignment 2", VTLContentElementTextAlignmentToString(2), QStringLiteral("kVTLContentElementTextAlignmentRight")},
        {"alignment css 4", VTLContentElementTextAlignmentToCSSString(4), QStringLiteral("inherit")},
        {"alignment css 3", VTLContentElementTextAlignmentToCSSString(3), QStringLiteral("justify")},
        {"fill 0", VTLContentElementFillTypeToString(0), QStringLiteral("kVTLContentElementBackgroundTypeNone")},
        {"fill 5", VTLContentElementFillTypeToString(5), QStringLiteral("kVTLContentElementBackgroundTypeNone")},
        {"fill 2", VTLContentElementFillTypeToString(2), QStringLiteral("kVTLContentElementFillTypeGradient")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    struct Number
    {
        // A signed 64-bit number holds the results of all these conversions, whether unsigned,
        // negative or a plain yes or no, so one table can serve them.
        const char* what;
        qint64 actual;
        qint64 expected;
    };
    // Unknown text gives 0 for page types and configurations but 4 for alignments, the value that
    // CSS calls inherit. Matching is exact: the word centre is not taken for the constant that
    // ends in Center. Page type 3 does not count as portrait although its name contains the word.
    const Number numbers[] = {
        {"page type unknown string", qint64(VTLContentPageTypeFromString(QStringLiteral("kVTLContentPageTypeUnknown"))), 0},
        {"page type junk", qint64(VTLContentPageTypeFromString(QStringLiteral("landscape"))), 0},
        {"page type 3 back", qint64(VTLContentPageTypeFromString(QStringLiteral("kVTLContentPageTypePortraitAny"))), 3},
        {"target unknown string", VTLWebkitContentDeploymentTargetFromString(QStringLiteral("VTLWebkitContentDeploymentTargetUnknown")), 0},
        {"configuration junk", VTLWebkitContentDeploymentConfigurationFromString(QStringLiteral("release")), 0},
        {"alignment junk", qint64(VTLContentElementTextAlignmentFromString(QStringLiteral("centre"))), 4},
        {"alignment center", qint64(VTLContentElementTextAlignmentFromString(QStringLiteral("kVTLContentElementTextAlignmentCenter"))), 1},
        {"alignment css inherit", qint64(VTLContentElementTextAlignmentFromCSSString(QStringLiteral("inherit"))), 4},
        {"alignment css right", qint64(VTLContentElementTextAlignmentFromCSSString(QStringLiteral("right"))), 2},
        {"fill none string", qint64(VTLContentElementFillTypeFromString(QStringLiteral("kVTLContentElementBackgroundTypeNone"))), 0},
        {"fill color", qint64(VTLContentElementFillTypeFromString(QStringLiteral("kVTLContentElementFillTypeColor"))), 1},
        {"portrait 2", VTLContentPageTypeIsPortrait(2), 1},
        {"portrait 3", VTLContentPageTypeIsPortrait(3), 0},
    };
    for (const Number& n : numbers)
        EXPECT_EQ(n.actual, n.expected) << n.what;

    // Starts at 1 because 0 is the unknown value, whose text and number are covered by the tables
    // above.
    for (int configuration = 1; configuration <= 4; ++configuration)
        EXPECT_EQ(VTLWebkitContentDeploymentConfigurationFromString(VTLWebkitContentDeploymentConfigurationToString(configuration)),
                  configuration);
    for (int target = 1; target <= 2; ++target)
        EXPECT_EQ(VTLWebkitContentDeploymentTargetFromString(VTLWebkitContentDeploymentTargetToString(target)), target);
    // Page type 3 can be converted both ways but is missing from this list, so code that loops
    // over all page types does not meet it.
    EXPECT_EQ(VTLContentAllPageTypes(), (QList<VTLContentPageType>{1, 2}));
}

TEST(VTLContentConstantsTest, ReadableNamesAndRenderingContext)
{
    EXPECT_EQ(VTLContentHumanReadableNameForPageType(1), QStringLiteral("iPad Landscape"));
    // Type 3 has no readable name, and the result is a null string rather than a placeholder that
    // could reach the user.
    EXPECT_TRUE(VTLContentHumanReadableNameForPageType(3).isNull());
    EXPECT_EQ(VTLContentPageTypeFromHumanReadableName(QStringLiteral("iPad Portrait")), 2u);
    EXPECT_EQ(VTLContentPageTypeFromHumanReadableName(QString()), 0u);
    // The beginning of a known name is not enough; the whole text has to match, or the result is
    // 0.
    EXPECT_EQ(VTLContentPageTypeFromHumanReadableName(QStringLiteral("iPad")), 0u);

    // A context without any keys is valid input: the numbers fall back to 0, the mapper to null
    // and the address to an empty one.
    const QVariantMap empty;
    EXPECT_EQ(VTLWebkitContentDeploymentTarget(empty), 0);
    EXPECT_EQ(VTLWebkitContentDeploymentConfiguration(empty), 0);
    EXPECT_EQ(VTLWebkitContentCurrentRecipe(empty), 0);
    EXPECT_FALSE(VTLWebkitContentUUIDMapper(empty));
    EXPECT_TRUE(VTLWebkitContentTemplateHtmlURL(empty).isEmpty());
    // The keys are plain character constants, so they are wrapped before use in the map. The three
    // values differ from each other and from 0, so a getter that read the wrong key or fell back
    // would be noticed.
    const QVariantMap context{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                              {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), kVTLWebkitContentDeploymentConfigurationRelease},
                              {QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2}};
    EXPECT_EQ(VTLWebkitContentDeploymentTarget(context), kVTLWebkitContentDeploymentTargetIPad);
    EXPECT_EQ(VTLWebkitContentDeploymentConfiguration(context), 3);
    EXPECT_EQ(VTLWebkitContentCurrentRecipe(context), 2);
}

} // namespace
