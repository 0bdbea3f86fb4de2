// The box's values, its stored form, alignment, the elements manager and guide lines.
#include "VTLContentTestSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentBoxAlignment.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLLineGuidesContainer.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLWebkitContent.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace VTLContentTest;

namespace {

// Registration comes before creation and is repeated for each box, so a test can run alone or in
// any order, and stored forms made from the box can be read back by class.
VTLContentBox::Ptr newBox()
{
    VTLContentRegisterClasses();
    return VTLModelObject::create<VTLContentBox>();
}

// Writes the same pasteboard type that the tests later hand to modelForPasteboardDictionary, so
// the two calls act as save and load of one format.
QJsonObject storedForm(const VTLModelObjectPtr& object)
{
    return object->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
}

} // namespace

TEST(VTLContentBoxTest, DefaultsOfANewBox)
{
    const VTLContentBox::Ptr box = newBox();
    EXPECT_EQ(box->frame(), QRectF(10, 10, 200, 200));
    EXPECT_EQ(box->opacity(), 1.0);
    EXPECT_EQ(box->boxBackgroundType(), 0u);
    EXPECT_EQ(box->boxBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(box->boxStrokeType(), 0u);
    EXPECT_EQ(box->boxStrokeWidth(), 2.0);
    EXPECT_TRUE(VTLCSSBoxEqualToBox(box->boxContentBorder(), VTLCSSBoxZero));
    EXPECT_TRUE(box->value(kVTLInspectorLinkEditableKey).toBool());
    EXPECT_FALSE(box->linkActive());
    EXPECT_EQ(box->linkURL(), QString(QLatin1String("")));
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(box->value(kVTLInspectorMetricsSizeHeightKey).toDouble(), 200.0);
    // The original size has its own default of 300 and does not follow the frame, whose width is
    // 200 here.
    EXPECT_EQ(box->value(kVTLInspectorMetricsOriginalSizeWidthKey).toDouble(), 300.0);
    EXPECT_FALSE(box->isSecondaryBox());
    EXPECT_EQ(box->secondaryBox(), nullptr);
    EXPECT_EQ(box->description(), QStringLiteral("<VTLContentBox:{identifier = %1}>").arg(box->identifier()));
    // A plain box has only the Arrange tab; the subclasses in the next test put their own tab in
    // front of it.
    EXPECT_EQ(box->tabItems(), QList<quint64>({kVTLInspectorItemTypeArrange}));
    EXPECT_EQ(box->nameForTabItem(kVTLInspectorItemTypeArrange), QStringLiteral("Arrange"));
    EXPECT_FALSE(box->possibleInspectorBindings().value(kVTLInspectorMetricsRotationAngleKey).toBool());
    // The hidden flag is tracked for undo but is not offered as an inspector binding, so the two
    // lists must not be treated as one.
    EXPECT_FALSE(box->possibleInspectorBindings().contains(kVTLInspectorMetricsHiddenKey));
    EXPECT_TRUE(box->inspectorKeysForUndoTracking().value(kVTLInspectorMetricsHiddenKey).toBool());
}

// Every box's own inspector tab is named from the string tables, never by its raw key.
TEST(VTLContentBoxTest, TabNamesComeFromTheStringTables)
{
    VTLContentRegisterClasses();
    struct Case
    {
        // Held through the common base class, so one loop can check boxes of six different
        // classes.
        VTLContentElement::Ptr box;
        quint64 item;
        const char* name;
    };
    const QList<Case> cases{
        {VTLModelObject::create<VTLContentImageBox>(), kVTLInspectorItemTypeImageBox, "Image"},
        {VTLModelObject::create<VTLContentWidgetBox>(), kVTLInspectorItemTypeWidgetBox, "Widget"},
        {VTLModelObject::create<VTLContentSlideShowBox>(), kVTLInspectorItemTypeSlideshowBox, "Slideshow"},
        {VTLModelObject::create<VTLContentSubarticleBox>(), kVTLInspectorItemTypeSubarticleBox, "Subarticle"},
        {VTLModelObject::create<VTLContentShapeBox>(), kVTLInspectorItemTypeShapeBox, "Shape"},
        {VTLModelObject::create<VTLContentLineBox>(), kVTLInspectorItemTypeLineBox, "Line"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // QList::value gives 0 for an empty list, so a box without tabs fails the comparison
        // instead of reading out of range.
        EXPECT_EQ(c.box->tabItems().value(0), c.item);
        EXPECT_EQ(c.box->nameForTabItem(c.item), QString::fromLatin1(c.name));
        EXPECT_EQ(c.box->nameForTabItem(kVTLInspectorItemTypeArrange), QStringLiteral("Arrange"));
    }
}

// Each change starts from the default frame, (10, 10) with size 200 x 200, and proportions of 1.
// Both the resulting frame and the stored proportions are checked, because some changes affect one
// without the other.
TEST(VTLContentBoxTest, FrameArithmetic)
{
    struct Case
    {
        const char* name;
        std::function<void(VTLContentBox&)> change;
        QRectF frame;
        double proportions;
    };
    // In the offset case the box would span 10.4 to 210.4. The smallest whole-number span that
    // contains it is 10 to 211, so the origin becomes 10 and the width 201.
    const QList<Case> cases{
        {"constrained width then height",
         [](VTLContentBox& b) {
             // Proportions are width divided by height, so 1.5 stands for a box half as wide again
             // as it is high.
             b.setValue(kVTLInspectorMetricsProportionsXYKey, 1.5);
             // The qualified call bypasses the box's own handling of this key, which takes new
             // proportions from the current frame. Going through the box would replace the 1.5
             // just set with 200 / 200 = 1.
             b.VTLContentElement::setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
             b.setValue(kVTLInspectorMetricsSizeWidthKey, 300);
             // The height follows the width: 300 / 1.5 = 200. Setting the height to 100 next works
             // the other way round and gives a width of 100 * 1.5 = 150.
             EXPECT_EQ(b.frame().height(), 200);
             b.setValue(kVTLInspectorMetricsSizeHeightKey, 100);
         },
         QRectF(10, 10, 150, 100), 1.5},
        {"offset 10.4 rounds the origin down and the far edge up",
         [](VTLContentBox& b) { b.setValue(kVTLInspectorMetricsOffsetXKey, 10.4); }, QRectF(10, 10, 201, 200), 1.0},
        {"zero frame keeps proportions 0",
         [](VTLContentBox& b) {
             b.setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 0, 0));
             // Switching the constraint on derives the proportions from the frame, and 0 / 0 must
             // end as 0 rather than not-a-number. In the next case the frame also becomes zero,
             // but the constraint is untouched and the proportions stay 1.
             b.setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
         },
         QRectF(), 0.0},
        {"a width of 0 stores the zero rectangle",
         [](VTLContentBox& b) { b.setValue(kVTLInspectorMetricsFrameKey, QRectF(5, 5, 0, 40)); }, QRectF(), 1.0},
        {"a constrained width with proportions 0 keeps the height",
         [](VTLContentBox& b) {
             // With proportions of 0 there is no height to derive, since 50 / 0 is not finite. The
             // width is taken and the height stays at 200.
             b.setValue(kVTLInspectorMetricsProportionsXYKey, 0.0);
             b.VTLContentElement::setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
             b.setValue(kVTLInspectorMetricsSizeWidthKey, 50);
         },
         QRectF(10, 10, 50, 200), 0.0},
        {"a number that is not finite changes nothing",
         [](VTLContentBox& b) { b.setValue(kVTLInspectorMetricsOffsetYKey, qInf()); }, QRectF(10, 10, 200, 200), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new box for each case keeps the proportions and the constraint flag of one case from
        // reaching the next.
        const VTLContentBox::Ptr box = newBox();
        c.change(*box);
        EXPECT_EQ(box->frame(), c.frame);
        EXPECT_DOUBLE_EQ(box->value(kVTLInspectorMetricsProportionsXYKey).toDouble(), c.proportions);
    }
}

TEST(VTLContentBoxTest, StoredFormRoundTrip)
{
    const VTLContentBox::Ptr box = newBox();
    // Set to a value other than the default, so that its absence from the stored form and the
    // false read back later show that the flag is not saved.
    box->setValue(kVTLInspectorMetricsHiddenKey, true);
    box->setValue(kVTLInspectorBoxContentBorderWidthKey, QVariant::fromValue(VTLCSSBoxMake(1, 2, 3, 4)));
    const QJsonObject stored = storedForm(box);
    EXPECT_EQ(stored.value(QStringLiteral("frame")).toString(), QStringLiteral("{{10, 10}, {200, 200}}"));
    EXPECT_EQ(stored.value(QStringLiteral("boxContentBorder")).toString(), QStringLiteral("cssbox(1.00,2.00,3.00,4.00)"));
    EXPECT_EQ(stored.value(QStringLiteral("boxBackgroundColor2")).toString(), QStringLiteral("#000000"));
    // The offset is left out because the frame already holds it; the hidden flag and the original
    // size are not written either.
    for (const char* key : {"hidden", "metricsOriginalSizeWidth", "metricsOriginalSizeHeight", "metricsOffsetX"})
        EXPECT_FALSE(stored.contains(QLatin1String(key))) << key;

    struct Case
    {
        QString text;
        QRectF frame;
    };
    // Both the nested and the flat notation are accepted, and fractions grow outwards to whole
    // numbers: x from 1.5 to 31.5 becomes 1 to 32, a width of 31, and y from -2.25 to -1.75
    // becomes -3 to -1, a height of 2. 9007199254740993 is 2^53 + 1, which a double cannot hold,
    // so it reads as 9007199254740992. Text without four numbers gives the zero rectangle.
    for (const Case& c : QList<Case>{{QStringLiteral("{{10, 10}, {200, 200}}"), QRectF(10, 10, 200, 200)},
                                     {QStringLiteral("{10,10,200,200}"), QRectF(10, 10, 200, 200)},
                                     {QStringLiteral("{1.5, 2, 30, 40.2}"), QRectF(1, 2, 31, 41)},
                                     {QStringLiteral("{-1.5, -2.25, 1, 0.5}"), QRectF(-2, -3, 2, 2)},
                                     // Origins far beyond 2^53 keep the box's size.
                                     {QStringLiteral("{{1e+20, -1e+300}, {100, 50}}"), QRectF(1e20, -1e300, 100, 50)},
                                     {QStringLiteral("{{9007199254740993, 0.5}, {100, 50}}"),
                                      QRectF(9007199254740992.0, 0, 100, 51)},
                                     {QStringLiteral("{1, 2, 3}"), QRectF()},
                                     {QStringLiteral("garbage"), QRectF()}}) {
        QJsonObject dictionary = stored;
        dictionary.insert(QStringLiteral("frame"), c.text);
        // Only two of the four numbers are given. The border must then read as zero, not as a
        // half-filled box or the 1, 2, 3, 4 stored before.
        dictionary.insert(QStringLiteral("boxContentBorder"), QStringLiteral("cssbox(1, 2)"));
        // The reader returns the base type; the cast gives null for a failed read or a different
        // class, which the assertion catches before the pointer is used.
        const auto read = std::dynamic_pointer_cast<VTLContentBox>(
            VTLModelObject::modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType));
        ASSERT_TRUE(read) << qPrintable(c.text);
        EXPECT_EQ(read->frame(), c.frame) << qPrintable(c.text);
        // What is written reads back as the same frame, so a second save writes the same text.
        const QJsonObject written = storedForm(read);
        const auto reread = std::dynamic_pointer_cast<VTLContentBox>(
            VTLModelObject::modelForPasteboardDictionary(written, kVTLGenericModelObjectPasteboardType));
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->frame(), c.frame) << qPrintable(written.value(QStringLiteral("frame")).toString());
        // Comparing the text as well catches small drift that QRectF's approximate equality would
        // let through.
        EXPECT_EQ(storedForm(reread).value(QStringLiteral("frame")), written.value(QStringLiteral("frame")));
        EXPECT_FALSE(read->isHidden());
        EXPECT_TRUE(VTLCSSBoxEqualToBox(read->boxContentBorder(), VTLCSSBoxZero));
    }
}

