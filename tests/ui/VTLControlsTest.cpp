// Text fields, block action handlers, events, synthetic clicks and interface loading.
#include "ui/VTLControlAdditions.h"
#include "ui/VTLEvent.h"
#include "ui/VTLTextFields.h"

#include "platform/VTLCommandRouter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

TEST(VTLTextFields, VerticallyCenteredCellRect)
{
    // In the first case the spare height is (21 - 16) / 2 = 2.5, so y becomes 2. In the second it
    // is (10 - 13) / 2 = -1.5, which goes down to -2 and gives y = 5 - 2 = 3; cutting towards zero
    // would give 4. The width loses one point on each side in both.
    EXPECT_EQ(VTLVerticallyCenteredTextFieldCell::drawingRectForBounds(QRectF(0, 0, 100, 21), 16),
              QRectF(1, 2, 98, 16));
    // Rounded down, also above the bounds when the text is taller.
    EXPECT_EQ(VTLVerticallyCenteredTextFieldCell::drawingRectForBounds(QRectF(10, 5, 50, 10), 13),
              QRectF(11, 3, 48, 13));
}

TEST(VTLTextFields, EditingFieldKnowsWhenTheUserEdits)
{
    QWidget window;
    auto* field = new VTLEditingTextField(&window);
    auto* other = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus only moves in an active window, so the test stops here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(field->isEditing());
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->isEditing());
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isEditing());
    // Return has already ended the editing, so the field is clicked again before the second way
    // out, losing the focus to the other field, is tried.
    QTest::mouseClick(field, Qt::LeftButton);
    other->setFocus();
    EXPECT_FALSE(field->isEditing());
}

TEST(VTLTextFields, ClickableLabelSendsItsActionOnlyWhenItHasOne)
{
    VTLClickableTextField label("Open the help");
    label.resize(120, 20);
    VTLCommandTargetTable target;
    // The handler receives the label itself as sender, which is how one handler could tell several
    // labels apart.
    QObject* sender = nullptr;
    int runs = 0;
    target.addHandler("showHelp:", [&](QObject* s) {
        sender = s;
        ++runs;
    });
    int clicks = 0;
    QObject::connect(&label, &VTLClickableTextField::clicked, [&] { ++clicks; });

    QTest::mouseClick(&label, Qt::LeftButton);  // no action stored: nothing
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clicks, 0);
    label.setClickableTargetAndAction(&target, "showHelp:");
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sender, &label);
    EXPECT_EQ(clicks, 1);
    {
        // A target that is gone takes nothing, and the action does not wander along the chain.
        VTLCommandTargetTable shortLived;
        // The table dies at the closing brace while the label keeps the action name. From then on
        // clickableTarget() has to read as null, as the last check on the label confirms, and not
        // as a dangling pointer.
        label.setClickableTarget(&shortLived);
    }
    VTLCommandTargetTable application;
    application.addHandler("showHelp:", [&](QObject*) { ++runs; });
    // This table answers the same action name at application level. If the click fell back to the
    // command chain when its target is gone, the handler would run and raise the count from 1 to
    // 2.
    VTLCommandRouter::shared()->addApplicationTarget(&application);
    QTest::mouseClick(&label, Qt::LeftButton);
    // The router is shared and outlives this test, so the table on the stack is taken out before
    // it is destroyed.
    VTLCommandRouter::shared()->removeApplicationTarget(&application);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(label.clickableTarget(), nullptr);

    VTLPointingHandCursorTextField hand("link");
    EXPECT_EQ(hand.cursor().shape(), Qt::PointingHandCursor);
}

