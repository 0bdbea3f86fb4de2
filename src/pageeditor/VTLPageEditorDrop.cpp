/*
 * Judges, previews and carries out what is dragged over the web view onto the shown page. While a
 * drag moves, each callback draws the highlight and answers a drop action from a cached reading of
 * the drag; a drop reads the pasteboard again and makes real models. Dropped models, imported
 * files, text, asset tags and finally the element's own drop handling are tried in that order, and
 * they end in an assignment to the element under the pointer or in a new box. The members reset by
 * resetDropFields carry the user's menu choice from one item of a drop to the next. Menus and file
 * imports can outlive the editor, so code that runs after them checks a weak copy of m_alive
 * before it touches members.
 */
#include "pageeditor/VTLPageEditorDrop.h"

#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorRecordedValue.h"
#include "pageeditor/VTLPageEditorServices.h"

#include "content/VTLArticle.h"
#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentServices.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLPage.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentStorageUI.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLClassRegistry.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLEditingWebView.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QWebFrame>
#include <cmath>

namespace {

// A dropped text longer than this is no video address: it is refused unread.
constexpr int kDropStringMaximumLength = 4096;
// Each further box placed away from the editor steps down and right from the one before.
constexpr double kDropDetachedPlacementStep = 10;

// Function-local static: it is made on first use and shared by every editor, so setting the lookup
// replaces it for all of them.
VTLPageEditorDropImportServiceLookup& dropImportServiceLookup()
{
    static VTLPageEditorDropImportServiceLookup lookup;
    return lookup;
}

// As long as no presenter is set this is empty, and shouldConvertImageBoxToSlideShow runs the real
// menu.
VTLPageEditorDrops::MenuPresenter& dropMenuPresenter()
{
    static VTLPageEditorDrops::MenuPresenter presenter;
    return presenter;
}

QString dropEditingText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("EditingLocalizable"));
}

const QStringList& dropModelPasteboardTypes()
{
    static const QStringList types{kVTLPasteboardAssetsPBoardType, kVTLPasteboardMagazineItemsPBoardType};
    return types;
}

// The comparison is for the exact class, so a subclass of one of the three does not count as
// something that can go on an empty part of the page. Other classes need an element that accepts
// them.
bool isDropEmptySpaceClass(VTLClassRef cls)
{
    if (!cls)
        return false;
    const VTLClassRegistry& registry = VTLClassRegistry::shared();
    return cls == registry.classNamed(QStringLiteral("VTLTextAsset")) || cls == registry.classNamed(QStringLiteral("VTLImageAsset"))
           || cls == registry.classNamed(QStringLiteral("VTLArticle"));
}

bool isDropArticleClass(VTLClassRef cls)
{
    return cls && cls == VTLClassRegistry::shared().classNamed(QStringLiteral("VTLArticle"));
}

// Both the C++ type and the registered model class have to match, so a null pointer or a model
// that is no content asset answers false.
bool isDroppedImageAsset(const VTLModelObjectPtr& asset)
{
    return asset && dynamic_cast<VTLContentAsset*>(asset.get()) && asset->isKindOf(QStringLiteral("VTLImageAsset"));
}

bool isDroppedTextAsset(const VTLModelObjectPtr& asset)
{
    return asset && dynamic_cast<VTLContentAsset*>(asset.get()) && asset->isKindOf(QStringLiteral("VTLTextAsset"));
}

// A new box for an asset, framed at the origin with the size its kind gets; nullptr for assets
// that make no box (fonts).
std::shared_ptr<VTLContentBox> newDropBoxForAsset(const VTLModelObjectPtr& asset)
{
    std::shared_ptr<VTLContentBox> box;
    QSizeF size;
    if (isDroppedImageAsset(asset)) {
        // An image asset of another C++ type passes an invalid size, for which
        // imageBoxSizeForImageSize answers its full 512 x 384 container.
        const auto* image = dynamic_cast<VTLContentImageAsset*>(asset.get());
        size = VTLPageEditorDrops::imageBoxSizeForImageSize(image ? image->workingImageSize() : QSizeF());
        box = VTLModelObject::create<VTLContentImageBox>();
    } else if (isDroppedTextAsset(asset)) {
        size = QSizeF(200, 320);
        box = VTLModelObject::create<VTLContentTextBox>();
    }
    if (box)
        box->setFrame(QRectF(QPointF(), size));
    return box;
}

// x and y of a frame of the size centred on the point, kept inside the area (right and bottom
// first, then left and top), rounded to whole points.
QRectF dropFrameCenteredAt(const QPointF& point, const QSizeF& size, const QSizeF& area)
{
    // Example: a 200 x 320 box dropped at (700, 50) on a 768 x 1024 page. x is min(568, 600) = 568
    // and y is min(704, -110) = -110, raised to 0, so the frame starts at (568, 0). The outer max
    // comes last on purpose: a box larger than the area gets a negative right or bottom limit and
    // then starts at 0, with its top left visible.
    const double x = std::round(std::max(0.0, std::min(area.width() - size.width(), point.x() - size.width() / 2)));
    const double y = std::round(std::max(0.0, std::min(area.height() - size.height(), point.y() - size.height() / 2)));
    return QRectF(QPointF(x, y), size);
}

// The info holds a bare pointer to the pasteboard, so the caller has to keep the pasteboard for as
// long as the info is used. The location is in page coordinates, not those of the web view.
VTLContentElementDraggingInfo dropDraggingInfo(const VTLPasteboard* pasteboard, const QPointF& pagePoint,
                                               Qt::DropActions sourceOperations)
{
    VTLContentElementDraggingInfo info;
    info.pasteboard = pasteboard;
    info.location = pagePoint;
    info.sourceOperations = sourceOperations;
    return info;
}

} // namespace

