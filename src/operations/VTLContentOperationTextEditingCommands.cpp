// Editing commands while text is edited in place (arrows at box borders, deletion across
// paragraphs and boxes, font and colour panel changes). The engine runs every command the
// operation does not handle.
#include "operations/VTLContentOperationTextEditing.h"

#include "web/VTLEditingWebView.h"

bool VTLContentOperationTextEditing::doCommandBySelector(VTLEditingWebView* webView, const QString& selector)
{
    (void)webView, (void)selector;
    return false;
}

void VTLContentOperationTextEditing::performDeleteForCurrentDOMRange()
{
    performDeleteForDOMRange(selectedDOMRange());
}

void VTLContentOperationTextEditing::performDeleteForDOMRange(const VTLDOMRange& range)
{
    VTLEditingWebView* view = editingView();
    if (!view || range.isNull() || range.collapsed())
        return;
    range.invoke(QStringLiteral("deleteContents"));
    range.collapse(true);
    view->setSelectedDOMRange(range);
}
