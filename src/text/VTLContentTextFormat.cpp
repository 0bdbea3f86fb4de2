/*
 * Implements one formatting run: how it is stored, compared and hashed, and how two runs are
 * merged, reduced or subtracted. Each change of the attribute dictionary ends in
 * attributesChanged, which derives the block identifier, the flags, the per-attribute hashes and
 * the pointers into the dictionary. The equality and redundancy checks try those hashes first and
 * compare values only when the hashes leave the question open. Copies and differences are built
 * through createFast, so they get identifiers of their own.
 */
#include "text/VTLContentTextFormat.h"

#include "graphics/VTLFont.h"
#include "model/VTLStoredValue.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QRandomGenerator>
#include <algorithm>

// These strings are the keys of the stored form: changing one cuts off the values already stored
// under it.
const QString kVTLContentTextFormatStartIndexKey = QStringLiteral("startIdx");
const QString kVTLContentTextFormatEndIndexKey = QStringLiteral("endIdx");
const QString kVTLContentTextFormatAttributesKey = QStringLiteral("formatAttributes");

namespace {

// The casts are unchecked; they hold because the accessors below are declared on this class and so
// are given its instances.
VTLContentTextFormat& asFormat(VTLKeyValueObject& o) { return static_cast<VTLContentTextFormat&>(o); }
const VTLContentTextFormat& asFormat(const VTLKeyValueObject& o) { return static_cast<const VTLContentTextFormat&>(o); }

quint64 indexFromVariant(const QVariant& v)
{
    // A stored index that is negative or not a number reads as 0 rather than wrapping around.
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || d <= 0)
        return 0;
    // A double is capped at 1.8e19, just under 2^64 (about 1.845e19), because converting a larger
    // one to quint64 is undefined. Other types are converted directly, since going through the
    // double would lose digits above 2^53.
    return v.userType() == QMetaType::Double ? quint64(qMin(d, 1.8e19)) : v.toULongLong();
}

} // namespace

// "id-" and a random version-4 UUID in upper case, as model identifiers are. Runs and lists are
// made on every keystroke, so the random bits come from a per-thread generator seeded
// once from the system source instead of a system call per run.
QString VTLContentTextFormatFastRandomIdentifier()
{
    thread_local QRandomGenerator64 generator(QRandomGenerator::system()->generate64());
    quint64 high = generator.generate();
    quint64 low = generator.generate();
    high = (high & ~quint64(0xF000)) | quint64(0x4000);                 // version 4
    // Clears the top two bits and sets the highest, so the fourth group starts with 8, 9, A or B.
    low = (low & ~(quint64(0xC) << 60)) | (quint64(0x8) << 60);         // variant 1
    static const char digits[] = "0123456789ABCDEF";
    // Written in place, group by group (8-4-4-4-12 digits): no per-digit branches, no copy.
    QString text(3 + 36, Qt::Uninitialized);
    // The string starts uninitialized, so all 39 places must be written: 3 of prefix, 32 digits
    // and 4 hyphens.
    QChar* out = text.data();
    *out++ = QLatin1Char('i');
    *out++ = QLatin1Char('d');
    *out++ = QLatin1Char('-');
    // topBit is the lowest bit of the first digit to write, and each further digit lies 4 bits
    // lower: put(high, 28, 4) shifts by 28, 24, 20 and 16 and so writes bits 31 to 16.
    const auto put = [&out](quint64 word, int topBit, int count) {
        for (int i = 0; i < count; ++i)
            *out++ = QLatin1Char(digits[(word >> (topBit - 4 * i)) & 0xF]);
    };
    put(high, 60, 8);
    *out++ = QLatin1Char('-');
    put(high, 28, 4);
    *out++ = QLatin1Char('-');
    put(high, 12, 4);
    *out++ = QLatin1Char('-');
    put(low, 60, 4);
    *out++ = QLatin1Char('-');
    put(low, 44, 12);
    return text;
}

QString VTLContentTextFormatFastParagraphIdentifier()
{
    QString identifier = VTLContentTextFormatFastRandomIdentifier();
    identifier.remove(0, 3);
    return identifier;
}