void VTLPageEditorSetDropImportServiceLookup(VTLPageEditorDropImportServiceLookup lookup)
{
    dropImportServiceLookup() = std::move(lookup);
}

// Answers null without a document or while no lookup is set; callers take that as "files cannot be
// imported" and go on with the rest of the drop.
std::shared_ptr<VTLPageEditorDropImportService> VTLPageEditorDropImportServiceForDocument(const std::shared_ptr<VTLDocument>& document)
{
    const VTLPageEditorDropImportServiceLookup& lookup = dropImportServiceLookup();
    return document && lookup ? lookup(document) : nullptr;
}

void VTLPageEditorDrops::setMenuPresenter(MenuPresenter presenter)
{
    dropMenuPresenter() = std::move(presenter);
}

VTLPageEditorDrops::VTLPageEditorDrops(VTLPageEditorController& controller) : m_controller(controller) {}

VTLPageEditorDrops::~VTLPageEditorDrops()
{
    *m_alive = false;
}

// ---- Reading a drag

QList<VTLPageEditorDrops::Item> VTLPageEditorDrops::draggedItems(const VTLPasteboard& pasteboard, bool textStandsInForModels)
{
    QList<Item> items;
    // Per entry, so that classes and identifiers stay parallel (entries that name no registered
    // model class are not items).
    for (const QJsonObject& dictionary :
         VTLModelObjectsPBoardManager().readSerializedModelDictionariesFromPasteboard(&pasteboard, dropModelPasteboardTypes())) {
        // Only the class and the identifier are taken from each dictionary; no model object is
        // made here. That keeps the reading fit for a drag that merely hovers, while performDrop
        // reads the full models.
        const VTLKeyValueClass* cls = VTLStorageClassForDictionary(dictionary);
        if (!cls || !cls->isSubclassOf(&VTLModelObject::staticClass()))
            continue;
        items.append(Item{cls->vtlClass(), false, dictionary.value(kVTLModelObjectIdentifierKey).toString()});
    }
    // Text counts only when no model was found, so a drag offering both is treated as its models.
    // dragState passes false here and keeps the presence of text in hasText instead.
    if (items.isEmpty() && textStandsInForModels && pasteboard.hasType(kVTLPasteboardURLPBoardType))
        items.append(Item{nullptr, true, pasteboard.stringForType(kVTLPasteboardURLPBoardType)});
    return items;
}

// The false argument lets unselected elements count too: a drop may go to an element that the user
// has not selected first.
VTLModelObjectPtr VTLPageEditorDrops::elementAt(const QPointF& webViewPoint) const
{
    return m_controller.topmostContentElementAtWebViewPoint(webViewPoint, false);
}

// Null when there is no content provider or when its model is not a page, so each caller has to
// check the result.
std::shared_ptr<VTLPage> VTLPageEditorDrops::shownPage() const
{
    return std::dynamic_pointer_cast<VTLPage>(m_controller.contentProviderModel());
}

// ---- Decisions

int VTLPageEditorDrops::canDropItem(const Item& item, const QPointF& webViewPoint, VTLModelObjectPtr* target)
{
    // The cases are tried in order: an element that accepts the item's class, a widget box for
    // text, then the empty-space classes. An image over a text box that does not accept images
    // therefore still gets "can drop", but without a target, which means a new box. The target
    // tells these outcomes apart for the callers.
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* element = dynamic_cast<VTLContentElement*>(under.get());
    VTLModelObjectPtr found;
    int code = kVTLDropDecisionCannotDrop;
    if (!item.cls && !item.isString) {
        code = kVTLDropDecisionCannotDrop;
    } else if (element && item.cls && element->acceptsAssetClass(item.cls)) {
        found = under;
        // The identifier matters only for elements that refuse duplicates. Example: an image
        // already held by such an element gives "already assigned" with the element as target, so
        // the highlight can mark it.
        code = !element->acceptsDuplicateAssets() && element->hasAssetWithIdentifier(item.identifier) ? kVTLDropDecisionAlreadyAssigned
                                                                                                       : kVTLDropDecisionCanDrop;
    } else if (dynamic_cast<VTLContentWidgetBox*>(element) && item.isString) {
        found = under;
        code = kVTLDropDecisionCanDrop;
    } else if (isDropEmptySpaceClass(item.cls)) {
        code = kVTLDropDecisionCanDrop;
        if (isDropArticleClass(item.cls)) {
            const std::shared_ptr<VTLDocument> document = m_controller.currentDocument();
            VTLModelManager* models = document ? document->modelManager() : nullptr;
            // The article is looked up in the current document by the dragged identifier. An
            // article of another project is normally not found, which leaves `article` null and
            // the decision at "not descendant".
            const auto article = models ? std::dynamic_pointer_cast<VTLModelObject>(models->objectWithIdentifier(item.identifier)) : nullptr;
            const std::shared_ptr<VTLPage> page = shownPage();
            auto* subarticleBox = dynamic_cast<VTLContentSubarticleBox*>(element);
            if (subarticleBox)
                found = under;
            const auto* tree = dynamic_cast<VTLTreeModelObject*>(article.get());
            // The shown page itself and anything below it in the tree pass; an article from
            // elsewhere in the project does not, since a subarticle box shows an article belonging
            // to its page.
            const bool below = article && page && (article == page || (tree && tree->isDescendantOf(page.get())));
            code = below ? kVTLDropDecisionCanDrop : kVTLDropDecisionNotDescendant;
            // This check comes after the descendant check and overrides it: an article that
            // already has a box on the page is refused a second one. The target is kept only if
            // the box under the pointer is the one showing the article; otherwise it is cleared
            // and updateHighlight marks the whole page.
            if (article && page && page->subarticleBoxWithAssociatedArticleIdentifier(article->identifier())) {
                code = kVTLDropDecisionAlreadyAssigned;
                const auto shown = subarticleBox ? subarticleBox->associatedSubarticle() : nullptr;
                found = shown && shown->identifier() == article->identifier() ? under : nullptr;
            }
        }
    }
    // A plain refusal never carries a target, so callers may take a target as an element that the
    // decision is about.
    if (code == kVTLDropDecisionCannotDrop)
        found = nullptr;
    if (target)
        *target = found;
    return code;
}

