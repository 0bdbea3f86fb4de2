#include "web/VTLHTMLEmitter.h"

#include "foundation/VTLResources.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"

#include <QFileInfo>
#include <QHash>
#include <QWebFrame>

namespace {

const QString kTemplateNameFormat = QStringLiteral("html-emitter-template-%1-%2.html");

// Style elements are raw text: a "</style" inside a rule (a CSS string or URL) would end the
// element when the page is read again and turn the rest into markup. "<" is written as the
// CSS escape "\3c ", which means the same character inside strings and URLs.
QString escapedForStyleElement(const QString& cssText)
{
    if (!cssText.contains(QLatin1Char('<')))
        return cssText;
    QString escaped = cssText;
    return escaped.replace(QLatin1Char('<'), QLatin1String("\\3c "));
}

// Appends a rule at the end of the sheet; empty selectors and declaration texts add nothing.
// One call per rule, so that a selector the engine refuses costs only its own rule.
void addRuleToStyleSheet(const VTLDOMObject& sheet, const QString& selector, const QString& style)
{
    if (sheet.isNull() || selector.trimmed().isEmpty() || style.trimmed().isEmpty())
        return;
    sheet.invoke(QStringLiteral("addRule"), {selector, style});
}

// The sheet as CSS text: rules that are not style rules first, in sheet order, then one block per
// selector (in order of first appearance) with the declarations of all its rules.
QString cssTextFromStyleSheet(const VTLDOMObject& sheet)
{
    VTLWebScriptRuntime* runtime = sheet.runtime();
    if (!runtime)
        return {};
    // The rule list comes back as a list of rule handles (their subtype is the rule type).
    const QVariantList rules = sheet.property(QStringLiteral("cssRules")).toList();
    if (rules.isEmpty())
        return {};
    VTLWebScriptBatch batch;
    for (const QVariant& rule : rules) {
        batch.get(rule, QStringLiteral("selectorText"));
        batch.get(rule, QStringLiteral("cssText"));
    }
    const QVariantList results = runtime->run(batch);
    if (results.size() != rules.size() * 2)
        return {};

    QString output;
    QStringList selectors;
    QHash<QString, QString> declarations;
    for (int i = 0; i < rules.size(); ++i) {
        const int type = rules.at(i).value<VTLDOMObject>().subtype();
        const QString selector = results.at(i * 2).toString();
        const QString cssText = results.at(i * 2 + 1).toString();
        if (type != 1 || selector.isEmpty() || !cssText.startsWith(selector)) {
            output += cssText;
            continue;
        }
        // "selector { declarations }"
        QString body = cssText.mid(selector.size()).trimmed();
        if (body.startsWith(QLatin1Char('{')))
            body.remove(0, 1);
        if (body.endsWith(QLatin1Char('}')))
            body.chop(1);
        if (!declarations.contains(selector))
            selectors << selector;
        declarations[selector] += body.trimmed();
    }
    for (const QString& selector : selectors)
        output += QStringLiteral("%1{%2}").arg(selector, declarations.value(selector));
    return output;
}

// Points the document's links to the editor style sheet among the resources, matched by the
// last path component.
void linkBundledEditorStyleSheets(const VTLDOMDocument& document)
{
    const QUrl bundled = VTLHTMLExportServices::shared().urlForEditorCSSType(kVTLHTMLExporterEditorCSSTypeIPad);
    if (!bundled.isValid() || bundled.fileName().isEmpty())
        return;
    for (const VTLDOMElement& link : document.querySelectorAll(QStringLiteral("link[href]"))) {
        if (QUrl(link.attribute(QStringLiteral("href"))).fileName() == bundled.fileName())
            link.setAttribute(QStringLiteral("href"), bundled.toString(QUrl::FullyEncoded));
    }
}

} // namespace

// ---- rendering attributes --------------------------------------------------------------------

int VTLWebkitContentDeploymentTarget(const QVariantMap& attributes)
{
    return attributes.value(QLatin1String(kVTLWebkitContentDeploymentTargetKey)).toInt();
}

int VTLWebkitContentDeploymentConfiguration(const QVariantMap& attributes)
{
    return attributes.value(QLatin1String(kVTLWebkitContentDeploymentConfigurationKey)).toInt();
}

QUrl VTLWebkitContentTemplateHtmlURL(const QVariantMap& attributes)
{
    const QVariant value = attributes.value(QLatin1String(kVTLWebkitContentDeploymentHTMLTemplateURLKey));
    if (!value.isValid() || value.isNull())
        return {};
    return value.toUrl();
}

// ---- skeleton templates ------------------------------------------------------------------------

QString VTLWebkitContentDeploymentTargetToFileNamePartial(int target)
{
    switch (target) {
    case 1: return QStringLiteral("ipad");
    case 2: return QStringLiteral("vantoloeditor");
    default: return QStringLiteral("unknown");
    }
}

