/*
 * Lies over the web view of the flow editor and decides who gets the mouse, key and drag events
 * that arrive there. A left press, drag or release is offered to the overlay layers first; what
 * they leave goes on to the forwarding target in that widget's coordinates, a press only after the
 * delegate has declined it. Menu and editing keys become selector names that the delegate carries
 * out. The layers sit in one host layer that follows the document rect, so they move with the
 * page.
 */
#include "flow/VTLFlowWebkitEditingOverlayView.h"

#include "editor/VTLDragEventRouting.h"
#include "flow/VTLFlowBoxSelectionLayer.h"
#include "flow/VTLFlowWebkitOverlayLayers.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLPasteboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>

VTLFlowWebkitEditingOverlayView::VTLFlowWebkitEditingOverlayView(QWidget* parent) : VTLLayerHostWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is down, and the cursor would not
    // follow the pointer over the handles.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Drags would stop here, over the web view that takes them (the outline's rows, boxes dragged
    // in the page): those are passed on to it.
    setAcceptDrops(true);
    VTLLayerTransaction::ActionsDisabled noAnimation;
    m_hostLayer = VTLLayer::create();
    m_hostLayer->setAnchorPoint({0, 0});
    // A layer with a negative inset reaches beyond the document rect and must not be cut off
    // there.
    m_hostLayer->setMasksToBounds(false);
    m_hostLayer->setName(QStringLiteral("flow overlay host"));
    // The order counts: askLayers and updateCursor go through this list and stop at the first
    // layer that answers.
    m_layers = {std::make_shared<VTLFlowWebkitDropTargetLayer>(), std::make_shared<VTLFlowWebkitLiveResizeLayer>(),
                std::make_shared<VTLFlowBoxSelectionLayer>()};
    for (const auto& layer : m_layers) {
        layer->setHostView(this);
        layer->setAnchorPoint({0, 0});
        layer->setContentsScale(hostingLayer()->contentsScale());
        m_hostLayer->addSublayer(layer);
    }
    hostingLayer()->addSublayer(m_hostLayer);
}

VTLFlowWebkitEditingOverlayView::~VTLFlowWebkitEditingOverlayView()
{
    // The layers are destroyed after this body, so anything they still call on the way finds no
    // delegate.
    m_delegate = nullptr;
}

// Compares with the exact text of className(), so renaming a layer class means changing the names
// passed here too. Null when none matches.
std::shared_ptr<VTLFlowWebkitOverlayLayer> VTLFlowWebkitEditingOverlayView::overlayLayerOfClass(const QString& className) const
{
    for (const auto& layer : m_layers)
        if (layer->className() == className)
            return layer;
    return nullptr;
}

void VTLFlowWebkitEditingOverlayView::setDocumentRect(const QRectF& rect)
{
    VTLLayerTransaction::ActionsDisabled noAnimation;
    const QRectF inLayer = convertRectToLayer(rect);
    // Taken from the old rect, which is why m_documentRect is replaced only at the end: the layers
    // are told both the new and the old place.
    const QRectF oldInLayer = convertRectToLayer(m_documentRect);
    m_hostLayer->setFrame(inLayer);
    for (const auto& layer : m_layers) {
        const QPointF inset = layer->documentRectInset();
        // The frame is relative to the host layer and so starts at 0,0. For a page of 400 by 300,
        // an inset of -10 on both axes gives a frame at -10,-10 of 420 by 320.
        layer->setFrame(QRectF(QPointF(), inLayer.size()).adjusted(inset.x(), inset.y(), -inset.x(), -inset.y()));
        layer->updateForChangedDocumentRect(inLayer, oldInLayer);
    }
    m_documentRect = rect;
}

void VTLFlowWebkitEditingOverlayView::setInFlowLiveResize(bool live)
{
    if (live == m_inFlowLiveResize)
        return;
    m_inFlowLiveResize = live;
    if (auto layer = std::dynamic_pointer_cast<VTLFlowWebkitLiveResizeLayer>(overlayLayerOfClass(QStringLiteral("VTLFlowWebkitLiveResizeLayer"))))
        layer->setShown(live);
}

QPointF VTLFlowWebkitEditingOverlayView::convertPointToOverlayLayer(const QPointF& point, const VTLLayer* layer) const
{
    return convertPointToLayer(point, layer);
}

