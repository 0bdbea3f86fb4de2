// Mouse selection, right and double clicks, and the rubber band of the collection view. Presses
// in a cell reach the cell handlers; presses on empty space come through the viewport.
#include "editor/VTLEditingSelectionRectangleLayer.h"
#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"
#include "ui/VTLContainerViews.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

// The Control key (Meta in Qt) makes a click a right click; Ctrl is the toggling modifier here.
bool vtlCollectionClickIsContextClick(const QMouseEvent* event)
{
    return event->button() == Qt::RightButton
           || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier));
}

} // namespace

VTLEditingSelectionRectangleLayer* VTLCollectionView::rubberBandLayer() const
{
    return m_rubberBandLayer.get();
}

// ---- Presses on empty space

void VTLCollectionView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    m_mouseDownPoint = documentPointFromViewport(event->pos());
    m_mouseIsDragging = false;
    m_selectionSessionStarted = false;
    m_mouseSelection = {};
    // Only a left press clears (a Control-click is a left press too); a right press on empty
    // space opens its menu over the selection as it is.
    if (event->button() == Qt::LeftButton && m_deselectOnEmptyClick && !m_avoidEmptySelection)
        clearSelection();
    if (vtlCollectionClickIsContextClick(event))
        emit emptySpaceRightClicked(event->globalPos());
    event->accept();
}

void VTLCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF point = documentPointFromViewport(event->pos());
    if (!m_mouseIsDragging && (point - m_mouseDownPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!m_mouseIsDragging) {
        bool inDragArea = false;
        for (VTLCollectionViewCell* cell : qAsConst(m_visibleCells))
            inDragArea = inDragArea || draggingAreaForCell(cell).contains(point);
        if (!inDragArea) {
            m_mouseIsDragging = true;
            m_selectionSessionStarted = true;
        }
    }
    if (m_selectionSessionStarted)
        rubberBandStep(event->pos());
}

void VTLCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    m_mouseIsDragging = false;
    m_selectionSessionStarted = false;
    endRubberBand();
}

// ---- Cells

void VTLCollectionView::mouseDownInCell(VTLCollectionViewCell* cell, QMouseEvent* event)
{
    if (vtlCollectionClickIsContextClick(event))
        return rightClickInCell(cell, event);
    setFocus(Qt::MouseFocusReason);
    m_mouseDownPoint = documentPointFromViewport(cell->mapTo(viewport(), event->pos()));
    m_mouseIsDragging = false;
    m_selectionSessionStarted = false;
    m_noNeedToCallOtherMouseDragged = false;
    const qint64 index = indexOfCell(cell);
    if (index < 0)
        return;
    m_mouseSelection.mouseDownInItem(m_selection, index, m_allowsMultipleSelection,
                                     event->modifiers() & Qt::ControlModifier,
                                     event->modifiers() & Qt::ShiftModifier);
}

void VTLCollectionView::mouseUpInCell(VTLCollectionViewCell* cell, QMouseEvent* event)
{
    Q_UNUSED(event)
    // Only the grid draws a rubber band; in the list a drag that would start one leaves the
    // press's selection to the release, as a click.
    const bool rubberBand = m_selectionSessionStarted && m_currentLayout == m_gridLayout.get();
    m_mouseIsDragging = false;
    m_selectionSessionStarted = false;
    endRubberBand();
    if (rubberBand) {
        // The rubber band took the gesture: what the press decided no longer applies.
        m_mouseSelection = {};
        return;
    }
    const qint64 index = indexOfCell(cell);
    applySelection(m_mouseSelection.mouseUp(m_selection, m_content.size(), m_allowsMultipleSelection), false);
    if (index >= 0 && m_selection.count(index))
        scrollIndexToVisible(index);
}

