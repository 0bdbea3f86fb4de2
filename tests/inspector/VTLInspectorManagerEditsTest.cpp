// Edits through the inspector manager on a project's change stream: one step per event, undo and
// redo of models and page, drags through the application's mouse, the derived snap key, and
// numbers that no file can hold.
#include "inspector/VTLInspectorTestSupport.h"
#include "platform/VTLMultipleValuesMarker.h"

#include <QWidget>

using namespace VTLInspectorTest;

namespace {

using EditsTest = InspectorFixture;

// Each operation of the step is cast to the change-value kind. Other kinds give null and are
// skipped, so only changes of `key` count. An edit that reaches two bound models is expected to
// give 2.
int changeValueOperations(const VTLChangeActionPtr& action, const QString& key)
{
    int n = 0;
    for (const VTLChangeActionOperationPtr& operation : action->operations())
        if (auto change = std::dynamic_pointer_cast<VTLChangeActionChangeValueOperation>(operation); change && change->property() == key)
            ++n;
    return n;
}

// A control that writes the manager's key from its mouse events, as a slider does: a value on
// the press when `onPress`, and one more per move with the button held.
class DraggedControl : public QWidget
{
public:
    // The manager is held by reference and must outlive the control. The size of 200 by 40 keeps
    // the drag's points, from (10, 10) to (30, 10), inside the widget.
    DraggedControl(VTLInspectorManager& manager, QString key) : m_manager(manager), m_key(std::move(key)) { resize(200, 40); }
    bool onPress = true;
    // The last value written, not the one to come: `write()` adds 10 before it passes the value
    // on. A test sets this to choose where its drag starts counting.
    double next = 0;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        if (onPress)
            write();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A move without the left button held writes nothing, so hovering over the control can't
        // add an edit.
        if (event->buttons() & Qt::LeftButton)
            write();
    }

private:
    // From 0, three calls write 10, 20 and 30. Each value differs from the one before, so no write
    // is dropped as a repeat.
    void write() { m_manager.setValue(m_key, next += 10); }
    VTLInspectorManager& m_manager;
    QString m_key;
};

} // namespace

TEST_F(EditsTest, AnEditOfTwoBoxesIsOneNamedStepThatUndoesInModelsAndPage)
{
    auto text1 = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    auto text2 = place<VTLContentTextBox>(QRectF(10, 320, 200, 100));
    auto shape = place<VTLContentShapeBox>(QRectF(300, 20, 60, 60));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(text1, project);
    manager->bindModelToInspector(text2);
    endEventLoopIteration();
    // Counts below are relative to this one, so the test does not depend on how many steps placing
    // and binding left on the stream.
    const int before = int(steps().size());
    const QVariant oldColor = text1->valueForKey(kVTLInspectorTextColorKey);

    manager->setValue(kVTLInspectorTextColorKey, QColor(200, 10, 10));
    endEventLoopIteration();
    ASSERT_EQ(steps().size(), before + 1);
    EXPECT_EQ(steps().last()->label(), QStringLiteral("Text Color"));
    // One step holds one operation for each of the two bound text boxes, so a single undo can
    // restore both.
    EXPECT_EQ(changeValueOperations(steps().last(), kVTLInspectorTextColorKey), 2);

    // The same value again records nothing.
    manager->setValue(kVTLInspectorTextColorKey, QColor(200, 10, 10));
    endEventLoopIteration();
    EXPECT_EQ(steps().size(), before + 1);

    // Two edits in one event are one step (named after the first), in two events two.
    manager->bindModelToInspector(shape);
    // The text boxes are still bound, so three models take these edits. That is why each key is
    // expected in three operations.
    manager->setValue(kVTLInspectorMetricsOpacityKey, 0.5);
    manager->setValue(kVTLInspectorMetricsOffsetYKey, 15.0);
    endEventLoopIteration();
    ASSERT_EQ(steps().size(), before + 2);
    EXPECT_EQ(changeValueOperations(steps().last(), kVTLInspectorMetricsOpacityKey), 3);
    // A typed position is recorded as the frame it gave (made whole, it may grow by a point).
    EXPECT_EQ(changeValueOperations(steps().last(), kVTLInspectorMetricsFrameKey), 3);
    EXPECT_EQ(steps().last()->label(), VTLInspectorManager::inspectorUndoIdentifierForKey(kVTLInspectorMetricsOpacityKey));
    // The page takes up the change with a delay, so its style is polled instead of read once. The
    // models and the inspector are checked directly.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return editor->domElement(shape->identifier()).computedStyleProperty("opacity") == QLatin1String("0.5"); }));

    manager->setValue(kVTLInspectorMetricsOpacityKey, 0.25);
    endEventLoopIteration();
    manager->setValue(kVTLInspectorMetricsOpacityKey, 0.75);
    endEventLoopIteration();
    // The two opacity edits lie in separate events, so they are not joined although they change
    // the same key: `before` + 3, then `before` + 4.
    EXPECT_EQ(steps().size(), before + 4);

    // Undo and redo restore the models, the shown value and the page.
    const auto stream = project->changeStream();
    // Opacity goes back from 0.75 to 0.25, then 0.5, then 1.0. The third undo takes back the joint
    // opacity and offset step; the colour step is left for the fourth undo.
    stream->undo();
    stream->undo();
    stream->undo();
    endEventLoopIteration();
    EXPECT_EQ(shape->value(kVTLInspectorMetricsOpacityKey), QVariant(1.0));
    EXPECT_EQ(shown(kVTLInspectorMetricsOpacityKey), QVariant(1.0));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return editor->domElement(shape->identifier()).computedStyleProperty("opacity") == QLatin1String("1"); }));
    stream->undo();
    EXPECT_EQ(text1->valueForKey(kVTLInspectorTextColorKey), oldColor);
    EXPECT_EQ(text2->valueForKey(kVTLInspectorTextColorKey), oldColor);
    // The first redo brings back the colour, the second the joint step with opacity 0.5. The later
    // steps for 0.25 and 0.75 stay undone.
    stream->redo();
    stream->redo();
    EXPECT_EQ(text2->valueForKey(kVTLInspectorTextColorKey), QVariant(QColor(200, 10, 10)));
    EXPECT_EQ(shape->value(kVTLInspectorMetricsOpacityKey), QVariant(0.5));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return editor->domElement(shape->identifier()).computedStyleProperty("opacity") == QLatin1String("0.5"); }));
}

