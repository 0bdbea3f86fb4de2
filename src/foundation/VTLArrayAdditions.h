// Array helpers: safe access, mapping and filtering, set-like tests, key-path matching, moving
// items, binary search, merging arrays of dictionaries, grouping key paths, flattening, stacks,
// sorted insertion and removal, removing duplicates; index paths; the reader of C-function-style
// number strings ("rgb(1, 2, 3)").
//
// Untyped arrays are QVariantList; elements compare as key-value coding compares values
// (objects by identity, VTLKeyValueEqual). Typed helpers are templates over QList<T> with ==.
// Nothing here keeps state or locks: an array is used on one thread at a time.
#pragma once

#include "platform/VTLRange.h"

#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>
#include <set>

// Equality of elements: == for typed lists; QVariant values as key-value coding compares them.
template <class T>
inline bool VTLArrayElementsEqual(const T& a, const T& b)
{
    return a == b;
}
bool VTLArrayElementsEqual(const QVariant& a, const QVariant& b);

template <class T>
bool VTLArrayContains(const QList<T>& list, const T& value)
{
    for (const T& v : list) {
        if (VTLArrayElementsEqual(v, value))
            return true;
    }
    return false;
}

// Safe access: nullopt for an empty array.
template <class T>
std::optional<T> VTLArrayFirstObject(const QList<T>& list)
{
    return list.isEmpty() ? std::nullopt : std::optional<T>(list.first());
}
template <class T>
std::optional<T> VTLArrayLastObject(const QList<T>& list)
{
    return list.isEmpty() ? std::nullopt : std::optional<T>(list.last());
}
template <class T>
std::optional<T> VTLArrayRandomObject(const QList<T>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list.at(int(QRandomGenerator::global()->bounded(quint32(list.size()))));
}

// The block's results in order; invalid results are left out; the block may stop the walk.
QVariantList VTLArrayByPerformingBlockWithObjects(const QVariantList& list,
                                                  const std::function<QVariant(const QVariant&, int, bool*)>& block);
// A copy of every element that can be copied: objects (shared, not copyable) are left out.
QVariantList VTLArrayDeepCopy(const QVariantList& list);

template <class T>
QList<T> VTLArrayByRemovingLastObject(const QList<T>& list)
{
    return list.mid(0, qMax(0, list.size() - 1));
}

template <class T>
QList<T> VTLArrayByRemovingObjectsOfArray(const QList<T>& list, const QList<T>& remove)
{
    QList<T> result;
    for (const T& v : list) {
        if (!VTLArrayContains(remove, v))
            result.append(v);
    }
    return result;
}

// The receiver's objects the argument lacks, then the argument's objects the receiver lacks;
// duplicates stay.
template <class T>
QList<T> VTLArrayDifferenceWithArray(const QList<T>& list, const QList<T>& other)
{
    QList<T> result = VTLArrayByRemovingObjectsOfArray(list, other);
    result += VTLArrayByRemovingObjectsOfArray(other, list);
    return result;
}

template <class T>
bool VTLArrayIsSubsetOfArray(const QList<T>& list, const std::optional<QList<T>>& other)
{
    if (!other)
        return false;
    for (const T& v : list) {
        if (!VTLArrayContains(*other, v))
            return false;
    }
    return true;
}

// Equal counts and the receiver's objects all in the argument: [a, a, b] equals [a, b, b].
template <class T>
bool VTLArrayIsUnorderedEqualToArray(const QList<T>& list, const std::optional<QList<T>>& other)
{
    return other && list.size() == other->size() && VTLArrayIsSubsetOfArray(list, other);
}

template <class T>
bool VTLArrayContainsAnyObjectOfArray(const QList<T>& list, const QList<T>& other)
{
    for (const T& v : other) {
        if (VTLArrayContains(list, v))
            return true;
    }
    return false;
}

// The value of an element at a key path: key-value objects through key-value coding,
// dictionaries (QVariantMap) by their keys, one dotted component at a time.
QVariant VTLArrayValueForKeyPath(const QVariant& object, const QString& keyPath);
// The first object whose value for every key path equals the dictionary's (a missing value never
// matches; an empty dictionary matches the first object); invalid when none.
QVariant VTLArrayObjectMatchingValuesForKeyPaths(const QVariantList& list, const QVariantMap& match);
QVariant VTLArrayObjectMatchingValueForKeyPath(const QVariantList& list, const QVariant& value, const QString& keyPath);
QVariantList VTLArrayAllObjectsMatchingValuesForKeyPaths(const QVariantList& list, const QVariantMap& match);

