// Drags over an overlay that lies above a web view: Qt offers a drag only to the widget under the
// pointer and its parents, so the overlay takes it and routes each of its events to the web view
// below, which answers. Used by the page editor's and the flow editor's overlays.
//
// Main thread only.
#pragma once

class QEvent;
class QWidget;

// Hands the drag event `event` (enter, move, leave or drop) that arrived at `from` straight to
// `to`, at the same screen point, and sets `to`'s answer (accepted, drop action) in `event`. With
// no `to`, a drag is refused. Straight to `to`'s handler, not through the application: Qt delivers
// a drag's moves, drops and leaves to the widget that took its enter (`from`), whatever the receiver.
void VTLRouteDragEvent(QEvent* event, const QWidget* from, QWidget* to);
