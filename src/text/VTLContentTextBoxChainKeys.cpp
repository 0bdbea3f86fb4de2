// The keys a chain shares (the element tag, the IDML options) and the threading keys, which link a
// box to the chain of the neighbouring page.
#include "text/VTLContentTextBox.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLModelManager.h"

namespace {

// Gives null for a missing document, a document without a model manager, an empty identifier, or
// an object that is not a page. Callers can therefore pass on an unset neighbour identifier
// unchecked.
std::shared_ptr<VTLPage> pageWithIdentifier(const VTLModelDocumentContextPtr& document, const QString& identifier)
{
    if (!document || !document->modelManager() || identifier.isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<VTLPage>(document->modelManager()->objectWithIdentifier(identifier));
}

// The nearest page before (or after) `page` that has text boxes.
std::shared_ptr<VTLPage> neighbouringPageWithTextBoxes(const VTLModelDocumentContextPtr& document, const VTLPage& page, bool previous)
{
    // The starting page counts as seen from the outset, so page links that form a ring end the
    // search instead of looping forever.
    QSet<QString> seen{page.identifier()};
    std::shared_ptr<VTLPage> candidate = pageWithIdentifier(document, previous ? page.previousPageIdentifier() : page.nextPageIdentifier());
    // Pages without text boxes are stepped over: from A, with B empty and C holding boxes, the
    // result is C.
    while (candidate && !seen.contains(candidate->identifier()) && !candidate->hasTextBoxes()) {
        seen.insert(candidate->identifier());
        candidate = pageWithIdentifier(document, previous ? candidate->previousPageIdentifier() : candidate->nextPageIdentifier());
    }
    // The loop also stops on a page already seen. With A to B to A and no boxes on B, the
    // candidate is A again, and the answer is null although A may have boxes.
    return candidate && !seen.contains(candidate->identifier()) ? candidate : nullptr;
}

// The live box of the identifier on the page; one reference taken on `page` when found.
VTLContentTextBox::Ptr boxOnPage(VTLPage& page, const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    // Acquiring the manager takes the reference that the caller must give back after a non-null
    // result. After a null result the caller owes nothing.
    const VTLPage::ManagerPtr manager = page.acquireContentElementsManager();
    if (!manager)
        return nullptr;
    auto box = std::dynamic_pointer_cast<VTLContentTextBox>(manager->childForIdentifier(identifier));
    if (!box)
        page.unrefContentElementsManager();
    return box;
}

// Recognises the styles key followed by exactly one digit and returns that digit as the group. The
// bare styles key fails the length test, so it is not taken for a group.
std::optional<int> idmlGroupOfKey(const QString& key)
{
    if (key.size() != kVTLInspectorTextBoxIDMLStylesKey.size() + 1 || !key.startsWith(kVTLInspectorTextBoxIDMLStylesKey))
        return std::nullopt;
    // digitValue() is -1 for a character that is no digit, which the range test below turns away
    // along with 5 to 9.
    const int group = key.back().digitValue();
    return group >= 0 && group <= 4 ? std::optional<int>(group) : std::nullopt;
}

} // namespace

// Returns true when the key was handled here, with the value already stored, and false when
// nothing was touched and the caller still has to store it.
bool VTLContentTextBox::setChainWideValue(const QString& key, const QVariant& value)
{
    if (key == kVTLContentElementAssetTagIdentifierKey) {
        // Every box of a chain carries the same element tag.
        setValueWithoutSideEffects(key, value);
        iterateOverEntireTextBoxChainWithBlock([&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) {
            if (box.get() != this)
                box->setValueWithoutSideEffects(key, value);
        });
        return true;
    }
    if (key == kVTLInspectorTextThreadingToPreviousPageKey || key == kVTLInspectorTextThreadingToNextPageKey) {
        setThreadingValue(key == kVTLInspectorTextThreadingToPreviousPageKey, value);
        return true;
    }
    if (const std::optional<int> group = idmlGroupOfKey(key)) {
        quint64 mask = this->value(kVTLInspectorTextBoxIDMLStylesKey).toULongLong();
        // Only the bit of this group changes. With mask 5 (groups 0 and 2), switching group 1 on
        // gives 7, and switching group 2 off gives 1.
        mask = value.toBool() ? (mask | (quint64(1) << *group)) : (mask & ~(quint64(1) << *group));
        iterateOverEntireTextBoxChainWithBlock([&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) {
            // The others receive this box's whole mask, not just the changed bit, so any differing
            // groups of theirs are overwritten.
            if (box.get() != this)
                box->setValue(kVTLInspectorTextBoxIDMLStylesKey, mask);
        });
        VTLContentBox::setValue(kVTLInspectorTextBoxIDMLStylesKey, mask);
        return true;
    }
    if (key == kVTLInspectorTextBoxIDMLStylesModeKey) {
        iterateOverEntireTextBoxChainWithBlock([&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) {
            if (box.get() != this)
                box->setValueWithoutSideEffects(key, value);
        });
        VTLContentBox::setValue(key, value);
        return true;
    }
    return false;
}

// Stores the flag on the chain's boxes of this page, then makes the link agree with it: off cuts a
// link to the neighbouring page, on first clears rival boxes and then connects to the facing edge
// of that page.
void VTLContentTextBox::setThreadingValue(bool toPreviousPage, const QVariant& value)
{
    const QString key = toPreviousPage ? kVTLInspectorTextThreadingToPreviousPageKey : kVTLInspectorTextThreadingToNextPageKey;
    // A copy of the path, so the later tests still see the link as it was before the flag was
    // stored.
    const auto neighbourPath = toPreviousPage ? m_predecessorPath : m_successorPath;
    const bool samePageNeighbour = toPreviousPage ? hasPredecessorInSamePage() : hasSuccessorInSamePage();
    const VTLModelObjectPathPtr ownPath = modelObjectPath();
    const std::shared_ptr<VTLPage> page = pageWithIdentifier(document(), ownPath ? ownPath->immediateModelContainerIdentifier() : QString());
    // With a neighbour on the same page, or a box not held directly by a page, there is no page
    // crossing to manage and only the flag is kept.
    if (samePageNeighbour || !page) {
        VTLContentBox::setValue(key, value);
        return;
    }
    // Read before anything changes.
    const QString linkableIdentifier = toPreviousPage ? page->linkableTextBoxStartIdentifier() : page->linkableTextBoxEndIdentifier();
    const QString linkedIdentifier = toPreviousPage ? page->linkedTextBoxStartIdentifier() : page->linkedTextBoxEndIdentifier();
    const std::shared_ptr<VTLPage> neighbourPage = neighbouringPageWithTextBoxes(document(), *page, toPreviousPage);

    // The boxes of the chain on this page share the flag.
    iterateOverConnectedTextBoxesInCurrentPageInReverse(!toPreviousPage, [&](const Ptr& box, const std::shared_ptr<VTLPage>&, bool&) {
        if (box.get() != this)
            box->setValue(key, value);
    });
    VTLContentBox::setValue(key, value);

    const auto self = std::static_pointer_cast<VTLModelObject>(shared_from_this());
    auto cut = [&] {
        if (toPreviousPage)
            connectToPrecedingTextBox(nullptr);
        else
            connectToSucceedingTextBox(nullptr);
    };
    if (!value.toBool()) {
        // Cuts only when the old neighbour is the linked box at the facing edge of the
        // neighbouring page: its end when going back, its start when going forward. Any other link
        // stays.
        if (neighbourPath && neighbourPage
            && neighbourPath->modelIdentifier() == (toPreviousPage ? neighbourPage->linkedTextBoxEndIdentifier() : neighbourPage->linkedTextBoxStartIdentifier()))
            cut();
        return;
    }
    // At most one box of a page continues from (or to) the neighbouring page.
    for (const QString& identifier : {linkableIdentifier, linkedIdentifier}) {
        // The two identifiers may be unset or name this box, whose flag was just switched on and
        // must not be cleared again.
        if (identifier.isEmpty() || identifier == this->identifier())
            continue;
        if (const Ptr other = boxOnPage(*page, identifier)) {
            other->setValue(key, false);
            page->unrefContentElementsManager();
        }
    }
    if (!neighbourPage) {
        // The flag stays on without a page to connect to, but an old link is dropped.
        if (neighbourPath)
            cut();
        return;
    }
    const QString partnerIdentifier = toPreviousPage ? neighbourPage->linkableTextBoxEndIdentifier() : neighbourPage->linkableTextBoxStartIdentifier();
    if (const Ptr partner = boxOnPage(*neighbourPage, partnerIdentifier)) {
        if (toPreviousPage)
            connectToPrecedingTextBox(partner);
        else
            connectToSucceedingTextBox(partner);
        // Released only after connecting, so the neighbouring page's manager stays referenced
        // while the partner is in use.
        neighbourPage->unrefContentElementsManager();
    }
}
