/*
 * Carries one article's flow page from loading to live updates. loadWebkitContentForArticle takes
 * a web view from the pool and has the rendering manager deliver the content, which is loaded a
 * turn later; loadFinished then places the view under the overlay and installs the configuration.
 * From then on handleModelChange only gathers what changed, and one zero-delay timer applies it
 * together, lays out the page and measures the highlights again. m_loadGeneration ties each
 * asynchronous step to the load that began it, so late results are dropped. m_alive expires early
 * in destruction and silences callbacks that hold a weak pointer to it.
 */
#include "flow/VTLFlowWebkitEditingViewController.h"

#include "content/VTLArticle.h"
#include "flow/VTLFlowBoxSelectionLayer.h"
#include "flow/VTLFlowEditingScrollView.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitContentRenderingManager.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLDocument.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebResourceScript.h"

#include <QEvent>
#include <QTimer>
#include <QWebFrame>
#include <QWidget>
#include <limits>

const QString kVTLFlowWebkitEditingViewControllerSelectedBoxIdentifiersKey = QStringLiteral("selectedBoxIdentifiers");

namespace {

// Keeps the web view and the overlay filling the editor's view.
class VTLFlowEditorViewResizeFilter : public QObject
{
public:
    VTLFlowEditorViewResizeFilter(QObject* parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}
    // Runs before the watched widget handles the event, but Qt sends a resize event after the new
    // size is set, so m_resized already reads the new size.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            m_resized();
        // The base class returns false, so the event still reaches the widget.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_resized;
};

// The boxes the configuration hides.
QSet<QString> flowHiddenBoxes(const VTLFlowLayoutArticleConfiguration* configuration)
{
    // Only entries whose value is true count: {a: true, b: false} gives {a}. Without a
    // configuration or flags the set is empty, so two results can be compared directly.
    QSet<QString> hidden;
    const VTLObservableDictionaryPtr flags = configuration ? configuration->hiddenBoxesIdentifiers() : VTLObservableDictionaryPtr();
    const QVariantMap entries = flags ? flags->dict() : QVariantMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.value().toBool())
            hidden.insert(it.key());
    return hidden;
}

} // namespace

VTLFlowWebkitEditingViewController::VTLFlowWebkitEditingViewController(QObject* parent) : QObject(parent)
{
    m_renderingManager = std::make_unique<VTLFlowWebkitContentRenderingManager>();
    // The first function makes a web view when the pool has none to give; the second destroys one.
    // The guarded pointer turns null when a view was deleted elsewhere, and the second function
    // then has nothing to do.
    m_webViewPool = std::make_unique<VTLThreadSafeObjectPool<QPointer<VTLFlowEditingWebView>>>(
        [this] { return QPointer<VTLFlowEditingWebView>(makeWebView()); },
        [](const QPointer<VTLFlowEditingWebView>& webView) {
            if (!webView)
                return;
            webView->clearDOMAndCss();
            delete webView.data();
        });
    m_webViewPool->setCreateObjectsAutomatically(true);
    // Made without a parent, so the destructor deletes it unless a parent it was put into did so
    // first.
    m_view = new QWidget();
    m_view->resize(0, 0);
    m_overlayView = new VTLFlowWebkitEditingOverlayView(m_view);
    m_overlayView->setDelegate(this);
    // The filter is a child of the controller and calls back into it, so it must not outlive it;
    // Qt drops a destroyed filter from the widget by itself.
    m_view->installEventFilter(new VTLFlowEditorViewResizeFilter(this, [this] { updateOverlayViewExtents(); }));
}

