/*
 * Exercises text runs, each a half-open index range with a dictionary of format attributes, and
 * the free functions that compare, convert, combine and select such dictionaries. Runs come from
 * run(start, end, attributes). The text() helper prints a run as "[start, end) {key: value}" with
 * sorted keys, so one string comparison checks both range and attributes. Larger tests loop over
 * case tables and name the failing case in the failure message. Tests that read a run back from
 * its stored dictionary call VTLTextRegisterClasses() first.
 */
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatCSS.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLTextClasses.h"

#include "VTLTextTestSupport.h"

#include <QColor>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {
const QString kFormatBold = QStringLiteral("bold");
// The value "A" tells paragraphs apart: runs with the same value under this key belong to one
// paragraph, and "B" makes another.
const QVariantMap kParagraphA{{"paragraph-wrapped", "A"}};
} // namespace

TEST(VTLContentTextFormat, CopyIsEqualButHasANewIdentifier)
{
    const VTLContentTextFormatPtr original = run(2, 9, {{"fFontWeight", kFormatBold}, {"fColor", QColor(255, 0, 0)}});
    const VTLContentTextFormatPtr copy = original->copy();
    EXPECT_TRUE(copy->isEqual(*original));
    // Equal runs must hash alike, even though their identifiers differ.
    EXPECT_EQ(copy->hash(), original->hash());
    // The identifier takes no part in isEqual() or hash(), so a copy can be equal and still be
    // told apart from its source.
    EXPECT_NE(copy->identifier(), original->identifier());
    EXPECT_TRUE(copy->identifier().startsWith("id-"));
    EXPECT_EQ(copy->modelVersion(), QStringLiteral("1.0"));
    // Equality looks at range and attributes; a string never equals a number.
    EXPECT_FALSE(run(2, 9, {{"fFontSize", "12"}})->isEqual(*run(2, 9, {{"fFontSize", 12}})));
    // Numbers compare by value across types, so the double 12.0 matches the 64-bit integer 12.
    EXPECT_TRUE(run(2, 9, {{"fFontSize", 12.0}})->isEqual(*run(2, 9, {{"fFontSize", qint64(12)}})));
    // Same attributes, but the end differs by one index; that alone makes the runs unequal.
    EXPECT_FALSE(run(2, 8, {{"fFontWeight", kFormatBold}})->isEqual(*run(2, 9, {{"fFontWeight", kFormatBold}})));
}

