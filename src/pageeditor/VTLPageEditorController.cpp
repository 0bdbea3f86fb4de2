// Set-up and observation of the page editor controller.
#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorOptionIcons.h"

#include "pageeditor/VTLEditingSelectionHandleHostLayers.h"
#include "pageeditor/VTLPageEditorClaim.h"
#include "pageeditor/VTLPageEditorDrop.h"
#include "pageeditor/VTLPageEditorDropHighlightLayer.h"
#include "pageeditor/VTLPageEditorServices.h"

#include "content/VTLContentBox.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLRunloop.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelManager.h"
#include "operations/VTLContentOperationStore.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "ui/VTLViewAdditions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLWebkitContent.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

// Ties one page editor to an overlay view, a web view, a content provider and the document they
// show, and moves its observations along when one of these changes. assignContentProvider tears
// down the old page, then sets overlay, web view and provider in that order and takes a claim on
// the page's elements manager, which cleanup gives back. Mouse, key, resize and window events
// arrive through eventFilter, document and model changes through notifications and key-value
// observations, and commands through the router methods at the end. The views, the claim and
// m_selections are the state they share, so teardown follows a set order too.
const QString kVTLWebkitEditingViewControllerSelectedModelObjectsKey = QStringLiteral("selectedModelObjects");
const QString kVTLWebkitEditingViewControllerSecondarySelectedModelObjectsKey = QStringLiteral("secondarySelectedModelObjects");
const QString kVTLContentOperationTemporarilyDeselectedIdentifiersKey = QStringLiteral("___temporarilyDeselectedIdentifiers");

namespace {

// The actions the controller carries out through the command router.
const QStringList& pageEditorRoutedActions()
{
    // Together with menuCommandActions() this list decides what handlesAction accepts. A name
    // added here also needs a branch in performAction, or the router would hand over an action
    // that then does nothing.
    static const QStringList actions{QStringLiteral("selectAll:"), QStringLiteral("cancelOperation:"),
                                     QStringLiteral("changeFont:"), QStringLiteral("changeColor:"),
                                     QStringLiteral("initiateImageMaskEditing:"),
                                     QStringLiteral("initiateImageFullscreenEditing:")};
    return actions;
}

} // namespace

// The three observers name no sender, so each handler has to sort out what concerns this page, as
// handleDocumentWillClose does by comparing documents. Their callbacks capture a plain this, which
// is why the tokens are kept as members and reset in the destructor.
VTLPageEditorController::VTLPageEditorController(QObject* parent) : VTLWebkitEditingViewController(parent)
{
    VTLPageEditorRegisterSelectionHandleHostLayerClasses();
    VTLPageEditorRegisterDropHighlightOverlayClass();
    m_drops = std::make_unique<VTLPageEditorDrops>(*this);
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    m_addedToken = center.addObserver(VTLDidAddContentElementNotification, nullptr,
                                      [this](const VTLNotification& n) { handleDidAddContentElement(n); });
    m_removedToken = center.addObserver(VTLDidRemoveContentElementNotification, nullptr,
                                        [this](const VTLNotification& n) { handleDidRemoveContentElement(n); });
    m_closeToken = center.addObserver(VTLDocumentWillCloseNotification, nullptr,
                                      [this](const VTLNotification& n) { handleDocumentWillClose(n.object); });
}

// Teardown runs from the outside in: first the alive flag, so that blocks still queued by
// imageCaptionsVisibilityDidChange do nothing, then the callbacks from layers and notifications,
// and the views last.
VTLPageEditorController::~VTLPageEditorController()
{
    *m_alive = false;
    // The icons layer may outlive the controller in the overlay's tree: it must not call back.
    if (m_boxOptionIconsLayer) {
        m_boxOptionIconsLayer->setOptionIconsDelegate(nullptr);
        m_boxOptionIconsLayer->removeFromSuperlayer();
    }
    // The tokens go before the views, so that no notification raised during the rest of the
    // teardown reaches a handler of a half-dismantled controller.
    m_addedToken.reset();
    m_removedToken.reset();
    m_closeToken.reset();
    if (m_overlayView)
        VTLViewSetViewEventsDelegate(m_overlayView, nullptr);
    // The web view goes while the overlay is still set, because stopObservingWebView unbinds the
    // document from m_overlayView.
    setWebView(nullptr);
    cleanup();
    setOverlayView(nullptr);
    // setOverlayView returns early when there was no overlay, and otherwise calls
    // beginObservingInspectorCaptions on its way out. The observation is therefore ended here in
    // either case, and the window's event filter likewise on the next line.
    stopObservingInspectorCaptions();
    observeWindow(nullptr);
}

