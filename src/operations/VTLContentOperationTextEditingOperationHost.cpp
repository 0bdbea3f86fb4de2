/*
 * Carries out what the editing units ask for by forwarding each request to one text editing
 * operation, its text boxes, the shared font manager or the application. Boxes are looked up by
 * their page container on each call, so the adapter holds no state but a reference. Order matters
 * around undo steps: closing one may end the operation, so the paste code asks textEditingHasEnded
 * after textEditingWillInsert before it touches the page. A colour drag spans many calls, so an
 * event filter on the application object watches for its end.
 */
#include "operations/VTLContentOperationTextEditingOperationHost.h"

#include "operations/VTLContentOperationTextEditing.h"
#include "operations/VTLContentOperationTextEditingPaste.h"

#include "graphics/VTLFontManager.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>

namespace {

const QString kOperationHostTextContentKey = QStringLiteral("textContent");

// The operation's address in hexadecimal makes the name unique among living operations: one at
// 0x1f40 gives VTLTextEditingColorDragEnd_1f40. A later colour of the same drag finds the filter
// by this name.
QString operationHostColorDragEndName(const VTLContentOperationTextEditing& operation)
{
    return QStringLiteral("VTLTextEditingColorDragEnd_%1").arg(quintptr(&operation), 0, 16);
}

// Closes the colour step a drag in the colour panel grouped once the left button is let go (or the
// operation has gone), then removes itself. Lives on the application object.
class OperationHostColorDragEnd : public QObject
{
public:
    // The weak pointer lets the operation die while a drag is pending. The application object as
    // parent is what findChild searches, and it owns the filter until deleteLater runs.
    explicit OperationHostColorDragEnd(VTLContentOperationTextEditing& operation)
        : QObject(qApp), m_operation(operation.weak_from_this())
    {
        setObjectName(operationHostColorDragEndName(operation));
        // Installed on the application, the filter sees the release whichever widget receives it.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        (void)watched;
        // The type is tested first because the cast is valid only for mouse events. Releases of
        // other buttons leave the filter waiting.
        if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        // Removed at once, since deleteLater acts only later: a second release in between would
        // queue a second closing.
        qApp->removeEventFilter(this);
        deleteLater();
        // The release still goes to the panel (its last colour); the step closes after it.
        const std::weak_ptr<VTLContentOperation> weak = m_operation;
        // Only the weak pointer is captured, as the filter itself may be deleted before the queued
        // call runs.
        QMetaObject::invokeMethod(qApp, [weak] {
            const auto operation = std::dynamic_pointer_cast<VTLContentOperationTextEditing>(weak.lock());
            if (operation && operation->state() == VTLContentOperation::Begun && !operation->isObservingAppInteractionEnd())
                operation->checkAndPushCoalescedUndoTaskImmediately();
        }, Qt::QueuedConnection);
        return false;
    }

private:
    std::weak_ptr<VTLContentOperation> m_operation;
};

} // namespace

VTLEditingWebView* VTLTextEditingOperationHost::textEditingWebView() const
{
    return m_operation.editingView();
}

VTLDOMRange VTLTextEditingOperationHost::textEditingSelectedDOMRange() const
{
    return m_operation.selectedDOMRange();
}

// The affinity is ignored, and without a view the selection stays as it is.
void VTLTextEditingOperationHost::textEditingSelectDOMRange(const VTLDOMRange& range, VTLTextEditingSelectionAffinity)
{
    if (VTLEditingWebView* view = m_operation.editingView())
        view->setSelectedDOMRange(range);
}

QList<VTLDOMElement> VTLTextEditingOperationHost::textEditingContainers() const
{
    return m_operation.affectedTextNodes().values();
}

// Text and format list come from the asset, the range and neighbour paths from the box. Without a
// box, an asset or a `state` the result is false and nothing is written.
bool VTLTextEditingOperationHost::textEditingBoxState(const VTLDOMElement& container, VTLTextEditingBoxState* state) const
{
    const std::shared_ptr<VTLContentTextBox> box = m_operation.textBoxForTextNode(container);
    const VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
    if (!asset || !state)
        return false;
    state->chainText = asset->textContent();
    state->list = asset->textFormatList();
    state->textRange = box->textRange();
    state->predecessorPath = box->predecessorPath();
    state->successorPath = box->successorPath();
    return true;
}

void VTLTextEditingOperationHost::textEditingDispatchDidChange()
{
    m_operation.dispatchWebViewDidChange(m_operation.editingView());
}

bool VTLTextEditingOperationHost::textEditingBringModelUpToDate()
{
    // A false result is also remembered on the operation. A later true result does not clear that
    // flag here.
    const bool here = m_operation.bringModelUpToDateWithTyping();
    if (!here)
        m_operation.m_editingMovedOnBeforeCommand = true;
    return here;
}

