/*
 * Paints the selection frame and handles of a page element and turns presses, drags and releases
 * on them into a content operation. Painting, hit testing and cursor choice take handle rectangles
 * from one enumeration, applyBlockToEachTransformHandleRect, so they agree on where a handle lies.
 * An interior press starts a move kept in m_contentOperation; drags feed it differences, and the
 * release takes it out and finishes it. Points are converted to selection space before they reach
 * those steps. The diagonal line is a sublayer, placed again when the bounds or its settings
 * change.
 */
#include "pageeditor/VTLEditingSelectionTransformLayer.h"

#include "editor/VTLEditingBoxProportionalResizeDiagonalLineLayer.h"
#include "editor/VTLEditingLayerDrawing.h"
#include "editor/VTLEditingSelectionHostLayer.h"
#include "editor/VTLMouseMoveConstrainer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationFrameTransform.h"
#include "pageeditor/VTLPageEditorController.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLLayerHelpers.h"
#include "ui/VTLCursors.h"
#include "web/VTLEditingWebView.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

// The order matters where handles overlap on a small frame, because the hit test stops at the
// first match: with F 4 points wide, handles 0 and 6 overlap and 0 wins.
constexpr int kTransformHandleOrder[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
constexpr double kTransformHandleSize = 6.0;
// Half a handle, 3 points, reaches outside F, so a margin of 6 leaves room for its stroke too.
// layerRequiresInset in the header repeats this number and has to change with it.
constexpr double kTransformLayerMargin = 6.0;

// The outer handle positions in ring order, one step per eighth of a turn.
constexpr int kTransformHandleRing[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}};

// The centre (1, 1) is not on the ring and gives -1, so a caller has to test the result before
// using it in ring arithmetic.
int transformHandleRingIndex(int column, int row)
{
    for (int i = 0; i < 8; ++i)
        if (kTransformHandleRing[i][0] == column && kTransformHandleRing[i][1] == row)
            return i;
    return -1;
}

