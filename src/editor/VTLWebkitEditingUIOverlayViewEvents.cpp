// The overlay view's event routing: mouse, hover, rubber band, keys and the context menu.
#include "editor/VTLWebkitEditingUIOverlayView.h"

#include "editor/VTLEditingSelectionHostLayer.h"
#include "editor/VTLEditingSelectionHostedLayer.h"
#include "editor/VTLEditingSelectionRectangleLayer.h"
#include "editor/VTLEditingSelectionUILayer.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>

namespace {

const QString kEditingStrings = QStringLiteral("EditingLocalizable");
constexpr QChar kDeleteCharacter(0x7F);
constexpr QChar kForwardDeleteCharacter(0xF728);

// The layer as a receiver of mouse events, or nullptr.
VTLEditingSelectionHostedLayer* mouseHandler(VTLLayer* layer)
{
    // A dynamic_cast of a null pointer gives null, so callers may pass the raw pointer of an empty
    // hit or of an expired layer and just test the result.
    auto* hosted = dynamic_cast<VTLEditingSelectionHostedLayer*>(layer);
    return hosted && hosted->handlesMouseEvents() ? hosted : nullptr;
}

// The characters of a key as if no modifier were held (Backspace and Delete as the platform's
// delete and forward-delete characters), so Control or Shift change neither deleting nor held keys.
QString charactersIgnoringModifiers(const QKeyEvent* event)
{
    // Backspace and Delete are tested before the ranges because their Qt key codes lie above
    // 0x01000000 and would otherwise fall through to the text of the event.
    const int key = event->key();
    if (key == Qt::Key_Backspace)
        return QString(kDeleteCharacter);
    if (key == Qt::Key_Delete)
        return QString(kForwardDeleteCharacter);
    // Qt gives Latin letters their upper-case code whatever the Shift state, and Control does not
    // alter it: Control+A yields "A" here, while the event's text would be the control character
    // 0x01. Code that compares letters therefore has to fold the case, as the set of pressed
    // characters does.
    if (key >= 0x20 && key < 0x7F)
        return QString(QChar(key));
    // Qt numbers its special keys from 0x01000000 upwards. The limit keeps arrows, function keys
    // and the like out of this branch; they end at the event's text, which is empty for keys that
    // type nothing.
    if (key > 0x7F && key < 0x01000000)
        return QString(QChar(key));
    return event->text();
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

// The function-local static holds one opener for all overlay views in the process and is built on
// first use, so it can be set before any view exists.
std::function<void()>& hiddenCameraWindowOpener()
{
    static std::function<void()> opener;
    return opener;
}

} // namespace

// Each call replaces the previous opener for all overlay views. An empty function switches the
// feature off, because keyPressEvent tests the opener before calling it.
void VTLWebkitEditingUIOverlayView::setHiddenCameraWindowOpener(std::function<void()> opener)
{
    hiddenCameraWindowOpener() = std::move(opener);
}

bool VTLWebkitEditingUIOverlayView::event(QEvent* event)
{
    // Qt sends ParentChange after the new parent has been set, so parentWidget() is already the
    // new one here, or null when the view has been detached. The controller hears of it before the
    // base class handles the event.
    if (event->type() == QEvent::ParentChange && m_viewController)
        m_viewController->overlayViewWillMoveToSuperview(this, parentWidget());
    return VTLLayerHostWidget::event(event);
}

// ---- Mouse

void VTLWebkitEditingUIOverlayView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_mouseDownClickCount = 1;
    if (event->button() == Qt::LeftButton)
        handleMouseDown(event);
}

void VTLWebkitEditingUIOverlayView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second press of a double click here; it is a press like any other.
    event->accept();
    m_mouseDownClickCount = 2;
    if (event->button() == Qt::LeftButton)
        handleMouseDown(event);
}