// ---- Collaborators

VTLWebkitContentProvider* VTLPageEditorController::contentProvider() const
{
    // Callers get null, not a dangling pointer, once a guarded provider has died. Fetch it anew
    // for each use and do not read m_contentProvider directly.
    return contentProviderAlive() ? m_contentProvider : nullptr;
}

// A provider that is a VTLKeyValueObject is tracked through a weak pointer and counts as gone when
// that expires. Any other provider counts as alive for as long as its pointer is set, so it has to
// outlive its assignment here.
bool VTLPageEditorController::contentProviderAlive() const
{
    return m_contentProvider && (!m_contentProviderGuarded || !m_contentProviderGuard.expired());
}

// Only a guarded provider can be given out as a model object. The shared pointer keeps the page
// alive while the caller works on it; for an unguarded provider the result is null and commands
// such as paste do nothing.
VTLModelObjectPtr VTLPageEditorController::contentProviderModel() const
{
    return m_contentProviderGuarded ? std::dynamic_pointer_cast<VTLModelObject>(m_contentProviderGuard.lock()) : nullptr;
}

// The overlay's owning document wins, and the web view's project serves when the overlay is
// missing or has none. The answer can therefore change between two steps of assignContentProvider,
// so code that must later undo something remembers the document it used.
std::shared_ptr<VTLDocument> VTLPageEditorController::currentDocument() const
{
    if (m_overlayView)
        if (auto* owning = dynamic_cast<VTLDocument*>(VTLViewOwningDocument(m_overlayView)))
            if (auto document = std::dynamic_pointer_cast<VTLDocument>(owning->shared_from_this()))
                return document;
    return m_webView ? std::dynamic_pointer_cast<VTLDocument>(m_webView->project()) : nullptr;
}

// The shared pointer ends with this statement, so the result is valid only while something else
// owns the document.
VTLDocument* VTLPageEditorController::owningDocument() const
{
    return currentDocument().get();
}

VTLDOMDocument VTLPageEditorController::domDocument() const
{
    return m_webView ? m_webView->domDocument() : VTLDOMDocument();
}

// The document's registry is asked first because it also reaches objects outside the shown page;
// the page's own elements are the second choice. An empty identifier finds nothing.
VTLModelObjectPtr VTLPageEditorController::modelObjectWithIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    if (const std::shared_ptr<VTLDocument> document = currentDocument())
        if (VTLModelManager* registry = document->modelManager())
            if (auto model = std::dynamic_pointer_cast<VTLModelObject>(registry->objectWithIdentifier(identifier)))
                return model;
    // The claim lasts until the return only. The returned shared pointer is what keeps the element
    // alive afterwards.
    VTLPageEditorClaim claim(contentProvider());
    return claim.childForIdentifier(identifier);
}

// The operation store's undo manager is preferred, then the change stream of a magazine document.
// A document that offers neither gives null, so callers have to check.
std::shared_ptr<VTLUndoManager> VTLPageEditorController::undoManager() const
{
    const std::shared_ptr<VTLDocument> document = currentDocument();
    if (const auto store = VTLContentOperationStore::operationStoreForDocument(document))
        if (std::shared_ptr<VTLUndoManager> manager = store->undoManager())
            return manager;
    auto magazine = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    return magazine ? std::static_pointer_cast<VTLUndoManager>(magazine->changeStream()) : nullptr;
}

// ---- Assigning content

void VTLPageEditorController::assignContentProvider(VTLWebkitContentProvider* provider,
                                                    VTLWebkitEditingUIOverlayView* overlayView, VTLEditingWebView* webView)
{
    // This has to come first: cleanup gives the claim back through contentProvider(), and after
    // setContentProvider below that would be the new provider, which never gave out the old claim.
    cleanup();
    setOverlayView(overlayView);
    setWebView(webView);
    // setOverlayView has already tried this, but the document may only be found through the web
    // view set just now. When the observation already sits on the right manager the call changes
    // nothing.
    beginObservingInspectorCaptions();
    // The provider follows the views, so that the bindings for a new provider are established on
    // the new overlay.
    setContentProvider(provider);
    // This claim keeps the page's elements loaded while the page is shown; cleanup gives it back.
    if (VTLWebkitContentProvider* current = contentProvider())
        if (VTLContentElementsManager* manager = current->contentElementsManager())
            m_claimedManager = manager->weak_from_this();
    initializeOverlayView();
    if (const auto inspector = VTLPageEditorInspectorManagerForDocument(currentDocument()))
        if (auto* manager = dynamic_cast<VTLPageEditorInspectorManager*>(inspector.get()))
            manager->setInspectorWebView(webView);
}

