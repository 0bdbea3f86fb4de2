#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebPage.h"

#include "foundation/VTLResources.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebViewSerialization_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextCodec>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include <algorithm>
#include <functional>
#include <optional>

// The emission's hidden view. Its window's document (the host) stays empty and holds the runtime;
// each emission builds its page in a document without a window made there, which gets the host's
// URL as its own. No content script runs and nothing of the content loads in such a document, and
// its window is never replaced, so the runtime is set up once per skeleton URL, not per emission.
// The page gets no script bridge.
class VTLEmissionWebView : public VTLWebView
{
public:
    VTLEmissionWebView() : VTLWebView(QRect(), nullptr, nullptr, ScriptingBridge::None) {}
    // The URL the host document was loaded with; empty until it has loaded.
    QUrl hostURL;
};

namespace {

const QString kTemplateNameFormat = QStringLiteral("html-emitter-template-%1-%2.html");

// Skeletons named by "templateHtmlUrl" larger than this are refused (the bundled ones are a few
// hundred bytes).
constexpr qint64 kMaximumSkeletonSize = 16 * 1024 * 1024;

// Views of finished emissions, kept for the next ones: making a view and its page costs about as
// much as filling a skeleton with a page of boxes. Several, since an export emits pages, and their
// thumbnails with another skeleton, several at a time; a view whose host has the skeleton's URL
// is taken first. Main thread only.
constexpr int kMaximumIdleEmissionViews = 4;

QList<QPointer<VTLEmissionWebView>>& idleEmissionViews()
{
    static QList<QPointer<VTLEmissionWebView>> views;
    return views;
}

VTLEmissionWebView* takeEmissionView(const QUrl& templateURL)
{
    QList<QPointer<VTLEmissionWebView>>& views = idleEmissionViews();
    views.erase(std::remove_if(views.begin(), views.end(), [](const QPointer<VTLEmissionWebView>& kept) { return kept.isNull(); }),
                views.end());
    for (int i = views.size() - 1; i >= 0; --i)
        if (views[i]->hostURL == templateURL)
            return views.takeAt(i).data();
    return views.isEmpty() ? new VTLEmissionWebView() : views.takeLast().data();
}

// A view whose emission failed (possibly inside a load callback of the engine) is not kept.
void returnEmissionView(VTLEmissionWebView* view, bool reusable)
{
    view->setFrameLoadDelegate(nullptr);
    QList<QPointer<VTLEmissionWebView>>& views = idleEmissionViews();
    views.erase(std::remove_if(views.begin(), views.end(), [](const QPointer<VTLEmissionWebView>& kept) { return kept.isNull(); }),
                views.end());
    if (!reusable || views.size() >= kMaximumIdleEmissionViews) {
        view->stop();
        view->close();
        view->deleteLater();
        return;
    }
    views.append(view);
}

// Runs posted calls after every event of higher priority posted meanwhile, whenever it was posted.
class LowPriorityCalls : public QObject
{
public:
    struct Call : QEvent
    {
        explicit Call(std::function<void()> f) : QEvent(QEvent::User), function(std::move(f)) {}
        std::function<void()> function;
    };
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        static_cast<Call*>(event)->function();
        return true;
    }
};

void postAfterWaitingWork(std::function<void()> function)
{
    static LowPriorityCalls* const receiver = new LowPriorityCalls();
    QCoreApplication::postEvent(receiver, new LowPriorityCalls::Call(std::move(function)), Qt::LowEventPriority);
}

// The engine's answers to checks of style rules (the checkRules operation of the runtime), kept
// for the next emissions: a page emitted again (opened again, its thumbnail after an edit) has
// mostly the same box rules. Kept only for rules whose check no other rule of the sheet can
// change: neither text holds anything that makes or names an at-rule, a namespace prefix or
// another block, so the answer is the engine's parse of that rule alone. Main thread only.
class CheckedRules
{
public:
    static bool isContextFree(const QString& selector, const QString& style)
    {
        for (const QString* text : {&selector, &style}) {
            for (const QChar c : *text) {
                const char16_t u = c.unicode();
                if (u == '{' || u == '}' || u == '@' || u == '|' || u == '\\')
                    return false;
            }
        }
        return true;
    }
    std::optional<QVariant> answer(const QString& selector, const QString& style) const
    {
        const auto it = m_answers.constFind(qMakePair(selector, style));
        return it == m_answers.cend() ? std::nullopt : std::optional<QVariant>(*it);
    }
    // Only answers that took the text as one style rule; the store starts again past its bound.
    void remember(const QString& selector, const QString& style, const QVariant& answer)
    {
        const bool taken = answer.userType() == QMetaType::QVariantList ? answer.toList().value(0).toInt() == 1 : answer.toInt() == 1;
        if (!taken || !isContextFree(selector, style))
            return;
        const qsizetype size = selector.size() + style.size();
        if (m_characters + size > kMaximumCharacters || m_answers.size() >= kMaximumRules) {
            m_answers.clear();
            m_characters = 0;
        }
        m_answers.insert(qMakePair(selector, style), answer);
        m_characters += size;
    }
    static CheckedRules& shared()
    {
        static CheckedRules rules;
        return rules;
    }

private:
    static constexpr int kMaximumRules = 20000;
    static constexpr qsizetype kMaximumCharacters = 4 * 1024 * 1024;
    QHash<QPair<QString, QString>, QVariant> m_answers;
    qsizetype m_characters = 0;
};