// Numbers no file can hold back (not finite, or frames whose far edges overflow) are refused where
// they enter the box: it keeps its values, and its stored form reads back to the same box.
TEST(VTLContentBoxTest, NumbersThatCannotBeStoredAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each case is a single write through setValue, so the refusal is tested at the key where the
    // number comes in.
    struct Case
    {
        const char* name;
        QString key;
        QVariant value;
    };
    // In the huge frame each number is finite, but the far edge 1e308 + 1e308 overflows a double,
    // whose largest value is about 1.8e308. The frame beyond the bound does not overflow, so it
    // tests the limit itself. The width and offset cases reach the frame through a single
    // component.
    const QList<Case> cases{
        {"huge frame", kVTLInspectorMetricsFrameKey, QRectF(1e308, 0, 1e308, 10)},
        {"frame beyond the bound", kVTLInspectorMetricsFrameKey, QRectF(0, 0, 2 * kVTLContentBoxLargestFrameCoordinate, 10)},
        {"infinite frame", kVTLInspectorMetricsFrameKey, QRectF(0, 0, inf, 10)},
        {"not-a-number frame", kVTLInspectorMetricsFrameKey, QRectF(nan, 0, 10, 10)},
        {"huge width", kVTLInspectorMetricsSizeWidthKey, 1e308},
        {"infinite offset", kVTLInspectorMetricsOffsetXKey, -inf},
        {"not-a-number opacity", kVTLInspectorMetricsOpacityKey, nan},
        {"infinite opacity", kVTLInspectorMetricsOpacityKey, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VTLContentBox::Ptr box = newBox();
        // 0.5 differs from the default of 1, so a refused write that reset the opacity instead of
        // keeping it would be noticed.
        box->setValue(kVTLInspectorMetricsOpacityKey, 0.5);
        const QJsonObject before = storedForm(box);
        box->setValue(c.key, c.value);
        EXPECT_EQ(box->frame(), QRectF(10, 10, 200, 200));
        EXPECT_EQ(box->opacity(), 0.5);
        // Comparing the whole stored form also shows that a refused write leaves no trace under
        // another key.
        EXPECT_EQ(storedForm(box), before);
        const auto read = std::dynamic_pointer_cast<VTLContentBox>(
            VTLModelObject::modelForPasteboardDictionary(storedForm(box), kVTLGenericModelObjectPasteboardType));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->frame(), box->frame());
    }
    // A frame read from a file beyond the bound is refused too: the box keeps its default frame.
    QJsonObject stored = storedForm(newBox());
    // This replaces the frame text directly, so the number arrives through the reader and not
    // through setValue.
    stored.insert(QStringLiteral("frame"), QStringLiteral("{{1e308, 0}, {1e308, 10}}"));
    const auto read = std::dynamic_pointer_cast<VTLContentBox>(
        VTLModelObject::modelForPasteboardDictionary(stored, kVTLGenericModelObjectPasteboardType));
    // One unusable value must not cost the whole object: the box is still created.
    ASSERT_TRUE(read);
    EXPECT_TRUE(VTLContentBoxFrameIsStorable(read->frame()));
}

