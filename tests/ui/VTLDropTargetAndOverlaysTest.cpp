// The drop target layer, the highlight and stencil overlays, and the collection item kinds with
// their selection backdrops; snapshots of a collection view rendered offscreen.
#include "platform/VTLLayerHostWidget.h"
#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItemController.h"
#include "ui/VTLContainerViews.h"
#include "ui/VTLDraggingInfo.h"
#include "ui/VTLDropTargetLayer.h"
#include "ui/VTLHighlightOverlays.h"
#include "ui/VTLThumbnailCollectionItemSelectionLayer.h"

#include "common/VTLTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Corners run from the origin through (0, h), and the first point is not repeated at the end. The
// bounding box is therefore exactly w by h, which the expectations below rely on.
QPolygonF overlaysRectVertices(double w, double h)
{
    return QPolygonF({QPointF(0, 0), QPointF(0, h), QPointF(w, h), QPointF(w, 0)});
}

TEST(VTLDropTargetLayer, OutlineWidthFollowsTheBoxAndEqualVerticesChangeNothing)
{
    // lineWidth is the expected result; w and h are the inputs.
    struct Case
    {
        double w, h, lineWidth;
    };
    // The cases bracket the switch between the two widths. One side of 50 gives a line of 1,
    // whichever side it is, while 51 by 51 already gives 2.
    const Case cases[] = {{50, 200, 1}, {51, 51, 2}, {200, 50, 1}, {300, 300, 2}};
    for (const Case& c : cases) {
        auto layer = VTLDropTargetLayer::create();
        // For 50 by 200 with a line of 1 the path must span (0.5, 0.5) with size 49 by 199; for
        // 300 by 300 with a line of 2 it is (1, 1) with size 298 by 298.
        layer->setVertices(overlaysRectVertices(c.w, c.h));
        EXPECT_EQ(layer->lineWidth(), c.lineWidth) << c.w << "x" << c.h;
        // The stroke stays inside the box: shrunk by the line width about the centre.
        EXPECT_EQ(layer->path().boundingRect(),
                  QRectF(c.lineWidth / 2, c.lineWidth / 2, c.w - c.lineWidth, c.h - c.lineWidth));
    }
    auto layer = VTLDropTargetLayer::create();
    layer->setVertices(overlaysRectVertices(100, 100));
    // The second call passes an equal polygon, so the build count must stay at 1 rather than reach
    // 2.
    layer->setVertices(overlaysRectVertices(100, 100));
    EXPECT_EQ(layer->outlineBuildCount(), 1);
    // An empty polygon clears the old outline instead of leaving it in place.
    layer->setVertices(QPolygonF());
    EXPECT_TRUE(layer->path().isEmpty());

    // Colours derived from the tint.
    layer->setTintColor(QColor::fromRgbF(0.2, 0.4, 1.0));
    // QColor keeps its channels as integers, so values read back as fractions are compared with a
    // tolerance.
    EXPECT_NEAR(layer->strokeColor().alphaF(), 0.75, 0.01);
    EXPECT_NEAR(layer->fillColor().alphaF(), 0.25, 0.01);
    EXPECT_NEAR(layer->fillColor().blueF(), 1.0, 0.01);
}

