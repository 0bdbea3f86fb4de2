// The flow editor's selection, page script callbacks, hiding, box order and drops.
#include "flow/VTLFlowWebkitEditingViewController.h"

#include "platform/VTLClipView.h"

#include "flow/VTLFlowEditingScrollView.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowLayoutEditing.h"
#include "flow/VTLFlowWebkitContent.h"
#include "model/VTLDocument.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "platform/VTLPasteboard.h"
#include "ui/VTLEvent.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"

#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWebFrame>
#include <cmath>

namespace {

// Connects clicks, commands and drags in the flow page with the flow configuration. Page elements
// are resolved to wrappers, the direct children of the flow root, while the selection, the
// configuration and drag data use the identifier of the box inside the wrapper. Hiding and
// dropping change the configuration, and handleConfigurationChange turns configuration changes
// into new classes and a new order of nodes in the page. The selection list, the overlay's marks
// and the inspector's bindings change together, and the listener hears of it in a later turn.
constexpr int kFlowDraggedIdentifiersMaximumCount = 1000;
// Counted in UTF-16 units, as QString::size does.
constexpr int kFlowDraggedIdentifierMaximumLength = 1000;
// A drag's data bigger than this is not even parsed.
constexpr int kFlowDraggedDataMaximumBytes = 1 << 20;

// A wrapper is known by the prefix of its identifier alone, not by its place in the page.
bool flowIsWrapper(const VTLDOMElement& element)
{
    return element.identifier().startsWith(kVTLFlowWebkitRenderingWrapperDivIdentifierPrefix);
}

// A point of one widget in another's coordinates (siblings too).
QPointF flowMapPoint(const QWidget* from, const QWidget* to, const QPointF& point)
{
    // mapTo needs an ancestor, so the two origins are compared in global coordinates instead. With
    // origins at (120, 80) and (100, 50), the point (5, 5) becomes (25, 35).
    return point + QPointF(from->mapToGlobal(QPoint(0, 0)) - to->mapToGlobal(QPoint(0, 0)));
}

} // namespace

