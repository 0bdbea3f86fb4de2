/*
 * Finds a flow page's elements in the loaded document by identifier and derives the view's
 * preferred height from the root element; without a document the lookups give null.
 */
#include "flow/VTLFlowEditingWebView.h"

#include "flow/VTLFlowWebkitContent.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"

#include <cmath>

VTLFlowEditingWebView::VTLFlowEditingWebView(QWidget* parent) : VTLEditingWebView(parent)
{
}

VTLDOMElement VTLFlowEditingWebView::flowRootElement() const
{
    if (m_flowRootIdentifier.isEmpty() || !hasDOMDocument())
        return {};
    return VTLDOMElementForIdentifier(domDocument(), m_flowRootIdentifier);
}

VTLDOMObject VTLFlowEditingWebView::mediaStyleSheet() const
{
    if (!hasDOMDocument())
        return {};
    // Another kind of element carrying this identifier counts as no sheet.
    const VTLDOMElement style = VTLDOMElementForIdentifier(domDocument(), kVTLFlowWebkitTemplateMediaStyleSheetIdentifier);
    return style.isNull() || style.tagName() != QLatin1String("style") ? VTLDOMObject() : VTLCSSStyleSheetFromElement(style);
}

QSize VTLFlowEditingWebView::sizeHint() const
{
    int height = 100;
    if (hasDOMDocument()) {
        const VTLDOMElement root = VTLDOMElementForIdentifier(domDocument(), m_flowRootIdentifier);
        const QRectF frame = root.isNull() ? QRectF() : VTLCSSDOMElementFrame(root);
        // The bottom edge, not the height, counts the space above the root; 412.3 gives 413.
        // Without a usable frame the height stays 100.
        if (frame.isValid())
            height = int(std::ceil(frame.bottom()));
    }
    return QSize(width(), height);
}