// The right and bottom edges are excluded, so a point on the edge between two touching rectangles
// belongs to one of them. A handle from x 3.5 to 9.5 is widened to 3 to 10 and holds 3 but not 10.
bool transformHandleRectHolds(const QRectF& handleRect, const QPointF& point)
{
    const QRectF r = VTLGeometryIntegralRect(handleRect);
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

// Returns one lasting object per look, because stamps compare gradients by address; a fresh
// gradient for each call would never match a kept stamp. The objects hold colour stops alone, and
// the end points are set on a copy for the rectangle being filled.
const QLinearGradient& transformHandleGradient(bool dark)
{
    static const QLinearGradient light = [] {
        QLinearGradient g;
        g.setColorAt(0.0, QColor::fromRgbF(1, 1, 1));
        g.setColorAt(0.2, QColor::fromRgbF(1, 1, 1));
        g.setColorAt(1.0, QColor::fromRgbF(0.84, 0.84, 0.84));
        return g;
    }();
    static const QLinearGradient darkGradient = [] {
        QLinearGradient g;
        g.setColorAt(0.0, QColor::fromRgbF(0.3, 0.3, 0.3));
        g.setColorAt(0.2, QColor::fromRgbF(0.3, 0.3, 0.3));
        g.setColorAt(1.0, QColor::fromRgbF(0, 0, 0));
        return g;
    }();
    return dark ? darkGradient : light;
}

// One handle as drawn at a device scale and sub-pixel offset, kept for the next handles: a
// resized selection of many boxes draws all their handles anew paint after paint, and copying
// the pixels costs far less than filling a gradient and stroking each handle. Handles of the
// same look differ only by whole device pixels, so the copy is what drawing would give.
struct TransformHandleStamp {
    // Scale and offset are in device terms, the offset being the fraction of a pixel from 0 up to
    // 1. Width, height and pen width are in user space, so the scale has to be part of the
    // comparison.
    double scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0, width = 0, height = 0, penWidth = 0;
    QRgb stroke = 0;
    const QLinearGradient* gradient = nullptr;
    QImage image;  // the handle drawn at kTransformHandleStampMargin device pixels from its corner

    // Exact comparison of doubles is enough here: a tiny rounding difference costs one more drawn
    // stamp, not a wrong picture.
    bool sameLook(const TransformHandleStamp& other) const
    {
        return scaleX == other.scaleX && scaleY == other.scaleY && offsetX == other.offsetX && offsetY == other.offsetY
               && width == other.width && height == other.height && penWidth == other.penWidth && stroke == other.stroke
               && gradient == other.gradient;
    }
};

// Room for the part of the stroke that falls outside the rectangle, since a pen is centred on the
// line it follows.
constexpr int kTransformHandleStampMargin = 2;

// Fills first and strokes second, so the border lies over the edge of the fill. A null gradient
// means a plain white handle.
void fillAndStrokeTransformHandle(QPainter& painter, const QRectF& rect, const QLinearGradient* gradient)
{
    if (gradient) {
        // From the handle's top (maximum y) to its bottom.
        QLinearGradient fill = *gradient;
        fill.setStart(QPointF(rect.center().x(), rect.bottom()));
        fill.setFinalStop(QPointF(rect.center().x(), rect.top()));
        painter.fillRect(rect, fill);
    } else {
        painter.fillRect(rect, Qt::white);
    }
    painter.drawRect(rect);
}

// The stamp for a handle at `rect` (user space) under `device`, drawn when no kept one fits.
QImage transformHandleStamp(const QPainter& painter, const QTransform& device, const QRectF& rect,
                                   const QLinearGradient* gradient, QPoint* at)
{
    // One list per thread, so no lock is needed.
    thread_local std::vector<TransformHandleStamp> kept;
    const QRectF mapped = device.mapRect(rect);
    // floor splits the position into a whole pixel and a fraction that is never negative: 10.5
    // gives 10 and 0.5, and -3.25 gives -4 and 0.75. Truncating would turn the latter into -3 and
    // -0.25. With the margin of 2, the image for 10.5 is placed at 8.
    const double left = std::floor(mapped.x()), top = std::floor(mapped.y());
    *at = QPoint(int(left) - kTransformHandleStampMargin, int(top) - kTransformHandleStampMargin);
    TransformHandleStamp wanted;
    // The two scale factors describe the transform fully because the caller uses stamps only when
    // there is no rotation or shear; the translation is covered by the offset.
    wanted.scaleX = device.m11();
    wanted.scaleY = device.m22();
    wanted.offsetX = mapped.x() - left;
    wanted.offsetY = mapped.y() - top;
    wanted.width = rect.width();
    wanted.height = rect.height();
    wanted.penWidth = painter.pen().widthF();
    wanted.stroke = painter.pen().color().rgba();
    wanted.gradient = gradient;
    for (const TransformHandleStamp& stamp : kept)
        if (stamp.sameLook(wanted))
            return stamp.image;
    // The fraction is added before rounding up, so a shifted handle still fits. A mapped width of
    // 12 at offset 0.5 gives 13, plus 4 for both margins and 1 spare, so 18 pixels.
    const QSize size(int(std::ceil(mapped.width() + wanted.offsetX)) + 2 * kTransformHandleStampMargin + 1,
                     int(std::ceil(mapped.height() + wanted.offsetY)) + 2 * kTransformHandleStampMargin + 1);
    wanted.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    wanted.image.fill(Qt::transparent);
    {
        // The painter lives in this block so that it has let go of the image before the image is
        // moved into the list.
        QPainter stamp(&wanted.image);
        stamp.setRenderHints(painter.renderHints());
        // The shift is applied after the device transform and so counts in device pixels. A handle
        // mapped to x 10.5 with its image at 8 is drawn at 2.5 inside the image, keeping its
        // sub-pixel offset.
        stamp.setTransform(device * QTransform::fromTranslate(-double(at->x()), -double(at->y())));
        stamp.setPen(painter.pen());
        // drawRect fills with the current brush as well, which would cover the gradient.
        stamp.setBrush(Qt::NoBrush);
        fillAndStrokeTransformHandle(stamp, rect, gradient);
    }
    // At most 8 stamps are kept, which bounds the linear search above. The oldest one drawn goes
    // first, however recently it was used.
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    // The QImage returned below shares its pixels by reference count, so it stays valid when this
    // entry is erased later.
    kept.push_back(std::move(wanted));
    return kept.back().image;
}

// A snap offset component that counts: neither the not-found marker nor zero.
bool transformSnapComponentCounts(double value)
{
    return value != kVTLGeometryNotFound && value != 0;
}

} // namespace

