/*
 * Switches a selected text box between its ordinary selection, shown with a transform layer, and
 * text editing, shown with a highlight layer. beginTextEditing and endTextEditing are the two ends
 * of that switch and share m_textEditOperation, m_isTextEditing and m_defaultActiveLayerCls. A
 * double click or a jump from another box leads to the first; cancelling, the layer's
 * disappearance or a jump to another page leads to the second. The controller and the model are
 * looked up afresh when needed, so both can be missing once the host has left the layer tree or
 * the selection.
 */
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"

#include "content/VTLPage.h"
#include "editor/VTLEditingSelectionHighlightLayer.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLModelObjectPath.h"
#include "pageeditor/VTLEditingSelectionBoxTransformLayer.h"
#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QMouseEvent>

namespace {

const QString kTextBoxHostTextSelectedKey = QStringLiteral("textboxTextSelected");

} // namespace

VTLPageEditorController* VTLEditingTextBoxSelectionHostLayer::pageEditorController() const
{
    const QVariant link = VTLLayerValueForKeyTraversingSuperlayers(this, kVTLWebkitEditingViewControllerKey);
    return dynamic_cast<VTLPageEditorController*>(link.value<VTLEditingViewControllerLink*>());
}

// Finds the model through the controller's current selection, so the result is null once the box
// is no longer selected or when the model is of another type.
std::shared_ptr<VTLContentTextBox> VTLEditingTextBoxSelectionHostLayer::textBox() const
{
    VTLPageEditorController* controller = pageEditorController();
    if (!controller)
        return nullptr;
    const QVariant model = controller->selectedModelObjects().value(representedIdentifier());
    return VTLObjectFromVariant<VTLContentTextBox>(model);
}

bool VTLEditingTextBoxSelectionHostLayer::shouldHandleDoubleClickThroughOnEvent(QMouseEvent* event, double mouseDownTimestamp)
{
    if (!event)
        return false;
    // A short click: released within the double-click interval of its press.
    const double held = double(event->timestamp()) / 1000.0 - mouseDownTimestamp;
    return held <= double(QApplication::doubleClickInterval()) / 1000.0;
}

// Answers true only when editing began in this very box. Sending the user to another box of the
// chain answers false, even though the selection has changed.
bool VTLEditingTextBoxSelectionHostLayer::handleDoubleClickThroughAtPoint(const QPointF& point, VTLLayer* sourceLayer,
                                                                        QMouseEvent* event)
{
    (void)point, (void)sourceLayer;
    if (m_textEditOperation)
        return false;
    const auto box = textBox();
    VTLPageEditorController* controller = pageEditorController();
    if (!box || !controller)
        return false;
    if (box->containsText()) {
        // The order counts: beginning creates the operation and puts the caret at the end of the
        // text, and the next call moves it to the click.
        beginTextEditing();
        placeCaretAtEvent(event);
        return true;
    }
    // An empty overflow box: the nearest preceding box that shows text, else the chain's first.
    VTLContentTextBox::Ptr target;
    box->iterateOverConnectedTextBoxesInReverse(true, [&target](const VTLContentTextBox::Ptr& visited,
                                                                const std::shared_ptr<VTLPage>&, bool& stop) {
        // Overwritten at each visit, so after the loop it holds the box that stopped the search
        // or, if none had text, the last one visited.
        target = visited;
        stop = visited->containsText();
    });
    if (!target || target.get() == box.get())
        return false;
    // Deselecting may release this host, so a reference is held until the function returns.
    const auto self = shared_from_this();
    // A box that can be selected here is edited at once through its own host; otherwise the
    // document's controller is asked to select it by path.
    if (controller->hasSelectableFrameForIdentifier(target->identifier())) {
        controller->deselectAllDomElements();
        const auto host = std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(
            controller->highlightDomElementWithIdentifier(target->identifier(), controller->currentSelectionState()));
        if (host)
            host->beginTextEditing();
    } else if (const auto& lookup = VTLChangeActionGetServices().documentUIController) {
        if (VTLDocumentUIController* ui = lookup(target->document()))
            if (const VTLModelObjectPathPtr path = target->modelObjectPath())
                ui->selectContentElementAtPath(path, true);
    }
    return false;
}

void VTLEditingTextBoxSelectionHostLayer::placeCaretAtEvent(QMouseEvent* event)
{
    VTLPageEditorController* controller = pageEditorController();
    VTLEditingWebView* view = controller ? controller->webView() : nullptr;
    // Without a running operation there is no caret to place, so this has an effect only after
    // beginTextEditing has created one.
    if (!event || !view || !m_textEditOperation)
        return;
    // No synthetic system click: the caret goes where the click hit the text.
    const QPointF viewPoint = view->mapFromGlobal(event->globalPos());
    m_textEditOperation->placeInsertionCaretAtPagePoint(view->htmlPointForViewPoint(viewPoint));
}

bool VTLEditingTextBoxSelectionHostLayer::handleCancelOperation()
{
    // False tells the caller that there was no editing to cancel.
    if (!m_isTextEditing)
        return false;
    endTextEditing();
    return true;
}

void VTLEditingTextBoxSelectionHostLayer::selectionLayerWillDisappear()
{
    // Runs whether or not editing is under way; endTextEditing copes with a missing operation.
    endTextEditing();
}