VTLPageEditorDrops::DragState& VTLPageEditorDrops::dragState(const QMimeData* data)
{
    // The reading is kept per mime data object, because the callbacks ask for it repeatedly during
    // one drag, several times per move. Identity of the pointer is the only test, which is why a
    // new drag has to reset m_drag on entering.
    if (m_drag && m_drag->data == data)
        return *m_drag;
    m_drag = std::make_unique<DragState>();
    DragState& drag = *m_drag;
    drag.data = data;
    drag.pasteboard = VTLPasteboard::pasteboardReadingMimeData(data);
    drag.models = draggedItems(*drag.pasteboard, false);
    const QString first = drag.pasteboard->availableTypeFromArray(
        {kVTLPasteboardAssetsPBoardType, kVTLPasteboardAssetTagPBoardType, kVTLPasteboardMagazineItemsPBoardType});
    // Models decide the drag operation only when the type answered is assets or magazine items. If
    // it is the asset tag type, dragOperation skips the models and leaves the tag to its later
    // step.
    drag.modelsFirst = first == kVTLPasteboardAssetsPBoardType || first == kVTLPasteboardMagazineItemsPBoardType;
    drag.hasText = drag.pasteboard->hasType(kVTLPasteboardURLPBoardType);
    drag.hasTag = drag.pasteboard->hasType(kVTLPasteboardAssetTagPBoardType);
    drag.service = VTLPageEditorDropImportServiceForDocument(m_controller.currentDocument());
    drag.canImport = drag.service && drag.service->canImportFromPasteboard(data);
    return drag;
}

bool VTLPageEditorDrops::dragCanProvideAssetFromAssetClasses(DragState& drag, const QStringList& classNames)
{
    if (!drag.service)
        return false;
    // The answer is remembered per list of class names for the length of the drag, so the service
    // is asked once for each kind of element passed over and not on each move. The names are
    // joined by a line break to form the key; the same names in another order are simply asked for
    // again.
    const QString key = classNames.join(QLatin1Char('\n'));
    const auto known = drag.canProvide.constFind(key);
    if (known != drag.canProvide.constEnd())
        return known.value();
    const bool can = drag.data && drag.service->canProvideAssetFromAssetClasses(classNames, drag.data.data());
    drag.canProvide.insert(key, can);
    return can;
}

Qt::DropAction VTLPageEditorDrops::dragOperation(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations)
{
    const DragState& drag = dragState(data);
    Qt::DropAction operation = Qt::IgnoreAction;
    if (drag.modelsFirst) {
        for (const Item& item : drag.models) {
            VTLModelObjectPtr target;
            // One droppable item is enough for the pointer to show an action, and the first one
            // decides it: link when an element takes the item, copy when a new box would be made.
            // prepareForDrop is stricter and wants all of them.
            if (canDropItem(item, webViewPoint, &target) == kVTLDropDecisionCanDrop) {
                operation = target ? Qt::LinkAction : Qt::CopyAction;
                break;
            }
        }
    }
    // Whether text may go where the pointer is does not depend on the text: it stays unread.
    if (drag.hasText) {
        VTLModelObjectPtr target;
        // This runs even when the models have already given an operation: over a widget box, text
        // turns a copy into a link. Elsewhere the decision is "cannot drop" and the operation
        // stays as it was.
        if (canDropItem(Item{nullptr, true, QString()}, webViewPoint, &target) == kVTLDropDecisionCanDrop && target)
            operation = Qt::LinkAction;
    }
    // From here on each step applies only while nothing has been found: importable files, then
    // asset tags, then whatever the element itself answers for the drag.
    if (operation == Qt::IgnoreAction && drag.canImport)
        operation = Qt::CopyAction;
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* element = dynamic_cast<VTLContentElement*>(under.get());
    if (operation == Qt::IgnoreAction && element && element->shouldAcceptElementTags() && drag.hasTag)
        operation = Qt::LinkAction;
    if (operation == Qt::IgnoreAction && element)
        operation = element->contentElementDraggingOperationForDraggingInfo(
            dropDraggingInfo(drag.pasteboard.get(), m_controller.pagePointFromWebViewPoint(webViewPoint), sourceOperations));
    return operation;
}

bool VTLPageEditorDrops::prepareForDrop(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations)
{
    const DragState& drag = dragState(data);
    const QList<Item>& items = drag.models;
    // Every dragged item must be droppable.
    bool ok = !items.isEmpty();
    // The result starts false for an empty list, so a drag without models relies on the steps
    // below. With two images and one article that may not go here, the article makes the whole
    // list fail, though importable content still lets the drop through.
    for (const Item& item : items)
        ok = ok && canDropItem(item, webViewPoint, nullptr) == kVTLDropDecisionCanDrop;
    if (drag.canImport)
        ok = true;
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* element = dynamic_cast<VTLContentElement*>(under.get());
    if (!ok)
        ok = element && element->shouldAcceptElementTags() && drag.hasTag;
    if (!ok && element)
        ok = element->contentElementDraggingOperationForDraggingInfo(
                 dropDraggingInfo(drag.pasteboard.get(), m_controller.pagePointFromWebViewPoint(webViewPoint), sourceOperations))
             != Qt::IgnoreAction;
    // Text is consulted only for a drag without models, matching performDrop, which reads the text
    // only when no model came with the drop.
    if (!ok && items.isEmpty() && drag.hasText)
        ok = canDropItem(Item{nullptr, true, QString()}, webViewPoint, nullptr) == kVTLDropDecisionCanDrop;
    return ok;
}