VTLEditingSelectionTransformLayer::VTLEditingSelectionTransformLayer()
    : m_mouseConstrainer(std::make_shared<VTLMouseMoveConstrainer>())
{
    // The frame and handles are worked out from the bounds, so a picture painted for the old size
    // would put them in the wrong place.
    setNeedsDisplayOnBoundsChange(true);
}

VTLEditingSelectionTransformLayer::~VTLEditingSelectionTransformLayer() = default;

void VTLEditingSelectionTransformLayer::setTransformLayerStyle(int style)
{
    if (style == m_transformLayerStyle)
        return;
    m_transformLayerStyle = style;
    setNeedsDisplay();
}

// Governs painting alone. The hit test and the cursors do not read this flag; they ask
// handleShouldBeVisible.
void VTLEditingSelectionTransformLayer::setShowHandles(bool show)
{
    m_showHandles = show;
    setNeedsDisplay();
}

void VTLEditingSelectionTransformLayer::setShowDiagonal(bool show)
{
    m_showDiagonal = show;
    setNeedsDisplay();
    updateDiagonalLayer();
}

// The value is stored even when no line can be drawn from it; updateDiagonalLayer decides whether
// it is usable.
void VTLEditingSelectionTransformLayer::setDiagonalAspectRatio(double ratio)
{
    m_diagonalAspectRatio = ratio;
    updateDiagonalLayer();
}

void VTLEditingSelectionTransformLayer::setDiagonalDirection(int direction)
{
    m_diagonalDirection = direction;
    updateDiagonalLayer();
}

// The sublayer list is the one record of the line layer, so removing the layer from it is enough
// and no member has to be kept in step.
std::shared_ptr<VTLEditingBoxProportionalResizeDiagonalLineLayer> VTLEditingSelectionTransformLayer::diagonalLayer() const
{
    for (const VTLLayerPtr& sublayer : sublayers())
        if (auto diagonal = std::dynamic_pointer_cast<VTLEditingBoxProportionalResizeDiagonalLineLayer>(sublayer))
            return diagonal;
    return nullptr;
}

void VTLEditingSelectionTransformLayer::updateDiagonalLayer()
{
    // Placed whenever a value it depends on changes (the bounds included), so it follows the box
    // while a resize changes it. An aspect ratio that is no positive finite number has no line.
    const double ratio = m_diagonalAspectRatio;
    // The last test rejects ratios so small that the division overflows: 200 / 1e-307 exceeds the
    // range of a double and becomes infinite. NaN fails at isfinite.
    const bool usable = std::isfinite(ratio) && ratio > 0 && std::isfinite(200.0 / ratio);
    std::shared_ptr<VTLEditingBoxProportionalResizeDiagonalLineLayer> diagonal = diagonalLayer();
    if (!m_showDiagonal || !usable) {
        if (diagonal)
            diagonal->removeFromSuperlayer();
        return;
    }
    // Held to the end of the function, so it covers both adding the line layer and placing it.
    VTLLayerTransaction::ActionsDisabled noAnimation;
    if (!diagonal) {
        diagonal = std::make_shared<VTLEditingBoxProportionalResizeDiagonalLineLayer>();
        VTLLayerInheritContentsScaleFromLayer(diagonal.get(), this);
        addSublayer(diagonal);
    }
    // The line layer lives in this layer's space, centred on F.
    const QRectF f = frameRect();
    // The second argument is the centre measured from F's own corner: F at (6, 6) sized 100 x 40
    // gives (50, 20), not (56, 26).
    diagonal->placeForFrameRect(f, f.center() - f.topLeft(), ratio, m_diagonalDirection);
}

// Bounds of 112 x 52 at the origin give F at (6, 6) sized 100 x 40. Bounds under 12 points wide or
// high give a negative size, which is not clamped here.
QRectF VTLEditingSelectionTransformLayer::frameRect() const
{
    return bounds().adjusted(kTransformLayerMargin, kTransformLayerMargin, -kTransformLayerMargin, -kTransformLayerMargin);
}

