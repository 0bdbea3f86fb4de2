/*
 * Outlines the element a drop would go to, with a text badge. Changed points discard the toolkit's
 * drop layer and build a new one in their bounding box, while a call with the same points reaches
 * just the rotation at the end. The overlay is the delegate of the drop layer it makes, so it also
 * answers that layer's animation requests and has to detach itself before letting go of it. The
 * overlay view gets the class through a factory registered under its name.
 */
#include "pageeditor/VTLPageEditorDropHighlightLayer.h"

#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLGeometry.h"
#include "platform/VTLLayerAnimation.h"
#include "ui/VTLDropTargetLayer.h"

namespace {

// A target wider than this gets the large badge.
constexpr double kDropHighlightLargeBadgeMinimumWidth = 70;

} // namespace

VTLEditingDragAndDropHighlightLayer::~VTLEditingDragAndDropHighlightLayer()
{
    // dropLayer() hands out shared ownership, so the drop layer can outlive this object and must
    // not keep it as delegate.
    if (m_dropLayer)
        m_dropLayer->setDelegate(nullptr);
}

double VTLEditingDragAndDropHighlightLayer::fontSizeForRect(const QRectF& rect)
{
    return rect.width() > kDropHighlightLargeBadgeMinimumWidth ? 16 : 10;
}

QSizeF VTLEditingDragAndDropHighlightLayer::paddingForRect(const QRectF& rect)
{
    return rect.width() > kDropHighlightLargeBadgeMinimumWidth ? QSizeF(6, 6) : QSizeF(3, 3);
}

void VTLEditingDragAndDropHighlightLayer::removeDropLayer()
{
    if (!m_dropLayer)
        return;
    m_dropLayer->removeFromSuperlayer();
    m_dropLayer->setDelegate(nullptr);
    m_dropLayer.reset();
}

void VTLEditingDragAndDropHighlightLayer::setHighlightVertices(const QPolygonF& vertices, double angle, const QString& text)
{
    // An empty list stands for "none": it never equals a shown outline.
    const bool changed = vertices.isEmpty() ? m_vertices.has_value() : (!m_vertices || *m_vertices != vertices);
    // Clearing twice changes nothing the second time. Two points are stored as an outline but get
    // no layer, so the same two points count as unchanged.
    if (changed) {
        m_vertices = vertices.isEmpty() ? std::nullopt : std::optional<QPolygonF>(vertices);
        removeDropLayer();
        if (vertices.size() > 2) {
            const QRectF bounds = VTLGeometryBoundingRectForVertexList(vertices);
            const VTLVertexList local = VTLGeometryVertexListByApplyingOriginToVertexList(vertices, bounds.topLeft());
            auto layer = VTLDropTargetLayer::create();
            layer->setFontSize(fontSizeForRect(bounds));
            layer->setPadding(paddingForRect(bounds));
            layer->setFrame(bounds);
            layer->setVertices(local);
            layer->setText(text);
            layer->setContentsScale(contentsScale());
            layer->setDelegate(this);
            addSublayer(layer);
            m_dropLayer = layer;
        }
    }
    // Runs for unchanged points too, which is how a new angle alone turns the existing layer.
    if (m_dropLayer)
        m_dropLayer->setAffineTransform(QTransform().rotateRadians(-angle));
}

VTLActionPtr VTLEditingDragAndDropHighlightLayer::actionForKey(const QString& key)
{
    if (key == QLatin1String("contents"))
        return VTLTransition::fadeTransition(0.25);
    if (key == QLatin1String("transform"))
        return nullptr;
    return VTLEditingPageOverlayLayer::actionForKey(key);
}

VTLActionPtr VTLEditingDragAndDropHighlightLayer::actionForLayer(VTLLayer* layer, const QString& key, bool* handled)
{
    // Setting handled together with the null action ends the lookup, so the turn takes effect at
    // once.
    if (layer == m_dropLayer.get() && key == QLatin1String("transform")) {
        *handled = true;
        return VTLNullAction();
    }
    return VTLLayerDelegate::actionForLayer(layer, key, handled);
}

void VTLPageEditorRegisterDropHighlightOverlayClass()
{
    const QString name = QStringLiteral("VTLEditingDragAndDropHighlightLayer");
    if (!VTLWebkitEditingUIOverlayView::pageOverlayClassFactory(name))
        VTLWebkitEditingUIOverlayView::registerPageOverlayClass(
            name, [] { return std::make_shared<VTLEditingDragAndDropHighlightLayer>(); });
}
