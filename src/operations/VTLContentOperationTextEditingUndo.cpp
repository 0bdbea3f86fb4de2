// Typing undo of the text editing operation on its own change stream: a pending typing step
// stays open while the user keeps typing and closes 0.75 s after the last change (or at once at an
// undo, a paste, a style change, a line break ...). This is the plain base the editing rules
// build on; the pending step is a timer source of the main queue (VTLDispatchTimerSource.h): its
// expiry runs on the main thread only, and tests drive it with the manual dispatch clock.
#include "operations/VTLContentOperationTextEditing.h"

#include "foundation/VTLRunloop.h"
#include "text/VTLContentTextBox.h"
#include "web/VTLEditingWebView.h"

#include "platform/VTLDispatchTimerSource.h"

#include <algorithm>

namespace {

constexpr double kTypingUndoCoalescingSeconds = 0.75;

} // namespace

bool VTLContentOperationTextEditing::changeStreamShouldPushAction(VTLChangeStream& stream, const VTLChangeActionPtr& action)
{
    (void)stream, (void)action;
    return true;
}

bool VTLContentOperationTextEditing::changeStreamWillReturnCanUndo(VTLChangeStream& stream, bool canUndo)
{
    (void)stream;
    return canUndo || hasPendingTypingStep();
}

void VTLContentOperationTextEditing::changeStreamWillPopUndoAction(VTLChangeStream& stream)
{
    (void)stream;
    finishPasteUnderWay();
    checkAndPushCoalescedUndoTaskImmediately();
}

void VTLContentOperationTextEditing::changeStreamWillPopRedoAction(VTLChangeStream& stream)
{
    (void)stream;
    finishPasteUnderWay();
    cancelCoalescedUndoTask();
}

void VTLContentOperationTextEditing::changeStreamDidFinishRunningUndoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action)
{
    (void)stream, (void)action;
    cancelCoalescedUndoTask();
    resetCoalescedUndoBaseState();
}

void VTLContentOperationTextEditing::changeStreamDidFinishRunningRedoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action)
{
    (void)stream, (void)action;
    cancelCoalescedUndoTask();
    resetCoalescedUndoBaseState();
}

void VTLContentOperationTextEditing::updateCoalescedUndoTaskForTextBox(VTLContentTextBox* box)
{
    updateCoalescedUndoTaskForTextBox(box, kTypingUndoCoalescingSeconds);
}

void VTLContentOperationTextEditing::updateCoalescedUndoTaskForTextBox(VTLContentTextBox* box, double timeoutSeconds)
{
    if (box)
        m_coalescedTypingBox = std::dynamic_pointer_cast<VTLContentTextBox>(box->shared_from_this());
    if (!m_coalescedTypingTask) {
        std::weak_ptr<bool> alive = m_alive;
        m_coalescedTypingArmedFor = 0;
        m_coalescedTypingTask = std::make_shared<VTLDispatchTimerSource>(VTLDispatchQueue::main(), [this, alive] {
            if (alive.expired() || !m_coalescedTypingTask)
                return;
            m_coalescedTypingArmedFor = 0;
            // Keystrokes since the timer was armed moved the step's end further.
            const qint64 now = VTLDispatchClock::nowNanoseconds();
            if (now < m_coalescedTypingDeadline) {
                m_coalescedTypingTask->schedule(double(m_coalescedTypingDeadline - now) / 1e9);
                m_coalescedTypingArmedFor = m_coalescedTypingDeadline;
                return;
            }
            expireCoalescedUndoTask();
        });
    }
    if (timeoutSeconds <= 0) {
        m_coalescedTypingTask->cancel();
        expireCoalescedUndoTask();
        return;
    }
    // Arming the timer wakes the timer thread: a keystroke within the step only moves its end,
    // which the firing then waits for.
    m_coalescedTypingDeadline = VTLDispatchClock::nowNanoseconds() + qint64(std::min(timeoutSeconds, 1e9) * 1e9);
    if (m_coalescedTypingArmedFor != 0 && m_coalescedTypingArmedFor <= m_coalescedTypingDeadline)
        return;
    m_coalescedTypingTask->schedule(timeoutSeconds);
    m_coalescedTypingArmedFor = m_coalescedTypingDeadline;
}

void VTLContentOperationTextEditing::expireCoalescedUndoTask()
{
    finishPasteUnderWay();
    const bool coalescing = isCoalescingTyping();
    m_coalescingTyping.store(false);
    if (state() != Begun)
        return;
    const auto keep = shared_from_this();
    if (coalescing)
        dispatchWebViewDidChange(editingView(), true);
    // Within the step the page may have scrolled the box to show a caret on a line it shows only
    // in part; as the step closes the box shows its first line at its top again.
    if (state() == Begun)
        for (const auto& container : affectedTextNodes())
            if (const VTLDOMElement box = container.parentElement(); box && box.property(QStringLiteral("scrollTop")).toInt() != 0)
                box.setProperty(QStringLiteral("scrollTop"), 0);
    pushCoalescedUndoTaskForTextBox(m_coalescedTypingBox.lock().get());
}

