/*
 * Hosts one web page in a widget, loads files or prepared content into its main frame and reports
 * progress to delegates or blocks. The constructor connects the network manager and the frames to
 * the event handlers here, and each handler first looks at whether a delegate or the view itself
 * receives that kind of event. The main frame's loading flag and the map of waiting requests
 * together decide when the all-resources block runs. A content-rendered block also ties into the
 * offscreen window: setting one can move an unparented, hidden view there, and clearing it moves
 * the view back out. Callbacks may delete the view, so code that goes on after a block holds a
 * QPointer to it.
 */
#include "web/VTLWebView.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLJavascriptBridge.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebNetworkAccessManager.h"
#include "web/VTLWebPage.h"
#include "web/VTLWebResourceScript.h"
#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebViewOffscreenRenderingWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <limits>

namespace {

// The main thread is taken to be the one the application object lives in, so qApp must exist by
// the time this is called.
bool isMainThread()
{
    return QThread::currentThread() == qApp->thread();
}

} // namespace

VTLWebView::VTLWebView(const QRect& frame, QWidget* parent)
    : VTLWebView(frame, parent, nullptr)
{
}

VTLWebView::VTLWebView(const QRect& frame, QWidget* parent, QWebPage* ownPage)
    : VTLWebView(frame, parent, ownPage, ScriptingBridge::Installed)
{
}

// The view becomes the parent of the page, whether passed in or made here, so a caller hands over
// its page. The page must be set before the lines below, which all reach it through page().
VTLWebView::VTLWebView(const QRect& frame, QWidget* parent, QWebPage* ownPage, ScriptingBridge bridge)
    : QWebView(parent)
{
    // A static initialiser registers the type once per process, however many views are made;
    // queued connections need the registration to carry such a value.
    static const int blockType = qRegisterMetaType<VTLCSSRuleTextProcessBlock>();
    Q_UNUSED(blockType)
    if (ownPage)
        ownPage->setParent(this);
    else
        ownPage = new VTLWebPage(this);
    setPage(ownPage);
    // A rectangle less than one pixel wide or high is not valid, so its position is dropped as
    // well: (10, 10, 0, 50) gives a view of size 0 by 0 that has not been moved.
    if (frame.isValid())
        setGeometry(frame);
    else
        resize(0, 0);
    // The page owns its network access, so that it outlives every reply the engine holds.
    m_network = new VTLWebNetworkAccessManager(page());
    page()->setNetworkAccessManager(m_network);
    // A view that is not shown gets no resize events; the page still needs its size.
    page()->setViewportSize(size());
    setupPreferences();
    setTextSizeMultiplier(1.0);

    if (bridge == ScriptingBridge::Installed) {
        m_bridge = new VTLJavascriptBridge(this);
        installJavascriptExports(new VTLWebViewJavascriptExports(this));
    }
    m_zoomFactor = 1.0;

    connect(m_network, &VTLWebNetworkAccessManager::requestStarted, this, &VTLWebView::resourceDidStart);
    connect(m_network, &VTLWebNetworkAccessManager::requestEnded, this, &VTLWebView::resourceDidEnd);
    // The main frame is attached by hand before frameCreated is connected; later frames come
    // through the signal. A frame attached twice would have its load signals connected twice and
    // report each load twice.
    attachFrame(page()->mainFrame());
    connect(page(), &QWebPage::frameCreated, this, &VTLWebView::attachFrame);
}

// Request signals are cut off and the blocks and delegates cleared first, so that nothing still
// arriving during destruction calls out with a half-destroyed view. A view that sits in an
// offscreen window then leaves it, and the window goes back to be used again instead of being lost
// with the view.
VTLWebView::~VTLWebView()
{
    m_network->disconnect(this);
    m_loadFinishedBlock = nullptr;
    m_allResourcesBlock = nullptr;
    m_contentRenderedBlock = nullptr;
    m_frameLoadDelegate = nullptr;
    m_resourceLoadDelegate = nullptr;
    if (auto* window = qobject_cast<VTLWebViewOffscreenRenderingWindow*>(parentWidget())) {
        setParent(nullptr);
        window->setContentView(nullptr);
        VTLWebViewOffscreenRenderingWindow::enqueue(window);
    }
}

