// VTLContentTextStyle: a named text style, a set of character attributes together with the ranges
// of one text that carry exactly that set. Styles are never authored on their own: they are
// derived on demand from a format list (the sweep over run boundaries), named after a sample of
// their text, completed with a box's font settings, and applied to or stripped from a list.
//
// Stored form: "identifier", "name", "formatAttributes" (colours as CSS strings), "rangeList"
// ("{loc, len}|{loc, len}", the empty string for no ranges) and "traits".
//
// Derivation matches attribute sets by their 64-bit formatting hash first, but two sets are one
// style only when the dictionaries are equal as well: the hash is a sum of four 32-bit words and
// can collide.
#pragma once

#include "model/VTLModelStorage.h"
#include "platform/VTLRange.h"
#include "text/VTLContentTextFormatList.h"

#include <QList>
#include <QVariantMap>
#include <functional>

class VTLContentTextStyle;
using VTLContentTextStylePtr = std::shared_ptr<VTLContentTextStyle>;
using VTLContentTextStyleArray = QList<VTLContentTextStylePtr>;

class VTLContentTextStyle : public VTLStorableObject
{
public:
    // Bit of `traits`: a style with no sample text stays unnamed (and leaves the panel's list).
    static constexpr qint64 kNoPlaceholderNameTrait = 1;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentTextStyle(const VTLKeyValueClass& cls = staticClass());
    // init: a new style with the stored defaults (new identifier, "UntitledTextStyleName", traits 1).
    static VTLContentTextStylePtr create();
    // A new identifier, traits 1, not a base style; the same ranges, name and attributes.
    VTLContentTextStylePtr copy() const;

    // Colours (inside "formatAttributes") are written as CSS strings and read back as colours.
    QJsonValue encodeObjectForJSONStorage(const QVariant& value, const QString& key) const override;
    QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                         const VTLKeyInfo* declared) const override;

    const QString& identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QVariantMap& formatAttributes() const { return m_attributes; }
    void setFormatAttributes(const QVariantMap& attributes);  // recomputes the formatting hash
    quint64 formattingHash() const { return m_hash; }
    qint64 traits() const { return m_traits; }
    void setTraits(qint64 traits) { m_traits = traits; }
    bool isBaseStyle() const { return m_baseStyle; }
    void setBaseStyle(bool base) { m_baseStyle = base; }
    quint64 pendingStart() const { return m_pendingStart; }
    void setPendingStart(quint64 start) { m_pendingStart = start; }

    // Ranges in ascending order of location.
    const QList<VTLRange>& rangeList() const { return m_ranges; }
    void setRangeList(const QList<VTLRange>& ranges) { m_ranges = ranges; }
    // Inserts [start, end) after any range of the same location.
    void addStartIndex(quint64 start, quint64 end);
    // Removes one range of that location (whatever its length).
    void removeStartIndex(quint64 start, quint64 end);
    // "{loc, len}|..." and back; blank text gives no ranges, pieces that are no range are skipped.
    static QString rangeListString(const QList<VTLRange>& ranges);
    static QList<VTLRange> rangeListFromString(const QString& text);

    // The first non-blank text of a range (cut to 200 characters); else the placeholder, or null
    // when the traits ask for no placeholder.
    QString exampleTextFromString(const QString* text) const;
    // A copy whose attributes are `base` overlaid with the style's own; a plain copy without base.
    VTLContentTextStylePtr textStyleByMergingWithBaseAttributes(const QVariantMap* base) const;

    // Equal ranges and equal attributes; identifier, name, traits and the base flag take no part.
    bool isEqual(const VTLContentTextStyle& other) const;
    size_t hash() const;
    QString fullHumanReadableDescription() const;

    // The formatting hash (the dictionary's MD5-based hash); tests may replace it to force
    // collisions. Null restores the real one.
    using HashFunction = std::function<quint64(const QVariantMap&)>;
    static void setFormattingHashFunctionForTesting(HashFunction function);

private:
    QString m_identifier;
    QString m_name;
    QVariantMap m_attributes;
    quint64 m_hash = 0;
    qint64 m_traits = kNoPlaceholderNameTrait;
    bool m_baseStyle = false;
    quint64 m_pendingStart = 0;
    QList<VTLRange> m_ranges;
};

// The styles of a list over the character keys; null for a null list.
VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatList(const VTLContentTextFormatListPtr& list);
// The styles of a list restricted to `keys`, in the order of their first range.
VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatListWithFilter(const VTLContentTextFormatListPtr& list,
                                                                                 const QStringList& keys);
// Copies whose attributes take the font keys they lack from `base` and are marked as set on the
// text itself; the styles unchanged without base.
VTLContentTextStyleArray VTLContentTextStyleStylesByCompletingFontDeclarationsWithBaseSettings(
    const VTLContentTextStyleArray& styles, const QVariantMap* base);
// Names every style that is not the base style after its sample text (possibly null).
void VTLContentTextStyleSetNamesFromTextContent(const VTLContentTextStyleArray& styles, const QString* text);
VTLContentTextStyleArray VTLContentTextStyleFilterStylesWithNilNames(const VTLContentTextStyleArray& styles);
// New collapsed lists with the style applied over (or stripped from) each of its ranges.
VTLContentTextFormatListPtr VTLContentTextStyleNewFormatListByApplyingStyle(const VTLContentTextFormatListPtr& list,
                                                                            const VTLContentTextStylePtr& style);
VTLContentTextFormatListPtr VTLContentTextStyleNewFormatListByStrippingStyle(const VTLContentTextFormatListPtr& list,
                                                                             const VTLContentTextStylePtr& style);