TEST(VTLContentBoxTest, VtlRectFrameAndDependentKeys)
{
    const VTLContentBox::Ptr box = newBox();
    // Declared before the observations, so it is destroyed after them and the callbacks never hold
    // a reference to a dead list.
    QStringList reported;
    std::vector<VTLKeyValueObservation> observations;
    // The key is captured by value because the list being looped over is gone once the loop ends,
    // while the callbacks run later.
    for (const QString& key : {kVTLInspectorMetricsOffsetXKey, kVTLContentBoxVtlFrameRectKey, kVTLInspectorMetricsFrameKey})
        observations.push_back(box->observe(key, [&reported, key](const VTLKeyValueChange&) { reported.append(key); }));

    box->setVtlRectFrame(VTLRectMake(10, 10, 200, 200, 0));
    EXPECT_TRUE(reported.isEmpty());  // its own rectangle changes nothing

    // A single write to the offset must reach observers of the whole frame and of the rectangle
    // too, as both are derived from it. The checks ask whether a key was reported, not how often.
    box->setValue(kVTLInspectorMetricsOffsetXKey, 40);
    EXPECT_TRUE(reported.contains(kVTLInspectorMetricsOffsetXKey));
    EXPECT_TRUE(reported.contains(kVTLContentBoxVtlFrameRectKey));
    EXPECT_TRUE(reported.contains(kVTLInspectorMetricsFrameKey));

    // The horizontal span 0.5 to 20.5 grows to 0 to 21, which gives the width of 21; the vertical
    // span 1 to 31 is whole already.
    box->setVtlRectFrame(VTLRectMake(0.5, 1, 20, 30, 270));
    EXPECT_EQ(box->frame(), QRectF(0, 1, 21, 30));
    EXPECT_EQ(box->angle(), 270);
    // The angle goes in and comes out of angle() in degrees, but the returned rectangle carries
    // radians in the equivalent negative form: 270 - 360 = -90 degrees, which is -pi / 2.
    EXPECT_DOUBLE_EQ(box->vtlRectFrame().angle, -M_PI / 2);
    EXPECT_TRUE(box->hasSnappableAngle());
}

