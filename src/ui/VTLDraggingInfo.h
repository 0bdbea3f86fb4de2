// What a drop destination learns about a drag over it, whatever carries the drag: a drag session
// (a drop event of a QDrag, ours or another program's: VTLDropEventDraggingInfo) or a pasteboard
// handed in by a paste (VTLPasteboardBasedDraggingContext). Destinations write one handler for
// both; the collection view and the outline views of the source lists take it alike.
//
// The source is the widget that started the drag in this process, nullptr for a drag from another
// program (and for a paste, which is then treated like one).
#pragma once

#include "platform/VTLPasteboard.h"

#include <QImage>
#include <QPointF>
#include <QtGlobal>

#include <QPointer>

class QDropEvent;
class QObject;
class QWidget;

class VTLDraggingInfo
{
public:
    virtual ~VTLDraggingInfo() = default;
    virtual VTLPasteboardPtr draggingPasteboard() const = 0;
    virtual QWidget* draggingDestinationWindow() const = 0;
    virtual qint64 draggingSequenceNumber() const = 0;
    // The pointer in the destination window's coordinates.
    virtual QPointF draggingLocation() const = 0;
    virtual QPointF draggedImageLocation() const = 0;
    virtual QImage draggedImage() const = 0;
    virtual QObject* draggingSource() const = 0;
    virtual Qt::DropActions draggingSourceOperationMask() const = 0;
    virtual void slideDraggedImageTo(const QPointF& point) { Q_UNUSED(point) }

    // Set by the destination, as for a real drag.
    qint64 numberOfValidItemsForDrop() const { return m_numberOfValidItemsForDrop; }
    void setNumberOfValidItemsForDrop(qint64 count) { m_numberOfValidItemsForDrop = count; }
    bool animatesToDestination() const { return m_animatesToDestination; }
    void setAnimatesToDestination(bool animates) { m_animatesToDestination = animates; }
    // 1: no formation.
    qint64 draggingFormation() const { return m_draggingFormation; }
    void setDraggingFormation(qint64 formation) { m_draggingFormation = formation; }

private:
    qint64 m_numberOfValidItemsForDrop = 0;
    bool m_animatesToDestination = false;
    qint64 m_draggingFormation = 1;
};

// A drop event (drag enter, move or drop) presented as dragging info. The source is the event's,
// else `sourceWhenUnknown` (a view that knows which of its drags runs); the location is in the
// receiver's window. One info may follow a drag over a view, updated by each event.
class VTLDropEventDraggingInfo : public VTLDraggingInfo
{
public:
    VTLDropEventDraggingInfo(const QDropEvent* event, QWidget* receiver, qint64 sequence, QObject* sourceWhenUnknown = nullptr);
    void update(const QDropEvent* event, QWidget* receiver);
    // A new number for each drag a view sees.
    static qint64 nextSequenceNumber();

    VTLPasteboardPtr draggingPasteboard() const override { return m_pasteboard; }
    QWidget* draggingDestinationWindow() const override { return m_window; }
    qint64 draggingSequenceNumber() const override { return m_sequence; }
    QPointF draggingLocation() const override { return m_location; }
    QPointF draggedImageLocation() const override { return m_location; }
    QImage draggedImage() const override { return QImage(); }
    QObject* draggingSource() const override { return m_source; }
    Qt::DropActions draggingSourceOperationMask() const override { return m_mask; }

private:
    VTLPasteboardPtr m_pasteboard;
    QPointer<QObject> m_source;
    QPointer<QWidget> m_window;
    QPointF m_location;
    Qt::DropActions m_mask;
    qint64 m_sequence;
};
