// Serialising a page back to HTML (VTLWebView::htmlStringFromRootElement and friends).
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLCssInlineStyleRegularExpression.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebEngineFontFaces.h"
#include "web/VTLWebView.h"
#include "web/VTLWebViewSerialization_p.h"

#include <QWebElement>

void VTLWebAddSerializationSteps(VTLWebScriptBatch& batch, const QVariant& root, bool inner)
{
    batch.op(QStringLiteral("refreshStyleTexts"), {root});
    // The markup is taken through the element API: a page's markup crossing as JSON text costs
    // more than all the rest of the call.
    batch.op(QStringLiteral("serialize"), {root, inner, true});
}

QString VTLWebHTMLFromSerialization(const QVariant& answer, const QList<QWebElement>& nativeElements)
{
    const QVariantMap serialized = answer.toMap();
    QString html;
    if (const auto text = serialized.constFind(QStringLiteral("html")); text != serialized.cend()) {
        html = text->toString();
    } else {
        // Handed over by this serialisation's step only: the run cleared the list before.
        if (nativeElements.size() != 1 || nativeElements.first().isNull())
            return {};
        const QWebElement& element = nativeElements.first();
        html = serialized.value(QStringLiteral("inner")).toBool() ? element.toInnerXml() : element.toOuterXml();
    }
    html = VTLWebEngineFontFaceStyleElementRemoved(html);
    const QString doctype = serialized.value(QStringLiteral("doctype")).toString();
    if (!doctype.isEmpty())
        return QStringLiteral("<!DOCTYPE %1>\n%2").arg(doctype, html);
    return html;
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
        QList<QWebElement> elements;
        html = VTLWebHTMLFromSerialization(runtime->run(batch, elements).value(1), elements);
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