// ---- Highlight

QString VTLPageEditorDrops::dropActionTextKey(const VTLModelObjectPtr& element)
{
    return dynamic_cast<VTLContentSlideShowBox*>(element.get()) ? QStringLiteral("DropTargetAddItem")
                                                                 : QStringLiteral("DropTargetAssignText");
}

void VTLPageEditorDrops::updateHighlight(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations)
{
    VTLWebkitEditingUIOverlayView* overlay = m_controller.overlayView();
    if (!overlay)
        return;
    DragState& drag = dragState(data);
    // The whole page content in overlay coordinates, marked when a refusal has no element to point
    // at.
    const QRectF wholeView = m_controller.convertDOMRectToOverlayLayer(QRectF(QPointF(), m_controller.currentWebContentSize()));
    // The frame of an element when the page shows it (the zero rectangle counts as none).
    const auto frameOf = [this](const VTLModelObjectPtr& element) -> std::optional<VTLRect> {
        if (!element || !m_controller.hasSelectableFrameForIdentifier(element->identifier()))
            return std::nullopt;
        const VTLRect frame = m_controller.selectableFrameForIdentifier(element->identifier());
        if (frame.origin.isNull() && frame.size.isNull())
            return std::nullopt;
        return frame;
    };
    const auto converted = [this](const VTLRect& frame) {
        return m_controller.convertDOMRectToOverlayLayer(QRectF(frame.origin, frame.size));
    };

    bool shown = false;
    QRectF highlight;
    double angle = 0;
    QString textKey;
    // Text stands in for models (its decision does not depend on what it says).
    QList<Item> items = drag.models;
    if (items.isEmpty() && drag.hasText)
        items.append(Item{nullptr, true, QString()});
    // The first item that is already assigned, or that has an element with a frame to go to,
    // settles the highlight and ends the loop. An item that may go to empty space shows nothing
    // and lets the loop continue, so a "not descendant" mark set earlier remains.
    for (const Item& item : items) {
        VTLModelObjectPtr target;
        const int code = canDropItem(item, webViewPoint, &target);
        if (code == kVTLDropDecisionNotDescendant) {
            // A later item may still replace it.
            shown = true, highlight = wholeView, angle = 0, textKey = QStringLiteral("CantDropTargetNotDescendant");
            continue;
        }
        if (code == kVTLDropDecisionAlreadyAssigned) {
            const std::optional<VTLRect> frame = frameOf(target);
            shown = true, highlight = frame ? converted(*frame) : wholeView, angle = frame ? frame->angle : 0;
            textKey = QStringLiteral("CantDropTargetAlreadyAssigned");
            break;
        }
        if (code == kVTLDropDecisionCanDrop) {
            if (const std::optional<VTLRect> frame = frameOf(target)) {
                shown = true, highlight = converted(*frame), angle = frame->angle, textKey = dropActionTextKey(target);
                break;
            }
        }
    }
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* element = dynamic_cast<VTLContentElement*>(under.get());
    const std::optional<VTLRect> underFrame = frameOf(under);
    if (!shown && element && underFrame) {
        // The steps below are tried in falling priority and only while nothing is shown: a file
        // import into the element, then a tag, then the element's own idea of the drag. The import
        // step asks the service for the element's accepted classes, so a mere ability to import
        // something does not mark an element that could not use it.
        if (dragCanProvideAssetFromAssetClasses(drag, element->acceptedAssetClasses()))
            shown = true, highlight = converted(*underFrame), angle = underFrame->angle, textKey = QStringLiteral("DropTargetImportText");
    }
    if (!shown && element && underFrame && drag.hasTag && element->shouldAcceptElementTags())
        shown = true, highlight = converted(*underFrame), angle = underFrame->angle, textKey = QStringLiteral("DropTargetSetTagText");
    if (!shown && element) {
        const VTLContentElementDraggingInfo info =
            dropDraggingInfo(drag.pasteboard.get(), m_controller.pagePointFromWebViewPoint(webViewPoint), sourceOperations);
        if (element->contentElementDraggingOperationForDraggingInfo(info) != Qt::IgnoreAction) {
            // An element with its own drag handling supplies outlines in page coordinates, and the
            // first of them is drawn. The early return keeps the rectangle calls at the end from
            // following it.
            const QList<QPolygonF> outlines = element->contentElementDraggingTargetPolygonVerticesForDraggingInfo(info, m_controller.webView());
            if (!outlines.isEmpty() && !outlines.first().isEmpty())
                overlay->setDragAndDropHighlightVertices(m_controller.convertDOMPolygonToOverlayLayer(outlines.first()),
                                                         underFrame ? underFrame->angle : 0,
                                                         dropEditingText(QStringLiteral("DropTargetApplyStyleToBox")));
            return;
        }
    }
    if (shown)
        overlay->setDragAndDropHighlightRectangle(highlight, angle, dropEditingText(textKey));
    else
        overlay->setDragAndDropHighlightRectangle(QRectF(), 0, QString());
}

void VTLPageEditorDrops::clearHighlight()
{
    if (VTLWebkitEditingUIOverlayView* overlay = m_controller.overlayView())
        overlay->setDragAndDropHighlightRectangle(QRectF(), 0, QString());
}

// ---- The web view's callbacks