void VTLFlowWebkitEditingOverlayView::selectDomElement(const VTLDOMElement& element,
                                                       const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration)
{
    if (auto layer = std::dynamic_pointer_cast<VTLFlowBoxSelectionLayer>(overlayLayerOfClass(QStringLiteral("VTLFlowBoxSelectionLayer"))))
        layer->showSelectionLayerForDomElement(element, configuration);
}

void VTLFlowWebkitEditingOverlayView::hideSelectionForIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    if (auto layer = std::dynamic_pointer_cast<VTLFlowBoxSelectionLayer>(overlayLayerOfClass(QStringLiteral("VTLFlowBoxSelectionLayer"))))
        layer->hideSelectionLayerForIdentifier(identifier);
}

// Puts one question, given as a member function pointer, to the layers in turn, each with the
// point in its own coordinates. The first true ends the round, so later layers do not hear of the
// event.
bool VTLFlowWebkitEditingOverlayView::askLayers(const QPointF& viewPoint, Question question)
{
    for (const auto& layer : m_layers)
        if (((*layer).*question)(convertPointToLayer(viewPoint, layer.get())))
            return true;
    return false;
}

// The first match wins: a layer's cursor, then the arrow over the delegate's areas, then the
// cursor of the widget below. Without such a widget the last cursor stays.
void VTLFlowWebkitEditingOverlayView::updateCursor(const QPointF& viewPoint)
{
    for (const auto& layer : m_layers) {
        if (const auto cursor = layer->cursorForLayerPoint(convertPointToLayer(viewPoint, layer.get()))) {
            setCursor(*cursor);
            return;
        }
    }
    const QList<QRectF> areas = m_delegate ? m_delegate->flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(this) : QList<QRectF>();
    for (const QRectF& area : areas)
        if (area.contains(viewPoint)) {
            setCursor(Qt::ArrowCursor);
            return;
        }
    if (m_forwardingTarget)
        setCursor(m_forwardingTarget->cursor());
}

// Sends a copy with the position mapped through the screen, as the target need not share this
// widget's origin. Events other than mouse and wheel are dropped here, and so is everything
// without a target.
void VTLFlowWebkitEditingOverlayView::forward(QEvent* event)
{
    QWidget* target = m_forwardingTarget.data();
    if (!target)
        return;
    if (auto* mouse = dynamic_cast<QMouseEvent*>(event)) {
        const QPointF local = target->mapFromGlobal(mouse->globalPos());
        // The click gave the focus to this overlay through its focus policy, and a sent event does
        // not move it; without this the page would get the click but not the keys.
        if (event->type() == QEvent::MouseButtonPress)
            target->setFocus(Qt::MouseFocusReason);
        QMouseEvent forwarded(event->type(), local, mouse->windowPos(), mouse->screenPos(), mouse->button(), mouse->buttons(),
                              mouse->modifiers(), Qt::MouseEventSynthesizedByApplication);
        // The constructor used here takes no timestamp, so it is copied separately.
        forwarded.setTimestamp(mouse->timestamp());
        QApplication::sendEvent(target, &forwarded);
    } else if (auto* wheel = dynamic_cast<QWheelEvent*>(event)) {
        QWheelEvent forwarded(target->mapFromGlobal(wheel->globalPosition().toPoint()), wheel->globalPosition(), wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QApplication::sendEvent(target, &forwarded);
    }
}

void VTLFlowWebkitEditingOverlayView::routeDrag(QDropEvent* event)
{
    // Only what the editor takes: rows of the structure outline and boxes dragged in the page.
    // Text, markup and files from elsewhere are refused here, so the flow page never takes them in.
    QWidget* target = m_forwardingTarget.data();
    const auto* source = qobject_cast<const QWidget*>(event->source());
    // The source is null for a drag from another application, which then counts only if it carries
    // the outline's format. A drag begun in a widget inside the target passes by the ancestor
    // test.
    const bool taken = target && event->mimeData()
                       && ((source && (source == target || target->isAncestorOf(source)))
                           || event->mimeData()->hasFormat(VTLPasteboard::mimeTypeForType(kVTLPasteboardFlowLayoutStructureItemsPBoardType)));
    if (taken)
        VTLRouteDragEvent(event, this, target);
    else
        event->ignore();
}

void VTLFlowWebkitEditingOverlayView::dragEnterEvent(QDragEnterEvent* event)
{
    routeDrag(event);
}

void VTLFlowWebkitEditingOverlayView::dragMoveEvent(QDragMoveEvent* event)
{
    routeDrag(event);
}

void VTLFlowWebkitEditingOverlayView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // A leave event has no data to test, so it goes on unchecked.
    VTLRouteDragEvent(event, this, m_forwardingTarget.data());
}