// The skeleton's text: a byte order mark or a charset in its markup decides, else UTF-8.
QString skeletonText(const QByteArray& data)
{
    return QTextCodec::codecForHtml(data, QTextCodec::codecForName("UTF-8"))->toUnicode(data);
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

    // A bundled skeleton is read here. Any other is requested through the view's network access,
    // which decides whether it may be read.
    const bool bundled = VTLWebkitContentTemplateHtmlURL(attributes).isEmpty();
    QByteArray bundledData;
    if (bundled) {
        QFile file(templateURL.toLocalFile());
        if (!file.open(QIODevice::ReadOnly) || (bundledData = file.readAll()).isEmpty()) {
            if (finishBlock)
                finishBlock({}, {});
            return;
        }
    }

    m_rootSourceElement = std::move(rootNode);
    m_templateURL = templateURL;
    m_webView = takeEmissionView(templateURL);
    m_webView->setFrameLoadDelegate(this);
    m_finishBlock = std::move(finishBlock);
    if (!bundled) {
        QNetworkReply* reply = m_webView->page()->networkAccessManager()->get(QNetworkRequest(templateURL));
        m_skeletonReply = reply;
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            if (reply != m_skeletonReply)
                return;
            m_skeletonReply = nullptr;
            // A reply that delivered more than the limit without reporting progress on the way
            // is refused too.
            const bool fits = reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaximumSkeletonSize;
            const QByteArray data = fits ? reply->readAll() : QByteArray();
            if (data.isEmpty()) {
                finish({}, {});
                return;
            }
            m_skeleton = skeletonText(data);
            prepareHost();
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
            if (received > kMaximumSkeletonSize)
                reply->abort();
        });
        return;
    }
    m_skeleton = skeletonText(bundledData);
    prepareHost();
}

void VTLWebkitHTMLEmitter::prepareHost()
{
    VTLEmissionWebView* view = m_webView;
    if (!view)
        return;
    if (view->hostURL == m_templateURL) {
        scheduleFill();
        return;
    }
    // The host document: empty, with the skeleton's URL, which the skeleton's document takes.
    // Set as content: no request is made.
    view->hostURL.clear();
    VTLWebPageOwnNavigation own(view->page());
    view->mainFrame()->setContent(QByteArrayLiteral("<!DOCTYPE html><html><head></head><body></body></html>"),
                                  QStringLiteral("text/html;charset=utf-8"), m_templateURL);
}

void VTLWebkitHTMLEmitter::scheduleFill()
{
    QPointer<VTLEmissionWebView> view(m_webView);
    QMetaObject::invokeMethod(
        this,
        [this, view] {
            if (view && view == m_webView)
                fill();
        },
        Qt::QueuedConnection);
}

void VTLWebkitHTMLEmitter::webViewDidFinishLoadForFrame(VTLWebView* webView, QWebFrame* frame)
{
    if (!webView || webView != m_webView || frame != webView->mainFrame() || m_skeletonReply)
        return;
    m_webView->hostURL = m_templateURL;
    scheduleFill();
}

void VTLWebkitHTMLEmitter::webViewDidFailLoadForFrame(VTLWebView* webView, QWebFrame* frame)
{
    if (webView && webView == m_webView && frame == webView->mainFrame())
        finish({}, {});
}

void VTLWebkitHTMLEmitter::fill()
{
    VTLEmissionWebView* webView = m_webView;
    if (!webView)
        return;
    // Custom widget code is already markup in the DOM (its box parses it into nodes), so the page
    // is taken as serialised: no entities are unescaped, and text stays text.
    // Serialising writes each style element's rules back as text that can't end the element.
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(webView->mainFrame());
    const QString html = emitHTMLIntoSkeleton(runtime);
    // The skeleton's document and the content's nodes go on a later turn of the main loop, once
    // the page's view has loaded the HTML (which is queued at normal priority: the user waits for
    // it, not for this), and not only when the kept view is used again; a call into the page
    // before then takes the releases with it.
    QPointer<VTLWebScriptRuntime> released(runtime);
    postAfterWaitingWork([released] {
        if (released)
            released->releaseDroppedHandles();
    });
    if (html.isEmpty()) {
        finish({}, {});
        return;
    }
    finish(html.toUtf8(), QStringLiteral("utf-8"));
}

