// The one web view class of the application. Editors, renderers, exporters and previews show or
// produce pages through it (or a subclass); nothing else touches the web engine.
//
// It fixes the web preferences, exposes a script object to the page (window.VTLWebView, through
// the script bridge), loads content from a path, a VTLWebkitContent value or a content provider,
// runs caller blocks when a frame has loaded, when every resource has loaded and when the content
// has actually rendered, serialises the page back to HTML, zooms, converts points between the
// view and the page, takes snapshots, and can run its page while not on screen (scripts, timers,
// CSS transitions and animation frames keep running in a hidden offscreen window).
//
// Blocks answer a bool: a load-finished block that answers true stays installed (false removes
// it); an all-resources or content-rendered block that answers true is removed.
//
// Main thread only; a provider may call its ready block on any thread.
#pragma once

#include "web/VTLDOMObject.h"
#include "web/VTLWebkitContent.h"

#include <QImage>
#include <QPointer>
#include <QWebView>
#include <atomic>
#include <functional>
#include <memory>

class QWebFrame;
class VTLJavascriptBridge;
class VTLWebViewJavascriptExports;
class VTLWebNetworkAccessManager;
class VTLWebViewOffscreenRenderingWindow;

// Serialisation options (keys of the options map of htmlStringWithOptions).
// Value: a VTLCSSRuleTextProcessBlock (QVariant::fromValue), applied to every rule of every style
// element and to every inline style attribute.
inline constexpr const char* kVTLWebViewHTMLStringProcessCssRuleTextBlock = "CSSRuleTextProcessBlock";
// Value: bool. Turn the editor's link elements into anchors first (the export's conversion,
// VTLHTMLExportServices).
inline constexpr const char* kVTLWebViewHTMLStringConvertLinksToAnchorTags = "HTMLStringConvertLinksToAnchorTags";
// Value: bool. Serialise the root's inner HTML instead of its outer HTML.
inline constexpr const char* kVTLWebViewHTMLStringSkipRootElementMarkup = "HTMLStringSkipRootElementMarkup";

using VTLCSSRuleTextProcessBlock = std::function<QString(const QString& cssText)>;
Q_DECLARE_METATYPE(VTLCSSRuleTextProcessBlock)

// Receives frame events while it is the web view's frame-load delegate (see setFrameLoadDelegate).
class VTLWebViewFrameLoadDelegate
{
public:
    virtual ~VTLWebViewFrameLoadDelegate() = default;
    virtual void webViewDidCommitLoadForFrame(VTLWebView* webView, QWebFrame* frame) { Q_UNUSED(webView) Q_UNUSED(frame) }
    virtual void webViewDidFinishLoadForFrame(VTLWebView* webView, QWebFrame* frame) { Q_UNUSED(webView) Q_UNUSED(frame) }
    virtual void webViewDidFailLoadForFrame(VTLWebView* webView, QWebFrame* frame) { Q_UNUSED(webView) Q_UNUSED(frame) }
};

// Receives resource events while it is the web view's resource-load delegate.
class VTLWebViewResourceLoadDelegate
{
public:
    virtual ~VTLWebViewResourceLoadDelegate() = default;
    virtual void webViewResourceDidStart(VTLWebView* webView, const QString& identifier, const QUrl& url)
    {
        Q_UNUSED(webView) Q_UNUSED(identifier) Q_UNUSED(url)
    }
    virtual void webViewResourceDidEnd(VTLWebView* webView, const QString& identifier, bool succeeded)
    {
        Q_UNUSED(webView) Q_UNUSED(identifier) Q_UNUSED(succeeded)
    }
};

class VTLWebView : public QWebView
{
    Q_OBJECT
public:
    using LoadFinishedBlock = std::function<bool(VTLWebView* webView, QWebFrame* frame)>;
    using WebViewBlock = std::function<bool(VTLWebView* webView)>;

    // A zero rectangle gives a view of size (0, 0); offscreen users pass the page size.
    explicit VTLWebView(const QRect& frame = {}, QWidget* parent = nullptr);
    // For views placed in a layout: size (0, 0) until the layout sizes it.
    explicit VTLWebView(QWidget* parent) : VTLWebView(QRect(), parent) {}
    ~VTLWebView() override;

    // Default text size of the preferences (16).
    virtual int vtlDefaultTextSize() const { return 16; }

    VTLJavascriptBridge* scriptingBridge() const { return m_bridge; }
    VTLWebViewJavascriptExports* javascriptExports() const { return m_jsExports; }
    VTLWebNetworkAccessManager* networkAccessManager() const { return m_network; }