TEST(VTLTextFields, ScaleFontToFitSize)
{
    QLabel label("A fairly long label text");
    QFont font = label.font();
    // Starting at a half point makes the whole-point steps visible: every size reached from 12.5
    // still ends in .5, which the check on the fraction below relies on.
    font.setPointSizeF(12.5);
    label.setFont(font);
    label.adjustSize();
    // The natural size is measured with the 12.5 point font, after adjustSize(), so that the
    // limits below are relative to whatever font the platform supplies.
    const QSize natural = label.size();

    // Already fitting: keeps its size, sized to fit.
    EXPECT_DOUBLE_EQ(VTLTextFieldScaleFontToFitSize(&label, QSizeF(natural.width() + 1, natural.height() + 1)), 12.5);
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 12.5);
    // Shrinks in whole points from 12.5 (11.5, 10.5 ...) until it fits.
    const double used = VTLTextFieldScaleFontToFitSize(&label, QSizeF(natural.width() * 0.7, natural.height() + 1));
    EXPECT_GT(used, 0);
    EXPECT_LT(used, 12.5);
    EXPECT_DOUBLE_EQ(used - std::floor(used), 0.5);
    EXPECT_LT(label.width(), natural.width() * 0.7);
    // Fits at no positive size: the former font comes back.
    label.setFont(font);
    // Steps of one point from 12.5 end at 0.5, the last positive size. The result 0 therefore
    // means that nothing fitted, and cannot be mistaken for a size in use.
    EXPECT_EQ(VTLTextFieldScaleFontToFitSize(&label, QSizeF(1, 1)), 0);
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 12.5);
}