Qt::DropAction VTLPageEditorDrops::dragCallback(QDropEvent* info)
{
    if (!info || !info->mimeData())
        return Qt::IgnoreAction;
    // Example for the check further down: an image over an accepting box answers a link, and if
    // the source offers only a copy, its proposed action is returned. An ignored drag stays
    // ignored and is never turned into the proposal.
    updateHighlight(info->mimeData(), info->posF(), info->possibleActions());
    const Qt::DropAction operation = dragOperation(info->mimeData(), info->posF(), info->possibleActions());
    // The source decides what it allows: an operation it does not offer becomes its proposal.
    if (operation != Qt::IgnoreAction && !(info->possibleActions() & operation))
        return info->proposedAction();
    return operation;
}

Qt::DropAction VTLPageEditorDrops::editingWebViewDraggingDidEnter(VTLEditingWebView*, QDropEvent* info)
{
    // A new drag: what it offers is read afresh (its data may be the last drag's, changed).
    m_drag.reset();
    return dragCallback(info);
}

Qt::DropAction VTLPageEditorDrops::editingWebViewDraggingDidUpdate(VTLEditingWebView*, QDropEvent* info)
{
    return dragCallback(info);
}

void VTLPageEditorDrops::editingWebViewDraggingDidExit(VTLEditingWebView*, QDropEvent*)
{
    m_drag.reset();
    clearHighlight();
}

void VTLPageEditorDrops::editingWebViewDraggingDidEnd(VTLEditingWebView*, QDropEvent*)
{
    m_drag.reset();
    clearHighlight();
}

bool VTLPageEditorDrops::editingWebViewPrepareForDragOperation(VTLEditingWebView*, QDropEvent* info)
{
    return info && info->mimeData() && prepareForDrop(info->mimeData(), info->posF(), info->possibleActions());
}

bool VTLPageEditorDrops::editingWebViewPerformDragOperation(VTLEditingWebView*, QDropEvent* info)
{
    return info && info->mimeData() && performDrop(info->mimeData(), info->posF(), info->possibleActions());
}

// ---- Performing a drop

void VTLPageEditorDrops::resetDropFields()
{
    // Called before the models of a drop, after them, and before imported files are placed, so
    // each batch asks its own menu question. m_clicked starts true because items that need no menu
    // are assigned without a choice.
    m_contextMenuShown = false;
    m_addedContentElement = false;
    m_replaceImageBoxBySlideShow = false;
    m_clicked = true;
}

void VTLPageEditorDrops::activateWebViewWindow() const
{
    // A drag that began in another window leaves that one in front; this brings the editor's
    // window forward. Without a web view nothing happens.
    if (VTLEditingWebView* webView = m_controller.webView(); webView && webView->window()) {
        webView->window()->raise();
        webView->window()->activateWindow();
    }
}

bool VTLPageEditorDrops::performDrop(const QMimeData* data, const QPointF& webViewPoint, Qt::DropActions sourceOperations)
{
    // Handling an item may open a menu that runs its own event loop, and the editor may be closed
    // meanwhile. The weak pointer then expires, and nothing of this object may be used afterwards.
    const std::weak_ptr<bool> alive = m_alive;
    activateWebViewWindow();
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithMimeData(data);
    const std::shared_ptr<VTLDocument> document = m_controller.currentDocument();
    const VTLModelObjectsPBoardManager reader;
    const QList<VTLModelObjectPtr> models = reader.readModelsFromPasteboard(pasteboard.get(), dropModelPasteboardTypes());
    // The context covers the dropped models and both documents while the items are handled. It has
    // to be ended on each way out, including the early return for an editor that went away.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
        models, models.isEmpty() ? nullptr : models.first()->document(), document);
    resetDropFields();
    bool success = false;
    for (int i = 0; i < models.size(); ++i) {
        const bool handled = handleDroppedItem(models.at(i), webViewPoint);
        if (alive.expired()) {
            if (context)
                context->unsetAsCurrentContext();
            return false;
        }
        // Every item is handled even after one has failed, but the result is true only if all
        // succeeded: true, false, true gives false. The test for i == 0 lets the first item
        // replace the initial false.
        success = (i == 0 || success) && handled;
    }
    if (context)
        context->unsetAsCurrentContext();
    resetDropFields();

    if (const auto service = VTLPageEditorDropImportServiceForDocument(document)) {
        QList<QUrl> urls;
        QSet<QUrl> seen;
        // The service may name a file more than once; the set drops repeats while the list keeps
        // the order in which the files are placed.
        for (const QUrl& url : service->importableFileURLsFromPasteboard(data))
            if (!seen.contains(url)) {
                seen.insert(url);
                urls.append(url);
            }
        if (!urls.isEmpty()) {
            // The service that wrote dropped image data to files imports and removes them.
            const bool imported = handleDroppedFileURLs(service, urls, webViewPoint);
            // `imported` tells only that an import was started, since the boxes are made later.
            // With models in the same drop both parts must have worked; without them the import
            // alone decides.
            success = models.isEmpty() ? imported : success && imported;
        }
    }
    if (!success && models.isEmpty() && pasteboard->hasType(kVTLPasteboardURLPBoardType)) {
        const QString text = pasteboard->stringForType(kVTLPasteboardURLPBoardType);
        success = canDropItem(Item{nullptr, true, text}, webViewPoint, nullptr) == kVTLDropDecisionCanDrop
                  && handleDroppedString(text, webViewPoint);
    }

    // The element is looked up again because the steps above can change what lies under the point,
    // for instance when an image box was replaced by a slide show.
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* element = dynamic_cast<VTLContentElement*>(under.get());
    if (element && element->shouldAcceptElementTags() && pasteboard->hasType(kVTLPasteboardAssetTagPBoardType)) {
        const QList<VTLModelObjectPtr> tags = reader.readModelsFromPasteboard(pasteboard.get(), {kVTLPasteboardAssetTagPBoardType});
        if (!tags.isEmpty()) {
            // The inspector works on the selection, so the element has to be the only selected one
            // before the value is set. Only the first tag is used, as an element takes one
            // identifier here.
            m_controller.deselectAllDomElements();
            m_controller.highlightContentElement(under, m_controller.currentSelectionState());
            // The inspector assigns the tag to the selected element and records the change.
            if (const auto inspector = VTLPageEditorInspectorManagerForDocument(document))
                inspector->setValue(kVTLContentElementAssetTagIdentifierKey, tags.first()->identifier());
            success = true;
        }
    }
    if (element) {
        VTLContentElementDraggingInfo info =
            dropDraggingInfo(pasteboard.get(), m_controller.pagePointFromWebViewPoint(webViewPoint), sourceOperations);
        info.numberOfValidItemsForDrop = int(models.size());
        // The element's handler stands on the left of the "or" so that it runs even when an
        // earlier step has already succeeded.
        success = element->contentElementHandleDragOperationForDraggingInfo(info, m_controller.webView()) || success;
    }
    return success;
}

