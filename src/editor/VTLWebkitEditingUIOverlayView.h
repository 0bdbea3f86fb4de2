// The transparent widget that lies above the page editor's editing web view (a sibling of it,
// placed by VTLWebkitWYSIWYGEditingView) and holds all editing chrome as layers: bottom to top the
// page overlays, made by class name in the order of pageOverlayLayerClassNames() (classes not
// registered are skipped), and the root layer with one selection host per selected element.
//
// Events: every mouse and key event of the page area comes here first and is routed to the layers
// and to the page editor controller (VTLWebkitEditingViewController, the interface the controller
// implements); the overlay view itself starts no content operation.
// - Mouse down: hit-test the root layer. Unless Control (the platform's command key) is held, a
//   hosted layer (VTLEditingSelectionHostedLayer) under the mouse is asked first, unless another
//   element lies on top there and the layer does not capture the mouse exclusively; its answer
//   0 goes on, 1 makes it the drag source and goes on, 2 takes the whole gesture, 3 hands the click
//   to the web view below (re-sent in its coordinates, keyboard focus moves there). What no layer
//   takes goes to the controller; when it changed the selection, the same press is dispatched once
//   more so that the new selection host receives it (a press is handled at most twice).
// - Drags go to the drag source, else draw the rubber band (integral, in hosting-layer space) and
//   let the controller select by it; the mouse up resets gesture state, source and rubber band.
// - Keys: Backspace and Delete delete the selection whatever the modifiers; other keys go through
//   Qt's key mapping (arrows nudge by one point, select all); unhandled keys travel on to the
//   parent. Held keys are kept as lower-case characters (isCharacterPressed("s") suspends
//   snapping); modifier changes reach every hosted layer of the tree.
// - The context menu comes from the controller, or is the view's own menu for the selection.
//
// Snapping queries merge the answers of the overlays that offer snap lines and whose switch is on
// in the metadata of the document bound to this view (the document of the page shown, not the
// frontmost one): the smaller absolute distance wins, ties keep the lower overlay.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingPageOverlayLayer.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "foundation/VTLKeySequenceDetector.h"
#include "platform/VTLKeyValue.h"
#include "platform/VTLLayerHostWidget.h"

#include <QPointer>
#include <QPolygonF>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class VTLEditingManualGuidesLayer;
class VTLGuideLinePopoverViewController;
class VTLGuidelineLayer;
class VTLRulerGuideTooltipWindow;
class VTLDocument;
class VTLMagazineDocument;
class VTLWebkitContentProvider;

inline const QString kVTLSnapSwitchPageBordersKey = QStringLiteral("documentSnapToLinesPageBorders");
inline const QString kVTLSnapSwitchMarginsColumnsKey = QStringLiteral("documentSnapToLinesMarginsColumns");
inline const QString kVTLSnapSwitchManualGuidesKey = QStringLiteral("documentSnapToLinesManualGuides");

class VTLWebkitEditingUIOverlayView : public VTLLayerHostWidget
{
    Q_OBJECT
public:
    using PageOverlayFactory = std::function<std::shared_ptr<VTLEditingPageOverlayLayer>()>;

    explicit VTLWebkitEditingUIOverlayView(const QRect& frame = {}, QWidget* parent = nullptr);
    ~VTLWebkitEditingUIOverlayView() override;

    // ---- Page overlays
    // The eight overlay classes, bottom to top.
    static const QStringList& pageOverlayLayerClassNames();
    // Makes the overlays of a class from now on (views made later); an empty factory removes it.
    // The overlays built here register themselves; others do when their folder starts up.
    static void registerPageOverlayClass(const QString& className, PageOverlayFactory factory);
    // The factory registered for the class (empty when none).
    static PageOverlayFactory pageOverlayClassFactory(const QString& className);
    std::shared_ptr<VTLEditingPageOverlayLayer> pageOverlayLayerForClass(const QString& className) const;
    VTLLayerPtr rootLayer() const { return m_rootLayer; }

    // ---- Controller and selection
    VTLWebkitEditingViewController* viewController() const { return m_viewController.data(); }
    void setViewController(VTLWebkitEditingViewController* controller);

    // ---- Page geometry and content
    QRectF contentRect() const { return m_contentRect; }
    // Gives a changed rect to every overlay (setPageRect).
    void setContentRect(const QRectF& rect);
    void setContentElementsManager(VTLContentElementsManager* manager);

