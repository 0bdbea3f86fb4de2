#include "web/VTLHTMLEmitter.h"

#include "foundation/VTLResources.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebViewSerialization_p.h"

#include <QFile>
#include <QFileInfo>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

namespace {

const QString kTemplateNameFormat = QStringLiteral("html-emitter-template-%1-%2.html");

// The emission's hidden view: its page gets no script bridge. Nothing answers a content script
// there (the emitted page is shown in a view of its own, which has the bridge), and setting the
// bridge up costs each skeleton document about as much as filling it with ten boxes.
class VTLEmissionWebView : public VTLWebView
{
public:
    VTLEmissionWebView() : VTLWebView(QRect(), nullptr, nullptr, ScriptingBridge::None) {}
};

// The view of the last finished emission, kept for the next one: making a view and its page
// costs about as much as filling a skeleton with a page of boxes. Main thread only.
QPointer<VTLWebView>& idleEmissionView()
{
    static QPointer<VTLWebView> view;
    return view;
}

VTLWebView* takeEmissionView()
{
    VTLWebView* view = idleEmissionView().data();
    idleEmissionView().clear();
    if (!view)
        return new VTLEmissionWebView();
    view->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
    return view;
}

// A view whose emission failed (possibly inside a load callback of the engine) is not kept.
void returnEmissionView(VTLWebView* view, bool reusable)
{
    view->setFrameLoadDelegate(nullptr);
    view->stop();
    if (!reusable || idleEmissionView()) {
        view->close();
        view->deleteLater();
        return;
    }
    // The emitted page's content (its data, the frames of its widgets) goes, and no script runs
    // in the idle view: a timer a script of the content set stays silent until the next skeleton
    // replaces the window.
    // Through the element API: a call into the page costs more than the removal.
    view->page()->mainFrame()->documentElement().removeAllChildren();
    view->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
    idleEmissionView() = view;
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

    // A bundled skeleton is read here and set as the page's content: no request goes through the
    // network stack for it (its load is most of an empty page's emission). Any other skeleton is
    // loaded as a request, so the view's network access decides whether it may be read.
    QByteArray bundled;
    if (VTLWebkitContentTemplateHtmlURL(attributes).isEmpty()) {
        QFile file(templateURL.toLocalFile());
        if (!file.open(QIODevice::ReadOnly) || (bundled = file.readAll()).isEmpty()) {
            if (finishBlock)
                finishBlock({}, {});
            return;
        }
    }

    m_rootSourceElement = std::move(rootNode);
    m_webView = takeEmissionView();
    m_webView->setFrameLoadDelegate(this);
    m_finishBlock = std::move(finishBlock);
    if (bundled.isNull())
        m_webView->mainFrame()->load(templateURL);
    else
        m_webView->mainFrame()->setContent(bundled, QStringLiteral("text/html;charset=utf-8"), templateURL);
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
    // Custom widget code is already markup in the DOM (its box parses it into nodes), so the page
    // is taken as serialised: no entities are unescaped, and text stays text.
    // Serialising writes each style element's rules back as text that can't end the element.
    // A skeleton that could not be filled is taken as it is.
    QString html = emitHTMLIntoWebView(webView);
    if (html.isNull())
        html = webView->htmlStringWithOptions();
    if (html.isEmpty()) {
        finish({}, {});
        return;
    }
    finish(html.toUtf8(), QStringLiteral("utf-8"));
}

QString VTLWebkitHTMLEmitter::emitHTMLIntoWebView(VTLWebView* webView)
{
    // Calls into a fresh page are slow (its runtime has not run yet): the skeleton is prepared in
    // one call, filled in one and finished in one. The steps are those of the template functions
    // above (VTLWebkitHTMLEmitterStyleElementForTemplateInDocument and its neighbours).
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(webView->mainFrame());
    if (!runtime)
        return {};
    QVariantList rootStyles;
    for (auto it = m_stylesForRootElement.constBegin(); it != m_stylesForRootElement.constEnd(); ++it)
        rootStyles << QVariant(QVariantList{it.key(), it.value().toString()});
    // The bundled style sheet's links are pointed to the application's copy in the same call.
    VTLWebScriptBatch prepare;
    const QVariant documentStep = prepare.op(QStringLiteral("document"));
    const QVariantMap relink = m_attributes.value(QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey)).toBool()
        ? VTLDOMCSSRelinkMapForBundledEditorSheets()
        : QVariantMap();
    if (!relink.isEmpty())
        prepare.op(QStringLiteral("relinkSheets"), {documentStep, relink});
    prepare.op(QStringLiteral("prepareSkeleton"),
               {QLatin1String(kVTLEditingTemplateMainStyleIdentifier), QLatin1String(kVTLEditingTemplateContentRootIdentifier),
                QLatin1String(kVTLEditingTemplateContentRootShouldBeReplacedByFragmentClassName), rootStyles});
    const QVariantList prepared = runtime->run(prepare);
    const VTLDOMDocument document(prepared.value(0).value<VTLDOMObject>());
    const QVariantList parts = prepared.value(prepared.size() - 1).toList();
    if (document.isNull() || parts.size() != 5)
        return {};
    const QVariant styleElement = parts.at(0), contentRoot = parts.at(1), fragment = parts.at(3), sheet = parts.at(4);
    const bool replaceRoot = parts.at(2).toBool();

