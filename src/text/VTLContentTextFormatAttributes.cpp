/*
 * Compares, hashes, merges and prints dictionaries of format attributes held as QVariant. Equality
 * and hashing both sort a value into a kind first, so that numbers of different C++ types can
 * match while a string and a number cannot. Dictionary comparison and reduction build on that
 * equality; merging simply lets later entries overwrite earlier ones. The functions share no state
 * and return new maps, so the dictionaries passed in stay as they were.
 */
#include "text/VTLContentTextFormatAttributes.h"

#include "foundation/VTLCSSColor.h"
#include "graphics/VTLFont.h"
#include "platform/VTLKeyValue.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QColor>
#include <QHash>
#include <cmath>
#include <limits>

namespace {

// The classes within which two values can be equal; values of different kinds never are.
enum class ValueKind { Invalid, Number, String, Color, Other };

ValueKind kindOf(const QVariant& v)
{
    if (!v.isValid())
        return ValueKind::Invalid;
    const int type = v.userType();
    // Booleans count as numbers, so true equals 1 and hashes like it.
    if (type == QMetaType::Bool || VTLKeyValueIsNumber(v))
        return ValueKind::Number;
    if (type == QMetaType::QString)
        return ValueKind::String;
    if (type == QMetaType::QColor)
        return ValueKind::Color;
    return ValueKind::Other;
}

// Meaningful only for values of kind Number: a string would also pass, since just the two floating
// types are excluded.
bool isIntegral(const QVariant& v)
{
    const int type = v.userType();
    return type != QMetaType::Double && type != QMetaType::Float;
}

// Unsigned values above the signed range, which toLongLong() would turn negative.
bool isBeyondSignedRange(const QVariant& v)
{
    return v.userType() == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max());
}

} // namespace

bool VTLContentTextFormatValuesEqual(const QVariant& a, const QVariant& b)
{
    // Most values compared are strings or colours of one type on both sides: read in place
    // (no copies, no reference counts).
    const int type = a.userType();
    if (type == b.userType()) {
        // Reading through constData() is valid only because both sides were found to have this
        // exact type.
        if (type == QMetaType::QString)
            return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
        if (type == QMetaType::QColor)
            return static_cast<const QColor*>(a.constData())->rgba() == static_cast<const QColor*>(b.constData())->rgba();
    }
    const ValueKind kind = kindOf(a);
    if (kind != kindOf(b))
        return false;
    switch (kind) {
    case ValueKind::Invalid:
        return true;
    case ValueKind::Number:
        if (isIntegral(a) && isIntegral(b)) {
            // Both must lie above the signed range to be equal. Compared as signed,
            // 18446744073709551615 would read as -1 and match a real -1.
            if (isBeyondSignedRange(a) || isBeyondSignedRange(b))
                return isBeyondSignedRange(a) && isBeyondSignedRange(b) && a.toULongLong() == b.toULongLong();
            return a.toLongLong() == b.toLongLong();
        }
        // With a floating value on either side both are compared as doubles, so 12 equals 12.0.
        return a.toDouble() == b.toDouble();
    case ValueKind::String:
        return a.toString() == b.toString();
    case ValueKind::Color:
        // At the precision colours are stored with (8 bits a channel).
        return a.value<QColor>().rgba() == b.value<QColor>().rgba();
    case ValueKind::Other:
        return VTLKeyValueEqual(a, b);
    }
    return false;
}

// Takes the same kinds as VTLContentTextFormatValuesEqual; a change to what counts as equal there
// has to be followed here, or equal values land in different hash buckets.
size_t VTLContentTextFormatValueHash(const QVariant& value)
{
    switch (kindOf(value)) {
    case ValueKind::Invalid:
        return 0;
    case ValueKind::Number: {
        // Equal numbers of different types hash alike: whole values through their integer.
        if (isBeyondSignedRange(value))
            return qHash(value.toULongLong());
        if (isIntegral(value))
            return qHash(value.toLongLong());
        const double d = value.toDouble();
        // The bound stays below 2^63 (about 9.22e18), because converting a larger double to qint64
        // is undefined. So 12.0 hashes as the integer 12, while 12.5 and huge values hash as
        // doubles.
        if (std::abs(d) < 9.0e18 && d == std::trunc(d))
            return qHash(qint64(d));
        return qHash(d);
    }
    case ValueKind::String:
        return qHash(value.toString());
    case ValueKind::Color:
        return qHash(value.value<QColor>().rgba());
    // Only the type enters the hash; values of one type collide, and the equality has to tell them
    // apart.
    case ValueKind::Other:
        return qHash(value.userType());
    }
    return 0;
}

size_t VTLContentTextFormatAttributeHash(const QString& key, const QVariant& value)
{
    // Multiplying the key hash before the XOR keeps a key and a value with the same hash from
    // cancelling to 0.
    return (size_t(qHash(key)) * 0x9E3779B97F4A7C15ull) ^ VTLContentTextFormatValueHash(value);
}