template <class T>
QList<T> VTLArrayOfObjectsPassingTest(const QList<T>& list, const std::function<bool(const T&, int, bool*)>& test)
{
    QList<T> result;
    bool stop = false;
    for (int i = 0; i < list.size() && !stop; ++i) {
        if (test(list.at(i), i, &stop))
            result.append(list.at(i));
    }
    return result;
}

// Runs `block` on each passing object in order until it sets stop; nothing without a block.
template <class T>
void VTLArrayApplyBlockToObjectsPassingTest(const QList<T>& list, const std::function<void(const T&, bool*)>& block,
                                            const std::function<bool(const T&, int, bool*)>& test)
{
    if (!block)
        return;
    bool stop = false;
    for (const T& v : VTLArrayOfObjectsPassingTest(list, test)) {
        block(v, &stop);
        if (stop)
            return;
    }
}

// Moves the items at `indexes` so that they stand, in their order, at `target` of the array as
// it was: the new indexes are the run of |indexes| indexes from target - (indexes below target).
// Unchanged (and `newIndexes` untouched) when the target is beyond the end, an index is out of
// range or the array is empty.
template <class T>
QList<T> VTLArrayMoveItemIndexes(const QList<T>& list, const std::set<int>& indexes, int target,
                                 std::set<int>* newIndexes = nullptr)
{
    QList<T> result = list;
    const int n = list.size();
    if (target < 0 || target > n || n == 0 || (!indexes.empty() && (*indexes.begin() < 0 || *indexes.rbegin() >= n)))
        return result;
    QList<T> moved;
    int below = 0;
    for (int i : indexes) {
        moved.append(list.at(i));
        if (i < target)
            ++below;
    }
    const int start = target - below;
    if (newIndexes) {
        newIndexes->clear();
        for (int i = 0; i < int(indexes.size()); ++i)
            newIndexes->insert(start + i);
    }
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        result.removeAt(*it);
    for (int i = 0; i < moved.size(); ++i)
        result.insert(start + i, moved.at(i));
    return result;
}

// Binary search (the platform's options).
enum VTLBinarySearchingOptions : unsigned {
    kVTLBinarySearchingFirstEqual = 1u << 8,
    kVTLBinarySearchingLastEqual = 1u << 9,
    kVTLBinarySearchingInsertionIndex = 1u << 10,
};
// A comparator answers <0, 0 or >0 as a is before, equal to or after b.
template <class T>
using VTLComparator = std::function<int(const T&, const T&)>;

// The index of `object` in the sorted `range` of the list (VTLNotFound when absent), or with
// kVTLBinarySearchingInsertionIndex the index at which to insert it (before the first equal
// element, or after the last with kVTLBinarySearchingLastEqual).
template <class T>
int64_t VTLArrayIndexOfObjectInSortedRange(const QList<T>& list, const T& object, VTLRange range, unsigned options,
                                           const VTLComparator<T>& compare)
{
    int64_t lo = qBound<int64_t>(0, range.location, list.size());
    int64_t hi = qBound<int64_t>(lo, range.location + range.length, list.size());
    const bool last = options & kVTLBinarySearchingLastEqual;
    const bool insertion = options & kVTLBinarySearchingInsertionIndex;
    if (insertion || (options & (kVTLBinarySearchingFirstEqual | kVTLBinarySearchingLastEqual))) {
        // Bound search: first element not before (or, for last equal, after) the object.
        int64_t a = lo, b = hi;
        while (a < b) {
            const int64_t mid = (a + b) / 2;
            const int c = compare(list.at(int(mid)), object);
            if (c < 0 || (last && c == 0))
                a = mid + 1;
            else
                b = mid;
        }
        if (insertion)
            return a;
        const int64_t found = last ? a - 1 : a;
        return found >= lo && found < hi && compare(list.at(int(found)), object) == 0 ? found : VTLNotFound;
    }
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        const int c = compare(list.at(int(mid)), object);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return VTLNotFound;
}

// A sort descriptor: a key path and a direction, optionally with its own comparator of values.
struct VTLSortDescriptor
{
    QString keyPath;
    bool ascending = true;
    VTLComparator<QVariant> comparator;  // default: numbers by value, others as strings
    int compare(const QVariant& a, const QVariant& b) const;
};
int64_t VTLArrayIndexOfObjectInSortedRangeUsingSortDescriptors(const QVariantList& list, const QVariant& object,
                                                               VTLRange range, unsigned options,
                                                               const QList<VTLSortDescriptor>& descriptors);