void VTLCollectionView::mouseDraggedInCell(VTLCollectionViewCell* cell, QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF viewportPoint = cell->mapTo(viewport(), event->pos());
    const QPointF point = documentPointFromViewport(viewportPoint);
    if (!m_mouseIsDragging && (point - m_mouseDownPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // What the view does with every drag first (it may start the rubber band).
    QMouseEvent viewportEventCopy(event->type(), viewportPoint, event->windowPos(), event->screenPos(),
                                  event->button(), event->buttons(), event->modifiers());
    mouseMoveEvent(&viewportEventCopy);

    if (m_noNeedToCallOtherMouseDragged) {
        m_noNeedToCallOtherMouseDragged = false;
        return;
    }
    if (m_preventsDragging)
        return;
    if (!m_singleItemDrag && !m_mouseIsDragging) {
        m_mouseIsDragging = true;
        VTLCollectionViewItem* item = cell->collectionViewItem();
        const qint64 index = indexOfCell(cell);
        const QPointF pressInCell = viewportPointFromDocument(m_mouseDownPoint) - QPointF(cell->pos());
        if (item && !item->draggableRect().contains(pressInCell) && !m_selection.count(index))
            m_selectionSessionStarted = true;
    }
    if (m_selectionSessionStarted) {
        if (m_currentLayout == m_gridLayout.get())
            rubberBandStep(viewportPoint);
        return;
    }
    QPointer<VTLCollectionView> self(this);
    const bool dragged = beginDrag(cell, event);
    if (!self)
        return;  // closed while the drag ran
    if (dragged) {
        // The drag session took the release.
        m_mouseIsDragging = false;
        m_mouseSelection = {};
    }
}

void VTLCollectionView::rightClickInCell(VTLCollectionViewCell* cell, QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const qint64 index = indexOfCell(cell);
    if (index < 0)
        return;
    if (!m_selection.count(index)) {
        applySelection({index}, false);
        scrollIndexToVisible(index);
    }
    emit itemRightClicked(index, event->globalPos());
}

void VTLCollectionView::doubleClickInCell(VTLCollectionViewCell* cell, QMouseEvent* event)
{
    Q_UNUSED(event)
    const qint64 index = indexOfCell(cell);
    if (index >= 0)
        emit itemDoubleClicked(index);
}

// ---- Rubber band (grid only)

void VTLCollectionView::rubberBandStep(const QPointF& viewportPoint)
{
    if (m_currentLayout != m_gridLayout.get())
        return;
    m_lastRubberBandViewportPoint = viewportPoint;
    if (!m_periodicTimer.isActive()) {
        // Periodic steps keep scrolling while the pointer rests beyond an edge.
        m_periodicTimer.setInterval(400);
        m_periodicTimer.start();
    }
    if (!m_disableAutoscroll) {
        if (viewportPoint.y() > viewport()->height())
            scrollStep(true);
        else if (viewportPoint.y() < 0)
            scrollStep(false);
    }
    const QPointF point = documentPointFromViewport(viewportPoint);
    const QRectF band = QRectF(m_mouseDownPoint, point).normalized().toAlignedRect();
    showRubberBand(band);
    std::vector<qint64> inside;
    for (const VTLCollectionIndexPath& path : m_currentLayout->pathsInRect(band))
        inside.push_back(indexForPath(path));
    applySelection(VTLCollectionViewRubberBandSelection(inside, m_allowsMultipleSelection), false);
}

void VTLCollectionView::showRubberBand(const QRectF& documentRect)
{
    if (!m_rubberBandView) {
        m_rubberBandView = new VTLLayerEncapsulatingView(viewport());
        m_rubberBandView->setTransparentForMouseEvents(true);
        m_rubberBandLayer = std::make_shared<VTLEditingSelectionRectangleLayer>();
        m_rubberBandView->setEncapsulatedLayer(m_rubberBandLayer);
    }
    if (m_rubberBandView->size() != viewport()->size())
        m_rubberBandView->setGeometry(viewport()->rect());
    m_rubberBandView->show();
    m_rubberBandView->raise();
    m_rubberBandRect = documentRect;
    const QRectF inViewport = documentRect.translated(0, -verticalScrollBar()->value());
    m_rubberBandLayer->setSelectionRectangle(
        m_rubberBandView->convertRectToLayer(inViewport, m_rubberBandLayer.get()));
}

void VTLCollectionView::endRubberBand()
{
    m_periodicTimer.stop();
    m_rubberBandRect = QRectF();
    if (m_rubberBandLayer)
        m_rubberBandLayer->setSelectionRectangle(QRectF());
    if (m_rubberBandView)
        m_rubberBandView->hide();
}
