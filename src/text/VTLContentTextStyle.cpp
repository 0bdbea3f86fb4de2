/*
 * Turns the overlapping runs of a format list into styles, each one attribute set with the ranges
 * that carry it, and puts styles back onto lists. Derivation sweeps the run boundaries, opening a
 * style through its pending start and closing it with addStartIndex. Naming then samples the text
 * under those ranges, and styles left with a null name can be filtered out. Attribute changes go
 * through setFormatAttributes, which keeps the stored formatting hash in step with the dictionary.
 * Applying and stripping work on a copy of the list.
 */
#include "text/VTLContentTextStyle.h"

#include "foundation/VTLCSSColor.h"
#include "foundation/VTLDictionaryAdditions.h"
#include "foundation/VTLRandomization.h"
#include "foundation/VTLResources.h"
#include "model/VTLStoredValue.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <mutex>

namespace {

const QString kIdentifierKey = QStringLiteral("identifier");
const QString kNameKey = QStringLiteral("name");
const QString kFormatAttributesKey = QStringLiteral("formatAttributes");
const QString kRangeListKey = QStringLiteral("rangeList");
const QString kTraitsKey = QStringLiteral("traits");
constexpr int kExampleTextLimit = 200;

// Unchecked casts: they hold because the accessors declared in staticClass serve objects of this
// class.
VTLContentTextStyle& asStyle(VTLKeyValueObject& o) { return static_cast<VTLContentTextStyle&>(o); }
const VTLContentTextStyle& asStyle(const VTLKeyValueObject& o) { return static_cast<const VTLContentTextStyle&>(o); }

// Held in a function so that it exists on first use, even during the static initialisation of
// another source file.
std::mutex& hashFunctionMutex()
{
    static std::mutex mutex;
    return mutex;
}
VTLContentTextStyle::HashFunction& hashFunction()
{
    static VTLContentTextStyle::HashFunction function;
    return function;
}

quint64 formattingHashOf(const QVariantMap& attributes)
{
    {
        // The lock stays held while a replacement function runs, and the mutex is not recursive. A
        // replacement must therefore not set format attributes or install another function, or it
        // deadlocks. The real hash is computed after the lock is released.
        std::lock_guard lock(hashFunctionMutex());
        if (hashFunction())
            return hashFunction()(attributes);
    }
    return VTLDictionaryMD5BasedHash(attributes);
}

} // namespace

const VTLKeyValueClass& VTLContentTextStyle::staticClass()
{
    // The setters behind these keys are the ordinary ones, so loading "formatAttributes" also
    // recomputes the hash and loading "rangeList" yields a sorted list. The identifier default is
    // a function because each new style needs its own value; a fixed default would be shared by
    // all of them.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLContentTextStyle"),
        nullptr,
        [] { return std::make_shared<VTLContentTextStyle>(); },
        {
            VTLKey(kIdentifierKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant { return VTLRandomizationGloballyUniqueString(); })
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asStyle(o).identifier(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asStyle(o).setIdentifier(v.toString()); }),
            VTLKey(kNameKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant {
                    return VTLLocalizedString(QStringLiteral("UntitledTextStyleName"), QStringLiteral("ModelLocalizable"));
                })
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asStyle(o).name(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asStyle(o).setName(v.toString()); }),
            VTLKey(kFormatAttributesKey, VTLValueType::Map)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asStyle(o).formatAttributes(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asStyle(o).setFormatAttributes(v.toMap()); }),
            // Stored as one string; in memory a sorted list of ranges.
            VTLKey(kRangeListKey, VTLValueType::String)
                .stored()
                .defaultValue(QString(QLatin1String("")))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return rangeListString(asStyle(o).rangeList()); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               asStyle(o).setRangeList(rangeListFromString(v.toString()));
                           }),
            VTLKey(kTraitsKey, VTLValueType::Int)
                .stored()
                .defaultValue(qint64(kNoPlaceholderNameTrait))
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return asStyle(o).traits(); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asStyle(o).setTraits(v.toLongLong()); }),
        },
        {},
    });
    return cls;
}