    VTLWebkitHTMLEmittedContent emitted;
    if (m_rootSourceElement)
        collectEmittedContent(m_rootSourceElement.get(), document, emitted);

    // Every node and rule goes in (the boxes' elements are made first), and the sheet's rules
    // come back, in one call into the page.
    QVariantList nodes, rules;
    for (const VTLDOMNode& node : std::as_const(emitted.domElements))
        nodes << QVariant::fromValue<VTLDOMObject>(node);
    QList<VTLCSSRuleRef> given;
    for (const VTLCSSRuleRef& rule : std::as_const(emitted.domStyles)) {
        if (rule && !rule->selector.isNull() && !rule->style.trimmed().isEmpty()) {
            rules << QVariant(QVariantList{rule->selector, rule->style});
            given << rule;
        }
    }
    VTLWebScriptBatch batch;
    batch.op(QStringLiteral("appendChildren"), {fragment, nodes});
    // The engine checks each rule; one it took as written comes back as a mark, not as its text.
    batch.op(QStringLiteral("checkRules"), {sheet, rules});
    const QVariantList checked = runtime->run(batch).value(1).toList();
    QVariantList ruleParts;
    for (int i = 0; i < checked.size() && i < given.size(); ++i) {
        const QVariant& answer = checked.at(i);
        if (answer.userType() == QMetaType::QVariantList) {
            const QVariantList parts = answer.toList();
            ruleParts << QVariant(QVariantList{parts.value(0), given.at(i)->selector, parts.value(1), parts.value(2)});
        } else if (answer.toInt() == 1) {
            ruleParts << QVariant(QVariantList{1, given.at(i)->selector, given.at(i)->style, QVariant()});
        }
    }
    const QString cssText = VTLCSSTextFromRuleParts(ruleParts);

    // Finished and serialised in one call.
    VTLWebScriptBatch finishing;
    finishing.op(QStringLiteral("finishSkeleton"),
                 {styleElement, contentRoot, replaceRoot, fragment, VTLCSSTextEscapedForStyleElement(cssText),
                  VTLHTMLExportServices::shared().isReleaseConfiguration(m_attributes)});
    VTLWebAddSerializationSteps(finishing, finishing.op(QStringLiteral("documentElement")));
    QList<QWebElement> elements;
    const QVariantList finished = runtime->run(finishing, elements);
    return VTLWebHTMLFromSerialization(finished.value(finishing.steps().size() - 1), elements);
}

void VTLWebkitHTMLEmitter::collectEmittedContent(VTLWebkitHTMLEmittingNode* sourceElement, const VTLDOMDocument& document,
                                                 VTLWebkitHTMLEmittedContent& emitted)
{
    // Depth first, children before the node's own output, in the fragment and in the sheet.
    const VTLWebkitHTMLEmittedContent content = sourceElement->vtlEmittedDomNodesAndStylesForDocument(document, m_attributes);
    for (VTLWebkitHTMLEmittingNode* child : sourceElement->vtlEmittedDomChildren()) {
        if (child)
            collectEmittedContent(child, document, emitted);
    }
    emitted.domElements += content.domElements;
    emitted.domStyles += content.domStyles;
}

void VTLWebkitHTMLEmitter::finish(const QByteArray& data, const QString& textEncodingName)
{
    if (VTLWebView* webView = m_webView) {
        m_webView = nullptr;
        returnEmissionView(webView, !data.isNull());
    }
    FinishBlock block = std::move(m_finishBlock);
    m_finishBlock = nullptr;
    if (block)
        block(data, textEncodingName);
}
