// The clipboard of page elements: copy, cut and paste of whole boxes through the general
// pasteboard under the content-elements type, within one project and between projects. A paste
// runs inside a paste context so that the pasted elements' text chains and assets are rebuilt in
// the target project.
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorClaim.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElement.h"
#include "content/VTLPage.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <algorithm>

namespace {

// The box and every box below it.
void collectClipboardBoxes(const VTLModelObjectPtr& element, QList<VTLContentBox*>& into)
{
    if (auto* box = dynamic_cast<VTLContentBox*>(element.get()))
        into << box;
    if (auto* tree = dynamic_cast<VTLTreeModelObject*>(element.get()))
        for (const VTLModelObjectPtr& child : tree->children())
            collectClipboardBoxes(child, into);
}

} // namespace

void VTLPageEditorController::copy()
{
    if (m_selections.empty())
        return;
    QList<VTLModelObjectPtr> models;
    for (const QString& identifier : allSelectionKeys())
        if (const VTLModelObjectPtr model = modelObjectWithIdentifier(identifier))
            models << model;
    if (models.isEmpty())
        return;
    VTLModelObjectsPBoardManager().writeModelItems(models, VTLPasteboard::generalPasteboard().get(),
                                                   kVTLPasteboardContentElementsPBoardType);
}

void VTLPageEditorController::cut()
{
    copy();
    if (!m_selections.empty())
        deleteSelection();
}

void VTLPageEditorController::paste(const std::optional<QPointF>& centreOnPagePoint)
{
    const std::shared_ptr<VTLDocument> document = currentDocument();
    QList<VTLModelObjectPtr> models = VTLModelObjectsPBoardManager().readModelsFromPasteboard(
        VTLPasteboard::generalPasteboard().get(), {kVTLPasteboardContentElementsPBoardType});
    // The clipboard is outside input: only page elements go onto a page (another program or a
    // damaged entry may put any registered class under the type).
    models.erase(std::remove_if(models.begin(), models.end(),
                                [](const VTLModelObjectPtr& model) { return !dynamic_cast<VTLContentElement*>(model.get()); }),
                 models.end());
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
        models, models.isEmpty() ? nullptr : models.first()->document(), document);
    const VTLModelObjectPtr container = contentProviderModel();
    if (!models.isEmpty() && document && container) {
        deselectAllDomElements();

        QPointF offset;
        if (centreOnPagePoint) {
            QPointF centre;
            int counted = 0;
            for (const VTLModelObjectPtr& model : std::as_const(models))
                if (auto* box = dynamic_cast<VTLContentBox*>(model.get())) {
                    centre += box->frame().center();
                    ++counted;
                }
            if (counted)
                offset = *centreOnPagePoint - centre / counted;
        }
        // Lowest first: each pasted box gets the next z-index above the page's boxes, so the group
        // keeps its stacking order.
        std::stable_sort(models.begin(), models.end(), [](const VTLModelObjectPtr& a, const VTLModelObjectPtr& b) {
            return a->value(kVTLInspectorMetricsZIndexPropertyKey).toLongLong()
                   < b->value(kVTLInspectorMetricsZIndexPropertyKey).toLongLong();
        });
        for (const VTLModelObjectPtr& model : std::as_const(models)) {
            model->prepareForPastingIntoContainer(container, model, document);
            QList<VTLContentBox*> boxes;
            collectClipboardBoxes(model, boxes);
            for (VTLContentBox* box : std::as_const(boxes))
                box->setFrame(cascadeBoxFrameAgainstExistingBoxFrames(box->frame().translated(offset)));
            model->setDocument(document);
            insertContentElement(model, true);
            model->finishPastingIntoContainer(container, model, document);
            highlightDomElementWithIdentifier(model->identifier(), currentSelectionState());
            secondaryDeselectAllElements();
        }
    }
    if (context)
        context->unsetAsCurrentContext();
}