VTLContentTextStyle::VTLContentTextStyle(const VTLKeyValueClass& cls) : VTLStorableObject(cls) {}

VTLContentTextStylePtr VTLContentTextStyle::create()
{
    auto style = std::make_shared<VTLContentTextStyle>();
    // The constructor leaves identifier and name empty; this call with no dictionary fills in the
    // declared defaults.
    style->initWithStorageDictionary(nullptr);
    return style;
}

VTLContentTextStylePtr VTLContentTextStyle::copy() const
{
    // Starting from create() gives the new identifier and leaves traits, base flag and pending
    // start at their defaults. The attributes go through the setter so that the copy gets a
    // matching hash.
    VTLContentTextStylePtr style = create();
    style->m_ranges = m_ranges;
    style->m_name = m_name;
    style->setFormatAttributes(m_attributes);
    return style;
}

QJsonValue VTLContentTextStyle::encodeObjectForJSONStorage(const QVariant& value, const QString& key) const
{
    if (value.userType() == QMetaType::QColor) {
        // A colour without a CSS form becomes Undefined, not an empty string that could not be
        // read back as a colour.
        const QString css = VTLCSSStringFromColor(value.value<QColor>());
        return css.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(css);
    }
    return VTLStorableObject::encodeObjectForJSONStorage(value, key);
}

QVariant VTLContentTextStyle::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key,
                                                          const QVariant& current, const VTLKeyInfo* declared) const
{
    // The suffix test also catches longer keys that end in the colour key. Text that does not
    // parse as a colour falls through to the general decoding.
    if (key.endsWith(kVTLContentTextFormatColor) && stored.isString()) {
        const QColor color = VTLStorageColorFromStoredValue(stored);
        if (color.isValid())
            return color;
    }
    return VTLStorableObject::decodeObjectFromJSONStorage(stored, key, current, declared);
}

void VTLContentTextStyle::setFormatAttributes(const QVariantMap& attributes)
{
    // The only place that writes m_attributes. Derivation compares hashes before dictionaries, so
    // a stale hash would make equal sets look different and split one style in two.
    m_attributes = attributes;
    m_hash = formattingHashOf(m_attributes);
}

void VTLContentTextStyle::setFormattingHashFunctionForTesting(HashFunction function)
{
    std::lock_guard lock(hashFunctionMutex());
    hashFunction() = std::move(function);
}

// ---------------------------------------------------------------------------------------------
// Ranges

void VTLContentTextStyle::addStartIndex(quint64 start, quint64 end)
{
    // Indexes beyond the signed range (a damaged list) are held at its end.
    const qint64 location = qint64(qMin<quint64>(start, quint64(INT64_MAX)));
    const qint64 last = qint64(qMin<quint64>(end, quint64(INT64_MAX)));
    // An end before the start gives an empty range, not a negative length: (5, 12) becomes {5, 7}
    // and (9, 4) becomes {9, 0}.
    const VTLRange range{location, qMax<qint64>(0, last - location)};
    // The binary search needs m_ranges in ascending order. setRangeList stores its argument as
    // given, so its callers must pass a sorted list.
    const auto at = std::upper_bound(m_ranges.begin(), m_ranges.end(), range,
                                     [](const VTLRange& a, const VTLRange& b) { return a.location < b.location; });
    m_ranges.insert(at, range);
}

void VTLContentTextStyle::removeStartIndex(quint64 start, quint64)
{
    // Finds the first range at that location. With ranges at 3, 3 and 8, removing 3 drops the
    // first and leaves 3 and 8.
    const auto at = std::lower_bound(m_ranges.begin(), m_ranges.end(), qint64(start),
                                     [](const VTLRange& a, qint64 location) { return a.location < location; });
    if (at != m_ranges.end() && at->location == qint64(start))
        m_ranges.erase(at);
}