QString VTLWebkitContentDeploymentConfigurationToFileNamePartial(int configuration)
{
    switch (configuration) {
    case 1: return QStringLiteral("editor");
    case 2:
    case 4: return QStringLiteral("flowlayout");
    case 3: return QStringLiteral("release");
    default: return QStringLiteral("unknown");
    }
}

QString VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(int target, int configuration)
{
    const QString name = kTemplateNameFormat.arg(VTLWebkitContentDeploymentTargetToFileNamePartial(target),
                                                 VTLWebkitContentDeploymentConfigurationToFileNamePartial(configuration));
    const QString path =
        VTLResourcePath(QLatin1String(kVTLWebkitHTMLEmitterTemplatesFolder) + QLatin1Char('/') + name);
    return QFileInfo(path).isFile() ? path : QString();
}

QUrl VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(const QVariantMap& attributes)
{
    const QUrl templateURL = VTLWebkitContentTemplateHtmlURL(attributes);
    if (!templateURL.isEmpty())
        return templateURL.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return QUrl::fromLocalFile(VTLResourcePath(QLatin1String(kVTLWebkitHTMLEmitterTemplatesFolder)) + QLatin1Char('/'));
}

VTLDOMElement VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(const VTLDOMDocument& document)
{
    return VTLDOMElementForIdentifierCheckingClass(document, QLatin1String(kVTLEditingTemplateMainStyleIdentifier),
                                                   QStringLiteral("HTMLStyleElement"));
}

VTLDOMElement VTLWebkitHTMLEmitterRootElementForTemplateInDocument(const VTLDOMDocument& document)
{
    return VTLDOMElementForIdentifierCheckingClass(document, QLatin1String(kVTLEditingTemplateContentRootIdentifier),
                                                   QStringLiteral("HTMLElement"));
}

bool VTLWebkitHTMLEmitterShouldReplaceRootElementForTemplateInDocument(const VTLDOMDocument& document)
{
    return VTLDOMElementHasClass(VTLWebkitHTMLEmitterRootElementForTemplateInDocument(document),
                                 QLatin1String(kVTLEditingTemplateContentRootShouldBeReplacedByFragmentClassName));
}

// ---- the emitter -------------------------------------------------------------------------------

VTLWebkitHTMLEmitter::VTLWebkitHTMLEmitter(QObject* parent)
    : QObject(parent)
{
}

VTLWebkitHTMLEmitter::~VTLWebkitHTMLEmitter()
{
    // The caller would otherwise wait for an answer that never comes.
    if (m_webView || m_finishBlock)
        finish({}, {});
}

void VTLWebkitHTMLEmitter::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    if (value.isValid())
        m_kvcStore.insert(key, value);
    else
        m_kvcStore.remove(key);
}

void VTLWebkitHTMLEmitter::emitHTMLFromEmittingNode(VTLWebkitHTMLEmittingNodeRef rootNode, const QVariantMap& attributes,
                                                    FinishBlock finishBlock)
{
    emitHTMLFromEmittingNode(std::move(rootNode), attributes, {}, std::move(finishBlock));
}

void VTLWebkitHTMLEmitter::emitHTMLFromEmittingNode(VTLWebkitHTMLEmittingNodeRef rootNode, const QVariantMap& attributes,
                                                    const QVariantMap& stylesForRootElement, FinishBlock finishBlock)
{
    // A busy emitter refuses before touching anything, so the running emission keeps its
    // attributes and root styles.
    if (m_webView) {
        if (finishBlock)
            finishBlock({}, {});
        return;
    }
    m_attributes = attributes;
    m_target = VTLWebkitContentDeploymentTarget(attributes);
    m_configuration = VTLWebkitContentDeploymentConfiguration(attributes);
    m_stylesForRootElement = stylesForRootElement;

    QUrl templateURL = VTLWebkitContentTemplateHtmlURL(attributes);
    if (templateURL.isEmpty()) {
        const QString path = VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(m_target, m_configuration);
        if (!path.isNull())
            templateURL = QUrl::fromLocalFile(path);
    } else if (templateURL.isLocalFile() && !QFileInfo(templateURL.toLocalFile()).isFile()) {
        // A missing skeleton is known now; loading it would only fail later.
        templateURL.clear();
    }
    if (templateURL.isEmpty()) {
        if (finishBlock)
            finishBlock({}, {});
        return;
    }

    m_rootSourceElement = std::move(rootNode);
    m_webView = new VTLWebView();
    m_webView->setFrameLoadDelegate(this);
    m_finishBlock = std::move(finishBlock);
    m_webView->mainFrame()->load(templateURL);
}