// May be called repeatedly: m_claimedManager marks the one outstanding claim and is reset at the
// end, so a second call, such as the destructor's after the document has closed, gives nothing
// back twice.
void VTLPageEditorController::cleanup()
{
    // The overlay is cleaned while the claim still holds the page's elements.
    cleanupOverlayView();
    if (!m_claimedManager.expired())
        if (VTLWebkitContentProvider* provider = contentProvider())
            provider->unrefContentElementsManager();
    m_claimedManager.reset();
}

// Everything hooked onto the previous overlay is undone before m_overlayView changes, then the
// same hooks are made on the new one. A hook added to one half needs its counterpart in the other.
void VTLPageEditorController::setOverlayView(VTLWebkitEditingUIOverlayView* overlayView)
{
    if (overlayView == m_overlayView)
        return;
    if (VTLWebkitEditingUIOverlayView* previous = m_overlayView) {
        VTLViewSetViewEventsDelegate(previous, nullptr);
        injectIntoResponderChain(previous, false);
        previous->removeEventFilter(this);
        // Another controller may have taken the view over in the meantime; its link is left alone.
        if (previous->viewController() == this)
            previous->setViewController(nullptr);
        // The value stored under this key is a plain pointer to the controller, so it must not
        // stay in a layer that may live longer.
        if (previous->rootLayer())
            previous->rootLayer()->setValueForKey(QVariant(), kVTLWebkitEditingViewControllerKey);
    }
    // The caption observation belongs to the document of the previous view; it is made anew.
    stopObservingInspectorCaptions();
    m_overlayView = overlayView;
    if (overlayView) {
        overlayView->setViewController(this);
        overlayView->rootLayer()->setValueForKey(QVariant::fromValue<VTLEditingViewControllerLink*>(this),
                                                 kVTLWebkitEditingViewControllerKey);
        overlayView->installEventFilter(this);
    }
    // A selection does not carry over to another overlay. The update that follows runs with the
    // new overlay already in place and the list empty.
    m_selections.clear();
    updateAfterSelectionStatusChanged();
    beginObservingInspectorCaptions();
    observeWindow(overlayView ? overlayView->window() : nullptr);
    // An overlay without a parent is not yet part of a widget tree. It joins the responder chain
    // through overlayViewWillMoveToSuperview when it gets one.
    if (overlayView && overlayView->parentWidget()) {
        injectIntoResponderChain(overlayView, true);
        VTLViewSetViewEventsDelegate(overlayView, this);
    }
}

void VTLPageEditorController::setWebView(VTLEditingWebView* webView)
{
    if (webView == m_webView)
        return;
    // The document remembered when observation began is passed, not currentDocument(), which may
    // already name another one after a change of overlay.
    stopObservingWebView(m_observedWebView, m_observedWebViewDocument.lock());
    // Drags over the page reach the web view's delegate.
    if (m_webView && m_webView->vtlDelegate() == static_cast<VTLDelegate*>(m_drops.get()))
        m_webView->clearVTLDelegate();
    // Set before beginObservingWebView, because currentDocument() and webViewFrameDidChange, both
    // called from there, read m_webView.
    m_webView = webView;
    if (webView) {
        webView->setVTLDelegate(m_drops.get());
        beginObservingWebView(webView);
    }
}

