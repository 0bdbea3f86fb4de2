// The flow editor: shows the flow page of one article in a flow editing web view with the flow
// overlay over it. The minimap's picture is that web view's page drawn small: the page is loaded
// and updated once.
//
// Loading: web views come from a pool; each load takes one, asks the rendering manager for the
// page and shows it once its main frame has loaded, handing back the one shown before. A load
// overtaken by a newer one gives its web view back and shows nothing. A load deselects
// everything first.
// Selection: the page script reports presses and releases on flow elements (a click selects,
// Ctrl adds or removes); selected elements get highlights with margin grips in the overlay, and
// their flow parameters are bound to the document's inspector while selected.
// Order and visibility: Delete and the context menu hide the selected movable boxes; boxes are
// dragged between the paragraphs (from the page or the structure outline); all of it changes the
// configuration as undo steps, whose observation brings the web view into step.
// Model changes of the configuration and of its boxes' parameters update the web view in
// place: the changes of one turn of the event loop together at its end (a change of many boxes,
// its undo too, is one update of the page, one layout and one measuring of the highlights). The controller's observations of the configuration and the document end when either
// is replaced and when the controller goes.
//
// Main thread only.
#pragma once

#include "flow/VTLFlowEditingScrollViewMinimapDelegate.h"
#include "flow/VTLFlowWebkitEditingOverlayView.h"
#include "foundation/VTLThreadSafeObjectPool.h"
#include "web/VTLEditingWebViewDelegates.h"
#include "web/VTLJavascriptBridge.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "platform/VTLNotificationCenter.h"
#include "foundation/VTLPasteboardTypes.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class QDropEvent;
class QMimeData;
class QWidget;
class VTLArticle;
class VTLDocument;
class VTLFlowEditingScrollView;
class VTLFlowEditingWebView;
class VTLFlowLayoutBoxParameters;
class VTLFlowWebkitContentRenderingManager;

extern const QString kVTLFlowWebkitEditingViewControllerSelectedBoxIdentifiersKey;  // "selectedBoxIdentifiers"

// The box identifiers a drag's data offers under the structure items type: an array of at most
// 1000 strings of at most 1000 characters; anything else gives nothing.
QStringList VTLFlowEditingDraggedIdentifiersFromMimeData(const QMimeData* data);

