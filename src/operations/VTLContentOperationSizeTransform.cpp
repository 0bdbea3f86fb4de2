/*
 * Works out how a box's frame changes while it is resized; an offset is packed in a QRectF as (dx,
 * dy, change of width, change of height). The proportions to hold are collected by begin or by the
 * temporary lock, and calculateConstrainedOffsetForOffset bends a handle's offset to them. For
 * snapping, snappableDirectionsWithDict finds the flips, stores them in m_flippedAxis and names
 * the edges. snapRectWithDirection reads that member, so the directions must have been asked for
 * in the same state of the drag. Boxes turned by exactly 90, -90 or 180 degrees are translated
 * between page axes and their own; other angles are handled as unturned.
 */
#include "operations/VTLContentOperationSizeTransform.h"

#include "content/VTLContentBox.h"
#include "editor/VTLEditingLinesLayer.h"
#include "foundation/VTLGeometry.h"

#include <cmath>

namespace {

// Guards the divisions by a proportion: zero, negative, infinite and NaN values are refused.
bool resizeProportionIsUsable(double r)
{
    return std::isfinite(r) && r > 0;
}

// Compared exactly, in radians: an angle merely close to a quarter turn does not count and takes
// the path of an unturned box.
bool resizeAngleIsQuarterTurn(double angle)
{
    return angle == M_PI / 2 || angle == -M_PI / 2;
}

// On a box turned by 90 degrees, horizontal on the page is vertical on the box, so bits 1 and 2
// change places; 0 (none) and 3 (both) stay the same. Applying it twice gives the first value
// back.
quint64 resizeSwapAxesBits(quint64 u)
{
    return u == 1 ? 2 : (u == 2 ? 1 : u);
}

QRectF resizeMultiply(const QRectF& r, const double f[4])
{
    return QRectF(r.x() * f[0], r.y() * f[1], r.width() * f[2], r.height() * f[3]);
}

enum class ResizeEdge { None, Left, Right, Top, Bottom };

// The offset that puts the moved edge on its line with locked proportions (c: signed distance,
// a: width / height, s: 1 unflipped, -1 flipped; `across`: the axis of the box's direction is not
// flipped, where an edge handle grows the box symmetrically about its centre).
QRectF resizeLockedOffset(ResizeEdge edge, int h, double c, double a, double s, bool across)
{
    // A pair of edge and handle without a case answers the empty rectangle, which means no change.
    // Dividing by `a` relies on the caller having checked it with resizeProportionIsUsable.
    switch (edge) {
    case ResizeEdge::Left:
        switch (h) {
        // The three left handles differ only in what stays put. With c = 10 and a = 2 the box
        // grows by 10 x 5: handle 0 keeps the top (dy 0), handle 1 spreads the height about the
        // middle (dy -2.5), handle 2 keeps the bottom (dy -5).
        case 0: return QRectF(-c, 0, c, c / a);
        case 1: return QRectF(-c, -c / (2 * a), c, c / a);
        case 2: return QRectF(-c, -c / a, c, c / a);
        // The bottom handle snapping a side edge: with c = 10, a = 2, s = 1 this is (-10, 0, 20,
        // 10). The width must change by twice the distance, because only half of it reaches the
        // left edge.
        case 3: return across ? QRectF(-s * c, 0, 2 * s * c, 2 * s * c / a) : QRectF();
        case 5: return across ? QRectF(-s * c, -2 * s * c / a, 2 * s * c, 2 * s * c / a) : QRectF();
        default: return QRectF();
        }
    case ResizeEdge::Right:
        switch (h) {
        case 3: return across ? QRectF(s * c, 0, -2 * s * c, -2 * s * c / a) : QRectF();
        case 5: return across ? QRectF(s * c, 2 * s * c / a, -2 * s * c, -2 * s * c / a) : QRectF();
        case 6: return QRectF(0, 0, -c, -c / a);
        case 7: return QRectF(0, c / (2 * a), -c, -c / a);
        case 8: return QRectF(0, c / a, -c, -c / a);
        default: return QRectF();
        }
    case ResizeEdge::Top:
        switch (h) {
        // A left handle snapping the top edge: c = 5, a = 2, s = 1 gives (-20, -5, 20, 10). Top
        // and bottom each move by 5, and the right edge stays where it is.
        case 1: return across ? QRectF(-2 * a * s * c, -s * c, 2 * a * s * c, 2 * s * c) : QRectF();
        case 2: return QRectF(-a * c, -c, a * c, c);
        case 5: return QRectF(-a * c / 2, -c, a * c, c);
        case 7: return across ? QRectF(0, -s * c, 2 * a * s * c, 2 * s * c) : QRectF();
        case 8: return QRectF(0, -c, a * c, c);
        default: return QRectF();
        }
    case ResizeEdge::Bottom:
        switch (h) {
        case 0: return QRectF(a * c, 0, -a * c, -c);
        case 1: return across ? QRectF(2 * a * s * c, s * c, -2 * a * s * c, -2 * s * c) : QRectF();
        case 3: return QRectF(a * c / 2, 0, -a * c, -c);
        case 6: return QRectF(0, 0, -a * c, -c);
        case 7: return across ? QRectF(0, s * c, -2 * a * s * c, -2 * s * c) : QRectF();
        default: return QRectF();
        }
    default:
        return QRectF();
    }
}

} // namespace

