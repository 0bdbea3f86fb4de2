// The HTML emitter: pages are never written as HTML text. A skeleton template
// (resources/HTMLEmitterTemplates) is parsed into a document without a window (made by a hidden
// web view's empty host document, which has the skeleton's URL), a tree of emitting nodes (a
// page's content elements) creates real DOM nodes and CSS rules in that document, the nodes go
// into the template's content root and the rules into its main style element, and the document
// is serialised back to HTML (UTF-8 data) for a web view to load. Nothing of the content runs or
// loads while it is emitted.
//
// One emitter serves one emission at a time; main thread only. The finish block is called once:
// at once with (null, null) when the emission cannot start (busy, no template), otherwise from
// the main event loop after the page has been filled, or with (null, null) when the template
// cannot be read or the emitter is destroyed first. The hidden view of an emission that
// succeeded is kept (one, process-wide) for the next emission.
#pragma once

#include "web/VTLCSS.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebView.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

// ---- rendering attributes the emitter reads ------------------------------------------------

// URL (or URL string) of a skeleton to use instead of the standard one.
inline constexpr const char* kVTLWebkitContentDeploymentHTMLTemplateURLKey = "templateHtmlUrl";
// Boolean: point the template's links to the style sheets packaged with the application.
inline constexpr const char* kVTLWebkitContentForceUsageOfBundledVantoloCSSKey = "forcePackagedVantoloCSS";
// Resource folder of the skeleton templates.
inline constexpr const char* kVTLWebkitHTMLEmitterTemplatesFolder = "HTMLEmitterTemplates";

// "deploymentTarget" / "deploymentConfiguration" as integers, 0 when absent.
int VTLWebkitContentDeploymentTarget(const QVariantMap& attributes);
int VTLWebkitContentDeploymentConfiguration(const QVariantMap& attributes);
// "templateHtmlUrl"; empty when absent.
QUrl VTLWebkitContentTemplateHtmlURL(const QVariantMap& attributes);

// ---- skeleton templates --------------------------------------------------------------------

// "ipad" (1), "vantoloeditor" (2), else "unknown".
QString VTLWebkitContentDeploymentTargetToFileNamePartial(int target);
// "editor" (1), "flowlayout" (2 and 4), "release" (3), else "unknown".
QString VTLWebkitContentDeploymentConfigurationToFileNamePartial(int configuration);
// Path of "html-emitter-template-<target>-<configuration>.html" among the resources; null when
// the file is missing.
QString VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(int target, int configuration);
// Base URL for loading emitted content: the folder of the attributes' template URL when set,
// else the templates folder of the resources.
QUrl VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(const QVariantMap& attributes);
// The main style element ("vantolo-main-style"); null when absent or not a style element.
VTLDOMElement VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(const VTLDOMDocument& document);
// The content root ("vantolo-content-root"); null when absent or not an HTML element.
VTLDOMElement VTLWebkitHTMLEmitterRootElementForTemplateInDocument(const VTLDOMDocument& document);
// True when the content root carries "vantolo-replace-with-fragment": the emitted nodes take the
// root's place instead of going inside it.
bool VTLWebkitHTMLEmitterShouldReplaceRootElementForTemplateInDocument(const VTLDOMDocument& document);

// ---- emitting nodes ------------------------------------------------------------------------

// Names of the two parts of a node's output (the fields of VTLWebkitHTMLEmittedContent).
inline constexpr const char* kVTLWebkitHTMLEmittingNodeDomElementsKey = "domElements";
inline constexpr const char* kVTLWebkitHTMLEmittingNodeStylesKey = "domStyles";

struct VTLWebkitHTMLEmittedContent
{
    // Nodes created in the emission's document, in order.
    QList<VTLDOMNode> domElements;
    // Rules for the main style element, in order.
    QList<VTLCSSRuleRef> domStyles;
};