// A quarter turn has m11 = 0 and m12 = 1, which gives pi/2. A uniform positive scale multiplies
// both terms and leaves the angle alone. A host that is not in a layer tree counts as unrotated.
double VTLEditingSelectionTransformLayer::hostRotationAngle() const
{
    const VTLLayer* host = hostingLayer();
    if (!host || !host->superlayer())
        return 0.0;
    const QTransform t = host->affineTransform();
    return std::atan2(t.m12(), t.m11());
}

// The hook for subclasses that lack some handles. A handle refused here disappears from painting,
// hit testing and cursor choice together, since they share the enumeration below.
bool VTLEditingSelectionTransformLayer::handleShouldBeVisible(int) const
{
    return true;
}

void VTLEditingSelectionTransformLayer::applyBlockToEachTransformHandleRect(const HandleBlock& block) const
{
    // Calling an empty std::function would throw.
    if (!block)
        return;
    const QRectF f = frameRect();
    const double angle = -VTLGeometryRadiansToDegrees(hostRotationAngle());
    for (const int handle : kTransformHandleOrder) {
        if (!handleShouldBeVisible(handle))
            continue;
        // Handle 7 gives column 2 and row 1. The centre needs its own case, as 9 / 3 would give
        // column 3.
        const int column = handle == 9 ? 1 : handle / 3;
        const int row = handle == 9 ? 1 : handle % 3;
        // For F at (6, 6) sized 100 x 40, handle 7 has its grid point at (106, 26), so its square
        // starts at (103, 23).
        const QRectF rect(f.x() + column * 0.5 * f.width() - kTransformHandleSize / 2,
                          f.y() + row * 0.5 * f.height() - kTransformHandleSize / 2, kTransformHandleSize, kTransformHandleSize);
        if (block(column, row, angle, rect))
            return;
    }
}

int VTLEditingSelectionTransformLayer::handleAtLayerPoint(const QPointF& point) const
{
    int found = -1;
    applyBlockToEachTransformHandleRect([&](int column, int row, double, const QRectF& rect) {
        if (!transformHandleRectHolds(rect, point))
            return false;
        // The block receives the grid position, so the number is rebuilt here; the centre would
        // come out as 4 and is renamed to 9.
        found = (column == 1 && row == 1) ? 9 : 3 * column + row;
        return true;
    });
    return found;
}

// Looks the handle up in a table by quarter turn. Handle 1 at +90 degrees gives 5, and 5 at -90
// gives 1 again, which is why unrotatedTransformHandle can simply negate the angle.
int VTLEditingSelectionTransformLayer::rotatedTransformHandle(int handle, double radians)
{
    const double angle = VTLGeometryRadiansNormalize(radians);
    int column;
    // The comparisons are exact, with no tolerance: an angle slightly off a right angle leaves the
    // handle as it is.
    if (angle == M_PI_2)
        column = 0;
    else if (angle == M_PI)
        column = 1;
    else if (angle == -M_PI_2)
        column = 2;
    else
        return handle;
    // Rows: the handles 0, 1, 2, 3, 5, 6, 7, 8; columns: +90, 180, -90 degrees.
    static constexpr int kMapped[9][3] = {{2, 8, 6}, {5, 7, 3}, {8, 6, 0}, {1, 5, 7}, {4, 4, 4},
                                          {7, 3, 1}, {0, 2, 8}, {3, 1, 5}, {6, 0, 2}};
    // Has to come before the table access, since 9 and -1 would index outside its nine rows.
    if (handle < 0 || handle > 8 || handle == 4)
        return handle;
    return kMapped[handle][column];
}

bool VTLEditingSelectionTransformLayer::containsPoint(const QPointF& point) const
{
    // Handles are tested first because they reach 3 points beyond F, where the interior test below
    // would refuse the point.
    if (handleAtLayerPoint(point) != -1)
        return true;
    if (m_mousePassThroughForInterior)
        return false;
    const QRectF f = frameRect();
    return point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom();
}

