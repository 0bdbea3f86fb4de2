// The page editor controller: the implementation of VTLWebkitEditingViewController (src/editor),
// one per layout-mode editing area. It sits between the page being edited (its content provider),
// the editing web view that renders it and the overlay view above it, none of which it owns.
//
// Its jobs, one file each:
// - VTLPageEditorController.cpp: set-up, the order of a content assignment, every observation
//   (notifications, key-value observations, the web view's geometry, the overlay's window) and
//   its balanced removal; its place in the command router behind the overlay view.
// - VTLPageEditorSelection.cpp: the primary and secondary selection (one host layer per selected
//   element in the overlay's root layer), the selected models, the rubber band, interaction gates.
// - VTLPageEditorMouse.cpp: presses that no layer took, hit testing, starting and ending content
//   operations (which elements they act on, temporary deselection), modifier keys and Escape.
// - VTLPageEditorModelSync.cpp: the table of selectable frames, DOM insertion of added elements
//   before the next event-loop turn, removal of DOM and rules, coordinate conversions, the
//   highlighted text.
// - VTLPageEditorCommands.cpp: the editing commands of the interface, and the panel and option
//   icon hooks that the later commands fill.
//
// Coordinates: page coordinates are the model's (origin at the page's top left, y down, angle in
// radians about the centre); the web view's widget coordinates are page coordinates shifted by
// the page's scroll position; the overlay's root layer has y growing upwards.
//
// The selection state of host layers is 1 while the overlay view's own window is the active
// window and 16 otherwise; it follows that window's activation changes only.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingSelectionHostLayer.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "foundation/VTLRect.h"
#include "operations/VTLContentOperationImageMaskEditing.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLKeyValue.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLViewEvents.h"

#include <QPointer>
#include <QSet>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class VTLContentElementsManager;
class VTLContentOperation;
class VTLPageEditorOptionIconsLayer;
class VTLPageEditorDrops;
class VTLDocument;
class VTLUndoManager;
class VTLDOMDocument;
class VTLDOMElement;
class VTLDOMNode;
class VTLDOMRange;

extern const QString kVTLWebkitEditingViewControllerSelectedModelObjectsKey;           // "selectedModelObjects"
extern const QString kVTLWebkitEditingViewControllerSecondarySelectedModelObjectsKey;  // "secondarySelectedModelObjects"
// Identifiers deselected for an operation's lifetime, selected again when it ends.
extern const QString kVTLContentOperationTemporarilyDeselectedIdentifiersKey;          // "___temporarilyDeselectedIdentifiers"

inline constexpr int kVTLSelectionStateActive = 1;
inline constexpr int kVTLSelectionStateInactive = 16;

