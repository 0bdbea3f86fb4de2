#include "flow/VTLFlowWebkitContentRenderingManager.h"

#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentServices.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitContentStyleSheets.h"
#include "content/VTLContentAssetLibrary.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLEmitter.h"

#include <QFile>
#include <cmath>

const QString kVTLFlowWebkitContentRenderingManagerAttributeArticle = QStringLiteral("flowContentRenderingArticle");
const QString kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration =
    QStringLiteral("flowContentRenderingArticleConfiguration");

namespace {

// Bounds what one page may hold of outside text.
constexpr int kFlowRenderMaximumTextLength = 1 << 22;

QString flowNumberText(double value)
{
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', 4);
}

QString boxClassName(const VTLModelObject& box)
{
    const QString name = box.className();
    if (name == QLatin1String("VTLContentImageBox"))
        return QStringLiteral("VTLRVImage");
    if (name == QLatin1String("VTLContentSlideShowBox"))
        return QStringLiteral("VTLRVSlideshow");
    if (name == QLatin1String("VTLContentWidgetBox"))
        return QStringLiteral("VTLRVWidget");
    if (name == QLatin1String("VTLContentShapeBox"))
        return QStringLiteral("VTLRVShape");
    return QStringLiteral("VTLRVText");
}

QString boxInnerStyle(const VTLFlowLayoutBoxParameters* parameters)
{
    const double maximum = parameters ? parameters->usableFlowBoxMaxWidth() : 0.0;
    return maximum > 0 ? QStringLiteral("max-width: %1px;").arg(flowNumberText(maximum)) : QStringLiteral("max-width: none;");
}

QString wrapperStyle(const VTLFlowLayoutBoxParameters* parameters)
{
    return parameters ? VTLFlowWebkitContentRenderingManager::wrapperPaddingText(parameters->flowBoxMargin(),
                                                                                  parameters->flowBoxMarginRelativeMask())
                      : QString();
}

QString textOfAssetRange(const VTLModelObjectPtr& assetObject, qint64 start, qint64 end)
{
    const VTLContentTextAsset* asset = VTLContentTextAssetFromObject(assetObject);
    if (!asset || start < 0 || end <= start)
        return {};
    const QString text = asset->textContent();
    start = std::min<qint64>(start, text.size());
    end = std::min<qint64>(end, text.size());
    return text.mid(int(start), int(std::min<qint64>(end - start, kFlowRenderMaximumTextLength))).trimmed();
}

QString boxHTML(const VTLModelObjectPtr& element, const VTLFlowLayoutArticleConfiguration& configuration)
{
    const QString identifier = element->identifier();
    const auto parameters = configuration.parametersForBoxIdentifier(identifier);
    QString classes = kVTLFlowWebkitContentReorderableElementCSSClass;
    if (configuration.boxIsHiddenForIdentifier(identifier))
        classes += QLatin1Char(' ') + kVTLFlowWebkitContentBoxIsHiddenElementCSSClass;
    QString inner;
    QString innerStyle = boxInnerStyle(parameters.get());
    if (const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(element)) {
        const VTLRange range = text->textRange();
        inner = QStringLiteral("<p>%1</p>")
                    .arg(textOfAssetRange(text->textAssetObject(), range.location, range.location + range.length).toHtmlEscaped());
    } else if (const auto box = std::dynamic_pointer_cast<VTLContentBox>(element)) {
        // A block of the box's proportions on its page.
        const QRectF frame = box->frame();
        const double ratio = frame.width() > 0 && frame.height() > 0 ? std::clamp(frame.height() / frame.width(), 0.05, 20.0) : 0.5;
        inner = QStringLiteral("<div class=\"flow-box-fill\" style=\"padding-bottom: %1%;\"></div>").arg(flowNumberText(ratio * 100));
    }
    const QString id = identifier.toHtmlEscaped();
    return QStringLiteral("<div id=\"%1\" class=\"%2\" style=\"%3\"><div id=\"%4\" class=\"%5\" style=\"%6\">%7</div></div>")
        .arg(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier).toHtmlEscaped(), classes, wrapperStyle(parameters.get()), id,
             boxClassName(*element), innerStyle, inner);
}

} // namespace

