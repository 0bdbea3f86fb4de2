// The page of an editing web view: every page action (menus, context menu, the view's own
// shortcuts) is offered to the view first, so that its editing delegate can refuse or take over
// pastes, cuts, style changes and undo before the engine acts. Page scripts are treated as on
// every page of ours (VTLWebPage).
#pragma once

#include "web/VTLWebPage.h"

class VTLEditingWebView;

class VTLEditingWebPage : public VTLWebPage
{
    Q_OBJECT
public:
    // Made before the view is (the view adopts it); `view` is only remembered.
    explicit VTLEditingWebPage(VTLEditingWebView* view);
    // From the view's teardown: later actions go straight to the engine.
    void detachView() { m_view = nullptr; }

    void triggerAction(WebAction action, bool checked = false) override;
    // The engine's own action, without asking the view (for the view after it has agreed).
    void triggerEngineAction(WebAction action, bool checked = false) { QWebPage::triggerAction(action, checked); }

private:
    VTLEditingWebView* m_view;
};
