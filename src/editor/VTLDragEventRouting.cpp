/*
 * Re-creates a drag event in another widget's coordinates, sends it there and copies the answer
 * into the original.
 */
#include "editor/VTLDragEventRouting.h"

#include <QDropEvent>
#include <QWidget>

#include <memory>

void VTLRouteDragEvent(QEvent* event, const QWidget* from, QWidget* to)
{
    if (!event || !from)
        return;
    // QWidget makes event() protected, so the call goes through QObject, where it is public.
    QObject* receiver = to;
    if (event->type() == QEvent::DragLeave) {
        if (receiver) {
            QDragLeaveEvent leave;
            receiver->event(&leave);
        }
        return;
    }
    auto* drag = static_cast<QDropEvent*>(event);
    if (!receiver) {
        drag->ignore();
        return;
    }
    // The fraction of the point is kept: drops between lines are decided on it.
    const QPointF point = QPointF(to->mapFromGlobal(from->mapToGlobal(drag->pos()))) + (drag->posF() - QPointF(drag->pos()));
    // Enter and move events take whole points, so only a drop carries the fraction. A drop at
    // (10.7, 20.2) has pos (11, 20); if that maps to (111, 220), the drop arrives at (110.7,
    // 220.2).
    std::unique_ptr<QDropEvent> routed;
    if (event->type() == QEvent::DragEnter)
        routed = std::make_unique<QDragEnterEvent>(point.toPoint(), drag->possibleActions(), drag->mimeData(), drag->mouseButtons(),
                                                   drag->keyboardModifiers());
    else if (event->type() == QEvent::DragMove)
        routed = std::make_unique<QDragMoveEvent>(point.toPoint(), drag->possibleActions(), drag->mimeData(), drag->mouseButtons(),
                                                  drag->keyboardModifiers());
    else
        routed = std::make_unique<QDropEvent>(point, drag->possibleActions(), drag->mimeData(), drag->mouseButtons(), drag->keyboardModifiers());
    // An enter starts with the new event's own defaults. A move carries over the earlier answer,
    // while a drop starts unaccepted, so the receiver must accept it itself.
    if (event->type() != QEvent::DragEnter) {
        routed->setDropAction(drag->dropAction());
        routed->setAccepted(drag->isAccepted() && event->type() == QEvent::DragMove);
    }
    receiver->event(routed.get());
    drag->setDropAction(routed->dropAction());
    drag->setAccepted(routed->isAccepted());
}