// Routes a press in a fixed order: the selection layer under the mouse, then the guides on the
// page, then the controller. If the controller reports true and something is selected, the same
// event runs through this method once more so that the fresh selection layers can start a drag
// with the very press that created them.
void VTLWebkitEditingUIOverlayView::handleMouseDown(QMouseEvent* event)
{
    // The counter lives while the press is being handled: the second dispatch after a selection
    // change is allowed, a third is not.
    const bool outermost = m_countedMouseDown != event;
    if (outermost) {
        m_countedMouseDown = event;
        m_mouseDownCount = 0;
    }
    // A destructor does the clearing because the method returns from many places. Without it, a
    // later event that happens to be built at the same address would be taken for a nested call
    // and inherit the old count.
    struct Reset
    {
        VTLWebkitEditingUIOverlayView* view;
        bool active;
        ~Reset()
        {
            if (active)
                view->m_countedMouseDown = nullptr;
        }
    } reset{this, outermost};
    // Traced for one press: the outer call sees 0 and raises it to 1, the nested call sees 1 and
    // raises it to 2, and a third call sees 2 and returns. This bounds the recursion even if the
    // controller reports true every time.
    if (m_mouseDownCount > 1)
        return;
    ++m_mouseDownCount;

    const QPointF viewPoint = event->localPos();
    const QPointF layerPoint = convertPointToLayer(viewPoint);
    // The shared pointer keeps the hit layer alive to the end of this method, even if a callback
    // below takes it out of the layer tree.
    const VTLLayerPtr hit = m_rootLayer->hitTest(layerPoint);
    m_mouseDownLayerPoint = layerPoint;
    // Qt counts in milliseconds and the double-click-through check gets seconds: 2500 becomes 2.5.
    m_mouseDownTimestamp = double(event->timestamp()) / 1000.0;
    // This value steers the rest of the gesture. 0 means no press is active, 1 a press that has
    // just changed the selection, 2 a press that may still turn out to be a plain click, 3 a drag
    // or a press held by a layer or guide, and 4 a gesture handed on to the web view. Moves and
    // the release branch on it, so each path out of this method has to leave the right one behind.
    m_mouseDownType = 2;
    m_mouseInside = true;
    // Focus is taken before the dispatch, since forwarding the press to the web view moves the
    // focus on to that view. The other way round, the overlay would take it back.
    setFocus(Qt::MouseFocusReason);

    // With Control held the selection layers are passed over, and the press goes straight to the
    // guides and the controller.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        if (VTLEditingSelectionHostedLayer* hosted = mouseHandler(hit.get())) {
            const QPointF point = hit->convertPointFromLayer(layerPoint, hostingLayer().get());
            bool coveredByOther = false;
            // A selection layer can lie over an element that another element covers on the page.
            // Unless the layer claims the point for itself, it gets the press only if the topmost
            // element there is the one it represents, or if there is none. Otherwise the press
            // goes on, so the controller can deal with the covering element.
            if (!hosted->layerCapturesMouseExclusivelyAtPoint(point) && m_viewController) {
                const VTLModelObjectPtr topmost = m_viewController->topmostContentElementAtViewPoint(viewPoint);
                coveredByOther = topmost && topmost->identifier() != hosted->representedIdentifier();
            }
            if (!coveredByOther) {
                // The answer of the layer decides what follows. 1 makes it the drag source but
                // still lets the guides and the controller see the press, 2 makes it the drag
                // source and ends the handling, 3 hands the whole gesture to the web view, and
                // other answers let the press go on without a drag source.
                switch (hosted->mouseDown(point, event)) {
                case 1:
                    m_draggingSourceLayer = hit;
                    break;
                case 2:
                    m_draggingSourceLayer = hit;
                    m_mouseDownType = 3;
                    return;
                case 3:
                    m_mouseDownType = 4;
                    forwardMouseEventToWebView(event, event->type());
                    return;
                default:
                    break;
                }
            }
        }
    }

    // Guides on the page are picked up before the controller sees the press.
    if (checkMouseDownForOverlayLayers(event)) {
        m_mouseDownType = 3;
        return;
    }
    if (!m_viewController)
        return;
    // The order of the two tests matters: the first call may change the selection, and the second
    // looks at the result. An emptied selection has no layers to receive the press, so it is not
    // dispatched again.
    if (m_viewController->mouseDownEventWithLayer(hit.get(), layerPoint, viewPoint)
        && !m_viewController->allSelectionKeys().isEmpty()) {
        // The new selection hosts must exist with their frames before the press reaches them.
        hostingLayer()->layoutIfNeeded();
        handleMouseDown(event);
        // Overwrites whatever the nested pass stored. As the click-through in handleMouseUp needs
        // 2, the click that makes a selection does not also go through it into the element
        // beneath.
        m_mouseDownType = 1;
        handleMouseMoved(event);
    }
}

void VTLWebkitEditingUIOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // A left button held without a recorded press, type 0, counts as hovering, so a drag that this
    // view did not see begin moves nothing.
    if ((event->buttons() & Qt::LeftButton) && m_mouseDownType != 0)
        handleMouseDragged(event);
    else
        handleMouseMoved(event);
}

void VTLWebkitEditingUIOverlayView::handleMouseDragged(QMouseEvent* event)
{
    // A guide that was picked up has precedence over layers and rubber band for the whole drag,
    // wherever the mouse goes.
    if (checkMouseDraggedForOverlayLayers(event))
        return;
    if (m_mouseDownType == 4) {
        forwardMouseEventToWebView(event, QEvent::MouseMove);
        return;
    }
    // From the first move on, the gesture is no longer a click: the release will find 3 instead of
    // 2 and skip the click-through.
    m_mouseDownType = 3;
    const QPointF layerPoint = convertPointToLayer(event->localPos());
    // The source is held weakly, so a layer deleted during the drag gives null here instead of a
    // dangling pointer. While it lives, it receives the drag even when the mouse has left its
    // area.
    const VTLLayerPtr source = m_draggingSourceLayer.lock();
    if (VTLEditingSelectionHostedLayer* hosted = mouseHandler(source.get())) {
        hosted->mouseDidDrag(source->convertPointFromLayer(layerPoint, hostingLayer().get()), event);
        return;
    }
    if (!m_viewController || !m_viewController->allowSelectionRectangle())
        return;
    // normalized() allows dragging in any direction. A press at (100, 80) dragged to (40, 120)
    // first gives width -60 and height 40, and after normalizing a rectangle at (40, 80) of 60 by
    // 40. The band stays in hosting layer coordinates; the controller gets it in view coordinates
    // as well.
    const QRectF band = VTLGeometryIntegralRect(QRectF(m_mouseDownLayerPoint, layerPoint).normalized());
    setRubberBand(band);
    m_viewController->selectElementsInViewRect(convertRectFromLayer(band), band);
}

void VTLWebkitEditingUIOverlayView::setRubberBand(const QRectF& hostingLayerRect)
{
    auto band = std::dynamic_pointer_cast<VTLEditingSelectionRectangleLayer>(
        pageOverlayLayerForClass(QStringLiteral("VTLEditingSelectionRectangleLayer")));
    if (!band)
        return;
    // A rectangle whose width and height are both zero hides the band. It is passed on as an empty
    // QRectF without conversion; handleMouseUp relies on this to clear the band.
    band->setSelectionRectangle(hostingLayerRect.isNull()
                                    ? QRectF()
                                    : band->convertRectFromLayer(hostingLayerRect, hostingLayer().get()));
}

void VTLWebkitEditingUIOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        handleMouseUp(event);
}