VTLFlowWebkitContentRenderingManager::VTLFlowWebkitContentRenderingManager() = default;
VTLFlowWebkitContentRenderingManager::~VTLFlowWebkitContentRenderingManager() = default;

QString VTLFlowWebkitContentRenderingManager::wrapperPaddingText(const VTLCSSBox& margin, const VTLCSSBox& units)
{
    const VTLCSSBox usable = VTLFlowUsableMargin(margin);
    const auto side = [&](VTLFlowBoxSide which) {
        const double value = VTLFlowCSSBoxSide(usable, which);
        const int unit = int(VTLFlowCSSBoxSide(units, which));
        if (unit == 1)
            return flowNumberText(value * 100) + QLatin1Char('%');
        if (unit == 2)
            return flowNumberText(value) + QStringLiteral("em");
        return flowNumberText(value) + QStringLiteral("px");
    };
    return QStringLiteral("padding: %1 %2 %3 %4;")
        .arg(side(VTLFlowBoxSide::Top), side(VTLFlowBoxSide::Right), side(VTLFlowBoxSide::Bottom), side(VTLFlowBoxSide::Left));
}

QString VTLFlowWebkitContentRenderingManager::flowRootHTML(VTLArticle& article, const VTLFlowLayoutArticleConfiguration& configuration)
{
    const QList<VTLModelObjectPtr> elements = article.referenceAllPageContentElementManagersAndReturnAllContentElements();
    QHash<QString, VTLModelObjectPtr> boxes;
    for (const VTLModelObjectPtr& element : elements)
        if (VTLFlowLayoutArticleConfiguration::shouldTreatContentElementAsSupplementalBox(element, configuration.mainTextAssets()))
            boxes.insert(element->identifier(), element);
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(configuration.document());
    const auto paragraphLists = configuration.paragraphFormatsByTextAssetIdentifier();

    QString html;
    for (const auto& item : configuration.flowItems()) {
        if (!item.isParagraph) {
            if (const VTLModelObjectPtr box = boxes.value(item.identifier))
                html += boxHTML(box, configuration);
            continue;
        }
        const VTLModelObjectPtr asset = library ? library->assetForIdentifier(item.identifier) : nullptr;
        const auto paragraphs = paragraphLists.value(item.identifier);
        for (quint64 i = item.paragraphIndex; i < item.paragraphIndex + item.paragraphCount && i < quint64(paragraphs.size()); ++i) {
            const auto& paragraph = paragraphs[int(i)];
            const QString identifier = paragraph ? paragraph->blockIdentifier() : QString();
            if (identifier.isEmpty())
                continue;
            const auto parameters = configuration.parametersForBoxIdentifier(identifier);
            html += QStringLiteral("<div id=\"%1\" class=\"%2\" style=\"%3\"><p id=\"%4\" style=\"%5\">%6</p></div>")
                        .arg(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier).toHtmlEscaped(),
                             kVTLFlowWebkitContentMainTextParagraphCSSClass, wrapperStyle(parameters.get()), identifier.toHtmlEscaped(),
                             boxInnerStyle(parameters.get()),
                             textOfAssetRange(asset, qint64(paragraph->startIdx()), qint64(paragraph->endIdx())).toHtmlEscaped());
        }
    }
    article.unreferenceAllPageContentElementManagers();
    m_flowRootIdentifier = QStringLiteral("flowroot_") + article.identifier();
    return QStringLiteral("<div id=\"%1\">%2</div>").arg(m_flowRootIdentifier.toHtmlEscaped(), html);
}