TEST_F(EditsTest, AKeyOnlyOneModelTracksRecordsOneOperation)
{
    auto box = place<VTLContentShapeBox>(QRectF(10, 20, 40, 40));
    manager->bindModelToInspector(box, project);
    manager->bindModelToInspector(editor->page);
    endEventLoopIteration();
    // The page tracks its background colour; the settings' rulers are not recorded.
    const int before = int(steps().size());
    manager->setValue(kVTLInspectorPageBackgroundColorKey, QColor(Qt::yellow));
    manager->setValue(kVTLInspectorDocumentShowRulersKey, false);
    endEventLoopIteration();
    ASSERT_EQ(steps().size(), before + 1);
    // Box and page are both bound and two keys were set, yet only the page's colour change is
    // recorded. The rulers setting still takes effect, as the project's metadata shows.
    EXPECT_EQ(steps().last()->operations().size(), 1);
    EXPECT_EQ(project->metadata()->value(kVTLInspectorDocumentShowRulersKey), QVariant(false));
}

TEST_F(EditsTest, ADragThroughTheApplicationIsOneStepFromBeforeThePressToTheRelease)
{
    auto box = place<VTLContentShapeBox>(QRectF(5, 20, 40, 40));
    manager->bindModelToInspector(box, project);
    endEventLoopIteration();
    DraggedControl control(*manager, kVTLInspectorMetricsOffsetXKey);
    control.show();
    // The events below are sent to the native window, so it has to exist and be exposed before its
    // handle is used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    QWindow* window = control.windowHandle();
    const auto stream = project->changeStream();
    const int before = int(steps().size());
    // A press, two moves and the release, as the application receives them.
    const auto dragAcross = [window] {
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(window, QPoint(20, 10));
        QTest::mouseMove(window, QPoint(30, 10));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(30, 10));
        endEventLoopIteration();
    };

    // A change on the press and two moves: one step from 5 to the released 30.
    control.next = 0;
    dragAcross();
    EXPECT_EQ(box->frame().x(), 30.0);
    ASSERT_EQ(steps().size(), before + 1);
    // The press and both moves wrote 10, 20 and 30, but one operation remains. It keeps the value
    // from before the press as its start and takes the last write as its end.
    ASSERT_EQ(steps().last()->operations().size(), 1);
    // The operation is kept beyond this check: after the second drag it is read again to prove
    // that the later drag did not extend it.
    auto change = std::dynamic_pointer_cast<VTLChangeActionChangeValueOperation>(steps().last()->operations().first());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->fromValue(), QVariant(5.0));
    EXPECT_EQ(change->toValue(), QVariant(30.0));

    // A drag whose first change comes on a move: one step of its own; the earlier one stays.
    control.onPress = false;
    // With no write on the press, the two moves write 110 and 120, so the drag ends at 120.
    control.next = 100;
    dragAcross();
    EXPECT_EQ(box->frame().x(), 120.0);
    ASSERT_EQ(steps().size(), before + 2);
    EXPECT_EQ(change->toValue(), QVariant(30.0));
    stream->undo();
    EXPECT_EQ(box->frame().x(), 30.0);
    stream->undo();
    EXPECT_EQ(box->frame().x(), 5.0);
    stream->redo();
    stream->redo();
    EXPECT_EQ(box->frame().x(), 120.0);
}