TEST(VTLDropTargetLayer, BadgeShowsOnlyWhenItFits)
{
    auto layer = VTLDropTargetLayer::create();
    layer->setText(QStringLiteral("Drop here"));  // before any vertices: nowhere to fit
    EXPECT_EQ(layer->textBackgroundLayer(), nullptr);
    EXPECT_EQ(layer->text(), "Drop here");

    // The same text is set again once the layer has a frame, vertices and padding. Only the state
    // after all four calls is checked, so this does not pin down which call creates the badge.
    layer->setFrame(QRectF(0, 0, 300, 200));
    layer->setVertices(overlaysRectVertices(300, 200));
    layer->setPadding(QSizeF(5, 5));
    layer->setText(QStringLiteral("Drop here"));
    // Asserted rather than expected, because the lines below dereference both layers.
    ASSERT_NE(layer->textBackgroundLayer(), nullptr);
    ASSERT_NE(layer->textLayer(), nullptr);
    EXPECT_EQ(layer->textLayer()->name(), "textLayer");
    EXPECT_EQ(layer->sublayers().front(), layer->textBackgroundLayer());  // beneath the text
    const QRectF badge = layer->textBackgroundLayer()->frame();
    const QRectF text = layer->textLayer()->frame();
    // The vertical padding of 5 counts above and below the text, hence 10.
    EXPECT_NEAR(badge.height(), text.height() + 10, 0.01);
    EXPECT_NEAR(badge.center().x(), 150, 0.5);  // centred in the layer
    EXPECT_NEAR(badge.center().y(), 100, 0.5);
    EXPECT_NEAR(layer->textBackgroundLayer()->cornerRadius(), badge.height() / 2, 0.01);  // a pill

    // A badge 30 points high has corners of 15.
    layer->textBackgroundLayer()->setBounds(QRectF(0, 0, 80, 30));
    EXPECT_EQ(layer->textBackgroundLayer()->cornerRadius(), 15);

    // An empty text takes down both the badge and its text layer, so no sublayer may remain.
    layer->setText(QString());
    EXPECT_EQ(layer->textBackgroundLayer(), nullptr);
    EXPECT_TRUE(layer->sublayers().empty());

    // Only the vertices shrink; the frame is still 300 by 200 from above. With no room for the
    // badge, neither it nor a lone text layer may be added.
    layer->setVertices(overlaysRectVertices(30, 20));
    layer->setText(QStringLiteral("A much longer text than the box"));
    EXPECT_EQ(layer->textBackgroundLayer(), nullptr);
    EXPECT_TRUE(layer->sublayers().empty());
}

TEST(VTLFullViewHighlightOverlayView, ShowsOnceLetsClicksThroughAndNeverAnimatesItsFrame)
{
    // The window lives on the stack and owns the button and the overlay as their parent, so
    // neither is deleted by hand.
    QWidget window;
    window.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("Below"), &window);
    button->setGeometry(0, 0, 300, 200);
    // Created after the button and with the same geometry, the overlay is stacked above it and
    // covers it completely. Without that the click check below would prove nothing.
    auto* overlay = new VTLFullViewHighlightOverlayView(&window);
    overlay->setGeometry(0, 0, 300, 200);
    window.show();
    QApplication::sendPostedEvents();

    overlay->displayDragAndDropOverlayWithText(QStringLiteral("Import 3 images"));
    auto first = overlay->dropLayer();
    ASSERT_NE(first, nullptr);
    // While a highlight is up, a second request is ignored: the layer stays the same object and
    // keeps the first text.
    overlay->displayDragAndDropOverlayWithText(QStringLiteral("Other"));
    EXPECT_EQ(overlay->dropLayer(), first);
    EXPECT_EQ(first->text(), "Import 3 images");
    EXPECT_EQ(first->fontSize(), 16);
    EXPECT_EQ(first->padding(), QSizeF(7, 7));
    // The outline takes the overlay's full size without the test passing any vertices.
    EXPECT_EQ(first->vertices().boundingRect(), QRectF(0, 0, 300, 200));
    overlay->clearDragAndDropOverlay();
    EXPECT_EQ(overlay->dropLayer(), nullptr);
    overlay->clearDragAndDropOverlay();  // nothing shown: nothing happens
    // Once cleared, the next request counts again and its text is used.
    overlay->displayDragAndDropOverlayWithText(QStringLiteral("Other"));
    EXPECT_EQ(overlay->dropLayer()->text(), "Other");

    // Clicks reach the button below.
    QSignalSpy clicked(button, &QPushButton::clicked);
    // The hit test is the real check: the mouse click is sent directly to the widget that childAt
    // returns, so it reaches the button only if the overlay is passed over here.
    EXPECT_EQ(window.childAt(150, 100), button);
    QTest::mouseClick(window.childAt(150, 100), Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(overlay->focusPolicy(), Qt::NoFocus);

    // Frame changes of the hosting layer never animate; the highlight fades in and out.
    bool handled = false;
    // The query goes straight to the view for each key, so the rule is tested without starting an
    // animation.
    EXPECT_TRUE(VTLActionIsNull(overlay->actionForLayer(overlay->hostingLayer().get(), "bounds", &handled)));
    EXPECT_TRUE(VTLActionIsNull(overlay->actionForLayer(overlay->hostingLayer().get(), "position", &handled)));
    // The cast gives null for an action of another type, so it is asserted before the duration is
    // read.
    auto fade = std::dynamic_pointer_cast<VTLTransition>(
        overlay->actionForLayer(overlay->hostingLayer().get(), "sublayers", &handled));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration, 0.25);
    // The rule is limited to the hosting layer: for the drop layer the same key yields a plain
    // nullptr.
    EXPECT_EQ(overlay->actionForLayer(overlay->dropLayer().get(), "bounds", &handled), nullptr);
    // The resize happens while the highlight "Other" is still showing, and even then the hosting
    // layer must have no animation.
    overlay->resize(200, 100);
    EXPECT_FALSE(overlay->hostingLayer()->hasAnimations());
}