QStringList VTLFlowEditingDraggedIdentifiersFromMimeData(const QMimeData* data)
{
    const QString mime = VTLPasteboard::mimeTypeForType(kVTLPasteboardFlowLayoutStructureItemsPBoardType);
    if (!data || !data->hasFormat(mime))
        return {};
    const QByteArray bytes = data->data(mime);
    if (bytes.size() > kFlowDraggedDataMaximumBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Data that is not valid JSON gives a null document, which is not an array and ends here too.
    if (!document.isArray() || document.array().size() > kFlowDraggedIdentifiersMaximumCount)
        return {};
    QStringList identifiers;
    for (const QJsonValue& value : document.array()) {
        // One bad entry rejects the whole list, so a drag is never carried out for a part of its
        // boxes.
        if (!value.isString() || value.toString().isEmpty() || value.toString().size() > kFlowDraggedIdentifierMaximumLength)
            return {};
        identifiers << value.toString();
    }
    // Order and duplicates are kept as they came. The order matters because handleDrop moves the
    // first one.
    return identifiers;
}

QStringList VTLFlowWebkitEditingViewController::javascriptBridgeExportedSelectors() const
{
    // The strings follow the two methods jsMouseDownOnElement and jsMouseUpOnElement, with one
    // colon for each argument.
    return {QStringLiteral("jsMouseDownOnElement:pageX:pageY:"), QStringLiteral("jsMouseUpOnElement:pageX:pageY:")};
}

QString VTLFlowWebkitEditingViewController::boxIdentifierForDOMElement(const VTLDOMElement& element)
{
    if (element.isNull())
        return {};
    // For a wrapper the box is its first child. When that child is not an element, the result is
    // empty, which callers take as "no box".
    if (flowIsWrapper(element)) {
        const VTLDOMNode child = VTLDOMFirstChild(element);
        return child.isElement() ? VTLDOMElement(child).identifier() : QString();
    }
    return element.identifier();
}

VTLDOMElement VTLFlowWebkitEditingViewController::boxDOMElementForDOMElement(const VTLDOMElement& element)
{
    // The same rule as boxIdentifierForDOMElement, but giving the element. Anything that is not a
    // wrapper, null included, comes back unchanged.
    if (!element.isNull() && flowIsWrapper(element)) {
        const VTLDOMNode child = VTLDOMFirstChild(element);
        return child.isElement() ? VTLDOMElement(child) : VTLDOMElement();
    }
    return element;
}

VTLDOMElement VTLFlowWebkitEditingViewController::elementInWebView(VTLFlowEditingWebView* webView, const QString& identifier) const
{
    // The web view is an argument because page changes are made in several web views, each with a
    // document of its own.
    if (!webView || identifier.isEmpty() || !webView->hasDOMDocument())
        return {};
    return VTLDOMElementForIdentifier(webView->domDocument(), identifier);
}

VTLDOMElement VTLFlowWebkitEditingViewController::flowElementForIdentifier(const QString& identifier) const
{
    // Only children of the flow root count, whatever the page names.
    VTLDOMElement element = elementInWebView(m_webView, identifier);
    // The identifier may name the box or its wrapper. From a box one step up must reach the
    // wrapper, so an element nested deeper in a box is refused below.
    if (!element.isNull() && !flowIsWrapper(element))
        element = element.parentElement();
    if (element.isNull() || !flowIsWrapper(element) || !m_webView)
        return {};
    const VTLDOMElement root = m_webView->flowRootElement();
    // The parent is compared by identifier with the flow root, so a wrapper lying anywhere else in
    // the page gives null.
    return !root.isNull() && element.parentElement().identifier() == root.identifier() ? element : VTLDOMElement();
}

// ---------------------------------------------------------------------------------------------
// Selection

namespace {

// Returns a raw pointer into the object that the holder keeps alive, so the holder must live as
// long as the pointer is used. The result is null when the object is of another type.
VTLPageEditorInspectorManager* flowInspectorOf(const std::shared_ptr<VTLDocument>& document, std::shared_ptr<VTLKeyValueObject>* holder)
{
    *holder = VTLPageEditorInspectorManagerForDocument(document);
    return dynamic_cast<VTLPageEditorInspectorManager*>(holder->get());
}

} // namespace

void VTLFlowWebkitEditingViewController::bindParameters(const QString& identifier)
{
    const VTLModelObjectPtr parameters = m_flowConfiguration ? m_flowConfiguration->parametersForBoxIdentifier(identifier) : nullptr;
    if (!parameters)
        return;
    // The object is remembered under its identifier, so unbinding later releases this very object
    // without asking the configuration again. It is recorded even when no inspector is found.
    m_boundParameters.insert(identifier, parameters);
    std::shared_ptr<VTLKeyValueObject> holder;
    if (VTLPageEditorInspectorManager* inspector = flowInspectorOf(m_document.lock(), &holder))
        inspector->bindModelToInspector(parameters);
}

void VTLFlowWebkitEditingViewController::unbindParameters(const QStringList& identifiers)
{
    QList<VTLModelObjectPtr> unbound;
    for (const QString& identifier : identifiers)
        if (VTLModelObjectPtr parameters = m_boundParameters.take(identifier))
            unbound << parameters;
    std::shared_ptr<VTLKeyValueObject> holder;
    // The inspector is looked up only when something is left to unbind, and gets all the models in
    // one call.
    VTLPageEditorInspectorManager* inspector = unbound.isEmpty() ? nullptr : flowInspectorOf(m_document.lock(), &holder);
    if (inspector)
        inspector->unbindModelsFromCurrentDocument(unbound);
}

void VTLFlowWebkitEditingViewController::selectDOMElement(const VTLDOMElement& element)
{
    const VTLDOMElement box = boxDOMElementForDOMElement(element);
    const QString identifier = box.isNull() ? QString() : box.identifier();
    // A box already selected is left alone, so the list holds no duplicates and no parameters are
    // bound twice. Without an overlay nothing is selected, as the mark could not be shown.
    if (identifier.isEmpty() || m_selectedBoxIdentifiers.contains(identifier) || !m_overlayView)
        return;
    m_overlayView->selectDomElement(box, m_flowConfiguration);
    m_selectedBoxIdentifiers.append(identifier);
    bindParameters(identifier);
    noteSelectionChange();
}

void VTLFlowWebkitEditingViewController::deselectDOMElementByIdentifier(const QString& identifier)
{
    deselectDOMElementsByIdentifiers({identifier});
}

void VTLFlowWebkitEditingViewController::deselectDOMElementsByIdentifiers(const QStringList& identifiers)
{
    // A copy: the list may be the selection, which shrinks below.
    const QStringList going = identifiers;
    QStringList unbound;
    for (const QString& identifier : going) {
        if (identifier.isEmpty())
            continue;
        if (m_overlayView)
            m_overlayView->hideSelectionForIdentifier(identifier);
        // Bound parameters count as well as a place in the list, so a binding cannot outlive the
        // selection.
        if (m_selectedBoxIdentifiers.removeAll(identifier) > 0 || m_boundParameters.contains(identifier))
            unbound << identifier;
    }
    unbindParameters(unbound);
    // Called even when nothing was removed. The delayed comparison in noteSelectionChange keeps
    // that from reaching the listener.
    noteSelectionChange();
}

void VTLFlowWebkitEditingViewController::noteSelectionChange()
{
    // A change is made of several steps (deselect all, select each): the listener hears the end.
    if (m_selectionNoticePending || !m_selectionChanged)
        return;
    m_selectionNoticePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the listener is called, so a selection change made by the listener itself
        // schedules a new notice.
        m_selectionNoticePending = false;
        // The lists are compared with their order. Deselecting a box and selecting it again within
        // one turn ends with the list already told, and nothing is sent.
        if (m_selectedBoxIdentifiers == m_toldSelection || !m_selectionChanged)
            return;
        m_toldSelection = m_selectedBoxIdentifiers;
        m_selectionChanged(m_toldSelection);
    });
}

