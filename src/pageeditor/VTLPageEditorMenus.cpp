// Menu validation of the page editor's own actions, for the menus routed through the command
// router and for the overlay view's context menu alike, and the context menu of running content
// operations (in-place text editing offers its own).
#include "pageeditor/VTLPageEditorController.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "operations/VTLContentOperationStore.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLEditingWebView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// The order is part of the meaning: performMenuCommand passes an action's index to
// alignSelectedElements as the mode, from 0 for alignElementsLeft: to 5 for alignElementsBottom:.
// Reordering the list changes what each command does.
const QStringList& pageEditorAlignActions()
{
    static const QStringList actions{QStringLiteral("alignElementsLeft:"),  QStringLiteral("alignElementsCenter:"),
                                     QStringLiteral("alignElementsRight:"), QStringLiteral("alignElementsTop:"),
                                     QStringLiteral("alignElementsMiddle:"), QStringLiteral("alignElementsBottom:")};
    return actions;
}

} // namespace

const QStringList& VTLPageEditorController::menuCommandActions()
{
    // Built once, at the first call. The align actions are appended from their own list, so one
    // added there appears here as well.
    static const QStringList actions = [] {
        QStringList list{QStringLiteral("copy:"),
                         QStringLiteral("cut:"),
                         QStringLiteral("paste:"),
                         QStringLiteral("delete:"),
                         QStringLiteral("insertTextBox:"),
                         QStringLiteral("markTextboxForConnection:"),
                         QStringLiteral("connectTextboxToPreviouslyMarkedBox:"),
                         QStringLiteral("disconnectTextboxFromConnectedBoxes:")};
        list << pageEditorAlignActions();
        return list;
    }();
    return actions;
}

// Decides from the current selection and pasteboards at each call and keeps no state. An action it
// doesn't know is disabled, and since performMenuCommand asks here first, a new command needs a
// branch in both methods.
bool VTLPageEditorController::isMenuCommandEnabled(const QString& action) const
{
    // Gives null for no selection, for several selected elements, for an identifier without a
    // model and for a box of another class.
    const auto onlySelectedTextBox = [this]() -> VTLContentTextBox* {
        if (m_selections.size() != 1)
            return nullptr;
        return dynamic_cast<VTLContentTextBox*>(modelObjectWithIdentifier(m_selections.front().identifier).get());
    };
    if (action == QLatin1String("copy:") || action == QLatin1String("cut:") || action == QLatin1String("delete:"))
        return !m_selections.empty();
    if (action == QLatin1String("paste:"))
        return VTLModelObjectsPBoardManager().canPasteFromPasteboard(VTLPasteboard::generalPasteboard().get(),
                                                                     kVTLPasteboardContentElementsPBoardType);
    if (action == QLatin1String("insertTextBox:"))
        return true;
    if (action == QLatin1String("markTextboxForConnection:"))
        return onlySelectedTextBox() != nullptr;
    if (action == QLatin1String("connectTextboxToPreviouslyMarkedBox:")) {
        const std::shared_ptr<VTLDocument> document = currentDocument();
        // The mark for connecting is looked up on the document's own pasteboard, whereas paste:
        // asks the general one. Here it is enough that one element is selected; its class is not
        // tested.
        return document && document->pasteBoard()
               && document->pasteBoard()->hasType(kVTLPasteboardTextBoxConnectingPBoardType) && m_selections.size() == 1;
    }
    if (action == QLatin1String("disconnectTextboxFromConnectedBoxes:")) {
        // A link on either side is enough, so the first and the last box of a chain can be
        // disconnected too.
        const VTLContentTextBox* box = onlySelectedTextBox();
        return box && (box->predecessorPath() || box->successorPath());
    }
    // Enabled whatever the selection is. performMenuCommand has no branch for these two and does
    // nothing for them.
    if (action == QLatin1String("_replaceSingleImage:") || action == QLatin1String("_createSlideShow:"))
        return true;
    if (pageEditorAlignActions().contains(action))
        return numberOfSelectedElements() > 1;
    return false;
}