VTLFlowWebkitEditingViewController::~VTLFlowWebkitEditingViewController()
{
    // Nothing may call back into a controller that is going: the document and the
    // configuration forget it first, then the web views let go of it.
    m_documentObservation = VTLObserverToken();
    m_configurationObservations = {};
    // Expires every weak copy held by the notification and load callbacks; those that still run
    // see this and return.
    m_alive.reset();
    // keys() returns a copy, so the call may remove entries from m_boundParameters while it walks
    // the list.
    unbindParameters(m_boundParameters.keys());
    if (m_overlayView)
        m_overlayView->setDelegate(nullptr);
    for (VTLFlowEditingWebView* webView : {m_loadingWebView.data(), m_webView.data()})
        if (webView) {
            webView->setLoadFinishedBlock(nullptr);
            // Taken out of m_view, so that deleting m_view below does not delete the web view as
            // its child.
            webView->setParent(nullptr);
        }
    m_webViewPool->destroyAllObjects();
    // The guarded pointer is null when a foreign parent already deleted the view, and deleting
    // null does nothing.
    delete m_view.data();
}

QWidget* VTLFlowWebkitEditingViewController::view()
{
    return m_view.data();
}

VTLFlowEditingWebView* VTLFlowWebkitEditingViewController::makeWebView()
{
    auto* webView = new VTLFlowEditingWebView();
    webView->setAcceptDrops(true);
    return webView;
}

void VTLFlowWebkitEditingViewController::setDocument(const std::shared_ptr<VTLDocument>& document)
{
    // The same document is accepted again while no observation is active, for example when it had
    // no notification center the first time.
    if (document == m_document.lock() && (!document || m_documentObservation.isActive()))
        return;
    m_documentObservation = VTLObserverToken();
    VTLNotificationCenter* center = document ? document->notificationCenter() : nullptr;
    if (center) {
        std::weak_ptr<char> alive = m_alive;
        // No single object is named here; handleModelChange tells the senders apart by
        // notification.object.
        m_documentObservation = center->addObserver(VTLModelObjectDidChangeValueForKeyPathNotification, nullptr,
                                                    [this, alive](const VTLNotification& notification) {
                                                        if (!alive.expired())
                                                            handleModelChange(notification);
                                                    });
    }
    m_document = document;
}

void VTLFlowWebkitEditingViewController::setFlowConfiguration(const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration)
{
    if (configuration == m_flowConfiguration)
        return;
    m_configurationObservations = {};
    // The address index and the gathered parameter changes refer to boxes of the old
    // configuration, so they go with it. The gathered key paths and hidden identifiers are plain
    // names and stay; they are applied to the configuration set at that time.
    m_parametersByAddress.clear();
    m_parametersByAddressStale = true;
    m_pendingParameterChanges.clear();
    m_pendingParameterKeys.clear();
    if (configuration) {
        std::weak_ptr<char> alive = m_alive;
        m_configurationObservations = configuration->registerObjectAsKeyValueObserver([this, alive](const VTLKeyValueChange& change) {
            if (!alive.expired())
                handleConfigurationChange(change);
        });
        // A whole dictionary set at once (undo and redo give one back) reaches the page too.
        m_configurationObservations.observations.push_back(
            configuration->observe(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, [this, alive](const VTLKeyValueChange&) {
                if (!alive.expired())
                    relayoutMovableBoxes();
            }));
        m_configurationObservations.observations.push_back(
            configuration->observe(kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey, [this, alive](const VTLKeyValueChange&) {
                if (!alive.expired())
                    updateHiddenStatusForAllContentElements();
            }));
    }
    m_flowConfiguration = configuration;
}

void VTLFlowWebkitEditingViewController::modifyWebViews(const std::function<void(VTLFlowEditingWebView*)>& block)
{
    if (!block)
        return;
    // A web view still loading is not touched; loadFinished brings its page into step once it is
    // shown.
    if (m_webView)
        block(m_webView);
}

void VTLFlowWebkitEditingViewController::layOutWebViewsLater()
{
    // Ten changes in one turn start one timer: the first sets the flag and the other nine return
    // here.
    if (m_pageUpdatePending)
        return;
    m_pageUpdatePending = true;
    // With the controller as context, Qt drops the timer when the controller is destroyed.
    QTimer::singleShot(0, this, [this] { applyPendingPageUpdates(); });
}

