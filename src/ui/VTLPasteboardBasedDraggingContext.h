// A pasteboard presented as the dragging information of a drop without a drag session, so that a
// paste can reuse a view's drop validation and acceptance: the source is nullptr (a paste is
// handled like a drop from another program) unless the caller names the view the content comes
// from (a drop decided without a drag session, as a move inside that view), the locations are the zero point, there is no image
// and the operation mask is copy. The sequence number is random, so two contexts differ.
#pragma once

#include "ui/VTLDraggingInfo.h"

#include <QPointer>
#include <QWidget>

class VTLPasteboardBasedDraggingContext : public VTLDraggingInfo
{
public:
    VTLPasteboardBasedDraggingContext(VTLPasteboardPtr pasteboard, QWidget* destinationWindow, QObject* source = nullptr);

    VTLPasteboardPtr pasteboard() const { return m_pasteboard; }
    void setPasteboard(const VTLPasteboardPtr& pasteboard) { m_pasteboard = pasteboard; }
    QWidget* destinationWindow() const { return m_window; }
    void setDestinationWindow(QWidget* window) { m_window = window; }

    VTLPasteboardPtr draggingPasteboard() const override { return m_pasteboard; }
    QWidget* draggingDestinationWindow() const override { return m_window; }
    qint64 draggingSequenceNumber() const override { return m_sequenceNumber; }
    QPointF draggingLocation() const override { return QPointF(); }
    QPointF draggedImageLocation() const override { return QPointF(); }
    QImage draggedImage() const override { return QImage(); }
    QObject* draggingSource() const override { return m_source; }
    Qt::DropActions draggingSourceOperationMask() const override { return Qt::CopyAction; }

private:
    VTLPasteboardPtr m_pasteboard;
    QPointer<QWidget> m_window;
    QPointer<QObject> m_source;
    qint64 m_sequenceNumber = 0;
};
