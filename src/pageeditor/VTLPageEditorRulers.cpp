/*
 * Passes mouse presses, drags and releases on a ruler to the editing overlay view, keeping no drag
 * state here; without an overlay they do nothing.
 */
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "pageeditor/VTLPageEditorController.h"

void VTLPageEditorController::rulerViewHandleMouseDown(QWidget* rulerView, QMouseEvent* event)
{
    if (VTLWebkitEditingUIOverlayView* overlay = overlayView())
        overlay->handleMouseDownForRulerView(rulerView, event);
}

void VTLPageEditorController::rulerViewHandleMouseDragged(QWidget* rulerView, QMouseEvent* event)
{
    // Asked for again on each event, not kept from the press: a null overlay midway through a drag
    // just skips that event.
    if (VTLWebkitEditingUIOverlayView* overlay = overlayView())
        overlay->handleMouseDraggedForRulerView(rulerView, event);
}

void VTLPageEditorController::rulerViewHandleMouseUp(QWidget* rulerView, QMouseEvent* event)
{
    if (VTLWebkitEditingUIOverlayView* overlay = overlayView())
        overlay->handleMouseUpForRulerView(rulerView, event);
}
