// Dictionary helpers on QVariantMap: building, merging, filtering and comparing (also along key
// paths), a content hash, a pretty-printed JSON form, integer counters, and readers of
// key-value-observing change records. Every operation that answers a dictionary answers a new
// one and leaves its argument unchanged. A missing dictionary argument is a std::nullopt.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <initializer_list>
#include <optional>

// key -> getter(object, key) for every key whose value is valid; nullopt without an object or
// keys; empty without a getter.
std::optional<QVariantMap> VTLDictionaryWithValuesForKeysOfObject(
    const QStringList& keys, const VTLKeyValueObjectPtr& object,
    const std::function<QVariant(const VTLKeyValueObject&, const QString&)>& getter = nullptr);
// Every key mapped to the one value; nullopt for no keys or an invalid value.
std::optional<QVariantMap> VTLDictionaryWithKeysSameValueForAllKeys(const QStringList& keys, const QVariant& value);

// value -> key for every value that can be a key (a string or a number); the last key wins.
QVariantMap VTLDictionaryReverseDictionary(const QVariantMap& map);
bool VTLDictionaryHasCommonKeysWithDictionary(const QVariantMap& map, const std::optional<QVariantMap>& other);
bool VTLDictionaryHasKeysNotPresentInDictionary(const QVariantMap& map, const std::optional<QVariantMap>& other);
QStringList VTLDictionarySortedKeysForValuesSortedWithComparator(
    const QVariantMap& map, const std::function<int(const QVariant&, const QVariant&)>& compare);

QVariantMap VTLDictionaryBySettingValuesFromDictionary(const QVariantMap& map, const QVariantMap& other);
QVariantMap VTLDictionaryByStrippingValuesForKeys(const QVariantMap& map, const QStringList& keys);
QVariantMap VTLDictionaryByKeepingOnlyValuesForKeys(const QVariantMap& map, const QStringList& keys);
QVariantMap VTLDictionaryByMergingDefaultValuesFromDictionary(const QVariantMap& map, const QVariantMap& defaults);
QVariantMap VTLDictionaryByMergingMissingKeysFromDictionary(const QVariantMap& map, const QVariantMap& other,
                                                            const QStringList& keys);
// Keys only in `other` are added; keys in both take `other`'s value when the test answers YES.
QVariantMap VTLDictionaryByOverwritingValuesFromDictionary(
    const QVariantMap& map, const QVariantMap& other,
    const std::function<bool(const QString&, const QVariant&, const QVariant&)>& test);
QVariantMap VTLDictionaryByStrippingEqualObjectsInDictionary(const QVariantMap& map,
                                                             const std::optional<QVariantMap>& other);
// Equal apart from the excluded key paths: "a" excludes the whole key, "a.b" the nested entry.
bool VTLDictionaryIsEqualToDictionaryExcludingKeyPaths(const QVariantMap& map, const QVariantMap& other,
                                                       const QStringList& keyPaths);
QVariantMap VTLDictionaryWithKeyMapping(const QVariantMap& map, const QMap<QString, QString>& mapping);
// NO for a missing dictionary or no key paths; a key path missing in the receiver differs.
bool VTLDictionaryIsEqualToDictionaryForKeyPaths(const QVariantMap& map, const std::optional<QVariantMap>& other,
                                                 const QStringList& keyPaths);
std::optional<QVariantMap> VTLDictionaryByConvertingKeysWithBlock(const QVariantMap& map,
                                                                  const std::function<QString(const QString&)>& block);
std::optional<QVariantMap> VTLDictionaryByConvertingValuesWithBlock(
    const QVariantMap& map, const std::function<QVariant(const QVariant&)>& block);

// Content hash: the same for equal keys and equal hashable texts of their values, whatever the
// order of insertion; 0 for an empty dictionary.
uint64_t VTLDictionaryMD5BasedHash(const QVariantMap& map);
// Pretty-printed JSON; "{}" (and a line in the system log) when a value cannot be written.
QString VTLDictionaryJSONPrettyPrint(const QVariantMap& map);

// The entries of the given dictionaries in order (later ones win); nullptr entries are skipped.
QVariantMap VTLDictionaryCombineDictionaries(std::initializer_list<const QVariantMap*> dictionaries);

// Removes every entry whose key is not listed.
void VTLDictionaryFilterToKeys(QVariantMap& map, const QStringList& keys);

// Integer counters in a mutable dictionary; an empty key is ignored (result 0).
void VTLDictionaryInitializeCounterForKey(QVariantMap& map, const QString& key);
int64_t VTLDictionaryIncrementCounterForKey(QVariantMap& map, const QString& key);
int64_t VTLDictionaryDecrementCounterForKey(QVariantMap& map, const QString& key);
int64_t VTLDictionaryCounterForKey(const QVariantMap& map, const QString& key);
void VTLDictionaryClearCounterForKey(QVariantMap& map, const QString& key);

// Readers of a change record.
unsigned VTLKeyValueChangeKind(const VTLKeyValueChange& change);
QVariant VTLKeyValueChangeNew(const VTLKeyValueChange& change);  // invalid for a null value
QVariant VTLKeyValueChangeOld(const VTLKeyValueChange& change);
QList<int> VTLKeyValueChangeIndexes(const VTLKeyValueChange& change);
// Without an old value: whether there is a new one; otherwise whether new and old differ.
bool VTLKeyValueChanged(const VTLKeyValueChange& change);
