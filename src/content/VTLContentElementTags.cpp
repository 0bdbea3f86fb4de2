// The element tag of a content element and its order among the elements of the same page that
// carry the same tag ("assetTagIdentifier", "assetTagOrder": in-memory keys kept in the property
// dictionary, restored from the stored "elementTag" copy).
#include "content/VTLContentElement.h"

#include "content/VTLContentServices.h"

#include <algorithm>
#include <limits>

namespace {

// Moves an element behind every other element of its tag.
const QVariant kTagsEndOfTagOrder = QVariant(std::numeric_limits<qint64>::max());

qint64 orderOf(const VTLModelObjectPtr& element)
{
    const QVariant order = element->value(kVTLContentElementAssetTagOrderKey);
    // An element without an order sorts first.
    return VTLKeyValueIsNumber(order) ? order.toLongLong() : std::numeric_limits<qint64>::min();
}

} // namespace

void VTLContentElement::setElementTag(const VTLModelObjectPtr& tag)
{
    if (!shouldAcceptElementTags())
        return;
    // The order the tag comes with; setting the identifier may reorder (and renumber) the tag.
    const QVariant order = tag ? tag->value(kVTLContentTagOrderKey) : QVariant(qint64(0));
    // The tag object is set directly, then both keys go through setValue, which hands undefined
    // keys to setValueForUndefinedKey below. The identifier must come before the order, because
    // ordering looks for siblings by the stored identifier.
    willChangeValueForKey(kVTLContentElementAssetTagKey);
    m_elementTag = tag;
    didChangeValueForKey(kVTLContentElementAssetTagKey);
    setValue(kVTLContentElementAssetTagIdentifierKey, tag ? QVariant(tag->identifier()) : QVariant());
    setValue(kVTLContentElementAssetTagOrderKey, VTLKeyValueIsNumber(order) ? order : QVariant(qint64(0)));
}

void VTLContentElement::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    if (key == kVTLContentElementAssetTagIdentifierKey)
        setAssetTagIdentifier(value);
    else if (key == kVTLContentElementAssetTagOrderKey)
        setAssetTagOrder(value);
    else
        VTLTreeModelObject::setValueForUndefinedKey(key, value);
}

// Takes over a private copy of the shared tag, or drops the tag for a null value. An identifier
// the store does not know leaves the tag object as it is, but is still recorded.
void VTLContentElement::setAssetTagIdentifier(const QVariant& value)
{
    const QString previous = propertyValueForKey(kVTLContentElementAssetTagIdentifierKey).toString();
    const QString identifier = value.isValid() && !value.isNull() ? value.toString() : QString();
    if (!identifier.isNull()) {
        VTLContentTagStore* store = VTLContentSharedTagStore();
        const VTLModelObjectPtr shared = store ? store->tagForIdentifier(identifier) : nullptr;
        if (shared) {
            // Read before the tag is replaced, so the copy carries on with the former order,
            // raised to at least 1.
            const qint64 previousOrder = m_elementTag ? m_elementTag->value(kVTLContentTagOrderKey).toLongLong() : 0;
            // A copy, since each element writes its own order into its tag; writing into the
            // shared one would mix the elements' orders.
            if (VTLModelObjectPtr copy = shared->copyByPasteboardingIntoContainer(nullptr, nullptr)) {
                copy->setValue(kVTLContentTagOrderKey, std::max<qint64>(previousOrder, 1));
                willChangeValueForKey(kVTLContentElementAssetTagKey);
                m_elementTag = copy;
                didChangeValueForKey(kVTLContentElementAssetTagKey);
            }
        }
    } else if (m_elementTag) {
        willChangeValueForKey(kVTLContentElementAssetTagKey);
        m_elementTag.reset();
        didChangeValueForKey(kVTLContentElementAssetTagKey);
    }
    // Stored before the reordering below, which reads the identifier back to find the siblings.
    setPropertyValue(identifier.isNull() ? QVariant() : QVariant(identifier), kVTLContentElementAssetTagIdentifierKey);
    if (identifier != previous)
        setAssetTagOrderAdjustingSiblingContentElements(kTagsEndOfTagOrder);
}