void VTLPageEditorController::performMenuCommand(const QString& action, bool fromContextMenu)
{
    // Tested again at the moment of the call, because the selection or pasteboard may have changed
    // since the menu was validated.
    if (!isMenuCommandEnabled(action))
        return;
    if (action == QLatin1String("copy:")) {
        copy();
    } else if (action == QLatin1String("cut:")) {
        cut();
    } else if (action == QLatin1String("paste:")) {
        // Stays empty for a paste from elsewhere than the context menu, which leaves the position
        // to paste(). For the context menu, the remembered global position becomes a page point: a
        // click at (200, 100) in the web view, with the page scrolled down by 300, gives the
        // centre (200, 400).
        std::optional<QPointF> centre;
        if (fromContextMenu && m_contextMenuGlobalPosition && m_webView)
            centre = pagePointFromWebViewPoint(m_webView->mapFromGlobal(*m_contextMenuGlobalPosition));
        paste(centre);
    } else if (action == QLatin1String("delete:")) {
        deleteSelection();  // Edit > Delete does what the Delete key does
    } else if (action == QLatin1String("insertTextBox:")) {
        insertTextBox();
    } else if (action == QLatin1String("markTextboxForConnection:")) {
        markTextboxForConnection();
    } else if (action == QLatin1String("connectTextboxToPreviouslyMarkedBox:")) {
        connectTextboxToPreviouslyMarkedBox();
    } else if (action == QLatin1String("disconnectTextboxFromConnectedBoxes:")) {
        disconnectTextboxFromConnectedBoxes();
    } else if (const int mode = pageEditorAlignActions().indexOf(action); mode >= 0) {
        // The index found above is the mode, so alignElementsTop: arrives as 3.
        alignSelectedElements(unsigned(mode));
    }
}

bool VTLPageEditorController::validateMenuAction(const QString& selector, QAction* item)
{
    Q_UNUSED(item)
    return isMenuCommandEnabled(selector);
}

void VTLPageEditorController::performMenuAction(const QString& selector, QAction* item)
{
    // The overlay view's context menu is the one menu that sends its items here.
    Q_UNUSED(item)
    performMenuCommand(selector, true);
}

VTLContextMenuAnswer VTLPageEditorController::contextMenuForEvent(QContextMenuEvent* event)
{
    if (!event)
        return {};
    // Stored before any return, since paste: reads it after this method has answered and the event
    // is gone.
    m_contextMenuGlobalPosition = event->globalPos();
    const auto store = VTLContentOperationStore::operationStoreForDocument(currentDocument());
    if (!store)
        return {};
    // Operations expect a mouse event, so the request is recast as a right-button press with the
    // same position and modifiers. It lives on the stack and is valid during this call only.
    QMouseEvent mouse(QEvent::MouseButtonPress, event->pos(), event->globalPos(), Qt::RightButton, Qt::RightButton,
                      event->modifiers());
    // The first active operation that offers a menu wins, and the selection is then left as it is.
    for (const OperationPtr& operation : store->activeOperations())
        if (QMenu* menu = operation->contextMenuForEvent(&mouse))
            return {VTLContextMenuAnswer::ControllerMenu, menu};
    // The selection menu acts on the box that was right-clicked: an unselected one is selected
    // first (as a press would), a selected one keeps the whole selection.
    if (event->reason() == QContextMenuEvent::Mouse) {
        // A menu opened from the keyboard does not get here, as the pointer position says nothing
        // about the intended box then.
        const VTLModelObjectPtr element = topmostContentElementAtViewPoint(event->pos());
        if (element && !isObjectWithIdentifierSelected(element->identifier()))
            mouseDownEventWithLayer(nullptr, event->pos(), event->pos());
    }
    return {};
}
