// The editing commands the overlay view, the menus and the buttons ask for: deleting, nudging,
// aligning, stacking order, unassigning assets, inserting boxes, and the frames new boxes get.
// Commands fail silently: a missing element, an element of the wrong kind or a selection of the
// wrong size does nothing and records nothing.
//
// The font and styles panels follow the selection in VTLPageEditorPanels.cpp, the option icons
// the mouse in VTLPageEditorOptionIcons.cpp.
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorClaim.h"
#include "pageeditor/VTLPageEditorRecordedValue.h"

#include "content/VTLContentBoxAlignment.h"
#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLPage.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "model/VTLDocument.h"
#include "operations/VTLContentOperationStore.h"
#include "operations/VTLContentOperationZIndex.h"
#include "ui/VTLDetachedPopoverWindow.h"
#include "text/VTLContentCaptionTextBox.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLEditingWebView.h"

#include <QWebFrame>
#include <cmath>

namespace {

// The element and every element below it, depth first.
void collectCommandElementTree(const VTLModelObjectPtr& element, QList<VTLModelObjectPtr>& into)
{
    if (!element)
        return;
    into << element;
    if (auto* tree = dynamic_cast<VTLTreeModelObject*>(element.get()))
        for (const VTLModelObjectPtr& child : tree->children())
            collectCommandElementTree(child, into);
}

} // namespace

// ---- Deleting

void VTLPageEditorController::deleteSelection()
{
    // The deselection inside each deletion changes the selection: walk a copy.
    for (const QString& identifier : allSelectionKeys())
        deleteElementWithIdentifier(identifier);
}

void VTLPageEditorController::deleteElementWithIdentifier(const QString& identifier)
{
    auto page = std::dynamic_pointer_cast<VTLPage>(contentProviderModel());
    if (identifier.isEmpty() || !page)
        return;
    deselectDomElementWithId(identifier);
    // A running move or mask editing may keep it selected: then it must stay on the page too.
    if (isObjectWithIdentifierSelected(identifier))
        return;
    VTLPageEditorClaim claim(contentProvider());
    const VTLModelObjectPtr element = claim.childForIdentifier(identifier);
    if (!element)
        return;
    if (auto* caption = dynamic_cast<VTLContentCaptionTextBox*>(element.get())) {
        // A caption belongs to its image box: it is hidden, never removed.
        if (const VTLModelObjectPtr owner = caption->secondaryBox())
            VTLPageEditorSetRecordedValue(dynamic_cast<VTLContentBox*>(owner.get()),
                                          kVTLInspectorContentImageBoxCaptionsVisibleKey, false,
                                          QStringLiteral("undoHideCaption"));
        VTLPageEditorSetRecordedValue(caption, kVTLInspectorMetricsFrameKey, QRectF(), QStringLiteral("undoHideCaption"));
        return;
    }
    if (auto* box = dynamic_cast<VTLContentBox*>(element.get()))
        if (box->hasSecondaryBox() || box->isSecondaryBox())
            if (const VTLModelObjectPtr partner = box->secondaryBox())
                secondaryDeselectElementWithId(partner->identifier());
    page->deleteElementWithIdentifier(identifier);
}

// ---- Moving, aligning, stacking

void VTLPageEditorController::nudgeCurrentSelection(double dx, double dy)
{
    if (m_selections.empty())
        return;
    cleanupOverlayViewTextHighlights();
    VTLPageEditorClaim claim(contentProvider());
    for (const QString& identifier : allSelectionKeys())
        if (auto* box = dynamic_cast<VTLContentBox*>(claim.childForIdentifier(identifier).get()))
            VTLPageEditorSetRecordedValue(box, kVTLInspectorMetricsFrameKey, box->frame().translated(dx, dy),
                                          QStringLiteral("undoNudgeBoxes"));
}