// A node of the emitted tree (the page's content elements manager, content elements, boxes).
// Both operations are optional: a node that produces nothing itself or has no children keeps the
// default.
class VTLWebkitHTMLEmittingNode
{
public:
    virtual ~VTLWebkitHTMLEmittingNode() = default;
    virtual VTLWebkitHTMLEmittedContent vtlEmittedDomNodesAndStylesForDocument(const VTLDOMDocument& document,
                                                                              const QVariantMap& attributes)
    {
        Q_UNUSED(document) Q_UNUSED(attributes)
        return {};
    }
    // The children in order; they stay alive while their parent does.
    virtual QList<VTLWebkitHTMLEmittingNode*> vtlEmittedDomChildren() { return {}; }
};
using VTLWebkitHTMLEmittingNodeRef = std::shared_ptr<VTLWebkitHTMLEmittingNode>;

// ---- the emitter ---------------------------------------------------------------------------

class VTLEmissionWebView;
class VTLWebScriptRuntime;
class QNetworkReply;

class VTLWebkitHTMLEmitter : public QObject, public VTLWebViewFrameLoadDelegate
{
    Q_OBJECT
public:
    // (HTML data, text encoding name); both null when nothing was emitted.
    using FinishBlock = std::function<void(const QByteArray& data, const QString& textEncodingName)>;

    explicit VTLWebkitHTMLEmitter(QObject* parent = nullptr);
    // A running emission is answered with (null, null).
    ~VTLWebkitHTMLEmitter() override;

    void emitHTMLFromEmittingNode(VTLWebkitHTMLEmittingNodeRef rootNode, const QVariantMap& attributes,
                                  const QVariantMap& stylesForRootElement, FinishBlock finishBlock);
    void emitHTMLFromEmittingNode(VTLWebkitHTMLEmittingNodeRef rootNode, const QVariantMap& attributes,
                                  FinishBlock finishBlock);

    bool isEmitting() const { return m_webView != nullptr; }
    const QVariantMap& attributes() const { return m_attributes; }
    VTLWebkitHTMLEmittingNodeRef rootSourceElement() const { return m_rootSourceElement; }

    // Values that callers attach to an emission.
    QVariant valueForUndefinedKey(const QString& key) const { return m_kvcStore.value(key); }
    void setValueForUndefinedKey(const QString& key, const QVariant& value);

    // Frame-load delegate of the hidden web view (its host document).
    void webViewDidFinishLoadForFrame(VTLWebView* webView, QWebFrame* frame) override;
    void webViewDidFailLoadForFrame(VTLWebView* webView, QWebFrame* frame) override;

private:
    // Loads the hidden view's host document with the skeleton's URL unless it has it already,
    // then schedules the fill.
    void prepareHost();
    void scheduleFill();
    void fill();
    // The skeleton's document filled and serialised (taken as it is when it lacks either of its
    // two elements); null when no document could be made.
    QString emitHTMLIntoSkeleton(VTLWebScriptRuntime* runtime);
    // The nodes' output in emission order.
    void collectEmittedContent(VTLWebkitHTMLEmittingNode* sourceElement, const VTLDOMDocument& document,
                               VTLWebkitHTMLEmittedContent& emitted);
    // Drops the web view and calls the finish block once (the emitter is idle before the call).
    void finish(const QByteArray& data, const QString& textEncodingName);

    QVariantMap m_attributes;
    qint32 m_target = 0;
    qint32 m_configuration = 0;
    QVariantMap m_stylesForRootElement;
    VTLWebkitHTMLEmittingNodeRef m_rootSourceElement;
    VTLEmissionWebView* m_webView = nullptr;
    QUrl m_templateURL;
    // The skeleton's markup while an emission runs; the request for one named by
    // "templateHtmlUrl" while it is read.
    QString m_skeleton;
    QPointer<QNetworkReply> m_skeletonReply;
    FinishBlock m_finishBlock;
    QVariantMap m_kvcStore;
};
