// Keeping the page editor in step with the model: the table of selectable frames, the DOM of added
// and removed elements, conversions from page coordinates, the highlighted text.
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorClaim.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentIndicatorBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLPage.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLRunloop.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelManager.h"
#include "text/VTLContentCaptionTextBox.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLHighlightedText.h"
#include "ui/VTLEvent.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLWebkitContent.h"

#include <QWebFrame>

namespace {

// A null element counts as having its captions hidden, and so does one whose value is unset.
bool pageEditorCaptionsVisible(const VTLModelObjectPtr& element)
{
    return element && element->value(QStringLiteral("imageCaptionsVisible")).toBool();
}

// The flag is read once from the element at the top of an added or removed tree and passed in for
// each object below it, because the caption itself is not asked.
bool pageEditorIsHiddenCaption(const VTLModelObjectPtr& element, bool captionsVisible)
{
    return !captionsVisible && dynamic_cast<VTLContentCaptionTextBox*>(element.get());
}

} // namespace

// ---- Conversions

QPointF VTLPageEditorController::webViewPointFromViewPoint(const QPointF& viewPoint) const
{
    if (!m_webView || !m_overlayView)
        return viewPoint;
    // Goes through global coordinates because the two widgets need not share an origin. With the
    // overlay 20 points to the right of the web view, (5, 5) in the overlay becomes (25, 5) in the
    // web view.
    return m_webView->mapFromGlobal(m_overlayView->mapToGlobal(QPoint(0, 0))) + viewPoint;
}

QPointF VTLPageEditorController::pagePointFromWebViewPoint(const QPointF& webViewPoint) const
{
    const QWebFrame* frame = m_webView ? m_webView->mainFrame() : nullptr;
    // Page coordinates include what is scrolled away: (10, 40) on a page scrolled down by 300 is
    // (10, 340). Without a frame the point is returned unchanged.
    return frame ? webViewPoint + QPointF(frame->scrollPosition()) : webViewPoint;
}

QSizeF VTLPageEditorController::currentWebContentSize() const
{
    // This is the size of the widget, that is, the visible part, not the extent of the page's
    // content.
    return m_webView ? QSizeF(m_webView->size()) : QSizeF();
}

QRectF VTLPageEditorController::convertDOMRectToOverlayLayer(const QRectF& pageRect) const
{
    if (!m_overlayView)
        return {};
    QRectF viewRect = pageRect;
    if (m_webView) {
        const QWebFrame* frame = m_webView->mainFrame();
        const QPointF scroll = frame ? QPointF(frame->scrollPosition()) : QPointF();
        const QPointF origin = m_overlayView->mapFromGlobal(m_webView->mapToGlobal(QPoint(0, 0)));
        // Reverses the scroll offset and adds the web view's position within the overlay: a page y
        // of 340, scrolled by 300 and with both origins equal, ends at 40. The result is still in
        // view coordinates until the overlay converts it below.
        viewRect.translate(origin - scroll);
    } else {
        viewRect = QRectF();
    }
    return m_overlayView->convertViewRectToRootLayerRect(viewRect);
}

QPolygonF VTLPageEditorController::convertDOMPolygonToOverlayLayer(const QPolygonF& pagePolygon) const
{
    QPolygonF converted;
    if (!m_overlayView || !m_webView)
        return converted;
    const QWebFrame* frame = m_webView->mainFrame();
    const QPointF scroll = frame ? QPointF(frame->scrollPosition()) : QPointF();
    const QPointF origin = m_overlayView->mapFromGlobal(m_webView->mapToGlobal(QPoint(0, 0)));
    // Each point is converted by itself, so a turned polygon keeps its shape instead of growing to
    // its bounding rectangle. Without an overlay or web view the answer is an empty polygon.
    for (const QPointF& point : pagePolygon)
        converted << m_overlayView->convertViewPointToRootLayerPoint(point + origin - scroll);
    return converted;
}

// ---- The table of selectable frames