void VTLPageEditorController::alignSelectedElements(unsigned mode)
{
    if (numberOfSelectedElements() < 2)
        return;
    VTLPageEditorClaim claim(contentProvider());
    QList<VTLContentBox::Ptr> boxes;
    for (const QString& identifier : allSelectionKeys()) {
        VTLModelObjectPtr model = claim.childForIdentifier(identifier);
        if (!model)
            model = modelObjectWithIdentifier(identifier);
        if (auto box = std::dynamic_pointer_cast<VTLContentBox>(model))
            boxes << box;
    }
    alignContentBoxesWithMode(boxes, mode, true);
}

void VTLPageEditorController::doZIndexActionForCurrentSelection(int action)
{
    if (m_selections.empty() || action < 0 || action > 3)
        return;
    const auto operation = std::make_shared<VTLContentOperationZIndex>();
    initiateContentOperation(operation, nullptr);
    operation->applyZIndexAction(action);
    finishContentOperation(operation, nullptr, true);
}

// ---- Image mask editing

void VTLPageEditorController::doImageMaskEditingForCurrentSelection(bool fullscreen)
{
    if (m_selections.size() != 1)
        return;
    const SelectionEntry entry = m_selections.front();
    VTLPageEditorClaim claim(contentProvider());
    VTLModelObjectPtr model = claim.childForIdentifier(entry.identifier);
    if (!model)
        model = modelObjectWithIdentifier(entry.identifier);
    const auto box = std::dynamic_pointer_cast<VTLContentImageBox>(model);
    if (!box || !entry.layer || !box->hasValidImageAsset())
        return;
    // One mask at a time: a second operation would end the first through the host's report.
    const auto store = VTLContentOperationStore::operationStoreForDocument(currentDocument());
    if (store && store->hasActiveOperationsOfType<VTLContentOperationImageMaskEditing>())
        return;
    const auto operation = std::make_shared<VTLContentOperationImageMaskEditing>(box, entry.layer, fullscreen, this);
    initiateContentOperation(operation, entry.layer.get());
}

void VTLPageEditorController::contentOperationRequestedDetachedWindow(VTLContentOperationImageMaskEditing&, QWidget* window,
                                                                      const VTLImageMaskEditingPanelPtr& panel)
{
    if (!window || !panel || !panel->view())
        return;
    const QSize size = panel->view()->size().isEmpty() ? panel->view()->sizeHint() : panel->view()->size();
    QRect frame(QPoint(0, 0), size);
    const auto* box = dynamic_cast<VTLContentBox*>(firstSelectedObject().get());
    if (box && m_webView) {
        // 20 points under the box's bottom edge (rotated with the box), centred on it.
        QPointF corners[4];
        VTLRectGetPoints(corners, box->vtlRectFrame());
        const QPointF bottom = (corners[2] + corners[3]) / 2;
        const QWebFrame* webFrame = m_webView->mainFrame();
        const QPointF scroll = webFrame ? QPointF(webFrame->scrollPosition()) : QPointF();
        const QPointF webViewPoint(std::floor(bottom.x() - size.width() / 2.0) - scroll.x(), bottom.y() + 20 - scroll.y());
        QPoint global = m_webView->mapToGlobal(webViewPoint.toPoint());
        if (global.y() < 0)
            global.setY(0);
        frame.moveTopLeft(global);
    }
    if (auto* popover = qobject_cast<VTLDetachedPopoverWindow*>(window))
        popover->setFrame(frame);
    else
        window->setGeometry(frame);
    m_boxEditingPopoverController = panel;
    m_boxEditingPopoverDetachedWindow = window;
}

void VTLPageEditorController::contentOperationFinished(VTLContentOperationImageMaskEditing& operation, bool success)
{
    const OperationPtr keep = operation.shared_from_this();
    finishContentOperation(keep, operation.selectionHostLayer().get(), success);
    m_boxEditingPopoverController.reset();
    m_boxEditingPopoverDetachedWindow = nullptr;
}