void VTLFlowWebkitEditingViewController::deselectAllDOMElements()
{
    deselectDOMElementsByIdentifiers(m_selectedBoxIdentifiers);
}

void VTLFlowWebkitEditingViewController::selectAll()
{
    const VTLDOMElement root = m_webView ? m_webView->flowRootElement() : VTLDOMElement();
    // Adds to the present selection. Boxes already selected and children without a box identifier
    // are skipped by selectDOMElement.
    VTLDOMPerformBlockOnChildren(root, [&](const VTLDOMNode& node, bool*) {
        if (node.isElement())
            selectDOMElement(VTLDOMElement(node));
    });
}

void VTLFlowWebkitEditingViewController::selectBoxesWithIdentifiers(const QStringList& identifiers, const QString& scrollToIdentifier)
{
    // The old selection goes first, so the list passed in must not be the selection list itself,
    // which is empty after this line.
    deselectAllDOMElements();
    for (const QString& identifier : identifiers) {
        // Box identifiers come in and wrappers are looked up. A box that the page does not contain
        // is passed over.
        const VTLDOMElement wrapper = elementInWebView(m_webView, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier));
        if (!wrapper.isNull())
            selectDOMElement(wrapper);
    }
    if (!scrollToIdentifier.isEmpty()) {
        // Measured on the page as it is after this turn's changes.
        applyPendingPageUpdates();
        scrollDOMElementToVisible(elementInWebView(m_webView, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(scrollToIdentifier)));
    }
}

void VTLFlowWebkitEditingViewController::scrollDOMElementToVisible(const VTLDOMElement& element)
{
    if (element.isNull() || !m_webView)
        return;
    // The element's middle to the middle of the visible area: inside a scroll view that scrolls,
    // else the web view scrolls its own page.
    const QRectF frame = VTLCSSDOMElementFrame(element);
    if (m_flowScrollView && m_flowScrollView->contentView()) {
        const QRectF shown = visibleDocumentRect();
        // A box that is visible even in part does not move the page.
        if (frame.intersects(shown))
            return;
        // A middle at 1000 with 600 visible scrolls to 700. A middle at 200 would give -100 and is
        // held at 0. The horizontal position stays.
        m_flowScrollView->contentView()->scrollToPoint(QPointF(shown.x(), std::max(0.0, frame.center().y() - shown.height() / 2)));
        return;
    }
    const QRectF shown(m_webView->page()->mainFrame()->scrollPosition(), m_webView->size());
    if (frame.intersects(shown))
        return;
    const int y = int(frame.center().y() - shown.height() / 2);
    m_webView->page()->mainFrame()->setScrollPosition(QPoint(0, std::max(0, y)));
    // The page moved inside the web view while the widgets stayed in place, so the overlay has to
    // be brought up to date here.
    updateOverlayViewExtents();
}

VTLDOMElement VTLFlowWebkitEditingViewController::targetDomElementAtWebViewPoint(const QPointF& point) const
{
    if (!m_webView || !m_webView->mainFrame())
        return {};
    // The point is in the web view's coordinates, while the page's function expects page
    // coordinates.
    const QPointF page = m_webView->htmlPointForViewPoint(point);
    const QVariant answer = m_webView->mainFrame()->evaluateJavaScript(
        QString::asprintf("window['%s'](%.2f, %.2f)", "flowElementAtPoint", page.x(), page.y()));
    // An answer that is not a string, such as undefined, means no element. A string still has to
    // name a child of the flow root.
    return answer.type() == QVariant::String ? flowElementForIdentifier(answer.toString()) : VTLDOMElement();
}

