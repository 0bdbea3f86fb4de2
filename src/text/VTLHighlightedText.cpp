/*
 * Holds a text asset, ranges in it and a highlighter type as a key-value object. Access by key
 * goes through the accessors declared in staticClass(), which call the same typed getters and
 * setters as direct callers, so both routes take the value's lock. Equality and hash are built on
 * those getters too, and both leave the type out.
 */
#include "text/VTLHighlightedText.h"

#include "foundation/VTLLocked.h"
#include "model/VTLMagazineDocument.h"

#include <QHash>

const QString kVTLHighlightedTextTextAssetKey = QStringLiteral("textAsset");
const QString kVTLHighlightedTextTextRangesKey = QStringLiteral("textRanges");

namespace {

VTLHighlightedText& highlighted(VTLKeyValueObject& o)
{
    // The cast is unchecked: these helpers may only be given objects of this class, as happens
    // when they are called from its own key accessors.
    return static_cast<VTLHighlightedText&>(o);
}

const VTLHighlightedText& highlighted(const VTLKeyValueObject& o)
{
    return static_cast<const VTLHighlightedText&>(o);
}

} // namespace

const VTLKeyValueClass& VTLHighlightedText::staticClass()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together; later calls return the same object.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLHighlightedText"),
        nullptr,
        [] { return std::make_shared<VTLHighlightedText>(); },
        {
            VTLKey(kVTLHighlightedTextTextAssetKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(highlighted(o).textAsset()); },
                           [](VTLKeyValueObject& o, const QVariant& v) { highlighted(o).setTextAsset(VTLObjectFromVariant(v)); }),
            VTLKey(kVTLHighlightedTextTextRangesKey, VTLValueType::List)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               QVariantList ranges;
                               for (const VTLRange& range : highlighted(o).textRanges())
                                   ranges.append(QVariant::fromValue(range));
                               return ranges;
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // Entries that do not hold a VTLRange are skipped. A variant that
                               // cannot be read as a list yields no entries, so setting it clears
                               // the ranges.
                               QList<VTLRange> ranges;
                               for (const QVariant& range : v.toList())
                                   if (range.userType() == qMetaTypeId<VTLRange>())
                                       ranges.append(range.value<VTLRange>());
                               highlighted(o).setTextRanges(ranges);
                           }),
            VTLKey(kVTLHighlightedTextTypeIdentifierKey, VTLValueType::String)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return highlighted(o).typeIdentifier(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { highlighted(o).setTypeIdentifier(v.toString()); }),
        },
        {},
    });
    return cls;
}

VTLHighlightedText::VTLHighlightedText(const VTLKeyValueClass& cls) : VTLKeyValueObject(cls) {}

VTLHighlightedText::Ptr VTLHighlightedText::highlightedTextForAsset(const VTLKeyValueObjectPtr& textAsset,
                                                                    const QList<VTLRange>& textRanges,
                                                                    const QString& typeIdentifier)
{
    // The fields are filled without the lock because no other thread can know the object before it
    // is returned.
    auto value = std::make_shared<VTLHighlightedText>();
    value->m_textAsset = textAsset;
    value->m_textRanges = textRanges;
    value->m_typeIdentifier = typeIdentifier;
    return value;
}

VTLKeyValueObjectPtr VTLHighlightedText::textAsset() const
{
    return VTLLockedRead(m_lock, m_textAsset);
}

void VTLHighlightedText::setTextAsset(const VTLKeyValueObjectPtr& asset)
{
    VTLLockedWrite(m_lock, m_textAsset, asset);
}

// The list is returned by value, so a caller can walk it while another thread sets new ranges.
QList<VTLRange> VTLHighlightedText::textRanges() const
{
    return VTLLockedRead(m_lock, m_textRanges);
}

void VTLHighlightedText::setTextRanges(const QList<VTLRange>& ranges)
{
    VTLLockedWrite(m_lock, m_textRanges, ranges);
}

QString VTLHighlightedText::typeIdentifier() const
{
    return VTLLockedRead(m_lock, m_typeIdentifier);
}

void VTLHighlightedText::setTypeIdentifier(const QString& typeIdentifier)
{
    VTLLockedWrite(m_lock, m_typeIdentifier, typeIdentifier);
}

bool VTLHighlightedText::isEqual(const VTLHighlightedText& other) const
{
    if (this == &other)
        return true;
    // One lock at a time: each side is read as a snapshot.
    const VTLKeyValueObjectPtr asset = textAsset();
    // Holding both locks at once could make two threads comparing a with b and b with a wait for
    // each other. The lists must match in order as well as in content.
    const QList<VTLRange> ranges = textRanges();
    return asset == other.textAsset() && ranges == other.textRanges();
}

size_t VTLHighlightedText::hash() const
{
    // Hashes the asset's address, since isEqual compares the object and not its contents. The type
    // must stay out here as it does there, or equal values could get different hashes. XOR ignores
    // order, so the same ranges in another order share a hash although isEqual tells them apart.
    size_t value = std::hash<const void*>()(textAsset().get());
    for (const VTLRange& range : textRanges())
        value ^= qHash(range.location) * 31u + qHash(range.length);
    return value;
}
