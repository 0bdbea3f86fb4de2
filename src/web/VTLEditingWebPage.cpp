#include "web/VTLEditingWebPage.h"

#include "web/VTLEditingWebView.h"

VTLEditingWebPage::VTLEditingWebPage(VTLEditingWebView* view)
    : VTLWebPage(nullptr), m_view(view)
{
    // Clicking a link in the editor selects; only the view's own loads replace its page.
    setRefusesForeignNavigation(true);
}

void VTLEditingWebPage::triggerAction(WebAction action, bool checked)
{
    if (m_view && !m_view->pageShouldTriggerAction(action))
        return;
    QWebPage::triggerAction(action, checked);
}