QString VTLContentTextStyle::rangeListString(const QList<VTLRange>& ranges)
{
    QStringList pieces;
    for (const VTLRange& range : ranges)
        pieces.append(QStringLiteral("{%1, %2}").arg(range.location).arg(range.length));
    return pieces.join(QLatin1Char('|'));
}

QList<VTLRange> VTLContentTextStyle::rangeListFromString(const QString& text)
{
    QList<VTLRange> ranges;
    if (text.trimmed().isEmpty())
        return ranges;
    // Signs are not accepted, so neither number can be negative.
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\{\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\}\\s*$"));
    for (const QString& piece : text.split(QLatin1Char('|'))) {
        const QRegularExpressionMatch match = pattern.match(piece);
        bool locationOk = false;
        bool lengthOk = false;
        // toLongLong reports failure for numbers too large for 64 bits. The last test below then
        // guarantees that location plus length, the end of the range, cannot overflow.
        const qint64 location = match.captured(1).toLongLong(&locationOk);
        const qint64 length = match.captured(2).toLongLong(&lengthOk);
        // A damaged piece is left out rather than read as a range at 0.
        if (!match.hasMatch() || !locationOk || !lengthOk || location > INT64_MAX - length)
            continue;
        ranges.append({location, length});
    }
    // The text may list ranges in any order, but the searches in addStartIndex and
    // removeStartIndex rely on sorted ones. The stable sort keeps ranges of equal location in
    // their written order.
    std::stable_sort(ranges.begin(), ranges.end(), [](const VTLRange& a, const VTLRange& b) { return a.location < b.location; });
    return ranges;
}

// ---------------------------------------------------------------------------------------------
// Naming, merging, identity

QString VTLContentTextStyle::exampleTextFromString(const QString* text) const
{
    if (text) {
        for (const VTLRange& range : m_ranges) {
            // The cut comes before the bounds test, so only the sampled part has to lie inside the
            // text. In a text of 250 characters, {0, 500} still gives the first 200, while {100,
            // 160} is skipped because it would end at 260.
            const qint64 length = qMin<qint64>(range.length, kExampleTextLimit);
            if (range.location < 0 || range.location + length > text->size())
                continue;
            // Blank samples, including those of empty ranges, move on to the next range. The
            // trimming is only for the test; the returned sample keeps its spaces.
            const QString sample = text->mid(int(range.location), int(length));
            if (!sample.trimmed().isEmpty())
                return sample;
        }
    }
    // The result must be a null string, not merely an empty one:
    // VTLContentTextStyleFilterStylesWithNilNames tells the two apart.
    if (m_traits & kNoPlaceholderNameTrait)
        return QString();
    return VTLLocalizedString(QStringLiteral("TextStyleEmptyExampleString"), QStringLiteral("EditingLocalizable"));
}

VTLContentTextStylePtr VTLContentTextStyle::textStyleByMergingWithBaseAttributes(const QVariantMap* base) const
{
    VTLContentTextStylePtr style = copy();
    // Later dictionaries win, so the style's own values override those of the base.
    if (base)
        style->setFormatAttributes(VTLContentTextFormatAttributesByApplyingFormatAttributeDicts({base, &m_attributes}));
    return style;
}

bool VTLContentTextStyle::isEqual(const VTLContentTextStyle& other) const
{
    // The dictionaries are compared directly, not through m_hash, because a collision would make
    // different styles equal.
    return other.isKindOf(keyValueClass()) && m_ranges == other.m_ranges
           && VTLContentTextFormatAttributesEqual(m_attributes, other.m_attributes);
}