void VTLFlowWebkitEditingViewController::jsMouseDownOnElement(const QString& element, double pageX, double pageY)
{
    const VTLDOMElement flowElement = flowElementForIdentifier(element);
    const QString identifier = boxIdentifierForDOMElement(flowElement);
    // Emptied on each press, so a press on a fixed box or beside the boxes cannot leave an earlier
    // box to be dragged.
    m_mouseDownReorderable.clear();
    // Only a reorderable box is remembered. draggedIdentifiers hands out this list for a drag that
    // began in the page.
    if (!identifier.isEmpty() && VTLDOMElementHasClass(flowElement, kVTLFlowWebkitContentReorderableElementCSSClass))
        m_mouseDownReorderable << identifier;
    m_mouseDownPoint = QPointF(pageX, pageY);
}

void VTLFlowWebkitEditingViewController::jsMouseUpOnElement(const QString& element, double pageX, double pageY)
{
    // A release counts as a click only when it is less than 2 from the press on both axes. From
    // (100, 100), a release at (101.5, 100) is a click and one at (102, 100) is not. The test is
    // written so that infinite or NaN coordinates are refused too.
    if (!std::isfinite(pageX) || !std::isfinite(pageY) || std::abs(pageX - m_mouseDownPoint.x()) >= 2.0 ||
        std::abs(pageY - m_mouseDownPoint.y()) >= 2.0)
        return;
    const VTLDOMElement flowElement = flowElementForIdentifier(element);
    const QString identifier = boxIdentifierForDOMElement(flowElement);
    if (identifier.isEmpty())
        return;
    // Either the key is down now or it was down at the press, as the overlay's mouse down recorded
    // it.
    const bool command = VTLEventCommandKeyIsCurrentlyPressed() || (m_mouseDownModifiers & Qt::ControlModifier);
    // With A, B and C selected, a plain click on B leaves B alone, a command click on B leaves A
    // and C, and a plain click on D leaves only D. A command click on D adds it.
    if (!m_selectedBoxIdentifiers.contains(identifier)) {
        if (!command)
            deselectAllDOMElements();
        selectDOMElement(flowElement);
    } else if (command) {
        deselectDOMElementByIdentifier(identifier);
    } else if (m_selectedBoxIdentifiers.size() >= 2) {
        // The others are taken out instead of selecting afresh, so the clicked box keeps its mark
        // and its bound parameters.
        QStringList others = m_selectedBoxIdentifiers;
        others.removeAll(identifier);
        deselectDOMElementsByIdentifiers(others);
    }
}

// ---------------------------------------------------------------------------------------------
// Hiding

void VTLFlowWebkitEditingViewController::hideDomElements(const QList<VTLDOMElement>& elements)
{
    if (!m_flowConfiguration)
        return;
    QStringList identifiers;
    // Boxes that cannot be reordered cannot be hidden either and are dropped from the list without
    // a word.
    for (const VTLDOMElement& element : elements)
        if (VTLDOMElementHasClass(element, kVTLFlowWebkitContentReorderableElementCSSClass))
            identifiers << boxIdentifierForDOMElement(element);
    // A null QString equals an empty one, so this removes the empty results of wrappers without a
    // box.
    identifiers.removeAll(QString());
    if (identifiers.isEmpty())
        return;
    // The hidden boxes leave the selection together, before their flags report one by one.
    deselectDOMElementsByIdentifiers(identifiers);
    // Only the configuration is changed here. The page gets its classes when the change arrives in
    // handleConfigurationChange.
    VTLFlowLayoutSetBoxesHidden(*m_flowConfiguration, true, identifiers);
}

void VTLFlowWebkitEditingViewController::deleteForward()
{
    QList<VTLDOMElement> wrappers;
    // The wrappers are collected before anything is hidden, because hideDomElements shrinks the
    // selection that this loop reads.
    for (const QString& identifier : m_selectedBoxIdentifiers) {
        const VTLDOMElement wrapper = elementInWebView(m_webView, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier));
        if (!wrapper.isNull())
            wrappers << wrapper;
    }
    hideDomElements(wrappers);
}

void VTLFlowWebkitEditingViewController::hideSupplementalBox()
{
    hideDomElements(targetDomElementsForContextMenu());
}

QList<VTLDOMElement> VTLFlowWebkitEditingViewController::targetDomElementsForContextMenu() const
{
    if (!m_webView || !m_overlayView)
        return {};
    // The menu's point is kept in the overlay's coordinates, but the page is asked with a point of
    // the web view.
    const QPointF point = flowMapPoint(m_overlayView, m_webView, m_overlayView->contextMenuPoint());
    // The box under the menu's point goes before the selection. The selection is used only when
    // the point hits no box.
    if (const VTLDOMElement element = targetDomElementAtWebViewPoint(point); !element.isNull())
        return {element};
    QList<VTLDOMElement> wrappers;
    for (const QString& identifier : m_selectedBoxIdentifiers) {
        const VTLDOMElement wrapper = elementInWebView(m_webView, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier));
        if (!wrapper.isNull())
            wrappers << wrapper;
    }
    return wrappers;
}