TEST_F(EditsTest, TheSnapKeysDeriveSnapToLines)
{
    manager->bindModelToInspector(editor->page, project);
    const auto settings = project->metadata();
    for (const QString& key : VTLInspectorAllSnapToLinesKeys())
        manager->setValue(key, false);
    // With every single snap key off, the derived key is off as well. Turning on just one of them
    // is enough to turn it on, and turning that one off again clears it.
    EXPECT_EQ(settings->value(kVTLInspectorDocumentSnapToLinesKey), QVariant(false));
    manager->setValue(kVTLInspectorDocumentSnapToLinesManualGuidesKey, true);
    EXPECT_EQ(shown(kVTLInspectorDocumentSnapToLinesKey), QVariant(true));
    EXPECT_EQ(settings->value(kVTLInspectorDocumentSnapToLinesKey), QVariant(true));
    manager->setValue(kVTLInspectorDocumentSnapToLinesManualGuidesKey, false);
    EXPECT_EQ(settings->value(kVTLInspectorDocumentSnapToLinesKey), QVariant(false));
}

TEST_F(EditsTest, ANumberNoFileCanHoldIsRefusedAndTheProjectStillSaves)
{
    // The two x positions differ on purpose: the field shows the multiple-values marker, and a
    // refused number must leave it showing that.
    auto a = place<VTLContentShapeBox>(QRectF(10, 20, 40, 40));
    auto b = place<VTLContentShapeBox>(QRectF(15, 20, 40, 40));
    manager->bindModelToInspector(a, project);
    manager->bindModelToInspector(b);
    endEventLoopIteration();
    const int before = int(steps().size());
    for (const QVariant& hostile : {QVariant(std::numeric_limits<double>::infinity()), QVariant(std::nan("")),
                                    QVariant(QStringLiteral("inf")), QVariant(QStringLiteral("nan")), QVariant(QStringLiteral("1e999"))}) {
        manager->setValue(kVTLInspectorMetricsOffsetXKey, hostile);
        EXPECT_EQ(a->frame(), QRectF(10, 20, 40, 40)) << hostile.toString().toStdString();
        EXPECT_EQ(b->frame(), QRectF(15, 20, 40, 40));
        EXPECT_TRUE(VTLIsMultipleValuesMarker(shown(kVTLInspectorMetricsOffsetXKey)));
    }
    // Both boxes are 40 wide, so here the refused text must give way to a plain shared value, not
    // to the marker.
    manager->setValue(kVTLInspectorMetricsSizeWidthKey, QStringLiteral("inf"));
    EXPECT_EQ(shown(kVTLInspectorMetricsSizeWidthKey), QVariant(40.0));
    // A value the models do not take shows their own value again and records nothing.
    manager->setValue(kVTLInspectorMetricsOpacityKey, QStringLiteral("half"));
    EXPECT_EQ(a->value(kVTLInspectorMetricsOpacityKey), QVariant(1.0));
    EXPECT_EQ(shown(kVTLInspectorMetricsOpacityKey), QVariant(1.0));
    endEventLoopIteration();
    // The event is ended first, so a step still being collected would be counted here. None of the
    // refused values may leave one.
    EXPECT_EQ(steps().size(), before);

    // Two flags tell a save that never reported back from one that reported failure. The callback
    // writes to these locals, so the test waits for it before going on.
    bool done = false, saved = false;
    project->saveDocumentToURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Saved.vantoloproject"))), VTLSaveOperation::SaveAs,
                               [&](bool ok) { done = true; saved = ok; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    EXPECT_TRUE(saved);
}

TEST_F(EditsTest, ABoxTakenAwayByUndoIsUnboundFromTheInspector)
{
    manager->bindModelToInspector(editor->page, project);
    auto box = VTLModelObject::create<VTLContentShapeBox>();
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 20, 40, 40));
    editor->manager->appendChild(box);
    // Ending the event closes the step that added the box, so the undo below takes away the box
    // itself.
    endEventLoopIteration();
    manager->bindModelToInspector(box);
    // The page is bound too but is not counted among the content elements, so the box alone gives
    // 1.
    ASSERT_EQ(manager->boundContentElementsForCurrentDocument().size(), 1);
    project->changeStream()->undo();
    // No event is ended between the undo and this check: the box must be unbound by the time
    // `undo()` returns.
    EXPECT_TRUE(manager->boundContentElementsForCurrentDocument().isEmpty());
    EXPECT_EQ(manager->bindingCountForKey(kVTLInspectorMetricsOffsetXKey), 0);
}