void VTLEditingSelectionTransformLayer::setBounds(const QRectF& newBounds)
{
    // The base class goes first: the line is placed from frameRect, which reads the bounds just
    // stored.
    VTLEditingSelectionUILayerSubclass::setBounds(newBounds);
    updateDiagonalLayer();
}

bool VTLEditingSelectionTransformLayer::layerCapturesMouseExclusivelyAtPoint(const QPointF& point)
{
    return handleAtLayerPoint(point) != -1;
}

// Walks up the layer tree on each call and caches nothing, so the result becomes null once the
// layer is cut off from the layer that holds the key.
VTLPageEditorController* VTLEditingSelectionTransformLayer::pageEditorController() const
{
    const QVariant link = VTLLayerValueForKeyTraversingSuperlayers(this, kVTLWebkitEditingViewControllerKey);
    return dynamic_cast<VTLPageEditorController*>(link.value<VTLEditingViewControllerLink*>());
}

// The host moves during a drag and carries this layer's coordinates with it. Its superlayer does
// not move with it, so the difference between two points converted there is the real mouse travel.
QPointF VTLEditingSelectionTransformLayer::convertPointToSelectionSpace(const QPointF& layerPoint) const
{
    const VTLLayer* host = hostingLayer();
    if (!host || !host->superlayer())
        return layerPoint;
    return host->superlayer()->convertPointFromLayer(layerPoint, this);
}

QRectF VTLEditingSelectionTransformLayer::selectionSpaceRectForPageRect(VTLPageEditorController* controller, const QRectF& pageRect)
{
    return controller ? controller->convertDOMRectToOverlayLayer(pageRect) : QRectF();
}

// ---- Mouse

int VTLEditingSelectionTransformLayer::mouseDown(const QPointF& point, QMouseEvent*)
{
    int handle = handleAtLayerPoint(point);
    VTLPageEditorController* controller = pageEditorController();
    if (!controller)
        return 0;
    // Converted here because the steps below expect selection space, while the hit test above
    // needed the layer point.
    const QPointF selectionPoint = convertPointToSelectionSpace(point);
    if (handle == -1)
        return mouseDownInside(selectionPoint, controller);
    // Keeps the number as hit, before a right-angle rotation changes it. A press inside the frame
    // leaves this and m_draggedHandle as they were.
    m_pressedHandle = handle;
    const double theta = hostRotationAngle();
    // Translates the handle to the side where it appears in selection space: with the host at +90
    // degrees, a press on handle 1 (left) becomes 3 (bottom).
    if (VTLGeometrySnappableAngle(theta))
        handle = unrotatedTransformHandle(handle, theta);
    // Set before the subclass is called, so that draggedHandle() is already right inside
    // mouseDownOnHandle.
    m_draggedHandle = handle;
    return mouseDownOnHandle(handle, selectionPoint, controller);
}

void VTLEditingSelectionTransformLayer::mouseDidDrag(const QPointF& point, QMouseEvent*)
{
    if (VTLPageEditorController* controller = pageEditorController())
        handleMouseDraggedAtLayerPoint(convertPointToSelectionSpace(point), controller);
}

// Call it with an operation while the layer is still in the tree, since that is when the
// controller can be found. The QPointer turns null if the controller is destroyed first; a null
// operation drops the controller too.
void VTLEditingSelectionTransformLayer::setContentOperation(const std::shared_ptr<VTLContentOperation>& operation)
{
    m_contentOperation = operation;
    m_operationController = operation ? pageEditorController() : nullptr;
}

void VTLEditingSelectionTransformLayer::mouseUp(const QPointF& point, QMouseEvent*)
{
    // Has to be settled before handleMouseUpAtLayerPoint, which clears m_operationController along
    // with the operation.
    VTLPageEditorController* controller = pageEditorController();
    if (!controller)
        controller = m_operationController.data();
    handleMouseUpAtLayerPoint(convertPointToSelectionSpace(point), controller);
    if (controller && !controller->pointWithinCanvasBounds(point, this))
        setCursor(Cursor::Arrow);
}

void VTLEditingSelectionTransformLayer::mouseDidEnter(const QPointF& point, QMouseEvent*)
{
    changeMouseCursorStyleForMousePosition(point);
}

