// The selection model of the page editor: primary and secondary host layers, the selected models,
// the rubber band and the gates a host layer may close while it edits (mask editing).
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorClaim.h"
#include "pageeditor/VTLPageEditorServices.h"

#include "content/VTLContentBox.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "model/VTLDocument.h"
#include "operations/VTLContentOperation.h"
#include "operations/VTLContentOperationStore.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLLayerHelpers.h"
#include "graphics/VTLFont.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatKeys.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>

namespace {

// The interface does not derive from VTLKeyValueObject, so this is a cast across the object's
// dynamic type. It gives nullptr for a document without a manager and for an object that does not
// implement the interface, which is why callers test the result. The pointer owns nothing.
VTLPageEditorInspectorManager* pageEditorInspector(const std::shared_ptr<VTLKeyValueObject>& object)
{
    return dynamic_cast<VTLPageEditorInspectorManager*>(object.get());
}

} // namespace

// The iterator points into the list passed in, so don't keep it across code that can add or erase
// entries; deselectDomElementWithId searches a second time for that reason.
VTLPageEditorController::SelectionList::iterator VTLPageEditorController::findEntry(SelectionList& list, const QString& identifier)
{
    return std::find_if(list.begin(), list.end(), [&](const SelectionEntry& e) { return e.identifier == identifier; });
}

VTLPageEditorController::SelectionList::const_iterator VTLPageEditorController::findEntry(const SelectionList& list,
                                                                                        const QString& identifier)
{
    return std::find_if(list.begin(), list.end(), [&](const SelectionEntry& e) { return e.identifier == identifier; });
}

// ---- Queries

QVariantMap VTLPageEditorController::selections() const
{
    QVariantMap map;
    // A selected identifier without a model keeps its key here but gets an invalid variant,
    // because m_selectedModelObjects leaves such identifiers out.
    for (const SelectionEntry& entry : m_selections)
        map.insert(entry.identifier, m_selectedModelObjects.value(entry.identifier));
    return map;
}

// Keys come in the order of selecting, since selectElement appends. The list is a copy, so a
// caller can deselect while walking it.
QStringList VTLPageEditorController::allSelectionKeys() const
{
    QStringList keys;
    for (const SelectionEntry& entry : m_selections)
        keys << entry.identifier;
    return keys;
}

QStringList VTLPageEditorController::secondarySelectionKeys() const
{
    QStringList keys;
    for (const SelectionEntry& entry : m_secondarySelections)
        keys << entry.identifier;
    return keys;
}

VTLPageEditorController::HostLayerPtr VTLPageEditorController::selectionHostingLayerForIdentifier(const QString& identifier) const
{
    const auto it = findEntry(m_selections, identifier);
    return it == m_selections.end() ? nullptr : it->layer;
}

VTLPageEditorController::HostLayerPtr VTLPageEditorController::secondarySelectionHostingLayerForIdentifier(const QString& identifier) const
{
    const auto it = findEntry(m_secondarySelections, identifier);
    return it == m_secondarySelections.end() ? nullptr : it->layer;
}

bool VTLPageEditorController::isObjectWithIdentifierSelected(const QString& identifier) const
{
    return !identifier.isEmpty() && findEntry(m_selections, identifier) != m_selections.end();
}

bool VTLPageEditorController::isObjectSelected(const VTLModelObjectPtr& object) const
{
    return object && isObjectWithIdentifierSelected(object->identifier());
}

// The map is sorted by identifier, so this is the model with the lowest identifier, not the one
// selected first. With "b" selected before "a", the answer is the model of "a". It is nullptr when
// no selected identifier has a model.
VTLModelObjectPtr VTLPageEditorController::firstSelectedObject() const
{
    return m_selectedModelObjects.isEmpty() ? nullptr
                                            : std::dynamic_pointer_cast<VTLModelObject>(VTLObjectFromVariant(m_selectedModelObjects.first()));
}

int VTLPageEditorController::currentSelectionState() const
{
    // The overlay's own window decides: another project's window or a panel do not.
    QWidget* window = m_overlayView ? m_overlayView->window() : nullptr;
    return window && window->isActiveWindow() ? kVTLSelectionStateActive : kVTLSelectionStateInactive;
}

// ---- Selecting

VTLPageEditorController::HostLayerPtr VTLPageEditorController::highlightDomElementWithIdentifier(const QString& identifier, int state)
{
    // The DOM element is preferred; an identifier that only the model knows is highlighted through
    // its model instead.
    const VTLDOMElement element = VTLDOMElementForIdentifier(domDocument(), identifier);
    if (!element.isNull())
        return highlightDomElement(element, state);
    if (const VTLModelObjectPtr model = modelObjectWithIdentifier(identifier))
        return highlightContentElement(model, state);
    return nullptr;
}

