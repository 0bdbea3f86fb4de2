// Presses that no layer took, hit testing, and the start and end of content operations.
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorClaim.h"
#include "pageeditor/VTLPageEditorServices.h"

#include "content/VTLContentBox.h"
#include "editor/VTLEditingSelectionUILayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "model/VTLDocument.h"
#include "operations/VTLContentOperation.h"
#include "operations/VTLContentOperationStore.h"
#include "platform/VTLLayerAnimation.h"
#include "ui/VTLEvent.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"

#include <cmath>

namespace {

// These three types end the upward walk in selectableDomNodeFromDomNode; a div of another type is
// passed over and the search goes on with its parent.
bool pageEditorTypeIsSelectable(VTLEditorVantoloType type)
{
    return type == VTLEditorVantoloTypeBox || type == VTLEditorVantoloTypeText || type == VTLEditorVantoloTypeImage;
}

} // namespace

// ---- Presses

bool VTLPageEditorController::mouseDownEventWithLayer(VTLLayer* layer, const QPointF& layerPoint, const QPointF& viewPoint)
{
    // The result tells whether the press was used up here: false when the element under the mouse
    // is already selected, true in the other cases, including a press on empty canvas.
    Q_UNUSED(layer) Q_UNUSED(layerPoint)
    const QPointF webViewPoint = webViewPointFromViewPoint(viewPoint);
    // With false, unselected content counts as well, since this press may be the one that selects
    // it.
    const VTLModelObjectPtr element = topmostContentElementAtWebViewPoint(webViewPoint, false);
    const qint64 eventNumber = m_mouseDownEventNumber;
    // Command is the platform's primary modifier: Control here.
    const bool command = m_mouseDownModifiers & Qt::ControlModifier;
    cleanupOverlayViewTextHighlights();

    // A press that selects an element stores its event number. If press 7 selected it, a second
    // call with 7 finds equal numbers and leaves the selection alone, while a later Command press
    // 8 differs and deselects.
    if (element && isObjectWithIdentifierSelected(element->identifier())) {
        // The second pass of the press that selected it must not toggle it off again.
        if (eventNumber != m_prevMouseDownEventNumber && command)
            deselectDomElementWithId(element->identifier());
        return false;
    }
    const VTLDOMElement domElement = element ? VTLDOMElementForIdentifier(domDocument(), element->identifier()) : VTLDOMElement();
    // Both conditions must hold before the selection may change; otherwise the hosts blocking
    // interaction are told about the press instead.
    if (isSelectionOfAdditionalLayersCurrentlyAllowed() && isSelectionAllowingUserInteraction()) {
        if (!domElement.isNull()) {
            // Without Command the new element replaces the selection; with Command it is added to
            // what is already selected.
            if (!command) {
                auto* inspector = dynamic_cast<VTLPageEditorInspectorManager*>(
                    VTLPageEditorInspectorManagerForDocument(currentDocument()).get());
                // The flag is raised just around the deselection, so the moment with nothing
                // selected does not cost the inspector its tab. A manager of another class yields
                // null here and both calls are skipped.
                if (inspector)
                    inspector->setPreserveInspectorTabState(true);
                deselectAllDomElements();
                if (inspector)
                    inspector->setPreserveInspectorTabState(false);
            }
            highlightDomElement(domElement, currentSelectionState());
        } else {
            // Reached when nothing was hit, or when the model has no element in the DOM; Command
            // makes no difference here.
            deselectAllDomElements();
        }
    } else {
        // The identifier is empty when the press hit no element, so hosts must accept that too.
        const QString identifier = element ? element->identifier() : QString();
        for (const HostLayerPtr& host : selectionHostLayersPreventingUserInteraction())
            host->selectionLayerDidCancelMouseDownForModelIdentifier(identifier);
    }
    // Stored only on this path, because the comparison above needs the number of the last press
    // that got past the already selected check.
    m_prevMouseDownEventNumber = eventNumber;
    return true;
}

void VTLPageEditorController::mouseOverEventWithLayer(VTLLayer* layer, const QPointF& layerPoint, const QPointF& viewPoint)
{
    Q_UNUSED(layer) Q_UNUSED(layerPoint)
    updateInteractionIconOverlayLayerForWebViewPosition(webViewPointFromViewPoint(viewPoint));
}

// ---- Hit testing

VTLModelObjectPtr VTLPageEditorController::topmostContentElementAtViewPoint(const QPointF& viewPoint)
{
    return topmostContentElementAtWebViewPoint(webViewPointFromViewPoint(viewPoint), false);
}