    // ---- Bindings (one way: overlay key <- target key path)
    void establishBindingsWithDocument(const std::shared_ptr<VTLDocument>& document);
    void unestablishBindingsWithDocument(const std::shared_ptr<VTLDocument>& document);
    void establishBindingsWithContentProvider(VTLWebkitContentProvider* provider);
    void unestablishBindingsWithContentProvider(VTLWebkitContentProvider* provider);

    // ---- User layers and highlights
    void insertUserLayer(const VTLLayerPtr& layer, int zIndex);
    // Vertices in root-layer coordinates, handed to the drop highlight overlay in its own; an empty
    // list clears the highlight.
    void setDragAndDropHighlightVertices(const QPolygonF& vertices, double angle, const QString& actionText);
    // The zero rect clears; any other goes as its corners (minX, minY), (minX, maxY), (maxX, maxY),
    // (maxX, minY).
    void setDragAndDropHighlightRectangle(const QRectF& rect, double angle, const QString& actionText);
    void setTextHighlightVertexLists(const QList<QPolygonF>& vertexLists);

    // ---- Conversions (view: y down; hosting layer: y up)
    QPointF convertPointToLayerPoint(const QPointF& viewPoint) const { return convertPointToLayer(viewPoint); }
    QPointF convertPointFromLayerPoint(const QPointF& layerPoint) const { return convertPointFromLayer(layerPoint); }
    QRectF convertRectToLayerRect(const QRectF& viewRect) const { return convertRectToLayer(viewRect); }
    QRectF convertRectFromLayerRect(const QRectF& layerRect) const { return convertRectFromLayer(layerRect); }
    QRectF convertViewRectToRootLayerRect(const QRectF& viewRect) const;
    QPointF convertViewPointToRootLayerPoint(const QPointF& viewPoint) const;

    // ---- Snapping: direction key -> [line position, signed distance], requested keys only.
    QVariantMap findLinesPointCanSnapTo(const QPointF& point, const QStringList& snappableDirections) const;
    QVariantMap findLinesVTLRectCanSnapTo(const QRectF& rect, const QStringList& snappableDirections) const;

    // ---- Keys
    // Whether the key of the lower-case character is held down.
    bool isCharacterPressed(const QString& character) const;
    // Opens the hidden camera window (the application registers it); called each time the keys
    // typed into any overlay view complete its hidden key sequence.
    static void setHiddenCameraWindowOpener(std::function<void()> opener);

    // ---- Context menu
    // The view's own menu for the selections (identifier -> selection; empty: none). The caller
    // owns it. Items carry their selector ("vtlAction") and tag ("vtlTag") as properties and the
    // selection as data (invalid for none).
    QMenu* contextMenuForSelectionTarget(const QVariantMap& selections);
    bool validateMenuItem(QAction* item);

    // ---- Ruler guides (VTLWebkitEditingUIOverlayViewRulerGuides.cpp)
    // A press on a ruler (VTLRulerView) makes a guide at the mouse and drags it; releasing inside
    // this view stores it with the page, outside removes it. Guides on the page are picked up by a
    // press, moved by a drag and removed when released outside; a click opens their popover.
    void handleMouseDownForRulerView(QWidget* rulerView, QMouseEvent* event);
    void handleMouseDraggedForRulerView(QWidget* rulerView, QMouseEvent* event);
    void handleMouseUpForRulerView(QWidget* rulerView, QMouseEvent* event);
    QString draggedGuideIdentifier() const { return m_draggedGuideIdentifier; }
    // The part of this view its ancestors leave visible (the editor column of a scroll area; the
    // view may be larger than it), in this view's coordinates.
    QRect visibleViewRect() const { return visibleRectOfWidget(this); }
    // The same for any widget.
    static QRect visibleRectOfWidget(const QWidget* widget);
    VTLRulerGuideTooltipWindow* rulerTooltipWindow() const;
    VTLGuideLinePopoverViewController* guidePopover() const;
    // Closes the guide popover (committing its guide).
    void closeGuidePopover();

