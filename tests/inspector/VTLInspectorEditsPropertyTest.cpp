// Random inspector edits of several kinds of boxes, from fixed seeds: values in range, out of
// range, absurd and no numbers at all, with undo and redo between them. After every step each
// box holds only what it may store; undoing everything gives every box back as it was.
#include "inspector/VTLInspectorTestSupport.h"

#include "content/VTLContentWidgetBox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <random>

using namespace VTLInspectorTest;

namespace {

using EditsProperty = InspectorFixture;

// One editable key with its ordinary interval. randomValue draws from between low and high and
// uses their distance to overshoot, so low must lie below high.
struct KeyRange
{
    QString key;
    double low, high;  // what a user types within the field
};

// The list is a function-local static handed out by reference, so the KeyRange reference held
// during a step stays valid.
const QList<KeyRange>& editedKeys()
{
    static const QList<KeyRange> keys{
        {kVTLInspectorMetricsOffsetXKey, -500, 2000},  {kVTLInspectorMetricsOffsetYKey, -500, 2000},
        {kVTLInspectorMetricsSizeWidthKey, 1, 1000},   {kVTLInspectorMetricsSizeHeightKey, 1, 1000},
        {kVTLInspectorMetricsOpacityKey, 0, 1},        {kVTLInspectorBoxStrokeWidthKey, 0, 100},
        {kVTLInspectorMetricsRotationAngleKey, -360, 360},
    };
    return keys;
}

// Picks one of four kinds of value with equal chance: in range, just outside, absurd, or no
// number. The in-range value is drawn before the switch, so it uses up random numbers whichever
// kind is returned; moving it would change what every seed produces.
QVariant randomValue(std::mt19937& random, const KeyRange& range)
{
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const double within = std::uniform_real_distribution<double>(range.low, range.high)(random);
    switch (pick(4)) {
    case 0:
        return within;
    case 1: {  // just out of range, either side
        // The overshoot is one to five whole spans. For opacity, 0 to 1, that gives 2 to 6 above
        // or -5 to -1 below; for the stroke width, 0 to 100, it gives 200 to 600 or -500 to -100.
        const double span = range.high - range.low;
        return pick(2) ? range.high + span * (1 + pick(5)) : range.low - span * (1 + pick(5));
    }
    case 2: {
        static const double absurd[] = {1e308, -1e308, 1e300, -1e16, 1e16, 5e-324, -0.0};
        return absurd[pick(int(std::size(absurd)))];
    }
    default: {
        const QVariant notNumbers[] = {QStringLiteral("abc"), QStringLiteral(""), QVariant(), QVariant(QColor(Qt::red)),
                                       QVariant(QStringList{QStringLiteral("1")})};
        return notNumbers[pick(int(std::size(notNumbers)))];
    }
    }
}

// What a box may hold, whoever wrote it.
void expectWithinBounds(const VTLContentBox& box, const std::string& where)
{
    const QRectF frame = box.frame();
    EXPECT_TRUE(VTLContentBoxFrameIsStorable(frame)) << where;
    EXPECT_LE(std::fabs(frame.x()), kVTLContentBoxLargestFrameCoordinate) << where;
    EXPECT_LE(std::fabs(frame.y()), kVTLContentBoxLargestFrameCoordinate) << where;
    EXPECT_GE(frame.width(), 1) << where;
    EXPECT_GE(frame.height(), 1) << where;
    const double opacity = box.value(kVTLInspectorMetricsOpacityKey).toDouble();
    // Written as two comparisons joined by "and", so a NaN fails too, since it compares false with
    // everything.
    EXPECT_TRUE(opacity >= 0 && opacity <= 1) << where << " opacity " << opacity;
    const double stroke = box.value(kVTLInspectorBoxStrokeWidthKey).toDouble();
    EXPECT_TRUE(stroke >= 0 && stroke <= kVTLContentBoxLargestStrokeWidth) << where << " stroke " << stroke;
    EXPECT_TRUE(std::isfinite(box.value(kVTLInspectorMetricsRotationAngleKey).toDouble())) << where;
}

QJsonObject storedForm(const VTLModelObjectPtr& box)
{
    return box->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
}

} // namespace

TEST_F(EditsProperty, RandomEditsStayWithinBoundsAndUndoingAllRestoresEveryBox)
{
    ASSERT_TRUE(editor->show());
    const QList<std::shared_ptr<VTLContentBox>> boxes{
        place<VTLContentTextBox>(QRectF(10, 10, 200, 100)),    place<VTLContentImageBox>(QRectF(220, 10, 300, 200)),
        place<VTLContentShapeBox>(QRectF(10, 220, 80, 80)),    place<VTLContentSlideShowBox>(QRectF(100, 220, 320, 180)),
        place<VTLContentSubarticleBox>(QRectF(10, 420, 200, 150)), place<VTLContentWidgetBox>(QRectF(220, 420, 160, 90)),
    };
    QList<QJsonObject> before;
    for (const auto& box : boxes)
        before << storedForm(box);
    // What the placing left pending is finished first and the stream emptied after it, so undoing
    // everything later stops at the stored forms taken above.
    const auto stream = project->changeStream();
    endEventLoopIteration();
    stream->removeAllActions();

    // The boxes are not reset between seeds: each seed goes on from the state and the undo history
    // the one before left behind.
    for (const unsigned seed : {1u, 7u, 141u}) {
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        for (int step = 0; step < 60; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // Undo and redo each get one chance in ten. When there is nothing to undo or redo, the
            // step becomes an edit instead, so the first step is always an edit.
            const int action = pick(10);
            if (action == 0 && stream->canUndo()) {
                stream->undo();
            } else if (action == 1 && stream->canRedo()) {
                stream->redo();
            } else {
                // One or two boxes selected, one key edited.
                manager->unbindAllModelsFromCurrentDocument();
                const int first = pick(int(boxes.size()));
                manager->bindModelToInspector(boxes[first], project);
                // Half the time a second box joins the selection. Its offset from the first runs
                // from 1 to 5 for six boxes, so it is never the same box: first 4 with a pick of 3
                // gives 8 % 6 = 2.
                if (pick(2))
                    manager->bindModelToInspector(boxes[(first + 1 + pick(int(boxes.size()) - 1)) % int(boxes.size())]);
                const KeyRange& range = editedKeys()[pick(int(editedKeys().size()))];
                manager->setValue(range.key, randomValue(random, range));
            }
            endEventLoopIteration();
            for (const auto& box : boxes)
                expectWithinBounds(*box, where + " " + box->className().toStdString());
            // Stops at the first bad step, whose seed and number are in the message; later steps
            // would only repeat the failure from an already wrong state.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    manager->unbindAllModelsFromCurrentDocument();
    while (stream->canUndo())
        stream->undo();
    endEventLoopIteration();
    // Compared as JSON text, so a difference is readable in the failure message. QJsonObject keeps
    // its keys sorted, so equal contents give equal text.
    for (int i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(QJsonDocument(storedForm(boxes[i])).toJson().toStdString(), QJsonDocument(before[i]).toJson().toStdString())
            << boxes[i]->className().toStdString();
}
