// A page editor controller for the overlay and host view tests: elements are rects in overlay view
// coordinates (bottom to top); a click on an unselected element selects it and makes a recording
// selection host for it in the overlay's root layer.
#pragma once

#include "editor/VTLEditingSelectionHostLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "model/VTLModelObject.h"
#include "web/VTLEditingWebView.h"

#include <QPointer>
#include <map>

// A selection host that records the mouse calls it gets and answers mouse-down with `code`.
class VTLRecordingHostLayer : public VTLEditingSelectionHostLayer
{
public:
    // The controller below overwrites this with its hostCode when it makes the host.
    int code = 2;
    bool exclusive = false;
    int downs = 0, ups = 0, drags = 0, enters = 0, leaves = 0;
    unsigned flags = 0;

    bool handlesMouseEvents() const override { return true; }
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF&) override { return exclusive; }
    // The comma operator counts the call first and then returns code. The base class is not
    // called, so its own mouse-down answer plays no part.
    int mouseDown(const QPointF&, QMouseEvent*) override { return ++downs, code; }
    void mouseUp(const QPointF&, QMouseEvent*) override { ++ups; }
    void mouseDidDrag(const QPointF&, QMouseEvent*) override { ++drags; }
    void mouseDidEnter(const QPointF&, QMouseEvent*) override { ++enters; }
    void mouseDidLeave(const QPointF&, QMouseEvent*) override { ++leaves; }
    // Keeps just the latest flags; calls are not counted.
    void eventModififierFlagsDidChange(unsigned f) override { flags = f; }
};

// Keeps its state in public fields, so a test can set up the page before an action and read the
// recorded calls after it. The overlay must be assigned before an element can be selected, because
// selecting converts rects and inserts layers through it.
class VTLFakeEditingViewController : public VTLWebkitEditingViewController
{
public:
    struct Element
    {
        VTLModelObjectPtr model;
        QRectF viewRect;
    };

    // Null until assignContentProvider has run.
    VTLWebkitEditingUIOverlayView* overlay = nullptr;
    // A QPointer becomes null by itself when the web view is destroyed, so webView() does not hand
    // out a dangling pointer.
    QPointer<VTLEditingWebView> web;
    // Order is stacking order: a later element lies above an earlier one.
    std::vector<Element> elements;
    // Maps identifier to wrapped model object. select() replaces the whole map, so it leaves
    // exactly one entry.
    QVariantMap selected;
    std::map<QString, std::shared_ptr<VTLRecordingHostLayer>> hosts;
    // Copied into a host when it is made; changing it later does not affect hosts that already
    // exist.
    int hostCode = 2;

    int assignCount = 0;
    VTLWebkitContentProvider* lastProvider = nullptr;
    int controllerMouseDowns = 0;
    int deletes = 0;
    int selectAlls = 0;
    QList<QPointF> nudges;
    QList<int> zOrderActions;
    QStringList deletedIdentifiers;
    QRectF lastBandViewRect, lastBandLayerRect;
    QMap<QString, unsigned> assets;
    // Holds performed menu selectors as given and asset removals as "unassign " plus the
    // identifier, in call order.
    QStringList performed;

    // The new element goes on top of the others. Identifiers are not checked for duplicates, and
    // select() takes the lowest element with a given one.
    void addElement(const QString& identifier, const QRectF& viewRect)
    {
        auto model = VTLModelObject::create();
        model->setIdentifier(identifier);
        elements.push_back({model, viewRect});
    }