TEST_F(EditsTest, ATextBoxsAlignmentIsShownSetBackAndUndoneWhileItIsNotEdited)
{
    auto text = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(text, project);
    endEventLoopIteration();
    const quint64 left = 0, center = 1;
    ASSERT_EQ(shown(kVTLInspectorTextAlignmentKey).toULongLong(), left);
    const int before = int(steps().size());
    // Reads the model's value as a number, so the comparison does not depend on the integer type
    // the variant holds.
    const auto alignment = [&] { return text->value(kVTLInspectorTextAlignmentKey).toULongLong(); };
    manager->setValue(kVTLInspectorTextAlignmentKey, QVariant::fromValue(center));
    endEventLoopIteration();
    EXPECT_EQ(alignment(), center);
    EXPECT_EQ(shown(kVTLInspectorTextAlignmentKey).toULongLong(), center);
    // This returns to the starting value but differs from the current one, so it is a step of its
    // own and the count reaches `before` + 2.
    manager->setValue(kVTLInspectorTextAlignmentKey, QVariant::fromValue(left));
    endEventLoopIteration();
    EXPECT_EQ(alignment(), left);
    EXPECT_EQ(shown(kVTLInspectorTextAlignmentKey).toULongLong(), left);
    ASSERT_EQ(int(steps().size()), before + 2);
    const auto stream = project->changeStream();
    // Model and shown value are both checked right after the undo, without ending the event, so
    // both must follow at once.
    stream->undo();
    EXPECT_EQ(alignment(), center);
    EXPECT_EQ(shown(kVTLInspectorTextAlignmentKey).toULongLong(), center);
    stream->undo();
    EXPECT_EQ(alignment(), left);
    EXPECT_EQ(shown(kVTLInspectorTextAlignmentKey).toULongLong(), left);
}

TEST_F(EditsTest, ATypedSizeKeepsTheBoxsOwnProportionsAndItsUndoGivesBackTheWholeFrame)
{
    // Image and slideshow boxes keep their proportions from the start, at the frame they are given.
    const QList<std::shared_ptr<VTLContentBox>> boxes{place<VTLContentImageBox>(QRectF(20, 30, 300, 200)),
                                                      place<VTLContentSlideShowBox>(QRectF(20, 300, 300, 200))};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box->className().toStdString());
        ASSERT_TRUE(box->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool());
        // Releases the box of the previous round, so that the typed size reaches one box and the
        // shown height is that box's own.
        manager->unbindAllModelsFromCurrentDocument();
        manager->bindModelToInspector(box, project);
        endEventLoopIteration();
        const QRectF before = box->frame();
        // Only the width is typed; the height follows from the proportions: 151 × 200 / 300 =
        // 100.67.
        manager->setValue(kVTLInspectorMetricsSizeWidthKey, 151.0);
        endEventLoopIteration();
        EXPECT_EQ(box->frame(), QRectF(before.topLeft(), QSizeF(151, 101)));  // 100.67 made whole
        const auto stream = project->changeStream();
        stream->undo();
        EXPECT_EQ(box->frame(), before);
        // The height was never typed, yet undoing the width edit must bring 200 back, because the
        // step covers the whole frame.
        EXPECT_EQ(shown(kVTLInspectorMetricsSizeHeightKey), QVariant(200.0));
        stream->redo();
        EXPECT_EQ(box->frame(), QRectF(before.topLeft(), QSizeF(151, 101)));
        manager->setValue(kVTLInspectorMetricsSizeHeightKey, 50.0);
        endEventLoopIteration();
        // At the starting proportions of 300 to 200, a height of 50 gives a width of 75. The top
        // left corner stays where it was.
        EXPECT_EQ(box->frame(), QRectF(before.topLeft(), QSizeF(75, 50)));
        stream->undo();
        // Only the height edit is taken back, so the box returns to the redone 151 by 101, not to
        // its starting frame.
        EXPECT_EQ(box->frame(), QRectF(before.topLeft(), QSizeF(151, 101)));
    }
}
