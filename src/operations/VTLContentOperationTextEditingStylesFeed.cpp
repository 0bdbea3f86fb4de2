/*
 * Feeds the registered styles target with the character styles of the box being edited. Each
 * update takes a snapshot on the main thread, derives named styles from it on the global serial
 * queue, then queues the result back to the main thread, where it is checked again before
 * delivery. The target pointer is shared by all feeds in the process, while the running flag and
 * the generation number belong to one feed and decide whether a late result still counts.
 */
#include "operations/VTLContentOperationTextEditingStylesFeed.h"

#include "foundation/VTLDispatchTimer.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "text/VTLContentTextStyleTextBox.h"

#include <QCoreApplication>

namespace {

// Returns a reference to the one static slot, so the setter and the getter share it. The slot is a
// raw pointer without ownership and stays null until a target is registered.
VTLTextEditingStylesTarget*& stylesFeedTarget()
{
    static VTLTextEditingStylesTarget* target = nullptr;
    return target;
}

} // namespace

void VTLTextEditingSetStylesTarget(VTLTextEditingStylesTarget* target)
{
    stylesFeedTarget() = target;
}

VTLTextEditingStylesTarget* VTLTextEditingStylesTargetGet()
{
    return stylesFeedTarget();
}

std::shared_ptr<VTLTextEditingStylesFeed> VTLTextEditingStylesFeed::create(SnapshotProvider snapshot, SelectionProvider selection)
{
    return std::make_shared<VTLTextEditingStylesFeed>(Passkey{}, std::move(snapshot), std::move(selection));
}

VTLTextEditingStylesFeed::VTLTextEditingStylesFeed(Passkey, SnapshotProvider snapshot, SelectionProvider selection)
    : m_snapshot(std::move(snapshot)), m_selection(std::move(selection))
{
}

VTLTextEditingStylesFeed::~VTLTextEditingStylesFeed()
{
    // Only the timer is stopped here; unlike stop(), destruction sends the target no final "no
    // selection".
    if (m_timer)
        m_timer->stop();
}

bool VTLTextEditingStylesFeed::targetFollows(const std::shared_ptr<VTLModelDocumentContext>& document) const
{
    // An expired document locks to null and so never matches, even if the target has no current
    // document either.
    VTLTextEditingStylesTarget* target = stylesFeedTarget();
    return target && document && target->currentDocument() == document;
}

void VTLTextEditingStylesFeed::start()
{
    if (m_running)
        return;
    // Set before update(), which returns at once while the flag is false.
    m_running = true;
    if (m_snapshot)
        if (const std::optional<Snapshot> snapshot = m_snapshot(); snapshot && targetFollows(snapshot->document.lock()))
            stylesFeedTarget()->setDynamicStylesBaseFormatAttributes(snapshot->boxAttributes);
    update();
    reportSelection({VTLNotFound, 0});
    // The feed owns the timer, so a strong capture in its block could keep both alive in a cycle.
    const std::weak_ptr<VTLTextEditingStylesFeed> weakSelf = weak_from_this();
    m_timer = VTLDispatchTimer::scheduledTimerWithInterval(kInterval, VTLDispatchQueue::main(), [weakSelf](VTLDispatchTimer&) {
        if (const auto self = weakSelf.lock(); self && self->m_running)
            self->update();
    });
}

void VTLTextEditingStylesFeed::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // The flag alone is not enough: after a quick stop() and start() it is true again, while a
    // result from before the stop may still be queued.
    ++m_generation;  // results on their way are dropped
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
    if (VTLTextEditingStylesTarget* target = stylesFeedTarget())
        target->updateForSelectedTextRange({VTLNotFound, 0});
}

QVector<VTLTextEditingStylesFeed::RunValues> VTLTextEditingStylesFeed::runValuesOfList(const VTLContentTextFormatListPtr& list)
{
    QVector<RunValues> values;
    if (!list)
        return values;
    const VTLContentTextFormatList::FormatArray runs = list->formats();
    values.reserve(runs.size());
    for (const VTLContentTextFormatPtr& run : runs)
        values.append({run->startIdx(), run->endIdx(), run->formatAttributes()});
    return values;
}

void VTLTextEditingStylesFeed::update()
{
    if (!m_running || !m_snapshot)
        return;
    std::optional<Snapshot> snapshot = m_snapshot();
    // Only the document the panel follows is fed (another window's panel keeps its styles).
    if (!snapshot || !targetFollows(snapshot->document.lock()))
        return;
    // Raised only once a snapshot is accepted, so a skipped update leaves a pending result valid.
    // If update 4 starts while result 3 is pending, 3 no longer equals m_generation and is
    // dropped.
    const quint64 generation = ++m_generation;
    const std::weak_ptr<VTLTextEditingStylesFeed> weakSelf = weak_from_this();
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([weakSelf, generation, snap = std::move(*snapshot)](VTLManagedDispatchQueue&) {
        VTLContentTextFormatList::FormatArray runs;
        runs.reserve(snap.runs.size());
        for (const RunValues& run : snap.runs)
            runs.append(VTLContentTextFormat::createFast(run.start, run.end, run.attributes));
        VTLContentTextStyleArray styles =
            VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(snap.boxAttributes, VTLContentTextFormatList::create(runs));
        // Names must be set before the next step, which filters out styles without one.
        VTLContentTextStyleSetNamesFromTextContent(styles, &snap.text);
        styles = VTLContentTextStyleFilterStylesWithNilNames(styles);
        const std::weak_ptr<VTLModelDocumentContext> document = snap.document;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weakSelf, generation, styles, document] {
            const auto self = weakSelf.lock();
            // targetFollows() also proves the target is non-null for the call below.
            if (!self || !self->m_running || generation != self->m_generation || !self->targetFollows(document.lock()))
                return;
            stylesFeedTarget()->setParsedCharacterStyles(styles);
            ++self->m_applied;
            // Sent again after the new styles, so the target can match the selection against them.
            if (self->m_selection)
                self->reportSelection(self->m_selection());
        }, Qt::QueuedConnection);
    });
}

void VTLTextEditingStylesFeed::reportSelection(const VTLRange& absoluteRange)
{
    if (VTLTextEditingStylesTarget* target = stylesFeedTarget(); target && (m_running || absoluteRange.location == VTLNotFound))
        target->updateForSelectedTextRange(absoluteRange);
}