void VTLFlowWebkitContentRenderingManager::vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready)
{
    const QString path = VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(
        VTLWebkitContentDeploymentTarget(attributes), VTLWebkitContentDeploymentConfiguration(attributes));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    QString page = QString::fromUtf8(file.readAll());
    const auto article = VTLObjectFromVariant<VTLArticle>(attributes.value(kVTLFlowWebkitContentRenderingManagerAttributeArticle));
    const auto configuration =
        VTLObjectFromVariant<VTLFlowLayoutArticleConfiguration>(attributes.value(kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration));
    if (!article || !configuration) {
        if (ready)
            ready(std::nullopt);
        return;
    }
    ++m_renderCount;
    const QString root = flowRootHTML(*article, *configuration);
    const QString rootSelector = VTLFlowWebkitRootElementCssSelector(m_flowRootIdentifier);
    // The strip margin rule, the look of the flow's own elements and the media element.
    const QString styles =
        QStringLiteral("%1 { %2 }\n.%3 { display: none; }\n.%4, .%5 { font-family: 'DejaVu Sans', sans-serif; font-size: 16px; "
                       "line-height: 1.4; box-sizing: border-box; }\n.%4 > *, .%5 > * { margin: 0 auto; }\n.%4 { -webkit-user-drag: element; }\n"
                       ".flow-box-fill { background: #d8dde3; }\n")
            .arg(rootSelector, VTLFlowWebkitStripMarginDeclarationText(configuration->usableFlowStripMargin()),
                 kVTLFlowWebkitContentBoxIsHiddenElementCSSClass, kVTLFlowWebkitContentReorderableElementCSSClass,
                 kVTLFlowWebkitContentMainTextParagraphCSSClass);
    page.replace(QStringLiteral("<style id=\"vantolo-main-style\" type=\"text/css\"></style>"),
                 QStringLiteral("<style id=\"vantolo-main-style\" type=\"text/css\">%1</style>\n<style id=\"%2\" type=\"text/css\"></style>")
                     .arg(styles, kVTLFlowWebkitTemplateMediaStyleSheetIdentifier));
    const int rootAt = page.indexOf(QStringLiteral("id=\"vantolo-content-root\""));
    const int close = rootAt < 0 ? -1 : page.indexOf(QStringLiteral("</div>"), rootAt);
    if (close < 0)
        return;
    page.insert(close, root);
    if (ready)
        ready(VTLWebkitContent::create(page.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                       VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(attributes)));
}

void VTLFlowWebkitContentRenderingManager::updateForChangeOfFlowConfiguration(const VTLFlowLayoutArticleConfiguration& configuration,
                                                                              VTLFlowEditingWebView* webView, const QString& keyPath)
{
    if (!webView || !webView->hasDOMDocument() || keyPath != kVTLFlowLayoutArticleConfigurationStripMarginKey)
        return;
    const VTLDOMElement style = VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(webView->domDocument());
    VTLFlowWebkitSetStripMarginRuleInStyleSheet(VTLCSSStyleSheetFromElement(style),
                                                VTLFlowWebkitRootElementCssSelector(webView->flowRootIdentifier()),
                                                configuration.usableFlowStripMargin());
}

void VTLFlowWebkitContentRenderingManager::updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters,
                                                                          VTLFlowEditingWebView* webView, const QString& keyPath)
{
    if (!webView || !webView->hasDOMDocument())
        return;
    const VTLDOMElement wrapper =
        VTLDOMElementForIdentifier(webView->domDocument(), VTLFlowWebkitWrapperBoxIdentifierForIdentifier(parameters.boxIdentifier()));
    if (wrapper.isNull())
        return;
    if (keyPath.startsWith(kVTLFlowLayoutBoxParametersMarginKey)) {
        const QVariantMap padding = VTLCSSParseStyleStringAsDictionary(wrapperStyle(&parameters));
        VTLCSSSetStylePropertyForElement(wrapper, QStringLiteral("padding"), padding.value(QStringLiteral("padding")).toString());
    } else if (keyPath == kVTLFlowLayoutBoxParametersMaxWidthKey) {
        const VTLDOMElement box = VTLDOMElementForIdentifier(webView->domDocument(), parameters.boxIdentifier());
        const QVariantMap style = VTLCSSParseStyleStringAsDictionary(boxInnerStyle(&parameters));
        if (!box.isNull())
            VTLCSSSetStylePropertyForElement(box, QStringLiteral("max-width"), style.value(QStringLiteral("max-width")).toString());
    }
}