void VTLTextEditingOperationHost::textEditingBeep()
{
    m_operation.noteRefusedCommand();
    QApplication::beep();
}

bool VTLTextEditingOperationHost::textEditingPasteParagraphsIntoModel(const VTLHTMLPasteParagraphs& paragraphs)
{
    return m_operation.pasteParagraphsIntoModel(paragraphs);
}

void VTLTextEditingOperationHost::textEditingAlertPasteTooLarge(qsizetype characters, qsizetype lines)
{
    VTLEditingWebView* view = m_operation.editingView();
    // The wording depends on `lines`: 2,500,000 characters with 0 lines gets the text about
    // characters, 5,000 characters in 120,000 lines the one about paragraphs and line breaks.
    auto* alert = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("VTLTextEditing", "Paste"),
                                  VTLTextEditingPasteTooLargeMessage(characters, lines), QMessageBox::Ok,
                                  view ? view->window() : nullptr);
    alert->setObjectName(kVTLTextEditingPasteTooLargeAlertName);
    // Nothing keeps the pointer, so closing the alert has to free it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();  // no nested event loop: the editor runs on while it is shown
}

void VTLTextEditingOperationHost::textEditingBreakTypingStep()
{
    m_operation.pushCoalescedUndoBreakingActionImmediately();
}

void VTLTextEditingOperationHost::textEditingBreakTypingStepForNewline()
{
    // The mark is set even when the step stays open because the operation is waiting for the end
    // of an interaction.
    m_operation.markSelectionChangeCheckForNewline();
    if (!m_operation.isObservingAppInteractionEnd())
        m_operation.pushCoalescedUndoBreakingActionImmediately();
}

namespace {

// The setter and the reader share this one object, built on first use, so it is ready however
// early the setter runs.
std::function<bool(const std::shared_ptr<VTLModelDocumentContext>&)>& operationHostInspectorQuery()
{
    static std::function<bool(const std::shared_ptr<VTLModelDocumentContext>&)> query;
    return query;
}

} // namespace

void VTLTextEditingSetInspectorIsSettingValueQuery(std::function<bool(const std::shared_ptr<VTLModelDocumentContext>&)> query)
{
    operationHostInspectorQuery() = std::move(query);
}

bool VTLTextEditingInspectorIsSettingValue(const std::shared_ptr<VTLModelDocumentContext>& document)
{
    const auto& query = operationHostInspectorQuery();
    // A null document or an unset query answers false; calling an empty std::function would throw.
    return document && query && query(document);
}

bool VTLTextEditingOperationHost::textEditingColorBelongsToInspector() const
{
    return VTLTextEditingInspectorIsSettingValue(m_operation.document());
}

void VTLTextEditingOperationHost::textEditingTypingStepWaitsForColorChange()
{
    const QString label = QStringLiteral("undoTextBoxEditingOperationChangedTextColor");
    // Closing a step may end the operation; it is kept for the whole call.
    const auto keep = m_operation.weak_from_this().lock();
    // The operation already groups changes until the interaction ends, so only the label changes.
    if (m_operation.isObservingAppInteractionEnd()) {
        m_operation.setCoalescedTypingUndoLabel(label);
        return;
    }
    QObject* dragEnd = qApp->findChild<QObject*>(operationHostColorDragEndName(m_operation), Qt::FindDirectChildrenOnly);
    // The left button tells a drag from a single choice. For a single choice a leftover filter is
    // deleted, or its release would close a step that is not its own.
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) {
        // A choice of its own: the typing before it keeps its step, and the colour the web view
        // applies next is closed into one step before the next event-loop iteration.
        delete dragEnd;
        // The typing step is closed before the label is set, so that the label falls on the
        // colour's step.
        m_operation.pushCoalescedUndoBreakingActionImmediately();
        m_operation.setCoalescedTypingUndoLabel(label);
        return;
    }
    // A drag in the colour panel sends colour after colour: one step up to the mouse-up.
    if (!dragEnd) {
        // Only the first colour of a drag gets here. With red, orange and yellow in one drag, red
        // closes the typing step and installs the filter, the other two only set the label, and
        // the release closes one step for all three.
        m_operation.checkAndPushCoalescedUndoTaskImmediately();
        new OperationHostColorDragEnd(m_operation);
    }
    m_operation.setCoalescedTypingUndoLabel(label);
}

void VTLTextEditingOperationHost::textEditingWillInsert(VTLWebViewInsertAction action, bool replacesSelection)
{
    m_operation.updateCoalescedUndoLabelForWebViewInsertAction(action);
    // Every action but typing counts as pasting, drops included.
    if (action == kVTLWebViewInsertActionTyped)
        m_operation.markTyping();
    else
        m_operation.setIsPasting(true);
    // Pending changes are closed off before the selection is replaced. This can end the operation.
    if (replacesSelection)
        m_operation.checkAndPushCoalescedUndoTaskImmediately();
}