void VTLPageEditorController::setContentProvider(VTLWebkitContentProvider* provider)
{
    // The comparison uses contentProvider(), so a provider that has died counts as null. Setting
    // null then returns here and leaves the stale pointer in place, which the expired guard keeps
    // hidden from callers.
    if (provider == contentProvider())
        return;
    if (m_overlayView) {
        if (VTLWebkitContentProvider* previous = contentProvider())
            m_overlayView->unestablishBindingsWithContentProvider(previous);
        m_overlayView->establishBindingsWithContentProvider(provider);
        VTLLayerTransaction::ActionsDisabled noAnimation;
        // A parentless widget made visible would open as a window of its own, so a provider alone
        // is not enough to show the overlay.
        m_overlayView->setVisible(provider != nullptr && m_overlayView->parentWidget());
    }
    m_contentProvider = provider;
    // The cast gives null both for a null provider and for one that is no key-value object. Either
    // way the guard is emptied, and contentProviderAlive goes by the pointer alone.
    auto* object = dynamic_cast<VTLKeyValueObject*>(provider);
    m_contentProviderGuarded = object != nullptr;
    m_contentProviderGuard = object ? object->weak_from_this() : std::weak_ptr<VTLKeyValueObject>();
}

// ---- Observing the web view

void VTLPageEditorController::beginObservingWebView(VTLEditingWebView* webView)
{
    if (!webView)
        return;
    webView->installEventFilter(this);
    const std::shared_ptr<VTLDocument> document = currentDocument();
    if (auto magazine = std::dynamic_pointer_cast<VTLMagazineDocument>(document)) {
        // The callback holds a QPointer, which turns null with the controller, so a change
        // reported late is dropped.
        QPointer<VTLPageEditorController> self(this);
        m_highlightObservation = magazine->observe(kVTLDocumentHighlightedTextKey, [self](const VTLKeyValueChange& change) {
            if (self)
                self->highlightTextDidChange(VTLObjectFromVariant(change.newValue));
        });
    }
    if (m_overlayView)
        m_overlayView->establishBindingsWithDocument(document);
    m_observedWebView = webView;
    // Kept weakly: it is needed to undo these same bindings later, but must not keep a closed
    // document alive.
    m_observedWebViewDocument = document;
    // The overlays learn the page's rect now, not only at the web view's next move or resize.
    webViewFrameDidChange();
}

void VTLPageEditorController::stopObservingWebView(VTLEditingWebView* webView, const std::shared_ptr<VTLDocument>& document)
{
    // Only the view under observation is released. m_observedWebView is null afterwards, so a
    // repeated call, as when a document closes and the controller is then destroyed, stops here.
    if (!webView || webView != m_observedWebView)
        return;
    if (m_overlayView && document)
        m_overlayView->unestablishBindingsWithDocument(document);
    webView->removeEventFilter(this);
    m_highlightObservation.reset();
    m_observedWebView = nullptr;
    m_observedWebViewDocument.reset();
}

void VTLPageEditorController::webViewFrameDidChange()
{
    if (!m_overlayView || !m_webView)
        return;
    placeOverlayOnWebView();
    initializeOverlayView();
}

// The rectangle goes through global coordinates, so the two widgets need no common parent. With
// the web view at global (120, 80) and the overlay at (100, 50), the page's origin in the overlay
// is (20, 30).
void VTLPageEditorController::placeOverlayOnWebView()
{
    if (!m_overlayView || !m_webView)
        return;
    // The layer tree is y up: a change of the overlay's height alone moves the page in it.
    const QRectF frame(m_overlayView->mapFromGlobal(m_webView->mapToGlobal(QPoint(0, 0))), QSizeF(m_webView->size()));
    m_overlayView->setContentRect(frame);
    m_overlayView->rootLayer()->setFrame(m_overlayView->convertRectToLayerRect(frame));
}

// ---- The inspector's caption switch

void VTLPageEditorController::beginObservingInspectorCaptions()
{
    // The document may become known only with the web view: the observation follows it, one at
    // a time, on the manager it was made on.
    const auto manager = VTLPageEditorInspectorManagerForDocument(currentDocument());
    // Several set-up steps call this, so an active observation on the same manager is kept.
    // Another manager, or an observation that is no longer active, leads to a new one.
    if (manager == m_observedInspectorManager.lock() && m_captionsObservation.isActive())
        return;
    stopObservingInspectorCaptions();
    if (!manager)
        return;
    QPointer<VTLPageEditorController> self(this);
    m_captionsObservation = manager->observe(kVTLInspectorContentImageBoxCaptionsVisibleObservedKey, [self](const VTLKeyValueChange& change) {
        if (self)
            self->imageCaptionsVisibilityDidChange(change.newValue);
    });
    m_observedInspectorManager = manager;
}

void VTLPageEditorController::stopObservingInspectorCaptions()
{
    // Exactly the observation made, on the manager it was made on, whatever the document is now.
    m_captionsObservation.reset();
    m_observedInspectorManager.reset();
}