void VTLWebkitEditingUIOverlayView::handleMouseUp(QMouseEvent* event)
{
    const QPointF viewPoint = event->localPos();
    const QPointF layerPoint = convertPointToLayer(viewPoint);
    // The border layer hears of each left release first, even when a guide or the web view ends
    // the gesture below.
    if (auto borders = pageOverlayLayerForClass(QStringLiteral("VTLEditingBoxBordersOverlayLayer")))
        borders->handleMouseUpOnLayer(borders->convertPointFromLayer(layerPoint, hostingLayer().get()), event, this);
    if (checkMouseUpForOverlayLayers(event)) {
        m_draggingSourceLayer.reset();
        m_mouseDownType = 0;
        return;
    }

    if (m_mouseDownType == 4) {
        forwardMouseEventToWebView(event, QEvent::MouseButtonRelease);
        m_draggingSourceLayer.reset();
        m_mouseDownType = 0;
        return;
    }

    const VTLLayerPtr source = m_draggingSourceLayer.lock();
    // The layer that took the press also gets the release, even if the mouse is now over another
    // one. Only without a drag source does the layer under the mouse receive it.
    const VTLLayerPtr receiver = source ? source : m_rootLayer->hitTest(layerPoint);
    if (VTLEditingSelectionHostedLayer* hosted = mouseHandler(receiver.get()))
        hosted->mouseUp(receiver->convertPointFromLayer(layerPoint, hostingLayer().get()), event);

    // A drag that ends outside the view counts as leaving it. This has to run while the drag
    // source is still set, since mouseExited compares against it and sends that layer no leave
    // message.
    if (source && !rect().contains(viewPoint.toPoint()))
        mouseExited(event);

    // A click that no layer took may go through the selection into the element beneath.
    if (m_mouseDownType == 2) {
        if (auto* ui = dynamic_cast<VTLEditingSelectionUILayer*>(receiver.get())) {
            // The conditions run from left to right, and handleDoubleClickThroughAtPoint acts on
            // the click. Only afterwards can a missing superlayer show that the selection layer
            // was taken down; hover tracking then forgets it, so handleMouseMoved at the end sends
            // it no leave message.
            auto* host = dynamic_cast<VTLEditingSelectionHostLayer*>(ui->hostingLayer());
            if (host && host->shouldHandleDoubleClickThroughOnEvent(event, m_mouseDownTimestamp)
                && host->handleDoubleClickThroughAtPoint(layerPoint, ui, event)
                && m_previousTrackingLayer.lock() == receiver && !ui->superlayer())
                m_previousTrackingLayer.reset();
        }
    }

    // The source is dropped before handleMouseMoved is called, because that method updates
    // hovering only when no drag source is set.
    m_draggingSourceLayer.reset();
    m_mouseDownType = 0;
    setRubberBand(QRectF());
    handleMouseMoved(event);
}

// Keeps hover tracking in step with the layer under the mouse and then tells the controller. While
// a layer holds a drag, tracking is frozen and only the controller is told.
void VTLWebkitEditingUIOverlayView::handleMouseMoved(QMouseEvent* event)
{
    const QPointF viewPoint = event->localPos();
    const QPointF layerPoint = convertPointToLayer(viewPoint);
    const VTLLayerPtr hit = m_rootLayer->hitTest(layerPoint);
    if (rect().contains(viewPoint.toPoint()))
        m_mouseInside = true;
    if (m_draggingSourceLayer.expired()) {
        const VTLLayerPtr previous = m_previousTrackingLayer.lock();
        const auto pointIn = [&](const VTLLayerPtr& layer) {
            return layer->convertPointFromLayer(layerPoint, hostingLayer().get());
        };
        // Going from layer A to layer B, B is told of the enter first, then A of the leave, and B
        // is stored for the next move. Staying on B sends it a plain move. Layers that take no
        // mouse events are stored as well but receive nothing.
        VTLEditingSelectionHostedLayer* hosted = mouseHandler(hit.get());
        if (hit && hit == previous && hosted)
            hosted->mouseDidMove(pointIn(hit), event);
        else if (hit != previous && hosted)
            hosted->mouseDidEnter(pointIn(hit), event);
        if (previous != hit)
            if (VTLEditingSelectionHostedLayer* left = mouseHandler(previous.get()))
                left->mouseDidLeave(pointIn(previous), event);
        m_previousTrackingLayer = hit;
    }
    if (m_viewController)
        m_viewController->mouseOverEventWithLayer(hit.get(), layerPoint, viewPoint);
}

