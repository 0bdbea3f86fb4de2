/*
 * Tests the regrouping of formatting runs, which merges runs of one range and joins touching runs
 * that hold an equal value for a key. A table of literal cases fixes the exact output for single
 * rules. A seeded random test then compares the attributes in effect at each character before and
 * after regrouping. The predicate that tells whether runs already have the regrouped form is
 * checked twice: against literals, and against whether regrouping really changed the runs. The
 * random test and the predicate test each create one pair of tables and pass it to all their
 * calls.
 */
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatListOptimize.h"

#include "VTLTextTestSupport.h"

#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

using OptimizeFormats = VTLContentTextFormatRunArray;

// What is in effect at each character: the union of the attributes of the runs covering it.
QList<QVariantMap> effectPerCharacter(const OptimizeFormats& formats, quint64 length)
{
    QList<QVariantMap> effect;
    for (quint64 i = 0; i < length; ++i) {
        QVariantMap attributes;
        // Ranges are half-open, so a run [5, 5) covers no character and leaves no trace here.
        // Inserting a map replaces keys already present, so where two covering runs disagree the
        // later one wins. The result is independent of run order only while overlapping runs agree
        // on their shared keys.
        for (const VTLContentTextFormatPtr& format : formats) {
            if (format->startIdx() <= i && i < format->endIdx())
                attributes.insert(format->formatAttributes());
        }
        effect.append(attributes);
    }
    return effect;
}

// The same runs by range and attributes, order and identity aside.
bool sameRuns(const OptimizeFormats& a, const OptimizeFormats& b)
{
    // Sorting drops the order but keeps the count, so a run held twice on one side and once on the
    // other still makes the arrays differ.
    QStringList left = texts(a);
    QStringList right = texts(b);
    left.sort();
    right.sort();
    return left == right;
}

} // namespace

TEST(VTLContentTextFormatListOptimize, Examples)
{
    const OptimizeFormats empty;
    EXPECT_TRUE(VTLContentTextFormatListOptimizeFormats(empty).isEmpty());
    // A lone run that needs no change comes back as the same object, and null is accepted for both
    // tables.
    const OptimizeFormats one{run(0, 4, {{"a", 1}})};
    EXPECT_EQ(VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(one, nullptr, nullptr).first(), one.first());

    // Each case pins one rule. In "touching", bold holds on [0, 5) and [5, 9), so it is joined
    // into [0, 9), and the second run is left with italic alone on [5, 9). Overlapping runs are
    // not joined even when their values are equal.
    struct Case
    {
        const char* name;
        OptimizeFormats input;
        QStringList expected;
    } cases[] = {
        {"same range", {run(0, 10, {{"fFontWeight", "bold"}}), run(0, 10, {{"fFontStyle", "italic"}})},
         {"[0, 10) {fFontStyle: italic, fFontWeight: bold}"}},
        {"touching", {run(0, 5, {{"fFontWeight", "bold"}}), run(5, 9, {{"fFontWeight", "bold"}, {"fFontStyle", "italic"}})},
         {"[0, 9) {fFontWeight: bold}", "[5, 9) {fFontStyle: italic}"}},
        {"overlapping equal values stay apart", {run(0, 6, {{"a", 1}}), run(3, 9, {{"a", 1}})},
         {"[0, 6) {a: 1}", "[3, 9) {a: 1}"}},
        {"flags without a face vanish", {run(0, 4, {{"fTempFontFaceUnrelatedToBox", true}, {"fFontWeight", "bold"}})},
         {"[0, 4) {fFontWeight: bold}"}},
        {"flags travel with the face",
         {run(0, 4, {{"fTempFontFaceUnrelatedToBox", true}, {"fTempFontInheritsBoxTraits", true}, {"fFontFace", "F"},
                     {"fFontSize", 9}})},
         {"[0, 4) {fFontFace: F, fFontSize: 9, fTempFontFaceUnrelatedToBox: true, fTempFontInheritsBoxTraits: true}"}},
        // Ranges that 32-bit packing could not tell apart, and one ending at 0.
        {"wide and empty ranges",
         {run(0, 0, {{"fixed-line-break", "yes"}}), run(5, (quint64(1) << 32) + 5, {{"a", 1}}),
          run((quint64(1) << 32) + 5, (quint64(1) << 32) + 9, {{"a", 2}})},
         {"[0, 0) {fixed-line-break: yes}", "[5, 4294967301) {a: 1}", "[4294967301, 4294967305) {a: 2}"}},
    };
    for (const Case& c : cases) {
        // Taken before the call, so that the last check of the loop can tell whether regrouping
        // altered the given runs in place.
        const QStringList given = texts(c.input);
        const OptimizeFormats output = VTLContentTextFormatListOptimizeFormats(c.input);
        EXPECT_EQ(texts(output), c.expected) << c.name;
        // An output run of a given run's range and attributes is that run; every other is new, and
        // the given runs are left as they were.
        for (const VTLContentTextFormatPtr& format : output) {
            // An index of -1 means that no given run reads like this output run, so it must differ
            // from all the given objects. In "touching" neither output text occurs in the input,
            // so both outputs must be new runs.
            const int same = given.indexOf(text(*format));
            for (int i = 0; i < c.input.size(); ++i) {
                if (i == same)
                    EXPECT_EQ(format, c.input.at(i)) << c.name;
                else if (same < 0)
                    EXPECT_NE(format, c.input.at(i)) << c.name;
            }
        }
        EXPECT_EQ(texts(c.input), given) << c.name;
    }
}