void VTLFlowWebkitEditingViewController::applyPendingPageUpdates()
{
    // A direct call may have done the work before the timer fires; the timer then finds the flag
    // cleared and returns.
    if (!m_pageUpdatePending)
        return;
    // Cleared before the work, and the gathered changes are moved out below, so a change noted
    // during the update starts a new round instead of being lost.
    m_pageUpdatePending = false;
    const auto parameterChanges = std::exchange(m_pendingParameterChanges, {});
    m_pendingParameterKeys.clear();
    const QSet<QString> configurationKeyPaths = std::exchange(m_pendingConfigurationKeyPaths, {});
    const QSet<QString> hiddenIdentifiers = std::exchange(m_pendingHiddenIdentifiers, {});
    const auto configuration = m_flowConfiguration;
    // Held while the page is updated.
    std::vector<std::shared_ptr<VTLFlowLayoutBoxParameters>> changedParameters;
    std::vector<VTLFlowWebkitContentRenderingManager::BoxParametersChange> changes;
    for (const auto& [weakParameters, keyPath] : parameterChanges)
        if (auto parameters = weakParameters.lock()) {
            // The raw pointer is read before the shared pointer is moved on the next line;
            // changedParameters then keeps it valid until the updates are done. Parameters that
            // died since the change was heard are skipped.
            changes.emplace_back(parameters.get(), keyPath);
            changedParameters.push_back(std::move(parameters));
        }
    // Without a configuration the gathered changes are dropped, but the layout below still
    // happens.
    if (configuration && (!changes.empty() || !configurationKeyPaths.isEmpty() || !hiddenIdentifiers.isEmpty()))
        modifyWebViews([&](VTLFlowEditingWebView* webView) {
            ++m_pageUpdateCounts.viewUpdates;
            for (const QString& keyPath : configurationKeyPaths)
                m_renderingManager->updateForChangeOfFlowConfiguration(*configuration, webView, keyPath);
            m_renderingManager->updateForChangesOfBoxParameters(changes, webView);
            // The flag is read now, not when the change was heard: a box hidden and shown again in
            // one turn is marked once, as shown.
            for (const QString& identifier : hiddenIdentifiers)
                showHiddenStatusForContentElement(webView, identifier, configuration->boxIsHiddenForIdentifier(identifier));
        });
    layOutWebViews();
}

void VTLFlowWebkitEditingViewController::layOutWebViews()
{
    ++m_pageUpdateCounts.layouts;
    // The engine lays out lazily; what is measured next (highlights, drop targets) must see the
    // page as it is now.
    modifyWebViews([](VTLFlowEditingWebView* webView) {
        const VTLDOMElement root = webView->flowRootElement();
        // The height itself is not needed; reading it is what forces the layout.
        if (!root.isNull())
            VTLDOMOffsetHeightForElement(root);
    });
    if (m_webView)
        m_webView->updateGeometry();
    // Inside a scroll view the document takes the page's new height at once.
    if (m_flowScrollView)
        updateOverlayViewExtents();
    if (!m_overlayView)
        return;
    // Comes last, so that the highlights are measured after the page's height and the overlay's
    // document rectangle are up to date. Without such a layer nothing is measured.
    if (const auto layer = std::dynamic_pointer_cast<VTLFlowBoxSelectionLayer>(
            m_overlayView->overlayLayerOfClass(QStringLiteral("VTLFlowBoxSelectionLayer"))))
        layer->configureAllHighlightLayers();
}