void VTLWebkitEditingUIOverlayView::leaveEvent(QEvent* event)
{
    VTLLayerHostWidget::leaveEvent(event);
    mouseExited(nullptr);
}

void VTLWebkitEditingUIOverlayView::mouseExited(QMouseEvent* event)
{
    // Qt reports a leave also after a gesture that ended outside, which has been reported already.
    if (!m_mouseInside)
        return;
    m_mouseInside = false;
    const VTLLayerPtr previous = m_previousTrackingLayer.lock();
    const VTLLayerPtr standing = m_draggingSourceLayer.lock();
    if (previous && previous != standing)
        if (VTLEditingSelectionHostedLayer* left = mouseHandler(previous.get())) {
            // A leave reported by Qt brings no mouse event, so the origin of the hosting layer
            // stands in for the position and the layer gets a null event.
            const QPointF layerPoint = event ? convertPointToLayer(event->localPos()) : QPointF();
            left->mouseDidLeave(previous->convertPointFromLayer(layerPoint, hostingLayer().get()), event);
        }
    m_previousTrackingLayer.reset();
    emit mouseExitedView();
}

// Sends the web view a copy of the event in its own coordinates. The type is a parameter so that a
// double click stays one, while drags and releases are sent as plain moves and releases. Without a
// controller or web view the event is dropped.
void VTLWebkitEditingUIOverlayView::forwardMouseEventToWebView(QMouseEvent* event, QEvent::Type type)
{
    VTLEditingWebView* webView = m_viewController ? m_viewController->webView() : nullptr;
    if (!webView)
        return;
    const QPointF local = webView->mapFromGlobal(event->globalPos());
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        webView->setFocus(Qt::MouseFocusReason);
    QMouseEvent forwarded(type, local, event->windowPos(), event->screenPos(), event->button(), event->buttons(),
                          event->modifiers(), Qt::MouseEventSynthesizedByApplication);
    // A QMouseEvent built by hand has the timestamp 0; the web view should see the real time of
    // the gesture.
    forwarded.setTimestamp(event->timestamp());
    QApplication::sendEvent(webView, &forwarded);
}

// ---- Keys

void VTLWebkitEditingUIOverlayView::keyPressEvent(QKeyEvent* event)
{
    if (isModifierKey(event->key())) {
        modifierFlagsDidChange(event->modifiers());
        // Ignoring the event lets Qt offer the modifier key to the parent widget too; the layers
        // have been told already.
        event->ignore();
        return;
    }
    const QString characters = charactersIgnoringModifiers(event);
    // The detector sees each key that has a character. A completed sequence does not use up the
    // key, which is still handled below.
    if (!characters.isEmpty() && m_hiddenKeySequenceDetector.checkCharacter(characters)) {
        if (const auto& opener = hiddenCameraWindowOpener())
            opener();
    }

    // Without characters this is the null character, which matches neither delete character, so
    // keys such as the arrows reach the shortcut tests.
    const QChar first = characters.isEmpty() ? QChar() : characters.at(0);
    bool handled = true;
    if (first == kDeleteCharacter || first == kForwardDeleteCharacter) {
        // Without a controller these branches do nothing, yet the key still counts as handled and
        // does not reach the parent widget.
        if (m_viewController)
            m_viewController->deleteSelection();
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        // The arguments are steps in x and y with y pointing down, so the previous line is (0,
        // -1). matches() includes the modifiers, so Shift with an arrow is no nudge.
        if (m_viewController)
            m_viewController->nudgeCurrentSelection(-1, 0);
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        if (m_viewController)
            m_viewController->nudgeCurrentSelection(1, 0);
    } else if (event->matches(QKeySequence::MoveToPreviousLine)) {
        if (m_viewController)
            m_viewController->nudgeCurrentSelection(0, -1);
    } else if (event->matches(QKeySequence::MoveToNextLine)) {
        if (m_viewController)
            m_viewController->nudgeCurrentSelection(0, 1);
    } else if (event->matches(QKeySequence::SelectAll)) {
        if (m_viewController)
            m_viewController->selectAllElements();
    } else {
        handled = false;
    }
    event->setAccepted(handled);
    // Keys that were not handled are recorded too, since isCharacterPressed asks what is held and
    // not what had an effect. Lower case makes "A" and "a" the same entry.
    if (!characters.isEmpty())
        m_pressedCharacters.insert(characters.toLower());
}