QVariantList VTLArrayByFlatteningArray(const QVariantList& list);

// B's order with each dictionary of B whose value under `matchKey` equals that of a dictionary of
// A merged with it (A's entries added into the sub-dictionaries under `mergedKeys`, A winning),
// then A's unmatched dictionaries in A's order. A without B: A itself.
QVariantList VTLArrayMergedArrayOfDictionaries(const QVariantList& a, const std::optional<QVariantList>& b,
                                               const QStringList& mergedKeys, const QString& matchKey);

// Key paths grouped by their first component: "a", "a.b", "c.d.e" give a -> [b], c -> [d.e]; a
// key that only occurs alone maps to an empty list (the whole key).
QMap<QString, QStringList> VTLArrayDictionaryOfKeysAndRemainingPathsForKeyPathArray(const QStringList& keyPaths);

// location ... location + length inclusive (length + 1 numbers); nullopt for VTLNotFound; empty
// when the end overflows.
std::optional<QList<uint64_t>> VTLArrayOfNumberObjectsWithinRange(VTLRange range);

// Stacks.
template <class T>
void VTLArrayPush(QList<T>& list, const T& value)
{
    list.append(value);
}
void VTLArrayPush(QVariantList& list, const QVariant& value);  // an invalid value is ignored
template <class T>
std::optional<T> VTLArrayPeek(const QList<T>& list)
{
    return VTLArrayLastObject(list);
}
template <class T>
std::optional<T> VTLArrayPop(QList<T>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list.takeLast();
}

// Sorted insertion after all equal elements; without a comparator the object is appended.
template <class T>
void VTLArrayAddObjectMaintainingSortOrder(QList<T>& list, const T& object, const VTLComparator<T>& compare,
                                           std::optional<VTLRange> range = std::nullopt)
{
    if (!compare) {
        list.append(object);
        return;
    }
    const VTLRange r = range.value_or(VTLMakeRange(0, list.size()));
    const int64_t at = VTLArrayIndexOfObjectInSortedRange(
        list, object, r, kVTLBinarySearchingInsertionIndex | kVTLBinarySearchingLastEqual, compare);
    list.insert(int(at), object);
}

// Removes one element that compares equal, found by binary search; without a comparator every
// equal element.
template <class T>
void VTLArrayRemoveObjectMaintainingSortOrder(QList<T>& list, const T& object, const VTLComparator<T>& compare,
                                              std::optional<VTLRange> range = std::nullopt)
{
    if (!compare) {
        for (int i = list.size() - 1; i >= 0; --i) {
            if (VTLArrayElementsEqual(list.at(i), object))
                list.removeAt(i);
        }
        return;
    }
    const int64_t at = VTLArrayIndexOfObjectInSortedRange(list, object, range.value_or(VTLMakeRange(0, list.size())), 0,
                                                         compare);
    if (at != VTLNotFound)
        list.removeAt(int(at));
}

// Keeps the first occurrence of each object.
template <class T>
void VTLArrayRemoveDuplicates(QList<T>& list)
{
    for (int i = list.size() - 1; i > 0; --i) {
        for (int j = 0; j < i; ++j) {
            if (VTLArrayElementsEqual(list.at(j), list.at(i))) {
                list.removeAt(i);
                break;
            }
        }
    }
}

bool VTLNumberIsNotEqualToNumber(const QVariant& a, const QVariant& b);

// Index paths.
using VTLIndexPath = QVector<uint64_t>;
uint64_t VTLIndexPathLastIndex(const VTLIndexPath& path);  // VTLNotFound for an empty path
std::optional<VTLIndexPath> VTLIndexPathByReplacingLastIndexWithIndex(const VTLIndexPath& path, uint64_t index);
QString VTLIndexPathStringRepresentation(const VTLIndexPath& path);  // "1.0.3"

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int VTLParsingHexDigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "<name>(n1, n2, ...)" with exactly `count` numbers (white space allowed around them, the name
// matched without regard to case and followed at once by "("); text after ")" is ignored.
std::optional<QVector<double>> VTLParsingReadCFunctionStyleStringWithNumbers(const QString& string,
                                                                             const QString& functionName, int count);