// ---- Assets

unsigned VTLPageEditorController::numberOfAssignedNonDefaultAssetsForIdentifier(const QString& identifier) const
{
    VTLPageEditorClaim claim(contentProvider());
    auto* element = dynamic_cast<VTLContentElement*>(claim.childForIdentifier(identifier).get());
    if (!element)
        return 0;
    unsigned count = 0;
    for (const VTLModelObjectPtr& asset : element->assignedAssets())
        if (asset != element->defaultAsset())
            ++count;
    return count;
}

void VTLPageEditorController::unassignAssetsForElementWithIdentifier(const QString& identifier)
{
    VTLPageEditorClaim claim(contentProvider());
    const VTLModelObjectPtr model = claim.childForIdentifier(identifier);
    auto* element = dynamic_cast<VTLContentElement*>(model.get());
    if (!element)
        return;
    element->unassignAllAssets();
    if (dynamic_cast<VTLContentTextBox*>(element))
        updateStylesPanel();
}

// ---- Inserting boxes

QRectF VTLPageEditorController::frameForButtonInsertionOfContentElementWithSize(const QSizeF& size) const
{
    // The visible part's top left in page coordinates: the web view is as large as the page and
    // scrolls in the editor column, so what its ancestors clip off counts as well as its own scroll.
    const QRect shown = m_webView ? VTLWebkitEditingUIOverlayView::visibleRectOfWidget(m_webView) : QRect();
    const QPointF visible = pagePointFromWebViewPoint(shown.isEmpty() ? QPointF(0, 0) : QPointF(shown.topLeft()));
    const double x = visible.x() <= 0 ? 10 : visible.x() + 10;
    const double y = visible.y() > 0 ? visible.y() + 10 : 10;
    return QRectF(QPointF(x, y), size);
}

QRectF VTLPageEditorController::cascadeBoxFrameAgainstExistingBoxFrames(const QRectF& frame)
{
    QSizeF documentSize = currentWebContentSize();
    if (const QWebFrame* webFrame = m_webView ? m_webView->mainFrame() : nullptr)
        documentSize = documentSize.expandedTo(QSizeF(webFrame->contentsSize()));
    const QRectF document(QPointF(0, 0), documentSize);

    VTLPageEditorClaim claim(contentProvider());
    if (!claim.manager())
        return frame;
    QRectF candidate = frame;
    // Each restart moves the candidate onto the frame of another box, so it ends after at most as
    // many restarts as there are boxes.
    bool restart = true;
    while (restart) {
        restart = false;
        const QList<VTLModelObjectPtr> children = claim.manager()->children();
        for (const VTLModelObjectPtr& child : children) {
            if (!dynamic_cast<VTLContentBox*>(child.get()))
                continue;
            QList<VTLModelObjectPtr> tree;
            collectCommandElementTree(child, tree);
            for (const VTLModelObjectPtr& element : std::as_const(tree)) {
                auto* box = dynamic_cast<VTLContentBox*>(element.get());
                if (!box || box->frame() != candidate)
                    continue;
                QRectF next = candidate.translated(10, 10);
                if (!next.intersects(document))
                    break;
                if (next.right() > document.right())
                    next.moveLeft(next.x() - 10);
                if (next.bottom() > document.bottom())
                    next.moveTop(next.y() - 10);
                if (next == candidate)
                    break;
                candidate = next;
                restart = true;
                break;
            }
            if (restart)
                break;
        }
    }
    return candidate;
}