// Answering true tells Qt that Tab has been dealt with, although no focus moves. The overlay keeps
// the focus, and QWidget does not pass a plain Tab on to keyPressEvent.
bool VTLWebkitEditingUIOverlayView::focusNextPrevChild(bool next)
{
    Q_UNUSED(next)
    return true;
}

void VTLWebkitEditingUIOverlayView::keyReleaseEvent(QKeyEvent* event)
{
    if (isModifierKey(event->key())) {
        modifierFlagsDidChange(event->modifiers());
        event->ignore();
        return;
    }
    // A held key repeats as release and press pairs; only the real release ends holding it.
    if (event->isAutoRepeat())
        return;
    // The same mapping as for the press finds the same entry even if the modifiers changed in
    // between: Control+A pressed and released after Control was let go is "a" both times.
    const QString characters = charactersIgnoringModifiers(event);
    if (!characters.isEmpty())
        m_pressedCharacters.remove(characters.toLower());
    event->ignore();
}

bool VTLWebkitEditingUIOverlayView::isCharacterPressed(const QString& character) const
{
    return m_pressedCharacters.contains(character.toLower());
}

// Walks the layer tree from the hosting layer down, telling a layer before its sublayers. The cast
// is used directly instead of mouseHandler, so layers that currently refuse mouse events hear of
// the change as well.
void VTLWebkitEditingUIOverlayView::modifierFlagsDidChange(Qt::KeyboardModifiers modifiers)
{
    const std::function<void(VTLLayer*)> visit = [&](VTLLayer* layer) {
        if (auto* hosted = dynamic_cast<VTLEditingSelectionHostedLayer*>(layer))
            hosted->eventModififierFlagsDidChange(unsigned(modifiers));
        for (const VTLLayerPtr& sublayer : layer->sublayers())
            visit(sublayer.get());
    };
    visit(hostingLayer().get());
}

// ---- Context menu

void VTLWebkitEditingUIOverlayView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (!m_viewController)
        return;
    // The controller can suppress the menu, supply its own, or leave it to the default built from
    // the selection. A supplied menu stays the controller's and is not deleted here; the default
    // one is deleted when exec returns.
    const VTLContextMenuAnswer answer = m_viewController->contextMenuForEvent(event);
    if (answer.kind == VTLContextMenuAnswer::NoMenu)
        return;
    if (answer.kind == VTLContextMenuAnswer::ControllerMenu) {
        if (answer.menu)
            answer.menu->exec(event->globalPos());
        return;
    }
    std::unique_ptr<QMenu> menu(contextMenuForSelectionTarget(m_viewController->selections()));
    menu->exec(event->globalPos());
}