bool VTLTextEditingOperationHost::textEditingHasEnded() const
{
    // Any state but Begun counts as ended, not just a finished one.
    return m_operation.state() != VTLContentOperation::Begun;
}

void VTLTextEditingOperationHost::textEditingSetCoalescingTyping(bool coalescing)
{
    m_operation.setCoalescingTyping(coalescing);
}

void VTLTextEditingOperationHost::textEditingExit()
{
    m_operation.exitTextEditing();
}

bool VTLTextEditingOperationHost::textEditingJumpToTextBox(const std::shared_ptr<VTLModelObjectPath>& path,
                                                          const VTLRange& absoluteRange)
{
    // The casts are unsigned, so a negative location or length would become a huge one.
    return m_operation.jumpToTextBoxAtModelObjectPath(
        path, VTLDOMTextRange::textRangeWithNSRange(quint64(absoluteRange.location), quint64(absoluteRange.length)));
}

void VTLTextEditingOperationHost::textEditingAssignText(const VTLDOMElement& container, const QString& text,
                                                       const VTLContentTextFormatListPtr& list)
{
    const std::shared_ptr<VTLContentTextBox> box = m_operation.textBoxForTextNode(container);
    VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
    if (!asset)
        return;
    // Unchanged text reuses the box's current asset, so a call that changes nothing can be
    // recognised below.
    const VTLModelObjectPtr withText =
        asset->textContent() == text ? box->textAssetObject() : asset->assetByUpdatingValue(text, kOperationHostTextContentKey);
    VTLContentTextAsset* textAsset = VTLContentTextAssetFromObject(withText);
    // The list is applied to the asset that already has the new text. Going from "abc" to "abcd"
    // with a list makes two assets, and the box is given only the second. A null list leaves the
    // formats to the text update.
    const VTLModelObjectPtr updated =
        (textAsset && list) ? textAsset->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey) : withText;
    // The will and did calls stay paired even when no asset is assigned.
    box->willUpdateLinkKeys();
    if (updated && updated != box->textAssetObject())
        box->assignAsset(updated);
    box->didUpdateLinkKeys();
}

void VTLTextEditingOperationHost::textEditingReflowBox(const VTLDOMElement& container)
{
    // A container without a box is passed over silently.
    if (const std::shared_ptr<VTLContentTextBox> box = m_operation.textBoxForTextNode(container))
        m_operation.reflowTextWhileEditingTextBox(*box);
}

void VTLTextEditingOperationHost::textEditingSetUserSelection(const VTLDOMElement& container, const VTLRange& absoluteRange)
{
    if (const std::shared_ptr<VTLContentTextBox> box = m_operation.textBoxForTextNode(container))
        m_operation.setUserSelectionFromTextBox(
            *box, VTLDOMTextRange::textRangeWithNSRange(quint64(absoluteRange.location), quint64(absoluteRange.length)),
            container);
}

void VTLTextEditingOperationHost::textEditingSetFontOverwriteFormat(const VTLContentTextFormatPtr& format)
{
    m_operation.setFontOverwriteFormat(format);
}

QString VTLTextEditingOperationHost::textEditingFontPanelFace() const
{
    const VTLFont font = VTLFontManager::sharedFontManager().selectedFont();
    return font ? font.fontName() : QString();
}

double VTLTextEditingOperationHost::textEditingFontPanelSize() const
{
    const VTLFont font = VTLFontManager::sharedFontManager().selectedFont();
    // Zero stands for no selected font, as the null string does for the face.
    return font ? font.pointSize() : 0;
}

void VTLTextEditingOperationHost::textEditingRecordStyleChange(const std::function<void()>& change)
{
    // Closing a step may end the operation; it is kept for the whole call.
    const auto keep = m_operation.weak_from_this().lock();
    // Earlier typing is closed into its own step before the change runs, so that undoing the style
    // leaves the typing.
    if (!m_operation.isObservingAppInteractionEnd())
        m_operation.checkAndPushCoalescedUndoTaskImmediately();
    if (change)
        change();
    // Asked again because the closing or the change itself may have ended the operation or begun
    // an interaction, which then closes the step.
    if (m_operation.state() != VTLContentOperation::Begun || m_operation.isObservingAppInteractionEnd())
        return;
    m_operation.setCoalescedTypingUndoLabel(QStringLiteral("undoTextBoxEditingOperationChangedStyle"));
    m_operation.updateCoalescedUndoTaskForTextBox(m_operation.firstActiveTextBox().get(), 0);
}