const VTLKeyValueClass& VTLContentTextFormat::staticClass()
{
    // Built once, on first use. Values set by key go through the ordinary setters, so a dictionary
    // that arrives this way also refreshes the derived values.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLContentTextFormat"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLContentTextFormat>(); },
        {
            VTLKey(kVTLContentTextFormatStartIndexKey, VTLValueType::UInt)
                .stored()
                .defaultValue(quint64(0))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asFormat(o).startIdx(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asFormat(o).setStartIdx(indexFromVariant(v)); }),
            VTLKey(kVTLContentTextFormatEndIndexKey, VTLValueType::UInt)
                .stored()
                .defaultValue(quint64(0))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asFormat(o).endIdx(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asFormat(o).setEndIdx(indexFromVariant(v)); }),
            VTLKey(kVTLContentTextFormatAttributesKey, VTLValueType::Map)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asFormat(o).formatAttributes(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asFormat(o).setFormatAttributes(v.toMap()); }),
        },
        // A run has no children, so it stores none.
        {kVTLTreeModelObjectChildrenKey},
    });
    return cls;
}

VTLContentTextFormat::VTLContentTextFormat(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls) {}

VTLContentTextFormatPtr VTLContentTextFormat::createFast()
{
    return VTLContentTextFormatMakeFast<VTLContentTextFormat>();
}

VTLContentTextFormatPtr VTLContentTextFormat::createFast(quint64 start, quint64 end, const QVariantMap& attributes)
{
    VTLContentTextFormatPtr format = createFast();
    format->m_start = start;
    format->m_end = end;
    format->m_attributes = attributes;
    // The fields were written directly, past the setters, so the derived values have to be made
    // here.
    format->attributesChanged();
    return format;
}

VTLContentTextFormatPtr VTLContentTextFormat::copy() const
{
    return createFast(m_start, m_end, m_attributes);
}

QVariant VTLContentTextFormat::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key,
                                                           const QVariant& current, const VTLKeyInfo* declared) const
{
    // A string that does not give a valid colour is not dropped: it falls through to the base
    // class and is decoded like any other value.
    if (key.endsWith(kVTLContentTextFormatColor) && stored.isString()) {
        const QColor color = VTLStorageColorFromStoredValue(stored);
        if (color.isValid())
            return color;
    }
    return VTLTreeModelObject::decodeObjectFromJSONStorage(stored, key, current, declared);
}

// ---------------------------------------------------------------------------------------------
// Identity

bool VTLContentTextFormat::isEqual(const VTLContentTextFormat& other) const
{
    // The other run must be of this run's class or one derived from it, so with mixed classes the
    // answer can depend on which run is asked.
    if (!other.isKindOf(keyValueClass()))
        return false;
    return m_start == other.m_start && m_end == other.m_end && hasAttributesEqualTo(other);
}

bool VTLContentTextFormat::hasAttributesEqualTo(const VTLContentTextFormat& other) const
{
    // Equal dictionaries hold equal keys in one order with equal values, so their hashes agree
    // one by one.
    if (m_attributeHashes.size() != other.m_attributeHashes.size()
        || !std::equal(m_attributeHashes.begin(), m_attributeHashes.end(), other.m_attributeHashes.begin()))
        return false;
    // Different values can share a hash, so matching hashes still need the real comparison.
    return VTLContentTextFormatAttributesEqual(m_attributes, other.m_attributes);
}

size_t VTLContentTextFormat::hash() const
{
    // Combined with XOR, so the order in which the attributes are visited does not matter.
    size_t attributesHash = 0;
    for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it)
        attributesHash ^= qHash(it.key()) ^ VTLContentTextFormatValueHash(it.value());
    // Uses the range and the attributes, as isEqual does, and leaves the identifier out. The range
    // [2, 5) without attributes gives 2 | (5 << 16) = 327682.
    return attributesHash | size_t(m_start) | (size_t(m_end) << 16);
}

QString VTLContentTextFormat::description() const
{
    return QStringLiteral("<%1 identifier=%2 start=%3 end=%4>\nattributes\n%5")
        .arg(className(), identifier())
        .arg(m_start)
        .arg(m_end)
        .arg(VTLContentTextFormatStringForFormatAttributes(m_attributes, 0));
}

QString VTLContentTextFormat::fullHumanReadableDescription() const
{
    return QStringLiteral("<%1:{identifier = %2}>\n\tstart: %3\n\tend: %4\n%5\n")
        .arg(className(), identifier())
        .arg(m_start)
        .arg(m_end)
        .arg(VTLContentTextFormatStringForFormatAttributes(m_attributes, 1));
}

// ---------------------------------------------------------------------------------------------
// Kinds

void VTLContentTextFormat::setFormatAttributes(const QVariantMap& attributes)
{
    m_attributes = attributes;
    // Must come after the assignment: the hashes and node pointers are taken from the dictionary
    // now stored.
    attributesChanged();
}

