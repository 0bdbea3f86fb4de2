// The flow overlay and its layers on their own: the drop-target band, the live-resize frame, and
// which presses and menus the overlay keeps from its delegate.
#include "flow/VTLFlowBoxSelectionLayer.h"
#include "flow/VTLFlowWebkitEditingOverlayView.h"
#include "flow/VTLFlowWebkitOverlayLayers.h"
#include "platform/VTLLayerConstraint.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Stands in for the overlay's owner: it counts the presses passed on to it, and answers the menu
// and cursor-area requests from fields that a test changes between calls.
struct RecordingDelegate : VTLFlowWebkitEditingOverlayViewDelegate
{
    int presses = 0;
    bool showMenu = true;
    QList<QRectF> areas;
    bool flowWebkitEditingOverlayViewDidRegisterMouseDown(VTLFlowWebkitEditingOverlayView*, QMouseEvent*) override
    {
        ++presses;
        return true;
    }
    bool flowWebkitEditingOverlayViewWillShowContextMenuAtPoint(VTLFlowWebkitEditingOverlayView*, const QPointF&) override { return showMenu; }
    QList<QRectF> flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(VTLFlowWebkitEditingOverlayView*) override { return areas; }
};

void press(QWidget* widget, QEvent::Type type, const QPointF& point)
{
    // On a release the left button is still the one that caused the event, but it no longer counts
    // as held, so the held buttons are empty. The point is in the widget's own coordinates.
    QMouseEvent event(type, point, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(VTLFlowOverlayLayers, OneDropBandAtATimeAndAFrameThatFades)
{
    auto drop = std::make_shared<VTLFlowWebkitDropTargetLayer>();
    drop->setFrame(QRectF(0, 0, 500, 1000));
    // Hiding before anything was shown has to be harmless and leave no band.
    drop->hideDropTargetLayer();
    EXPECT_TRUE(drop->dropLineLayers().empty());
    drop->showDropTargetLineAtLayerAtVerticalLayerPosition(300);
    drop->showDropTargetLineAtLayerAtVerticalLayerPosition(100);
    ASSERT_EQ(drop->dropLineLayers().size(), 1u);
    ASSERT_EQ(drop->sublayers().size(), 1u);
    // The second call replaced the band at 300. The band is 40 high and centred on the position
    // asked for, so 100 gives 80 to 120, across the layer's full width of 500.
    EXPECT_EQ(drop->dropLineLayers().front()->frame(), QRectF(0, 80, 500, 40));
    drop->hideDropTargetLayer();
    EXPECT_TRUE(drop->sublayers().empty());

    auto resize = std::make_shared<VTLFlowWebkitLiveResizeLayer>();
    resize->setFrame(QRectF(0, 0, 400, 300));
    resize->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(resize->opacity(), 0.0);
    resize->setShown(true);
    EXPECT_DOUBLE_EQ(resize->opacity(), 1.0);
    // Clearing the animations first means that one found after the repeated call could only come
    // from that call; showing a frame already shown must not start another fade.
    resize->removeAllAnimations();
    resize->setShown(true);
    EXPECT_FALSE(resize->hasAnimations());
    // The side lines run far beyond the top.
    ASSERT_EQ(resize->sublayers().size(), 4u);
    EXPECT_EQ(resize->sublayers()[0]->frame(), QRectF(0, 0, 1, 300 + 6000));
    // The last line lies on the layer's upper edge: y runs upwards here, so it starts at the
    // height of 300 and is 1 thick.
    EXPECT_EQ(resize->sublayers()[3]->frame(), QRectF(0, 300, 400, 1));
    resize->setShown(false);
    EXPECT_DOUBLE_EQ(resize->opacity(), 0.0);
}

TEST(VTLFlowOverlayView, GripsKeepTheirPressesAndTheDelegateDecidesTheMenu)
{
    VTLFlowWebkitEditingOverlayView overlay;
    overlay.resize(400, 400);
    overlay.setDocumentRect(QRectF(0, 0, 400, 400));
    RecordingDelegate delegate;
    overlay.setDelegate(&delegate);
    // A highlight with its grips, as a selection places it.
    auto layer = std::dynamic_pointer_cast<VTLFlowBoxSelectionLayer>(overlay.overlayLayerOfClass(QStringLiteral("VTLFlowBoxSelectionLayer")));
    ASSERT_TRUE(layer);
    EXPECT_EQ(overlay.overlayLayerOfClass(QStringLiteral("nothing")), nullptr);
    auto highlight = std::make_shared<VTLFlowSelectionHighlightLayer>();
    highlight->setFrame(QRectF(50, 50, 200, 100));
    layer->addSublayer(highlight);
    // The selection layer reaches 5 beyond the document on every side.
    EXPECT_EQ(layer->frame(), QRectF(-5, -5, 410, 410));

    // This point is beyond the highlight, whose upper edge is at 150 in the layer, so the delegate
    // gets the press. The release after it must not raise the count.
    press(&overlay, QEvent::MouseButtonPress, QPointF(200, 200));
    press(&overlay, QEvent::MouseButtonRelease, QPointF(200, 200));
    EXPECT_EQ(delegate.presses, 1);

    // The live-resize frame follows the flag once per change.
    auto resize = std::dynamic_pointer_cast<VTLFlowWebkitLiveResizeLayer>(overlay.overlayLayerOfClass(QStringLiteral("VTLFlowWebkitLiveResizeLayer")));
    overlay.setInFlowLiveResize(true);
    overlay.setInFlowLiveResize(true);
    EXPECT_TRUE(resize->isShown());
    overlay.setInFlowLiveResize(false);
    EXPECT_FALSE(resize->isShown());

    // A refused menu: none, and the point of the last menu stays.
    std::unique_ptr<QMenu> menu(overlay.menuForPoint(QPointF(10, 20)));
    ASSERT_TRUE(menu);
    delegate.showMenu = false;
    // The caller owns the returned menu, so even one returned against the expectation is deleted
    // here.
    EXPECT_FALSE(std::unique_ptr<QMenu>(overlay.menuForPoint(QPointF(30, 40))));
    EXPECT_EQ(overlay.contextMenuPoint(), QPointF(10, 20));

    // Inside the delegate's areas the arrow shows.
    delegate.areas = {QRectF(0, 0, 20, 20)};
    // A widget's cursor is the arrow by default; starting from another shape makes the check below
    // prove that the move changed it.
    overlay.setCursor(Qt::IBeamCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &move);
    EXPECT_EQ(overlay.cursor().shape(), Qt::ArrowCursor);
    // Locals are destroyed in reverse order, the delegate before the overlay, so the overlay must
    // let go of it first.
    overlay.setDelegate(nullptr);
}