VTLContentOperationSizeTransform::VTLContentOperationSizeTransform(const QString& identifier, const QVariantMap& properties)
    : VTLContentOperationFrameTransform(identifier, properties)
{
    setOperationProperty(localizedName(QStringLiteral("ResizeOperationName")), kVTLContentOperationNameKey);
}

bool VTLContentOperationSizeTransform::canAffectMultipleSourcesOrTargetsWithModels(const QHash<QString, VTLModelObjectPtr>& models) const
{
    // Empty until the first model has been seen, so no models at all count as agreeing. A null
    // model counts as unlocked.
    std::optional<bool> shared;
    for (const VTLModelObjectPtr& model : models) {
        const bool locked = model && model->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool();
        if (shared && *shared != locked)
            return false;
        shared = locked;
    }
    return true;
}

void VTLContentOperationSizeTransform::begin()
{
    // The locks are read once, here, so a lock changed in the model later in the drag does not
    // alter the proportion held.
    VTLContentOperationFrameTransform::begin();
    m_frameConstraints.clear();
    for (auto it = m_targetElements.cbegin(); it != m_targetElements.cend(); ++it) {
        if (!it.value()->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool())
            continue;
        const double r = it.value()->value(kVTLInspectorMetricsProportionsXYKey).toDouble();
        if (resizeProportionIsUsable(r))
            m_frameConstraints.insert(it.key(), r);
    }
}

std::optional<double> VTLContentOperationSizeTransform::frameConstraintForElementWithIdentifier(const QString& identifier) const
{
    const auto it = m_frameConstraints.constFind(identifier);
    return it == m_frameConstraints.cend() ? std::nullopt : std::optional<double>(*it);
}

bool VTLContentOperationSizeTransform::sizeIsConstrainedForElementWithIdentifier(const QString& identifier) const
{
    // Ignoring switches off the boxes' own locks, but the temporary lock wins over it. A box
    // without a usable proportion stays free in either case.
    return (!m_ignoresConstraining || m_constrainsTemporarily) && m_frameConstraints.contains(identifier);
}

void VTLContentOperationSizeTransform::setConstrainsTemporarily(bool constrains)
{
    // A repeated call with the same value must not get further: it would take the proportion again
    // from a frame the drag may have changed meanwhile.
    if (constrains == m_constrainsTemporarily)
        return;
    for (auto it = m_targetElements.cbegin(); it != m_targetElements.cend(); ++it) {
        // A box with its own lock keeps the proportion read at begin; without this skip, releasing
        // the temporary lock would remove it too.
        if (it.value()->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool())
            continue;
        if (!constrains) {
            m_frameConstraints.remove(it.key());
            continue;
        }
        // The proportion comes from the model's frame at this moment: 200 x 100 gives 2. A box of
        // width 0 gives 0, which is refused, and stays free.
        const QRectF frame = it.value()->value(kVTLInspectorMetricsFrameKey).toRectF();
        const double r = frame.width() / (frame.height() == 0 ? 1.0 : frame.height());
        if (resizeProportionIsUsable(r))
            m_frameConstraints.insert(it.key(), r);
    }
    m_constrainsTemporarily = constrains;
}