// ---- alignment ---------------------------------------------------------------------------

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own project and an
// empty undo history.
struct AlignFixture : ::testing::Test
{
    Project project;

    std::shared_ptr<VTLContentBox> place(const QRectF& frame, double angle = 0)
    {
        auto box = project.place<VTLContentBox>();
        // The set-up values must not become undo steps, since the tests check that nothing, or
        // exactly one step, can be undone. Registration has to be switched on again before
        // returning, or the alignment under test would not be recorded either.
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        box->setValue(kVTLInspectorMetricsRotationAngleKey, angle);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
};

} // namespace

TEST_F(AlignFixture, AlignsByTheRotatedOutline)
{
    struct Case
    {
        const char* name;
        quint64 mode;
        QRectF first, second;
        double secondAngle;
        QRectF expectedFirst, expectedSecond;
    };
    // The first box already reaches the outermost edge or spans the common centre, so it stays put
    // and only the second moves. Right: the edge is 10 + 100 = 110, so x = 110 - 20 = 90. Centre:
    // 50 - 20 / 2 = 40. Bottom: 100 - 20 = 80.
    const QList<Case> cases{
        {"left", kVTLContentBoxAlignLeft, {10, 0, 100, 10}, {50, 0, 20, 10}, 0, {10, 0, 100, 10}, {10, 0, 20, 10}},
        {"right", kVTLContentBoxAlignRight, {10, 0, 100, 10}, {50, 0, 20, 10}, 0, {10, 0, 100, 10}, {90, 0, 20, 10}},
        {"centre", kVTLContentBoxAlignCenter, {0, 0, 100, 10}, {10, 0, 20, 10}, 0, {0, 0, 100, 10}, {40, 0, 20, 10}},
        {"bottom", kVTLContentBoxAlignBottom, {0, 0, 10, 100}, {0, 5, 10, 20}, 0, {0, 0, 10, 100}, {0, 80, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = place(c.first), second = place(c.second, c.secondAngle);
        // The last argument says whether to record an undo step; false keeps these calls out of
        // the history that is checked at the end of the test.
        alignContentBoxesWithMode({first, second}, c.mode, false);
        EXPECT_EQ(first->frame(), c.expectedFirst);
        EXPECT_EQ(second->frame(), c.expectedSecond);
    }

    // A 45° box aligns to the top line by its highest corner: 100 x 100 about (150, 150) reaches
    // up to 150 - 70.7; the other box's top is 20.
    auto plain = place({0, 20, 50, 50});
    auto rotated = place({100, 100, 100, 100}, 45);
    alignContentBoxesWithMode({plain, rotated}, kVTLContentBoxAlignTop, false);
    // The outline's top is the smallest y of the four corners. After a rotation it can be any one
    // of them, so the search does not rely on their order.
    QPointF corners[4];
    VTLRectGetPoints(corners, rotated->vtlRectFrame());
    double top = corners[0].y();
    for (const QPointF& p : corners)
        top = qMin(top, p.y());
    EXPECT_NEAR(top, 20, 1.0);  // within the integral rounding of the frame
    // Alignment moves a box without turning it, and the plain box, whose top is the line itself,
    // does not move at all.
    EXPECT_EQ(rotated->angle(), 45);
    EXPECT_EQ(plain->frame(), QRectF(0, 20, 50, 50));

    // -30° is kept, stored in [0, 360).
    auto tilted = place({200, 0, 40, 40}, -30);
    // Only the position may change here; the angle reads as -30 + 360 = 330, compared with a
    // tolerance because it may pass through radians.
    alignContentBoxesWithMode({plain, tilted}, kVTLContentBoxAlignLeft, false);
    EXPECT_NEAR(tilted->angle(), 330, 1e-9);

    // Fewer than two boxes, or an unknown mode: nothing.
    alignContentBoxesWithMode({plain}, kVTLContentBoxAlignRight, true);
    // Both calls ask for an undo step with true, yet a call that moves nothing must not leave an
    // empty one behind.
    alignContentBoxesWithMode({plain, tilted}, 6, true);
    EXPECT_EQ(plain->frame(), QRectF(0, 20, 50, 50));
    // Ends the event loop turn before asking, so that a step closed only at the end of the turn
    // would be seen.
    endEventLoopIteration();
    EXPECT_FALSE(project.stream()->canUndo());
}

TEST_F(AlignFixture, OneUndoStepInTheBoxesOwnDocument)
{
    Project other;
    auto a = place({10, 0, 100, 10});
    auto b = place({50, 30, 20, 10});
    // Turned by 90 degrees about its centre (15, 65), the 30 x 10 box covers x from 10 to 20. The
    // outlines together still span 10 to 110, so the common centre is 60.
    auto c = place({0, 60, 30, 10}, 90);
    // Another open project is the current stream; the step still goes to the boxes' document.
    VTLChangeStream::lockCurrentChangeStream(other.stream());
    // The other project's stream is locked as current only around this call; it must be released
    // again or later edits would keep running under it.
    alignContentBoxesWithMode({a, b, c}, kVTLContentBoxAlignCenter, true);
    VTLChangeStream::unlockCurrentChangeStream();
    endEventLoopIteration();
    EXPECT_FALSE(other.stream()->canUndo());
    ASSERT_TRUE(project.stream()->canUndo());
    EXPECT_EQ(project.stream()->undoActionName(), QStringLiteral("Align Center"));
    EXPECT_EQ(b->frame(), QRectF(50, 30, 20, 10));  // centred already (60 = 10 + 100 / 2)
    EXPECT_EQ(a->frame(), QRectF(10, 0, 100, 10));
    // The centre is the same for the turned and the unturned box, so the frame's own centre can be
    // compared with 60.
    EXPECT_EQ(c->frame().center().x(), 60);
    project.stream()->undo();
    EXPECT_EQ(c->frame(), QRectF(0, 60, 30, 10));
    EXPECT_EQ(c->angle(), 90);
    // One undo brought everything back and nothing is left, so moving several boxes counts as a
    // single step.
    EXPECT_FALSE(project.stream()->canUndo());
}

// Inserts and deletes of boxes are undone in the boxes' own project, whichever project's stream is
// current: random steps over two projects leave each equal to a replay of its own steps.
TEST(VTLContentBoxUndoTest, InsertsAndDeletesGoToTheBoxesOwnProject)
{
    Project projects[2];
    // A model of one project's history. It starts with one state, the empty page, and current is
    // the index of the state now shown, which also equals the number of steps that can be undone.
    struct Replay
    {
        QList<QStringList> states{QStringList()};
        int current = 0;
    } replays[2];
    // Identifiers in child order are enough to compare a page with its model, as the steps only
    // insert and remove boxes.
    const auto identifiers = [](const Project& project) {
        QStringList list;
        for (const VTLModelObjectPtr& child : project.page->manager->children())
            list << child->identifier();
        return list;
    };
    // The fixed seed repeats the same steps on each run, so the step number in a failure message
    // can be reproduced. Plain remainders are used because the standard's distributions may give
    // different results between libraries.
    std::mt19937 random(20261215);
    for (int step = 0; step < 2000; ++step) {
        const int p = int(random() % 2);
        Project& project = projects[p];
        Replay& replay = replays[p];
        // Mostly the other project is the current one (its window in front), sometimes this one.
        VTLChangeStream::lockCurrentChangeStream(projects[random() % 4 ? 1 - p : p].stream());
        QStringList state = replay.states.at(replay.current);
        // A kind that is not possible now, such as undo with no history or a delete on an empty
        // page, falls through to an insert, so no step is wasted.
        const int kind = int(random() % 4);
        bool edited = true;
        if (kind == 0 && replay.current > 0) {
            project.stream()->undo();
            --replay.current;
            edited = false;
        } else if (kind == 1 && replay.current + 1 < replay.states.size()) {
            project.stream()->redo();
            ++replay.current;
            edited = false;
        } else if (kind == 2 && !state.isEmpty()) {
            const int index = int(random() % uint(state.size()));
            project.page->manager->removeChildAtIndex(index);
            state.removeAt(index);
        } else {
            auto box = VTLModelObject::create<VTLContentBox>();
            // One more than the size, so that a box can also be added after the last one.
            const int index = int(random() % uint(state.size() + 1));
            project.page->manager->insertChild(box, index);
            state.insert(index, box->identifier());
        }
        if (edited) {
            // A new edit after undoing discards the states that could be redone. With six states
            // and current at 3, states 0 to 3 are kept, the new one becomes state 4 and current
            // follows it.
            replay.states = replay.states.mid(0, replay.current + 1);
            replay.states << state;
            ++replay.current;
            // The stream keeps only so many steps.
            const int levels = project.stream()->levelsOfUndo();
            // When the stream drops its oldest step the model must do the same. With a limit of 3
            // and current at 4, the first state goes and current returns to 3, still pointing at
            // the same list. A limit of 0 means no trimming.
            if (levels > 0 && replay.current > levels) {
                replay.states.removeFirst();
                --replay.current;
            }
        }
        VTLChangeStream::unlockCurrentChangeStream();
        // Closes the undo group of this step, so that the next edit becomes a step of its own and
        // the counts below match.
        endEventLoopIteration();
        // Both projects are compared after each step, because an edit recorded in the wrong stream
        // shows up in the project that was not touched.
        for (int q = 0; q < 2; ++q) {
            ASSERT_EQ(identifiers(projects[q]), replays[q].states.at(replays[q].current)) << "step " << step << ", project " << q;
            ASSERT_EQ(projects[q].stream()->undoCount(), replays[q].current) << "step " << step << ", project " << q;
        }
    }
}

// ---- elements manager ----------------------------------------------------------------------

namespace {

// A page that provides web content.
class ProviderPage : public Page, public VTLWebkitContentProvider
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // A function-local static is built once, on first use, and names the parent descriptor and
        // the factory that creates the class by description.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestProviderPage"), &Page::staticClass(), [] { return std::make_shared<ProviderPage>(); }, {}, {}});
        return cls;
    }
    explicit ProviderPage(const VTLKeyValueClass& cls = staticClass()) : Page(cls) {}
    // Answers at once with no content; the test needs the page only as an owner that counts as a
    // provider.
    void vtlWebkitContentWithAttributes(const QVariantMap&, ReadyBlock ready) override { ready(std::nullopt); }
    quint64 width() const override { return 1024; }
    quint64 height() const override { return 768; }
};

class ProviderRecordingBox : public VTLContentBox
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestProviderRecordingBox"), &VTLContentBox::staticClass(),
            [] { return std::make_shared<ProviderRecordingBox>(); }, {}, {}});
        return cls;
    }
    explicit ProviderRecordingBox(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}
    // Keeps each call in order, null included, so the tests can tell a missing call from a call
    // that reports the loss of the provider.
    void contentElementDidMoveToContainerProvider(const VTLModelObjectPtr& provider) override { providers.append(provider); }
    QList<VTLModelObjectPtr> providers;
};

} // namespace

