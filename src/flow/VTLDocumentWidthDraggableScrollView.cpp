/*
 * Lets the user change the width of a scrolled document by dragging handle widgets beside it. A
 * handle passes its mouse events to the scroll view, which turns the distance from the press into
 * a width, fixes the document view at that width and keeps it as the width constant. The resize
 * this causes comes back through the event filter, which moves the handles along and, during a
 * drag, tells the delegate the new width. Setting up the handles calls virtual methods, so it is a
 * separate step after construction.
 */
#include "flow/VTLDocumentWidthDraggableScrollView.h"

#include "platform/VTLClipView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>

// With a start of 600 and a movement of 31 the proposal is 662. A snap width of 665 is 3 away and
// is taken, odd as it is. Without snap widths a start of 601 gives 663, which becomes 664.
double VTLFlowDraggedWidth(double startWidth, double delta, const QList<double>& snapWidths, double minWidth, double maxWidth)
{
    double width = startWidth + 2 * delta;
    bool snapped = false;
    for (const double snap : snapWidths)
        if (std::abs(snap - width) < 10) {
            width = snap;
            snapped = true;
            break;
        }
    // The limits come after the snapping, so a snap width beyond a limit is pulled back to it:
    // 1000 with a maximum of 960 gives 960. The maximum is applied last and wins over a larger
    // minimum.
    if (minWidth > std::numeric_limits<double>::epsilon())
        width = std::max(width, minWidth);
    if (maxWidth > std::numeric_limits<double>::epsilon())
        width = std::min(width, maxWidth);
    width = std::floor(width);
    // The width is whole by now, so the remainder is 1 for an odd positive width and 0 for an even
    // one; the floor has to come first for that.
    if (!snapped)
        width += std::fmod(width, 2.0);
    return width;
}

// ---- the default handle ------------------------------------------------------------------------

VTLDocumentWidthDraggableScrollViewHandleView::VTLDocumentWidthDraggableScrollViewHandleView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
}

void VTLDocumentWidthDraggableScrollViewHandleView::setMouseHandlers(MouseHandler down, MouseHandler dragged, MouseHandler up)
{
    m_down = std::move(down);
    m_dragged = std::move(dragged);
    m_up = std::move(up);
}

void VTLDocumentWidthDraggableScrollViewHandleView::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), Qt::red);
}

void VTLDocumentWidthDraggableScrollViewHandleView::mousePressEvent(QMouseEvent* event)
{
    if (m_down)
        m_down(event);
}

// Moves without the left button are dropped here, and the scroll view drops those that come
// outside a drag.
void VTLDocumentWidthDraggableScrollViewHandleView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragged && (event->buttons() & Qt::LeftButton))
        m_dragged(event);
}

void VTLDocumentWidthDraggableScrollViewHandleView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_up)
        m_up(event);
}

// ---- the scroll view ----------------------------------------------------------------------------

VTLDocumentWidthDraggableScrollView::VTLDocumentWidthDraggableScrollView(QWidget* parent) : VTLRulerAnimatingScrollView(parent) {}

// The filter goes before the base class is torn down, so that changes of the document view during
// destruction no longer arrive here.
VTLDocumentWidthDraggableScrollView::~VTLDocumentWidthDraggableScrollView()
{
    m_delegate = nullptr;
    if (m_observedDocumentView)
        m_observedDocumentView->removeEventFilter(this);
}

