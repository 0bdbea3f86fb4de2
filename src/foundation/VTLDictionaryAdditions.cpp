/*
 * Implements dictionary operations as free functions over QVariantMap, most of which copy the
 * input map, edit the copy and return it. The filter and the counter functions that write work in
 * place on the caller's map instead. Maps iterate in ascending key order, which decides which
 * entry wins when two keys collide and makes the content hash independent of insertion order.
 * Comparison with excluded paths recurses through nested maps and lists, and leaf values are
 * compared by VTLKeyValueEqual. The change-record readers turn null values into invalid ones, and
 * the change test builds on them.
 */
#include "foundation/VTLDictionaryAdditions.h"
#include "foundation/VTLArrayAdditions.h"
#include "foundation/VTLHash.h"
#include "foundation/VTLLog.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// A valid variant that holds a null counts as missing, just like an invalid one.
bool given(const QVariant& v)
{
    return v.isValid() && !v.isNull();
}

// Why a value cannot be written as JSON; empty when it can.
QString jsonProblem(const QVariant& value)
{
    // Containers are searched depth first and the first problem found is passed up unchanged.
    switch (int(value.type())) {
    case QVariant::Invalid:
    case QVariant::String:
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        return QString();
    case QVariant::Double:
        return std::isfinite(value.toDouble()) ? QString() : QStringLiteral("Invalid number value (NaN or infinity) in JSON write");
    case QVariant::Map: {
        const QVariantMap map = value.toMap();
        for (const QVariant& v : map) {
            const QString p = jsonProblem(v);
            if (!p.isEmpty())
                return p;
        }
        return QString();
    }
    case QVariant::List:
    case QVariant::StringList: {
        for (const QVariant& v : value.toList()) {
            const QString p = jsonProblem(v);
            if (!p.isEmpty())
                return p;
        }
        return QString();
    }
    default:
        // These two types have no QVariant::Type enumerator, so they are recognised here by their
        // meta type id.
        if (value.userType() == QMetaType::Float || value.userType() == QMetaType::Nullptr)
            return QString();
        return QStringLiteral("Invalid type in JSON write (%1)").arg(QString::fromLatin1(value.typeName()));
    }
}

// Declared ahead because the map and the value comparison call each other.
bool equalExcluding(const QVariant& a, const QVariant& b, const QStringList& paths);

bool mapsEqualExcluding(const QVariantMap& mine, const QVariantMap& other, const QStringList& keyPaths)
{
    const QMap<QString, QStringList> grouped = VTLArrayDictionaryOfKeysAndRemainingPathsForKeyPathArray(keyPaths);
    QVariantMap a = mine;
    QVariantMap b = other;
    for (auto it = grouped.begin(); it != grouped.end(); ++it) {
        // No remaining path means the key itself is excluded. It is removed from both sides before
        // the sizes are compared, so {a:1, b:2} equals {b:2} when "a" is excluded.
        if (it.value().isEmpty()) {
            a.remove(it.key());
            b.remove(it.key());
        }
    }
    // With equal sizes, finding each key of a in b is enough to prove that the key sets match.
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key()))
            return false;
        // Each level strips one path component: "a.b" reaches the value of "a" as "b". Keys
        // without exclusions get an empty list and are compared in full.
        if (!equalExcluding(it.value(), b.value(it.key()), grouped.value(it.key())))
            return false;
    }
    return true;
}

bool equalExcluding(const QVariant& a, const QVariant& b, const QStringList& paths)
{
    if (a.type() == QVariant::Map && b.type() == QVariant::Map)
        return mapsEqualExcluding(a.toMap(), b.toMap(), paths);
    // Lists use up no path component, so the same paths apply to each element: "items.id" ignores
    // "id" in every map of the list "items". Order and length still matter.
    if (a.type() == QVariant::List && b.type() == QVariant::List) {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i) {
            if (!equalExcluding(la.at(i), lb.at(i), paths))
                return false;
        }
        return true;
    }
    // Leaves and pairs of different container types end here, where the remaining paths have no
    // effect.
    return VTLKeyValueEqual(a, b);
}

} // namespace