class VTLPageEditorController : public VTLWebkitEditingViewController,
                                public VTLEditingViewControllerLink,
                                public VTLCommandTarget,
                                public VTLViewEventsDelegate,
                                public VTLContentOperationImageMaskEditingDelegate
{
public:
    using HostLayerPtr = std::shared_ptr<VTLEditingSelectionHostLayer>;
    using OperationPtr = std::shared_ptr<VTLContentOperation>;

    explicit VTLPageEditorController(QObject* parent = nullptr);
    ~VTLPageEditorController() override;

    // ---- Set-up (VTLPageEditorController.cpp)
    void assignContentProvider(VTLWebkitContentProvider* provider, VTLWebkitEditingUIOverlayView* overlayView,
                               VTLEditingWebView* webView) override;
    // Gives up the current page: the overlay's page state and the claim on its elements manager.
    void cleanup();
    VTLWebkitEditingUIOverlayView* overlayView() const { return m_overlayView.data(); }
    void setOverlayView(VTLWebkitEditingUIOverlayView* overlayView);
    VTLEditingWebView* webView() const override { return m_webView.data(); }
    void setWebView(VTLEditingWebView* webView);
    VTLWebkitContentProvider* contentProvider() const;
    void setContentProvider(VTLWebkitContentProvider* provider);
    // The document of the overlay view's window, else the web view's project.
    std::shared_ptr<VTLDocument> currentDocument() const;
    VTLDOMDocument domDocument() const;
    // The undo manager of a running text or mask editing operation, else the document's stream.
    std::shared_ptr<VTLUndoManager> undoManager() const;
    // Whether the controller carries out the action and has a web view.
    bool canPerformWebViewAction(const QString& action) const;
    // The inspector manager whose "imageCaptionsVisible" is observed now (null when none).
    std::shared_ptr<VTLKeyValueObject> observedInspectorManager() const { return m_observedInspectorManager.lock(); }
    void overlayViewWillMoveToSuperview(VTLWebkitEditingUIOverlayView* overlayView, QWidget* newSuperview) override;
    // Ruler presses, drags and releases go to the overlay view, which drags guides out of them.
    void rulerViewHandleMouseDown(QWidget* rulerView, QMouseEvent* event) override;
    void rulerViewHandleMouseDragged(QWidget* rulerView, QMouseEvent* event) override;
    void rulerViewHandleMouseUp(QWidget* rulerView, QMouseEvent* event) override;

    // VTLEditingViewControllerLink
    VTLDocument* owningDocument() const override;
    // VTLViewEventsDelegate
    void viewEventsViewWillMoveToWindow(QWidget* view, QWidget* window) override;
    void viewEventsViewDidMoveToWindow(QWidget* view, QWidget* window) override;
    // VTLCommandTarget
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;
    QString commandTargetDescription() const override;

    // ---- Selection (VTLPageEditorSelection.cpp)
    QVariantMap selectedModelObjects() const override { return m_selectedModelObjects; }
    QVariantMap secondarySelectedModelObjects() const override { return m_secondarySelectedModelObjects; }
    // Identifier -> model object of every primary selection.
    QVariantMap selections() const override;
    QStringList allSelectionKeys() const override;
    HostLayerPtr selectionHostingLayerForIdentifier(const QString& identifier) const;
    HostLayerPtr secondarySelectionHostingLayerForIdentifier(const QString& identifier) const;
    QStringList secondarySelectionKeys() const;
    bool isObjectWithIdentifierSelected(const QString& identifier) const;
    bool isObjectSelected(const VTLModelObjectPtr& object) const;
    unsigned numberOfSelectedElements() const override { return unsigned(m_selections.size()); }
    unsigned numberOfSelectableElements() const override { return unsigned(m_selectableOrder.size()); }
    VTLModelObjectPtr firstSelectedObject() const;

    // Each answers the new primary host, or nullptr when none was made.
    HostLayerPtr highlightDomElementWithIdentifier(const QString& identifier, int state);
    HostLayerPtr highlightDomElement(const VTLDOMElement& element, int state);
    HostLayerPtr highlightContentElement(const VTLModelObjectPtr& element, int state);
    void selectAllElements() override;
    void selectElementsInViewRect(const QRectF& viewRect, const QRectF& layerRect) override;
    void deselectDomElementWithId(const QString& identifier);
    void deselectDomElement(const VTLDOMElement& element);
    void deselectAllDomElements();
    void deselectEverythingBeforeChangingContent();
    bool allowSelectionRectangle() const override { return isSelectionAllowingUserInteraction(); }
    int currentSelectionState() const;
    // Lays a host out for a model frame (centre, size, rotation); the option icons layer likewise.
    void configureSelectionLayer(VTLEditingSelectionHostLayer* layer, const VTLRect& frame) const;
    void configureBoxOverlayLayer(VTLLayer* layer, const VTLRect& frame) const;

    // ---- Mouse and operations (VTLPageEditorMouse.cpp)
    bool mouseDownEventWithLayer(VTLLayer* layer, const QPointF& layerPoint, const QPointF& viewPoint) override;
    void mouseOverEventWithLayer(VTLLayer* layer, const QPointF& layerPoint, const QPointF& viewPoint) override;
    // The topmost selectable element under a point of the overlay view.
    VTLModelObjectPtr topmostContentElementAtViewPoint(const QPointF& viewPoint) override;
    // The same for a point of the web view; `requiresSelection` skips unselected elements.
    VTLModelObjectPtr topmostContentElementAtWebViewPoint(const QPointF& webViewPoint, bool requiresSelection);
    void initiateContentOperation(const OperationPtr& operation, VTLLayer* sourceLayer);
    void finishContentOperation(const OperationPtr& operation, VTLLayer* sourceLayer, bool success);
    // Whether the point (in the layer) lies inside the overlay view's hosting layer.
    bool pointWithinCanvasBounds(const QPointF& point, VTLLayer* layer) const;
    VTLDOMNode selectableDomNodeFromDomNode(const VTLDOMNode& node) const;
    VTLDOMElement selectableDomElementAtPoint(const QPointF& viewPoint) const;
    // The text position (a collapsed range) under a point of the overlay view; null where the
    // page has none.
    VTLDOMRange selectableDomRangeAtViewPoint(const QPointF& viewPoint) const;
    // The modifier keys changed: told to every running operation of the document.
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    // Escape: told to every primary host.
    void cancelOperation();

    // ---- Model sync (VTLPageEditorModelSync.cpp)
    // The identifiers of the selectable frames table, in its order.
    QStringList selectableIdentifiers() const { return m_selectableOrder; }
    bool hasSelectableFrameForIdentifier(const QString& identifier) const { return m_selectableFrames.contains(identifier); }
    VTLRect selectableFrameForIdentifier(const QString& identifier) const { return m_selectableFrames.value(identifier); }
    bool isObservingFrameOfIdentifier(const QString& identifier) const { return m_frameObservations.count(identifier) != 0; }
    // Puts a new element on the page (and selects it, keeping the selection when asked).
    void insertContentElement(const VTLModelObjectPtr& element, bool preserveSelection = false);
    // The boxes overlapping a box from above, by zIndex ascending.
    QList<VTLModelObjectPtr> contentElementsOverlappingContentElement(const VTLModelObjectPtr& element);
    void iterateOverContentElementsOfClass(const VTLKeyValueClass& cls, const std::function<void(const VTLModelObjectPtr&)>& block);
    // Page rectangle -> rectangle of the overlay's root layer.
    QRectF convertDOMRectToOverlayLayer(const QRectF& pageRect) const;
    QPolygonF convertDOMPolygonToOverlayLayer(const QPolygonF& pagePolygon) const;
    QSizeF currentWebContentSize() const;
    // How many passes inserted scheduled DOM (for tests of the collation).
    int scheduledInsertionPasses() const { return m_scheduledInsertionPasses; }

    // ---- Commands (VTLPageEditorCommands.cpp)
    void deleteSelection() override;
    void nudgeCurrentSelection(double dx, double dy) override;
    void doZIndexActionForCurrentSelection(int action) override;
    void deleteElementWithIdentifier(const QString& identifier) override;
    unsigned numberOfAssignedNonDefaultAssetsForIdentifier(const QString& identifier) const override;
    void unassignAssetsForElementWithIdentifier(const QString& identifier) override;
    // Aligns the selected boxes (0 left, 1 centre, 2 right, 3 top, 4 middle, 5 bottom).
    void alignSelectedElements(unsigned mode);
    // New boxes placed 10 points inside the visible top left (text, image) or at their default frame.
    void insertTextBox();
    void insertImageBox();
    // A video box at the size its class stores by default.
    void insertVideoBox();
    // A subarticle box (292 x 400 in portrait, else 400 x 292) with a new subarticle of one page,
    // appended to the shown page.
    void insertSubarticleBox();
    void insertSlideShowBox();
    void insertLineBox();
    void insertShapeBox();
    QRectF frameForButtonInsertionOfContentElementWithSize(const QSizeF& size) const;
    // Image mask editing of the one selected image box with a valid image and a host layer
    // (nothing otherwise, nor while the project already edits a mask).
    void doImageMaskEditingForCurrentSelection(bool fullscreen);
    void initiateImageMaskEditing() { doImageMaskEditingForCurrentSelection(false); }
    void initiateImageFullscreenEditing() { doImageMaskEditingForCurrentSelection(true); }
    // VTLContentOperationImageMaskEditingDelegate: the panel's window placed 20 points under the
    // selected box, centred on its bottom edge, and kept until editing ends or the page changes.
    void contentOperationRequestedDetachedWindow(VTLContentOperationImageMaskEditing& operation, QWidget* window,
                                                 const VTLImageMaskEditingPanelPtr& panel) override;
    void contentOperationFinished(VTLContentOperationImageMaskEditing& operation, bool success) override;
    VTLImageMaskEditingPanelPtr boxEditingPopoverController() const { return m_boxEditingPopoverController; }
    QWidget* boxEditingPopoverDetachedWindow() const { return m_boxEditingPopoverDetachedWindow.data(); }
    // The first frame along the (+10, +10) diagonal that no box of the page has exactly.
    QRectF cascadeBoxFrameAgainstExistingBoxFrames(const QRectF& frame);
    // The clipboard of page elements (VTLPageEditorClipboard.cpp). A paste with a page point
    // centres the pasted group on it; without one the elements keep their places.
    void copy();
    void cut();
    void paste(const std::optional<QPointF>& centreOnPagePoint = std::nullopt);
    // Text box chains: the mark lives on the document's private pasteboard.
    void markTextboxForConnection();
    void connectTextboxToPreviouslyMarkedBox();
    void disconnectTextboxFromConnectedBoxes();
    // Menu validation: the actions of the controller's menu table and whether each is enabled now.
    static const QStringList& menuCommandActions();
    bool isMenuCommandEnabled(const QString& action) const;
    // `fromContextMenu`: the action came from the overlay's context menu (a paste centres on it).
    void performMenuCommand(const QString& action, bool fromContextMenu);
    bool validateMenuAction(const QString& selector, QAction* item) override;
    void performMenuAction(const QString& selector, QAction* item) override;
    VTLContextMenuAnswer contextMenuForEvent(QContextMenuEvent* event) override;

    // ---- Font and colour panels (VTLPageEditorPanels.cpp): their actions write the inspector's
    // "font" and "textColor" for the selection. `convert` turns the inspector's current font
    // (invalid when there is none) into the new one, as the font panel does with its change.
    void changeFont(const std::function<QVariant(const QVariant& currentFont)>& convert);
    // The converted attributes of the font panel: only the foreground colour is taken.
    void changeAttributes(const QVariantMap& convertedAttributes);
    void changeColor(const QColor& color);
    // "changeFont:" or "changeColor:" sent by the shared panels (VTLPageEditorSharedPanels).
    void performPanelAction(const QString& action, QObject* sender);

    // ---- Drops onto the page (VTLPageEditorDrop.cpp): the delegate of the web view's drags.
    VTLPageEditorDrops* drops() const { return m_drops.get(); }

    // ---- Option icons (VTLPageEditorOptionIcons.cpp)
    // The element showing the option icons; empty while they are hidden.
    QString currentMouseOverOptionsIdentifier() const { return m_currentMouseOverOptionsIdentifier; }
    std::shared_ptr<VTLPageEditorOptionIconsLayer> boxOptionIconsLayer() const { return m_boxOptionIconsLayer; }
    // A click on the icon of that button index (0 next image, 1 previous image).
    void optionIconsLayerDidRegisterClick(VTLPageEditorOptionIconsLayer* layer, int buttonIndex);
    // Shows, moves or hides the icons for a point of the web view; true when they appeared for
    // another element or were hidden.
    bool updateInteractionIconOverlayLayerForWebViewPosition(const QPointF& webViewPoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class VTLPageEditorDrops;
    struct SelectionEntry
    {
        QString identifier;
        HostLayerPtr layer;
    };
    using SelectionList = std::vector<SelectionEntry>;

    // ---- set-up
    void beginObservingWebView(VTLEditingWebView* webView);
    void stopObservingWebView(VTLEditingWebView* webView, const std::shared_ptr<VTLDocument>& document);
    void beginObservingInspectorCaptions();
    void stopObservingInspectorCaptions();
    void imageCaptionsVisibilityDidChange(const QVariant& newValue);
    void handleDocumentWillClose(const void* document);
    void webViewFrameDidChange();
    void placeOverlayOnWebView();
    void observeWindow(QWidget* window);
    void windowActivationDidChange();
    void injectIntoResponderChain(QWidget* view, bool inject);
    bool contentProviderAlive() const;
    VTLModelObjectPtr contentProviderModel() const;
    // A model object of the current document by identifier, else of the page's elements.
    VTLModelObjectPtr modelObjectWithIdentifier(const QString& identifier) const;

    // ---- selection
    HostLayerPtr showSelectionLayerForElement(const VTLModelObjectPtr& element, int state);
    void selectElement(const HostLayerPtr& layer, const QString& identifier);
    void secondarySelectElement(const VTLModelObjectPtr& element);
    void secondaryDeselectElementWithId(const QString& identifier);
    void secondaryDeselectAllElements();
    int layerZIndexForSelectionHighlightLayerOfModelObject(const VTLModelObjectPtr& element) const;
    HostLayerPtr makeHostLayer(const VTLModelObjectPtr& element, bool secondary, int state);
    void updateAfterSelectionStatusChanged();
    void updateSelectedModelObjects();
    QVariantMap modelsOfSelection(const SelectionList& selection) const;
    void updateSecondarySelectedModelObjects();
    bool isSelectionOfAdditionalLayersCurrentlyAllowed() const;
    bool isSelectionAllowingUserInteraction() const;
    QList<HostLayerPtr> selectionHostLayersPreventingUserInteraction() const;
    static SelectionList::iterator findEntry(SelectionList& list, const QString& identifier);
    static SelectionList::const_iterator findEntry(const SelectionList& list, const QString& identifier);

    // ---- model sync
    void initializeOverlayView();
    void cleanupOverlayView();
    void cleanupOverlayViewTextHighlights();
    void registerSelfAsObserver(const VTLModelObjectPtr& element);
    void deregisterSelfAsObserver(const VTLModelObjectPtr& element);
    void enterSelectableFrame(const VTLModelObjectPtr& element);
    void leaveSelectableFrame(const QString& identifier);
    void elementFrameDidChange(const QString& identifier, const VTLRect& frame);
    bool isNotificationOfShownPage(const VTLNotification& notification, const QString& documentKey,
                                   const QString& ownerKey) const;
    void handleDidAddContentElement(const VTLNotification& notification);
    void handleDidRemoveContentElement(const VTLNotification& notification);
    void addScheduledContentElements();
    void highlightTextDidChange(const VTLKeyValueObjectPtr& highlight);
    QPointF webViewPointFromViewPoint(const QPointF& viewPoint) const;
    QPointF pagePointFromWebViewPoint(const QPointF& webViewPoint) const;

    // ---- panels and option icons (VTLPageEditorCommands.cpp)
    void updateFontPanel();
    void updateStylesPanel();

    QPointer<VTLWebkitEditingUIOverlayView> m_overlayView;
    QPointer<VTLEditingWebView> m_webView;
    QPointer<VTLEditingWebView> m_observedWebView;
    std::weak_ptr<VTLDocument> m_observedWebViewDocument;
    VTLWebkitContentProvider* m_contentProvider = nullptr;
    // Set when the provider is a model object: a provider that has gone is never called.
    std::weak_ptr<VTLKeyValueObject> m_contentProviderGuard;
    bool m_contentProviderGuarded = false;
    std::weak_ptr<VTLKeyValueObject> m_claimedManager;
    QPointer<QWidget> m_observedWindow;
    int m_appliedSelectionState = kVTLSelectionStateInactive;

    SelectionList m_selections;
    SelectionList m_secondarySelections;
    QVariantMap m_selectedModelObjects;
    QVariantMap m_secondarySelectedModelObjects;

    QHash<QString, VTLRect> m_selectableFrames;
    QStringList m_selectableOrder;
    bool m_selectableFramesMade = false;
    std::map<QString, VTLKeyValueObservation> m_frameObservations;
    QSet<QString> m_elementIdentifiersScheduledForAddition;
    int m_scheduledInsertionPasses = 0;

    VTLImageMaskEditingPanelPtr m_boxEditingPopoverController;
    QPointer<QWidget> m_boxEditingPopoverDetachedWindow;
    QString m_currentMouseOverOptionsIdentifier;
    // Where the last context menu was asked for (global), for a paste from that menu.
    std::optional<QPoint> m_contextMenuGlobalPosition;
    std::shared_ptr<VTLPageEditorOptionIconsLayer> m_boxOptionIconsLayer;
    qint64 m_prevMouseDownEventNumber = -1;
    qint64 m_mouseDownEventNumber = 0;
    Qt::KeyboardModifiers m_mouseDownModifiers;

    VTLObserverToken m_addedToken;
    VTLObserverToken m_removedToken;
    VTLObserverToken m_closeToken;
    VTLKeyValueObservation m_highlightObservation;
    std::weak_ptr<VTLKeyValueObject> m_observedInspectorManager;
    VTLKeyValueObservation m_captionsObservation;
    std::unique_ptr<VTLPageEditorDrops> m_drops;
    // Scheduled blocks check it: a block scheduled by a controller that went away does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