void VTLContentTextFormat::attributesChanged()
{
    // Only a string holding the YES constant counts; a boolean true leaves the flag unset.
    const auto isYes = [this](const QString& key) {
        const auto it = m_attributes.constFind(key);
        return it != m_attributes.constEnd() && it.value().userType() == QMetaType::QString
               && it.value().toString() == kVTLContentTextFormatYES;
    };
    const auto block = m_attributes.constFind(kVTLContentTextFormatParagraphWrapped);
    // A key that is present with an invalid value counts as absent: the run is no paragraph.
    if (block == m_attributes.constEnd() || !block.value().isValid()) {
        m_blockIdentifier = QString();
    } else {
        const QString identifier = block.value().toString();
        // A null identifier marks a run that is not a paragraph, so a value that converts to a
        // null string is replaced by a non-null one and the run still counts as a block.
        m_blockIdentifier = identifier.isNull() ? QStringLiteral("") : identifier;
    }
    m_emptyBlock = isYes(kVTLContentTextFormatParagraphEmpty);
    m_fixedLineBreak = isYes(kVTLContentTextFormatExportFixedLineBreak);
    // Here the presence of either key is enough, whatever its value, unlike the line break flag
    // above, which needs YES.
    m_allowsZeroLength = m_attributes.contains(kVTLContentTextFormatExportFixedLineBreak)
                         || m_attributes.contains(kVTLContentTextFormatExportFixedHyphen);
    m_fontFaceFlags = m_attributes.contains(kVTLContentTextFormatTempFaceUnrelatedToBox)
                      || m_attributes.contains(kVTLContentTextFormatTempInheritBoxFontTraits);
    // Both lists are rebuilt together in the dictionary's key order, so the same index means the
    // same attribute in each, and two runs' hashes can be compared index by index.
    m_attributeHashes.clear();
    m_attributeNodes.clear();
    for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it) {
        m_attributeHashes.append(VTLContentTextFormatAttributeHash(it.key(), it.value()));
        m_attributeNodes.append({&it.key(), &it.value()});
    }
}

bool VTLContentTextFormat::formatIsContiguousBlockElementWithSuccessorFormat(const VTLContentTextFormat& next) const
{
    // Touching or overlapping ranges are contiguous and a gap is not: a run ending at 10 goes on
    // into one starting at 10, but not into one starting at 11.
    if (m_blockIdentifier.isNull() || m_end < next.m_start)
        return false;
    return !next.m_blockIdentifier.isNull() && m_blockIdentifier == next.m_blockIdentifier;
}

uint32_t VTLContentTextFormat::representedFontTraits() const
{
    return VTLContentTextFormatFontTraitsForAttributes(m_attributes);
}

uint32_t VTLContentTextFormat::representedFontTraitsMask() const
{
    return VTLContentTextFormatFontTraitMaskForAttributes(m_attributes);
}

// ---------------------------------------------------------------------------------------------
// Combining

bool VTLContentTextFormat::canMergeWithFormat(const VTLContentTextFormat& other) const
{
    // Only this run's paragraph binds: a run without one may take in a paragraph, while a
    // paragraph accepts only a run with the same identifier. The answer therefore depends on which
    // run is asked.
    if (!m_blockIdentifier.isNull() && other.m_blockIdentifier != m_blockIdentifier)
        return false;
    // Two forced line breaks stay apart, since merging would leave a single run for both.
    return !(m_fixedLineBreak && other.m_fixedLineBreak);
}