// Undoes what loading and loadFinished set up, so the next load gets a web view without ties to
// this controller. It is also called for a web view still loading, to which loadFinished has not
// yet added the delegates and the exports.
void VTLFlowWebkitEditingViewController::enqueueWebView(VTLFlowEditingWebView* webView)
{
    if (!webView)
        return;
    // Removed first, so that nothing done to the view below can report a finished load to this
    // controller.
    webView->setLoadFinishedBlock(nullptr);
    webView->hide();
    // A pooled view must not stay a child of m_view, or it would be deleted with it.
    webView->setParent(nullptr);
    if (webView->scriptingBridge())
        webView->scriptingBridge()->unregisterObjectExports(this);
    webView->popEditingDelegate(this);
    webView->popUIDelegate(this);
    webView->clearVTLDelegate();
    webView->clearDOMAndCss();
    m_webViewPool->enqueueObject(webView);
}

void VTLFlowWebkitEditingViewController::loadWebkitContentForArticle(const std::shared_ptr<VTLArticle>& article,
                                                                     const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration,
                                                                     std::function<void()> finished)
{
    m_currentArticle = article;
    // Nothing of the page shown before stays selected or bound to the inspector.
    deselectAllDOMElements();
    // Raised before the early returns, so a null article also cancels a running load: if load 3 is
    // under way, the counter becomes 4 and the steps of load 3 no longer match.
    const quint64 generation = ++m_loadGeneration;
    if (m_loadingWebView) {
        enqueueWebView(m_loadingWebView);
        m_loadingWebView = nullptr;
    }
    if (m_webView) {
        enqueueWebView(m_webView);
        m_webView = nullptr;
    }
    // Without its view (taken away with a window) the editor shows nothing more.
    if (!article || !m_view || !m_overlayView)
        return;
    VTLFlowEditingWebView* webView = m_webViewPool->dequeueObject();
    if (!webView)
        return;
    // While the view has no width yet, the last known width is used, 300 at first. The height of
    // 100 is provisional; loadFinished gives the web view the size of m_view when that has a
    // width.
    if (m_view->width() > std::numeric_limits<double>::epsilon())
        m_loadCurWidth = m_view->width();
    webView->setGeometry(0, 0, int(m_loadCurWidth), 100);
    webView->associateWithProject(article->document());
    QPointer<VTLFlowEditingWebView> guardedWebView(webView);
    // The block belongs to the web view and may outlast the controller, so it checks the weak
    // pointer before it uses this. It also holds the configuration until it is removed.
    webView->setLoadFinishedBlock([this, alive = std::weak_ptr<char>(m_alive), generation, configuration, finished](
                                      VTLWebView* finishedView, QWebFrame* frame) {
        auto* flowView = qobject_cast<VTLFlowEditingWebView*>(finishedView);
        if (alive.expired() || !flowView)
            return false;
        return loadFinished(flowView, frame, generation, configuration, finished);
    });
    // Set before the content is requested, because the later steps compare against it to see
    // whether this load is still the current one.
    m_loadingWebView = webView;
    QVariantMap attributes;
    attributes.insert(kVTLFlowWebkitContentRenderingManagerAttributeArticle, VTLVariantFromObject(article));
    attributes.insert(kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration, VTLVariantFromObject(configuration));
    attributes.insert(QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), 2);
    attributes.insert(QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), 4);
    QPointer<VTLFlowWebkitEditingViewController> guard(this);
    m_renderingManager->vtlWebkitContentWithAttributes(attributes, [guard, guardedWebView, generation, configuration](
                                                                       const std::optional<VTLWebkitContent>& content) {
        // The page marks the boxes hidden as they are now.
        const QSet<QString> hidden = flowHiddenBoxes(configuration.get());
        // The page is loaded in a later turn; a newer load by then has taken over.
        QTimer::singleShot(0, guard.data(), [guard, guardedWebView, generation, content, hidden] {
            if (!guard || !guardedWebView || generation != guard->m_loadGeneration || guard->m_loadingWebView != guardedWebView)
                return;
            // Kept for loadFinished, which compares it with the flags as they are by then.
            guard->m_loadingHiddenBoxes = hidden;
            guardedWebView->setFlowRootIdentifier(guard->m_renderingManager->flowRootIdentifier());
            guardedWebView->loadVTLWebkitContent(content);
        });
    });
}