// An overlay made on a 200 × 100 parent, shown, with the parent's pending events delivered.
template <class Overlay>
Overlay* overShownParent(QWidget& parent)
{
    parent.resize(200, 100);
    // The overlay gets its parent before the parent is shown, so Qt shows both together. A child
    // added to a visible parent would need its own show().
    auto* overlay = new Overlay(&parent);
    parent.show();
    QApplication::sendPostedEvents();
    return overlay;
}

TEST(VTLBackgroundColorView, CoversItsParentWithItsColourAlphaHonoured)
{
    QWidget parent;
    auto* view = overShownParent<VTLBackgroundColorView>(parent);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 200, 100));
    // Only the parent is resized; the view has to pick up the new size from it.
    parent.resize(240, 120);
    QApplication::sendPostedEvents();
    EXPECT_EQ(view->geometry(), QRect(0, 0, 240, 120));  // follows the parent
    // Built without a parent, so covering cannot depend on the constructor alone.
    auto* adopted = new VTLBackgroundColorView;
    adopted->setParent(&parent);  // given a parent later, it covers that one
    QApplication::sendPostedEvents();
    EXPECT_EQ(adopted->geometry(), QRect(0, 0, 240, 120));
    // Deleting a child also takes it off its parent's list, so the parent will not delete it
    // again.
    delete adopted;

    // Draws the view over white and reads the middle of its 240 by 120 area. DrawChildren without
    // DrawWindowBackground leaves out the widget's own background, so white remains wherever the
    // view paints nothing.
    auto centre = [&] {
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(120, 60);
    };
    // Black at 0.65 over white leaves 0.35 of the white.
    EXPECT_EQ(view->backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.65));
    // 255 × 0.35 is 89.25; the tolerance of 2 allows for rounding in the blend.
    EXPECT_NEAR(centre().red(), 89, 2);
    view->setBackgroundColor(QColor(255, 0, 0, 0));  // fully transparent: nothing painted over
    EXPECT_EQ(centre(), QColor(Qt::white));
    // A colour given without alpha is opaque, so no white shines through.
    view->setBackgroundColor(QColor(0, 0, 255));
    EXPECT_EQ(centre(), QColor(0, 0, 255));
}