// Answers nullptr for an element that is already selected as well, so nullptr does not mean that
// the element is unselected. An identifier without a model passes a null model on, which
// highlightContentElement turns down.
VTLPageEditorController::HostLayerPtr VTLPageEditorController::highlightDomElement(const VTLDOMElement& element, int state)
{
    const QString identifier = VTLDOMIdentifierForDomElement(element);
    if (identifier.isEmpty() || isObjectWithIdentifierSelected(identifier))
        return nullptr;
    return highlightContentElement(modelObjectWithIdentifier(identifier), state);
}

VTLPageEditorController::HostLayerPtr VTLPageEditorController::highlightContentElement(const VTLModelObjectPtr& element, int state)
{
    // Only elements with an entry in m_selectableFrames can be selected. The test for an existing
    // selection keeps m_selections free of duplicates, since selectElement appends without
    // looking.
    if (!element || !m_selectableFrames.contains(element->identifier()) || isObjectWithIdentifierSelected(element->identifier()))
        return nullptr;
    return showSelectionLayerForElement(element, state);
}

// Builds a host layer without adding it to the overlay or to a selection list; both are left to
// the caller. It gives nullptr when the element is no content box, when there is no overlay view,
// or when the model names an empty class.
VTLPageEditorController::HostLayerPtr VTLPageEditorController::makeHostLayer(const VTLModelObjectPtr& element, bool secondary, int state)
{
    auto* box = dynamic_cast<VTLContentBox*>(element.get());
    if (!box || !m_overlayView)
        return nullptr;
    const QString className = secondary ? box->vtlSelectionHostedModelLayerClassForSecondarySelection()
                                        : box->vtlSelectionHostedModelLayerClassForInitialSelection();
    HostLayerPtr layer = VTLPageEditorMakeSelectionHostLayer(className);
    if (!layer)
        return nullptr;
    const VTLRect frame = box->vtlRectFrame();
    layer->setSelectionState(state);
    layer->setRotationAngle(-frame.angle);
    configureSelectionLayer(layer.get(), frame);
    // The host takes the contents scale of the overlay's root layer, so that it is drawn at the
    // same pixel density.
    VTLLayerInheritContentsScaleFromLayer(layer.get(), m_overlayView->rootLayer().get());
    VTLLayerAssociateWithHostingView(layer.get(), m_overlayView);
    layer->setRepresentedIdentifier(element->identifier());
    return layer;
}

VTLPageEditorController::HostLayerPtr VTLPageEditorController::showSelectionLayerForElement(const VTLModelObjectPtr& element, int state)
{
    HostLayerPtr layer = makeHostLayer(element, false, state);
    if (layer) {
        // The index is worked out before selectElement adds the new entry, so it depends only on
        // the boxes selected earlier.
        m_overlayView->insertUserLayer(layer, layerZIndexForSelectionHighlightLayerOfModelObject(element));
        selectElement(layer, element->identifier());
    }
    // The linked box gets its secondary highlight even when no primary layer could be made. This
    // has to follow selectElement, which records the primary selection that secondarySelectElement
    // checks against.
    if (auto* box = dynamic_cast<VTLContentBox*>(element.get()))
        if ((box->hasSecondaryBox() || box->isSecondaryBox()) && box->shouldDisplaySelectionSecondaryBox())
            secondarySelectElement(box->secondaryBox());
    return layer;
}