QRectF VTLContentOperationSizeTransform::calculateConstrainedOffsetForOffset(const QRectF& offset, const QRectF& sourceFrame,
                                                                             const QString& identifier, qint32 handle) const
{
    // The centre handle 9 and a missing handle (-1) are outside the range, so their offsets come
    // back unchanged.
    if (!m_targetElements.contains(identifier) || !sizeIsConstrainedForElementWithIdentifier(identifier) || handle < 0 || handle > 8)
        return offset;
    const double r = m_frameConstraints.value(identifier);
    const double dx = offset.x(), dy = offset.y(), dw = offset.width(), dh = offset.height();
    const double sw = sourceFrame.width(), sh = sourceFrame.height();
    if (!resizeProportionIsUsable(r) || !VTLContentOperationRectIsFinite(offset) || !VTLContentOperationRectIsFinite(sourceFrame))
        return offset;
    QRectF result = offset;
    switch (handle) {
    case 0:
    case 2:
    case 6:
    case 8: {
        // A source without a diagonal has no direction to project on.
        if (sw <= 0 || sh <= 0)
            return offset;
        // The size change is projected on the source's diagonal, so a corner follows the source's
        // own shape and not `r`. For a 200 x 100 source, dw = 30 and dh = 0 give p of about 26.8
        // and a change of 24 x 12.
        const double alpha = std::atan(sh / sw);
        const double p = dw * std::cos(alpha) + dh * std::sin(alpha);
        const double dw2 = p * std::cos(alpha), dh2 = p * std::sin(alpha);
        // Left handles move x by the width gained and top handles move y by the height gained,
        // which keeps the opposite corner still: handle 2 answers (-24, -12, 24, 12) in the
        // example above.
        if (handle == 0)
            result = QRectF(-dw2, dy, dw2, dh2);
        else if (handle == 2)
            result = QRectF(-dw2, -dh2, dw2, dh2);
        else if (handle == 6)
            result = QRectF(dx, dy, dw2, dh2);
        else
            result = QRectF(dx, -dh2, dw2, dh2);
        break;
    }
    case 1:
    case 7: {
        // A side handle sets the width, and the height follows, spread about the middle. For 200 x
        // 100 with r = 2 and dw = 40, h is 120, so y moves by -10 and the height grows by 20.
        const double h = (sw + dw) / r;
        result = QRectF(dx, dy + ((sh + dh) - h) / 2, dw, h - sh);
        break;
    }
    case 3:
    case 5: {
        // The same with the axes exchanged: dh = 20 on 200 x 100 with r = 2 gives w = 240, so x
        // moves by -20 and the width grows by 40.
        const double w = (sh + dh) * r;
        result = QRectF(dx + ((sw + dw) - w) / 2, dy, w - sw, dh);
        break;
    }
    default:
        break;
    }
    return VTLContentOperationRectIsFinite(result) ? result : offset;
}

quint64 VTLContentOperationSizeTransform::isFlippedWithCurrentRect(const QRectF& current, const QRectF& original, qint32 handle)
{
    // The middle of the current rectangle decides, which comes out the same when a box pulled past
    // its edge has a negative width or height. A left handle on a box from 100 to 150 flips once
    // the middle is beyond 150; exactly on the edge is not flipped.
    const double mx = current.x() + current.width() / 2, my = current.y() + current.height() / 2;
    quint64 flipped = NotFlipped;
    if ((handle == 0 || handle == 1 || handle == 2) && mx > original.x() + original.width())
        flipped |= FlippedHorizontally;
    if ((handle == 6 || handle == 7 || handle == 8) && mx < original.x())
        flipped |= FlippedHorizontally;
    // Page y grows downwards, so a bottom handle is flipped when the middle lies above the
    // original top.
    if ((handle == 0 || handle == 3 || handle == 6) && my < original.y())
        flipped |= FlippedVertically;
    if ((handle == 2 || handle == 5 || handle == 8) && my > original.y() + original.height())
        flipped |= FlippedVertically;
    return flipped;
}

qint32 VTLContentOperationSizeTransform::flippedTransformHandle(qint32 handle, quint64 flippedAxis)
{
    // Indexed by handle: the first table mirrors the columns (2, top left, becomes 8, top right),
    // the second the rows (2 becomes 0, bottom left).
    static const qint32 horizontal[] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    static const qint32 vertical[] = {2, 1, 0, 5, 4, 3, 8, 7, 6};
    // Keeps the table lookups in range and lets the centre handle 9 through to
    // snappableDirectionsWithDict.
    if (handle < 0 || handle > 8)
        return handle;
    switch (flippedAxis) {
    case FlippedHorizontally:
        return horizontal[handle];
    case FlippedVertically:
        return vertical[handle];
    case FlippedBoth:
        // With both axes flipped only the corners change, each to the one diagonally opposite;
        // edge handles keep their number.
        return handle == 0 ? 8 : handle == 8 ? 0 : handle == 2 ? 6 : handle == 6 ? 2 : handle;
    default:
        return handle;
    }
}