void VTLPageEditorController::enterSelectableFrame(const VTLModelObjectPtr& element)
{
    // Only content boxes have a frame to select, so other elements are left out of the table.
    auto* box = dynamic_cast<VTLContentBox*>(element.get());
    if (!box)
        return;
    const QString identifier = element->identifier();
    // May be called repeatedly for the same element: the observation is made once, while the frame
    // at the end is refreshed each time. The handler captures a guarded pointer, so it does
    // nothing once the controller is gone.
    if (m_frameObservations.count(identifier) == 0) {
        QPointer<VTLPageEditorController> self(this);
        m_frameObservations.emplace(identifier, element->observe(kVTLContentBoxVtlFrameRectKey,
                                                                 [self, identifier](const VTLKeyValueChange& change) {
                                                                     if (self)
                                                                         self->elementFrameDidChange(identifier,
                                                                                                     VTLRectFromValue(change.newValue));
                                                                 }));
    }
    // The hash holds the frames and this list the order in which boxes were entered, which a hash
    // does not keep. An identifier must be in both or in neither, and in the list just once.
    if (!m_selectableFrames.contains(identifier))
        m_selectableOrder << identifier;
    m_selectableFrames.insert(identifier, box->vtlRectFrame());
}

void VTLPageEditorController::leaveSelectableFrame(const QString& identifier)
{
    // The three stores are cleared together: a leftover observation entry would make
    // enterSelectableFrame treat the box as already observed.
    m_frameObservations.erase(identifier);
    m_selectableFrames.remove(identifier);
    m_selectableOrder.removeAll(identifier);
}

void VTLPageEditorController::elementFrameDidChange(const QString& identifier, const VTLRect& frame)
{
    // Without this test, a late change for a box that has left would put its frame back into the
    // table without a place in the order.
    if (!m_selectableFrames.contains(identifier))
        return;
    // A selection layer that has switched automatic updates off keeps its own frame, but the table
    // below still takes the new one, so later lookups see the model's state.
    if (const HostLayerPtr layer = selectionHostingLayerForIdentifier(identifier))
        if (!layer->disableAutomaticFrameUpdates())
            configureSelectionLayer(layer.get(), frame);
    m_selectableFrames.insert(identifier, frame);
}

// Brings the table in line with the DOM: boxes found there are entered or refreshed, and those no
// longer found leave. Boxes that stay keep their observation and their place in the order, so this
// can run again at any time.
void VTLPageEditorController::initializeOverlayView()
{
    const VTLDOMDocument document = domDocument();
    const QList<VTLDOMElement> typed = document.isNull() ? QList<VTLDOMElement>() : VTLEditorAllVantoloTypedElementsInDocument(document);
    m_selectableFramesMade = true;
    VTLPageEditorClaim claim(contentProvider());
    QSet<QString> met;
    for (const VTLDOMElement& element : typed) {
        const VTLModelObjectPtr model = claim.childForIdentifier(VTLDOMIdentifierForDomElement(element));
        auto* box = dynamic_cast<VTLContentElement*>(model.get());
        // Typed elements in the DOM may have no model in the claimed content, may not be boxes, or
        // may not be selectable; none of these enters the table.
        if (!box || !dynamic_cast<VTLContentBox*>(box) || !box->isSelectableFrame())
            continue;
        enterSelectableFrame(model);
        met.insert(model->identifier());
    }
    // Walks a copy because leaveSelectableFrame removes from the list being read. Without a DOM
    // document nothing was met, so the table ends up empty.
    for (const QString& identifier : QStringList(m_selectableOrder))
        if (!met.contains(identifier))
            leaveSelectableFrame(identifier);
    if (m_overlayView)
        m_overlayView->setContentElementsManager(claim.manager());
}

void VTLPageEditorController::cleanupOverlayView()
{
    cleanupOverlayViewTextHighlights();
    m_frameObservations.clear();
    m_selectableFrames.clear();
    m_selectableOrder.clear();
    if (m_overlayView)
        m_overlayView->setContentElementsManager(nullptr);
}

void VTLPageEditorController::cleanupOverlayViewTextHighlights()
{
    // Sets the value only when there is a highlight to remove, so observers are not told of a
    // change that is none.
    if (auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(currentDocument()))
        if (document->highlightedText())
            document->setHighlightedText(nullptr);
}

void VTLPageEditorController::registerSelfAsObserver(const VTLModelObjectPtr& element)
{
    auto* content = dynamic_cast<VTLContentElement*>(element.get());
    // Without a DOM nothing is entered here; initializeOverlayView fills the table from the DOM
    // when it runs.
    if (!content || !m_webView || !m_webView->hasDOMDocument() || !content->isSelectableFrame())
        return;
    enterSelectableFrame(element);
}

void VTLPageEditorController::deregisterSelfAsObserver(const VTLModelObjectPtr& element)
{
    auto* content = dynamic_cast<VTLContentElement*>(element.get());
    // Entries are removed under the same selectable test by which they were entered, and an
    // element that is not in the table is passed over.
    if (!content || !m_selectableFrames.contains(element->identifier()) || !content->isSelectableFrame())
        return;
    leaveSelectableFrame(element->identifier());
}