// Records the entry first, then binds the model, tells the host layers, and only then publishes
// the new selection. The layer must not be null, because the gates and the loop below dereference
// the layer of every entry.
void VTLPageEditorController::selectElement(const HostLayerPtr& layer, const QString& identifier)
{
    m_selections.push_back({identifier, layer});
    VTLPageEditorClaim claim(contentProvider());
    // The content provider's claim is asked first, and the controller's own lookup is the
    // fallback. If both fail, the entry stays selected, but nothing is bound to the inspector and
    // no layer is told the new count.
    VTLModelObjectPtr model = claim.childForIdentifier(identifier);
    if (!model)
        model = modelObjectWithIdentifier(identifier);
    const auto inspector = VTLPageEditorInspectorManagerForDocument(currentDocument());
    if (model) {
        if (VTLPageEditorInspectorManager* manager = pageEditorInspector(inspector))
            manager->bindModelToInspector(model);
        // Every host hears the new count, not just the added one, because the earlier hosts may
        // have to change what they show. Selecting a third box passes 3 to all three layers.
        for (const SelectionEntry& entry : m_selections)
            entry.layer->vtlDisplayUIForNumberOfSelections(unsigned(m_selections.size()));
    }
    // Comes after the binding, so receivers of the change signal find the model already bound to
    // the inspector.
    updateAfterSelectionStatusChanged();
    if (auto* textBox = dynamic_cast<VTLContentTextBox*>(model.get()))
        if (VTLPageEditorInspectorManager* manager = pageEditorInspector(inspector)) {
            // A box whose face this machine lacks is drawn with a substitute; the inspector says
            // which face is missing.
            QVariantMap request;
            const QString face = textBox->boxFontName();
            // The request stays empty when the face is available, but it is sent all the same, so
            // the inspector refreshes its text controls for each text box selected.
            if (!VTLFont::fontWithName(face, textBox->boxFontSize()))
                request.insert(kVTLContentTextFormatTempMissingFontFace, face);
            manager->updateTextStuffAfterSelection(request);
        }
    // A primary selection replaces a secondary one of the same box; otherwise it would carry two
    // host layers.
    if (findEntry(m_secondarySelections, identifier) != m_secondarySelections.end())
        secondaryDeselectElementWithId(identifier);
}

// Places the host by the centre of its converted rectangle and gives it the frame's own size as
// bounds. The rotation is set separately, so the bounds describe the unrotated box.
void VTLPageEditorController::configureSelectionLayer(VTLEditingSelectionHostLayer* layer, const VTLRect& frame) const
{
    if (!layer)
        return;
    const QRectF rect = convertDOMRectToOverlayLayer(QRectF(frame.origin, frame.size));
    layer->setRotationAngle(-frame.angle);
    layer->setPosition(rect.center());
    layer->setBounds(VTLRectGetBounds(frame));
}

// The same placement for a plain layer, which gets its rotation as an affine transform.
void VTLPageEditorController::configureBoxOverlayLayer(VTLLayer* layer, const VTLRect& frame) const
{
    if (!layer)
        return;
    const QRectF rect = convertDOMRectToOverlayLayer(QRectF(frame.origin, frame.size));
    QTransform transform;
    // An angle this close to zero leaves the identity transform. The transform is assigned either
    // way, so a layer that was rotated before loses its old rotation.
    if (std::abs(frame.angle) > 1.1920928955078125e-07)
        transform.rotateRadians(-frame.angle);
    layer->setAffineTransform(transform);
    layer->setPosition(rect.center());
    layer->setBounds(VTLRectGetBounds(frame));
}

// Gives the sublayer index at which to insert a host, 0 when no selected box lies lower. Say the
// sublayers are A, B and C, with selected boxes of z-index 1 at A and 5 at C. A box of z-index 3
// counts only A and gets 0 + 1 = 1, between A and B.
int VTLPageEditorController::layerZIndexForSelectionHighlightLayerOfModelObject(const VTLModelObjectPtr& element) const
{
    auto* box = dynamic_cast<VTLContentBox*>(element.get());
    if (!box || !m_overlayView)
        return 0;
    // Directly above the highest frame of a selected box lower in the stacking order.
    const std::vector<VTLLayerPtr>& sublayers = m_overlayView->rootLayer()->sublayers();
    int index = 0;
    for (const SelectionEntry& entry : m_selections) {
        const auto other = std::dynamic_pointer_cast<VTLContentBox>(VTLObjectFromVariant(m_selectedModelObjects.value(entry.identifier)));
        // Boxes with an equal z-index are skipped too, so they do not push the new host above
        // their own.
        if (!other || other->zIndex() >= box->zIndex())
            continue;
        const auto found = std::find(sublayers.begin(), sublayers.end(), std::static_pointer_cast<VTLLayer>(entry.layer));
        if (found != sublayers.end())
            index = std::max(index, int(found - sublayers.begin()) + 1);
    }
    return index;
}

void VTLPageEditorController::selectAllElements()
{
    // Switches layer actions off for the whole loop, so the highlights appear together and not as
    // separate animations.
    VTLLayerTransaction::ActionsDisabled together;
    const int state = currentSelectionState();
    // The loop walks a copy, so a change to m_selectableOrder while selecting does not disturb it.
    // Elements already selected are passed over by the highlight calls.
    for (const QString& identifier : QStringList(m_selectableOrder))
        highlightDomElementWithIdentifier(identifier, state);
}