TEST(VTLStencilOverlayView, DarkensAroundACentredHole)
{
    QWidget parent;
    auto* stencil = overShownParent<VTLStencilOverlayView>(parent);
    EXPECT_EQ(stencil->geometry(), QRect(0, 0, 200, 100));  // fills its parent
    EXPECT_TRUE(stencil->testAttribute(Qt::WA_TransparentForMouseEvents));

    // White stands for what lies below the stencil: 255 means the hole, and less than 120 means
    // the darkened area.
    auto render = [&] {
        QImage image(stencil->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        stencil->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // No page: everything dark.
    QImage image = render();
    EXPECT_LT(qRed(image.pixel(100, 50)), 120);
    EXPECT_LT(qRed(image.pixel(2, 2)), 120);

    stencil->setPageSize(QSizeF(100, 60));
    // Centred in 200 by 100: x = (200 - 100) / 2 = 50 and y = (100 - 60) / 2 = 20.
    EXPECT_EQ(stencil->stencilInnerRect(), QRectF(50, 20, 100, 60));
    stencil->setScaleFactor(0.5);  // half the hole around the same centre
    // The scaled hole is 50 by 30, so x = (200 - 50) / 2 = 75 and y = (100 - 30) / 2 = 35.
    EXPECT_EQ(stencil->stencilInnerRect(), QRectF(75, 35, 50, 30));
    image = render();
    EXPECT_EQ(qRed(image.pixel(100, 50)), 255);
    // x = 60 lies inside the unscaled hole (50 to 150) but outside the scaled one (75 to 125), so
    // a dark pixel here shows that the drawing uses the scale too.
    EXPECT_LT(qRed(image.pixel(60, 50)), 120);

    // A page wider than the view leaves no dark band at the sides.
    stencil->setScaleFactor(1.0);
    // Centred, the hole runs from x = -100 to 300 and from y = 20 to 80. The pixel at (1, 50) is
    // therefore clear, while (1, 5) lies above the hole and stays dark.
    stencil->setPageSize(QSizeF(400, 60));
    image = render();
    EXPECT_EQ(qRed(image.pixel(1, 50)), 255);
    EXPECT_LT(qRed(image.pixel(1, 5)), 120);

    parent.resize(300, 100);
    QApplication::sendPostedEvents();
    EXPECT_EQ(stencil->width(), 300);
}

TEST(VTLCollectionItems, FadingBackdropFadesExceptRightAfterReuse)
{
    VTLFadingUserSelectionBackgroundCollectionViewItem item;
    auto* content = new QWidget;
    content->resize(120, 40);
    // The item wraps the content: view() gives the selection layer view, and the content becomes
    // its child.
    item.setView(content);
    QWidget* view = item.view();
    ASSERT_EQ(view, item.selectionLayerView());
    EXPECT_EQ(content->parentWidget(), view);
    const VTLLayerPtr layer = item.selectionLayerView()->encapsulatedLayer();
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));

    // Lists the durations of the background colour animations now on the layer. Animations of
    // another type or key path are left out, so the list's size is the number of running fades.
    auto fades = [&] {
        QList<double> durations;
        for (const QString& key : layer->animationKeys()) {
            auto animation = std::dynamic_pointer_cast<VTLBasicAnimation>(layer->animationForKey(key));
            if (animation && animation->keyPath == QLatin1String("backgroundColor"))
                durations << animation->duration;
        }
        return durations;
    };
    item.setSelected(true);
    EXPECT_EQ(fades(), QList<double>({0.15}));
    // The layer's own colour has its new value at once, while the fade has only just been added.
    EXPECT_NE(layer->backgroundColor(), QColor(Qt::white));
    item.setSelected(true);  // the same state: no second fade
    EXPECT_EQ(fades().size(), 1);

    // Called while the 0.15 second fade is still on the layer; preparing for reuse must remove it,
    // as the empty list shows.
    item.prepareForReuse();
    EXPECT_TRUE(item.setSelectionAfterDidPrepareForReuse());
    EXPECT_TRUE(fades().isEmpty());
    // The first selection change after reuse takes effect without a fade and uses up the flag,
    // which reads false afterwards.
    item.setSelected(false);
    EXPECT_TRUE(fades().isEmpty());
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
    EXPECT_FALSE(item.setSelectionAfterDidPrepareForReuse());

    // A second view replaces the first as the only subview.
    auto* replacement = new QWidget;
    // The outer view stays the same object; only its child is exchanged, so pointers to view()
    // remain valid.
    item.setView(replacement);
    EXPECT_EQ(item.view(), view);
    EXPECT_EQ(view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly),
              QList<QWidget*>({replacement}));

    // The caller owns the new controller. Its view exists but is empty: the replacement widget is
    // not carried over from the source item.
    std::unique_ptr<VTLCollectionViewItemController> plain(
        VTLCollectionViewItemController::itemControllerWithCollectionViewItem(&item));
    ASSERT_NE(plain->view(), nullptr);
    EXPECT_TRUE(plain->view()->children().isEmpty());
}