// ---- Added and removed elements

bool VTLPageEditorController::isNotificationOfShownPage(const VTLNotification& notification, const QString& documentKey,
                                                       const QString& ownerKey) const
{
    const std::shared_ptr<VTLDocument> current = currentDocument();
    const VTLKeyValueObjectPtr document = VTLObjectFromVariant(notification.userInfo.value(documentKey));
    // The document must match exactly, whereas a missing owner, or no shown page to compare with,
    // lets the notification pass below.
    if (!current || document != current || !notification.object)
        return false;
    // Another page of the same project is not shown here: its elements get no DOM on this page.
    const VTLKeyValueObjectPtr owner = VTLObjectFromVariant(notification.userInfo.value(ownerKey));
    const VTLModelObjectPtr shown = contentProviderModel();
    return !shown || !owner || owner == shown;
}

void VTLPageEditorController::handleDidAddContentElement(const VTLNotification& notification)
{
    if (!isNotificationOfShownPage(notification, VTLDidAddContentElementNotificationDocumentKey,
                                   VTLDidAddContentElementNotificationOwnerKey))
        return;
    // The elements manager posts the element itself as a model object.
    auto* posted = const_cast<VTLModelObject*>(static_cast<const VTLModelObject*>(notification.object));
    // The notification carries a bare pointer; the shared one keeps the element alive until the
    // handler ends.
    const VTLModelObjectPtr element = posted->sharedModelObject();
    if (!element->identifier().isEmpty()) {
        // An empty set means that no pass is waiting yet. Three boxes added in one event put three
        // identifiers in the set but schedule one block.
        const bool first = m_elementIdentifiersScheduledForAddition.isEmpty();
        m_elementIdentifiersScheduledForAddition.insert(element->identifier());
        // All elements added during one event are inserted in one pass, the model complete.
        if (first) {
            // The block runs later and captures the bare controller pointer, so it first checks
            // that the controller still exists.
            const std::weak_ptr<bool> alive = m_alive;
            VTLRunloopScheduleBlockBeforeNextRunloopIteration([this, alive] {
                if (!alive.expired() && *alive.lock())
                    addScheduledContentElements();
            });
        }
    }
    const bool captionsVisible = pageEditorCaptionsVisible(element);
    auto* tree = dynamic_cast<VTLTreeModelObject*>(element.get());
    if (!tree)
        return;
    // The frames are entered at once, ahead of the DOM, so the new boxes are already in the table
    // before the scheduled pass runs. Children are registered along with their parent, apart from
    // captions that are not shown.
    tree->applyBlockToSelfAndChildren(
        [&](const VTLModelObjectPtr& object, bool&) {
            if (dynamic_cast<VTLContentElement*>(object.get()) && !pageEditorIsHiddenCaption(object, captionsVisible))
                registerSelfAsObserver(object);
        },
        true);
}

void VTLPageEditorController::addScheduledContentElements()
{
    const QSet<QString> scheduled = m_elementIdentifiersScheduledForAddition;
    // Emptied before any insertion, so an element added during this pass schedules the next one.
    // It is emptied without a DOM as well: leftover identifiers would make
    // handleDidAddContentElement believe that a pass is still waiting, and none would be scheduled
    // again.
    m_elementIdentifiersScheduledForAddition.clear();
    const VTLDOMDocument document = domDocument();
    const std::shared_ptr<VTLDocument> project = currentDocument();
    if (!document.isNull() && m_webView && !scheduled.isEmpty()) {
        ++m_scheduledInsertionPasses;
        const QVariantMap attributes{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 2},
                                     {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1}};
        // Document order of the page, so that equal z-indexes stack as they will after a reload.
        VTLPageEditorClaim claim(contentProvider());
        // Filled in two steps: first the scheduled elements in the order of the page's tree, then
        // those the walk did not meet, looked up one by one. The set itself has no order that
        // could be used for stacking.
        QList<VTLModelObjectPtr> elements;
        if (claim.manager())
            claim.manager()->applyBlockToChildren(
                [&](const VTLModelObjectPtr& object, bool&) {
                    if (scheduled.contains(object->identifier()))
                        elements << object;
                },
                true);
        QSet<QString> listed;
        for (const VTLModelObjectPtr& element : std::as_const(elements))
            listed.insert(element->identifier());
        // An identifier that no longer leads to a model is dropped here without effect.
        for (const QString& identifier : scheduled)
            if (!listed.contains(identifier))
                if (VTLModelObjectPtr model = modelObjectWithIdentifier(identifier))
                    elements << model;
        for (const VTLModelObjectPtr& model : elements) {
            auto* emitting = dynamic_cast<VTLWebkitHTMLEmittingNode*>(model.get());
            // Asked again for each element, after the earlier ones have been inserted, so a child
            // whose markup came with its parent is not inserted twice.
            if (!emitting || !VTLDOMElementForIdentifier(document, model->identifier()).isNull())
                continue;
            // Slideshow indicators get DOM only while their main box shows them. An indicator
            // without a main box is skipped too.
            if (auto* indicator = dynamic_cast<VTLContentIndicatorBox*>(model.get())) {
                const VTLModelObjectPtr main = indicator->mainBox();
                if (!main || !main->value(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey).toBool())
                    continue;
            }
            m_webView->addDomElementsAndStylesFromDictionary(emitting->vtlEmittedDomNodesAndStylesForDocument(document, attributes));
        }
    }
    // The page changed beneath a pointer that may not have moved, so no mouse event would refresh
    // the icon.
    if (m_webView)
        updateInteractionIconOverlayLayerForWebViewPosition(VTLEventCurrentMousePositonInView(m_webView));
}