void VTLWebView::setupPreferences()
{
    // The font sizes belong to this page's settings, while the page cache limit is a static
    // setting of QWebSettings and so applies to every page in the process.
    QWebSettings* settings = page()->settings();
    settings->setFontSize(QWebSettings::DefaultFontSize, vtlDefaultTextSize());
    settings->setFontSize(QWebSettings::DefaultFixedFontSize, vtlDefaultTextSize());
    // Document-viewer caching: nothing kept beyond what a page uses, no page cache.
    QWebSettings::setMaximumPagesInCache(0);
    VTLWebPageApplyClosedSettings(settings);
}

// Takes ownership of the exports in either case: without a bridge they are deleted at once,
// otherwise the view becomes their parent. Callers must not use the pointer afterwards unless they
// know that the view has a bridge.
void VTLWebView::installJavascriptExports(VTLWebViewJavascriptExports* exports)
{
    if (!m_bridge) {
        delete exports;
        return;
    }
    m_jsExports = exports;
    exports->setParent(this);
    exports->setWrappedWebView(this);
    m_bridge->registerObjectExports(exports);
}

void VTLWebView::replaceJavascriptExports(VTLWebViewJavascriptExports* exports)
{
    if (!exports || exports == m_jsExports)
        return;
    // Exports are stored only after the bridge check in installJavascriptExports, so stored
    // exports mean that there is a bridge to unregister them from.
    if (m_jsExports) {
        m_bridge->unregisterObjectExports(m_jsExports);
        // Deletion waits for the event loop, so a script call still running through the old
        // exports can return first.
        m_jsExports->deleteLater();
    }
    installJavascriptExports(exports);
}

// On the main thread the function has run when this returns; from another thread it is only
// queued, and it is dropped if the view is destroyed before its turn.
void VTLWebView::runOnMainThread(std::function<void()> fn)
{
    if (isMainThread())
        fn();
    else
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// ---- loading --------------------------------------------------------------------------------

QWebFrame* VTLWebView::mainFrame() const
{
    return page()->mainFrame();
}

void VTLWebView::loadHTMLFromPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // A relative path is resolved against the process's working directory.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!url.isValid())
        return;
    // Only HTML files are served with the content policy; other documents would run without it.
    if (!VTLWebPathIsHTMLDocument(path)) {
        VTLLog(QStringLiteral("refused to load %@: not an HTML file"), VTLWebLogEscaped(path, 200));
        return;
    }
    VTLWebPageOwnNavigation own(page());
    mainFrame()->load(QNetworkRequest(url));
}

void VTLWebView::loadVTLWebkitContent(const std::optional<VTLWebkitContent>& content)
{
    // Set first: a page without subresources can finish loading inside the call.
    m_isLoadingFromWebkitContent = true;
    // Without content nothing is loaded, but the notifier is still injected, so a waiting
    // content-rendered block is not forgotten.
    if (content)
        content->beginLoadingIntoWebFrame(mainFrame());
    injectContentRenderedNotifier();
}

QVariantMap VTLWebView::defaultRenderingAttributes()
{
    static const QVariantMap defaults{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 2},
                                      {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1}};
    return defaults;
}

void VTLWebView::loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider, const QVariantMap& attributes)
{
    if (!provider)
        return;
    // The caller's attributes win and the defaults fill the gaps: a map holding only the
    // deployment target with value 3 keeps the 3 and gains the configuration with value 1.
    QVariantMap merged = attributes;
    const QVariantMap defaults = defaultRenderingAttributes();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    // The provider may answer after the view has gone. The guard is tested inside the queued call,
    // on the main thread, where the view is also destroyed.
    QPointer<VTLWebView> guard(this);
    provider->vtlWebkitContentWithAttributes(merged, [guard](const std::optional<VTLWebkitContent>& content) {
        // Always asynchronous on the main thread, whichever thread the provider answers on.
        QMetaObject::invokeMethod(qApp, [guard, content] {
            if (guard)
                guard->loadVTLWebkitContent(content);
        }, Qt::QueuedConnection);
    });
}

void VTLWebView::loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider)
{
    loadVTLWebkitContentFromProvider(provider, QVariantMap());
}

// ---- blocks and delegates -------------------------------------------------------------------

void VTLWebView::setFrameLoadDelegate(QObject* delegate)
{
    // While a load-finished block is set, the view goes on receiving its own frame events and the
    // new delegate is only stored.
    if (m_loadFinishedBlock) {
        m_overriddenFrameLoadDelegate = delegate;
        return;
    }
    m_isOwnFrameLoadDelegate = false;
    m_frameLoadDelegate = delegate;
}