namespace {

// A new box at the button insertion frame when a size is given (else its default frame); every
// box of its tree leaves identical frames, then it goes onto the page and becomes the selection.
void insertCommandBox(VTLPageEditorController& controller, const std::shared_ptr<VTLContentBox>& box,
                      const std::optional<QSizeF>& buttonSize)
{
    if (buttonSize)
        box->setFrame(controller.frameForButtonInsertionOfContentElementWithSize(*buttonSize));
    QList<VTLModelObjectPtr> tree;
    collectCommandElementTree(box, tree);
    for (const VTLModelObjectPtr& element : std::as_const(tree))
        if (auto* part = dynamic_cast<VTLContentBox*>(element.get()))
            part->setFrame(controller.cascadeBoxFrameAgainstExistingBoxFrames(part->frame()));
    controller.insertContentElement(box);
}

// The same for a new box of the class. Nothing on a page that cannot be edited.
template <class Box>
void insertCommandBoxOfClass(VTLPageEditorController& controller, const std::optional<QSizeF>& buttonSize)
{
    if (!dynamic_cast<VTLPage*>(controller.contentProvider()))
        return;
    insertCommandBox(controller, VTLModelObject::create<Box>(), buttonSize);
}

// The size a new box of the class stores by default: its width and height defaults when the class
// has them, else the size of its default frame.
QSizeF commandBoxStorageDefaultSize(const VTLContentBox& box)
{
    const QVariantMap defaults = box.allPropertyDefaultValuesForStorage();
    const QSizeF frameSize = defaults.value(kVTLInspectorMetricsFrameKey).toRectF().size();
    const QVariant width = defaults.value(kVTLInspectorMetricsSizeWidthKey);
    const QVariant height = defaults.value(kVTLInspectorMetricsSizeHeightKey);
    return QSizeF(width.isValid() ? width.toDouble() : frameSize.width(), height.isValid() ? height.toDouble() : frameSize.height());
}

} // namespace

void VTLPageEditorController::insertTextBox() { insertCommandBoxOfClass<VTLContentTextBox>(*this, QSizeF(100, 200)); }
void VTLPageEditorController::insertImageBox() { insertCommandBoxOfClass<VTLContentImageBox>(*this, QSizeF(100, 100)); }
void VTLPageEditorController::insertSlideShowBox() { insertCommandBoxOfClass<VTLContentSlideShowBox>(*this, std::nullopt); }
void VTLPageEditorController::insertLineBox() { insertCommandBoxOfClass<VTLContentLineBox>(*this, std::nullopt); }
void VTLPageEditorController::insertShapeBox() { insertCommandBoxOfClass<VTLContentShapeBox>(*this, std::nullopt); }

void VTLPageEditorController::insertVideoBox()
{
    if (!dynamic_cast<VTLPage*>(contentProvider()))
        return;
    const auto box = VTLModelObject::create<VTLContentWidgetBox>();
    insertCommandBox(*this, box, commandBoxStorageDefaultSize(*box));
}

void VTLPageEditorController::insertSubarticleBox()
{
    // The shown page is the project's active page: the subarticle becomes its last child.
    const auto page = std::dynamic_pointer_cast<VTLPage>(contentProviderModel());
    const std::shared_ptr<VTLDocument> document = currentDocument();
    // A subarticle's own pages hold no further subarticles.
    const auto owner = page ? std::dynamic_pointer_cast<VTLArticle>(page->parentObject()) : nullptr;
    if (!page || !document || !page->canHaveSubarticles() || (owner && owner->isSubarticle()))
        return;
    const auto article = VTLModelObject::create<VTLArticle>();
    article->setIsSubarticle(true);
    article->setDocument(document);
    const auto subarticlePage = VTLModelObject::create<VTLPage>();
    subarticlePage->setDocument(document);
    subarticlePage->setCanHaveSubarticles(false);
    article->insertChild(subarticlePage, 0);

    const auto box = VTLModelObject::create<VTLContentSubarticleBox>();
    box->setAssociatedSubarticle(article);
    page->appendChild(article);
    const bool portrait = VTLContentPageTypeIsPortrait(VTLContentPageType(document->selectedPageType()));
    insertCommandBox(*this, box, portrait ? QSizeF(292, 400) : QSizeF(400, 292));
}