bool VTLFlowWebkitEditingViewController::loadFinished(VTLFlowEditingWebView* webView, QWebFrame* frame, quint64 generation,
                                                      const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration,
                                                      const std::function<void()>& finished)
{
    // Overtaken by a newer load. The view goes back to the pool only if it is neither the shown
    // nor the loading one, since it may have been taken out again for a newer load.
    if (generation != m_loadGeneration || m_loadingWebView != webView) {
        if (webView != m_webView && webView != m_loadingWebView)
            m_webViewPool->enqueueObject(webView);
        return true;
    }
    // Subframes report here too; only the main frame makes the page ready to show.
    if (frame != webView->mainFrame())
        return true;
    m_loadingWebView = nullptr;
    if (!m_view || !m_overlayView)
        return false;
    webView->setVTLDelegate(static_cast<VTLEditingWebViewDelegate*>(this));
    webView->setParent(m_view);
    // While m_view has no width the web view keeps the size it was loaded with, for example 300 by
    // 100.
    webView->setGeometry(QRect(QPoint(), m_view->size().width() > 0 ? m_view->size() : webView->size()));
    // Qt stacks only widgets with the same parent, so this must follow setParent. setParent also
    // hides the widget, which is why show is needed.
    webView->stackUnder(m_overlayView);
    webView->show();
    m_overlayView->raise();
    m_overlayView->setForwardingTarget(webView);
    webView->pushEditingDelegate(this);
    webView->pushUIDelegate(this);
    webView->scriptingBridge()->registerObjectExports(this);
    QWebFrame* main = webView->mainFrame();
    // Evaluated before the two calls below, which use functions on window, and after the exports
    // are registered, so the script finds them in place.
    main->evaluateJavaScript(VTLWebResourceScript(QStringLiteral("vtl-flow-editing.js")));
    main->evaluateJavaScript(QStringLiteral("window['%1']('%2')").arg(QStringLiteral("setReorderableClassName"), kVTLFlowWebkitContentReorderableElementCSSClass));
    main->evaluateJavaScript(QStringLiteral("window['%1']('%2')").arg(QStringLiteral("setMainParagraphClassName"), kVTLFlowWebkitContentMainTextParagraphCSSClass));
    webView->updateGeometry();
    // Set before the calls below: updateOverlayViewExtents and modifyWebViews work on m_webView
    // and would otherwise pass over the new page.
    m_webView = webView;
    updateOverlayViewExtents();
    setFlowConfiguration(configuration);
    // The page is marked again only when a flag changed since it was rendered.
    if (flowHiddenBoxes(configuration.get()) != std::exchange(m_loadingHiddenBoxes, {}))
        showHiddenStatusForAllContentElements(webView);
    // Sets the pending flag; without it the direct call below would return at once when no change
    // was gathered, and the page would not be laid out.
    layOutWebViewsLater();
    // Shown laid out, with what changed meanwhile.
    applyPendingPageUpdates();
    if (finished)
        finished();
    // The callback above may have started a newer load; the generation passed on lets the minimap
    // check notice that and end.
    flashMinimapAfterLoadingFlowViewIfNecessary(generation);
    if (m_structureReload)
        m_structureReload();
    return false;
}

void VTLFlowWebkitEditingViewController::updateOverlayViewExtents()
{
    if (!m_view || !m_overlayView)
        return;
    if (m_flowScrollView && m_webView && m_webView->parentWidget() == m_view) {
        // Inside a scroll view the page lays out at the view's width and the view takes its height.
        if (m_webView->width() != m_view->width())
            m_webView->resize(m_view->width(), m_webView->height());
        followContentHeight();
    }
    // Read only now, so that it includes a height just taken from the page.
    const QRect area(QPoint(), m_view->size());
    m_overlayView->setGeometry(area);
    m_overlayView->raise();
    if (m_webView && m_webView->parentWidget() == m_view) {
        m_webView->setGeometry(area);
        m_overlayView->setDocumentRect(QRectF(m_webView->geometry()));
    }
}