// Builds the default menu, which the caller owns. Each item carries its selector, its tag and the
// selection as it was when the menu was built; validateMenuItem and performMenuItem work from
// these alone, so a new item needs a tag or selector that both understand.
QMenu* VTLWebkitEditingUIOverlayView::contextMenuForSelectionTarget(const QVariantMap& selections)
{
    // The null marker of the platform: no selection is an invalid value, never an empty map.
    const QVariant represented = selections.isEmpty() ? QVariant() : QVariant(selections);
    auto* menu = new QMenu(this);
    const auto addItem = [&](QMenu* into, const QString& titleKey, const QString& selector, int tag) {
        QAction* item = into->addAction(VTLLocalizedString(titleKey, kEditingStrings));
        item->setProperty("vtlAction", selector);
        item->setProperty("vtlTag", tag);
        item->setData(represented);
        connect(item, &QAction::triggered, this, [this, item] { performMenuItem(item); });
        return item;
    };
    // The tags 0 to 3 are enabled unconditionally by validateMenuItem. The tag -1 further down has
    // no case of its own there, so the controller decides by selector.
    addItem(menu, QStringLiteral("BringForward"), QStringLiteral("_sendElementForward:"), 2);
    addItem(menu, QStringLiteral("BringBackward"), QStringLiteral("_sendElementBackward:"), 3);
    addItem(menu, QStringLiteral("SendToFront"), QStringLiteral("_sendElementToFront:"), 0);
    addItem(menu, QStringLiteral("SendToBack"), QStringLiteral("_sendElementToBack:"), 1);
    menu->addSeparator();
    QMenu* align = menu->addMenu(VTLLocalizedString(QStringLiteral("AlignObjectsMenuName"), kEditingStrings));
    addItem(align, QStringLiteral("AlignObjectsMenuNameToLeft"), QStringLiteral("alignElementsLeft:"), -1);
    addItem(align, QStringLiteral("AlignObjectsMenuNameToCenter"), QStringLiteral("alignElementsCenter:"), -1);
    addItem(align, QStringLiteral("AlignObjectsMenuNameToRight"), QStringLiteral("alignElementsRight:"), -1);
    align->addSeparator();
    addItem(align, QStringLiteral("AlignObjectsMenuNameToTop"), QStringLiteral("alignElementsTop:"), -1);
    addItem(align, QStringLiteral("AlignObjectsMenuNameToMiddle"), QStringLiteral("alignElementsMiddle:"), -1);
    addItem(align, QStringLiteral("AlignObjectsMenuNameToBottom"), QStringLiteral("alignElementsBottom:"), -1);
    addItem(menu, QStringLiteral("CutInContextMenu"), QStringLiteral("cut:"), 4);
    addItem(menu, QStringLiteral("CopyInContextMenu"), QStringLiteral("copy:"), 5);
    addItem(menu, QStringLiteral("PasteInContextMenu"), QStringLiteral("paste:"), 6);
    addItem(menu, QStringLiteral("DeleteInContextMenu"), QStringLiteral("_deleteElementWithContextMenu:"), 7);
    menu->addSeparator();
    // Counts over the whole selection: two elements with one assigned asset each make 2 and give
    // the plural title, while 0 and 1 give the singular.
    unsigned assigned = 0;
    if (m_viewController)
        for (const QString& identifier : selections.keys())
            assigned += m_viewController->numberOfAssignedNonDefaultAssetsForIdentifier(identifier);
    addItem(menu,
            assigned > 1 ? QStringLiteral("UnassignAssetsPluralInContextMenu")
                         : QStringLiteral("UnassignAssetsSingularInContextMenu"),
            QStringLiteral("_unassignAssetsWithContextMenu:"), 8);
    menu->addSeparator();
    addItem(menu, QStringLiteral("CopyTextBoxForConnectionInContextMenu"), QStringLiteral("markTextboxForConnection:"), 9);
    addItem(menu, QStringLiteral("PasteTextBoxForConnectionInContextMenu"),
            QStringLiteral("connectTextboxToPreviouslyMarkedBox:"), 10);
    addItem(menu, QStringLiteral("DeleteTextBoxForConnectionInContextMenu"),
            QStringLiteral("disconnectTextboxFromConnectedBoxes:"), 11);

    // Separators and the entry that opens the submenu are left out, so the submenu itself needs a
    // pass of its own.
    const auto validateAll = [this](QMenu* target) {
        for (QAction* item : target->actions())
            if (!item->isSeparator() && !item->menu())
                item->setEnabled(validateMenuItem(item));
    };
    validateAll(menu);
    validateAll(align);
    // The items are checked again each time the menu opens, as the controller's answers may have
    // changed since it was built.
    connect(menu, &QMenu::aboutToShow, menu, [menu, validateAll] { validateAll(menu); });
    connect(align, &QMenu::aboutToShow, align, [align, validateAll] { validateAll(align); });
    return menu;
}