VTLRect VTLContentOperationSizeTransform::actualVTLRectFromVTLRect(const VTLRect& current, const VTLRect& original) const
{
    const double a = current.angle;
    const double x = current.origin.x(), y = current.origin.y(), w = current.size.width(), h = current.size.height();
    // The pivot is the centre of the original frame, not of the current one, so it stays fixed
    // while the size changes.
    const QPointF centre = original.origin + QPointF(original.size.width() / 2, original.size.height() / 2);
    VTLRect result = current;
    if (resizeAngleIsQuarterTurn(a)) {
        // The turned top left corner is no longer the top left of the shown rectangle. For an
        // unchanged (0, 0, 200, 100) at 90 degrees it lands at (150, -50), the shown top right, so
        // the shown width `h` is taken off: (50, -50), size 100 x 200.
        QPointF origin = VTLGeometryRotatePointAroundPoint(QPointF(x, y), centre, a);
        if (a > 0)
            origin.rx() -= h;
        else
            origin.ry() -= w;
        result = VTLRectMake(origin.x(), origin.y(), h, w, a);
    } else if (a == M_PI) {
        // After a half turn the corner lands at the shown bottom right, hence the whole size is
        // subtracted.
        const QPointF origin = VTLGeometryRotatePointAroundPoint(QPointF(x, y), centre, a) - QPointF(w, h);
        result = VTLRectMake(origin.x(), origin.y(), w, h, a);
    }
    return VTLRectNormalize(result);
}

QStringList VTLContentOperationSizeTransform::snappableDirectionsWithDict(const QVariantMap& dict)
{
    quint64 u = isFlippedWithCurrentRect(dict.value(kVTLSnapDictCurrentRectKey).toRectF(), dict.value(kVTLSnapDictOriginalRectKey).toRectF(),
                                         dict.value(kVTLSnapDictDraggedHandleKey, -1).toInt());
    if (resizeAngleIsQuarterTurn(dict.value(kVTLSnapDictAngleKey).toDouble()))
        u = resizeSwapAxesBits(u);
    // Kept in page axes, after the swap for quarter turns; snapRectWithDirection swaps it back to
    // the box's own axes.
    m_flippedAxis = u;
    // The edges follow the handle as it stands after the flip: handle 2 flipped horizontally acts
    // as 8 and offers the right and top edges.
    const qint32 h = flippedTransformHandle(dict.value(kVTLSnapDictRealDraggedHandleKey, -1).toInt(), u);
    QStringList directions;
    switch (h) {
    case 0: directions = QStringList{kVTLSnapToLineMinX, kVTLSnapToLineMaxY}; break;
    case 1: directions = QStringList{kVTLSnapToLineMinX}; break;
    case 2: directions = QStringList{kVTLSnapToLineMinX, kVTLSnapToLineMinY}; break;
    case 3: directions = QStringList{kVTLSnapToLineMaxY}; break;
    case 5: directions = QStringList{kVTLSnapToLineMinY}; break;
    case 6: directions = QStringList{kVTLSnapToLineMaxX, kVTLSnapToLineMaxY}; break;
    case 7: directions = QStringList{kVTLSnapToLineMaxX}; break;
    case 8: directions = QStringList{kVTLSnapToLineMaxX, kVTLSnapToLineMinY}; break;
    case 9: directions = QStringList{kVTLSnapToLineMinX, kVTLSnapToLineMaxX, kVTLSnapToLineMinY, kVTLSnapToLineMaxY}; break;
    default: break;
    }
    // With locked proportions an edge handle also moves the two edges across it.
    if (dict.value(kVTLSnapDictKeepProportionsKey).toBool() && directions.size() == 1) {
        // Handle 7 then offers the right edge and also top and bottom, which the `across` cases of
        // resizeLockedOffset answer.
        if (directions.first() == kVTLSnapToLineMinX || directions.first() == kVTLSnapToLineMaxX)
            directions << kVTLSnapToLineMinY << kVTLSnapToLineMaxY;
        else
            directions << kVTLSnapToLineMinX << kVTLSnapToLineMaxX;
    }
    return directions;
}