QObject* VTLWebView::frameLoadDelegate() const
{
    // The view answers itself from the first load-finished block on, even after that block is
    // cleared, until a delegate is set while no block is there.
    return m_isOwnFrameLoadDelegate ? const_cast<VTLWebView*>(this) : m_frameLoadDelegate.data();
}

void VTLWebView::setLoadFinishedBlock(LoadFinishedBlock block)
{
    if (!m_loadFinishedBlock)
        m_frameLoadDelegate = m_overriddenFrameLoadDelegate;
    else if (!m_isOwnFrameLoadDelegate)
        m_overriddenFrameLoadDelegate = m_frameLoadDelegate;
    // From the first block on the view receives its own frame events.
    m_isOwnFrameLoadDelegate = true;
    m_loadFinishedBlock = std::move(block);
}

void VTLWebView::setResourceLoadDelegate(QObject* delegate)
{
    if (m_allResourcesBlock) {
        m_overriddenResourceLoadDelegate = delegate;
        return;
    }
    m_isOwnResourceLoadDelegate = false;
    m_resourceLoadDelegate = delegate;
}

QObject* VTLWebView::resourceLoadDelegate() const
{
    return m_isOwnResourceLoadDelegate ? const_cast<VTLWebView*>(this) : m_resourceLoadDelegate.data();
}

void VTLWebView::setAllResourcesLoadFinishedBlock(WebViewBlock block)
{
    if (!m_allResourcesBlock)
        m_resourceLoadDelegate = m_overriddenResourceLoadDelegate;
    else if (!m_isOwnResourceLoadDelegate)
        m_overriddenResourceLoadDelegate = m_resourceLoadDelegate;
    m_isOwnResourceLoadDelegate = true;
    // Waiting starts afresh with each block: a request already under way is not waited for, though
    // its end still triggers a check.
    m_waitingResources.clear();
    m_allResourcesBlock = std::move(block);
}

void VTLWebView::setContentRenderedBlock(WebViewBlock block)
{
    // Only going from no block to a block, or back, touches the offscreen use, which keeps the
    // configure and finish calls paired. Replacing one block by another leaves m_jsOffscreenCount
    // as it is.
    const bool had = bool(m_contentRenderedBlock);
    const bool has = bool(block);
    if (!had && has)
        runOnMainThread([this] { configureForOffscreenJavascriptUsage(); });
    else if (had && !has)
        runOnMainThread([this] { finishOffscreenJavascriptUsage(); });
    m_contentRenderedBlock = std::move(block);
    // Content may have begun loading before the block was set, in which case the injection made at
    // that time found no block and did nothing.
    if (m_isLoadingFromWebkitContent)
        runOnMainThread([this] { injectContentRenderedNotifier(); });
}

// ---- frame and resource events --------------------------------------------------------------

void VTLWebView::attachFrame(QWebFrame* frame)
{
    if (!frame)
        return;
    // Called for its effect: the first use creates the frame's runtime, which is then injected
    // into every later document.
    VTLWebScriptRuntime::forFrame(frame);
    connect(frame, &QWebFrame::loadStarted, this, [this, frame] { frameDidStartLoading(frame); });
    connect(frame, &QWebFrame::loadFinished, this, [this, frame](bool ok) { frameDidFinishLoading(frame, ok); });
    // Connected for the main frame only, because the notifier is evaluated there and nowhere else.
    if (frame == page()->mainFrame())
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [this, frame] { frameWindowCleared(frame); });
}

void VTLWebView::frameDidStartLoading(QWebFrame* frame)
{
    // Tracked whatever delegate receives frame events: the all-resources block waits on it.
    if (frame == page()->mainFrame())
        m_mainFrameIsLoading = true;
    if (!m_isOwnFrameLoadDelegate) {
        // The cast gives null for a missing delegate and for an object without this interface, so
        // both are passed over silently.
        if (auto* d = dynamic_cast<VTLWebViewFrameLoadDelegate*>(m_frameLoadDelegate.data()))
            d->webViewDidCommitLoadForFrame(this, frame);
    }
}