bool VTLPageEditorDrops::handleDroppedItem(const VTLModelObjectPtr& item, const QPointF& webViewPoint)
{
    // Without an asset library the dropped asset is used as it is. With one, an asset that can
    // neither be found nor imported ends the item as failed, before any box is made for it.
    VTLModelObjectPtr handled = item;
    if (dynamic_cast<VTLContentAsset*>(item.get())) {
        const std::shared_ptr<VTLDocument> document = m_controller.currentDocument();
        if (VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document)) {
            // This project's own asset, else one brought in from the dragged asset's project.
            handled = library->assetForIdentifier(item->identifier());
            if (!handled)
                handled = library->importAsset(item, VTLContentAssetLibraryForDocument(item->document()));
        }
        if (!handled)
            return false;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const bool result = internalHandleDroppedItem(handled, webViewPoint);
    if (!alive.expired())
        activateWebViewWindow();
    return result;
}

bool VTLPageEditorDrops::internalHandleDroppedItem(const VTLModelObjectPtr& item, const QPointF& webViewPoint)
{
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* element = dynamic_cast<VTLContentElement*>(under.get());
    if (dynamic_cast<VTLContentAsset*>(item.get())) {
        // Dropping an asset onto an element that already has it makes another box with the same
        // asset instead of assigning it again.
        if (element && element->hasAsset(item)) {
            const bool added = addContentElementForAsset(item, webViewPoint);
            m_addedContentElement = true;
            return added;
        }
        if (element && element->acceptsAsset(item)) {
            const std::weak_ptr<bool> alive = m_alive;
            VTLModelObjectPtr target = under;
            bool converted = false;
            // Exactly an image box (a slideshow takes the image as one more slide).
            if (under->vtlClass() == VTLContentImageBox::staticClass().vtlClass() && !m_contextMenuShown
                && element->hasAnyAssetExceptDefaultAsset() && shouldConvertImageBoxToSlideShow(webViewPoint)) {
                if (alive.expired())
                    return false;
                if (m_clicked) {
                    // A failed conversion leaves `target` at the image box, which then takes the
                    // new image itself.
                    if (VTLModelObjectPtr slideShow = convertImageToSlideShow(under)) {
                        target = slideShow;
                        converted = true;
                    }
                }
            }
            if (alive.expired())
                return false;
            auto* targetElement = dynamic_cast<VTLContentElement*>(target.get());
            // After a dismissed menu m_clicked is false: nothing is assigned and the hasAsset
            // check at the end answers false. That holds for the remaining items of the drop too,
            // as they are not asked about again.
            if (m_clicked) {
                targetElement->assignAsset(item, QVariantMap{{kVTLContentElementAssignAssetOptionShouldStripFormats, true}});
                if (dynamic_cast<VTLContentTextBox*>(targetElement))
                    m_controller.updateStylesPanel();
            }
            // Only a conversion renames the undo action, so that the menu names the larger change;
            // a plain assignment keeps its own label.
            if (converted)
                if (const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(m_controller.currentDocument()))
                    if (const VTLChangeStreamPtr stream = project->changeStream())
                        stream->updateDefaultActionWithLabel(
                            VTLLocalizedString(QStringLiteral("undoConvertToSlideshow"), QStringLiteral("UndoLocalizable")));
            return targetElement->hasAsset(item);
        }
        const bool added = addContentElementForAsset(item, webViewPoint);
        // Later items of the drop see this flag, which switches the menu from wording about the
        // existing image to wording about creating something.
        m_addedContentElement = true;
        return added;
    }
    if (dynamic_cast<VTLArticle*>(item.get())) {
        const std::shared_ptr<VTLPage> page = shownPage();
        // The page's own child is used rather than the copy read from the pasteboard. An article
        // that the page does not have ends the item as failed.
        const auto subarticle = page ? std::dynamic_pointer_cast<VTLArticle>(page->childForIdentifier(item->identifier())) : nullptr;
        if (!subarticle)
            return false;
        if (auto* box = dynamic_cast<VTLContentSubarticleBox*>(element)) {
            box->setAssociatedSubarticle(subarticle);
            return true;
        }
        const bool added = addSubarticleBox(subarticle, webViewPoint);
        m_addedContentElement = true;
        return added;
    }
    return false;
}