// Calling it again while editing sets the flag and binds the inspector once more, but the check
// for a running operation stops it from starting a second one.
void VTLEditingTextBoxSelectionHostLayer::beginTextEditing()
{
    m_isTextEditing = true;
    const auto box = textBox();
    VTLPageEditorController* controller = pageEditorController();
    if (box)
        box->setValue(kTextBoxHostTextSelectedKey, true);
    if (controller && box)
        if (auto* inspector = dynamic_cast<VTLPageEditorInspectorManager*>(
                VTLPageEditorInspectorManagerForDocument(controller->currentDocument()).get()))
            inspector->bindModelToInspector(box);
    if (m_textEditOperation || !controller)
        return;
    if (const VTLLayerPtr active = activeLayer()) {
        // Noted before the layer is removed, so that endTextEditing knows there was one to put
        // back.
        m_defaultActiveLayerCls = active->className();
        active->removeFromSuperlayer();
    }
    setActiveLayer(visualizationLayerOfClass<VTLEditingSelectionHighlightLayer>());
    // Stored before it is initiated, so the host already counts as editing if the controller calls
    // back into it.
    m_textEditOperation = std::make_shared<VTLContentOperationTextEditing>();
    controller->initiateContentOperation(m_textEditOperation, this);
    // The default caret position, used when editing does not start from a click in the text.
    m_textEditOperation->placeInsertionCaretAtEndOfContent();
    if (VTLEditingWebView* view = controller->webView())
        view->setFocus(Qt::MouseFocusReason);
}

void VTLEditingTextBoxSelectionHostLayer::endTextEditing()
{
    // The controller may drop this host while the operation finishes.
    const auto self = shared_from_this();
    // Done before the operation finishes, because textBox() can find the model only while the box
    // is still selected.
    if (const auto box = textBox())
        box->setValue(kTextBoxHostTextSelectedKey, false);
    // Cleared before finishing, so that a host whose editing ended can start it again.
    const std::shared_ptr<VTLContentOperationTextEditing> operation = std::move(m_textEditOperation);
    m_textEditOperation.reset();
    // The else belongs to the inner if: with no controller in reach, the operation is told to
    // finish directly.
    if (operation)
        if (VTLPageEditorController* controller = pageEditorController())
            controller->finishContentOperation(operation, this, true);
        else
            operation->finish(true);
    if (const VTLLayerPtr active = activeLayer())
        active->removeFromSuperlayer();
    setActiveLayer(nullptr);
    // The stored class name is only tested for being empty. Whatever it names, the layer put back
    // is the box transform layer.
    if (!m_defaultActiveLayerCls.isEmpty()) {
        setActiveLayer(visualizationLayerOfClass<VTLEditingSelectionBoxTransformLayer>());
        m_defaultActiveLayerCls.clear();
    }
    m_isTextEditing = false;
}

// Answers false when it could do nothing: no controller, no path, or no document controller for a
// box elsewhere. Once the selection has been sent to the target it answers true, even if the text
// range could not be selected.
bool VTLEditingTextBoxSelectionHostLayer::jumpToTextBoxForTextEditing(VTLContentOperationTextEditing& operation,
                                                                      const VTLModelObjectPathPtr& path,
                                                                      const VTLDOMTextRange& range)
{
    VTLPageEditorController* controller = pageEditorController();
    if (!controller || !path)
        return false;
    const QString identifier = path->modelIdentifier();
    // Both routes below end the editing of this host and may release it while the function is
    // still running.
    const auto self = shared_from_this();
    if (!controller->hasSelectableFrameForIdentifier(identifier)) {
        // The box lies on another page: the window shows and selects it there.
        const auto& lookup = VTLChangeActionGetServices().documentUIController;
        VTLDocumentUIController* ui = lookup ? lookup(operation.document()) : nullptr;
        if (!ui)
            return false;
        // Editing ends here first, while the host still has its place in the tree and can reach
        // the controller.
        endTextEditing();
        ui->selectContentElementAtPath(path, true);
        return true;
    }
    // Deselecting this box finishes its operation; the new host starts a new one.
    controller->deselectAllDomElements();
    const auto host = std::dynamic_pointer_cast<VTLEditingTextBoxSelectionHostLayer>(
        controller->highlightDomElementWithIdentifier(identifier, controller->currentSelectionState()));
    if (!host)
        return true;
    host->beginTextEditing();
    const auto box = host->textBox();
    VTLEditingWebView* view = controller->webView();
    if (!box || !view)
        return true;
    const VTLDOMElement container = VTLDOMElementForIdentifier(view->domDocument(), box->containerIdentifier());
    if (!container)
        return true;
    // The text is put into the container before the range is resolved against it.
    box->fillDOMNodeWithTextContent(container, {});
    // An empty box counts as position 0 and length 0, which makes the clamps below give an empty
    // range at its start.
    const qint64 boxLocation = box->containsText() ? box->textRange().location : 0;
    const qint64 boxLength = box->containsText() ? box->textRange().length : 0;
    VTLDOMTextRange relative = range;
    // Turns a position in the whole text into one inside this box. For a box at 100 with length
    // 50, position 120 becomes 20, 200 is held at 50 and 90 at 0.
    relative.setTextRange(quint64(std::clamp<qint64>(qint64(range.location()) - boxLocation, 0, boxLength)),
                          quint64(std::clamp<qint64>(range.length(), 0, boxLength)));
    // The new host's operation makes the selection when there is one; otherwise the range is set
    // on the view directly.
    if (const auto editing = host->textEditOperation()) {
        editing->selectTextRangeInContainer(container, relative);
        return true;
    }
    const VTLDOMRange dom = VTLDOMRangeForTextRangeWithinContainer(view->domDocument(), relative, container);
    if (dom)
        view->setSelectedDOMRange(dom);
    return true;
}