TEST(VTLContentElementsManagerTest, AnnouncesElementsAndTellsThemTheirPage)
{
    Project project;
    ProviderPage::staticClass();
    ProviderRecordingBox::staticClass();
    auto page = VTLModelObject::create<ProviderPage>();
    page->setDocument(project.document);
    auto manager = VTLModelObject::create<VTLContentElementsManager>();
    EXPECT_TRUE(manager->isSubtreeManager());
    EXPECT_TRUE(manager->automaticallyTracksChildrenForUndo());
    manager->setDocument(project.document);

    // A new owner reaches nested elements at every depth.
    auto outer = VTLModelObject::create<ProviderRecordingBox>();
    auto inner = VTLModelObject::create<ProviderRecordingBox>();
    outer->appendChild(inner);
    // Switched off only for this append, so that building the tree leaves no undo step.
    VTLChangeStream::disableUndoRegistrationGlobally();
    manager->appendChild(outer);
    VTLChangeStream::enableUndoRegistrationGlobally();
    EXPECT_TRUE(outer->providers.isEmpty());  // no owner yet
    // Setting the owner after the elements are in place must still reach them, the nested one
    // included, and exactly once each.
    manager->setManagedSubtreeOwner(page);
    page->manager = nullptr;
    EXPECT_EQ(outer->providers, QList<VTLModelObjectPtr>({page}));
    EXPECT_EQ(inner->providers, QList<VTLModelObjectPtr>({page}));

    // Both observers add to this one list, so its order shows additions and removals as they were
    // posted.
    QList<VTLNotification> seen;
    VTLNotificationCenter& centre = VTLNotificationCenter::defaultCenter();
    auto added = centre.addObserver(VTLDidAddContentElementNotification, nullptr, [&](const VTLNotification& n) { seen << n; });
    auto removed = centre.addObserver(VTLDidRemoveContentElementNotification, nullptr, [&](const VTLNotification& n) { seen << n; });
    auto box = VTLModelObject::create<ProviderRecordingBox>();
    manager->appendChild(box);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].name, VTLDidAddContentElementNotification);
    // The notification carries its sender as a plain address, so identity is compared and not
    // content.
    EXPECT_EQ(seen[0].object, static_cast<const void*>(box.get()));
    EXPECT_EQ(VTLObjectFromVariant(seen[0].userInfo.value(VTLDidAddContentElementNotificationDocumentKey)), project.document);
    EXPECT_EQ(VTLObjectFromVariant(seen[0].userInfo.value(VTLDidAddContentElementNotificationOwnerKey)), page);
    EXPECT_EQ(VTLObjectFromVariant(seen[0].userInfo.value(VTLDidAddContentElementNotificationElementsManagerKey)), manager);
    // An element added while an owner is set learns its provider from the append itself, without
    // the owner being set again.
    EXPECT_EQ(box->providers, QList<VTLModelObjectPtr>({page}));
    EXPECT_EQ(box->contentElementContainer(), page);

    manager->removeChild(box);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].name, VTLDidRemoveContentElementNotification);
    EXPECT_EQ(seen[1].object, static_cast<const void*>(box.get()));
    // The owner is still named in the removal notice, while the element is told null as its new
    // provider.
    EXPECT_EQ(VTLObjectFromVariant(seen[1].userInfo.value(VTLDidRemoveContentElementNotificationOwnerKey)), page);
    EXPECT_EQ(box->providers, QList<VTLModelObjectPtr>({page, nullptr}));

    // Without an owner: no provider messages, no "owner" key.
    auto lone = VTLModelObject::create<VTLContentElementsManager>();
    lone->setDocument(project.document);
    auto orphan = VTLModelObject::create<ProviderRecordingBox>();
    lone->appendChild(orphan);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_FALSE(seen[2].userInfo.contains(VTLDidAddContentElementNotificationOwnerKey));
    EXPECT_TRUE(orphan->providers.isEmpty());
    EXPECT_TRUE(manager->vtlEmittedDomNodesAndStylesForDocument({}, {}).domElements.isEmpty());
    // The manager emits nothing of its own, only its direct children: outer is left after the
    // removal, and inner belongs to outer.
    EXPECT_EQ(manager->vtlEmittedDomChildren().size(), 1);
}

TEST(VTLContentElementsManagerTest, GuideLineDictionary)
{
    // The four arguments are identifier, orientation, colour and position. Each is read back
    // through its own key, which would reveal two values being swapped.
    const QVariantMap line = VTLGuideLinesContainerMakeLineDictionary(QStringLiteral("g1"), 1, Qt::red, 120.5);
    EXPECT_EQ(line.size(), 4);
    EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictIdentifierKey).toString(), QStringLiteral("g1"));
    EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), 120.5);
    EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictOrientationKey).toULongLong(), 1u);
    EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictColorKey).value<QColor>(), QColor(Qt::red));
}
