// The page editor controller as the overlay view and the host view see it: it owns the selection
// and the editing logic (selecting, deleting, nudging, z-order, the clipboard and the other menu
// actions) while the overlay view only routes events to it and to the selection layers.
//
// The selection is announced with the two signals (identifier -> model object, as
// VTLVariantFromObject values); the overlay view passes them on to its page overlays. Actions of
// the context menu that the overlay view does not carry out itself ("cut:", "copy:", "paste:",
// "alignElementsLeft:" ..., "markTextboxForConnection:" ...) reach the controller by selector
// name and are validated by it. Main thread only.
#pragma once

#include "model/VTLModelObject.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QContextMenuEvent;
class QMenu;
class QMouseEvent;
class QWidget;
class VTLEditingWebView;
class VTLLayer;
class VTLWebkitContentProvider;
class VTLWebkitEditingUIOverlayView;

// What the controller answers for a context menu: its own menu (shown unchanged), no menu at all,
// or nothing, which lets the overlay view build its own.
struct VTLContextMenuAnswer
{
    enum Kind { OverlayMenu, NoMenu, ControllerMenu };
    Kind kind = OverlayMenu;
    QMenu* menu = nullptr;  // ControllerMenu: the menu, owned by the controller
};

class VTLWebkitEditingViewController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- Page and views
    virtual VTLEditingWebView* webView() const = 0;
    // Takes the overlay and the web view for the provider's page (nil provider: nothing shown).
    virtual void assignContentProvider(VTLWebkitContentProvider* provider, VTLWebkitEditingUIOverlayView* overlayView,
                                       VTLEditingWebView* webView) = 0;
    virtual void overlayViewWillMoveToSuperview(VTLWebkitEditingUIOverlayView* overlayView, QWidget* newSuperview)
    {
        Q_UNUSED(overlayView) Q_UNUSED(newSuperview)
    }

    // ---- Selection
    virtual QVariantMap selectedModelObjects() const = 0;
    virtual QVariantMap secondarySelectedModelObjects() const { return {}; }
    // The current selections keyed by element identifier.
    virtual QVariantMap selections() const = 0;
    virtual QStringList allSelectionKeys() const = 0;
    virtual bool allowSelectionRectangle() const = 0;
    virtual unsigned numberOfSelectableElements() const = 0;
    virtual unsigned numberOfSelectedElements() const = 0;
    virtual void selectAllElements() = 0;
    // The topmost selectable element under a point of the overlay view, or null.
    virtual VTLModelObjectPtr topmostContentElementAtViewPoint(const QPointF& viewPoint) = 0;
    // A click that no layer and no guide took: changes the selection and answers true, or answers
    // false when the element under the point is already selected.
    virtual bool mouseDownEventWithLayer(VTLLayer* layer, const QPointF& layerPoint, const QPointF& viewPoint) = 0;
    virtual void mouseOverEventWithLayer(VTLLayer* layer, const QPointF& layerPoint, const QPointF& viewPoint)
    {
        Q_UNUSED(layer) Q_UNUSED(layerPoint) Q_UNUSED(viewPoint)
    }
    // The rubber band, in overlay view and hosting-layer coordinates.
    virtual void selectElementsInViewRect(const QRectF& viewRect, const QRectF& layerRect) = 0;

    // ---- Editing
    virtual void deleteSelection() = 0;
    // dx, dy in page points, y growing downwards.
    virtual void nudgeCurrentSelection(double dx, double dy) = 0;
    // 0 to front, 1 to back, 2 forward, 3 backward.
    virtual void doZIndexActionForCurrentSelection(int action) = 0;
    virtual void deleteElementWithIdentifier(const QString& identifier) = 0;
    virtual unsigned numberOfAssignedNonDefaultAssetsForIdentifier(const QString& identifier) const = 0;
    virtual bool canUnassignAssetsForElementWithIdentifier(const QString& identifier) const
    {
        return numberOfAssignedNonDefaultAssetsForIdentifier(identifier) != 0;
    }
    virtual void unassignAssetsForElementWithIdentifier(const QString& identifier) = 0;

    // ---- Menus
    virtual VTLContextMenuAnswer contextMenuForEvent(QContextMenuEvent* event)
    {
        Q_UNUSED(event)
        return {};
    }
    // The controller's own actions by selector name; validateMenuAction answers whether one is
    // enabled (false for a selector the controller does not carry out).
    virtual bool validateMenuAction(const QString& selector, QAction* item)
    {
        Q_UNUSED(selector) Q_UNUSED(item)
        return false;
    }
    virtual void performMenuAction(const QString& selector, QAction* item) { Q_UNUSED(selector) Q_UNUSED(item) }

    // ---- Rulers (passed on to the overlay view's guide dragging)
    virtual void rulerViewHandleMouseDown(QWidget* rulerView, QMouseEvent* event) { Q_UNUSED(rulerView) Q_UNUSED(event) }
    virtual void rulerViewHandleMouseDragged(QWidget* rulerView, QMouseEvent* event) { Q_UNUSED(rulerView) Q_UNUSED(event) }
    virtual void rulerViewHandleMouseUp(QWidget* rulerView, QMouseEvent* event) { Q_UNUSED(rulerView) Q_UNUSED(event) }

signals:
    void selectedModelObjectsChanged(const QVariantMap& selectedModelObjects);
    void secondarySelectedModelObjectsChanged(const QVariantMap& secondarySelectedModelObjects);
};