std::optional<QVariantMap> VTLDictionaryWithValuesForKeysOfObject(
    const QStringList& keys, const VTLKeyValueObjectPtr& object,
    const std::function<QVariant(const VTLKeyValueObject&, const QString&)>& getter)
{
    if (!object || keys.isEmpty())
        return std::nullopt;
    // Without a getter the values come from the object's own value().
    const auto get = getter ? getter : [](const VTLKeyValueObject& o, const QString& key) { return o.value(key); };
    QVariantMap result;
    for (const QString& key : keys) {
        const QVariant value = get(*object, key);
        // Keys with missing values are left out, so the result can be an empty map, which is
        // distinct from nullopt.
        if (given(value))
            result.insert(key, value);
    }
    return result;
}

std::optional<QVariantMap> VTLDictionaryWithKeysSameValueForAllKeys(const QStringList& keys, const QVariant& value)
{
    if (keys.isEmpty() || !given(value))
        return std::nullopt;
    QVariantMap result;
    for (const QString& key : keys)
        result.insert(key, value);
    return result;
}

QVariantMap VTLDictionaryReverseDictionary(const QVariantMap& map)
{
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Keys are compared as text, so the number 1 and the string "1" collide: {a:1, b:"1"}
        // becomes {"1":"b"}, because b is visited last. Values of other types are dropped.
        const QVariant& v = it.value();
        const bool keyable = v.type() == QVariant::String || v.type() == QVariant::Int || v.type() == QVariant::LongLong
                             || v.type() == QVariant::UInt || v.type() == QVariant::ULongLong
                             || v.type() == QVariant::Double || v.type() == QVariant::Bool;
        if (keyable)
            result.insert(v.toString(), it.key());
    }
    return result;
}

bool VTLDictionaryHasCommonKeysWithDictionary(const QVariantMap& map, const std::optional<QVariantMap>& other)
{
    if (!other)
        return false;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (other->contains(it.key()))
            return true;
    }
    return false;
}

bool VTLDictionaryHasKeysNotPresentInDictionary(const QVariantMap& map, const std::optional<QVariantMap>& other)
{
    if (!other)
        return false;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A key that is present in the other map with a null value also counts as not present,
        // whereas the common-key test above looks at the key alone.
        if (!given(other->value(it.key())))
            return true;
    }
    return false;
}

QStringList VTLDictionarySortedKeysForValuesSortedWithComparator(
    const QVariantMap& map, const std::function<int(const QVariant&, const QVariant&)>& compare)
{
    QStringList keys = map.keys();
    // The keys start in ascending order and the sort is stable, so keys with equal values stay in
    // that order. The comparator must order consistently and return a negative number when its
    // first argument comes first.
    if (compare)
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const QString& a, const QString& b) { return compare(map.value(a), map.value(b)) < 0; });
    return keys;
}