// Finds the box parameters a notification came from by address, through an index built on demand.
// Null means that the sender is not a box of the current configuration.
std::shared_ptr<VTLFlowLayoutBoxParameters> VTLFlowWebkitEditingViewController::boxParametersForSender(const void* sender)
{
    const auto configuration = m_flowConfiguration;
    const auto& dictionary = configuration ? configuration->boxParametersByIdentifier() : VTLObservableDictionaryPtr();
    if (!dictionary || !sender)
        return nullptr;
    const auto find = [&]() -> std::shared_ptr<VTLFlowLayoutBoxParameters> {
        // The index holds weak pointers: an address reused by a new object after the old one died
        // yields null here, not the wrong box.
        const auto parameters = m_parametersByAddress.value(sender).lock();
        // Still this configuration's parameters of that box (a box's parameters may be replaced).
        return parameters && configuration->parametersForBoxIdentifier(parameters->boxIdentifier()) == parameters ? parameters : nullptr;
    };
    // A different dictionary or a different number of boxes shows that the index is out of date. A
    // replacement that leaves the count unchanged is caught by handleModelChange, which sets the
    // flag by key path.
    if (m_parametersByAddressSource != dictionary.get() || m_parametersByAddressSourceCount != dictionary->dict().size())
        m_parametersByAddressStale = true;
    // Tried even when the index is stale, because find checks each hit against the configuration;
    // the rebuild is needed only after a miss.
    if (auto found = find())
        return found;
    // The index is current, so the sender is some other object of the document. Returning here
    // avoids walking all boxes for each unrelated change.
    if (!m_parametersByAddressStale)
        return nullptr;
    // Only the parameters of this configuration's boxes: a sender is never taken for more than
    // its address says.
    m_parametersByAddress.clear();
    for (const QVariant& value : dictionary->dict())
        if (const auto parameters = VTLObjectFromVariant<VTLFlowLayoutBoxParameters>(value))
            m_parametersByAddress.insert(static_cast<const void*>(static_cast<const VTLModelObject*>(parameters.get())), parameters);
    m_parametersByAddressStale = false;
    m_parametersByAddressSource = dictionary.get();
    m_parametersByAddressSourceCount = dictionary->dict().size();
    return find();
}

// Hears changes from the whole document and keeps those of the configuration and its boxes.
// Nothing is written to the page here; the changes wait for applyPendingPageUpdates.
void VTLFlowWebkitEditingViewController::handleModelChange(const VTLNotification& notification)
{
    const QString keyPath = notification.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey).toString();
    const auto configuration = m_flowConfiguration;
    if (!configuration || !notification.object)
        return;
    if (notification.object == static_cast<const void*>(static_cast<const VTLModelObject*>(configuration.get()))) {
        // A prefix test, so changes of a single entry below the dictionary's key count as well as
        // a change of the whole dictionary.
        if (keyPath.startsWith(kVTLFlowLayoutArticleConfigurationBoxParametersByIdentifierKey))
            m_parametersByAddressStale = true;
        m_pendingConfigurationKeyPaths.insert(keyPath);
        layOutWebViewsLater();
        return;
    }
    const auto parameters = boxParametersForSender(notification.object);
    if (!parameters)
        return;
    // Sender and key path together identify a change: the same property of one box set five times
    // in a turn is recorded once, while the same property of two boxes gives two entries. The set
    // finds repeats and the vector keeps the order.
    const QPair<const void*, QString> change(notification.object, keyPath);
    if (!m_pendingParameterKeys.contains(change)) {
        m_pendingParameterKeys.insert(change);
        // Stored as a weak pointer, so a waiting change does not keep a removed box's parameters
        // alive.
        m_pendingParameterChanges.emplace_back(parameters, keyPath);
    }
    layOutWebViewsLater();
}