// Calls createDragHandleViews, which subclasses override, so it must not run from the constructor,
// where the override would not be reached. A second call does nothing.
void VTLDocumentWidthDraggableScrollView::setUpDragHandleViews()
{
    if (m_handlesMade)
        return;
    m_handlesMade = true;
    const QMap<QString, QWidget*> handles = createDragHandleViews();
    QPointer<VTLDocumentWidthDraggableScrollView> self(this);
    for (auto it = handles.cbegin(); it != handles.cend(); ++it) {
        QWidget* handle = it.value();
        if (!handle)
            continue;
        // A handle of another class gets no handlers here, so its mouse events do not reach the
        // drag methods by this way.
        if (auto* forwarding = qobject_cast<VTLDocumentWidthDraggableScrollViewHandleView*>(handle))
            forwarding->setMouseHandlers([self](QMouseEvent* e) { if (self) self->dragHandleViewMouseDown(e); },
                                         [self](QMouseEvent* e) { if (self) self->dragHandleViewMouseDragged(e); },
                                         [self](QMouseEvent* e) { if (self) self->dragHandleViewMouseUp(e); });
        // Setting a parent hides a widget in Qt, so the visibility is set after it. The flag may
        // have been changed before the handles existed.
        handle->setParent(this);
        handle->setVisible(!m_dragHandleViewsHidden);
        handle->raise();
        m_dragHandleViews.insert(it.key(), handle);
    }
    // Scrolling moves the document beneath the handles without resizing the scroll view, so the
    // clip view's bounds are followed too.
    if (contentView())
        connect(contentView(), &VTLClipView::boundsChanged, this, &VTLDocumentWidthDraggableScrollView::layoutDragHandleViews,
                Qt::UniqueConnection);
    layoutDragHandleViews();
}

// The map holds guarded pointers; a handle destroyed elsewhere is left out rather than returned as
// null.
QMap<QString, QWidget*> VTLDocumentWidthDraggableScrollView::dragHandleViews() const
{
    QMap<QString, QWidget*> views;
    for (auto it = m_dragHandleViews.cbegin(); it != m_dragHandleViews.cend(); ++it)
        if (it.value())
            views.insert(it.key(), it.value().data());
    return views;
}

void VTLDocumentWidthDraggableScrollView::setDocumentView(QWidget* view)
{
    if (m_observedDocumentView)
        m_observedDocumentView->removeEventFilter(this);
    VTLRulerAnimatingScrollView::setDocumentView(view);
    m_observedDocumentView = view;
    // The width constant belonged to the previous document view. Below 0 it makes currentWidth
    // measure the new one.
    m_widthConstant = -1;
    if (view)
        view->installEventFilter(this);
}

// The event is watched, not consumed: the base class decides the result. Moves place the handles
// again but send no delegate message.
bool VTLDocumentWidthDraggableScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedDocumentView.data() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        layoutDragHandleViews();
        if (event->type() == QEvent::Resize && m_isDragging && m_delegate)
            m_delegate->documentWidthDraggableScrollViewDidResizeToWidth(this, m_observedDocumentView->width());
    }
    return VTLRulerAnimatingScrollView::eventFilter(watched, event);
}

void VTLDocumentWidthDraggableScrollView::resizeEvent(QResizeEvent* event)
{
    VTLRulerAnimatingScrollView::resizeEvent(event);
    layoutDragHandleViews();
}

void VTLDocumentWidthDraggableScrollView::layoutDragHandleViews()
{
    for (auto it = m_dragHandleViews.cbegin(); it != m_dragHandleViews.cend(); ++it)
        if (it.value())
            layoutDragHandleView(it.value(), it.key());
}

QMap<QString, QWidget*> VTLDocumentWidthDraggableScrollView::createDragHandleViews()
{
    return {{QStringLiteral("defaultDragHandle"), new VTLDocumentWidthDraggableScrollViewHandleView()}};
}

// Handles with other identifiers are left where they are, so a subclass that adds some has to
// place them itself.
void VTLDocumentWidthDraggableScrollView::layoutDragHandleView(QWidget* view, const QString& identifier)
{
    QWidget* document = documentView();
    if (identifier != QLatin1String("defaultDragHandle") || !document || !contentView())
        return;
    const QSize size = view->sizeHint();
    // Mapped through the document view, so the handle follows scrolling and centring, 20 points to
    // the right of the document's edge.
    const QPoint right = document->mapTo(this, QPoint(document->width() + 20, 0));
    const double visible = contentView()->height();
    // Centres the handle on the clip view when that reaches down to the scroll view's bottom edge.
    // With a height of 600, a clip view of 570 and a handle of 70, y is 600 - 285 - 35 = 280, and
    // the middle is 315.
    const int y = int(std::lround(height() - visible / 2 - size.height() / 2.0));
    view->setGeometry(right.x(), y, size.width(), size.height());
}