// Walks the selectable identifiers in order and keeps the best hit so far. With requiresSelection
// set, unselected elements are left out, so a selected one can be found beneath them.
VTLModelObjectPtr VTLPageEditorController::topmostContentElementAtWebViewPoint(const QPointF& webViewPoint, bool requiresSelection)
{
    // The stored frames are in page coordinates, so the point is converted once before the loop.
    const QPointF pagePoint = pagePointFromWebViewPoint(webViewPoint);
    VTLModelObjectPtr best;
    qint64 bestZ = 0;
    bool bestIsBox = false;
    VTLPageEditorClaim claim(contentProvider());
    for (const QString& identifier : std::as_const(m_selectableOrder)) {
        if (!VTLRectContainsPoint(m_selectableFrames.value(identifier), pagePoint))
            continue;
        // The content provider's claim is asked first, and the controller's own lookup fills in
        // when it has no such child.
        VTLModelObjectPtr model = claim.childForIdentifier(identifier);
        if (!model)
            model = modelObjectWithIdentifier(identifier);
        if (!model || (requiresSelection && !isObjectWithIdentifierSelected(identifier)))
            continue;
        // The highest zIndex wins; on equal ones the first met stays; a non-box only where no box is.
        if (auto* box = dynamic_cast<VTLContentBox*>(model.get())) {
            // A box replaces a non-box whatever its zIndex, even a negative one, because bestZ
            // means nothing until bestIsBox is set. Among boxes with zIndex 2, 5 and 5, the second
            // wins: 2 < 5 replaces, 5 < 5 does not.
            if (!best || !bestIsBox || bestZ < box->zIndex()) {
                best = model;
                bestZ = box->zIndex();
                bestIsBox = true;
            }
        } else if (!best) {
            // Only the first non-box is kept, and a box met later still displaces it.
            best = model;
        }
    }
    return best;
}

bool VTLPageEditorController::pointWithinCanvasBounds(const QPointF& point, VTLLayer* layer) const
{
    // Without an overlay or a layer to convert from, no point counts as inside.
    if (!m_overlayView || !layer)
        return false;
    const VTLLayerPtr hosting = m_overlayView->hostingLayer();
    return hosting->bounds().contains(hosting->convertPointFromLayer(point, layer));
}

VTLDOMNode VTLPageEditorController::selectableDomNodeFromDomNode(const VTLDOMNode& node) const
{
    // The walk starts at the node itself, so a selectable div hit directly is returned, and text
    // nodes lead up to the div around them. It stops at the document and then gives a null node.
    for (VTLDOMNode current = node; !current.isNull() && !current.isDocument(); current = current.parentNode()) {
        if (!current.isElement() || VTLDOMTagNameForElement(VTLDOMElement(current)) != QLatin1String("div"))
            continue;
        if (pageEditorTypeIsSelectable(VTLEditorVantoloTypeForElement(VTLDOMElement(current))))
            return current;
    }
    return {};
}

VTLDOMElement VTLPageEditorController::selectableDomElementAtPoint(const QPointF& viewPoint) const
{
    if (!m_webView || !m_overlayView)
        return {};
    const VTLDOMNode node = selectableDomNodeFromDomNode(m_webView->domNodeAtPoint(viewPoint, m_overlayView));
    return node.isElement() ? VTLDOMElement(node) : VTLDOMElement();
}

VTLDOMRange VTLPageEditorController::selectableDomRangeAtViewPoint(const QPointF& viewPoint) const
{
    // Infinite or NaN coordinates are turned away before they reach the conversions below.
    if (!m_webView || !m_overlayView || !std::isfinite(viewPoint.x()) || !std::isfinite(viewPoint.y()))
        return {};
    // Through the screen: the overlay and the web view need not share a parent.
    const QPointF inWebView = QPointF(m_webView->mapFromGlobal(m_overlayView->mapToGlobal(QPoint(0, 0))))
                              + viewPoint;
    // A point outside the web view gives a null range. With the overlay's origin at (10, 20) in
    // the web view, the view point (5.5, 7) is tested as (15.5, 27).
    if (!QRectF(QPointF(0, 0), QSizeF(m_webView->size())).contains(inWebView))
        return {};
    const QPointF html = m_webView->htmlPointForViewPoint(inWebView);
    return VTLDOMCaretRangeFromPoint(m_webView, html.x(), html.y());
}

// ---- Content operations