QVariantMap VTLDictionaryBySettingValuesFromDictionary(const QVariantMap& map, const QVariantMap& other)
{
    // The copy shares data with the argument until the first write detaches it, so the caller's
    // map is not changed.
    QVariantMap result = map;
    for (auto it = other.begin(); it != other.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QVariantMap VTLDictionaryByStrippingValuesForKeys(const QVariantMap& map, const QStringList& keys)
{
    QVariantMap result = map;
    for (const QString& key : keys)
        result.remove(key);
    return result;
}

QVariantMap VTLDictionaryByKeepingOnlyValuesForKeys(const QVariantMap& map, const QStringList& keys)
{
    QVariantMap result = map;
    VTLDictionaryFilterToKeys(result, keys);
    return result;
}

QVariantMap VTLDictionaryByMergingDefaultValuesFromDictionary(const QVariantMap& map, const QVariantMap& defaults)
{
    QVariantMap result = map;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // Presence of the key decides, not its value: an entry that holds a null still blocks the
        // default.
        if (!result.contains(it.key()))
            result.insert(it.key(), it.value());
    }
    return result;
}

QVariantMap VTLDictionaryByMergingMissingKeysFromDictionary(const QVariantMap& map, const QVariantMap& other,
                                                            const QStringList& keys)
{
    QVariantMap result = map;
    for (const QString& key : keys) {
        // Checking the other map first avoids inserting an invalid value for a key that neither
        // map has.
        if (!result.contains(key) && other.contains(key))
            result.insert(key, other.value(key));
    }
    return result;
}

QVariantMap VTLDictionaryByOverwritingValuesFromDictionary(
    const QVariantMap& map, const QVariantMap& other,
    const std::function<bool(const QString&, const QVariant&, const QVariant&)>& test)
{
    QVariantMap result = map;
    for (auto it = other.begin(); it != other.end(); ++it) {
        // For {a:1, b:2} and other {b:3, c:4}, c is added in any case, while b becomes 3 if the
        // test accepts it and stays 2 if it refuses or there is no test.
        if (!map.contains(it.key()))
            result.insert(it.key(), it.value());
        else if (test && test(it.key(), map.value(it.key()), it.value()))
            result.insert(it.key(), it.value());
    }
    return result;
}

QVariantMap VTLDictionaryByStrippingEqualObjectsInDictionary(const QVariantMap& map,
                                                             const std::optional<QVariantMap>& other)
{
    QVariantMap result = map;
    if (!other)
        return result;
    // The loop runs over the argument while entries leave the copy, so removal cannot invalidate
    // the iterator.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (other->contains(it.key()) && VTLKeyValueEqual(it.value(), other->value(it.key())))
            result.remove(it.key());
    }
    return result;
}

bool VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(const QVariantMap& map, const QVariantMap& other,
                                                       const QStringList& keyPaths)
{
    return mapsEqualExcluding(map, other, keyPaths);
}

QVariantMap VTLDictionaryWithKeyMapping(const QVariantMap& map, const QMap<QString, QString>& mapping)
{
    QVariantMap result;
    // Keys without a mapping keep their name. If two keys end up with the same name, the later one
    // in key order wins: mapping a to b turns {a:1, b:2} into {b:2}.
    for (auto it = map.begin(); it != map.end(); ++it)
        result.insert(mapping.value(it.key(), it.key()), it.value());
    return result;
}

bool VTLDictionaryIsEqualToDictionaryForKeyPaths(const QVariantMap& map, const std::optional<QVariantMap>& other,
                                                 const QStringList& keyPaths)
{
    if (!other || keyPaths.isEmpty())
        return false;
    for (const QString& path : keyPaths) {
        const QVariant mine = VTLArrayValueForKeyPath(map, path);
        // A value missing or null on the receiver's side fails the comparison even when the other
        // map lacks it too.
        if (!given(mine) || !VTLKeyValueEqual(mine, VTLArrayValueForKeyPath(*other, path)))
            return false;
    }
    return true;
}

std::optional<QVariantMap> VTLDictionaryByConvertingKeysWithBlock(const QVariantMap& map,
                                                                  const std::function<QString(const QString&)>& block)
{
    if (!block)
        return std::nullopt;
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = block(it.key());
        // A null string from the block drops the entry, while an empty non-null one is used as a
        // key. When converted keys collide, the entry visited last remains.
        if (!key.isNull())
            result.insert(key, it.value());
    }
    return result;
}

std::optional<QVariantMap> VTLDictionaryByConvertingValuesWithBlock(const QVariantMap& map,
                                                                    const std::function<QVariant(const QVariant&)>& block)
{
    if (!block)
        return std::nullopt;
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant value = block(it.value());
        // Only an invalid result drops the entry; a valid variant holding a null is kept.
        if (value.isValid())
            result.insert(it.key(), value);
    }
    return result;
}

uint64_t VTLDictionaryMD5BasedHash(const QVariantMap& map)
{
    if (map.isEmpty())
        return 0;
    // Builds "key:text:" for each entry in turn, such as "a:X:b:Y:". Changing the separators or
    // the order changes every hash.
    QString text;
    text.reserve(200);
    // QVariantMap keeps its keys sorted ascending by code unit, as a plain compare sorts them.
    for (auto it = map.begin(); it != map.end(); ++it)
        text += it.key() + QLatin1Char(':') + VTLHashHashableStringForObject(it.value()) + QLatin1Char(':');
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    // The 16 digest bytes are read as four signed 32-bit words, in little-endian order on any
    // machine. Summing in 64 bits cannot overflow, and a negative sum wraps on return: -2 becomes
    // 2^64 - 2.
    int64_t sum = 0;
    for (int word = 0; word < 4; ++word)
        sum += qFromLittleEndian<qint32>(digest.constData() + 4 * word);
    return uint64_t(sum);
}