void VTLContentTextFormat::mergeWithFormat(const VTLContentTextFormat& other)
{
    // The union is built in a copy, so the node pointers stay valid until the assignment below and
    // merging a run with itself does no harm. The range is left as it is; widening it is up to the
    // caller.
    QVariantMap merged = m_attributes;
    for (auto it = other.m_attributes.constBegin(); it != other.m_attributes.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    const auto missing = merged.constFind(kVTLContentTextFormatTempMissingFontFace);
    if (missing != merged.constEnd()) {
        // A face that is found overwrites the merged face name and clears the mark. Otherwise the
        // mark stays, and a later merge looks again.
        const QString found = VTLContentTextFormatAvailableFontName(missing.value().toString());
        if (!found.isEmpty()) {
            merged.insert(kVTLContentTextFormatFontFace, found);
            merged.remove(kVTLContentTextFormatTempMissingFontFace);
        }
    }
    m_attributes = merged;
    attributesChanged();
}

int VTLContentTextFormat::removeFormatAttributesRedundantWithFormat(const VTLContentTextFormat& covering)
{
    // The covering run must span this one completely: [0, 10) covers [3, 7), but [4, 10) does not,
    // as index 3 would lose the attribute.
    if (covering.m_start > m_start || covering.m_end < m_end)
        return 0;
    const QStringList& preserved = VTLContentTextFormatAlwaysPreservedFormatKeys();
    QVariantMap reduced = m_attributes;
    int removed = 0;
    for (auto it = covering.m_attributes.constBegin(); it != covering.m_attributes.constEnd(); ++it) {
        // Preserved keys stay on the run even when the covering run has the same value.
        if (preserved.contains(it.key()))
            continue;
        const auto mine = reduced.constFind(it.key());
        if (mine != reduced.constEnd() && VTLContentTextFormatValuesEqual(mine.value(), it.value())) {
            reduced.remove(it.key());
            ++removed;
        }
    }
    // With nothing removed the dictionary is left alone, so the hashes and pointers need not be
    // made again.
    if (removed > 0) {
        m_attributes = reduced;
        attributesChanged();
    }
    return removed;
}

bool VTLContentTextFormat::hasFormatAttributesRedundantWithFormat(const VTLContentTextFormat& covering) const
{
    if (covering.m_start > m_start || covering.m_end < m_end)
        return false;
    // Equal attributes hash alike: without a common hash there is nothing to compare.
    const auto& mineHashes = m_attributeHashes;
    const bool common = std::any_of(covering.m_attributeHashes.begin(), covering.m_attributeHashes.end(), [&](size_t hash) {
        return std::find(mineHashes.begin(), mineHashes.end(), hash) != mineHashes.end();
    });
    if (!common)
        return false;
    // A common hash may belong to a preserved key or be a coincidence, so the keys are still
    // checked. The span, preserved-key and equality tests must match those of
    // removeFormatAttributesRedundantWithFormat, or this answer would no longer foretell what it
    // removes.
    const QStringList& preserved = VTLContentTextFormatAlwaysPreservedFormatKeys();
    for (auto it = covering.m_attributes.constBegin(); it != covering.m_attributes.constEnd(); ++it) {
        const auto mine = m_attributes.constFind(it.key());
        if (mine != m_attributes.constEnd() && !preserved.contains(it.key())
            && VTLContentTextFormatValuesEqual(mine.value(), it.value()))
            return true;
    }
    return false;
}

VTLContentTextFormatPtr VTLContentTextFormat::differenceFormatFromFormat(const VTLContentTextFormatPtr& other) const
{
    if (!other)
        return nullptr;
    const QVariantMap& theirs = other->m_attributes;
    QVariantMap difference;
    // Keys only this run has are kept, then the other run's new or differing values are added, and
    // equal pairs drop out: {a: 1, b: 2, d: 5} against {b: 3, c: 4, d: 5} gives {a: 1, b: 3, c:
    // 4}.
    for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it) {
        if (!theirs.contains(it.key()))
            difference.insert(it.key(), it.value());
    }
    for (auto it = theirs.constBegin(); it != theirs.constEnd(); ++it) {
        const auto mine = m_attributes.constFind(it.key());
        if (mine == m_attributes.constEnd() || !VTLContentTextFormatValuesEqual(mine.value(), it.value()))
            difference.insert(it.key(), it.value());
    }
    // Preserved keys are carried even when both runs agree on them. This run's value comes first
    // here and replaces the other run's value inserted above.
    for (const QString& key : VTLContentTextFormatAlwaysPreservedFormatKeys()) {
        if (m_attributes.contains(key))
            difference.insert(key, m_attributes.value(key));
        else if (theirs.contains(key))
            difference.insert(key, theirs.value(key));
    }
    // The flag is set when it is true in either run. This must come last: with true here and false
    // in the other run, the loop above inserted false.
    if (VTLContentTextFormatValueIsTrue(m_attributes.value(kVTLContentTextFormatTempFaceUnrelatedToBox))
        || VTLContentTextFormatValueIsTrue(theirs.value(kVTLContentTextFormatTempFaceUnrelatedToBox)))
        difference.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
    // The difference lies over the other run's range, not this one's.
    return createFast(other->m_start, other->m_end, difference);
}

QString VTLContentTextFormatAvailableFontName(const QString& name)
{
    if (name.isEmpty())
        return QString();
    const VTLFont font = VTLFont::fontWithName(name, 12);
    // Gives the name the found font reports, which need not be the string asked for.
    return font ? font.fontName() : QString();
}