QString VTLWebkitHTMLEmitter::emitHTMLIntoSkeleton(VTLWebScriptRuntime* runtime)
{
    // The skeleton's document is made and prepared in one call, filled in one and finished and
    // serialised in one. The steps are those of the template functions above
    // (VTLWebkitHTMLEmitterStyleElementForTemplateInDocument and its neighbours).
    if (!runtime)
        return {};
    QVariantList rootStyles;
    for (auto it = m_stylesForRootElement.constBegin(); it != m_stylesForRootElement.constEnd(); ++it)
        rootStyles << QVariant(QVariantList{it.key(), it.value().toString()});
    // The bundled style sheet's links are pointed to the application's copy in the same call.
    VTLWebScriptBatch prepare;
    const QVariant documentStep = prepare.op(QStringLiteral("skeletonDocument"), {m_skeleton, QLatin1String(kVTLWebContentPolicyMarkerAttribute)});
    const QVariantMap relink = m_attributes.value(QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey)).toBool()
        ? VTLDOMCSSRelinkMapForBundledEditorSheets()
        : QVariantMap();
    if (!relink.isEmpty())
        prepare.op(QStringLiteral("relinkSheets"), {documentStep, relink});
    prepare.op(QStringLiteral("prepareSkeleton"),
               {documentStep, QLatin1String(kVTLEditingTemplateMainStyleIdentifier),
                QLatin1String(kVTLEditingTemplateContentRootIdentifier),
                QLatin1String(kVTLEditingTemplateContentRootShouldBeReplacedByFragmentClassName), rootStyles});
    const QVariantList prepared = runtime->run(prepare);
    const VTLDOMDocument document(prepared.value(0).value<VTLDOMObject>());
    if (document.isNull())
        return {};
    const QVariantList parts = prepared.value(prepared.size() - 1).toList();
    if (parts.size() != 5) {
        // A skeleton without its two elements is taken as it is.
        VTLWebScriptBatch serialising;
        VTLWebAddSerializationSteps(serialising, serialising.op(QStringLiteral("documentElement"),
                                                                {QVariant::fromValue<VTLDOMObject>(document)}));
        QList<QWebElement> elements;
        const QVariantList serialised = runtime->run(serialising, elements);
        return VTLWebHTMLFromSerialization(serialised.value(serialising.steps().size() - 1), elements);
    }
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
    // Answers known from earlier emissions are not asked again, unless a rule of the sheet may
    // change how the engine reads the others (then every rule is checked, in order, as always).
    CheckedRules& known = CheckedRules::shared();
    QList<std::optional<QVariant>> answers;
    bool contextFree = true;
    for (const VTLCSSRuleRef& rule : std::as_const(emitted.domStyles)) {
        if (rule && !rule->selector.isNull() && !rule->style.trimmed().isEmpty()) {
            given << rule;
            answers << known.answer(rule->selector, rule->style);
            contextFree = contextFree && CheckedRules::isContextFree(rule->selector, rule->style);
        }
    }
    for (int i = 0; i < given.size(); ++i) {
        if (!contextFree)
            answers[i].reset();
        if (!answers.at(i))
            rules << QVariant(QVariantList{given.at(i)->selector, given.at(i)->style});
    }
    VTLWebScriptBatch batch;
    batch.op(QStringLiteral("appendChildren"), {fragment, nodes});
    // The engine checks each rule; one it took as written comes back as a mark, not as its text.
    if (!rules.isEmpty())
        batch.op(QStringLiteral("checkRules"), {sheet, rules});
    const QVariantList fresh = runtime->run(batch).value(1).toList();
    QVariantList checked;
    for (int i = 0, next = 0; i < given.size(); ++i) {
        if (answers.at(i)) {
            checked << *answers.at(i);
        } else if (next < fresh.size()) {
            checked << fresh.at(next++);
            known.remember(given.at(i)->selector, given.at(i)->style, checked.last());
        } else {
            break;
        }
    }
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
    VTLWebAddSerializationSteps(finishing, finishing.op(QStringLiteral("documentElement"),
                                                        {QVariant::fromValue<VTLDOMObject>(document)}));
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
    if (QNetworkReply* reply = m_skeletonReply) {
        m_skeletonReply = nullptr;
        reply->abort();
    }
    m_skeleton.clear();
    if (VTLEmissionWebView* webView = m_webView) {
        m_webView = nullptr;
        returnEmissionView(webView, !data.isNull());
    }
    FinishBlock block = std::move(m_finishBlock);
    m_finishBlock = nullptr;
    if (block)
        block(data, textEncodingName);
}