bool VTLFlowWebkitEditingViewController::validateAction(const QString& selector) const
{
    // Other selectors are not judged here and count as valid.
    if (selector != QLatin1String("hideSupplementalBox:") && selector != QLatin1String("deleteForward:"))
        return true;
    // A single target that cannot be reordered disables the action for all of them. Without
    // targets the action stays valid, and hiding then does nothing.
    for (const VTLDOMElement& element : targetDomElementsForContextMenu())
        if (!VTLDOMElementHasClass(element, kVTLFlowWebkitContentReorderableElementCSSClass))
            return false;
    return true;
}

bool VTLFlowWebkitEditingViewController::flowWebkitEditingOverlayViewDidRegisterMouseDown(VTLFlowWebkitEditingOverlayView*, QMouseEvent* event)
{
    // Kept for jsMouseUpOnElement, which gets no modifiers from the page and needs those of the
    // press.
    m_mouseDownModifiers = event->modifiers();
    // A press beside the page (outside the web view's document) deselects everything.
    if (!m_webView || !m_webView->rect().contains(flowMapPoint(m_overlayView, m_webView, event->localPos()).toPoint()))
        deselectAllDOMElements();
    return false;
}

bool VTLFlowWebkitEditingViewController::flowWebkitEditingOverlayViewWillShowContextMenuAtPoint(VTLFlowWebkitEditingOverlayView*, const QPointF& point)
{
    if (!m_webView)
        return false;
    const VTLDOMElement element = targetDomElementAtWebViewPoint(flowMapPoint(m_overlayView, m_webView, point));
    if (!element.isNull()) {
        // A menu over a box makes it the only selected one, so the selection shows what the menu
        // will act on.
        deselectAllDOMElements();
        selectDOMElement(element);
        return true;
    }
    // Beside the boxes the selection stays as it is, and the answer is true only if there is one.
    return !m_selectedBoxIdentifiers.isEmpty();
}

bool VTLFlowWebkitEditingViewController::flowWebkitEditingOverlayViewPerformAction(VTLFlowWebkitEditingOverlayView*, const QString& selector)
{
    if (selector == QLatin1String("hideSupplementalBox:"))
        hideSupplementalBox();
    else if (selector == QLatin1String("selectAll:"))
        selectAll();
    else if (selector == QLatin1String("deleteForward:") || selector == QLatin1String("deleteBackward:"))
        deleteForward();
    else
        return false;
    // True says that the selector was known, not that anything changed: hiding with an empty
    // selection gives true as well.
    return true;
}

bool VTLFlowWebkitEditingViewController::flowWebkitEditingOverlayViewValidateAction(VTLFlowWebkitEditingOverlayView*, const QString& selector)
{
    return validateAction(selector);
}

bool VTLFlowWebkitEditingViewController::webViewDoCommandBySelector(VTLEditingWebView*, const QString& selector)
{
    // Only these three are taken over from the web view. Others give false, even
    // "hideSupplementalBox:", which the overlay's handler does know.
    if (selector != QLatin1String("selectAll:") && selector != QLatin1String("deleteForward:") &&
        selector != QLatin1String("deleteBackward:"))
        return false;
    return flowWebkitEditingOverlayViewPerformAction(m_overlayView, selector);
}

// ---------------------------------------------------------------------------------------------
// Following the configuration

void VTLFlowWebkitEditingViewController::handleConfigurationChange(const VTLKeyValueChange& change)
{
    const auto configuration = m_flowConfiguration;
    if (!configuration)
        return;
    // Apart from the chain below, so marking the parameters stale does not keep the same change
    // from being looked at further.
    if (change.key.startsWith(kVTLFlowLayoutArticleConfigurationBoxParametersByIdentifierKey))
        m_parametersByAddressStale = true;
    if (change.key.startsWith(kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey)) {
        // The change only names the box. Whether it is hidden is read from the configuration, so
        // the page follows the present state.
        const QString identifier = change.newValue.toString();
        updateHiddenStatusForContentElement(identifier, configuration->boxIsHiddenForIdentifier(identifier));
    } else if (change.key == kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey + QStringLiteral(".swappedKeys")) {
        const QVariantList keys = change.newValue.toList();
        // A swap names exactly two positions. Anything else is ignored.
        if (keys.size() != 2 || !configuration->boxesByPositionIndex())
            return;
        const QVariantMap positions = configuration->boxesByPositionIndex()->dict();
        // The keys are positions and the values are box identifiers, read from the configuration's
        // present state. Swapping the two nodes gives the same result whichever comes first.
        const QString a = positions.value(keys[0].toString()).toString();
        const QString b = positions.value(keys[1].toString()).toString();
        if (a.isEmpty() || b.isEmpty())
            return;
        swapNodes(a, b);
        selectBoxesWithIdentifiers({a}, a);
    } else if (change.key == kVTLFlowLayoutArticleConfigurationLastMovedIdentifierKey) {
        const QString identifier = change.newValue.toString();
        if (identifier.isEmpty() || configuration->boxPositionForIdentifier(identifier) == kVTLFlowPositionNotFound)
            return;
        // The boxes are put in order before the moved one is selected, since selecting also
        // scrolls to it and has to find its new place.
        relayoutMovableBoxes();
        selectBoxesWithIdentifiers({identifier}, identifier);
    }
}