void VTLEditingSelectionTransformLayer::mouseDidMove(const QPointF& point, QMouseEvent*)
{
    changeMouseCursorStyleForMousePosition(point);
}

void VTLEditingSelectionTransformLayer::mouseDidLeave(const QPointF&, QMouseEvent*)
{
    // A point far from the handles, so the shared cursor routine ends at the arrow.
    changeMouseCursorStyleForMousePosition(QPointF(-1000, -1000));
}

void VTLEditingSelectionTransformLayer::eventModififierFlagsDidChange(unsigned flags)
{
    m_mouseConstrainer->reset();
    m_mouseConstrainer->setCurrentModifierFlags(flags);
}

// The base class starts no operation here, so with m_contentOperation still null the drags that
// follow do nothing. Subclasses override this to start theirs.
int VTLEditingSelectionTransformLayer::mouseDownOnHandle(int, const QPointF&, VTLPageEditorController*)
{
    return 0;
}

int VTLEditingSelectionTransformLayer::mouseDownInside(const QPointF& point, VTLPageEditorController* controller)
{
    // One operation at a time: a second press does not replace a move still under way.
    if (m_contentOperation || !controller)
        return 0;
    auto move = std::make_shared<VTLContentOperationMove>();
    // Start and last position begin equal. The drag code advances the last position with each
    // applied step and leaves the start alone.
    move->setOperationProperty(point, kVTLContentOperationStartPositionKey);
    move->setOperationProperty(point, kVTLContentOperationLastPositionKey);
    controller->initiateContentOperation(move, this);
    setContentOperation(move);
    m_mouseConstrainer->setMode(1);
    return 1;
}

void VTLEditingSelectionTransformLayer::handleMouseDraggedAtLayerPoint(const QPointF& point, VTLPageEditorController* controller)
{
    // An operation of another kind, such as one set by a subclass, gives null here and is left
    // untouched.
    auto move = std::dynamic_pointer_cast<VTLContentOperationMove>(m_contentOperation);
    if (!move || !controller)
        return;
    const QPointF last = move->operationPropertyForKey(kVTLContentOperationLastPositionKey).toPointF();
    const QPointF d = m_mouseConstrainer->processDifferencePoint(point - last);
    // Returns without storing the point, so travel that the constrainer holds back is not lost:
    // from a last x of 10, a swallowed step to 12 and then a move to 15 gives a difference of 5,
    // not 3.
    if (d.x() == 0 && d.y() == 0)
        return;
    const QStringList identifiers = move->sourceIdentifierList();
    QStringList snappedX, snappedY;
    for (const QString& identifier : identifiers) {
        // The sign of y changes because page rectangles count downwards: (3, 2) arrives as (3,
        // -2).
        move->updateRealRectWithDiffPoint(QPointF(d.x(), -d.y()), identifier);
        const QRectF snap = move->snapOffsetForElementIdentifier(identifier);
        if (VTLGeometryNSRectNotFound(snap))
            continue;
        if (transformSnapComponentCounts(snap.x()))
            snappedX << identifier;
        if (transformSnapComponentCounts(snap.y()))
            snappedY << identifier;
    }
    // Collected in a second pass, after the loop above has updated the rectangles of the whole
    // selection.
    QHash<QString, QPointF> offsets;
    for (const QString& identifier : identifiers)
        offsets.insert(identifier, move->calculatePosOffsetFromInitialRealRectforElementIdentifier(identifier).topLeft());
    // One common offset: the largest snapped offset of an axis, else the largest of all.
    QPointF common;
    // If an element snapped on this axis, the unsnapped ones have no say: with a snapped offset of
    // 12 and others at 15, the common x is 12. Size is compared without sign but the sign is kept,
    // so -8 beats 5. The y axis is settled separately in the same way.
    for (const QString& identifier : snappedX.isEmpty() ? identifiers : snappedX) {
        const double x = offsets.value(identifier).x();
        if (common.x() == 0 || std::fabs(x) > std::fabs(common.x()))
            common.setX(x);
    }
    for (const QString& identifier : snappedY.isEmpty() ? identifiers : snappedY) {
        const double y = offsets.value(identifier).y();
        if (common.y() == 0 || std::fabs(y) > std::fabs(common.y()))
            common.setY(y);
    }
    VTLLayerTransaction::ActionsDisabled noAnimation;
    for (const QString& identifier : identifiers) {
        // Giving the whole selection the same offset preserves the spacing between its elements,
        // even when just one of them snapped.
        move->updateTransformWithFinalDiffPoint(common, identifier);
        const QRectF current = move->currentRectForElementIdentifier(identifier);
        if (const auto host = controller->selectionHostingLayerForIdentifier(identifier))
            host->setUntransformedFrame(selectionSpaceRectForPageRect(controller, current));
    }
    move->setOperationProperty(point, kVTLContentOperationLastPositionKey);
}