void VTLFlowWebkitEditingOverlayView::dropEvent(QDropEvent* event)
{
    routeDrag(event);
}

void VTLFlowWebkitEditingOverlayView::mousePressEvent(QMouseEvent* event)
{
    // The overlay takes the focus so that Delete and Select All then reach keyPressEvent. A
    // captured press is seen by neither the delegate nor the page.
    if (event->button() == Qt::LeftButton && askLayers(event->localPos(), &VTLFlowWebkitOverlayLayer::shouldCaptureMouseDownAtLayerPoint)) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    if (m_delegate && m_delegate->flowWebkitEditingOverlayViewDidRegisterMouseDown(this, event))
        return;
    forward(event);
}

void VTLFlowWebkitEditingOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    // While the left button is down, the cursor changes only if a layer takes the drag; otherwise
    // the page below handles it.
    if (event->buttons() & Qt::LeftButton) {
        if (askLayers(event->localPos(), &VTLFlowWebkitOverlayLayer::shouldCaptureMouseDidDragToLayerPoint)) {
            updateCursor(event->localPos());
            return;
        }
    } else {
        updateCursor(event->localPos());
    }
    forward(event);
}

void VTLFlowWebkitEditingOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && askLayers(event->localPos(), &VTLFlowWebkitOverlayLayer::shouldCaptureMouseUpAtLayerPoint))
        return;
    forward(event);
}

void VTLFlowWebkitEditingOverlayView::mouseDoubleClickEvent(QMouseEvent* event)
{
    forward(event);
}

void VTLFlowWebkitEditingOverlayView::wheelEvent(QWheelEvent* event)
{
    forward(event);
}

// Null when the delegate refuses; without a delegate the menu is made and its item enabled. The
// menu is a child of this view, so a caller must arrange its deletion or it stays as long as the
// view.
QMenu* VTLFlowWebkitEditingOverlayView::menuForPoint(const QPointF& point)
{
    if (m_delegate && !m_delegate->flowWebkitEditingOverlayViewWillShowContextMenuAtPoint(this, point))
        return nullptr;
    m_contextMenuPoint = point;
    auto* menu = new QMenu(this);
    const QString selector = QStringLiteral("hideSupplementalBox:");
    QAction* hide = menu->addAction(VTLLocalizedString(QStringLiteral("FlowLayoutHideBoxContextMenuItem"), QStringLiteral("EditingLocalizable")));
    hide->setEnabled(!m_delegate || m_delegate->flowWebkitEditingOverlayViewValidateAction(this, selector));
    // The guard turns null when the view is deleted. The delegate is read when the item is chosen,
    // not now, so a change while the menu is open is respected.
    QPointer<VTLFlowWebkitEditingOverlayView> guard(this);
    connect(hide, &QAction::triggered, this, [guard, selector] {
        if (guard && guard->m_delegate)
            guard->m_delegate->flowWebkitEditingOverlayViewPerformAction(guard, selector);
    });
    return menu;
}

void VTLFlowWebkitEditingOverlayView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForPoint(event->pos());
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so the menu cannot be deleted here; the attribute set above removes
    // it on closing.
    menu->popup(event->globalPos());
}

void VTLFlowWebkitEditingOverlayView::keyPressEvent(QKeyEvent* event)
{
    QString selector;
    if (event->key() == Qt::Key_Delete)
        selector = QStringLiteral("deleteForward:");
    else if (event->key() == Qt::Key_Backspace)
        selector = QStringLiteral("deleteBackward:");
    else if (event->matches(QKeySequence::SelectAll))
        selector = QStringLiteral("selectAll:");
    // A key without a selector, or one the delegate declines, goes on to the base class.
    if (!selector.isEmpty() && m_delegate && m_delegate->flowWebkitEditingOverlayViewPerformAction(this, selector))
        return;
    VTLLayerHostWidget::keyPressEvent(event);
}
