/*
 * Checks how text styles are derived from the runs of a format list, stored, named, applied to and
 * stripped from a list, and looked up by position. Runs are built with start and end indexes,
 * while a style reports its ranges as location and length, so most expected values here are
 * converted from one form to the other. Lists go through one helper, and derived styles feed the
 * later steps: the styles found in an applied list are the ones stripped and completed.
 */
#include "text/VTLContentTextStyle.h"
#include "text/VTLContentTextStyleList.h"

#include "VTLTextTestSupport.h"

#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

// Runs may be given in any order, since each is inserted sorted; one case below passes a run
// starting at 2 after one starting at 5.
VTLContentTextFormatListPtr styleListOf(const QList<VTLContentTextFormatPtr>& formats)
{
    VTLContentTextFormatListPtr list = VTLContentTextFormatList::create();
    for (const VTLContentTextFormatPtr& format : formats)
        list->addFormatSorted(format);
    return list;
}

const QVariantMap kBoldAttributes{{"fFontWeight", "bold"}};

} // namespace

TEST(VTLContentTextStyle, Derivation)
{
    // Paragraph runs alone give no styles.
    EXPECT_TRUE(VTLContentTextStyleDeriveStylesFromFormatList(styleListOf({run(0, 10, {{"paragraph-wrapped", "P"}})})).isEmpty());
    // A null list counts as an empty one and gives no styles.
    EXPECT_TRUE(VTLContentTextStyleDeriveStylesFromFormatList(nullptr).isEmpty());
    // Bold in two places: one style, two ranges in order.
    VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatList(
        styleListOf({run(0, 20, {{"paragraph-wrapped", "P"}}), run(2, 4, kBoldAttributes), run(8, 12, kBoldAttributes)}));
    ASSERT_EQ(styles.size(), 1);
    // Ends become lengths: the run from 8 to 12 reads back as {8, 4}.
    EXPECT_EQ(styles.first()->rangeList(), (QList<VTLRange>{{2, 2}, {8, 4}}));
    // Touching runs of equal attributes in two paragraphs: one range.
    styles = VTLContentTextStyleDeriveStylesFromFormatList(styleListOf({run(0, 5, {{"paragraph-wrapped", "P"}}), run(5, 10, {{"paragraph-wrapped", "Q"}}),
                                                                   run(2, 5, kBoldAttributes), run(5, 8, kBoldAttributes)}));
    ASSERT_EQ(styles.size(), 1);
    // Runs 2 to 5 and 5 to 8 join into {2, 6}, although a paragraph boundary lies at 5.
    EXPECT_EQ(styles.first()->rangeList(), (QList<VTLRange>{{2, 6}}));
}

TEST(VTLContentTextStyle, EqualHashesStayTwoStylesWhenAttributesDiffer)
{
    // Every attribute map now hashes to 42, so only a comparison of the attributes themselves can
    // keep bold and italic apart.
    VTLContentTextStyle::setFormattingHashFunctionForTesting([](const QVariantMap&) { return quint64(42); });
    const VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatList(
        styleListOf({run(0, 4, kBoldAttributes), run(6, 9, {{"fFontStyle", "italic"}}), run(12, 14, kBoldAttributes)}));
    // The replacement hash is static and would leak into later tests. It is reset before the first
    // ASSERT, which would leave the test early on failure.
    VTLContentTextStyle::setFormattingHashFunctionForTesting(nullptr);
    ASSERT_EQ(styles.size(), 2);
    EXPECT_EQ(styles.at(0)->formatAttributes(), kBoldAttributes);
    // The two bold runs are still grouped, though an italic run with the same hash lies between
    // them.
    EXPECT_EQ(styles.at(0)->rangeList(), (QList<VTLRange>{{0, 4}, {12, 2}}));
    EXPECT_EQ(styles.at(1)->rangeList(), (QList<VTLRange>{{6, 3}}));
}