void VTLPageEditorController::imageCaptionsVisibilityDidChange(const QVariant& newValue)
{
    VTLPageEditorClaim claim(contentProvider());
    // A missing value, a null and the multiple-values marker all read as off. A selection in which
    // only some boxes show captions therefore takes the deselecting branch below.
    const bool visible = newValue.isValid() && !newValue.isNull() && !VTLIsMultipleValuesMarker(newValue) && newValue.toBool();
    if (visible) {
        for (const QString& identifier : allSelectionKeys()) {
            auto box = std::dynamic_pointer_cast<VTLContentBox>(claim.childForIdentifier(identifier));
            if (!box || !box->hasSecondaryBox()
                || box->value(kVTLInspectorContentImageBoxCaptionsVisibleObservedKey).toBool() == visible)
                continue;
            const VTLModelObjectPtr secondary = box->secondaryBox();
            if (!secondary)
                continue;
            // Registration happens at once and selection later. The other branch undoes both, so
            // each step here has its counterpart there.
            registerSelfAsObserver(secondary);
            // The weak pointer expires once the controller's members are gone, and the flag it
            // points to is already false while the destructor runs. The block checks both before
            // it touches this, while its own shared pointer keeps the caption element alive.
            const std::weak_ptr<bool> alive = m_alive;
            VTLRunloopScheduleBlockBeforeNextRunloopIteration([this, alive, secondary] {
                if (!alive.expired() && *alive.lock())
                    secondarySelectElement(secondary);
            });
        }
    } else {
        for (const QString& identifier : secondarySelectionKeys()) {
            // Looked up before the deselection, so that the element is at hand for deregistering
            // whatever the deselection does.
            const VTLModelObjectPtr element = claim.childForIdentifier(identifier);
            secondaryDeselectElementWithId(identifier);
            if (element)
                deregisterSelfAsObserver(element);
        }
    }
}

// ---- Notifications

void VTLPageEditorController::handleDocumentWillClose(const void* closing)
{
    // The document posts itself as a VTLDocument pointer.
    const std::shared_ptr<VTLDocument> current = currentDocument();
    // The closing of another document is ignored. When no current document can be found any more,
    // the teardown runs for whichever document closes. The notification's pointer is only
    // compared, never dereferenced.
    if (current && static_cast<const void*>(current.get()) != closing)
        return;
    if (m_overlayView) {
        m_overlayView->hide();
        m_overlayView->setParent(nullptr);
    }
    // Detaching the overlay above may leave currentDocument() with a different answer, so the
    // remembered document is used to undo the bindings.
    stopObservingWebView(m_observedWebView, m_observedWebViewDocument.lock());
    stopObservingInspectorCaptions();
    cleanup();
}

// ---- Window, responder chain, view events

void VTLPageEditorController::overlayViewWillMoveToSuperview(VTLWebkitEditingUIOverlayView* overlayView, QWidget* newSuperview)
{
    if (overlayView != m_overlayView)
        return;
    // Runs before the move, so the new parent is passed in; null means the overlay is being taken
    // out and leaves the chain.
    injectIntoResponderChain(overlayView, newSuperview != nullptr);
}

// The view leaves the chain on every change of window, even from one window straight to another.
// viewEventsViewDidMoveToWindow puts it back once it has arrived.
void VTLPageEditorController::viewEventsViewWillMoveToWindow(QWidget* view, QWidget* window)
{
    Q_UNUSED(window)
    injectIntoResponderChain(view, false);
}

void VTLPageEditorController::viewEventsViewDidMoveToWindow(QWidget* view, QWidget* window)
{
    injectIntoResponderChain(view, window != nullptr);
    if (view == m_overlayView)
        observeWindow(window);
}

void VTLPageEditorController::injectIntoResponderChain(QWidget* view, bool inject)
{
    if (!view)
        return;
    // Removal checks that the injected target is still this controller, so a late call cannot
    // throw out another one that has since taken the place.
    if (inject)
        VTLResponderSetInjectedNextResponder(view, this);
    else if (VTLCommandRouter::shared()->injectedTarget(view) == this)
        VTLResponderClearAndReleaseInjectedNextResponder(view);
}

void VTLPageEditorController::observeWindow(QWidget* window)
{
    if (window == m_observedWindow)
        return;
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = window;
    if (window)
        window->installEventFilter(this);
    // Called for a null window as well, so the selection layers also follow the loss of a window.
    windowActivationDidChange();
}