QPointF VTLDocumentWidthDraggableScrollView::dragWidthDeltaForDragHandleViewWithIdentifier(const QString& identifier, const QPointF& start,
                                                                                            const QPointF& end)
{
    return identifier == QLatin1String("defaultDragHandle") ? end - start : QPointF();
}

void VTLDocumentWidthDraggableScrollView::setDragHandleViewsHidden(bool hidden)
{
    if (hidden == m_dragHandleViewsHidden)
        return;
    m_dragHandleViewsHidden = hidden;
    for (const auto& handle : std::as_const(m_dragHandleViews))
        if (handle)
            handle->setVisible(!hidden);
}

double VTLDocumentWidthDraggableScrollView::constrainedWidth(double width) const
{
    if (m_minWidth > std::numeric_limits<double>::epsilon())
        width = std::max(width, m_minWidth);
    if (m_maxWidth > std::numeric_limits<double>::epsilon())
        width = std::min(width, m_maxWidth);
    return width;
}

// Measured on first use, then kept until a width is applied or the document view is replaced.
unsigned VTLDocumentWidthDraggableScrollView::currentWidth()
{
    if (m_widthConstant < 0)
        m_widthConstant = documentView() ? std::floor(documentView()->width()) : 0;
    return unsigned(std::max(0.0, m_widthConstant));
}

// The constant is stored before the document is resized, so a delegate called from that resize
// already reads the new width from currentWidth.
void VTLDocumentWidthDraggableScrollView::applyWidth(double width)
{
    m_widthConstant = width;
    if (QWidget* document = documentView())
        document->setFixedWidth(int(std::lround(width)));
}

void VTLDocumentWidthDraggableScrollView::setToWidth(unsigned width)
{
    if (width == 0)
        return;
    applyWidth(constrainedWidth(width));
}

void VTLDocumentWidthDraggableScrollView::dragHandleViewMouseDown(QMouseEvent* event)
{
    // Global coordinates, because the handle itself moves as the width changes; positions relative
    // to it would shift under the pointer.
    m_dragStartPos = event->globalPos();
    m_dragStartWidth = documentView() ? documentView()->width() : 0;
    m_isDragging = true;
    // The first handle in the dictionary's order whose bounds hold the point; none leaves the
    // identifier as it was.
    for (auto it = m_dragHandleViews.cbegin(); it != m_dragHandleViews.cend(); ++it)
        if (it.value() && it.value()->rect().contains(it.value()->mapFromGlobal(event->globalPos()))) {
            m_draggedHandleIdentifier = it.key();
            break;
        }
    if (m_delegate)
        m_delegate->documentWidthDraggableScrollViewDidBeginResizing(this);
}

void VTLDocumentWidthDraggableScrollView::dragHandleViewMouseDragged(QMouseEvent* event)
{
    if (!m_isDragging)
        return;
    const double delta = dragWidthDeltaForDragHandleViewWithIdentifier(m_draggedHandleIdentifier, m_dragStartPos, event->globalPos()).x();
    // Worked out from the width at the press, not from the last one, so rounding and snapping do
    // not add up and the pointer can leave a snap width again.
    applyWidth(VTLFlowDraggedWidth(m_dragStartWidth, delta, m_snapWidths, m_minWidth, m_maxWidth));
}

void VTLDocumentWidthDraggableScrollView::dragHandleViewMouseUp(QMouseEvent*)
{
    // The state is cleared before the delegate is told, so inside its callback isDragging is false
    // and the handle identifier is empty.
    m_isDragging = false;
    m_draggedHandleIdentifier.clear();
    if (m_delegate)
        m_delegate->documentWidthDraggableScrollViewDidFinishResizing(this);
}