// ---- The secondary selection

void VTLPageEditorController::secondarySelectElement(const VTLModelObjectPtr& element)
{
    if (!element || !m_overlayView)
        return;
    const QString identifier = element->identifier();
    // A box is held at most once in the secondary list, and not at all while it is part of the
    // primary selection.
    if (findEntry(m_secondarySelections, identifier) != m_secondarySelections.end() || isObjectWithIdentifierSelected(identifier))
        return;
    HostLayerPtr layer = makeHostLayer(element, true, currentSelectionState());
    if (!layer)
        return;
    const VTLLayerPtr root = m_overlayView->rootLayer();
    // The index is kept within 0 and the number of sublayers, the range in which a layer can be
    // inserted.
    root->insertSublayer(layer, qBound(0, layerZIndexForSelectionHighlightLayerOfModelObject(element), int(root->sublayers().size())));
    m_secondarySelections.push_back({identifier, layer});
    updateSecondarySelectedModelObjects();
}

void VTLPageEditorController::secondaryDeselectElementWithId(const QString& identifier)
{
    const auto it = findEntry(m_secondarySelections, identifier);
    if (it == m_secondarySelections.end())
        return;
    // Keeps the layer alive past the erase, which drops the list's reference, until it has left
    // its superlayer.
    const HostLayerPtr layer = it->layer;
    m_secondarySelections.erase(it);
    layer->removeFromSuperlayer();
    updateSecondarySelectedModelObjects();
}

void VTLPageEditorController::secondaryDeselectAllElements()
{
    // Walks a copy of the keys, because each call erases from the list.
    for (const QString& identifier : secondarySelectionKeys())
        secondaryDeselectElementWithId(identifier);
}

// ---- Deselecting

void VTLPageEditorController::deselectDomElementWithId(const QString& identifier)
{
    const auto it = findEntry(m_selections, identifier);
    if (identifier.isEmpty() || it == m_selections.end())
        return;
    // Holds its own reference, since the calls below can change m_selections and drop the entry
    // that owns the layer.
    const HostLayerPtr layer = it->layer;
    VTLPageEditorClaim claim(contentProvider());
    // The model is looked up before anything is torn down; it is needed at the end to clear the
    // linked box and unbind from the inspector.
    VTLModelObjectPtr model = claim.childForIdentifier(identifier);
    if (!model)
        model = modelObjectWithIdentifier(identifier);

    // Two passes: the first only checks, the second finishes. With one operation that can finish
    // and one that cannot, the method returns before touching either, so a refused deselection
    // leaves both running.
    if (const auto store = VTLContentOperationStore::operationStoreForDocument(currentDocument())) {
        const QList<OperationPtr> operations = store->operationsForSourceIdentifier(identifier);
        for (const OperationPtr& operation : operations)
            if (!operation->shouldFinishAutomaticallyDuringDeselectionOfSourceElement())
                return;  // a drag of it is still running: it stays selected
        for (const OperationPtr& operation : operations)
            finishContentOperation(operation, nullptr, true);
    }
    // The host layer may refuse, for instance while it edits. The box then stays selected, though
    // its operations have already been finished above.
    if (!layer->selectionLayerShouldDisappear()) {
        QApplication::beep();
        return;
    }
    layer->selectionLayerWillDisappear();
    layer->removeFromSuperlayer();
    // Searches again because finishing operations and the layer's own callbacks may have changed
    // the list, which could leave the first iterator dangling.
    const auto again = findEntry(m_selections, identifier);
    if (again != m_selections.end())
        m_selections.erase(again);

    // The linked box loses its secondary highlight along with this one. If it is itself a primary
    // selection it stays selected, as only the secondary list is searched.
    if (auto* box = dynamic_cast<VTLContentBox*>(model.get()))
        if (box->hasSecondaryBox() || box->isSecondaryBox())
            if (const VTLModelObjectPtr secondary = box->secondaryBox())
                secondaryDeselectElementWithId(secondary->identifier());
    if (model)
        if (VTLPageEditorInspectorManager* manager = pageEditorInspector(VTLPageEditorInspectorManagerForDocument(currentDocument())))
            manager->unbindModelFromCurrentDocument(model);
    updateAfterSelectionStatusChanged();
}

void VTLPageEditorController::deselectDomElement(const VTLDOMElement& element)
{
    deselectDomElementWithId(VTLDOMIdentifierForDomElement(element));
}