void VTLPageEditorController::windowActivationDidChange()
{
    const int state = currentSelectionState();
    // The layers are touched only when the state really changes. Layers made in between get
    // currentSelectionState() when they are highlighted, as paste does.
    if (state == m_appliedSelectionState)
        return;
    m_appliedSelectionState = state;
    for (const SelectionEntry& entry : m_selections)
        entry.layer->setSelectionState(state);
}

// Nearly all events are only observed here and passed on to the base class. The Escape press on
// the overlay is the one that is consumed.
bool VTLPageEditorController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a watched view also reports events while it is being destroyed, when it is
    // no longer of the type its pointer here names.
    const QEvent::Type type = event->type();
    if (type == QEvent::ActivationChange && watched == m_observedWindow)
        windowActivationDidChange();
    if ((type == QEvent::Resize || type == QEvent::Move) && watched == m_observedWebView)
        webViewFrameDidChange();
    // The overlay grows and shrinks with the visible column (a window resize) while the page stays.
    if (type == QEvent::Resize && watched == m_overlayView && m_overlayView)
        placeOverlayOnWebView();
    const bool overlayEvent = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                              || type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ParentChange;
    if (overlayEvent && watched == m_overlayView && m_overlayView) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            // The overlay view may hand one press to the controller twice; this numbers presses.
            ++m_mouseDownEventNumber;
            // Kept from the press itself, since the keys held may have changed by the time the
            // selection code reads them.
            m_mouseDownModifiers = static_cast<QMouseEvent*>(event)->modifiers();
        } else if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelOperation();
            // Returning true ends delivery, so the overlay view does not handle the same Escape a
            // second time.
            return true;
        } else if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            // Press and release both count, as either changes the set of held modifiers. Other
            // keys, including the release of Escape, do nothing here.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
                flagsChanged(static_cast<QKeyEvent*>(event)->modifiers());
        } else if (type == QEvent::ParentChange && m_overlayView->window() != m_observedWindow) {
            // Reparenting can put the overlay into another window, and the activation events have
            // to come from the window it is in now.
            observeWindow(m_overlayView->window());
        }
    }
    return VTLWebkitEditingViewController::eventFilter(watched, event);
}

// ---- Command router

bool VTLPageEditorController::handlesAction(const QString& action) const
{
    return pageEditorRoutedActions().contains(action) || menuCommandActions().contains(action);
}

// Sets the state only for the actions tested here. For the others, such as cancelOperation: and
// changeFont:, the router's own value stays. Select all is off both with nothing to select and
// with everything selected: 5 of 5 disables it, 4 of 5 does not.
void VTLPageEditorController::validateAction(const QString& action, VTLActionState& state) const
{
    if (action == QLatin1String("selectAll:"))
        state.enabled = numberOfSelectableElements() != 0 && numberOfSelectedElements() < numberOfSelectableElements();
    else if (menuCommandActions().contains(action))
        state.enabled = isMenuCommandEnabled(action);
    else if (action == QLatin1String("initiateImageMaskEditing:") || action == QLatin1String("initiateImageFullscreenEditing:"))
        state.enabled = isMenuCommandEnabled(action);  // reached from buttons and double clicks, not menus
}

// The fixed names are tested before the menu commands, so a name present in both lists takes its
// own branch. An unknown action does nothing, and the sender matters only to the font and colour
// panel actions.
void VTLPageEditorController::performAction(const QString& action, QObject* sender)
{
    if (action == QLatin1String("selectAll:"))
        selectAllElements();
    else if (action == QLatin1String("cancelOperation:"))
        cancelOperation();
    else if (action == QLatin1String("initiateImageMaskEditing:"))
        initiateImageMaskEditing();
    else if (action == QLatin1String("initiateImageFullscreenEditing:"))
        initiateImageFullscreenEditing();
    else if (action == QLatin1String("changeFont:") || action == QLatin1String("changeColor:"))
        performPanelAction(action, sender);
    else if (menuCommandActions().contains(action))
        performMenuCommand(action, false);
}

QString VTLPageEditorController::commandTargetDescription() const
{
    return QStringLiteral("VTLPageEditorController");
}

// Stricter than handlesAction: without a web view no action is offered, even one the controller
// knows.
bool VTLPageEditorController::canPerformWebViewAction(const QString& action) const
{
    return handlesAction(action) && m_webView;
}
