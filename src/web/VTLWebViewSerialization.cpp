// Serialising a page back to HTML (VTLWebView::htmlStringFromRootElement and friends).
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLCssInlineStyleRegularExpression.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"
#include "web/VTLWebViewSerialization_p.h"

void VTLWebAddSerializationSteps(VTLWebScriptBatch& batch, const QVariant& root, bool inner)
{
    batch.op(QStringLiteral("refreshStyleTexts"), {root});
    batch.op(QStringLiteral("serialize"), {root, inner});
}

QString VTLWebHTMLFromSerialization(const QVariant& answer)
{
    const QVariantMap serialized = answer.toMap();
    const auto html = serialized.constFind(QStringLiteral("html"));
    if (html == serialized.cend())
        return {};
    const QString doctype = serialized.value(QStringLiteral("doctype")).toString();
    if (!doctype.isEmpty())
        return QStringLiteral("<!DOCTYPE %1>\n%2").arg(doctype, html->toString());
    return html->toString();
}

QString VTLWebView::htmlStringFromRootElement(const VTLDOMElement& root, const QVariantMap& options) const
{
    VTLWebScriptRuntime* runtime = root.runtime();
    if (!runtime)
        return {};
    const VTLCSSRuleTextProcessBlock process =
        options.value(QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock)).value<VTLCSSRuleTextProcessBlock>();
    const bool inner = options.value(QLatin1String(kVTLWebViewHTMLStringSkipRootElementMarkup)).toBool();
    const bool links = options.value(QLatin1String(kVTLWebViewHTMLStringConvertLinksToAnchorTags)).toBool();
    QString html;
    if (!process && !links) {
        // Nothing of C++ between writing the rules back and taking the markup: one call.
        VTLWebScriptBatch batch;
        VTLWebAddSerializationSteps(batch, QVariant::fromValue<VTLDOMObject>(root), inner);
        html = VTLWebHTMLFromSerialization(runtime->run(batch).value(1));
    } else {
        VTLCSSUpdateStyleInnerTextFromCurrentStateWithProcessBlock(root, process);
        if (links)
            VTLHTMLExportServices::shared().changeLinksToAnchorElements(root);
        html = VTLWebHTMLFromSerialization(
            runtime->op(QStringLiteral("serialize"), {QVariant::fromValue<VTLDOMObject>(root), inner}));
    }

    if (process)
        html = VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(html, process);
    return html;
}

QString VTLWebView::htmlStringWithOptions(const QVariantMap& options) const
{
    return htmlStringFromRootElement(domDocument().documentElement(), options);
}