    // Loading ---------------------------------------------------------------------------------
    void loadHTMLFromPath(const QString& path);
    void loadVTLWebkitContent(const std::optional<VTLWebkitContent>& content);
    // Asks `provider` for content with `attributes` merged over {"deploymentTarget": 2,
    // "deploymentConfiguration": 1} and loads it on the main thread when ready. The provider
    // must outlive the request; the view is kept while the request is pending.
    void loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider, const QVariantMap& attributes);
    virtual void loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider);
    static QVariantMap defaultRenderingAttributes();

    // Blocks and delegates ----------------------------------------------------------------------
    void setLoadFinishedBlock(LoadFinishedBlock block);
    LoadFinishedBlock loadFinishedBlock() const { return m_loadFinishedBlock; }
    void setAllResourcesLoadFinishedBlock(WebViewBlock block);
    WebViewBlock allResourcesLoadFinishedBlock() const { return m_allResourcesBlock; }
    // Installing the first block starts offscreen use; removing the last ends it.
    void setContentRenderedBlock(WebViewBlock block);
    WebViewBlock contentRenderedBlock() const { return m_contentRenderedBlock; }

    // `delegate` implements VTLWebViewFrameLoadDelegate (others are ignored). While a load-finished
    // block is installed it is only kept, not called; from the first block on the view itself
    // receives frame events.
    void setFrameLoadDelegate(QObject* delegate);
    QObject* frameLoadDelegate() const;
    QObject* overriddenFrameLoadDelegate() const { return m_overriddenFrameLoadDelegate.data(); }
    void setOverriddenFrameLoadDelegate(QObject* delegate) { m_overriddenFrameLoadDelegate = delegate; }
    // The same for resource events (VTLWebViewResourceLoadDelegate) and the all-resources block.
    void setResourceLoadDelegate(QObject* delegate);
    QObject* resourceLoadDelegate() const;
    QObject* overriddenResourceLoadDelegate() const { return m_overriddenResourceLoadDelegate.data(); }
    void setOverriddenResourceLoadDelegate(QObject* delegate) { m_overriddenResourceLoadDelegate = delegate; }

    // DOM access --------------------------------------------------------------------------------
    QWebFrame* mainFrame() const;
    VTLDOMDocument domDocument() const;
    // Whether domDocument() is not null; answered without a call into the page once the runtime
    // has answered in the current document (live updates ask on every model change).
    bool hasDOMDocument() const;
    // The element under a point of this view / of `view` (converted into this view).
    VTLDOMNode domNodeAtPoint(const QPointF& point) const;
    VTLDOMNode domNodeAtPoint(const QPointF& point, const QWidget* fromView) const;
    // View point <-> page (document) point, taking scrolling and zoom into account.
    QPointF htmlPointForViewPoint(const QPointF& point) const;
    QPointF viewPointForHtmlPoint(const QPointF& point) const;

    // Serialisation -----------------------------------------------------------------------------
    QString htmlStringFromRootElement(const VTLDOMElement& root, const QVariantMap& options = {}) const;
    QString htmlStringWithOptions(const QVariantMap& options = {}) const;

    // Zoom --------------------------------------------------------------------------------------
    void setContentZoomFactor(double factor);
    double contentZoomFactor() const { return m_zoomFactor; }

    // Offscreen use (always in pairs; only the first configure and the last finish act) ---------
    void configureForOffscreenJavascriptUsage();
    void finishOffscreenJavascriptUsage();
    int offscreenUsageCount() const { return m_jsOffscreenCount.load(); }

    // Snapshots ---------------------------------------------------------------------------------
    // The rendering of `viewRect` (view coordinates) scaled to `size`; a null image on failure.
    QImage imageOfSize(const QSize& size, bool highQuality, const QRect& viewRect) const;
    QImage imageOfSize(const QSize& size, bool highQuality) const;
    QImage imageOfSize(const QSize& size) const { return imageOfSize(size, false); }
    // The image pipeline registers its high-quality scaler (scale and sharpen) here; without one
    // high quality uses smooth scaling.
    using ImageScaler = std::function<QImage(const QImage& image, const QSize& size)>;
    static void setHighQualityImageScaler(ImageScaler scaler);

    // State, for callers and tests.
    bool isMainFrameLoading() const { return m_mainFrameIsLoading; }
    bool isLoadingFromWebkitContent() const { return m_isLoadingFromWebkitContent; }
    int waitingResourceCount() const { return m_waitingResources.size(); }

protected:
    // For subclasses that need their own page class (to see page actions first): `ownPage` replaces
    // the default page before anything is set up on it; the view takes ownership.
    VTLWebView(const QRect& frame, QWidget* parent, QWebPage* ownPage);
    // A view whose pages get no script bridge (no window.VTLWebView, nothing registered): for
    // hidden views whose page scripts nobody answers. scriptingBridge() and javascriptExports()
    // are null then.
    enum class ScriptingBridge { Installed, None };
    VTLWebView(const QRect& frame, QWidget* parent, QWebPage* ownPage, ScriptingBridge bridge);

    // A subclass that exposes its own exports object (a subclass of VTLWebViewJavascriptExports,
    // adding selectors) installs it from its constructor; the view takes ownership, wraps itself
    // in it and registers it in place of the base object.
    void replaceJavascriptExports(VTLWebViewJavascriptExports* exports);

private:
    void attachFrame(QWebFrame* frame);
    void frameDidStartLoading(QWebFrame* frame);
    void frameDidFinishLoading(QWebFrame* frame, bool ok);
    void frameWindowCleared(QWebFrame* frame);
    void resourceDidStart(const QString& identifier, const QUrl& url);
    void resourceDidEnd(const QString& identifier, bool succeeded);
    void checkAllResourcesLoaded();
    void injectContentRenderedNotifier();
    bool evaluateContentRenderedNotifier();
    void runOnMainThread(std::function<void()> fn);
    void setupPreferences();
    void installJavascriptExports(VTLWebViewJavascriptExports* exports);

    VTLJavascriptBridge* m_bridge = nullptr;
    VTLWebViewJavascriptExports* m_jsExports = nullptr;
    VTLWebNetworkAccessManager* m_network = nullptr;

    LoadFinishedBlock m_loadFinishedBlock;
    WebViewBlock m_allResourcesBlock;
    WebViewBlock m_contentRenderedBlock;

    QPointer<QObject> m_frameLoadDelegate;
    QPointer<QObject> m_resourceLoadDelegate;
    QPointer<QObject> m_overriddenFrameLoadDelegate;
    QPointer<QObject> m_overriddenResourceLoadDelegate;
    bool m_isOwnFrameLoadDelegate = false;
    bool m_isOwnResourceLoadDelegate = false;

    QHash<QString, QUrl> m_waitingResources;
    bool m_mainFrameIsLoading = false;
    bool m_isLoadingFromWebkitContent = false;
    std::atomic<int> m_jsOffscreenCount{0};
    double m_zoomFactor = 1.0;
};