    // ---- Gesture state, for the controller and tests
    // 0 none, 1 dispatched again after a selection change, 2 plain press, 3 layer or drag, 4 web view.
    int mouseDownType() const { return m_mouseDownType; }
    VTLLayerPtr draggingSourceLayer() const { return m_draggingSourceLayer.lock(); }
    // 1 for a single press, 2 for the second press of a double click (until the next press).
    int mouseDownClickCount() const { return m_mouseDownClickCount; }

signals:
    // The mouse left the view (also when a gesture ends outside it); once per leaving.
    void mouseExitedView();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The page has no key view loop: Tab keeps the keyboard on the page instead of handing it to
    // a widget that shows no focus.
    bool focusNextPrevChild(bool next) override;

private:
    void setupPageOverlayLayers();
    void forEachOverlay(const std::function<void(VTLEditingPageOverlayLayer*)>& fn) const;
    void selectionDidChange(QObject* sender, const QVariantMap& models, bool secondary);
    void bindOverlays(const QString& target, const std::shared_ptr<VTLKeyValueObject>& object,
                      std::vector<VTLKeyValueObservation>* observations, bool checkCompliance);
    void unbindOverlays(const QStringList& targets, std::vector<VTLKeyValueObservation>* observations);
    QVariantMap findLinesCanSnapTo(const std::function<QVariantMap(VTLEditingPageOverlayLayer*)>& ask,
                                   const QStringList& snappableDirections) const;

    void handleMouseDown(QMouseEvent* event);
    void handleMouseDragged(QMouseEvent* event);
    void handleMouseUp(QMouseEvent* event);
    void handleMouseMoved(QMouseEvent* event);
    void mouseExited(QMouseEvent* event);
    // Re-sends the event to the web view below in its coordinates (the responder chain's part).
    void forwardMouseEventToWebView(QMouseEvent* event, QEvent::Type type);
    void setRubberBand(const QRectF& hostingLayerRect);
    void modifierFlagsDidChange(Qt::KeyboardModifiers modifiers);
    void performMenuItem(QAction* item);
    std::shared_ptr<VTLEditingManualGuidesLayer> manualGuidesLayer() const;
    bool checkMouseDownForOverlayLayers(QMouseEvent* event);
    bool checkMouseDraggedForOverlayLayers(QMouseEvent* event);
    bool checkMouseUpForOverlayLayers(QMouseEvent* event);
    // The event's position in the guides overlay's coordinates.
    QPointF guidesLayerPointForEvent(QMouseEvent* event, QPointF* viewPoint = nullptr) const;
    void updateRulerGuideLineForMouseEvent(QMouseEvent* event);
    void finishDraggingRulerGuideLineForMouseEvent(QMouseEvent* event);
    void concludeMouseUpEventForRulerGuideLine();
    void displayRulerTooltipWindow(const QPointF& viewPoint, const QVariantMap& rulerDict);
    void placeRulerTooltipWindow(const QPointF& viewPoint, const QVariantMap& rulerDict);
    static void fadeRulerTooltipWindow(QWidget* tooltip, bool in);
    void showRulerGuidePopover(const QPointF& viewPoint, const std::shared_ptr<VTLGuidelineLayer>& guide);

    VTLLayerPtr m_rootLayer;
    std::vector<std::pair<QString, std::shared_ptr<VTLEditingPageOverlayLayer>>> m_pageOverlayLayers;
    QPointer<VTLWebkitEditingViewController> m_viewController;
    VTLHiddenKeySequenceDetector m_hiddenKeySequenceDetector;
    QRectF m_contentRect;

    std::weak_ptr<VTLMagazineDocument> m_document;
    std::vector<VTLKeyValueObservation> m_documentBindings;
    std::vector<VTLKeyValueObservation> m_providerBindings;

    VTLLayerWeakPtr m_previousTrackingLayer;
    VTLLayerWeakPtr m_draggingSourceLayer;
    double m_mouseDownTimestamp = 0.0;
    qint32 m_mouseDownType = 0;
    QPointF m_mouseDownLayerPoint;
    // The press being handled and how often; a press is handled at most twice.
    const QMouseEvent* m_countedMouseDown = nullptr;
    int m_mouseDownCount = 0;
    int m_mouseDownClickCount = 0;
    bool m_mouseInside = false;
    QSet<QString> m_pressedCharacters;

    // Ruler guides
    QString m_draggedGuideIdentifier;
    double m_draggedGuideStartPosition = 0.0;
    bool m_draggedGuideMoved = false;
    QPointF m_draggedGuidePressPoint;
    QPointer<VTLRulerGuideTooltipWindow> m_rulerTooltipWindow;
    QPointer<QTimer> m_draggedTooltipTimer;
    QPointF m_draggedTooltipViewPoint;
    bool m_draggedTooltipVisible = false;
    QPointer<QWidget> m_guidePopover;
};