TEST(VTLCollectionItems, ThumbnailSelectionBackdrop)
{
    auto owner = VTLLayer::create();
    // With the anchor at the corner, a layer's position is the corner of its frame.
    owner->setAnchorPoint(QPointF(0, 0));
    owner->setFrame(QRectF(0, 0, 120, 100));
    auto selection = VTLThumbnailCollectionItemSelectionLayer::create();
    selection->setAnchorPoint(QPointF(0, 0));
    selection->setFrame(owner->bounds());
    selection->setSelectionColor(Qt::blue);
    owner->addSublayer(selection);
    // The backdrop is inset by 5 on each side: 120 - 10 = 110 wide and 100 - 10 = 90 high.
    const QRectF backdrop = selection->backdropRect();
    EXPECT_EQ(backdrop.height(), 90);
    EXPECT_EQ(backdrop, QRectF(5, 5, 110, 90));

    auto render = [&] {
        QImage image(120, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Turns the y axis over, mapping y to 100 - y, because the image counts rows downwards
        // while the layers are drawn with y upwards.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 100));
        owner->renderInContext(painter);
        return image;
    };
    EXPECT_EQ(render().pixel(60, 50), qRgb(255, 255, 255));  // not selected: nothing
    selection->setSelected(true);
    EXPECT_EQ(render().pixel(60, 50), qRgb(255, 255, 255));  // shows only after a redraw request
    selection->setNeedsDisplay();
    const QImage drawn = render();
    EXPECT_EQ(drawn.pixel(60, 50), qRgb(0, 0, 255));
    // x = 2 lies in the 5 point margin left of the backdrop.
    EXPECT_EQ(drawn.pixel(2, 50), qRgb(255, 255, 255));
    // This pixel is inside the backdrop's rectangle but outside its rounding. The arc's centre is
    // (9.5, 9.5), and even the pixel's inner corner (6, 6) is about 4.95 away, more than 4.5.
    EXPECT_EQ(drawn.pixel(5, 5), qRgb(255, 255, 255));  // a rounded corner (4.5 points)
}

// Draws a widget and its children over white without the widget's own window background.
QImage overlaysGrab(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(VTLCollectionView, RendersItsItemsSelectionBandAndMarker)
{
    VTLCollectionView view;
    // Without a scroll bar the cells keep the whole width of 320, so the fixed pixel positions
    // below hold: item 1 starts at x = 80 and item 2 at x = 160.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(320, 240);
    view.setItemSize(QSizeF(80, 80));
    QVariantList content;
    for (int i = 0; i < 14; ++i) {
        QImage image(60, 40, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(i * 25, 180, 220));
        // Items 2, 5, 8 and 11 are texts and the others images. The hue reaches 13 × 25 = 325 at
        // most, within the range below 360 that fromHsv accepts.
        content << (i % 3 == 2 ? QVariant(QStringLiteral("Item %1").arg(i)) : QVariant(image));
    }
    view.setContent(content);
    view.show();
    VTLTest::waitUntil([&] { return view.reloadCount() > 0; });
    // One image item (1) and one text item (5) are selected.
    view.setSelectionIndexes({1, 5});
    const QImage image = overlaysGrab(&view);
    // With this variable set, the picture is also saved for looking at; the checks do not depend
    // on it.
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/collection_grid.png"));
    // A selected image item shows the selection backdrop around its image; unselected ones not.
    const QColor backdrop = VTLCollectionView().palette().color(QPalette::Base);
    // Both pixels lie 3 points into a cell, in the margin beside the image: x = 83 in selected
    // item 1 and x = 3 in unselected item 0.
    EXPECT_NE(image.pixel(80 + 3, 40), image.pixel(3, 40));
    EXPECT_EQ(image.pixel(3, 40), backdrop.rgb());
    // The first image, scaled into its cell with 5 points of room (60 x 40 -> 70 x 46.7).
    EXPECT_EQ(image.pixel(40, 40), QColor::fromHsv(0, 180, 220).rgb());
    // A cell's background image lies behind the item's view.
    QImage background(8, 8, QImage::Format_ARGB32);
    background.fill(Qt::yellow);
    // Set after the first grab, hence the second one below. Cell 2 holds a text, and the pixel is
    // near its corner, away from the middle.
    view.cellAtIndex(2)->setImage(background);
    EXPECT_EQ(overlaysGrab(&view).pixel(160 + 2, 2), QColor(Qt::yellow).rgb());
}

// A hovering drag at a fixed point of the destination window.
class OverlaysPointDraggingInfo : public VTLDraggingInfo
{
public:
    // The window is only pointed to, not owned, and must outlive this object.
    OverlaysPointDraggingInfo(QWidget* window, QPointF point) : m_window(window), m_point(point) {}
    VTLPasteboardPtr draggingPasteboard() const override { return VTLPasteboard::dragPasteboard(); }
    QWidget* draggingDestinationWindow() const override { return m_window; }
    // A constant number makes the entered, updated and exited calls look like one and the same
    // drag.
    qint64 draggingSequenceNumber() const override { return 1; }
    QPointF draggingLocation() const override { return m_point; }
    QPointF draggedImageLocation() const override { return m_point; }
    QImage draggedImage() const override { return QImage(); }
    QObject* draggingSource() const override { return nullptr; }
    // Copy is the only operation offered, and it is the one draggingUpdated must answer with.
    Qt::DropActions draggingSourceOperationMask() const override { return Qt::CopyAction; }

private:
    QWidget* m_window;
    QPointF m_point;
};

TEST(VTLCollectionView, RendersTheDropMarkerAndTheHighlight)
{
    VTLCollectionView view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(240, 160);
    view.setListLayout();
    view.setItemSize(QSizeF(100, 40));
    view.setContent({"Alpha", "Beta", "Gamma", "Delta"});
    view.setShowsDropTargetView(true);
    view.show();
    VTLTest::waitUntil([&] { return view.reloadCount() > 1; });
    view.setSelectionIndexes({1});
    // Rows are 40 high, so Beta spans y = 40 to 80 and Gamma starts at 80. A point at 78 is still
    // in Beta but close enough to its end to mean the gap after it.
    OverlaysPointDraggingInfo info(&view, QPointF(50, 78));  // lower margin of Beta: before Gamma
    view.draggingEntered(&info);
    EXPECT_EQ(view.draggingUpdated(&info), Qt::CopyAction);
    EXPECT_EQ(view.dropIndex(), 2);
    ASSERT_TRUE(view.dropTargetView()->isVisible());
    // The marker is 10 high and centred on the row border: 80 - 5 = 75. It takes the full width of
    // 240, not the item width of 100.
    EXPECT_EQ(view.dropTargetView()->geometry(), QRect(0, 75, 240, 10));
    EXPECT_TRUE(view.dropTargetView()->isSelected() == false);
    const QImage image = overlaysGrab(&view);
    // The marker's line runs along Gamma's top edge in its blue.
    const QColor line(image.pixel(150, 80));
    EXPECT_GT(line.blue(), 150);
    EXPECT_LT(line.red(), 120);

    auto* overlay = new VTLFullViewHighlightOverlayView(&view);
    overlay->setGeometry(view.rect());
    // The view is already visible, so a child added now stays hidden until it is shown explicitly.
    overlay->show();
    overlay->displayDragAndDropOverlayWithText(QStringLiteral("Add 2 items"));
    // Rendered for a moment one second ahead, by which time the fade of 0.25 seconds is over and
    // the highlight has its full strength.
    const QImage highlight = overlay->renderToImage(VTLLayerMediaTime() + 1.0);
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR")) {
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/collection_marker.png"));
        highlight.save(QString::fromLocal8Bit(dir) + QStringLiteral("/collection_highlight.png"));
    }
    // The badge's dark pill sits in the middle; the rest is the translucent tint.
    EXPECT_GT(qAlpha(highlight.pixel(120, 80)), 150);
    // An opaque tint gives a fill alpha of 0.25, about 64 of 255, which lies between the limits of
    // 30 and 100.
    EXPECT_LT(qAlpha(highlight.pixel(30, 30)), 100);
    EXPECT_GT(qAlpha(highlight.pixel(30, 30)), 30);
    view.draggingExited(&info);
    EXPECT_FALSE(view.dropTargetView()->isVisible());
    // After the exit the index is -2, which cannot be an insertion position.
    EXPECT_EQ(view.dropIndex(), -2);
}

} // namespace