bool VTLWebkitEditingUIOverlayView::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    // An item made without a selection holds an invalid value, which converts to an empty map and
    // so to no identifiers. That disables deleting and unassigning below.
    const QStringList identifiers = item->data().toMap().keys();
    const QString selector = item->property("vtlAction").toString();
    const QVariant tagValue = item->property("vtlTag");
    // An action without the tag property is treated as -1 and left to the controller.
    const int tag = tagValue.isValid() ? tagValue.toInt() : -1;
    bool enabled = false;
    switch (tag) {
    case 0: case 1: case 2: case 3: case 12:
        enabled = true;
        break;
    case 7:
        enabled = !identifiers.isEmpty();
        break;
    case 8:
        // All selected elements have to allow unassigning: one refusal among three disables the
        // item. A missing controller makes the flag false first, and the short circuit then keeps
        // the loop from calling it.
        enabled = !identifiers.isEmpty() && m_viewController;
        for (const QString& identifier : identifiers)
            enabled = enabled && m_viewController->canUnassignAssetsForElementWithIdentifier(identifier);
        break;
    default:
        enabled = m_viewController && m_viewController->validateMenuAction(selector, item);
        break;
    }
    // Selecting all gets a second chance after a refusal: with 5 selectable elements it is enabled
    // at 3 selected and disabled at 5.
    if (!enabled && selector == QLatin1String("selectAll:") && m_viewController) {
        const unsigned selectable = m_viewController->numberOfSelectableElements();
        enabled = selectable != 0 && m_viewController->numberOfSelectedElements() < selectable;
    }
    return enabled;
}

void VTLWebkitEditingUIOverlayView::performMenuItem(QAction* item)
{
    if (!m_viewController)
        return;
    const QString selector = item->property("vtlAction").toString();
    const QStringList identifiers = item->data().toMap().keys();
    // The values are the action numbers that doZIndexActionForCurrentSelection takes. It works on
    // the current selection; the identifiers stored in the item only tell whether there was one
    // when the menu was built.
    static const QHash<QString, int> zOrder{{QStringLiteral("_sendElementToFront:"), 0},
                                            {QStringLiteral("_sendElementToBack:"), 1},
                                            {QStringLiteral("_sendElementForward:"), 2},
                                            {QStringLiteral("_sendElementBackward:"), 3}};
    if (zOrder.contains(selector)) {
        if (!identifiers.isEmpty())
            m_viewController->doZIndexActionForCurrentSelection(zOrder.value(selector));
    } else if (selector == QLatin1String("_deleteElementWithContextMenu:")) {
        // The loop runs over the identifiers stored in the item and not over the live selection,
        // which may shrink while elements are being deleted.
        for (const QString& identifier : identifiers)
            m_viewController->deleteElementWithIdentifier(identifier);
    } else if (selector == QLatin1String("_unassignAssetsWithContextMenu:")) {
        for (const QString& identifier : identifiers)
            m_viewController->unassignAssetsForElementWithIdentifier(identifier);
    } else {
        m_viewController->performMenuAction(selector, item);
    }
}