void VTLEditingSelectionTransformLayer::handleMouseUpAtLayerPoint(const QPointF&, VTLPageEditorController* controller)
{
    // Moving the pointer out empties the member before the operation finishes, so a call back into
    // this layer meanwhile finds none running. The local pointer keeps the operation alive until
    // then.
    const std::shared_ptr<VTLContentOperation> operation = std::move(m_contentOperation);
    setContentOperation(nullptr);
    if (operation && controller)
        controller->finishContentOperation(operation, this, true);
}

// ---- Cursors

void VTLEditingSelectionTransformLayer::changeMouseCursorStyleForMousePosition(const QPointF& layerPoint)
{
    Cursor chosen = Cursor::Arrow;
    applyBlockToEachTransformHandleRect([&](int column, int row, double angleDegrees, const QRectF& rect) {
        if (!transformHandleRectHolds(rect, layerPoint))
            return false;
        // Half a step of 45 degrees is added so that each sector is centred on its direction: 20
        // degrees becomes 42.5 and stays at step 0, while 44 becomes 66.5 and goes to step 1.
        double h = angleDegrees + 22.5;
        while (h < 0)
            h += 360.0;
        while (h >= 360.0)
            h -= 360.0;
        // The factor is 1/45. A host at +90 degrees passes -90 here, which becomes -67.5, then
        // 292.5, and so 6 steps.
        const int steps = int(std::floor(h * 0.022222222222222223));
        const int index = transformHandleRingIndex(column, row);
        if (index < 0)
            return true;  // the centre keeps the arrow
        // Moves along the ring by the rotation. With 6 steps the left handle, index 1, lands on
        // index 7, which is (1, 0), and gets the vertical cursor that suits its place on screen.
        const int* turned = kTransformHandleRing[(index + steps) % 8];
        const int c = turned[0], r = turned[1];
        // Opposite positions resize along the same line and share a cursor. With the corners
        // taken, row 1 leaves the left and right sides, and the rest are top and bottom.
        if ((c == 0 && r == 0) || (c == 2 && r == 2))
            chosen = Cursor::ResizeDiagonalBottomLeft;
        else if ((c == 0 && r == 2) || (c == 2 && r == 0))
            chosen = Cursor::ResizeDiagonalTopLeft;
        else if (r == 1)
            chosen = Cursor::ResizeHorizontal;
        else
            chosen = Cursor::ResizeVertical;
        return true;
    });
    setCursor(chosen);
}

void VTLEditingSelectionTransformLayer::setCursor(Cursor cursor)
{
    // Recorded before the view is looked up, so currentCursor() is right even when there is no
    // view to show it.
    m_cursor = cursor;
    VTLPageEditorController* controller = pageEditorController();
    QWidget* view = controller ? controller->overlayView() : nullptr;
    if (!view)
        return;
    switch (cursor) {
    case Cursor::Arrow:
        view->setCursor(Qt::ArrowCursor);
        break;
    case Cursor::ResizeHorizontal:
        view->setCursor(VTLCursors::vtlResizeHorizontalCursor());
        break;
    case Cursor::ResizeVertical:
        view->setCursor(VTLCursors::vtlResizeVerticalCursor());
        break;
    case Cursor::ResizeDiagonalTopLeft:
        view->setCursor(VTLCursors::vtlResizeDiagonalTopLeftCursor());
        break;
    case Cursor::ResizeDiagonalBottomLeft:
        view->setCursor(VTLCursors::vtlResizeDiagonalBottomLeftCursor());
        break;
    }
}

// ---- Drawing