void VTLContentElement::setAssetTagOrder(const QVariant& order)
{
    // The number that was really stored goes into the tag, not the one asked for: asking for 9
    // beside two siblings gives 3.
    const QVariant stored = setAssetTagOrderAdjustingSiblingContentElements(order);
    if (m_elementTag && VTLKeyValueIsNumber(stored))
        m_elementTag->setValue(kVTLContentTagOrderKey, stored);
}

// Puts this element at the wanted place among the elements of its tag and renumbers them from 1
// without gaps. Returns what was stored, which may differ from the request. A value that is not a
// number is stored unchanged and moves nobody.
QVariant VTLContentElement::setAssetTagOrderAdjustingSiblingContentElements(const QVariant& value)
{
    if (!VTLKeyValueIsNumber(value)) {
        setPropertyValue(value, kVTLContentElementAssetTagOrderKey);
        return value;
    }
    const QString identifier = propertyValueForKey(kVTLContentElementAssetTagIdentifierKey).toString();
    VTLContentTagStore* store = VTLContentSharedTagStore();
    const bool known = !identifier.isEmpty() && store && store->tagForIdentifier(identifier);
    // The tag is neither in the store nor the one this element carries, so there is no order to
    // share and the number is 1.
    if (!known && (!m_elementTag || m_elementTag->identifier() != identifier)) {
        setAssetTagOrderDirectly(qint64(1));
        return qint64(1);
    }
    // Climbs past enclosing content elements to the first ancestor that is none; its flattened
    // children then include nested elements as siblings.
    VTLTreeModelObjectPtr ancestor = parentObject();
    while (ancestor && dynamic_cast<const VTLContentElement*>(ancestor.get()))
        ancestor = ancestor->parentObject();
    // Outside a tree there are no siblings to count, so the value is kept as given.
    if (!ancestor) {
        setAssetTagOrderDirectly(value);
        return value;
    }
    QList<VTLContentElement*> siblings;
    if (const auto all = ancestor->flattenedChildren()) {
        for (const VTLModelObjectPtr& object : *all) {
            auto* sibling = dynamic_cast<VTLContentElement*>(object.get());
            if (sibling && sibling != this
                && sibling->propertyValueForKey(kVTLContentElementAssetTagIdentifierKey).toString() == identifier)
                siblings.append(sibling);
        }
    }
    if (siblings.isEmpty()) {
        setAssetTagOrderDirectly(qint64(1));
        return qint64(1);
    }
    // Stable, so siblings with equal or missing orders keep their tree order.
    std::stable_sort(siblings.begin(), siblings.end(), [](VTLContentElement* a, VTLContentElement* b) {
        return orderOf(a->sharedModelObject()) < orderOf(b->sharedModelObject());
    });
    // Beside siblings 1, 2 and 3, a wanted 2 makes them 1, 3 and 4; a wanted 0 counts as 1; a
    // wanted 9 appends and stores 4.
    const qint64 wanted = std::max<qint64>(value.toLongLong(), 1);
    qint64 stored;
    if (siblings.size() < wanted) {
        siblings.append(this);
        stored = siblings.size();
    } else {
        siblings.insert(int(wanted - 1), this);
        stored = wanted;
    }
    for (int position = 0; position < siblings.size(); ++position) {
        // Written directly, because the adjusting setter would start another renumbering from each
        // sibling.
        if (siblings.at(position) != this)
            siblings.at(position)->setAssetTagOrderDirectly(qint64(position + 1));
    }
    setAssetTagOrderDirectly(stored);
    return stored;
}

// Writes the property and the tag's copy of the order together, without touching siblings. A value
// that is no number reaches the property only.
void VTLContentElement::setAssetTagOrderDirectly(const QVariant& order)
{
    setPropertyValue(order, kVTLContentElementAssetTagOrderKey);
    if (m_elementTag && VTLKeyValueIsNumber(order))
        m_elementTag->setValue(kVTLContentTagOrderKey, order);
}