bool VTLContentTextFormatAttributesEqual(const QVariantMap& a, const QVariantMap& b)
{
    // Besides being a quick exit, equal sizes guarantee that ib is still valid whenever ia is, as
    // the loop tests only ia.
    if (a.size() != b.size())
        return false;
    for (auto ia = a.constBegin(), ib = b.constBegin(); ia != a.constEnd(); ++ia, ++ib) {
        // Both maps are ordered by key, so equal key sets walk in step.
        if (ia.key() != ib.key() || !VTLContentTextFormatValuesEqual(ia.value(), ib.value()))
            return false;
    }
    return true;
}

// Among strings only the exact "yes" is true, so "1" and "YES" are false. Any non-zero number is
// true; colours and invalid values are false.
bool VTLContentTextFormatValueIsTrue(const QVariant& value)
{
    if (value.userType() == QMetaType::QString)
        return value.toString() == kVTLContentTextFormatYES;
    return kindOf(value) == ValueKind::Number && value.toDouble() != 0;
}

QVariantMap VTLContentTextFormatAttributesByApplyingFormats(const QList<VTLContentTextFormatPtr>& formats, bool* ok)
{
    // Reports whether the list had entries, not whether attributes were found: a run without
    // attributes still gives true with an empty result.
    if (ok)
        *ok = !formats.isEmpty();
    QVariantMap result;
    for (const VTLContentTextFormatPtr& format : formats) {
        if (!format)
            continue;
        const QVariantMap& attributes = format->formatAttributes();
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

QVariantMap VTLContentTextFormatAttributesByApplyingFormatAttributeDicts(std::initializer_list<const QVariantMap*> dicts)
{
    QVariantMap result;
    for (const QVariantMap* dict : dicts) {
        // Ends the whole merge rather than skipping one entry: {A, null, B} gives only the entries
        // of A.
        if (!dict)
            break;
        for (auto it = dict->constBegin(); it != dict->constEnd(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

QVariantMap VTLContentTextFormatAttributesReduceWithBaseAttributes(const QVariantMap& attributes, const QVariantMap& base,
                                                                   bool removeAll)
{
    // The copy shares its data with `attributes` until the first removal detaches it, so the
    // caller's map is not changed.
    QVariantMap result = attributes;
    for (auto it = base.constBegin(); it != base.constEnd(); ++it) {
        if (removeAll) {
            result.remove(it.key());
            continue;
        }
        const auto mine = result.constFind(it.key());
        // Only string base values can cancel an attribute. With "bold" and the number 12 in both
        // maps, "bold" is removed and 12 stays.
        if (mine != result.constEnd() && it.value().userType() == QMetaType::QString
            && VTLContentTextFormatValuesEqual(it.value(), mine.value()))
            result.remove(it.key());
    }
    return result;
}

uint32_t VTLContentTextFormatFontTraitsForAttributes(const QVariantMap& attributes)
{
    uint32_t traits = 0;
    // A missing key reads as an empty string, which matches neither word and leaves the bit clear.
    const QString weight = attributes.value(kVTLContentTextFormatFontWeight).toString();
    if (weight == kVTLContentTextFormatFontWeightBold || weight == kVTLContentTextFormatFontWeightBolder)
        traits |= kVTLBoldFontMask;
    const QString style = attributes.value(kVTLContentTextFormatFontStyle).toString();
    if (style == kVTLContentTextFormatFontStyleItalic || style == kVTLContentTextFormatFontStyleOblique)
        traits |= kVTLItalicFontMask;
    return traits;
}

// Read together with the traits, this tells "not bold" from "not stated": a weight of "normal"
// gives traits 0 and mask 2, no weight at all gives 0 and 0.
uint32_t VTLContentTextFormatFontTraitMaskForAttributes(const QVariantMap& attributes)
{
    uint32_t mask = 0;
    if (attributes.contains(kVTLContentTextFormatFontStyle))
        mask |= kVTLItalicFontMask;
    if (attributes.contains(kVTLContentTextFormatFontWeight))
        mask |= kVTLBoldFontMask;
    return mask;
}

QString VTLContentTextFormatStringForFormatAttributes(const QVariantMap& attributes, int level)
{
    const QString indent(qMax(0, level), QLatin1Char('\t'));
    QString text = indent + QStringLiteral("{\n");
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const QVariant& v = it.value();
        const QString shown = v.userType() == QMetaType::QColor ? VTLCSSStringFromColor(v.value<QColor>()) : v.toString();
        text += indent + QLatin1Char('\t') + it.key() + QStringLiteral(" : ") + shown + QStringLiteral(",\n");
    }
    // Every entry ends in a comma and a newline, so the comma sits two from the end. Without the
    // check an empty dictionary would lose its opening brace, which is at that position.
    if (!attributes.isEmpty())
        text.remove(text.size() - 2, 1);  // the comma of the last line
    return text + indent + QLatin1Char('}');
}