TEST(VTLContentTextStyle, RangesNamingAndStoredForm)
{
    VTLContentTextStylePtr style = VTLContentTextStyle::create();
    EXPECT_EQ(style->traits(), 1);
    EXPECT_EQ(style->propertiesJSONDictionary().value("rangeList").toString(), QString(""));
    style->addStartIndex(3, 9);
    style->addStartIndex(0, 2);
    // A repeated range is kept as a second entry, which makes the count three.
    style->addStartIndex(3, 9);
    EXPECT_EQ(style->rangeList().size(), 3);
    style->removeStartIndex(3, 4);  // found by location
    // Only one of the two equal ranges went, although the end given was 4 and not 9. The rest
    // reads in order of location, not in the order added.
    EXPECT_EQ(style->rangeList(), (QList<VTLRange>{{0, 2}, {3, 6}}));
    style->setFormatAttributes({{"fColor", QColor(255, 0, 0)}, {"fFontWeight", "bold"}});
    const QJsonObject stored = style->propertiesJSONDictionary();
    EXPECT_EQ(stored.value("rangeList").toString(), "{0, 2}|{3, 6}");
    VTLContentTextStylePtr read = VTLContentTextStyle::create();
    read->setPropertiesFromJSONStorageDictionary(stored);
    EXPECT_TRUE(read->isEqual(*style));
    // Checked apart from isEqual, which ignores identifiers, as the copy below shows.
    EXPECT_EQ(read->identifier(), style->identifier());
    EXPECT_EQ(stored.value("formatAttributes").toObject().value("fColor").toString(), "#ff0000");
    // The colour is stored as a string but must come back as a colour value, not as text.
    EXPECT_EQ(read->formatAttributes().value("fColor").userType(), QMetaType::QColor);
    struct Case
    {
        QString stored;
        QList<VTLRange> ranges;
    };
    // Blank text gives no ranges, unordered entries come back sorted, and an unreadable entry or a
    // negative location is dropped without losing its valid neighbour.
    for (const Case& c : QList<Case>{{"  ", {}}, {"{4, 1}|{1, 2}", {{1, 2}, {4, 1}}}, {"{1, 2}|junk|{-3, 2}", {{1, 2}}}})
        EXPECT_EQ(VTLContentTextStyle::rangeListFromString(c.stored), c.ranges) << c.stored.toStdString();

    // Copies: new identifier, equal.
    VTLContentTextStylePtr copy = style->copy();
    EXPECT_NE(copy->identifier(), style->identifier());
    EXPECT_TRUE(copy->isEqual(*style));

    // Naming: the first non-blank sample, at most 200 characters; blanks only: no name.
    const QString text = QStringLiteral("\n  \nHello world") + QString(300, 'x');
    VTLContentTextStylePtr named = VTLContentTextStyle::create();
    named->addStartIndex(0, 3);
    // The text has 315 characters, so this range runs past its end; the name starts at index 4,
    // after the blanks, and is cut to 200.
    named->addStartIndex(4, 400);
    VTLContentTextStylePtr blank = VTLContentTextStyle::create();
    blank->addStartIndex(0, 3);
    VTLContentTextStyleSetNamesFromTextContent({named, blank}, &text);
    EXPECT_EQ(named->name(), text.mid(4, 200));
    // The name must be null and not just empty, as the filter below drops styles without a name.
    EXPECT_TRUE(blank->name().isNull());
    EXPECT_EQ(VTLContentTextStyleFilterStylesWithNilNames({named, blank}), VTLContentTextStyleArray{named});
}

TEST(VTLContentTextStyle, ApplyingStrippingAndCompleting)
{
    VTLContentTextFormatListPtr list = styleListOf({run(0, 20, {{"paragraph-wrapped", "P"}}), run(2, 6, kBoldAttributes)});
    VTLContentTextStylePtr italic = VTLContentTextStyle::create();
    italic->setFormatAttributes({{"fFontStyle", "italic"}});
    italic->addStartIndex(10, 12);
    VTLContentTextFormatListPtr applied = VTLContentTextStyleNewFormatListByApplyingStyle(list, italic);
    EXPECT_EQ(VTLContentTextStyleDeriveStylesFromFormatList(applied).size(), 2);
    EXPECT_EQ(list->numFormats(), 2) << "the list given stays";
    // Despite its name this array holds both styles; the steps below rely on the bold one coming
    // first.
    const VTLContentTextStyleArray bold = VTLContentTextStyleDeriveStylesFromFormatList(applied);
    VTLContentTextFormatListPtr stripped = VTLContentTextStyleNewFormatListByStrippingStyle(applied, bold.first());
    const VTLContentTextStyleArray left = VTLContentTextStyleDeriveStylesFromFormatList(stripped);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->formatAttributes().value("fFontStyle"), "italic");

    const QVariantMap base{{"fFontFace", "DejaVu Sans"}, {"fFontWeight", "normal"}};
    // Base settings only fill gaps: the face is taken over, while the style's own bold wins over
    // the base's normal.
    const VTLContentTextStyleArray completed = VTLContentTextStyleStylesByCompletingFontDeclarationsWithBaseSettings(bold, &base);
    EXPECT_EQ(completed.first()->formatAttributes().value("fFontFace"), "DejaVu Sans");
    EXPECT_EQ(completed.first()->formatAttributes().value("fFontWeight"), "bold");
    EXPECT_TRUE(completed.first()->formatAttributes().value("fTempFontFaceUnrelatedToBox").toBool());
    // Completion works on copies, so the styles passed in keep their attributes.
    EXPECT_FALSE(bold.first()->formatAttributes().contains("fFontFace"));
}

// Both ends of a range count as inside it, and at a shared seam the earlier style wins: position 5
// gives the first style, 10 still gives the second, and 11 gives none.
TEST(VTLContentTextStyleList, LookupAtSeams)
{
    VTLContentTextStylePtr first = VTLContentTextStyle::create();
    first->addStartIndex(0, 5);
    VTLContentTextStylePtr second = VTLContentTextStyle::create();
    second->addStartIndex(5, 10);
    VTLContentTextStyleList list;
    list.setTextStyles({first, second});
    struct Case
    {
        quint64 position;
        VTLContentTextStylePtr style;
        VTLRange hit;
    };
    for (const Case& c : QList<Case>{{0, first, {0, 5}}, {5, first, {0, 5}}, {7, second, {5, 5}}, {10, second, {5, 5}}, {11, nullptr, {-1, -1}}}) {
        // Starts at an impossible range, so a miss can be told from a hit at 0.
        VTLRange hit{-1, -1};
        EXPECT_EQ(list.textStyleForTextPosition(c.position, &hit), c.style) << c.position;
        EXPECT_EQ(hit, c.hit) << c.position;
    }
    // An empty list finds nothing, and the range argument may be left out.
    EXPECT_EQ(VTLContentTextStyleList().textStyleForTextPosition(0), nullptr);
}