void VTLEditingSelectionTransformLayer::drawInContext(QPainter& painter)
{
    // The frame goes first so that the filled handles cover its line.
    drawBoundingFrameInContext(painter);
    if (m_showHandles)
        drawTransformHandlesInContext(painter);
}

void VTLEditingSelectionTransformLayer::drawBoundingFrameInContext(QPainter& painter)
{
    const bool active = selectionState() == 1;
    QColor colour;
    if (m_transformLayerStyle == 1)
        colour = QColor::fromRgbF(active ? 0.3 : 0.7, active ? 0.3 : 0.7, active ? 0.3 : 0.7);
    else
        colour = active ? QColor::fromRgbF(0.52, 0.66, 1.0) : QColor::fromRgbF(0.6, 0.6, 0.6);
    VTLEditingSetUpHairlinePainter(painter, *this, colour);
    if (m_transformLayerStyle == 1) {
        QPen pen = painter.pen();
        pen.setCapStyle(Qt::SquareCap);
        // Qt measures dashes in pen widths, hence the division: a pen 0.5 wide gets dashes of 4
        // units, which is 2 points. A width of 0 is Qt's cosmetic pen and would divide by zero.
        const double width = pen.widthF() > 0 ? pen.widthF() : 1.0;
        pen.setDashPattern({2.0 / width, 2.0 / width});
        pen.setDashOffset(0);
        painter.setPen(pen);
    }
    painter.drawRect(VTLEditingAlignRectToPixelCentres(painter, frameRect()));
}

void VTLEditingSelectionTransformLayer::drawTransformHandlesInContext(QPainter& painter)
{
    const bool active = selectionState() == 1;
    QColor stroke;
    const QLinearGradient* gradient = nullptr;
    if (active && m_transformLayerStyle == 1) {
        stroke = Qt::white;
        gradient = &transformHandleGradient(true);
    } else if (active) {
        stroke = Qt::black;
        gradient = &transformHandleGradient(false);
    } else {
        // The gradient stays null here, so handles of an inactive selection are filled white.
        stroke = QColor::fromRgbF(0.6, 0.6, 0.6);
    }
    VTLEditingSetUpHairlinePainter(painter, *this, stroke);
    // Copies of one drawn handle where the painting is axis-aligned (the overlay's y axis points
    // up), opaque and plain; otherwise each handle is drawn.
    const QTransform device = painter.deviceTransform();
    // QTransform orders its types from none through translate and scale to rotate and beyond, so
    // this admits a mirrored y axis but no rotation. The inverses taken further down need the
    // invertibility tests.
    const bool stamped = device.type() <= QTransform::TxScale && device.isInvertible() && painter.opacity() == 1.0
                         && painter.compositionMode() == QPainter::CompositionMode_SourceOver
                         && painter.worldTransform().isInvertible();
    if (!stamped) {
        applyBlockToEachTransformHandleRect([&](int, int, double, const QRectF& handleRect) {
            fillAndStrokeTransformHandle(painter, VTLEditingAlignRectToPixelCentres(painter, handleRect), gradient);
            return false;
        });
        return;
    }
    struct Placed {
        QPoint at;
        QImage image;  // shared with the kept stamp
    };
    // Stamps and positions are gathered while the painter still has its own transform, which the
    // pixel alignment reads; painting follows once it has been replaced.
    std::vector<Placed> placed;
    placed.reserve(std::size(kTransformHandleOrder));
    applyBlockToEachTransformHandleRect([&](int, int, double, const QRectF& handleRect) {
        Placed handle{};
        handle.image = transformHandleStamp(painter, device, VTLEditingAlignRectToPixelCentres(painter, handleRect), gradient, &handle.at);
        placed.push_back(handle);
        return false;
    });
    // Device pixels one to one: what the painter adds below its world transform, undone.
    painter.save();
    // The device transform is the world transform followed by a remainder, and this sets the world
    // to the inverse of that remainder. With a remainder that scales by 2, the new world scales by
    // 0.5, so one image pixel covers one device pixel.
    painter.setWorldTransform((painter.worldTransform().inverted() * device).inverted());
    for (const Placed& handle : placed)
        painter.drawImage(handle.at, handle.image);
    painter.restore();
}