void VTLContentOperationTextEditing::updateCoalescedUndoTaskToWaitForUserInteractionEndForTextBox(VTLContentTextBox* box)
{
    if (!box)
        return;
    if (!m_isObservingAppInteractionEnd.exchange(true)) {
        checkAndPushCoalescedUndoTaskImmediately();
        resetCoalescedUndoBaseState();
    }
    updateCoalescedUndoTaskForTextBox(box, 31536000.0);
}

void VTLContentOperationTextEditing::checkAndPushCoalescedUndoTaskImmediately()
{
    if (hasPendingTypingStep())
        updateCoalescedUndoTaskForTextBox(nullptr, 0);
    else
        resetCoalescedUndoBaseState();
}

void VTLContentOperationTextEditing::pushCoalescedUndoBreakingActionImmediately()
{
    // Pushing the step may end the operation and release its last owner.
    const auto keep = weak_from_this().lock();
    checkAndPushCoalescedUndoTaskImmediately();
    std::weak_ptr<bool> alive = m_alive;
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([this, alive] {
        if (!alive.expired() && state() == Begun && !isObservingAppInteractionEnd())
            checkAndPushCoalescedUndoTaskImmediately();
    });
}

void VTLContentOperationTextEditing::pushCoalescedUndoTaskForTextBox(VTLContentTextBox* box)
{
    // The text after the step is the next step's base: the asset is serialised once (a long
    // text's serialisation is most of what closing a step costs).
    VTLDeferredJsonObject after;
    VTLDOMTextRange afterRange;
    const auto boxes = affectedTextBoxes();
    const bool afterIsBase = box && boxes.size() == 1 && boxes.cbegin().value().get() == box;
    if (box) {
        after = deferredSerializedTextAssetOfBox(*box);
        afterRange = currentTextRangeForUndoInTextBox(*box);
        pushEditingUndoActionToChangeStream(m_changeStream, m_coalescedTypingUndoLabel, *box, m_coalescedSerializedTypingAsset,
                                            m_hasCoalescedTypingTextRange ? QVariant::fromValue(m_coalescedTypingTextRange) : QVariant(),
                                            after, QVariant::fromValue(afterRange));
    }
    if (m_coalescedTypingTask)
        m_coalescedTypingTask->cancel();
    m_coalescedTypingTask.reset();
    setCoalescingTyping(false);
    if (afterIsBase) {
        m_coalescedSerializedTypingAsset = after;
        m_coalescedTypingTextRange = afterRange;
        m_hasCoalescedTypingTextRange = true;
    } else {
        resetCoalescedUndoBaseState();
    }
}

void VTLContentOperationTextEditing::resetCoalescedUndoBaseState()
{
    for (const auto& box : affectedTextBoxes()) {
        m_coalescedSerializedTypingAsset = deferredSerializedTextAssetOfBox(*box);
        m_coalescedTypingTextRange = currentTextRangeForUndoInTextBox(*box);
        m_hasCoalescedTypingTextRange = true;
    }
}

void VTLContentOperationTextEditing::cancelCoalescedUndoTask()
{
    if (m_coalescedTypingTask)
        m_coalescedTypingTask->cancel();
    m_coalescedTypingTask.reset();
    setCoalescingTyping(false);
}

void VTLContentOperationTextEditing::updateCoalescedUndoLabelForWebViewInsertAction(VTLWebViewInsertAction action)
{
    switch (action) {
    case kVTLWebViewInsertActionPasted:
        m_coalescedTypingUndoLabel = QStringLiteral("undoTextBoxEditingOperationPastedText");
        break;
    case kVTLWebViewInsertActionDropped:
        m_coalescedTypingUndoLabel = QStringLiteral("undoTextBoxEditingOperationDroppedText");
        break;
    default:
        m_coalescedTypingUndoLabel = QStringLiteral("undoTextBoxEditingOperationTypedText");
        break;
    }
}

void VTLContentOperationTextEditing::setIsPasting(bool pasting)
{
    if (!pasting || m_isPasting)
        return;
    // The typing step before the paste closes as typing: its caret follows what was typed, even
    // where that flows on into another box (a paste's caret would go back to where it began).
    checkAndPushCoalescedUndoTaskImmediately();
    m_isPasting = true;
    std::weak_ptr<bool> alive = m_alive;
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([this, alive] {
        if (!alive.expired())
            m_isPasting = false;
    });
    setShouldSubmitUndoImmediatelyAfterWebViewDidChange(true);
}

void VTLContentOperationTextEditing::setShouldSubmitUndoImmediatelyAfterWebViewDidChange(bool submit)
{
    if (!submit || m_shouldSubmitUndoImmediatelyAfterWebViewDidChange)
        return;
    m_shouldSubmitUndoImmediatelyAfterWebViewDidChange = true;
    std::weak_ptr<bool> alive = m_alive;
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([this, alive] {
        if (!alive.expired())
            m_shouldSubmitUndoImmediatelyAfterWebViewDidChange = false;
    });
}

void VTLContentOperationTextEditing::commitPendingTyping()
{
    finishPasteUnderWay();
    if (state() != Begun || (!isCoalescingTyping() && !hasPendingTypingStep()))
        return;
    const auto keep = shared_from_this();
    updateCoalescedUndoTaskForTextBox(nullptr, 0);
}

bool VTLContentOperationTextEditing::hasPendingTypingStep() const
{
    return m_coalescedTypingTask != nullptr;
}
