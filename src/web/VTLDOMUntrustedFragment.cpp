/*
 * Builds document fragments from markup or plain text. Markup passes through
 * VTLHTMLPasteCleanedMarkup, is parsed in a separate document made for it, and is then imported
 * into the target document.
 */
#include "web/VTLDOMUntrustedFragment.h"

#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLPasteCleaning.h"

VTLDOMNode VTLDOMFragmentFromUntrustedHTML(const VTLDOMDocument& document, const QString& html)
{
    if (document.isNull())
        return {};
    // Cleaned outside any page first: what reaches the page holds nothing that runs or loads.
    return VTLDOMFragmentFromCleanedHTML(document, VTLHTMLPasteCleanedMarkup(html));
}

VTLDOMNode VTLDOMFragmentFromCleanedHTML(const VTLDOMDocument& document, const QString& cleaned)
{
    if (document.isNull())
        return {};
    const VTLDOMNode fragment = document.createDocumentFragment();
    // Empty markup gives an empty fragment, not null; null is kept for a null document.
    if (cleaned.isEmpty())
        return fragment;
    // Still parsed in an inert document (no window: no scripts, no loads) and only then imported.
    const VTLDOMObject implementation = document.property(QStringLiteral("implementation")).value<VTLDOMObject>();
    const VTLDOMDocument inert(implementation.invoke(QStringLiteral("createHTMLDocument"), {QString()})
                                   .value<VTLDOMObject>());
    const VTLDOMElement body = inert.body();
    if (body.isNull())
        return fragment;
    body.setInnerHTML(cleaned);
    // A deep copy owned by the target document. The copied body is only a carrier: its children
    // move into the fragment and it stays behind.
    const VTLDOMNode imported = VTLDOMNode::fromVariant(document.invoke(QStringLiteral("importNode"),
                                                                        {QVariant::fromValue<VTLDOMObject>(body), true}));
    VTLDOMAppendAllChildrenOfNodeToNode(fragment, imported);
    return fragment;
}

VTLDOMNode VTLDOMFragmentWithText(const VTLDOMDocument& document, const QString& text)
{
    if (document.isNull())
        return {};
    const VTLDOMNode fragment = document.createDocumentFragment();
    // The text becomes a text node without parsing, so angle brackets and ampersands remain
    // ordinary characters.
    VTLDOMAppendNode(fragment, document.createTextNode(text));
    return fragment;
}