void VTLFlowWebkitEditingViewController::updateHiddenStatusForContentElement(const QString& identifier, bool hidden)
{
    if (identifier.isEmpty())
        return;
    // Shown at the end of the turn with the other boxes whose flag changed.
    m_pendingHiddenIdentifiers.insert(identifier);
    // The selection is updated at once, while the class in the page waits for the end of the turn.
    // A box that is shown again is not selected.
    if (hidden)
        deselectDOMElementByIdentifier(identifier);
    layOutWebViewsLater();
}

void VTLFlowWebkitEditingViewController::showHiddenStatusForContentElement(VTLFlowEditingWebView* webView, const QString& identifier, bool hidden)
{
    const VTLDOMElement element = elementInWebView(webView, identifier);
    // The identifier is that of the box, but the hidden class belongs on the wrapper, its parent.
    // A parent that is not reorderable is left unchanged.
    const VTLDOMElement wrapper = element.isNull() ? VTLDOMElement() : element.parentElement();
    if (wrapper.isNull() || !VTLDOMElementHasClass(wrapper, kVTLFlowWebkitContentReorderableElementCSSClass))
        return;
    if (hidden)
        VTLDOMElementAddClass(wrapper, kVTLFlowWebkitContentBoxIsHiddenElementCSSClass);
    else
        VTLDOMElementRemoveClass(wrapper, kVTLFlowWebkitContentBoxIsHiddenElementCSSClass);
}

void VTLFlowWebkitEditingViewController::updateHiddenStatusForAllContentElements()
{
    if (!m_flowConfiguration)
        return;
    // Goes over every box of each web view and reads the flags anew, where
    // updateHiddenStatusForContentElement deals with one box.
    modifyWebViews([this](VTLFlowEditingWebView* webView) { showHiddenStatusForAllContentElements(webView); });
    layOutWebViewsLater();
}

void VTLFlowWebkitEditingViewController::showHiddenStatusForAllContentElements(VTLFlowEditingWebView* webView)
{
    const auto configuration = m_flowConfiguration;
    if (!configuration || !webView)
        return;
    VTLDOMPerformBlockOnChildren(webView->flowRootElement(), [&](const VTLDOMNode& node, bool*) {
        if (!node.isElement())
            return;
        const QString identifier = boxIdentifierForDOMElement(VTLDOMElement(node));
        if (identifier.isEmpty())
            return;
        // Only a box whose class is wrong is written: a write restyles the page, and a page just
        // loaded already marks its hidden boxes.
        const bool hidden = configuration->boxIsHiddenForIdentifier(identifier);
        // The class and the flag are compared directly: both set or both unset means that there is
        // nothing to write.
        if (VTLDOMElementHasClass(node, kVTLFlowWebkitContentBoxIsHiddenElementCSSClass) == hidden)
            return;
        if (hidden)
            VTLDOMElementAddClass(node, kVTLFlowWebkitContentBoxIsHiddenElementCSSClass);
        else
            VTLDOMElementRemoveClass(node, kVTLFlowWebkitContentBoxIsHiddenElementCSSClass);
    });
}

void VTLFlowWebkitEditingViewController::swapNodes(const QString& a, const QString& b)
{
    modifyWebViews([&](VTLFlowEditingWebView* webView) {
        // Nodes belong to one document, so both wrappers are looked up anew in each web view. A
        // view that lacks either of them keeps its order.
        const VTLDOMElement first = elementInWebView(webView, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(a));
        const VTLDOMElement second = elementInWebView(webView, VTLFlowWebkitWrapperBoxIdentifierForIdentifier(b));
        if (!first.isNull() && !second.isNull())
            VTLDOMSwapNodes(first, second);
    });
    layOutWebViewsLater();
}

