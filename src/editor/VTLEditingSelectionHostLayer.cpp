/*
 * Keeps a selected element's geometry and state for the UI layers placed inside it. Size and
 * position pass through integral rounding, while rotation is held apart as an affine transform, so
 * either can change without the other. Layout then derives the sublayers' frames from the bounds,
 * and a state change marks the subtree for redrawing, since UI layers read the state from their
 * host. The policy hooks at the end are defaults for subclasses to override.
 */
#include "editor/VTLEditingSelectionHostLayer.h"

#include "foundation/VTLGeometry.h"

#include <cmath>
#include <limits>

namespace {

// Marks the descendants only; the caller marks the layer itself.
void markSubtreeForDisplay(VTLLayer* layer)
{
    for (const VTLLayerPtr& sub : layer->sublayers()) {
        sub->setNeedsDisplay();
        markSubtreeForDisplay(sub.get());
    }
}

} // namespace

VTLEditingSelectionHostLayer::VTLEditingSelectionHostLayer()
{
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
    VTLLayerCancelImplicitAnimationOfTransformChange(this);
    setMasksToBounds(false);
    setName(kVTLSelectionHostLayerName);
}

void VTLEditingSelectionHostLayer::setFrame(const QRectF& frame)
{
    VTLLayer::setFrame(VTLGeometryIntegralRect(frame));
}

void VTLEditingSelectionHostLayer::setBounds(const QRectF& bounds)
{
    VTLLayer::setBounds(VTLGeometryIntegralRect(bounds));
}

void VTLEditingSelectionHostLayer::setUntransformedFrame(const QRectF& rect)
{
    // Rounding comes before the centre is taken, so centre and size describe the same rect. For x
    // 10.4 and width 20.2 the enclosing rect runs from 10 to 31: the centre is 20.5, the width 21,
    // and the unrotated edges stay on whole points.
    const QRectF r = VTLGeometryIntegralRect(rect);
    setPosition(r.center());
    setBounds(QRectF(QPointF(0, 0), r.size()));
}

void VTLEditingSelectionHostLayer::setRotationAngle(double radians)
{
    // A damaged angle must not make the host's geometry unusable.
    if (!std::isfinite(radians) || radians == m_rotationAngle)
        return;
    m_rotationAngle = radians;
    updateAffineTransform();
}

void VTLEditingSelectionHostLayer::updateAffineTransform()
{
    QTransform transform;
    // An angle too small to matter leaves an exact identity transform, though rotationAngle()
    // still reports the stored value.
    if (std::fabs(m_rotationAngle) > double(std::numeric_limits<float>::epsilon()))
        transform.rotateRadians(m_rotationAngle);
    setAffineTransform(transform);
}

void VTLEditingSelectionHostLayer::setSelectionState(int state)
{
    // Setting the same state again costs no redraw of the subtree.
    if (state == m_selectionState)
        return;
    m_selectionState = state;
    setNeedsDisplay();
    markSubtreeForDisplay(this);
}

QRectF VTLEditingSelectionHostLayer::insetBounds(const QPointF& inset) const
{
    const QRectF b = bounds();
    // A negative inset enlarges: bounds of 100 by 50 with inset (-4, -4) become 108 by 58 at (-4,
    // -4).
    return QRectF(b.x() + inset.x(), b.y() + inset.y(), b.width() - 2 * inset.x(), b.height() - 2 * inset.y());
}

void VTLEditingSelectionHostLayer::layoutSublayers()
{
    for (const VTLLayerPtr& sub : sublayers()) {
        // Layers that are not selection UI layers have no inset to ask for and fill the bounds; a
        // UI layer that opts out keeps the frame it has.
        auto ui = dynamic_cast<VTLEditingSelectionUILayer*>(sub.get());
        if (!ui)
            sub->setFrame(bounds());
        else if (ui->classLayerShouldBeLayoutedAutomatically())
            sub->setFrame(insetBounds(ui->classLayerRequiresInset()));
    }
}

bool VTLEditingSelectionHostLayer::shouldHandleDoubleClickThroughOnEvent(QMouseEvent*, double) { return false; }
bool VTLEditingSelectionHostLayer::handleDoubleClickThroughAtPoint(const QPointF&, VTLLayer*, QMouseEvent*) { return false; }
bool VTLEditingSelectionHostLayer::handleCancelOperation() { return false; }
bool VTLEditingSelectionHostLayer::selectionLayerAllowsSelectionOfAdditionalLayers() { return true; }
bool VTLEditingSelectionHostLayer::selectionLayerCancelsAllOtherUserInteraction() { return false; }
void VTLEditingSelectionHostLayer::selectionLayerDidCancelMouseDownForModelIdentifier(const QString&) {}
bool VTLEditingSelectionHostLayer::selectionLayerShouldDisappear() { return true; }
void VTLEditingSelectionHostLayer::selectionLayerWillDisappear() {}
void VTLEditingSelectionHostLayer::vtlDisplayUIForNumberOfSelections(unsigned) {}
bool VTLEditingSelectionHostLayer::layerCapturesMouseExclusivelyAtPoint(const QPointF&) { return false; }

VTLDocument* VTLEditingSelectionHostLayer::owningProject() const
{
    // A missing value, or one of another type, converts to a null link, which gives a null
    // document.
    const QVariant value = VTLLayerValueForKeyTraversingSuperlayers(this, kVTLWebkitEditingViewControllerKey);
    auto* link = value.value<VTLEditingViewControllerLink*>();
    return link ? link->owningDocument() : nullptr;
}