TEST(VTLControlAdditions, HandlersRunInOrderAndClearLeavesOtherConnections)
{
    QPushButton button("Go");
    QStringList log;
    QObject* seenSender = nullptr;
    EXPECT_TRUE(VTL_addActionHandler(&button, [&](QObject* s) {
        log << "first";
        seenSender = s;
    }));
    EXPECT_TRUE(VTL_addActionHandler(&button, [&](QObject*) { log << "second"; }));
    // A null handler is accepted with true but adds nothing: the log below holds just the two
    // handlers and the plain connection.
    EXPECT_TRUE(VTL_addActionHandler(&button, nullptr));
    QObject::connect(&button, &QPushButton::clicked, [&] { log << "plain"; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(log, QStringList({"first", "second", "plain"}));
    EXPECT_EQ(seenSender, &button);

    VTL_clearActionHandlers(&button);
    // Clearing a second time, when the collection is already gone, must do no harm.
    VTL_clearActionHandlers(&button);
    EXPECT_EQ(VTLControlHandlerCollection::of(&button), nullptr);
    log.clear();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(log, QStringList({"plain"}));

    // A handler that clears its own control while running.
    QAction action("Act");
    int runs = 0;
    // The first trigger accounts for both runs: clearing from inside a handler does not stop the
    // one after it in the same round. The second trigger then finds no handlers, so the count
    // stays at 2.
    VTL_addActionHandler(&action, [&](QObject* s) {
        ++runs;
        VTL_clearActionHandlers(s);
    });
    VTL_addActionHandler(&action, [&](QObject*) { ++runs; });
    action.trigger();
    action.trigger();
    EXPECT_EQ(runs, 2);
    // A bare QObject is neither a button nor an action and is refused with false.
    QObject notAControl;
    EXPECT_FALSE(VTL_addActionHandler(&notAControl, [](QObject*) {}));
}

namespace {

// Records what arrives, for the synthetic clicks.
struct ClickRecorder : public QWidget
{
    // Event types with positions in the widget's own coordinates, in order of arrival.
    QList<QPair<QEvent::Type, QPoint>> events;
    explicit ClickRecorder(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }
    // The three overrides do not call QWidget's versions, which would ignore the event and let it
    // travel on to the parent window.
    void mousePressEvent(QMouseEvent* e) override { events.append({e->type(), e->pos()}); }
    void mouseReleaseEvent(QMouseEvent* e) override { events.append({e->type(), e->pos()}); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { events.append({e->type(), e->pos()}); }
};

} // namespace

TEST(VTLEvent, MouseEventsAndSyntheticClicks)
{
    QWidget window;
    window.resize(200, 200);
    auto* target = new ClickRecorder(&window);
    // With the recorder's corner at (50, 40), its local point (10, 20) is the window's point (60,
    // 60). The event below uses the window's numbers and the expectations use the local ones.
    target->setGeometry(50, 40, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The location in a view is the global position mapped into it.
    const QPoint global = target->mapToGlobal(QPoint(10, 20));
    QMouseEvent inWindow(QEvent::MouseButtonPress, QPointF(60, 60), QPointF(window.mapToGlobal(QPoint(60, 60))),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(VTLEventLocationInView(&inWindow, target), QPointF(10, 20));
    // Without a view the event's own position comes back unchanged.
    EXPECT_EQ(VTLEventLocationInView(&inWindow, nullptr), QPointF(60, 60));
    // A move names no button of its own in either case. What makes it a drag is the left button in
    // the set of held buttons, which the second event lacks.
    QMouseEvent drag(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(VTLEventIsDraggingEvent(&drag));
    EXPECT_FALSE(VTLEventIsDraggingEvent(&move));
    EXPECT_TRUE(VTLEventIsDoubleClick(&dbl));
    EXPECT_FALSE(VTLEventIsDoubleClick(&inWindow));

    // A synthetic click reaches our widget under the point, at the mapped position.
    EXPECT_TRUE(VTLAutomationSimulateMouseClickAfterMovingToPoint(global));
    // Exactly one press and one release; the assertion also guards the indexing below.
    ASSERT_EQ(target->events.size(), 2);
    EXPECT_EQ(target->events[0], qMakePair(QEvent::MouseButtonPress, QPoint(10, 20)));
    EXPECT_EQ(target->events[1], qMakePair(QEvent::MouseButtonRelease, QPoint(10, 20)));
    // Nothing of ours under the point: nothing is delivered anywhere.
    EXPECT_FALSE(VTLAutomationSimulateMouseClick(QPointF(-5000, -5000)));
    // The point does lie on the recorder, so this refusal is due to the event type, which is not a
    // mouse event.
    EXPECT_FALSE(VTLAutomationSimulateMouseEvent(Qt::LeftButton, QEvent::KeyPress, global));

    VTLCustomKeyView keyView;
    EXPECT_EQ(keyView.focusPolicy(), Qt::StrongFocus);
}

TEST(VTLEvent, NibLoadingIsWidgetConstruction)
{
    VTLNibRegister("TwoLabels", [](QObject* owner) {
        auto* first = new QLabel("first");
        auto* second = new QLabel("second");
        // The owner becomes the parent and so deletes the labels. The cast gives null for an owner
        // that is no widget, and the labels would then have no parent.
        first->setParent(qobject_cast<QWidget*>(owner));
        second->setParent(qobject_cast<QWidget*>(owner));
        // The plain QObject stands first so that the search by class has to pass over it, and two
        // labels follow to show that the first match is taken.
        return QList<QObject*>{new QObject(owner), first, second};
    });
    QWidget owner;
    QObject* found = nullptr;
    EXPECT_TRUE(VTLNibLoadNibFileWithOwnerAndTopLevelClass("TwoLabels", &owner, &QLabel::staticMetaObject, &found));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<QLabel*>(found)->text(), "first");
    QObject* untouched = &owner;
    // Loading succeeds even when no top-level object has the wanted class. The result pointer is
    // then left as it was, so a caller has to initialise it to notice.
    EXPECT_TRUE(VTLNibLoadNibFileWithOwnerAndTopLevelClass("TwoLabels", &owner, &QPushButton::staticMetaObject, &untouched));
    EXPECT_EQ(untouched, &owner);
    // An empty name and an unregistered one both fail, here with null for the class and the result
    // pointer as well.
    EXPECT_FALSE(VTLNibLoadNibFileWithOwnerAndTopLevelClass(QString(), &owner, nullptr, nullptr));
    EXPECT_FALSE(VTLNibLoadNibFileWithOwnerAndTopLevelClass("Missing", &owner, nullptr, nullptr));
}