void VTLFlowWebkitEditingViewController::relayoutMovableBoxes()
{
    const auto configuration = m_flowConfiguration;
    if (!configuration)
        return;
    // Read once before the web views are changed, so they all get the same order.
    const auto positions = configuration->sortedBoxPositions();
    modifyWebViews([&](VTLFlowEditingWebView* webView) {
        const VTLDOMElement root = webView->flowRootElement();
        if (root.isNull())
            return;
        // Holds the wrappers by identifier while they are out of the page.
        QHash<QString, VTLDOMNode> movable;
        for (const VTLDOMNode& node : root.childNodes())
            if (node.isElement() && VTLDOMElementHasClass(node, kVTLFlowWebkitContentReorderableElementCSSClass)) {
                movable.insert(VTLDOMElement(node).identifier(), node);
                // All movable boxes are taken out before the first goes back in. Otherwise boxes
                // still in their old places would shift the positions counted below.
                VTLDOMRemoveNode(node);
            }
        // The sorted order fills earlier places first. With a fixed F, B at 0 and A at 2, the root
        // goes from F to B F and then to B F A.
        for (const auto& [position, identifier] : positions) {
            // A position whose box is not in this page gives a null node and is skipped. A wrapper
            // without a position in the configuration is not put back.
            const VTLDOMNode wrapper = movable.value(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier));
            if (!wrapper.isNull())
                VTLDOMInsertNodeAtPosition(root, wrapper, int(std::min<quint64>(position, quint64(INT_MAX))));
        }
    });
    layOutWebViewsLater();
}

// ---------------------------------------------------------------------------------------------
// Drops

QStringList VTLFlowWebkitEditingViewController::draggedIdentifiers(QDropEvent* event) const
{
    if (!event)
        return {};
    // A drag that began in the page moves the box pressed there; its data is not read.
    QObject* source = event->source();
    // The source is null for a drag from another application. A source that is not a widget casts
    // to null, which isAncestorOf answers with false.
    const bool fromPage = source && m_webView && (source == m_webView.data() || m_webView->isAncestorOf(qobject_cast<QWidget*>(source)));
    // The list is empty when the press was not on a reorderable box, and the drop is then refused.
    if (fromPage)
        return m_mouseDownReorderable;
    return VTLFlowEditingDraggedIdentifiersFromMimeData(event->mimeData());
}

VTLDOMElement VTLFlowWebkitEditingViewController::targetForDrop(QDropEvent* event, DropOrder* order) const
{
    if (!m_webView)
        return {};
    const QPointF point = event->posF();
    const VTLDOMElement target = targetDomElementAtWebViewPoint(point);
    if (order && !target.isNull()) {
        // The middle of the target decides. For a box at y 200 and 100 high, a point at 251 means
        // after, while 250 and less means before. Without a target the order is not written, so
        // callers set a value first.
        const QRectF box = VTLCSSDOMElementFrame(target);
        *order = m_webView->htmlPointForViewPoint(point).y() > box.y() + box.height() * 0.5 ? DropAfter : DropBefore;
    }
    return target;
}

void VTLFlowWebkitEditingViewController::showDropTargetLine(const VTLDOMElement& element, DropOrder order)
{
    if (!m_overlayView || !m_webView)
        return;
    const QRectF box = VTLCSSDOMElementFrame(element);
    double y = box.y();
    if (order == DropAfter) {
        const VTLDOMNode next = VTLDOMFindNextSiblingOfNode(element);
        // After a box the line lies on the top of the next one, so "after A" and "before B" show
        // the same line. After the last box it lies just inside the bottom edge: y 300 and a
        // height of 40 give 339.
        y = next.isElement() ? VTLCSSDOMElementFrame(next).y() : box.y() + box.height() - 1.0;
    }
    // The height passes through four systems: page, web view, overlay and the line's layer. Only y
    // matters, so x is 0 throughout.
    const QPointF inView = m_webView->viewPointForHtmlPoint(QPointF(0, y));
    const QPointF inOverlay = flowMapPoint(m_webView, m_overlayView, inView);
    auto layer = std::dynamic_pointer_cast<VTLFlowWebkitDropTargetLayer>(m_overlayView->overlayLayerOfClass(QStringLiteral("VTLFlowWebkitDropTargetLayer")));
    if (layer)
        layer->showDropTargetLineAtLayerAtVerticalLayerPosition(m_overlayView->convertPointToOverlayLayer(QPointF(0, inOverlay.y()), layer.get()).y());
}