void VTLWebView::frameDidFinishLoading(QWebFrame* frame, bool ok)
{
    const bool isMain = frame == page()->mainFrame();
    // The policy element we put into the page has done its work once parsed (the policy stays
    // in force); it is no part of the author's page.
    for (QWebElement meta : frame->findAllElements(QStringLiteral("meta[%1]").arg(QLatin1String(kVTLWebContentPolicyMarkerAttribute))))
        meta.removeFromDocument();
    if (!m_isOwnFrameLoadDelegate) {
        if (auto* d = dynamic_cast<VTLWebViewFrameLoadDelegate*>(m_frameLoadDelegate.data())) {
            if (ok)
                d->webViewDidFinishLoadForFrame(this, frame);
            else
                d->webViewDidFailLoadForFrame(this, frame);
        }
    } else if (ok) {
        // Observers of the notification and the block itself can each delete the view, so the
        // guard is tested after both before a member is touched.
        QPointer<VTLWebView> guard(this);
        VTLPostWebViewDidFinishLoadNotification(&VTLNotificationCenter::defaultCenter(), this);
        if (!guard)
            return;
        if (m_loadFinishedBlock) {
            // The block runs from a copy, because it may set or clear the stored block while
            // running, which would destroy the function being executed. It runs for every frame
            // that loads successfully, subframes included, and stays for later loads as long as it
            // answers true.
            const LoadFinishedBlock block = m_loadFinishedBlock;
            const bool keep = block(this, frame);
            if (!guard)
                return;
            if (!keep) {
                setLoadFinishedBlock(nullptr);
                m_isLoadingFromWebkitContent = false;
            }
        }
    }
    // A page that makes no request (text only, images from the engine's cache) has loaded all
    // its resources when its main frame has; a failed main frame leaves nothing to wait for.
    if (isMain) {
        // The flag must fall before the check, which does nothing while the main frame counts as
        // loading.
        m_mainFrameIsLoading = false;
        QPointer<VTLWebView> guard(this);
        checkAllResourcesLoaded();
        if (!guard)
            return;
    }
    // The page has loaded: a content-rendered notifier can start probing now (documents without
    // scripts never ask for their window object, so it may not have been armed yet).
    if (isMain && ok && m_contentRenderedBlock)
        injectContentRenderedNotifier();
}

// A new window object carries nothing of the scripts evaluated in the previous one, so the
// notifier has to be evaluated again.
void VTLWebView::frameWindowCleared(QWebFrame* frame)
{
    Q_UNUSED(frame)
    if (m_contentRenderedBlock)
        injectContentRenderedNotifier();
}

void VTLWebView::resourceDidStart(const QString& identifier, const QUrl& url)
{
    if (!m_isOwnResourceLoadDelegate) {
        if (auto* d = dynamic_cast<VTLWebViewResourceLoadDelegate*>(m_resourceLoadDelegate.data()))
            d->webViewResourceDidStart(this, identifier, url);
        return;
    }
    m_waitingResources.insert(identifier, url);
}

void VTLWebView::resourceDidEnd(const QString& identifier, bool succeeded)
{
    if (!m_isOwnResourceLoadDelegate) {
        if (auto* d = dynamic_cast<VTLWebViewResourceLoadDelegate*>(m_resourceLoadDelegate.data()))
            d->webViewResourceDidEnd(this, identifier, succeeded);
        return;
    }
    m_waitingResources.remove(identifier);
    checkAllResourcesLoaded();
}

// Runs the block once the main frame has finished and no request is waiting, whichever comes last.
// If two images end before the main frame does, their checks stop at the flag and the frame's own
// check runs the block; if one image is still waiting then, its end does.
void VTLWebView::checkAllResourcesLoaded()
{
    if (m_mainFrameIsLoading || !m_waitingResources.isEmpty() || !m_allResourcesBlock)
        return;
    const WebViewBlock block = m_allResourcesBlock;
    QPointer<VTLWebView> guard(this);
    // True means done here and drops the block, the reverse of the load-finished block, where
    // false does. A block that answers false can run again at the next check that finds nothing
    // waiting.
    if (block(this) && guard)
        setAllResourcesLoadFinishedBlock(nullptr);
}

// ---- content-rendered notification ----------------------------------------------------------

bool VTLWebView::evaluateContentRenderedNotifier()
{
    const QString source = VTLWebResourceScript(QStringLiteral("vtl-content-rendered.js"));
    if (source.isEmpty())
        return false;
    const QVariant result = mainFrame()->evaluateJavaScript(source);
    // Only a real boolean true counts as success; a script that throws, or one that answers the
    // number 1, is treated as failed.
    return result.userType() == QMetaType::Bool && result.toBool();
}

void VTLWebView::injectContentRenderedNotifier()
{
    if (!m_contentRenderedBlock)
        return;
    if (evaluateContentRenderedNotifier())
        return;
    // The notifier cannot run: report at once so that no renderer is left waiting.
    VTLLog(QStringLiteral("content-rendered notifier could not be evaluated"));
    const WebViewBlock block = m_contentRenderedBlock;
    QPointer<VTLWebView> guard(this);
    // The block's answer is not used: it is cleared after this one run whatever it says, which
    // also ends the offscreen use.
    block(this);
    if (guard)
        setContentRenderedBlock(nullptr);
}