void VTLPageEditorController::handleDidRemoveContentElement(const VTLNotification& notification)
{
    if (!isNotificationOfShownPage(notification, VTLDidRemoveContentElementNotificationDocumentKey,
                                   VTLDidRemoveContentElementNotificationOwnerKey))
        return;
    auto* posted = const_cast<VTLModelObject*>(static_cast<const VTLModelObject*>(notification.object));
    const VTLModelObjectPtr element = posted->sharedModelObject();
    // The selection is released while the element still has its DOM and its entry in the table;
    // both are removed further down.
    deselectDomElementWithId(element->identifier());
    // An element added and removed within one event must not be inserted by the waiting pass. If
    // this empties the set, a further addition schedules a second block; the first block to run
    // takes everything and the second finds nothing to insert.
    m_elementIdentifiersScheduledForAddition.remove(element->identifier());
    const bool captionsVisible = pageEditorCaptionsVisible(element);
    const bool hasDOM = m_webView && m_webView->hasDOMDocument();
    if (auto* tree = dynamic_cast<VTLTreeModelObject*>(element.get()))
        tree->applyBlockToSelfAndChildren(
            [&](const VTLModelObjectPtr& object, bool&) {
                // Removes the DOM of every object in the tree, hidden captions included, while the
                // table below is touched only for elements that handleDidAddContentElement would
                // have registered.
                if (hasDOM)
                    m_webView->removeDOMAndCssForIdentifier(object->identifier());
                if (dynamic_cast<VTLContentElement*>(object.get()) && !pageEditorIsHiddenCaption(object, captionsVisible))
                    deregisterSelfAsObserver(object);
            },
            true);
    if (m_webView)
        updateInteractionIconOverlayLayerForWebViewPosition(VTLEventCurrentMousePositonInView(m_webView));
}

// ---- Inserting by command

void VTLPageEditorController::insertContentElement(const VTLModelObjectPtr& element, bool preserveSelection)
{
    // Only a page takes elements this way; with other content nothing is inserted and the window
    // is not raised.
    auto page = std::dynamic_pointer_cast<VTLPage>(contentProviderModel());
    if (!element || !page)
        return;
    if (m_webView && m_webView->window()) {
        m_webView->window()->raise();
        m_webView->window()->activateWindow();
    }
    page->addContentElement(element);
    // An element that is not a box is still added to the page, but the selection remains as it
    // was.
    if (!dynamic_cast<VTLContentBox*>(element.get()))
        return;
    // With preserveSelection the new box joins the present selection; otherwise it replaces it and
    // the overlay takes the keyboard focus.
    if (!preserveSelection) {
        deselectAllDomElements();
        if (m_overlayView)
            m_overlayView->setFocus(Qt::OtherFocusReason);
    }
    highlightDomElementWithIdentifier(element->identifier(), currentSelectionState());
}

