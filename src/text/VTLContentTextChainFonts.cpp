/*
 * Turns a chain of text boxes into a hash-sorted list of tracked fonts and hands it to the
 * document's font tracker. Control starts on the main thread, which finds the tracker, copies what
 * the computation needs and notes the tracker's removal mark. A block on the global serial queue
 * then computes from that copy, updates the tracker and calls the completion. The resolver is the
 * one piece of state shared between calls; it has no lock, so it is set and read on the main
 * thread.
 */
#include "text/VTLContentTextChainFonts.h"

#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLDocument.h"
#include "platform/VTLDispatchQueue.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextStyle.h"

#include <algorithm>

namespace {

// Keeps `fonts` sorted by hash, one font per hash, naming the box.
void addFont(QList<VTLTrackedFontPtr>& fonts, const QVariantMap& attributes, const QString& boxIdentifier)
{
    auto font = std::make_shared<VTLTrackedFont>();
    font->configureForContentTextAttributes(attributes);
    // The search gives the first font with a greater hash, so an equal one can only stand just
    // before it. With hashes 3, 7, 9, a new 7 lands on 9 and merges with the 7 before it, while a
    // new 5 lands on 7 and is inserted there.
    const auto at = std::upper_bound(fonts.begin(), fonts.end(), font->fmtMd5Hash(),
                                     [](quint64 hash, const VTLTrackedFontPtr& f) { return hash < f->fmtMd5Hash(); });
    if (at != fonts.begin() && (*(at - 1))->fmtMd5Hash() == font->fmtMd5Hash()) {
        (*(at - 1))->addAffectedBoxIdentifier(boxIdentifier);
        return;
    }
    font->addAffectedBoxIdentifier(boxIdentifier);
    fonts.insert(at, font);
}

std::function<VTLFontTrackerPtr(const VTLModelDocumentContextPtr&)>& trackerResolver()
{
    static std::function<VTLFontTrackerPtr(const VTLModelDocumentContextPtr&)> resolver;
    return resolver;
}

// An installed resolver has the last word: its null is returned as is, with no fallback to the
// document's own tracker. Setting an empty function brings the default back.
VTLFontTrackerPtr trackerOf(const VTLModelDocumentContextPtr& document)
{
    if (trackerResolver())
        return trackerResolver()(document);
    const auto project = std::dynamic_pointer_cast<VTLDocument>(document);
    return project ? std::dynamic_pointer_cast<VTLFontTracker>(project->fontTracker()) : nullptr;
}

} // namespace

void VTLContentTextSetFontTrackerResolver(std::function<VTLFontTrackerPtr(const VTLModelDocumentContextPtr&)> resolver)
{
    trackerResolver() = std::move(resolver);
}

// Without a text asset the snapshot stays empty with its flag false, which later yields no result
// rather than an empty font list.
VTLContentTextChainFontsSnapshot VTLContentTextChainFontsSnapshotForBox(const VTLContentTextBox& box)
{
    VTLContentTextChainFontsSnapshot snapshot;
    const VTLContentTextAsset* asset = box.contentTextAsset();
    if (!asset)
        return snapshot;
    snapshot.hasTextAsset = true;
    if (const auto list = asset->textFormatList())
        snapshot.formatList = list->copy();
    box.iterateOverEntireTextBoxChainWithBlock([&](const VTLContentTextBox::Ptr& member, const std::shared_ptr<VTLPage>&, bool&) {
        snapshot.baseFormats.append({member->identifier(), VTLContentTextFormatForTextBoxBaseAttributes(*member)});
    });
    return snapshot;
}

std::optional<QList<VTLTrackedFontPtr>> VTLContentTextTrackedFontsForSnapshot(const VTLContentTextChainFontsSnapshot& snapshot,
                                                                             QStringList* boxIdentifiers)
{
    if (!snapshot.hasTextAsset)
        return std::nullopt;
    auto boxes = snapshot.baseFormats;
    // Sorting by start lets the loop below stop early; being stable, it keeps chain order for
    // boxes that start at the same index.
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.second->startIdx() < b.second->startIdx(); });
    QList<VTLTrackedFontPtr> fonts;
    const VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatListWithFilter(
        snapshot.formatList, {kVTLContentTextFormatFontFace, kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontStyle});
    for (const VTLContentTextStylePtr& style : styles) {
        for (const VTLRange& range : style->rangeList()) {
            const quint64 start = quint64(range.location), end = start + quint64(range.length);
            for (const auto& [identifier, base] : boxes) {
                // A run of 8 to 14 meets boxes 0 to 10 and 10 to 20, then stops at 20 to 30, since
                // 14 is below 20. Later boxes start no earlier.
                if (end < base->startIdx())
                    break;
                if (start < base->endIdx() && base->startIdx() < end) {
                    const QVariantMap attributes =
                        VTLContentTextFormatAttributesByApplyingFormatAttributeDicts({&base->formatAttributes(), &style->formatAttributes()});
                    addFont(fonts, attributes, identifier);
                }
            }
        }
    }
    // A box that no run overlaps still gets its base font tracked.
    for (const auto& [identifier, base] : boxes)
        addFont(fonts, base->formatAttributes(), identifier);
    if (boxIdentifiers) {
        boxIdentifiers->clear();
        for (const auto& entry : boxes)
            boxIdentifiers->append(entry.first);
    }
    return fonts;
}

std::optional<QList<VTLTrackedFontPtr>> VTLContentTextBoxTrackedFontsForBoxChainWithBox(const VTLContentTextBox& box,
                                                                                       QStringList* boxIdentifiers)
{
    return VTLContentTextTrackedFontsForSnapshot(VTLContentTextChainFontsSnapshotForBox(box), boxIdentifiers);
}

void VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(const VTLContentTextBox::Ptr& box,
                                                                       std::function<void()> completion)
{
    if (!box) {
        if (completion)
            completion();
        return;
    }
    // The box is captured by shared pointer, so it lives until the main thread runs the call
    // again.
    if (!VTLDispatchQueue::isMainThread()) {
        // The snapshot reads the chain, which only the main thread may.
        VTLDispatchQueue::main().async([box, completion = std::move(completion)]() mutable {
            VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(box, std::move(completion));
        });
        return;
    }
    const VTLFontTrackerPtr tracker = trackerOf(box->document());
    // Nothing to track into (a document without a tracker): no snapshot of the chain, which a
    // re-flow would otherwise take at every keystroke; the completion still comes from the queue.
    if (!tracker) {
        if (completion)
            VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([completion = std::move(completion)](VTLManagedDispatchQueue&) {
                completion();
            });
        return;
    }
    auto snapshot = std::make_shared<VTLContentTextChainFontsSnapshot>(VTLContentTextChainFontsSnapshotForBox(*box));
    // A box of the chain deleted before the fonts are handed over stays out of the tracker.
    const quint64 takenAt = tracker->removalMark();
    // The block holds the snapshot and tracker but not the box, so it reads no live chain.
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([snapshot, tracker, takenAt, completion = std::move(completion)](VTLManagedDispatchQueue&) {
        QStringList boxIdentifiers;
        const auto fonts = VTLContentTextTrackedFontsForSnapshot(*snapshot, &boxIdentifiers);
        // Without a text asset the tracker keeps what it has, yet the completion still runs.
        if (fonts)
            tracker->updateTrackedFonts(*fonts, boxIdentifiers, takenAt);
        if (completion)
            completion();
    });
}