// ---- DOM access -----------------------------------------------------------------------------

VTLDOMDocument VTLWebView::domDocument() const
{
    return VTLDOMDocument::ofFrame(mainFrame());
}

bool VTLWebView::hasDOMDocument() const
{
    const VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(mainFrame());
    // The cheap test comes first: a runtime that has already answered in this document proves
    // there is one, and only otherwise is the document itself asked for.
    return runtime && (runtime->answersInCurrentDocument() || !domDocument().isNull());
}

VTLDOMNode VTLWebView::domNodeAtPoint(const QPointF& point) const
{
    // Page coordinates are unzoomed: at zoom 2 the view point (100, 50) asks for the element at
    // (50, 25). The scroll position is not added, since elementFromPoint counts from the visible
    // area's corner.
    const double zoom = m_zoomFactor > 0 ? m_zoomFactor : 1.0;
    return domDocument().elementFromPoint(point.x() / zoom, point.y() / zoom);
}

VTLDOMNode VTLWebView::domNodeAtPoint(const QPointF& point, const QWidget* fromView) const
{
    if (!fromView || fromView == this)
        return domNodeAtPoint(point);
    // Going through global coordinates lets the other view be in a different window. The point is
    // rounded to whole pixels on the way, so 10.6 becomes 11.
    return domNodeAtPoint(QPointF(mapFromGlobal(fromView->mapToGlobal(point.toPoint()))));
}

QPointF VTLWebView::htmlPointForViewPoint(const QPointF& point) const
{
    const double zoom = m_zoomFactor > 0 ? m_zoomFactor : 1.0;
    // The scroll position is in zoomed pixels and so is added before dividing. At zoom 2, scrolled
    // down by 100, the view point (10, 20) becomes (10, 120) / 2 = (5, 60).
    return (point + QPointF(mainFrame()->scrollPosition())) / zoom;
}

QPointF VTLWebView::viewPointForHtmlPoint(const QPointF& point) const
{
    const double zoom = m_zoomFactor > 0 ? m_zoomFactor : 1.0;
    // The exact inverse of htmlPointForViewPoint: with the same zoom and scrolling, (5, 60)
    // becomes (10, 120) and then (10, 20).
    return point * zoom - QPointF(mainFrame()->scrollPosition());
}

// ---- zoom -----------------------------------------------------------------------------------

void VTLWebView::setContentZoomFactor(double factor)
{
    if (m_zoomFactor < std::numeric_limits<double>::epsilon())
        m_zoomFactor = 1.0;
    // Written as a negation so that NaN is turned away along with zero and negative factors; the
    // zoom in force then stays.
    if (!(factor > 0))
        return;
    setZoomFactor(factor);
    m_zoomFactor = factor;
}

// ---- offscreen use --------------------------------------------------------------------------

void VTLWebView::configureForOffscreenJavascriptUsage()
{
    // Uses are counted and only the first one acts. The count goes up even when the view stays
    // where it is, so each call still needs its finishOffscreenJavascriptUsage.
    if (++m_jsOffscreenCount != 1)
        return;
    // A view that has a parent or is already visible is left in place.
    if (parentWidget() || isVisible())
        return;
    VTLWebViewOffscreenRenderingWindow* window = VTLWebViewOffscreenRenderingWindow::dequeue();
    // The window has to be shown for the view in it to count as visible, so it is placed far
    // outside the usual screen area, at the view's own size.
    window->setGeometry(QRect(QPoint(-16000, -16000), size()));
    window->setContentView(this);
    window->show();
}

void VTLWebView::finishOffscreenJavascriptUsage()
{
    // After two configure calls the first finish brings the count from 2 to 1 and returns; the
    // second reaches 0 and takes the view out.
    if (--m_jsOffscreenCount != 0)
        return;
    // The parent is looked at afresh, because the view may never have been moved or may have been
    // given another parent since; such a view is left alone.
    auto* window = qobject_cast<VTLWebViewOffscreenRenderingWindow*>(parentWidget());
    if (!window)
        return;
    window->hide();
    // The view leaves the window before the window is handed back, so that the next user of the
    // window does not receive this view with it.
    setParent(nullptr);
    window->setContentView(nullptr);
    VTLWebViewOffscreenRenderingWindow::enqueue(window);
}