TEST(VTLContentTextFormatListOptimize, RegroupingKeepsTheFormattingOfRandomRuns)
{
    // One pair of tables serves every group, as in a collapse.
    const VTLContentTextFormatListScratchDictionaryRef entries = VTLContentTextFormatListOptimizeCreateScratchDictionaryRef();
    // Both tables live through all 300 rounds, so entries left over from one call would show up as
    // wrong runs in a later one.
    const VTLContentTextFormatListReduceDictionaryRef ranges = VTLContentTextFormatListOptimizeCreateReduceDictionaryRef();
    // The fixed seed gives the same runs each time, so a round number in a failure message can be
    // reproduced.
    QRandomGenerator random(25);
    const QStringList keys{"fFontWeight", "fFontStyle", "fColor", "fFontSize", "paragraph-wrapped"};
    const quint64 length = 40;
    for (int round = 0; round < 300; ++round) {
        OptimizeFormats input;
        const int count = 1 + random.bounded(12);
        while (input.size() < count) {
            const quint64 start = random.bounded(int(length));
            // The added length is 0 to 14, so empty runs occur, and the end is capped at 40.
            const quint64 end = qMin(length, start + random.bounded(15));
            QVariantMap attributes;
            for (const QString& key : keys) {
                // Each key is present one time in three and draws from six values, three strings
                // and three numbers. So small a pool makes equal values on touching runs frequent,
                // which is what regrouping has to join.
                if (random.bounded(3) == 0)
                    attributes.insert(key, random.bounded(2) ? QVariant(key + QString::number(random.bounded(3))) : QVariant(random.bounded(3)));
            }
            if (attributes.isEmpty())
                continue;
            // No two overlapping runs may give one key different values.
            const VTLContentTextFormatPtr candidate = run(start, end, attributes);
            // Without this rule the effect on a shared character would depend on run order, and
            // regrouping could not be compared by union. Runs that merely touch may disagree: [0,
            // 5) and [5, 9) pass the range test as separate.
            const bool conflicts = std::any_of(input.begin(), input.end(), [&](const VTLContentTextFormatPtr& other) {
                if (other->endIdx() <= start || other->startIdx() >= end)
                    return false;
                for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
                    const auto theirs = other->formatAttributes().constFind(it.key());
                    if (theirs != other->formatAttributes().constEnd()
                        && !VTLContentTextFormatValuesEqual(theirs.value(), it.value()))
                        return true;
                }
                return false;
            });
            if (!conflicts)
                input.append(candidate);
        }
        VTLContentTextFormatArraySort(input);
        const OptimizeFormats output =
            VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(input, entries.get(), ranges.get());
        // This compares covered characters only, so it says nothing about what becomes of empty
        // runs.
        ASSERT_EQ(effectPerCharacter(output, length), effectPerCharacter(input, length))
            << "round " << round << ": " << texts(input).join(" ").toStdString() << " -> "
            << texts(output).join(" ").toStdString();
        QSet<QPair<quint64, quint64>> seen;
        for (const VTLContentTextFormatPtr& format : output) {
            const QPair<quint64, quint64> range{format->startIdx(), format->endIdx()};
            // Runs of one range must have been merged, so a range may occur only once in the
            // output.
            EXPECT_FALSE(seen.contains(range)) << "round " << round;
            seen.insert(range);
        }
        EXPECT_TRUE(std::is_sorted(output.begin(), output.end(), VTLContentTextFormatListCFComparatorToSortFormatsByStartIndex));
        // The check a collapse makes instead of regrouping agrees with regrouping, before and after.
        EXPECT_EQ(VTLContentTextFormatListOptimizeFormatsAreRegrouped(input, entries.get(), ranges.get()), sameRuns(input, output))
            << "round " << round << ": " << texts(input).join(" ").toStdString();
        // A second pass is not required to change nothing. What must hold is that the predicate
        // foretells whether it does.
        const OptimizeFormats twice = VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(output, entries.get(), ranges.get());
        EXPECT_EQ(VTLContentTextFormatListOptimizeFormatsAreRegrouped(output, entries.get(), ranges.get()), sameRuns(output, twice))
            << "round " << round;
    }
}

TEST(VTLContentTextFormatListOptimize, RegroupedFormCheck)
{
    const VTLContentTextFormatListScratchDictionaryRef entries = VTLContentTextFormatListOptimizeCreateScratchDictionaryRef();
    const VTLContentTextFormatListReduceDictionaryRef ranges = VTLContentTextFormatListOptimizeCreateReduceDictionaryRef();
    // The false cases are those regrouping would change: [0, 5) and [5, 9) with equal values would
    // become [0, 9), and a repeated range would be merged. Overlap with an equal value, as in
    // "apart", already counts as regrouped.
    const struct
    {
        const char* name;
        OptimizeFormats runs;
        bool regrouped;
    } cases[] = {
        {"apart", {run(0, 5, {{"a", 1}}), run(3, 9, {{"a", 1}, {"b", 2}})}, true},
        {"touching equal value", {run(0, 5, {{"a", 1}}), run(5, 9, {{"a", 1}})}, false},
        {"touching other values", {run(0, 5, {{"a", 1}}), run(5, 9, {{"a", 2}})}, true},
        {"one range twice", {run(0, 5, {{"a", 1}}), run(0, 5, {{"b", 1}})}, false},
        {"empty run", {run(0, 5, {})}, false},
        {"flag without a face", {run(0, 4, {{"fTempFontFaceUnrelatedToBox", true}, {"a", 1}})}, false},
        {"flag with its face", {run(0, 4, {{"fTempFontFaceUnrelatedToBox", true}, {"fFontFace", "F"}})}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLContentTextFormatListOptimizeFormatsAreRegrouped(c.runs, entries.get(), ranges.get()), c.regrouped) << c.name;
}
