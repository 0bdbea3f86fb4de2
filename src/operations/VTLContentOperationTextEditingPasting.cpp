// Pasted and dropped content while text is edited in place. The view hands over only cleaned
// fragments (VTLHTMLPasteCleaning.h); the operation inserts their text itself, so the engine
// never pastes the clipboard or a drop as it is.
#include "operations/VTLContentOperationTextEditing.h"

#include "web/VTLEditingWebView.h"

bool VTLContentOperationTextEditing::shouldInsertPastedText(VTLEditingWebView* webView, const QString& text,
                                                            const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    (void)webView, (void)text, (void)range, (void)action;
    return true;
}

bool VTLContentOperationTextEditing::shouldInsertPastedNode(VTLEditingWebView* webView, const VTLDOMNode& node,
                                                            const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    (void)range;
    updateCoalescedUndoLabelForWebViewInsertAction(action);
    setIsPasting(true);
    if (webView && node)
        performPasteOfNode(node);
    return false;
}

void VTLContentOperationTextEditing::performPasteOfNode(const VTLDOMNode& node)
{
    VTLEditingWebView* view = editingView();
    if (!view || node.isNull())
        return;
    const QString text = node.textContent();
    if (text.isEmpty())
        return;
    // Text goes in through the engine's editing (no key event: the delegate is not asked again).
    view->domDocument().invoke(QStringLiteral("execCommand"), {QStringLiteral("insertText"), false, text});
}