class VTLFlowWebkitEditingViewController : public QObject,
                                           public VTLJavascriptBridgeExportingObject,
                                           public VTLFlowWebkitEditingOverlayViewDelegate,
                                           public VTLWebEditingDelegate,
                                           public VTLWebUIDelegate,
                                           public VTLEditingWebViewDelegate,
                                           public VTLFlowEditingScrollViewMinimapDelegate
{
    Q_OBJECT
public:
    enum DropOrder { DropBefore = 0, DropAfter = 1 };

    explicit VTLFlowWebkitEditingViewController(QObject* parent = nullptr);
    ~VTLFlowWebkitEditingViewController() override;

    // The view: the web view fills it, the overlay lies above.
    QWidget* view();
    VTLFlowEditingWebView* webView() const { return m_webView; }
    VTLFlowEditingWebView* loadingWebView() const { return m_loadingWebView; }
    VTLFlowWebkitEditingOverlayView* overlayView() const { return m_overlayView.data(); }
    VTLFlowWebkitContentRenderingManager* renderingManager() const { return m_renderingManager.get(); }
    VTLThreadSafeObjectPool<QPointer<VTLFlowEditingWebView>>& webViewPool() { return *m_webViewPool; }
    double loadCurWidth() const { return m_loadCurWidth; }

    std::shared_ptr<VTLDocument> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<VTLDocument>& document);
    std::shared_ptr<VTLFlowLayoutArticleConfiguration> flowConfiguration() const { return m_flowConfiguration; }
    void setFlowConfiguration(const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration);
    // Told when the order changed by a drop (the structure outline reloads).
    void setStructureReloadHandler(std::function<void()> handler) { m_structureReload = std::move(handler); }
    // Told the selected boxes after the selection changed, by the user or by code: once per turn of
    // the event loop, and only when they differ from what was told last (the structure outline
    // follows).
    void setSelectionChangeHandler(std::function<void(const QStringList&)> handler) { m_selectionChanged = std::move(handler); }

    // Shows the article's flow page; `finished` runs once it is on screen. A null article empties
    // the editor.
    void loadWebkitContentForArticle(const std::shared_ptr<VTLArticle>& article,
                                     const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration,
                                     std::function<void()> finished = {});
    // Places the overlay over the web view's document.
    void updateOverlayViewExtents();
    // Brings the page into step with the model changes gathered so far in this turn, lays it out
    // and measures the highlights again (the end of the turn does it anyway).
    void applyPendingPageUpdates();
    // How many times a web view was updated for gathered changes and how many times the pages were
    // laid out since the controller was made.
    struct PageUpdateCounts
    {
        quint64 viewUpdates = 0;
        quint64 layouts = 0;
    };
    PageUpdateCounts pageUpdateCounts() const { return m_pageUpdateCounts; }

    // ---- selection
    QStringList selectedBoxIdentifiers() const { return m_selectedBoxIdentifiers; }
    QStringList mouseDownReorderableElementsIdentifiers() const { return m_mouseDownReorderable; }
    void selectAll();
    // Deselects everything and ends a pending minimap check.
    void prepareForBeingHidden();
    void selectBoxesWithIdentifiers(const QStringList& identifiers, const QString& scrollToIdentifier = {});
    void deselectAllDOMElements();
    // The flow element at a point of the web view; null when none.
    VTLDOMElement targetDomElementAtWebViewPoint(const QPointF& point) const;

    // ---- order and visibility
    void deleteForward();
    void hideSupplementalBox();
    bool validateAction(const QString& selector) const;
    QList<VTLDOMElement> targetDomElementsForContextMenu() const;
    // Drags over the web view (the web view's delegate answers call these).
    Qt::DropAction dragOperationForDrop(QDropEvent* event);
    bool handleDrop(QDropEvent* event);

    // ---- page script (exported as "FlowLayoutController")
    QString javascriptBridgeExportedName() const override { return QStringLiteral("FlowLayoutController"); }
    QStringList javascriptBridgeExportedSelectors() const override;
    // `element` is the identifier of the flow element (or of the element it wraps).
    Q_INVOKABLE void jsMouseDownOnElement(const QString& element, double pageX, double pageY);
    Q_INVOKABLE void jsMouseUpOnElement(const QString& element, double pageX, double pageY);

    // ---- the scroll view around the editor (VTLFlowWebkitEditingViewControllerScrolling.cpp)
    // With a scroll view the editor's view is its document view and takes the page's full height;
    // the editor draws the minimap's picture from the shown page.
    VTLFlowEditingScrollView* flowScrollView() const;
    void setFlowScrollView(VTLFlowEditingScrollView* scrollView);
    // The document view's visible rectangle (its own coordinates); empty without a scroll view.
    QRectF visibleDocumentRect() const;
    // The reading place during a width drag: the flow element at the middle of the visible area
    // keeps its distance from the top while the text reflows.
    void webViewBeginsLiveWidthResize();
    void webViewDidUpdateDuringWidthResize();
    void webViewDidFinishLiveWidthResize();
    // The same for a width set at once (a preset), without the live-resize frame.
    void keepReadingPlaceWhileChangingWidth(const std::function<void()>& change);
    bool isInWidthResize() const { return m_isInWidthResize; }
    QString scrollResizeAnchorElementIdentifier() const { return m_scrollResizeAnchorElementIdentifier; }
    // After a load of a flow more than 50 points higher than the scroll view: the minimap flashes
    // for 2.5 s once the scroll view has a size (checked from the turn after the load). The readiness
    // check repeats every 0.1 s, and ends with a newer load, when the editor is hidden, or after
    // kMinimapReadinessChecks checks.
    static constexpr int kMinimapReadinessChecks = 50;
    bool isWaitingToFlashMinimap() const { return m_minimapFlashPending; }
    QList<QRectF> flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(VTLFlowWebkitEditingOverlayView* view) override;
    QImage flowEditingScrollViewNeedsImageForDocumentView(VTLFlowEditingScrollView* scrollView, QWidget* documentView,
                                                          double preferredWidth, double preferredHeight) override;
    bool flowEditingScrollViewWillShowMinimap(VTLFlowEditingScrollView*) override { return !m_isInWidthResize; }

    // ---- delegates
    bool flowWebkitEditingOverlayViewDidRegisterMouseDown(VTLFlowWebkitEditingOverlayView* view, QMouseEvent* event) override;
    bool flowWebkitEditingOverlayViewWillShowContextMenuAtPoint(VTLFlowWebkitEditingOverlayView* view, const QPointF& point) override;
    bool flowWebkitEditingOverlayViewPerformAction(VTLFlowWebkitEditingOverlayView* view, const QString& selector) override;
    bool flowWebkitEditingOverlayViewValidateAction(VTLFlowWebkitEditingOverlayView* view, const QString& selector) override;
    bool webViewDoCommandBySelector(VTLEditingWebView* webView, const QString& selector) override;
    bool webViewShouldChangeSelectedDOMRange(VTLEditingWebView*, const VTLDOMRange&, const VTLDOMRange&, bool) override { return false; }
    QList<QAction*> webViewContextMenuItemsForElement(VTLEditingWebView*, const VTLDOMElement&, const QList<QAction*>&) override { return {}; }
    Qt::DropAction editingWebViewDraggingDidEnter(VTLEditingWebView* webView, QDropEvent* info) override;
    Qt::DropAction editingWebViewDraggingDidUpdate(VTLEditingWebView* webView, QDropEvent* info) override;
    void editingWebViewDraggingDidExit(VTLEditingWebView* webView, QDropEvent* info) override;
    void editingWebViewDraggingDidEnd(VTLEditingWebView* webView, QDropEvent* info) override;
    bool editingWebViewPrepareForDragOperation(VTLEditingWebView* webView, QDropEvent* info) override;
    bool editingWebViewPerformDragOperation(VTLEditingWebView* webView, QDropEvent* info) override;

    // The wrapper's box identifier for a flow element or the identifier itself.
    static QString boxIdentifierForDOMElement(const VTLDOMElement& element);
    static VTLDOMElement boxDOMElementForDOMElement(const VTLDOMElement& element);