TEST(VTLContentTextFormat, ValueEqualityAndHashAgree)
{
    // The two 64-bit pairs that must differ hold the same bits on both sides: 2^63 against the
    // smallest qint64, and the largest quint64 against -1. Comparing after a plain cast would call
    // them equal. In the translucent red pair, 128 / 255.0 scaled to 16 bits gives 128 * 257 =
    // 32896, just what the 8-bit 128 expands to. An invalid QVariant equals another invalid one,
    // but not an empty string.
    struct Case
    {
        QVariant a, b;
        bool equal;
    } cases[] = {
        {"1", 1, false},
        {1, 1.0, true},
        {qint64(3), quint64(3), true},
        {true, 1, true},
        {1.5, 1.5f, true},
        {quint64(1) << 63, qint64(std::numeric_limits<qint64>::min()), false},
        {std::numeric_limits<quint64>::max(), -1, false},
        {std::numeric_limits<quint64>::max(), std::numeric_limits<quint64>::max(), true},
        {1e300, 1e300, true},
        {QColor(255, 0, 0, 128), QColor::fromRgbF(1, 0, 0, 128 / 255.0), true},
        {QColor(255, 0, 0), "#ff0000", false},
        {QVariant(), QVariant(), true},
        {QVariant(), "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VTLContentTextFormatValuesEqual(c.a, c.b), c.equal) << c.a.toString().toStdString() << " / " << c.b.toString().toStdString();
        // The swapped call checks symmetry, since the two operand types may take different paths.
        EXPECT_EQ(VTLContentTextFormatValuesEqual(c.b, c.a), c.equal);
        // Only equal pairs bind the hashes; unequal values are free to collide, so nothing is
        // expected of them.
        if (c.equal)
            EXPECT_EQ(VTLContentTextFormatValueHash(c.a), VTLContentTextFormatValueHash(c.b)) << c.a.toString().toStdString();
    }
}

TEST(VTLContentTextFormat, KindsAndTraits)
{
    // The key alone decides here: a line break with the value "no" still allows a run of length
    // zero.
    EXPECT_TRUE(run(0, 0, {{"fixed-line-break", "no"}})->formatAllowsZeroLength());
    EXPECT_TRUE(run(0, 0, {{"fixed-hyphen", "yes"}})->formatAllowsZeroLength());
    EXPECT_FALSE(run(0, 0, {{"fFontWeight", kFormatBold}})->formatAllowsZeroLength());
    EXPECT_TRUE(run(0, 5, {{"paragraph-wrapped", "A"}, {"paragraph-empty", "yes"}})->formatIsEmptyBlockElement());
    // The receiver must end where the successor starts, 5 and 5, and both must carry the same
    // paragraph value.
    EXPECT_TRUE(run(0, 5, kParagraphA)->formatIsContiguousBlockElementWithSuccessorFormat(*run(5, 9, kParagraphA)));
    // Ending at 4 before a start at 5 leaves one index between the runs, so the shared paragraph
    // is not enough.
    EXPECT_FALSE(run(0, 4, kParagraphA)->formatIsContiguousBlockElementWithSuccessorFormat(*run(5, 9, kParagraphA)));
    EXPECT_FALSE(run(0, 5, {})->formatIsContiguousBlockElementWithSuccessorFormat(*run(5, 9, kParagraphA)));
    // The traits are bits: italic is 1 and bold is 2, so both give 3. "bolder" and "oblique" count
    // like "bold" and "italic".
    EXPECT_EQ(run(0, 5, {{"fFontWeight", "bolder"}, {"fFontStyle", "oblique"}})->representedFontTraits(), 3u);
    EXPECT_EQ(run(0, 5, {{"fFontWeight", "normal"}})->representedFontTraits(), 0u);
    // The mask tells which traits the run speaks about, not their state: weight "normal" gives
    // traits 0 but mask 2, which keeps "explicitly not bold" apart from "says nothing".
    EXPECT_EQ(run(0, 5, {{"fFontWeight", "normal"}})->representedFontTraitsMask(), 2u);
    EXPECT_EQ(run(0, 5, {{"fFontStyle", "normal"}})->representedFontTraitsMask(), 1u);
}

TEST(VTLContentTextFormat, KeptKindsAndHashesFollowEveryChangeOfTheAttributes)
{
    // A run keeps its kinds and attribute hashes; whichever way its dictionary changed, it must
    // answer as a run made afresh with the dictionary it ends with.
    const QVariantMap paragraphBreak{{"paragraph-wrapped", "A"}, {"paragraph-empty", "yes"}, {"fixed-line-break", "yes"}};
    // Each case builds its run inside a function, so every change starts from a new run and no
    // case sees the state left by another.
    struct Case
    {
        const char* name;
        std::function<VTLContentTextFormatPtr()> make;
    } cases[] = {
        {"set", [&] { auto r = run(2, 5, {{"fFontWeight", kFormatBold}}); r->setFormatAttributes(paragraphBreak); return r; }},
        {"merged", [&] { auto r = run(2, 5, {{"fFontFaceX", 1}}); r->mergeWithFormat(*run(2, 5, paragraphBreak)); return r; }},
        {"reduced", [&] {
             auto r = run(2, 5, paragraphBreak);
             // The covering run 0 to 9 spans 2 to 5 and repeats both paragraph keys, so only the
             // line break is left and the run stops being a paragraph.
             r->removeFormatAttributesRedundantWithFormat(*run(0, 9, {{"paragraph-wrapped", "A"}, {"paragraph-empty", "yes"}}));
             return r;
         }},
        {"face flags", [&] { auto r = run(2, 5, {}); r->setFormatAttributes({{"fTempFontInheritsBoxTraits", true}}); return r; }},
        {"copied", [&] { return run(2, 5, paragraphBreak)->copy(); }},
        {"read", [&] {
             VTLTextRegisterClasses();
             return VTLStorageObjectFromDictionary<VTLContentTextFormat>(run(2, 5, paragraphBreak)->propertiesJSONDictionary());
         }},
    };
    // Serves as the other side of canMergeWithFormat() below; a receiver that also holds a "yes"
    // line break must refuse it.
    const VTLContentTextFormatPtr lineBreak = run(2, 5, {{"fixed-line-break", "yes"}});
    for (const Case& c : cases) {
        const VTLContentTextFormatPtr changed = c.make();
        // Reading from a dictionary can yield null, and the lines below dereference the result, so
        // this stops the test first.
        ASSERT_TRUE(changed) << c.name;
        // The reference run gets the final dictionary at construction, so any kind or hash left
        // over from before the change shows up as a difference.
        const VTLContentTextFormatPtr fresh = run(2, 5, changed->formatAttributes());
        EXPECT_EQ(changed->blockIdentifier(), fresh->blockIdentifier()) << c.name;
        // Checked apart from the value because Qt compares a null string and an empty one as
        // equal.
        EXPECT_EQ(changed->blockIdentifier().isNull(), fresh->blockIdentifier().isNull()) << c.name;
        EXPECT_EQ(changed->formatIsEmptyBlockElement(), fresh->formatIsEmptyBlockElement()) << c.name;
        EXPECT_EQ(changed->formatAllowsZeroLength(), fresh->formatAllowsZeroLength()) << c.name;
        EXPECT_EQ(changed->hasFontFaceFlags(), fresh->hasFontFaceFlags()) << c.name;
        EXPECT_EQ(changed->canMergeWithFormat(*lineBreak), fresh->canMergeWithFormat(*lineBreak)) << c.name;
        EXPECT_TRUE(changed->attributeHashes() == fresh->attributeHashes()) << c.name;
        EXPECT_TRUE(changed->hasAttributesEqualTo(*fresh)) << c.name;
    }
    EXPECT_TRUE(run(0, 1, {})->attributeHashes().isEmpty());
    EXPECT_TRUE(run(0, 1, {{"fFontFace", "X"}, {"fTempFontFaceUnrelatedToBox", true}})->hasFontFaceFlags());

    // Attribute equality as the dictionaries compare, whatever the hashes tell first.
    const VTLContentTextFormatPtr twelve = run(0, 1, {{"fFontSize", 12}});
    EXPECT_TRUE(twelve->hasAttributesEqualTo(*run(0, 1, {{"fFontSize", 12.0}})));
    EXPECT_FALSE(twelve->hasAttributesEqualTo(*run(0, 1, {{"fFontSize", "12"}})));
    // The same value under another key must not match; comparing values alone would miss this.
    EXPECT_FALSE(twelve->hasAttributesEqualTo(*run(0, 1, {{"fFontWeight", 12}})));
    // One extra key on the other side breaks equality, though every key of the receiver matches.
    EXPECT_FALSE(twelve->hasAttributesEqualTo(*run(0, 1, {{"fFontSize", 12}, {"fFontWeight", kFormatBold}})));
    EXPECT_TRUE(run(0, 1, {{"fColor", QColor(1, 2, 3)}})->hasAttributesEqualTo(*run(0, 1, {{"fColor", QColor(1, 2, 3)}})));
}

// Merging is not symmetric: an inline run accepts a paragraph, but a paragraph refuses an inline
// run. Swapping receiver and argument can therefore change the answer.
TEST(VTLContentTextFormat, CanMergeWithFormat)
{
    const QVariantMap lineBreak{{"fixed-line-break", "yes"}};
    struct Case
    {
        QVariantMap receiver, other;
        bool expected;
    } cases[] = {
        {{}, kParagraphA, true},                                    // an inline run may merge with a paragraph
        {kParagraphA, kParagraphA, true},                           // same paragraph
        {kParagraphA, {{"paragraph-wrapped", "B"}}, false},         // another paragraph
        {kParagraphA, {{"fFontWeight", kFormatBold}}, false},             // an inline run
        {lineBreak, lineBreak, false},                              // two forced breaks
        {lineBreak, {{"fixed-line-break", "no"}}, true},            // only "yes" on both refuses
        {{{"fFontWeight", kFormatBold}}, {{"fFontStyle", "italic"}}, true},
    };
    // Both runs span 0 to 5 in every case, so only the attributes decide the outcome.
    for (const Case& c : cases)
        EXPECT_EQ(run(0, 5, c.receiver)->canMergeWithFormat(*run(0, 5, c.other)), c.expected)
            << text(*run(0, 5, c.receiver)).toStdString() << " with " << text(*run(0, 5, c.other)).toStdString();
}

TEST(VTLContentTextFormat, MergeRedundancyAndDifference)
{
    const VTLContentTextFormatPtr base = run(0, 10, {{"fFontWeight", "normal"}, {"fFontStyle", "italic"}});
    // The merge takes over attributes but not the range: the receiver keeps [0, 10) although the
    // other run spans only 3 to 5. On a shared key the other run wins, and keys it lacks, here
    // fFontStyle, stay.
    base->mergeWithFormat(*run(3, 5, {{"fFontWeight", kFormatBold}}));
    EXPECT_EQ(text(*base), "[0, 10) {fFontStyle: italic, fFontWeight: bold}");

    // A missing face that is installed now takes its place at the merge.
    const VTLContentTextFormatPtr missing = run(0, 4, {{"fTempMissingErrorFont", "DejaVuSans"}, {"fFontFace", "Helvetica"}});
    // An empty run is enough to trigger the replacement: DejaVuSans moves from
    // fTempMissingErrorFont into fFontFace, displaces Helvetica, and the temporary key goes.
    missing->mergeWithFormat(*run(0, 4, {}));
    EXPECT_EQ(text(*missing), "[0, 4) {fFontFace: DejaVuSans}");

    // Redundant keys go only when the covering run spans the receiver; the preserved key stays.
    const QVariantMap values{{"fFontWeight", kFormatBold}, {"fTempFontFaceUnrelatedToBox", true}};
    const VTLContentTextFormatPtr inner = run(2, 5, values);
    // A run from 3 to 10 misses index 2 of the receiver, so nothing is removed and the returned
    // count is 0.
    EXPECT_EQ(inner->removeFormatAttributesRedundantWithFormat(*run(3, 10, values)), 0);
    EXPECT_EQ(inner->formatAttributes(), values);
    // The result counts removed keys. Both keys match, but the preserved one is skipped, which
    // leaves 1.
    EXPECT_EQ(inner->removeFormatAttributesRedundantWithFormat(*run(0, 5, values)), 1);
    EXPECT_EQ(text(*inner), "[2, 5) {fTempFontFaceUnrelatedToBox: true}");

    // A difference holds what the other run changes, plus what the receiver alone has. An equal
    // fFontWeight drops out, a differing one takes the other run's value, and fFontSize 12
    // survives from the receiver. fTempFontFaceUnrelatedToBox is kept from whichever side has it,
    // even when false.
    struct Case
    {
        QVariantMap receiver, other;
        QString expected;
    } cases[] = {
        {{{"fFontWeight", kFormatBold}}, {{"fFontWeight", kFormatBold}}, "[4, 9) {}"},
        {{{"fFontWeight", kFormatBold}, {"fTempFontFaceUnrelatedToBox", false}},
         {{"fFontWeight", kFormatBold}},
         "[4, 9) {fTempFontFaceUnrelatedToBox: false}"},
        {{{"fFontWeight", kFormatBold}}, {{"fFontWeight", kFormatBold}, {"fTempFontFaceUnrelatedToBox", true}},
         "[4, 9) {fTempFontFaceUnrelatedToBox: true}"},
        {{{"fFontWeight", kFormatBold}, {"fFontSize", 12}}, {{"fFontWeight", "normal"}, {"fColor", "x"}},
         "[4, 9) {fColor: x, fFontSize: 12, fFontWeight: normal}"},
    };
    for (const Case& c : cases) {
        const VTLContentTextFormatPtr receiver = run(0, 5, c.receiver);
        // The ranges differ on purpose: each expected text starts with [4, 9), so the difference
        // takes its range from the other run and not from the receiver's 0 to 5.
        const VTLContentTextFormatPtr other = run(4, 9, c.other);
        const VTLContentTextFormatPtr difference = receiver->differenceFormatFromFormat(other);
        ASSERT_TRUE(difference);
        EXPECT_EQ(text(*difference), c.expected);
        // The difference is a run of its own with a new identifier, so it can't be mistaken for
        // the run it was taken from.
        EXPECT_NE(difference->identifier(), other->identifier());
    }
    // Without a run to compare with there is no difference, and the result is null rather than an
    // empty run.
    EXPECT_FALSE(base->differenceFormatFromFormat(nullptr));
}

TEST(VTLContentTextFormat, CSSConversions)
{
    // 18 / 12 = 1.5, written as a percentage with ten decimals; the exact text matters because it
    // is compared as a string.
    EXPECT_EQ(VTLContentTextFormatFontSizeCSSStringRelativeToSize(18, 12), "150.0000000000%");
    EXPECT_EQ(VTLContentTextFormatFontSizeCSSString(14), "14px");
    // Leading space and the unit are passed over. Text without a number gives 0, which callers can
    // read as "no size".
    EXPECT_EQ(VTLContentTextFormatFontSizeFromCSSPropertyValue(" 18px"), 18u);
    EXPECT_EQ(VTLContentTextFormatFontSizeFromCSSPropertyValue("big"), 0u);
    EXPECT_EQ(VTLContentTextFormatAlignmentCSSString(QString()), "inherit");
    EXPECT_EQ(VTLContentTextFormatAlignmentCSSString("center"), "center");
    // An alignment outside the known names falls back to "inherit", just as a null string does
    // above.
    EXPECT_EQ(VTLContentTextFormatAlignmentStringFromCSSPropertyValue("start"), "inherit");
    EXPECT_TRUE(VTLContentTextFormatAlignmentIsInherit(QString()));
    EXPECT_FALSE(VTLContentTextFormatAlignmentIsInherit("left"));
    EXPECT_EQ(VTLContentTextFormatFontVariantCSSString("small-caps"), "small-caps");
    // An unknown variant falls back to "normal"; it is not matched by its "small-caps" ending.
    EXPECT_EQ(VTLContentTextFormatFontVariantStringFromCSSPropertyValue("all-small-caps"), "normal");
    EXPECT_TRUE(VTLContentTextFormatHyphenationActiveFromCSSString("auto"));
    EXPECT_FALSE(VTLContentTextFormatHyphenationActiveFromCSSString("manual"));
    EXPECT_EQ(VTLContentTextFormatHyphenationCSSStringForState(false), "none");
    // Only font properties are translated, so "color" is dropped and two entries remain. The
    // family keeps its CSS quotes.
    const QVariantMap font = VTLContentTextFormatFontDictionaryFromCSSDictionary(
        {{"font-size", "24px"}, {"font-family", "'DejaVu Sans'"}, {"color", "red"}});
    EXPECT_EQ(font.value("fFontSize").toULongLong(), 24u);
    EXPECT_EQ(font.value("fFontFace").toString(), "'DejaVu Sans'");
    EXPECT_EQ(font.size(), 2);
    // Blank values give no entry at all, rather than a size of 0 or an empty face that would
    // override a real one when applied.
    EXPECT_TRUE(VTLContentTextFormatFontDictionaryFromCSSDictionary({{"font-size", "  "}, {"font-family", ""}}).isEmpty());
}

TEST(VTLContentTextFormat, KeySetsAndCombiningFunctions)
{
    EXPECT_EQ(VTLContentTextFormatAllCharacterFormatKeys().size(), 11);
    EXPECT_EQ(VTLContentTextFormatAllParagraphFormatKeys().size(), 5);
    // The full list is longer than the two groups put together: 20 keys against 11 + 5 = 16.
    EXPECT_EQ(VTLContentTextFormatAllFormatKeys().size(), 20);
    EXPECT_EQ(VTLContentTextFormatAllFormatKeys().last(), "fixed-hyphen");

    // Starts as true so that the false below proves the function wrote to it.
    bool ok = true;
    EXPECT_TRUE(VTLContentTextFormatAttributesByApplyingFormats({}, &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Formats apply in list order and later ones win: size 14 replaces 12, while the weight set
    // only by the first run stays.
    const QVariantMap applied = VTLContentTextFormatAttributesByApplyingFormats(
        {run(0, 5, {{"fFontWeight", kFormatBold}, {"fFontSize", 12}}), run(0, 5, {{"fFontSize", 14}})}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(applied, (QVariantMap{{"fFontWeight", kFormatBold}, {"fFontSize", 14}}));

    const QVariantMap a{{"x", 1}};
    const QVariantMap b{{"x", 2}, {"y", 3}};
    // One null entry empties the whole result; it is not skipped in favour of the dictionaries
    // that are present.
    EXPECT_TRUE(VTLContentTextFormatAttributesByApplyingFormatAttributeDicts({nullptr, &a}).isEmpty());
    EXPECT_EQ(VTLContentTextFormatAttributesByApplyingFormatAttributeDicts({&a, &b}), b);

    const QVariantMap attributes{{"fFontWeight", kFormatBold}, {"fFontSize", 12}, {"fFontStyle", "italic"}};
    const QVariantMap base{{"fFontWeight", kFormatBold}, {"fFontSize", 12}, {"fFontStyle", "normal"}};
    // With false, a key goes only if both values are equal strings. The weight goes, the equal
    // number 12 stays, and "italic" stays because the base says "normal".
    EXPECT_EQ(VTLContentTextFormatAttributesReduceWithBaseAttributes(attributes, base, false),
              (QVariantMap{{"fFontSize", 12}, {"fFontStyle", "italic"}}));  // only equal strings go
    // With true, a key goes as soon as the base has it too, whatever the values: even "italic"
    // against "normal" is removed.
    EXPECT_TRUE(VTLContentTextFormatAttributesReduceWithBaseAttributes(attributes, base, true).isEmpty());

    // The second argument is the indentation depth: braces get that many tabs and entries one
    // more. Colours print as hex names.
    EXPECT_EQ(VTLContentTextFormatStringForFormatAttributes({{"a", 1}, {"fColor", QColor(0, 0, 255)}}, 1),
              "\t{\n\t\ta : 1,\n\t\tfColor : #0000ff\n\t}");
    EXPECT_EQ(VTLContentTextFormatStringForFormatAttributes({}, 0), "{\n}");
    // section('\n', 1) drops the first line, so only the range and the attributes are compared.
    EXPECT_EQ(run(1, 3, {{"a", "b"}})->fullHumanReadableDescription().section('\n', 1),
              "\tstart: 1\n\tend: 3\n\t{\n\t\ta : b\n\t}\n");
}

TEST(VTLContentTextFormat, ArrayCoversEntireRange)
{
    const QList<VTLContentTextFormatPtr> spread{run(0, 10), run(2, 5), run(6, 12)};
    // Index 4 is the hole: the first run ends before it and the second starts at 5.
    const QList<VTLContentTextFormatPtr> gap{run(0, 4), run(5, 9)};
    // Listed back to front, yet 0 to 4, 3 to 7 and 6 to 12 join into 0 to 12, so the answer must
    // not depend on list order.
    const QList<VTLContentTextFormatPtr> unsorted{run(6, 12), run(3, 7), run(0, 4)};
    struct Case
    {
        // Tells "no array" from an empty one: without an array even a zero-length range is
        // uncovered, while an empty array covers it.
        std::optional<QList<VTLContentTextFormatPtr>> formats;
        // Holds a location and a length, not an end: {2, 5} means 2 to 7 and crosses the hole at
        // 4, and {0, 13} asks for one index past the last run's end at 12.
        VTLRange range;
        bool expected;
    } cases[] = {
        {std::nullopt, {0, 0}, false},
        {QList<VTLContentTextFormatPtr>{}, {3, 0}, true},
        {QList<VTLContentTextFormatPtr>{}, {3, 1}, false},
        {gap, {100, 0}, true},  // a zero-length range whenever there is an array
        {spread, {0, 12}, true},
        {gap, {2, 5}, false},
        {gap, {5, 4}, true},  // one run alone spans it
        {unsorted, {1, 10}, true},
        {unsorted, {0, 13}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLContentTextFormatArrayCoversEntireRange(c.formats, c.range), c.expected)
            << c.range.location << "+" << c.range.length;
}

TEST(VTLContentTextFormat, ArraySelections)
{
    const QList<VTLContentTextFormatPtr> runs{run(0, 10, {{"fFontFace", "A"}}), run(8, 20, {{"fFontFace", "B"}}),
                                              run(25, 30, {{"fFontFace", "A"}, {"fFontSize", 9}})};
    // {9, 16} runs from 9 up to 25. It overlaps the first two runs, but the third starts at 25,
    // just outside the half-open end.
    EXPECT_EQ(texts(VTLContentTextFormatArrayByCollectingFormatsEffectiveInRange(runs, {9, 16})).size(), 2);
    // No keys, or keys that no run holds, give an empty result instead of an empty dictionary; the
    // calls below dereference theirs because they do find a value.
    EXPECT_FALSE(VTLContentTextFormatArrayFormatDictionaryBySelectingLongestAttributeCoverage(runs, {}, {0, 5}));
    EXPECT_FALSE(VTLContentTextFormatArrayFormatDictionaryBySelectingLongestAttributeCoverage(runs, {"fColor"}, {0, 5}));
    // Whole runs: A covers 10 + 5, B 12.
    EXPECT_EQ(*VTLContentTextFormatArrayFormatDictionaryBySelectingLongestAttributeCoverage(runs, {"fFontFace"},
                                                                                          {VTLNotFound, 0}),
              (QVariantMap{{"fFontFace", "A"}}));
    // Within [5, 30): A covers 5 + 5, B 12.
    EXPECT_EQ(*VTLContentTextFormatArrayFormatDictionaryBySelectingLongestAttributeCoverage(
                  runs, {"fFontFace", "fFontSize"}, {5, 25}),
              (QVariantMap{{"fFontFace", "B"}, {"fFontSize", 9}}));
}

TEST(VTLContentTextFormat, StoredFormReadsColoursBack)
{
    VTLTextRegisterClasses();
    // 18, 52 and 86 are 0x12, 0x34 and 0x56, hence the stored text "#123456" below.
    const VTLContentTextFormatPtr original =
        run(3, 7, {{"fColor", QColor(18, 52, 86)}, {"fFontFace", "DejaVuSans"}, {"fFontSize", 14}});
    const QJsonObject stored = original->propertiesJSONDictionary();
    EXPECT_EQ(stored.value("formatAttributes").toObject().value("fColor").toString(), "#123456");
    EXPECT_EQ(stored.value("startIdx").toInt(), 3);
    EXPECT_FALSE(stored.contains("children"));
    const auto read = VTLStorageObjectFromDictionary<VTLContentTextFormat>(stored);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(*original));
    // The colour is stored as a string, so its type has to be restored on reading; a leftover
    // string would print alike but break equality with the original.
    EXPECT_EQ(read->formatAttributes().value("fColor").userType(), QMetaType::QColor);
    // Unlike copy(), storing and reading back keeps the identifier.
    EXPECT_EQ(read->identifier(), original->identifier());
    // A stored CSS string under a key path ending in "fColor" is read as a colour; negative
    // indexes read as 0 rather than wrapping.
    QJsonObject hostile = stored;
    hostile.insert("startIdx", -5);
    // The face value looks like a colour but must remain a string, since the key decides the
    // conversion and not the form of the text.
    QJsonObject attributes{{"fColor", "rgba(255,0,0,0.50)"}, {"fFontFace", "#00ff00"}};
    hostile.insert("formatAttributes", attributes);
    const auto damaged = VTLStorageObjectFromDictionary<VTLContentTextFormat>(hostile);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->startIdx(), 0u);
    // An alpha of 0.50 gives 0.5 * 255 = 127.5, rounded to 128. Comparing rgba() keeps the check
    // at 8 bits per channel.
    EXPECT_EQ(damaged->formatAttributes().value("fColor").value<QColor>().rgba(), QColor(255, 0, 0, 128).rgba());
    EXPECT_EQ(damaged->formatAttributes().value("fFontFace").toString(), "#00ff00");
}