void VTLFlowWebkitEditingViewController::hideDropTargetLine()
{
    if (!m_overlayView)
        return;
    if (auto layer = std::dynamic_pointer_cast<VTLFlowWebkitDropTargetLayer>(m_overlayView->overlayLayerOfClass(QStringLiteral("VTLFlowWebkitDropTargetLayer"))))
        layer->hideDropTargetLayer();
}

Qt::DropAction VTLFlowWebkitEditingViewController::dragOperationForDrop(QDropEvent* event)
{
    const QStringList dragged = draggedIdentifiers(event);
    DropOrder order = DropBefore;
    // The page is not asked for a target when nothing usable is being dragged.
    const VTLDOMElement target = dragged.isEmpty() ? VTLDOMElement() : targetForDrop(event, &order);
    const QString targetIdentifier = boxIdentifierForDOMElement(target);
    // A target without a box, or one that is itself being dragged, gives no place to drop.
    if (targetIdentifier.isEmpty() || dragged.contains(targetIdentifier)) {
        hideDropTargetLine();
        return Qt::IgnoreAction;
    }
    // The neighbour on the side of the drop. If that is the dragged box, the drop would leave it
    // where it is: with A before B, dropping B after A changes nothing, so no line is shown and
    // the drop is refused.
    const VTLDOMNode neighbour = order == DropAfter ? VTLDOMFindNextSiblingOfNode(target) : VTLDOMFindPreviousSiblingOfNode(target);
    if (neighbour.isElement() && dragged.contains(VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(VTLDOMElement(neighbour).identifier()))) {
        hideDropTargetLine();
        return Qt::IgnoreAction;
    }
    showDropTargetLine(target, order);
    return Qt::MoveAction;
}

bool VTLFlowWebkitEditingViewController::handleDrop(QDropEvent* event)
{
    const QStringList dragged = draggedIdentifiers(event);
    // The place is judged again for the drop event itself, by the same rules as during the drag.
    // That call may show the line, so it is hidden on both ways out.
    if (dragged.isEmpty() || !m_flowConfiguration || dragOperationForDrop(event) == Qt::IgnoreAction) {
        hideDropTargetLine();
        return false;
    }
    hideDropTargetLine();
    // Only the first box of a drag is moved, even if the data names more.
    const QString moved = dragged.first();
    DropOrder order = DropBefore;
    const VTLDOMElement target = targetForDrop(event, &order);
    // The dragged identifier may come from outside, so the box must be found in this page and have
    // a parent before the configuration is touched.
    const VTLDOMElement element = elementInWebView(m_webView, moved);
    const VTLDOMElement parent = element.isNull() ? VTLDOMElement() : element.parentElement();
    if (target.isNull() || parent.isNull())
        return false;
    // The index is counted in the page as it stands, with the moved box still in its old place.
    const qint64 index = VTLDOMIndexOfChild(target.parentElement(), target);
    if (index < 0)
        return false;
    // A target at index 3 gives position 3 for a drop before it and 4 for a drop after it.
    const quint64 position = quint64(index) + (order == DropAfter ? 1 : 0);
    VTLFlowLayoutMoveAndShowBox(*m_flowConfiguration, moved, position);
    // The reload is optional and runs after the configuration has the new position, so it starts
    // from the new order.
    if (m_structureReload)
        m_structureReload();
    return true;
}

Qt::DropAction VTLFlowWebkitEditingViewController::editingWebViewDraggingDidEnter(VTLEditingWebView*, QDropEvent* info)
{
    return dragOperationForDrop(info);
}

Qt::DropAction VTLFlowWebkitEditingViewController::editingWebViewDraggingDidUpdate(VTLEditingWebView*, QDropEvent* info)
{
    return dragOperationForDrop(info);
}

void VTLFlowWebkitEditingViewController::editingWebViewDraggingDidExit(VTLEditingWebView*, QDropEvent*)
{
    hideDropTargetLine();
}

void VTLFlowWebkitEditingViewController::editingWebViewDraggingDidEnd(VTLEditingWebView*, QDropEvent*)
{
    // Hides the line at the end of a drag as well as on leaving, so it goes away however the drag
    // finishes.
    hideDropTargetLine();
}

bool VTLFlowWebkitEditingViewController::editingWebViewPrepareForDragOperation(VTLEditingWebView*, QDropEvent* info)
{
    // Judged anew from this event and not from the last move, by the same test that handleDrop
    // applies afterwards.
    return dragOperationForDrop(info) != Qt::IgnoreAction;
}

bool VTLFlowWebkitEditingViewController::editingWebViewPerformDragOperation(VTLEditingWebView*, QDropEvent* info)
{
    return handleDrop(info);
}
