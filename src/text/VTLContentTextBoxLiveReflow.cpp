// The re-flow of a text box's chain while one of its reflow keys changes continuously (a frame
// being dragged, a value being scrubbed): at most every 0.25 s, from one timer per box, with the
// document's elements-manager cache on so that the neighbouring pages stay loaded meanwhile.
#include "text/VTLContentTextBox.h"

#include "content/VTLPage.h"
#include "model/VTLDocument.h"
#include "platform/VTLDispatchQueue.h"

namespace {

const QString kLiveTextTimerIdentifier = QStringLiteral("frame-live-text-timer");
constexpr double kLiveTextTimerInterval = 0.25;

std::function<void(VTLContentTextBox&)>& liveReflowHandler()
{
    static std::function<void(VTLContentTextBox&)> handler;
    return handler;
}

// Only a size change moves lines; a missing rectangle counts as an empty one.
bool liveValueMovesLines(const QString& key, const QVariant& laidOut, const QVariant& current)
{
    if (key == kVTLInspectorMetricsFrameKey)
        return laidOut.toRectF().size() != current.toRectF().size();
    return !VTLKeyValueEqual(laidOut, current);
}

} // namespace

void VTLContentTextBoxSetLiveReflowHandler(std::function<void(VTLContentTextBox&)> handler)
{
    liveReflowHandler() = std::move(handler);
}

void VTLContentTextBox::reflowWithinTypingBudgets()
{
    if (liveReflowHandler())
        liveReflowHandler()(*this);
}

void VTLContentTextBox::beginLiveUpdateOfKey(const QString& key)
{
    VTLContentBox::beginLiveUpdateOfKey(key);
    if (!keysCausingTextReflow().contains(key))
        return;
    if (!m_liveReflowValues.contains(key))
        m_liveReflowValues.insert(key, value(key));
    if (m_liveReflowTimerRunning.exchange(true))
        return;
    const VTLModelDocumentContextPtr document = this->document();
    m_liveReflowDocument = document;
    VTLPage::setContentElementsManagerCacheEnabled(true, std::dynamic_pointer_cast<VTLDocument>(document));
    const std::weak_ptr<VTLModelObject> weak = sharedModelObject();
    scheduleInternalTimerWithIdentifier(kLiveTextTimerIdentifier, kLiveTextTimerInterval, VTLDispatchQueue::main(), [weak] {
        if (const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(weak.lock()))
            box->liveReflowTimerDidFire();
    });
}

void VTLContentTextBox::finishLiveUpdateOfKey(const QString& key)
{
    // The final change ("wasLiveUpdate") re-flows once more where the settled value moves lines.
    VTLContentBox::finishLiveUpdateOfKey(key);
    if (!keysCausingTextReflow().contains(key))
        return;
    m_liveReflowValues.remove(key);
    if (m_liveReflowValues.isEmpty())
        stopLiveReflowTimer();
}

void VTLContentTextBox::liveReflowTimerDidFire()
{
    bool moved = false;
    for (auto it = m_liveReflowValues.begin(); it != m_liveReflowValues.end(); ++it) {
        const QVariant current = value(it.key());
        if (liveValueMovesLines(it.key(), it.value(), current)) {
            it.value() = current;
            moved = true;
        }
    }
    if (!moved)
        return;
    if (liveReflowHandler())
        liveReflowHandler()(*this);
    else
        reflowTextAfterEditing();
}

void VTLContentTextBox::stopLiveReflowTimer()
{
    if (!m_liveReflowTimerRunning.exchange(false))
        return;
    deleteInternalTimerWithIdentifier(kLiveTextTimerIdentifier);
    VTLPage::setContentElementsManagerCacheEnabled(false, std::dynamic_pointer_cast<VTLDocument>(m_liveReflowDocument.lock()));
    m_liveReflowDocument.reset();
}