private:
    VTLFlowEditingWebView* makeWebView();
    void enqueueWebView(VTLFlowEditingWebView* webView);
    void layOutWebViews();
    // Lays the pages out at the end of the turn, once for all changes of the turn.
    void layOutWebViewsLater();
    std::shared_ptr<VTLFlowLayoutBoxParameters> boxParametersForSender(const void* sender);
    bool loadFinished(VTLFlowEditingWebView* webView, QWebFrame* frame, quint64 generation,
                      const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration, const std::function<void()>& finished);
    // Runs the block on the shown web view: every change the editor makes to the page goes through it.
    void modifyWebViews(const std::function<void(VTLFlowEditingWebView*)>& block);
    void handleModelChange(const VTLNotification& notification);
    void handleConfigurationChange(const VTLKeyValueChange& change);
    void selectDOMElement(const VTLDOMElement& element);
    void deselectDOMElementByIdentifier(const QString& identifier);
    // The boxes leave the selection together, unbound from the inspector in one call.
    void deselectDOMElementsByIdentifiers(const QStringList& identifiers);
    void bindParameters(const QString& identifier);
    void unbindParameters(const QStringList& identifiers);
    void hideDomElements(const QList<VTLDOMElement>& elements);
    void updateHiddenStatusForContentElement(const QString& identifier, bool hidden);
    void showHiddenStatusForContentElement(VTLFlowEditingWebView* webView, const QString& identifier, bool hidden);
    void updateHiddenStatusForAllContentElements();
    void showHiddenStatusForAllContentElements(VTLFlowEditingWebView* webView);
    void relayoutMovableBoxes();
    void swapNodes(const QString& a, const QString& b);
    VTLDOMElement elementInWebView(VTLFlowEditingWebView* webView, const QString& identifier) const;
    VTLDOMElement flowElementForIdentifier(const QString& identifier) const;
    QStringList draggedIdentifiers(QDropEvent* event) const;
    VTLDOMElement targetForDrop(QDropEvent* event, DropOrder* order) const;
    void showDropTargetLine(const VTLDOMElement& element, DropOrder order);
    void hideDropTargetLine();
    void scrollDOMElementToVisible(const VTLDOMElement& element);
    // The page's y of the element's top (the web view does not scroll inside a scroll view).
    double pageTopOfElementWithIdentifier(const QString& identifier) const;
    void flashMinimapAfterLoadingFlowViewIfNecessary(quint64 generation);
    void checkMinimapReadiness(quint64 generation, int checksLeft);
    // The view follows the page's height (inside a scroll view).
    void followContentHeight();
    void findScrollResizeAnchor();
    void scrollToScrollResizeAnchor();
    void noteSelectionChange();

    // Owned here, also when a pane has put it into its own view (then it may go first).
    QPointer<QWidget> m_view;
    QPointer<VTLFlowEditingWebView> m_webView;
    QPointer<VTLFlowEditingWebView> m_loadingWebView;
    QPointer<VTLFlowWebkitEditingOverlayView> m_overlayView;
    std::unique_ptr<VTLFlowWebkitContentRenderingManager> m_renderingManager;
    // Guarded: a web view that went with a view someone else deleted is never deleted again.
    std::unique_ptr<VTLThreadSafeObjectPool<QPointer<VTLFlowEditingWebView>>> m_webViewPool;
    // The boxes the loading page was rendered as hidden.
    QSet<QString> m_loadingHiddenBoxes;
    std::weak_ptr<VTLDocument> m_document;
    VTLObserverToken m_documentObservation;
    std::shared_ptr<VTLFlowLayoutArticleConfiguration> m_flowConfiguration;
    VTLFlowLayoutArticleConfiguration::KeyValueObservers m_configurationObservations;
    std::weak_ptr<VTLArticle> m_currentArticle;
    std::function<void()> m_structureReload;
    QStringList m_selectedBoxIdentifiers;
    std::function<void(const QStringList&)> m_selectionChanged;
    QStringList m_toldSelection;
    bool m_selectionNoticePending = false;
    // Bound to the inspector while selected (what was bound is unbound, also after a change of configuration).
    QHash<QString, VTLModelObjectPtr> m_boundParameters;
    QStringList m_mouseDownReorderable;
    QPointF m_mouseDownPoint;
    Qt::KeyboardModifiers m_mouseDownModifiers;
    QPointer<VTLFlowEditingScrollView> m_flowScrollView;
    bool m_isInWidthResize = false;
    QString m_scrollResizeAnchorElementIdentifier;
    double m_scrollResizeAnchorElementTopOffset = 0;
    bool m_minimapFlashPending = false;
    quint64 m_minimapFlashGeneration = 0;
    double m_loadCurWidth = 300.0;
    quint64 m_loadGeneration = 0;
    // Changes gathered for the end of the turn: box parameters with their key paths (each once,
    // in the order heard), configuration key paths, boxes whose hidden flag changed.
    bool m_pageUpdatePending = false;
    std::vector<std::pair<std::weak_ptr<VTLFlowLayoutBoxParameters>, QString>> m_pendingParameterChanges;
    QSet<QPair<const void*, QString>> m_pendingParameterKeys;
    QSet<QString> m_pendingConfigurationKeyPaths;
    QSet<QString> m_pendingHiddenIdentifiers;
    PageUpdateCounts m_pageUpdateCounts;
    // The configuration's box parameters by their address, to know a sender without walking every
    // box for every change; made again when the configuration's parameters change.
    QHash<const void*, std::weak_ptr<VTLFlowLayoutBoxParameters>> m_parametersByAddress;
    bool m_parametersByAddressStale = true;
    const void* m_parametersByAddressSource = nullptr;
    int m_parametersByAddressSourceCount = -1;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