void VTLPageEditorController::deselectAllDomElements()
{
    VTLLayerTransaction::ActionsDisabled together;
    // Entries with a running operation or a refusing layer survive this, so callers can't count on
    // an empty selection afterwards.
    for (const QString& identifier : allSelectionKeys())
        deselectDomElementWithId(identifier);
}

void VTLPageEditorController::deselectEverythingBeforeChangingContent()
{
    deselectAllDomElements();
    // Closing the mask editing panel ends mask editing, keeping its changes.
    const QPointer<QWidget> window = m_boxEditingPopoverDetachedWindow;
    // The member is cleared before the window closes, so code run by the closing no longer finds
    // the window here. The QPointer turns null if the window is already gone.
    m_boxEditingPopoverDetachedWindow = nullptr;
    if (window)
        window->close();
    m_boxEditingPopoverController.reset();
}

// ---- Rubber band

void VTLPageEditorController::selectElementsInViewRect(const QRectF& viewRect, const QRectF& layerRect)
{
    Q_UNUSED(layerRect)
    if (!m_webView)
        return;
    // Only the corner is converted, from view to web view to page coordinates; width and height
    // are taken over as they are. The band is then in the same space as m_selectableFrames.
    const QPointF topLeft = pagePointFromWebViewPoint(webViewPointFromViewPoint(viewRect.topLeft()));
    const VTLRect band = VTLRectMake(topLeft.x(), topLeft.y(), viewRect.width(), viewRect.height());
    const int state = currentSelectionState();
    // Modifier keys play no part: the band's result replaces the selection.
    for (const QString& identifier : QStringList(m_selectableOrder)) {
        if (!m_selectableFrames.contains(identifier))
            continue;
        const VTLRect frame = m_selectableFrames.value(identifier);
        // A box with a zero frame has no place on the page to compare with the band, so its
        // selection is left as it was.
        if (VTLRectEqualToRect(frame, VTLRectZero))
            continue;
        // Both calls do nothing when the element is already in the wanted state, so repeated calls
        // during a drag touch only the boxes that the band has newly reached or left.
        if (VTLRectIntersectsRect(frame, band))
            highlightDomElementWithIdentifier(identifier, state);
        else
            deselectDomElementWithId(identifier);
    }
}

// ---- Selected models and gates

void VTLPageEditorController::updateAfterSelectionStatusChanged()
{
    // The models go first, so that the panels are refreshed with m_selectedModelObjects already
    // matching m_selections.
    updateSelectedModelObjects();
    updateFontPanel();
    updateStylesPanel();
}

QVariantMap VTLPageEditorController::modelsOfSelection(const SelectionList& selection) const
{
    // Identifiers without a model are left out.
    QVariantMap models;
    for (const SelectionEntry& entry : selection)
        if (const VTLModelObjectPtr model = modelObjectWithIdentifier(entry.identifier))
            models.insert(entry.identifier, VTLVariantFromObject(model));
    return models;
}

// Rebuilds the map from scratch and emits on each call, even when the result equals the old one.
void VTLPageEditorController::updateSelectedModelObjects()
{
    m_selectedModelObjects = modelsOfSelection(m_selections);
    emit selectedModelObjectsChanged(m_selectedModelObjects);
}

void VTLPageEditorController::updateSecondarySelectedModelObjects()
{
    m_secondarySelectedModelObjects = modelsOfSelection(m_secondarySelections);
    emit secondarySelectedModelObjectsChanged(m_secondarySelectedModelObjects);
}

// One refusing host is enough to block further selecting. With nothing selected the answer is
// true.
bool VTLPageEditorController::isSelectionOfAdditionalLayersCurrentlyAllowed() const
{
    for (const SelectionEntry& entry : m_selections)
        if (!entry.layer->selectionLayerAllowsSelectionOfAdditionalLayers())
            return false;
    return true;
}

bool VTLPageEditorController::isSelectionAllowingUserInteraction() const
{
    for (const SelectionEntry& entry : m_selections)
        if (entry.layer->selectionLayerCancelsAllOtherUserInteraction())
            return false;
    return true;
}

// Lists the hosts behind a false answer of isSelectionAllowingUserInteraction; the list is empty
// exactly when that method returns true.
QList<VTLPageEditorController::HostLayerPtr> VTLPageEditorController::selectionHostLayersPreventingUserInteraction() const
{
    QList<HostLayerPtr> layers;
    for (const SelectionEntry& entry : m_selections)
        if (entry.layer->selectionLayerCancelsAllOtherUserInteraction())
            layers << entry.layer;
    return layers;
}