QSizeF VTLPageEditorDrops::imageBoxSizeForImageSize(const QSizeF& imageSize)
{
    const QSizeF container(512, 384);
    // Written as a negated comparison so that a NaN side is caught along with zero and negative
    // ones; infinite sides need the separate test. All of them get the container size, so the
    // division for the ratio never sees them.
    if (!(imageSize.width() > 0 && imageSize.height() > 0) || !std::isfinite(imageSize.width()) || !std::isfinite(imageSize.height()))
        return container;
    return VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, imageSize, container);
}

// The point is converted to page coordinates and the frame is first kept inside the content, then
// cascaded. If a box already has exactly the frame at (100, 100), the new one goes to (110, 110);
// a box of another size there does not count. The cascade comes last, so a stepped frame is not
// fitted to the page again here.
QRectF VTLPageEditorDrops::contentBoxFrameCenteredAtViewPoint(const QPointF& webViewPoint, const QSizeF& size) const
{
    // A second drop at the same point steps off the box the first one made.
    return m_controller.cascadeBoxFrameAgainstExistingBoxFrames(
        dropFrameCenteredAt(m_controller.pagePointFromWebViewPoint(webViewPoint), size, m_controller.currentWebContentSize()));
}

bool VTLPageEditorDrops::addContentElementForAsset(const VTLModelObjectPtr& asset, const QPointF& webViewPoint)
{
    const std::shared_ptr<VTLContentBox> box = newDropBoxForAsset(asset);
    if (!box)
        return false;
    // The box comes with its size at the origin; only its position is worked out here. The element
    // is put on the page first and gets its asset afterwards, the same order as in
    // placeImportedAssetsOnPage.
    box->setFrame(contentBoxFrameCenteredAtViewPoint(webViewPoint, box->frame().size()));
    m_controller.insertContentElement(box);
    box->assignAsset(asset);
    if (dynamic_cast<VTLContentTextBox*>(box.get()))
        m_controller.updateStylesPanel();
    return true;
}

bool VTLPageEditorDrops::addSubarticleBox(const VTLModelObjectPtr& article, const QPointF& webViewPoint)
{
    auto subarticle = std::dynamic_pointer_cast<VTLArticle>(article);
    if (!subarticle)
        return false;
    const std::shared_ptr<VTLDocument> document = m_controller.currentDocument();
    const QSizeF pageSize = VTLPageSizeForPageType(document ? document->selectedPageType() : 0);
    // A page of 768 x 1024 is taller than wide and gets 292 x 400; a landscape or square page gets
    // 400 x 292. Without a document, page type 0 decides.
    const QSizeF size = pageSize.height() > pageSize.width() ? QSizeF(292, 400) : QSizeF(400, 292);
    auto box = VTLModelObject::create<VTLContentSubarticleBox>();
    box->setFrame(contentBoxFrameCenteredAtViewPoint(webViewPoint, size));
    subarticle->setIsSubarticle(true);
    box->setAssociatedSubarticle(subarticle);
    m_controller.insertContentElement(box);
    return true;
}

bool VTLPageEditorDrops::shouldConvertImageBoxToSlideShow(const QPointF& webViewPoint)
{
    // Stays false unless one of the two actions is chosen. A dismissed menu matches neither, so
    // the caller can tell "no choice" from "replace", for both of which this method answers false.
    m_clicked = false;
    const bool firstElement = !m_addedContentElement;
    // The menu lives on the stack without a parent: a web view destroyed while it is open does not
    // delete it a second time.
    QMenu menu;
    QAction* replace = menu.addAction(
        dropEditingText(firstElement ? QStringLiteral("CreateReplaceImageContextMenu") : QStringLiteral("CreateSingleImageContextMenu")));
    QAction* slideShow = menu.addAction(
        dropEditingText(firstElement ? QStringLiteral("CreateAddImageContextMenu") : QStringLiteral("CreateSlideShowContextMenu")));
    VTLEditingWebView* webView = m_controller.webView();
    const QPoint global = webView ? webView->mapToGlobal(webViewPoint.toPoint()) : webViewPoint.toPoint();
    const std::weak_ptr<bool> alive = m_alive;
    // Returns when the menu has closed.
    QAction* chosen = dropMenuPresenter() ? dropMenuPresenter()(menu, global) : menu.exec(global, replace);
    if (alive.expired())
        return false;
    if (chosen == replace) {
        m_clicked = true;
        m_replaceImageBoxBySlideShow = false;
    } else if (chosen == slideShow) {
        m_clicked = true;
        m_replaceImageBoxBySlideShow = true;
    }
    m_contextMenuShown = true;
    return m_replaceImageBoxBySlideShow;
}

VTLModelObjectPtr VTLPageEditorDrops::convertImageToSlideShow(const VTLModelObjectPtr& imageBox)
{
    const auto image = std::dynamic_pointer_cast<VTLContentImageBox>(imageBox);
    const VTLContentSlideShowBox::Ptr slideShow = image ? VTLContentSlideShowBox::slideShowWithContentImageBox(image) : nullptr;
    if (!slideShow)
        return nullptr;
    // With a visible caption the selection is given up before the box is exchanged, the secondary
    // one first and then the primary.
    if (image->value(kVTLInspectorContentImageBoxCaptionsVisibleKey).toBool()) {
        m_controller.secondaryDeselectAllElements();
        m_controller.deselectAllDomElements();
    }
    // A hidden caption keeps the zero frame that marks it hidden.
    if (const std::shared_ptr<VTLContentBox> caption = slideShow->captionBox(); caption && !caption->frame().isNull())
        caption->setFrame(caption->frame().translated(0, 9));
    m_controller.deleteElementWithIdentifier(image->identifier());
    // A running operation may keep the box: then it stays an image box.
    if (m_controller.hasSelectableFrameForIdentifier(image->identifier()))
        return nullptr;
    // The frame is chosen only after the image box has gone from the page. Earlier, that box would
    // still count as occupying its frame and a slide show of the same frame would be moved 10
    // points away from it.
    slideShow->setFrame(m_controller.cascadeBoxFrameAgainstExistingBoxFrames(slideShow->frame()));
    m_controller.insertContentElement(slideShow);
    return slideShow;
}

