// The styles panel feed while text is edited in place (VTLContentOperationTextEditingStylesFeed.h):
// one feed per running operation, from begin to finish.
#include "operations/VTLContentOperationTextEditing.h"

#include "operations/VTLContentOperationTextEditingStylesFeed.h"

#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatTextBox.h"

#include <QHash>

namespace {

// Operation -> its feed. Main thread only.
struct TextEditingStylesFeedEntry
{
    std::weak_ptr<VTLContentOperation> operation;  // an entry whose operation went is stale
    std::shared_ptr<VTLTextEditingStylesFeed> feed;
};

// The key is used only for its address and is not dereferenced here; whether the operation still
// lives is told by the entry's weak pointer.
QHash<const VTLContentOperationTextEditing*, TextEditingStylesFeedEntry>& textEditingStylesFeedEntries()
{
    static QHash<const VTLContentOperationTextEditing*, TextEditingStylesFeedEntry> feeds;
    return feeds;
}

// An unknown key yields a default entry whose empty weak pointer counts as expired, so a missing
// feed and a stale one both come back as null. A new operation at the address of a destroyed one
// therefore doesn't pick up the old feed.
std::shared_ptr<VTLTextEditingStylesFeed> textEditingStylesFeedOf(const VTLContentOperationTextEditing* operation)
{
    const TextEditingStylesFeedEntry entry = textEditingStylesFeedEntries().value(operation);
    return entry.operation.expired() ? nullptr : entry.feed;
}

} // namespace

// Does nothing while this operation already has a feed, so a repeated begin keeps the first one.
void VTLContentOperationTextEditing::beginUpdatingStylesManager()
{
    if (textEditingStylesFeedOf(this))
        return;
    // The feed's callbacks hold the operation weakly: the static table owns the feed, and a strong
    // capture would keep the operation alive until its entry is removed.
    const std::weak_ptr<VTLContentOperation> weakOperation = weak_from_this();
    auto operation = [weakOperation]() {
        return std::dynamic_pointer_cast<VTLContentOperationTextEditing>(weakOperation.lock());
    };
    auto feed = VTLTextEditingStylesFeed::create(
        [operation]() -> std::optional<VTLTextEditingStylesFeed::Snapshot> {
            const auto self = operation();
            const std::shared_ptr<VTLContentTextBox> box = self ? self->firstActiveTextBox() : nullptr;
            const VTLContentTextAsset* asset = box ? box->contentTextAsset() : nullptr;
            if (!asset)
                return std::nullopt;
            VTLTextEditingStylesFeed::Snapshot snapshot;
            snapshot.document = self->document();
            // Only character format keys are passed on; whatever else the box derives is dropped.
            QVariantMap attributes = VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get());
            QVariantMap characterAttributes;
            for (const QString& key : VTLContentTextFormatAllCharacterFormatKeys())
                if (attributes.contains(key))
                    characterAttributes.insert(key, attributes.value(key));
            snapshot.boxAttributes = characterAttributes;
            snapshot.runs = VTLTextEditingStylesFeed::runValuesOfList(asset->textFormatList());
            snapshot.text = asset->textContent();
            return snapshot;
        },
        [operation]() -> VTLRange {
            const auto self = operation();
            const std::shared_ptr<VTLContentTextBox> box = self ? self->firstActiveTextBox() : nullptr;
            const VTLRange selected = self ? self->selectedTextRange() : VTLRange{VTLNotFound, 0};
            if (!box || selected.location == VTLNotFound)
                return {VTLNotFound, selected.length};
            // The selection counts from the box's first character, while the snapshot's text is
            // the whole asset's. In a box starting at 120, a selection at 5 of length 3 becomes
            // 125, length 3.
            const qint64 start = box->textRange().location == VTLNotFound ? 0 : box->textRange().location;
            return {selected.location + start, selected.length};
        });
    // Entered before the start, so that an update arriving while the feed starts finds it; this
    // also replaces a stale entry under the same address.
    textEditingStylesFeedEntries().insert(this, {weakOperation, feed});
    feed->start();
}

void VTLContentOperationTextEditing::updateTextStylesManager()
{
    if (const auto feed = textEditingStylesFeedOf(this))
        feed->update();
}

void VTLContentOperationTextEditing::updateTextStylesManagerSelectionForSelectedRange(const VTLRange& range)
{
    const auto feed = textEditingStylesFeedOf(this);
    if (!feed)
        return;
    const std::shared_ptr<VTLContentTextBox> box = firstActiveTextBox();
    // Without a position or a box there is nothing to shift: adding a start to VTLNotFound would
    // make it look like a real position.
    if (range.location == VTLNotFound || !box) {
        feed->reportSelection({VTLNotFound, range.length});
        return;
    }
    const qint64 start = box->textRange().location == VTLNotFound ? 0 : box->textRange().location;
    feed->reportSelection({range.location + start, range.length});
}

void VTLContentOperationTextEditing::finishUpdatingStylesManager()
{
    // Taking the entry out first means lookups made during the stop find no feed, and a second
    // finish gets a null one. The weak pointer isn't checked, so the feed is stopped even if it
    // has expired.
    if (const auto feed = textEditingStylesFeedEntries().take(this).feed)
        feed->stop();
}