void VTLPageEditorController::initiateContentOperation(const OperationPtr& operation, VTLLayer* sourceLayer)
{
    if (!operation)
        return;
    const QStringList selected = allSelectionKeys();
    bool multiple = false;
    if (operation->canAffectMultipleSourcesOrTargets()) {
        // Option inverts the operation's default, read from the keyboard now.
        const bool onlyTargetByDefault = operation->affectsOnlyTargetByDefault();
        const bool option = VTLEventOptionKeyIsCurrentlyPressed();
        // Equal values mean several sources are wanted: an operation that takes all by default
        // with Option up, or a target-only one with Option held.
        if (onlyTargetByDefault == option) {
            QHash<QString, VTLModelObjectPtr> models;
            for (auto it = m_selectedModelObjects.cbegin(); it != m_selectedModelObjects.cend(); ++it)
                models.insert(it.key(), std::dynamic_pointer_cast<VTLModelObject>(VTLObjectFromVariant(it.value())));
            // The operation has the last word: having seen the selected models, it can still
            // decline to act on several.
            multiple = operation->canAffectMultipleSourcesOrTargetsWithModels(models);
        }
    }
    cleanupOverlayViewTextHighlights();

    // The host the operation starts from: the source layer's host, or the source layer itself.
    VTLLayer* host = nullptr;
    if (auto* ui = dynamic_cast<VTLEditingSelectionUILayer*>(sourceLayer))
        host = ui->hostingLayer();
    else if (dynamic_cast<VTLEditingSelectionHostLayer*>(sourceLayer))
        host = sourceLayer;
    // A source identifier the caller has already set is kept; the selection is consulted only when
    // there is none.
    if (!operation->operationPropertyForKey(kVTLContentOperationPropertiesSourceIdentifierKey).isValid()) {
        if (!host || multiple) {
            if (!selected.isEmpty())
                operation->setOperationProperty(selected, kVTLContentOperationPropertiesSourceIdentifierKey);
        } else {
            // Narrows the source to the one selection entry whose layer is the host. If no entry
            // matches, the property stays unset.
            for (const SelectionEntry& entry : m_selections)
                if (entry.layer.get() == host) {
                    operation->setOperationProperty(QStringList{entry.identifier}, kVTLContentOperationPropertiesSourceIdentifierKey);
                    break;
                }
        }
    }
    // Read back from the operation, because the list may come from the caller rather than from the
    // selection.
    const QStringList sources = operation->sourceIdentifierList();
    if (contentProvider()) {
        VTLPageEditorClaim claim(contentProvider());
        QHash<QString, VTLModelObjectPtr> models;
        // Identifiers the claim does not find get no entry, so the models can be fewer than the
        // sources.
        for (const QString& identifier : sources)
            if (VTLModelObjectPtr model = claim.childForIdentifier(identifier))
                models.insert(identifier, model);
        operation->setSourceModels(models);
    }
    QList<std::shared_ptr<VTLLayer>> layers;
    if (multiple) {
        for (const SelectionEntry& entry : m_selections)
            layers << entry.layer;
    } else if (sourceLayer) {
        // The layer is passed on as given, not replaced by the host worked out above.
        // shared_from_this requires that a shared pointer already owns it.
        layers << sourceLayer->shared_from_this();
    }
    operation->setSourceLayers(layers);
    operation->setOverlayView(m_overlayView);
    operation->setWebView(m_webView);
    operation->setSourceModelContainer(contentProviderModel());

    const auto store = VTLContentOperationStore::operationStoreForDocument(currentDocument());
    // Registered only once sources, layers and views are set, so the store receives an operation
    // that is filled in.
    if (store)
        store->registerOperation(operation);

    // Here the deselection is for good and happens only if the operation asks for it; nothing is
    // noted for reselecting.
    if (!operation->canAffectMultipleSourcesOrTargets() || multiple) {
        if (operation->deselectsNonTargetObjectsWhenInitiated())
            for (const QString& identifier : allSelectionKeys())
                if (!sources.contains(identifier))
                    deselectDomElementWithId(identifier);
    } else {
        // It could act on all but acts on its target: the others step aside until it ends.
        VTLLayerTransaction::ActionsDisabled together;
        QStringList deselected;
        const QString first = sources.value(0);
        for (const QString& identifier : allSelectionKeys()) {
            if (identifier == first || deselected.contains(identifier))
                continue;
            deselectDomElementWithId(identifier);
            deselected << identifier;
        }
        // finishContentOperation reads this list to select them again. With A, B and C selected
        // and B as the source, A and C are deselected and stored.
        operation->setOperationProperty(deselected, kVTLContentOperationTemporarilyDeselectedIdentifiersKey);
    }
}

void VTLPageEditorController::finishContentOperation(const OperationPtr& operation, VTLLayer* sourceLayer, bool success)
{
    Q_UNUSED(sourceLayer)
    if (!operation)
        return;
    // Kept alive through its unregistering, which may drop the store's last reference.
    const OperationPtr keep = operation;
    // The operation finishes while still registered, and its store is asked for only afterwards;
    // the current document's store is the fallback.
    operation->finish(success);
    if (const auto store = operation->operationStore())
        store->unregisterOperation(operation);
    else if (const auto own = VTLContentOperationStore::operationStoreForDocument(currentDocument()))
        own->unregisterOperation(operation);
    const int state = currentSelectionState();
    // Runs whether or not the operation succeeded. If nothing was put aside, the property converts
    // to an empty list and the loop does nothing.
    for (const QString& identifier : operation->operationPropertyForKey(kVTLContentOperationTemporarilyDeselectedIdentifiersKey).toStringList())
        highlightDomElementWithIdentifier(identifier, state);
}

// ---- Keys

void VTLPageEditorController::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    // Operations already under way hear of modifier changes at once, without waiting for the next
    // mouse event.
    if (const auto store = VTLContentOperationStore::operationStoreForDocument(currentDocument()))
        for (const OperationPtr& operation : store->activeOperations())
            operation->eventModifierFlagsDidChange(quint64(modifiers));
}

void VTLPageEditorController::cancelOperation()
{
    // The hosts are copied first, so a handler that changes the selection cannot disturb the loop,
    // and each host stays alive until its call returns.
    std::vector<HostLayerPtr> hosts;
    for (const SelectionEntry& entry : m_selections)
        hosts.push_back(entry.layer);
    for (const HostLayerPtr& host : hosts)
        host->handleCancelOperation();
}