// ---- Dropped files and text

void VTLPageEditorDropImportService::showImportErrors(const std::shared_ptr<VTLDocument>& document, const QList<VTLError>& errors)
{
    // Does nothing without a storage interface, a document or errors, so callers need not check
    // for an interface first.
    if (const auto ui = VTLDocumentStorageUIInstance(); ui && document && !errors.isEmpty())
        ui->showErrorPanel(*document, nullptr, errors, dropEditingText(QStringLiteral("DropImportErrorTitle")),
                           dropEditingText(QStringLiteral("DropImportErrorHeader")), {});
}

bool VTLPageEditorDrops::handleDroppedFileURLs(const std::shared_ptr<VTLPageEditorDropImportService>& service,
                                               const QList<QUrl>& urls, const QPointF& webViewPoint)
{
    if (urls.isEmpty())
        return false;
    const std::shared_ptr<VTLDocument> document = m_controller.currentDocument();
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    if (!service || !project) {
        activateWebViewWindow();
        return false;
    }
    // Where the drop happened: the boxes land there whatever the editor shows by then.
    const std::weak_ptr<VTLPage> dropPage = shownPage();
    // Converted now, as the page may have been scrolled or changed by the time the files are
    // imported; the web view's point alone would then mean another place.
    const QPointF pagePoint = m_controller.pagePointFromWebViewPoint(webViewPoint);
    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<VTLDocument> weakDocument = document;
    // Counted before the import starts, so that a completion running inside the call already finds
    // its count. If nothing was started, the count is taken back below.
    ++m_pendingFileImports;
    // The completion holds the service strongly, so it is there to clean up its files, but the
    // page and the document only weakly. An import does not keep a closed project in memory: with
    // the page gone the assets are not placed, while the clean-up still happens.
    const int started = service->importFiles(
        urls, project->changeStream(),
        [this, alive, dropPage, pagePoint, webViewPoint, service, weakDocument](const QList<VTLModelObjectPtr>& assets,
                                                                                 const QList<VTLError>& errors) {
            const std::shared_ptr<VTLPage> page = dropPage.lock();
            if (!alive.expired()) {
                --m_pendingFileImports;
                // The editor places the assets itself, with menus and assignment to elements, only
                // while it still shows the page of the drop. If it shows another page, or has
                // gone, the boxes are added straight to the model of the original page.
                if (page && page == shownPage() && m_controller.webView()) {
                    resetDropFields();
                    for (const VTLModelObjectPtr& asset : assets) {
                        internalHandleDroppedItem(asset, webViewPoint);
                        // Placing an image can open the menu again, during which the editor may go
                        // away. The loop stops then, and the lines after it use only what the
                        // completion has captured.
                        if (alive.expired())
                            break;
                    }
                } else if (page) {
                    placeImportedAssetsOnPage(page, assets, pagePoint);
                }
            } else if (page) {
                placeImportedAssetsOnPage(page, assets, pagePoint);
            }
            service->cleanUpPromisedURLs();
            // Every file that failed is named; what was imported is placed all the same.
            if (const std::shared_ptr<VTLDocument> document = weakDocument.lock(); document && !errors.isEmpty())
                service->showImportErrors(document, errors);
        });
    if (started <= 0)
        --m_pendingFileImports;
    activateWebViewWindow();
    return started > 0;
}

void VTLPageEditorDrops::placeImportedAssetsOnPage(const std::shared_ptr<VTLPage>& page, const QList<VTLModelObjectPtr>& assets,
                                                   const QPointF& pagePoint)
{
    // Keep this method to its arguments: the completion calls it also when the editor has gone, so
    // neither members nor the controller may be used. That is why the size comes from the page
    // model and not from the web view's content.
    const QSizeF area(page->value(kVTLPageWidthKey).toDouble(), page->value(kVTLPageHeightKey).toDouble());
    QPointF point = pagePoint;
    for (const VTLModelObjectPtr& asset : assets) {
        const std::shared_ptr<VTLContentBox> box = newDropBoxForAsset(asset);
        if (!box)
            continue;
        box->setFrame(dropFrameCenteredAt(point, box->frame().size(), area));
        page->addContentElement(box);
        box->assignAsset(asset);
        // Two texts dropped at (300, 300) get frames at (200, 140) and (210, 150). An asset
        // without a box, such as a font, is skipped before this line and uses up no step.
        point += QPointF(kDropDetachedPlacementStep, kDropDetachedPlacementStep);
    }
}

bool VTLPageEditorDrops::handleDroppedString(const QString& text, const QPointF& webViewPoint)
{
    const VTLModelObjectPtr under = elementAt(webViewPoint);
    auto* widget = dynamic_cast<VTLContentWidgetBox*>(under.get());
    const QString address = text.trimmed();
    // The length is measured after trimming, so surrounding blanks do not count towards the limit.
    // Text of blanks alone is refused, as is any text when the topmost element is not a widget
    // box.
    const bool taken = widget && !address.isEmpty() && address.size() <= kDropStringMaximumLength;
    // Set as a recorded value under its own undo label, so that the drop can be taken back as one
    // named step.
    if (taken)
        VTLPageEditorSetRecordedValue(widget, kVTLInspectorWidgetDetectVideoURLKey, address, QStringLiteral("undoDropVideoAddress"));
    activateWebViewWindow();
    return taken;
}