QRectF VTLContentOperationSizeTransform::snapRectWithDirection(const QString& direction, double change, const QVariantMap& dict) const
{
    const double theta = dict.value(kVTLSnapDictAngleKey).toDouble();
    const double a = dict.value(kVTLSnapDictAspectRatioKey).toDouble();
    // A proportion that is no positive number cannot be kept: the edge snaps as if unlocked.
    const bool k = dict.value(kVTLSnapDictKeepProportionsKey).toBool() && resizeProportionIsUsable(a);
    const qint32 h = dict.value(kVTLSnapDictDraggedHandleKey, -1).toInt();
    const bool alongX = direction == kVTLSnapToLineMinX || direction == kVTLSnapToLineMaxX;
    // An unknown direction or a distance that is not finite answers the empty rectangle, so
    // nothing moves.
    if (!alongX && direction != kVTLSnapToLineMinY && direction != kVTLSnapToLineMaxY)
        return QRectF();
    if (!std::isfinite(change))
        return QRectF();

    // Step 1: the direction on the box's own frame and the sign vector.
    QString d = direction;
    double f[4] = {1, 1, 1, 1};
    auto fill = [&f](double v0, double v1, double v2, double v3) { f[0] = v0, f[1] = v1, f[2] = v2, f[3] = v3; };
    // At a half turn the shown left edge is the box's right edge, and growth runs the other way.
    // MinX with a change of 3, unlocked, gives (0, 0, -3, 0) and after the signs (0, 0, 3, 0): the
    // box widens by 3.
    if (theta == M_PI) {
        d = direction == kVTLSnapToLineMinX ? kVTLSnapToLineMaxX
          : direction == kVTLSnapToLineMaxX ? kVTLSnapToLineMinX
          : direction == kVTLSnapToLineMinY ? kVTLSnapToLineMaxY
                                            : kVTLSnapToLineMinY;
        fill(-1, -1, -1, -1);
    } else if (theta == M_PI / 2) {
        d = direction == kVTLSnapToLineMinX ? kVTLSnapToLineMaxY
          : direction == kVTLSnapToLineMaxX ? kVTLSnapToLineMinY
          : direction == kVTLSnapToLineMinY ? kVTLSnapToLineMinX
                                            : kVTLSnapToLineMaxX;
        // Unlocked, only one axis changes, so the signs can be set per axis. With locked
        // proportions a single distance drives the whole offset, and mixed signs would break the
        // proportion; one sign is used for the four parts.
        if (!k)
            fill(1, -1, 1, -1);
        else if (alongX)
            fill(-1, -1, -1, -1);
    } else if (theta == -M_PI / 2) {
        d = direction == kVTLSnapToLineMinX ? kVTLSnapToLineMinY
          : direction == kVTLSnapToLineMaxX ? kVTLSnapToLineMaxY
          : direction == kVTLSnapToLineMinY ? kVTLSnapToLineMaxX
                                            : kVTLSnapToLineMinX;
        if (!k)
            fill(-1, 1, -1, 1);
        else if (!alongX)
            fill(-1, -1, -1, -1);
    }

    // Step 2: the edge of the box that moves, with the flips of its own frame.
    quint64 u = m_flippedAxis;
    if (resizeAngleIsQuarterTurn(theta))
        u = resizeSwapAxesBits(u);
    const bool flippedH = u == 1 || u == 3, flippedV = u == 2 || u == 3;
    const double s = u == 0 ? 1 : -1;
    ResizeEdge edge = ResizeEdge::None;
    bool across = false;
    // Once flipped, the sides change places: a left handle pulled past the right edge makes the
    // dragged edge the right one on show, yet it is still x that has to move, which is the Left
    // offset.
    if (d == kVTLSnapToLineMinX) {
        edge = flippedH ? ResizeEdge::Right : ResizeEdge::Left;
        across = !flippedH;
    } else if (d == kVTLSnapToLineMaxX) {
        edge = flippedH ? ResizeEdge::Left : ResizeEdge::Right;
        across = !flippedH;
    } else if (d == kVTLSnapToLineMinY) {
        edge = flippedV ? ResizeEdge::Bottom : ResizeEdge::Top;
        across = !flippedV;
    } else {
        edge = flippedV ? ResizeEdge::Top : ResizeEdge::Bottom;
        across = !flippedV;
    }

    // Step 3: the offset before signs.
    const double c = change;
    // A positive distance moves an edge towards smaller coordinates. A left edge at 100 with c = 3
    // goes to 97 as x - 3 and width + 3; a right edge moves the same way by width - 3 alone.
    QRectF r;
    if (!k) {
        switch (edge) {
        case ResizeEdge::Left: r = QRectF(-c, 0, c, 0); break;
        case ResizeEdge::Right: r = QRectF(0, 0, -c, 0); break;
        case ResizeEdge::Top: r = QRectF(0, -c, 0, c); break;
        case ResizeEdge::Bottom: r = QRectF(0, 0, 0, -c); break;
        default: break;
        }
    } else {
        r = resizeLockedOffset(edge, h, c, a, s, across);
    }
    // Step 4.
    const QRectF result = resizeMultiply(r, f);
    // An overflow, for example from dividing by a tiny proportion, ends as no change instead of
    // reaching the frame.
    return VTLContentOperationRectIsFinite(result) ? result : QRectF();
}
