// Serialising a page back to HTML (VTLWebView::htmlStringFromRootElement and friends).
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLCssInlineStyleRegularExpression.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

QString VTLWebView::htmlStringFromRootElement(const VTLDOMElement& root, const QVariantMap& options) const
{
    VTLWebScriptRuntime* runtime = root.runtime();
    if (!runtime)
        return {};
    const VTLCSSRuleTextProcessBlock process =
        options.value(QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock)).value<VTLCSSRuleTextProcessBlock>();
    VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(root, process);

    if (options.value(QLatin1String(kVTLWebViewHTMLStringConvertLinksToAnchorTags)).toBool())
        VTLHTMLExportServices::shared().changeLinksToAnchorElements(root);

    const bool inner = options.value(QLatin1String(kVTLWebViewHTMLStringSkipRootElementMarkup)).toBool();
    const QVariantMap serialized =
        runtime->op(QStringLiteral("serialize"), {QVariant::fromValue<VTLDOMObject>(root), inner}).toMap();
    QString html = serialized.value(QStringLiteral("html")).toString();
    const QString doctype = serialized.value(QStringLiteral("doctype")).toString();
    if (!doctype.isEmpty())
        html = QStringLiteral("<!DOCTYPE %1>\n%2").arg(doctype, html);

    if (process)
        html = VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(html, process);
    return html;
}

QString VTLWebView::htmlStringWithOptions(const QVariantMap& options) const
{
    return htmlStringFromRootElement(domDocument().documentElement(), options);
}
