// Serialising a page back to HTML (VTLWebView::htmlStringFromRootElement and friends).
#include "web/VTLCssInlineStyleRegularExpression.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"

namespace {

// Makes every style element's text its current rules (rules added through the style sheet
// interface never existed as text), each rule passed through `process` when given.
void refreshStyleTexts(VTLWebScriptRuntime* runtime, const VTLDOMElement& root, const VTLCSSRuleTextProcessBlock& process)
{
    const QVariant rootValue = QVariant::fromValue<VTLDOMObject>(root);
    if (!process) {
        runtime->op(QStringLiteral("refreshStyleTexts"), {rootValue});
        return;
    }
    QVariantList pairs;
    for (const QVariant& entry : runtime->op(QStringLiteral("styleRuleTexts"), {rootValue}).toList()) {
        const QVariantList pair = entry.toList();
        QStringList texts;
        for (const QVariant& rule : pair.value(1).toList())
            texts << process(rule.toString());
        pairs << QVariant(QVariantList{pair.value(0), texts.join(QLatin1Char('\n'))});
    }
    if (!pairs.isEmpty())
        runtime->op(QStringLiteral("setTextContents"), {QVariant(pairs)});
}

} // namespace

QString VTLWebView::htmlStringFromRootElement(const VTLDOMElement& root, const QVariantMap& options) const
{
    VTLWebScriptRuntime* runtime = root.runtime();
    if (!runtime)
        return {};
    const VTLCSSRuleTextProcessBlock process =
        options.value(QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock)).value<VTLCSSRuleTextProcessBlock>();
    refreshStyleTexts(runtime, root, process);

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