size_t VTLContentTextStyle::hash() const
{
    size_t attributesHash = 0;
    // Entries are combined with XOR, so their order has no effect. Ranges are mixed by position
    // instead, because isEqual compares them in order. This value is separate from the formatting
    // hash used in derivation.
    for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it)
        attributesHash ^= qHash(it.key()) ^ VTLContentTextFormatValueHash(it.value());
    size_t rangesHash = 0;
    for (const VTLRange& range : m_ranges)
        rangesHash = rangesHash * 31 + qHash(range.location) * 7 + qHash(range.length);
    return attributesHash ^ rangesHash;
}

QString VTLContentTextStyle::fullHumanReadableDescription() const
{
    QStringList ranges;
    // Prints start and end, unlike the stored form, which has the length: a range at 4 of length 3
    // shows as {4, 7} here and is stored as {4, 3}.
    for (const VTLRange& range : m_ranges)
        ranges.append(QStringLiteral("{%1, %2}").arg(range.location).arg(range.end()));
    return QStringLiteral("<%1:{identifier = %2}>\n\tname = %3\n\tranges = %4\n%5\n")
        .arg(className(), m_identifier, m_name, ranges.join(QLatin1Char(' ')),
             VTLContentTextFormatStringForFormatAttributes(m_attributes, 1));
}

// ---------------------------------------------------------------------------------------------
// Functions

VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatList(const VTLContentTextFormatListPtr& list)
{
    return VTLContentTextStyleDeriveStylesFromFormatListWithFilter(list, VTLContentTextFormatAllCharacterFormatKeys());
}

VTLContentTextStyleArray VTLContentTextStyleDeriveStylesFromFormatListWithFilter(const VTLContentTextFormatListPtr& list,
                                                                                 const QStringList& keys)
{
    VTLContentTextStyleArray result;
    if (!list)
        return result;
    QList<const VTLContentTextFormat*> active;  // in the order they joined
    VTLContentTextStylePtr current;
    QMultiHash<quint64, VTLContentTextStylePtr> byHash;
    // With a bold run over 0 to 10 and an italic run over 5 to 15, the sweep opens bold at 0. At 5
    // it closes bold as {0, 5} and opens bold with italic, at 10 it closes that as {5, 5} and
    // opens italic, and at 15 it closes italic as {10, 5}. Nothing is closed after the sweep, so a
    // style gets its last range only from the boundary where its runs end.
    list->iterateOverFormatsWithBlock([&](quint64 position, const VTLContentTextFormatList::FormatArray* starting,
                                          const VTLContentTextFormatList::FormatArray& ending) {
        for (const VTLContentTextFormatPtr& run : ending)
            active.removeOne(run.get());
        if (starting) {
            for (const VTLContentTextFormatPtr& run : *starting)
                active.append(run.get());
        }
        QVariantMap attributes;
        // Runs are laid over each other in joining order, so for a shared key the latest one wins.
        // Once that run ends, the value of the earlier run shows again, which is why the set is
        // rebuilt at each boundary.
        for (const VTLContentTextFormat* run : std::as_const(active)) {
            const QVariantMap& own = run->formatAttributes();
            for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
                if (keys.contains(it.key()))
                    attributes.insert(it.key(), it.value());
            }
        }
        // A gap between formatted stretches: no style is open and none is to be opened.
        if (attributes.isEmpty() && !current)
            return;
        const quint64 hash = attributes.isEmpty() ? 0 : formattingHashOf(attributes);
        // The set is the same on both sides of the boundary, so the open range simply continues.
        // Two runs with equal attributes over 0 to 4 and 4 to 9 thus give one range {0, 9}.
        if (current && hash == current->formattingHash()
            && VTLContentTextFormatAttributesEqual(attributes, current->formatAttributes()))
            return;
        if (current) {
            // The range is closed before another style is chosen, since current is about to point
            // elsewhere and only it knows the pending start.
            current->addStartIndex(current->pendingStart(), position);
            current = nullptr;
        }
        if (attributes.isEmpty())
            return;
        // Equal hashes are one style only when the dictionaries are equal too.
        for (auto it = byHash.constFind(hash); it != byHash.constEnd() && it.key() == hash && !current; ++it) {
            if (VTLContentTextFormatAttributesEqual(it.value()->formatAttributes(), attributes))
                current = it.value();
        }
        // A set seen earlier reuses its style, which then gains a further range. Only an unseen
        // set creates one, which keeps the result free of duplicates and in order of first
        // appearance.
        if (!current) {
            current = VTLContentTextStyle::create();
            current->setFormatAttributes(attributes);
            byHash.insert(hash, current);
            result.append(current);
        }
        current->setPendingStart(position);
    });
    return result;
}