QList<VTLModelObjectPtr> VTLPageEditorController::contentElementsOverlappingContentElement(const VTLModelObjectPtr& element)
{
    auto* box = dynamic_cast<VTLContentBox*>(element.get());
    if (!box)
        return {};
    // Frames come from the table rather than from the models. An element that is not in the table
    // is compared with a zero rectangle.
    const VTLRect frame = m_selectableFrames.value(element->identifier(), VTLRectZero);
    QList<std::shared_ptr<VTLContentBox>> found;
    VTLPageEditorClaim claim(contentProvider());
    for (const QString& identifier : std::as_const(m_selectableOrder)) {
        if (identifier == element->identifier())
            continue;
        auto other = std::dynamic_pointer_cast<VTLContentBox>(claim.childForIdentifier(identifier));
        // Boxes at the same z-index count as well, so the result holds what lies at or above the
        // element's level, not what is below it.
        if (other && other->zIndex() >= box->zIndex() && VTLRectIntersectsRect(m_selectableFrames.value(identifier), frame))
            found << other;
    }
    // A stable sort keeps the table's order among equals: boxes A, B and C with z-indexes 3, 1 and
    // 3 come out as B, A, C, lowest first.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->zIndex() < b->zIndex(); });
    QList<VTLModelObjectPtr> result;
    for (const auto& other : found)
        result << other;
    return result;
}

void VTLPageEditorController::iterateOverContentElementsOfClass(const VTLKeyValueClass& cls,
                                                                const std::function<void(const VTLModelObjectPtr&)>& block)
{
    if (!block)
        return;
    VTLPageEditorClaim claim(contentProvider());
    // Walks a copy, so the block may add or remove boxes. One that left the content meanwhile
    // gives no model and is skipped.
    for (const QString& identifier : QStringList(m_selectableOrder))
        if (const VTLModelObjectPtr model = claim.childForIdentifier(identifier))
            if (model->isKindOf(cls))
                block(model);
}

// ---- The highlighted text

void VTLPageEditorController::highlightTextDidChange(const VTLKeyValueObjectPtr& highlightObject)
{
    if (!m_overlayView)
        return;
    // Null, or an object of another class, is the way to clear: no polygons are collected, and the
    // empty list at the end replaces the former ones.
    auto* highlight = dynamic_cast<VTLHighlightedText*>(highlightObject.get());
    QList<QPolygonF> polygons;
    const VTLDOMDocument document = domDocument();
    if (highlight && !document.isNull()) {
        VTLPageEditorClaim claim(contentProvider());
        for (const QString& identifier : QStringList(m_selectableOrder)) {
            auto box = std::dynamic_pointer_cast<VTLContentTextBox>(claim.childForIdentifier(identifier));
            // Boxes are matched by the identity of their text asset, so a text that runs through
            // several boxes is measured in each of them.
            if (!box || !box->textAsset() || box->textAsset() != highlight->textAsset())
                continue;
            const VTLDOMElement element = VTLDOMElementForIdentifier(document, identifier);
            if (element.isNull())
                continue;
            // Measured on an unrotated, invisible copy laid out like the box itself: it keeps the
            // box's id, so the box's rules place it, for as long as the measurement takes.
            const VTLDOMNode copy = VTLDOMCloneNode(element);
            VTLCSSSetStylePropertiesForElement(copy, {{QStringLiteral("transform"), QStringLiteral("none")},
                                                      {QStringLiteral("visibility"), QStringLiteral("hidden")}});
            // The copy has to be in the document to be laid out, and under the same parent so that
            // it is placed like the original.
            VTLDOMAppendNode(element.parentNode(), copy);
            // The highlighted ranges count from the start of the whole text, the box's content
            // from its own first character. In a box that starts at 500, a range at 520 begins 20
            // characters in. A box without a known start counts from 0.
            const qint64 base = box->textRange().location == VTLNotFound ? 0 : qint64(box->textRange().location);
            const QList<VTLVertexList> lists =
                VTLDOMPolygonVerticesListsForTextRangesInContainerWithWhitespaceTrimming(copy, base, highlight->textRanges(), true);
            // Taken out before anything else looks up the identifier, which two nodes share until
            // now.
            VTLDOMRemoveNode(copy);
            const VTLRect frame = box->vtlRectFrame();
            for (const VTLVertexList& list : lists) {
                // Polygons of the unrotated copy turn with their box about its centre.
                QTransform turn;
                // The calls apply to a point in reverse order: centre to origin, turn, and back.
                // For a frame at (100, 100) of size 200 by 100 the centre is (200, 150), and a
                // quarter turn takes (300, 150) to (200, 250).
                const QPointF centre = QRectF(frame.origin, frame.size).center();
                turn.translate(centre.x(), centre.y());
                turn.rotateRadians(frame.angle);
                turn.translate(-centre.x(), -centre.y());
                // Turned first, in page coordinates where the centre was computed, and converted
                // to the overlay afterwards.
                polygons << convertDOMPolygonToOverlayLayer(turn.map(list));
            }
        }
    }
    // Replaces all polygons in one call, after all boxes have been measured.
    m_overlayView->setTextHighlightVertexLists(polygons);
}
