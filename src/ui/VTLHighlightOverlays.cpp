/*
 * Marks a view as a drop target, darkens the surroundings of a page, or tints a whole parent. The
 * drop highlight is a sublayer of the widget's hosting layer: showing and clearing add and remove
 * it, a constraint layout manager sizes it, and the widget, as the layer's delegate, picks the
 * animations. The other two views paint directly with QPainter, and their setters request a
 * repaint only when the value changes.
 */
#include "ui/VTLHighlightOverlays.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLGeometry.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"
#include "ui/VTLDropTargetLayer.h"
#include "ui/VTLViewAdditions.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

// ---- Full-view highlight

VTLFullViewHighlightOverlayView::VTLFullViewHighlightOverlayView(QWidget* parent) : VTLLayerHostWidget(parent)
{
    setTransparentForMouseEvents(true);
    setFocusPolicy(Qt::NoFocus);
    VTLLayerApplyCurrentViewBackingScaleToLayer(this, hostingLayer().get());
    hostingLayer()->setDelegate(this);
    hostingLayer()->setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

VTLFullViewHighlightOverlayView::~VTLFullViewHighlightOverlayView()
{
    // Runs before the base class is destroyed, so the layer cannot call back into a view that is
    // already partly gone.
    hostingLayer()->setDelegate(nullptr);
}

void VTLFullViewHighlightOverlayView::displayDragAndDropOverlayWithText(const QString& text)
{
    // To change the text, call clearDragAndDropOverlay() first and then show the highlight again.
    if (m_dropLayer)
        return;
    auto layer = VTLDropTargetLayer::create();
    layer->setFontSize(16);
    const QRectF bounds = QRectF(QPointF(0, 0), QSizeF(size()));
    layer->setVertices(VTLGeometryVertexListForRect(bounds));
    layer->setPadding(QSizeF(7, 7));
    layer->setFrame(hostingLayer()->bounds());
    layer->setText(text);
    // Relies on the layout manager installed in the constructor; the zero inset makes the
    // highlight cover the host's whole bounds.
    VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(layer.get(), QPointF(0, 0));
    VTLLayerInheritContentsScaleFromLayer(layer.get(), hostingLayer().get());
    m_dropLayer = layer;
    hostingLayer()->addSublayer(layer);
}

void VTLFullViewHighlightOverlayView::clearDragAndDropOverlay()
{
    if (!m_dropLayer)
        return;
    m_dropLayer->removeFromSuperlayer();
    m_dropLayer.reset();
}

VTLActionPtr VTLFullViewHighlightOverlayView::actionForLayer(VTLLayer* layer, const QString& key, bool* handled)
{
    // For other layers and other keys, handled stays as the caller set it, so this delegate
    // decides nothing for them.
    if (layer != hostingLayer().get())
        return nullptr;
    // The null action makes size and position changes take effect at once.
    if (key == QLatin1String("bounds") || key == QLatin1String("position")) {
        *handled = true;
        return VTLNullAction();
    }
    // Adding or removing the highlight changes this list, so one transition serves both fading in
    // and fading out.
    if (key == QLatin1String("sublayers")) {
        *handled = true;
        return VTLTransition::fadeTransition(0.25, VTLTimingFunction::EaseInEaseOut);
    }
    return nullptr;
}

// ---- Stencil

VTLStencilOverlayView::VTLStencilOverlayView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt must not erase the background, or the hole would not show the content below.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    VTLViewKeepFillingSuperview(this);
}

void VTLStencilOverlayView::setPageSize(const QSizeF& size)
{
    if (VTLAssignIfChanged(m_pageSize, size))
        update();
}

void VTLStencilOverlayView::setScaleFactor(double factor)
{
    if (VTLAssignIfChanged(m_scaleFactor, factor))
        update();
}

void VTLStencilOverlayView::setStencilColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_stencilColor, color))
        update();
}

QRectF VTLStencilOverlayView::stencilInnerRect() const
{
    const double w = m_pageSize.width() * m_scaleFactor;
    const double h = m_pageSize.height() * m_scaleFactor;
    // A page of 200 x 100 at factor 0.5 in a view of 300 x 200 gives a hole of 100 x 50 at (100,
    // 75). A page larger than the view gives a negative origin.
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void VTLStencilOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPainterPath path;
    // Points inside both rectangles count twice and stay unpainted; those in the outer one alone
    // are filled. With the initial page size of 0 x 0 there is no hole and the whole view is
    // darkened.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(rect()));
    path.addRect(stencilInnerRect());
    painter.fillPath(path, m_stencilColor);
}

// ---- Background colour

VTLBackgroundColorView::VTLBackgroundColorView(QWidget* parent) : QWidget(parent)
{
    // Not opaque: what lies below shows through a colour with alpha.
    setAutoFillBackground(false);
    // Unlike the two views above, this one does not let mouse events through, so widgets it covers
    // get no clicks.
    VTLViewKeepFillingSuperview(this);
}

void VTLBackgroundColorView::setBackgroundColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_backgroundColor, color))
        update();
}

void VTLBackgroundColorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
}