void VTLWebkitHTMLEmitter::webViewDidFinishLoadForFrame(VTLWebView* webView, QWebFrame* frame)
{
    if (!webView || webView != m_webView || frame != webView->mainFrame())
        return;
    QPointer<VTLWebView> view(webView);
    QMetaObject::invokeMethod(
        this,
        [this, view] {
            if (view && view == m_webView)
                fill();
        },
        Qt::QueuedConnection);
}

void VTLWebkitHTMLEmitter::webViewDidFailLoadForFrame(VTLWebView* webView, QWebFrame* frame)
{
    // A template that cannot be loaded (refused, unreadable) ends the emission without content.
    if (webView && webView == m_webView && frame == webView->mainFrame())
        finish({}, {});
}

void VTLWebkitHTMLEmitter::fill()
{
    VTLWebView* webView = m_webView;
    if (!webView)
        return;
    if (m_attributes.value(QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey)).toBool())
        linkBundledEditorStyleSheets(webView->domDocument());
    emitHTMLIntoWebView(webView);

    // Custom widget code is already markup in the DOM (its box parses it into nodes), so the page
    // is taken as serialised: no entities are unescaped, and text stays text.
    QVariantMap options;
    options.insert(QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock),
                   QVariant::fromValue<VTLCSSRuleTextProcessBlock>(&escapedForStyleElement));
    const QString html = webView->htmlStringWithOptions(options);
    if (html.isEmpty()) {
        finish({}, {});
        return;
    }
    finish(html.toUtf8(), QStringLiteral("utf-8"));
}

void VTLWebkitHTMLEmitter::emitHTMLIntoWebView(VTLWebView* webView)
{
    const VTLDOMDocument document = webView->domDocument();
    const VTLDOMElement styleElement = VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(document);
    const VTLDOMElement contentRoot = VTLWebkitHTMLEmitterRootElementForTemplateInDocument(document);
    if (styleElement.isNull() || contentRoot.isNull())
        return;
    const bool replaceRoot = VTLWebkitHTMLEmitterShouldReplaceRootElementForTemplateInDocument(document);

    if (!m_stylesForRootElement.isEmpty()) {
        const VTLDOMElement target = replaceRoot ? contentRoot.parentElement() : contentRoot;
        for (auto it = m_stylesForRootElement.constBegin(); it != m_stylesForRootElement.constEnd(); ++it)
            VTLCSSSetStylePropertyForElement(target, it.key(), it.value().toString());
    }

    VTLDOMElementRemoveAllChildren(contentRoot);
    VTLDOMElementRemoveAllChildren(styleElement);

    const VTLDOMNode fragment = VTLDOMCreateFragmentInDocument(document);
    const VTLDOMObject styleSheet = styleElement.property(QStringLiteral("sheet")).value<VTLDOMObject>();
    if (m_rootSourceElement)
        emitHTMLIntoContentRoot(fragment, styleSheet, m_rootSourceElement.get(), document);

    const QString cssText = cssTextFromStyleSheet(styleSheet);
    VTLDOMAppendNode(styleElement, VTLDOMCreateTextElementInDocument(document, escapedForStyleElement(cssText)));

    if (replaceRoot)
        VTLDOMReplaceNode(contentRoot, fragment);
    else
        VTLDOMAppendNode(contentRoot, fragment);

    if (VTLHTMLExportServices::shared().isReleaseConfiguration(m_attributes)) {
        styleElement.removeAttribute(QStringLiteral("id"));
        contentRoot.removeAttribute(QStringLiteral("id"));
    }
}

void VTLWebkitHTMLEmitter::emitHTMLIntoContentRoot(const VTLDOMNode& fragment, const VTLDOMObject& styleSheet,
                                                   VTLWebkitHTMLEmittingNode* sourceElement,
                                                   const VTLDOMDocument& document)
{
    // Depth first, children before the node's own output, in the fragment and in the sheet.
    const VTLWebkitHTMLEmittedContent content = sourceElement->vtlEmittedDomNodesAndStylesForDocument(document, m_attributes);
    for (VTLWebkitHTMLEmittingNode* child : sourceElement->vtlEmittedDomChildren()) {
        if (child)
            emitHTMLIntoContentRoot(fragment, styleSheet, child, document);
    }
    for (const VTLDOMNode& node : content.domElements)
        VTLDOMAppendNode(fragment, node);
    for (const VTLCSSRuleRef& rule : content.domStyles) {
        if (rule)
            addRuleToStyleSheet(styleSheet, rule->selector, rule->style);
    }
}

void VTLWebkitHTMLEmitter::finish(const QByteArray& data, const QString& textEncodingName)
{
    if (VTLWebView* webView = m_webView) {
        m_webView = nullptr;
        webView->setFrameLoadDelegate(nullptr);
        webView->stop();
        webView->close();
        webView->deleteLater();
    }
    FinishBlock block = std::move(m_finishBlock);
    m_finishBlock = nullptr;
    if (block)
        block(data, textEncodingName);
}