    // Selects the element and shows a recording host for it, as the real controller's
    // _showSelectionLayerForElement does.
    std::shared_ptr<VTLRecordingHostLayer> select(const QString& identifier)
    {
        for (const Element& element : elements) {
            if (element.model->identifier() != identifier)
                continue;
            selected = {{identifier, VTLVariantFromObject(element.model)}};
            // The old hosts have to be taken out of the layer tree before the map is cleared,
            // since clearing drops only the map's own pointers.
            for (auto& entry : hosts)
                entry.second->removeFromSuperlayer();
            hosts.clear();
            // Element rects are in view coordinates while the host lives in the root layer, so the
            // rect is converted first.
            auto host = VTLEditingSelectionHostLayer::layerForRect<VTLRecordingHostLayer>(
                overlay->convertViewRectToRootLayerRect(element.viewRect));
            host->code = hostCode;
            host->setRepresentedIdentifier(identifier);
            // An index equal to the current number of sublayers puts the host above all of them.
            overlay->insertUserLayer(host, int(overlay->rootLayer()->sublayers().size()));
            hosts[identifier] = host;
            // Emitted last, so that a slot already sees the new selection and its host.
            emit selectedModelObjectsChanged(selected);
            return host;
        }
        // An unknown identifier changes nothing and emits nothing.
        return nullptr;
    }

    VTLEditingWebView* webView() const override { return web; }
    void assignContentProvider(VTLWebkitContentProvider* provider, VTLWebkitEditingUIOverlayView* overlayView,
                               VTLEditingWebView* webView) override
    {
        ++assignCount;
        lastProvider = provider;
        overlay = overlayView;
        web = webView;
        // Links the overlay back to this controller, so each side now knows the other.
        overlayView->setViewController(this);
    }

    QVariantMap selectedModelObjects() const override { return selected; }
    QVariantMap selections() const override { return selected; }
    QStringList allSelectionKeys() const override { return selected.keys(); }
    bool allowSelectionRectangle() const override { return true; }
    unsigned numberOfSelectableElements() const override { return unsigned(elements.size()); }
    unsigned numberOfSelectedElements() const override { return unsigned(selected.size()); }
    void selectAllElements() override { ++selectAlls; }
    VTLModelObjectPtr topmostContentElementAtViewPoint(const QPointF& viewPoint) override
    {
        // Searching from the back finds the topmost element first. Where two rects overlap, the
        // one added later wins; over empty page the result is null.
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            if (it->viewRect.contains(viewPoint))
                return it->model;
        return nullptr;
    }
    // Returns true when the click was used to change the selection. On empty page it clears the
    // selection; on an unselected element it selects that one; on an element that is already
    // selected it changes nothing and returns false.
    bool mouseDownEventWithLayer(VTLLayer*, const QPointF&, const QPointF& viewPoint) override
    {
        ++controllerMouseDowns;
        const VTLModelObjectPtr top = topmostContentElementAtViewPoint(viewPoint);
        if (!top) {
            selected.clear();
            emit selectedModelObjectsChanged(selected);
            return true;
        }
        if (selected.contains(top->identifier()))
            return false;
        select(top->identifier());
        return true;
    }
    void selectElementsInViewRect(const QRectF& viewRect, const QRectF& layerRect) override
    {
        lastBandViewRect = viewRect;
        lastBandLayerRect = layerRect;
    }
    void deleteSelection() override { ++deletes; }
    void nudgeCurrentSelection(double dx, double dy) override { nudges << QPointF(dx, dy); }
    void doZIndexActionForCurrentSelection(int action) override { zOrderActions << action; }
    void deleteElementWithIdentifier(const QString& identifier) override { deletedIdentifiers << identifier; }
    unsigned numberOfAssignedNonDefaultAssetsForIdentifier(const QString& identifier) const override
    {
        // An identifier that has no entry counts as 0 assets.
        return assets.value(identifier);
    }
    void unassignAssetsForElementWithIdentifier(const QString& identifier) override { performed << "unassign " + identifier; }
    // Only "cut:" validates, which gives tests one enabled action and leaves the others disabled.
    bool validateMenuAction(const QString& selector, QAction*) override { return selector == QLatin1String("cut:"); }
    void performMenuAction(const QString& selector, QAction*) override { performed << selector; }
};
