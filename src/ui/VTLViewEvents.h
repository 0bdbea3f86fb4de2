// A weakly held delegate told when a view moves to another parent or window, so controllers can
// follow their view without subclassing it (they re-inject themselves into the command router
// once the view has moved). Qt announces a move beforehand only for some widgets and never says
// where to: the "will" messages carry nullptr (the view leaves its parent or window) and come
// before the move when Qt announces it, else right before the "did" messages; the "did" messages
// carry where the view is now. A window change caused by an ancestor's move is told too.
#pragma once

#include "platform/VTLCommandRouter.h"

class QWidget;

class VTLViewEventsDelegate
{
public:
    virtual ~VTLViewEventsDelegate();
    virtual void viewEventsViewWillMoveToSuperview(QWidget* view, QWidget* superview) { Q_UNUSED(view) Q_UNUSED(superview) }
    virtual void viewEventsViewDidMoveToSuperview(QWidget* view, QWidget* superview) { Q_UNUSED(view) Q_UNUSED(superview) }
    virtual void viewEventsViewWillMoveToWindow(QWidget* view, QWidget* window) { Q_UNUSED(view) Q_UNUSED(window) }
    virtual void viewEventsViewDidMoveToWindow(QWidget* view, QWidget* window) { Q_UNUSED(view) Q_UNUSED(window) }

private:
    friend class VTLViewEventsWatcher;
    std::shared_ptr<VTLViewEventsDelegate*> m_alive = std::make_shared<VTLViewEventsDelegate*>(this);
};

// nullptr removes the delegate.
void VTLViewSetViewEventsDelegate(QWidget* view, VTLViewEventsDelegate* delegate);
VTLViewEventsDelegate* VTLViewViewEventsDelegate(const QWidget* view);

// The chain insertion of a controller behind its view, kept across moves: injects the target
// behind the view in the command router (nullptr clears it). The router walks the parents at
// each routing, so the insertion follows the view wherever it moves.
void VTLResponderSetInjectedNextResponder(QWidget* view, VTLCommandTarget* target);
void VTLResponderClearAndReleaseInjectedNextResponder(QWidget* view);
// The text of the chain from the window's focus widget, one target a line, for debugging.
QString VTLResponderLogResponderChainForWindow(QWidget* window);
