// Pasted and dropped content while text is edited in place. The view hands over only cleaned
// fragments (VTLHTMLPasteCleaning.h); the editing units (VTLContentOperationTextEditingPaste.h)
// make them into the editor's paragraphs and splice them in, so the engine never pastes the
// clipboard or a drop as it is.
#include "operations/VTLContentOperationTextEditing.h"

#include "operations/VTLContentOperationTextEditingOperationHost.h"
#include "operations/VTLContentOperationTextEditingPaste.h"

bool VTLContentOperationTextEditing::shouldInsertPastedText(VTLEditingWebView* webView, const QString& text,
                                                            const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    (void)webView, (void)action;
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingInsertPastedText(host, text, range);
}

bool VTLContentOperationTextEditing::shouldInsertPastedNode(VTLEditingWebView* webView, const VTLDOMNode& node,
                                                            const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    if (!webView || node.isNull())
        return false;
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingShouldInsertNode(host, node, range, action);
}

bool VTLContentOperationTextEditing::webViewShouldInsertCleanedParagraphs(VTLEditingWebView* webView,
                                                                         const VTLHTMLPasteParagraphs& paragraphs,
                                                                         const VTLDOMRange& range, VTLWebViewInsertAction action)
{
    (void)webView;
    if (state() != Begun)
        return false;
    VTLTextEditingOperationHost host(*this);
    return VTLTextEditingInsertCleanedParagraphs(host, paragraphs, range, action);
}

void VTLContentOperationTextEditing::performPasteOfNode(const VTLDOMNode& node)
{
    VTLTextEditingOperationHost host(*this);
    VTLTextEditingPerformPasteOfNode(host, node);
}