QString VTLDictionaryJSONPrettyPrint(const QVariantMap& map)
{
    // Checked beforehand because the JSON conversion reports no error for such values; it would
    // write NaN as null, for instance.
    const QString problem = jsonProblem(map);
    if (!problem.isEmpty()) {
        VTLSystemLog(problem);
        return QStringLiteral("{}");
    }
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Indented));
}

QVariantMap VTLDictionaryCombineDictionaries(std::initializer_list<const QVariantMap*> dictionaries)
{
    QVariantMap result;
    // The maps are borrowed through pointers, so they must stay alive for the length of the call.
    for (const QVariantMap* d : dictionaries) {
        if (!d)
            continue;
        for (auto it = d->begin(); it != d->end(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

void VTLDictionaryFilterToKeys(QVariantMap& map, const QStringList& keys)
{
    // The loop header does not advance, because erase already returns the next entry. Each key is
    // looked up by a linear search of the list, so long lists make this slow.
    for (auto it = map.begin(); it != map.end();) {
        if (keys.contains(it.key()))
            ++it;
        else
            it = map.erase(it);
    }
}

void VTLDictionaryInitializeCounterForKey(QVariantMap& map, const QString& key)
{
    // An existing counter is reset to 0, whatever value it held.
    if (!key.isEmpty())
        map.insert(key, qint64(0));
}

int64_t VTLDictionaryIncrementCounterForKey(QVariantMap& map, const QString& key)
{
    if (key.isEmpty())
        return 0;
    // A missing key reads as 0, so the first increment stores and returns 1. A value that does not
    // convert to an integer also counts as 0.
    const int64_t value = map.value(key).toLongLong() + 1;
    // The cast selects the qlonglong constructor of QVariant; int64_t is long on some platforms,
    // which would make the call ambiguous.
    map.insert(key, qint64(value));
    return value;
}

int64_t VTLDictionaryDecrementCounterForKey(QVariantMap& map, const QString& key)
{
    if (key.isEmpty())
        return 0;
    // There is no floor at zero: decrementing a missing counter stores and returns -1.
    const int64_t value = map.value(key).toLongLong() - 1;
    map.insert(key, qint64(value));
    return value;
}

int64_t VTLDictionaryCounterForKey(const QVariantMap& map, const QString& key)
{
    // Reading does not create an entry, unlike incrementing or decrementing.
    return key.isEmpty() ? 0 : map.value(key).toLongLong();
}

void VTLDictionaryClearCounterForKey(QVariantMap& map, const QString& key)
{
    // Removes the entry altogether; a later read gives 0 just as after initializing, but the key
    // no longer shows up in the map.
    if (!key.isEmpty())
        map.remove(key);
}

unsigned VTLKeyValueChangeKind(const VTLKeyValueChange& change)
{
    return unsigned(change.kind);
}

QVariant VTLKeyValueChangeNew(const VTLKeyValueChange& change)
{
    // A null becomes an invalid variant, so callers can test isValid() alone.
    return given(change.newValue) ? change.newValue : QVariant();
}

QVariant VTLKeyValueChangeOld(const VTLKeyValueChange& change)
{
    return given(change.oldValue) ? change.oldValue : QVariant();
}

QList<int> VTLKeyValueChangeIndexes(const VTLKeyValueChange& change)
{
    return change.indexes;
}

bool VTLKeyValueChanged(const VTLKeyValueChange& change)
{
    // Going through the readers makes nulls count as missing: null to 5 is a change, null to null
    // is not.
    const QVariant oldValue = VTLKeyValueChangeOld(change);
    const QVariant newValue = VTLKeyValueChangeNew(change);
    if (!oldValue.isValid())
        return newValue.isValid();
    return !VTLKeyValueEqual(newValue, oldValue);
}