VTLContentTextStyleArray VTLContentTextStyleStylesByCompletingFontDeclarationsWithBaseSettings(
    const VTLContentTextStyleArray& styles, const QVariantMap* base)
{
    // Without base the caller gets the very same style objects, null entries included. With base
    // it gets copies, and null entries are dropped.
    if (!base)
        return styles;
    static const QStringList fontKeys = {kVTLContentTextFormatFontFace, kVTLContentTextFormatFontStyle,
                                         kVTLContentTextFormatFontWeight};
    VTLContentTextStyleArray result;
    for (const VTLContentTextStylePtr& style : styles) {
        if (!style)
            continue;
        // The copy is never a base style, even when the original was, so later naming will rename
        // it.
        VTLContentTextStylePtr completed = style->copy();
        QVariantMap attributes = VTLDictionaryByMergingMissingKeysFromDictionary(style->formatAttributes(), *base, fontKeys);
        // Added before the attributes are set, so the hash covers the mark too.
        attributes.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
        completed->setFormatAttributes(attributes);
        result.append(completed);
    }
    return result;
}

void VTLContentTextStyleSetNamesFromTextContent(const VTLContentTextStyleArray& styles, const QString* text)
{
    for (const VTLContentTextStylePtr& style : styles) {
        // Must run before filtering by name: a fresh style carries the localised untitled name,
        // and only this step can turn it into null when there is no sample.
        if (style && !style->isBaseStyle())
            style->setName(style->exampleTextFromString(text));
    }
}

VTLContentTextStyleArray VTLContentTextStyleFilterStylesWithNilNames(const VTLContentTextStyleArray& styles)
{
    VTLContentTextStyleArray result;
    for (const VTLContentTextStylePtr& style : styles) {
        // An empty name passes; only a null one is dropped.
        if (style && !style->name().isNull())
            result.append(style);
    }
    return result;
}

namespace {

VTLContentTextFormatListPtr newListWithStyle(const VTLContentTextFormatListPtr& list, const VTLContentTextStylePtr& style,
                                             bool apply)
{
    if (!list)
        return nullptr;
    VTLContentTextFormatListPtr result = list->copy();
    // With nothing to apply, the caller still gets its own copy, not the list it passed in.
    if (!style || style->rangeList().isEmpty())
        return result;
    for (const VTLRange& range : style->rangeList()) {
        // Each range becomes a run carrying all the style's attributes, given by start and end:
        // {5, 7} becomes 5 to 12.
        VTLContentTextFormatPtr run = VTLContentTextFormat::createFast(quint64(range.location), quint64(range.end()),
                                                                       style->formatAttributes());
        if (apply)
            result->insertFormat(run);
        else
            result->stripFormat(run, true);
    }
    result->collapsedList();
    return result;
}

} // namespace

VTLContentTextFormatListPtr VTLContentTextStyleNewFormatListByApplyingStyle(const VTLContentTextFormatListPtr& list,
                                                                            const VTLContentTextStylePtr& style)
{
    return newListWithStyle(list, style, true);
}

VTLContentTextFormatListPtr VTLContentTextStyleNewFormatListByStrippingStyle(const VTLContentTextFormatListPtr& list,
                                                                             const VTLContentTextStylePtr& style)
{
    return newListWithStyle(list, style, false);
}
