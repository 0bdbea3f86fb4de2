// A collapsed list made straight from runs read in one go (collapsedListOfRuns) against the list
// made the long way, create(runs) then collapsedList(): the same runs, in the same order, with the
// same attributes.
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatKeys.h"

#include "VTLTextTestSupport.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

using Runs = QList<VTLContentTextFormatPtr>;

// Fresh copies: each way gets runs nothing else holds.
VTLContentTextFormatRunArray freshRuns(const Runs& runs)
{
    VTLContentTextFormatRunArray copies;
    for (const VTLContentTextFormatPtr& format : runs)
        copies.push_back(format->copy());
    return copies;
}

QStringList collapsedTheLongWay(const Runs& runs)
{
    Runs copies;
    for (const VTLContentTextFormatPtr& format : runs)
        copies.append(format->copy());
    VTLContentTextFormatListPtr list = VTLContentTextFormatList::create(copies);
    list->sortFormatsByStartIndex();
    list->collapsedList();
    return texts(list->formats());
}

// Paragraphs touching one another over the whole text (some empty, some with paragraph values),
// character runs of a few styles in ranges that run across paragraph ends, nested runs over the
// start of a paragraph, runs of a paragraph's own range; now and then an empty or zero-length run.
Runs storyLikeRuns(QRandomGenerator& random, quint64 length)
{
    static const QList<QVariantMap> styles{
        {{kVTLContentTextFormatFontSize, 19}},
        {{kVTLContentTextFormatFontSize, 15}, {kVTLContentTextFormatColor, QStringLiteral("#1428c8")}},
        {{kVTLContentTextFormatFontWeight, QStringLiteral("bold")}, {kVTLContentTextFormatFontStyle, QStringLiteral("normal")}},
        {{kVTLContentTextFormatFontSize, 15}},
        {{kVTLContentTextFormatColor, QStringLiteral("#99ff00")}, {kVTLContentTextFormatFontSize, 15}},
        {{kVTLContentTextFormatDecoration, QStringLiteral("underline")}},
    };
    Runs runs;
    quint64 start = 0;
    int paragraph = 0;
    while (start < length) {
        const quint64 end = qMin(length, start + 1 + quint64(random.bounded(30)));
        QVariantMap attributes{{kVTLContentTextFormatParagraphWrapped, QStringLiteral("P%1").arg(paragraph++)}};
        if (end - start == 1)
            attributes.insert(kVTLContentTextFormatParagraphEmpty, kVTLContentTextFormatYES);
        if (random.bounded(3) == 0)
            attributes.insert(kVTLContentTextFormatAlignment, random.bounded(2) ? QStringLiteral("left") : QStringLiteral("center"));
        if (random.bounded(4) == 0)
            attributes.insert(kVTLContentTextFormatFontWeight, QStringLiteral("bold"));
        runs.append(run(start, end, attributes));
        if (random.bounded(3) == 0)  // a nested style over the paragraph's start
            runs.append(run(start, qMin(end, start + 1 + quint64(random.bounded(8))), styles.at(2)));
        if (random.bounded(6) == 0)  // a run of the paragraph's own range
            runs.append(run(start, end, styles.at(random.bounded(styles.size()))));
        start = end;
    }
    start = 0;
    while (start < length) {
        const quint64 end = qMin(length, start + quint64(random.bounded(25)));
        runs.append(run(start, end, random.bounded(10) == 0 ? QVariantMap() : styles.at(random.bounded(styles.size()))));
        start = end + (random.bounded(8) == 0 ? 1 : 0);
    }
    // Read in list order, as a story's runs come.
    VTLContentTextFormatArraySort(runs);
    return runs;
}

} // namespace

TEST(VTLContentTextFormatListCollapsedRuns, GivesTheListTheLongWayGives)
{
    const QString kPara = kVTLContentTextFormatParagraphWrapped;
    const QString kBold = kVTLContentTextFormatFontWeight;
    const QString kAlign = kVTLContentTextFormatAlignment;
    struct Case
    {
        const char* name;
        Runs runs;
    };
    QList<Case> cases{
        {"none", {}},
        {"one paragraph", {run(0, 6, {{kPara, "P"}})}},
        {"touching equal runs", {run(0, 5, {{kBold, "bold"}}), run(5, 9, {{kBold, "bold"}})}},
        {"a zero-length run and an empty one", {run(3, 3, {{kBold, "bold"}}), run(0, 9, {}), run(0, 9, {{kAlign, "left"}})}},
        {"a run of a paragraph's range joins it", {run(0, 4, {{kPara, "P"}}), run(0, 4, {{kBold, "bold"}})}},
        {"a value handed out of a paragraph joins an earlier run",
         {run(0, 5, {{kPara, "P0"}, {kAlign, "right"}}), run(4, 5, {{kBold, "bold"}}),
          run(5, 9, {{kPara, "P1"}, {kAlign, "left"}, {kBold, "bold"}}), run(9, 10, {{kBold, "bold"}}),
          run(9, 16, {{kPara, "P2"}, {kAlign, "right"}})}},
        {"unsorted, running backwards", {run(9, 4, {{kBold, "bold"}}), run(5, 9, {{kPara, "P"}}), run(0, 5, {{kPara, "Q"}})}},
    };
    QRandomGenerator random(106);
    for (int story = 0; story < 60; ++story)
        cases.append({"a story", storyLikeRuns(random, 20 + quint64(random.bounded(400)))});
    for (const Case& c : cases) {
        const QStringList expected = collapsedTheLongWay(c.runs);
        const VTLContentTextFormatListPtr list = VTLContentTextFormatList::collapsedListOfRuns(freshRuns(c.runs));
        ASSERT_EQ(texts(list->formats()), expected) << c.name << ": " << texts(c.runs).join(" ").toStdString();
        EXPECT_EQ(list->numFormats(), expected.size()) << c.name;
        // Already collapsed: collapsing it again changes nothing, as for the list made the long way.
        list->collapsedList();
        EXPECT_EQ(texts(list->formats()), expected) << c.name;
        // Runs others hold (a merge's) give the same list and stay as they were.
        const VTLContentTextFormatRunArray held = freshRuns(c.runs);
        const QStringList heldBefore = texts(Runs(held.cbegin(), held.cend()));
        const VTLContentTextFormatListPtr shared = VTLContentTextFormatList::collapsedListOfRuns(held, true);
        EXPECT_EQ(texts(shared->formats()), expected) << c.name << ", runs held by others";
        EXPECT_EQ(texts(Runs(held.cbegin(), held.cend())), heldBefore) << c.name << ", runs held by others";
    }
}
