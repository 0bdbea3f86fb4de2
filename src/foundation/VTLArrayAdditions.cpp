/*
 * Works on lists of QVariant values: mapping, searching by key path, comparing for sorted lookup,
 * flattening and merging, with some helpers for index paths, number ranges and parsing. Matching
 * and sort descriptors both read their values through VTLArrayValueForKeyPath, so dictionaries and
 * key-value objects can be searched and ordered alike. No state is kept between calls, and results
 * are returned as new values except in VTLArrayPush, which changes the list it is given.
 */
#include "foundation/VTLArrayAdditions.h"
#include "platform/VTLKeyValue.h"

#include <limits>

bool VTLArrayElementsEqual(const QVariant& a, const QVariant& b)
{
    return VTLKeyValueEqual(a, b);
}

// Maps each element through the block; an invalid result leaves the element out, so the returned
// list can be shorter and its indices need not line up with the input.
QVariantList VTLArrayByPerformingBlockWithObjects(const QVariantList& list,
                                                  const std::function<QVariant(const QVariant&, int, bool*)>& block)
{
    QVariantList result;
    if (!block)
        return result;
    bool stop = false;
    // The stop flag is looked at only before the next element, so a valid value returned by the
    // call that sets it is still kept.
    for (int i = 0; i < list.size() && !stop; ++i) {
        const QVariant value = block(list.at(i), i, &stop);
        if (value.isValid())
            result.append(value);
    }
    return result;
}

QVariantList VTLArrayDeepCopy(const QVariantList& list)
{
    QVariantList result;
    for (const QVariant& v : list) {
        if (!VTLVariantHoldsObject(v))
            result.append(v);
    }
    return result;
}

QVariant VTLArrayValueForKeyPath(const QVariant& object, const QString& keyPath)
{
    // An object at the root resolves the whole path itself; the walk below is for dictionaries and
    // the objects found inside them.
    if (const VTLKeyValueObjectPtr kvo = VTLObjectFromVariant(object))
        return kvo->valueForKeyPath(keyPath);
    QVariant current = object;
    // For {"a": {"b": 5}} the path "a.b" first steps to the inner dictionary and then to 5.
    for (const QString& key : keyPath.split(QLatin1Char('.'))) {
        if (const VTLKeyValueObjectPtr inner = VTLObjectFromVariant(current)) {
            current = inner->value(key);
            continue;
        }
        // A plain value, or the invalid result of a missing key, cannot be entered any further, so
        // the rest of the path yields an invalid value.
        if (current.type() != QVariant::Map && current.type() != QVariant::Hash)
            return QVariant();
        current = current.toMap().value(key);
    }
    return current;
}

namespace {

// Every pair has to agree. With an empty match the loop never runs and any object is accepted.
bool matches(const QVariant& object, const QVariantMap& match)
{
    for (auto it = match.begin(); it != match.end(); ++it) {
        const QVariant value = VTLArrayValueForKeyPath(object, it.key());
        // A missing or null value counts as a mismatch even when the wanted value is null as well.
        if (!value.isValid() || value.isNull() || !VTLKeyValueEqual(value, it.value()))
            return false;
    }
    return true;
}

} // namespace

// The earliest match in list order wins; an invalid value means that none was found.
QVariant VTLArrayObjectMatchingValuesForKeyPaths(const QVariantList& list, const QVariantMap& match)
{
    for (const QVariant& object : list) {
        if (matches(object, match))
            return object;
    }
    return QVariant();
}

QVariant VTLArrayObjectMatchingValueForKeyPath(const QVariantList& list, const QVariant& value, const QString& keyPath)
{
    return VTLArrayObjectMatchingValuesForKeyPaths(list, {{keyPath, value}});
}

QVariantList VTLArrayAllObjectsMatchingValuesForKeyPaths(const QVariantList& list, const QVariantMap& match)
{
    QVariantList result;
    for (const QVariant& object : list) {
        if (matches(object, match))
            result.append(object);
    }
    return result;
}

// Gives a negative, zero or positive result for the two values found at keyPath. A custom
// comparator receives those values rather than the whole elements, and the descending flip applies
// to its result too.
int VTLSortDescriptor::compare(const QVariant& a, const QVariant& b) const
{
    const QVariant va = VTLArrayValueForKeyPath(a, keyPath);
    const QVariant vb = VTLArrayValueForKeyPath(b, keyPath);
    int result = 0;
    if (comparator) {
        result = comparator(va, vb);
    } else {
        bool okA = false, okB = false;
        const double da = va.toDouble(&okA);
        const double db = vb.toDouble(&okB);
        // Strings are kept out even when they look like numbers: 9 sorts before 10, but "10" sorts
        // before "9".
        const bool numeric = okA && okB && va.type() != QVariant::String && vb.type() != QVariant::String;
        result = numeric ? (da < db ? -1 : da > db ? 1 : 0) : QString::compare(va.toString(), vb.toString());
    }
    return ascending ? result : -result;
}

int64_t VTLArrayIndexOfObjectInSortedRangeUsingSortDescriptors(const QVariantList& list, const QVariant& object,
                                                               VTLRange range, unsigned options,
                                                               const QList<VTLSortDescriptor>& descriptors)
{
    // The first descriptor that tells the two apart decides.
    const VTLComparator<QVariant> compare = [&](const QVariant& a, const QVariant& b) {
        // Later descriptors only break ties; if none tells the two apart, or there are none, they
        // count as equal.
        for (const VTLSortDescriptor& d : descriptors) {
            const int c = d.compare(a, b);
            if (c != 0)
                return c;
        }
        return 0;
    };
    return VTLArrayIndexOfObjectInSortedRange(list, object, range, options, compare);
}

QVariantList VTLArrayByFlatteningArray(const QVariantList& list)
{
    QVariantList result;
    for (const QVariant& v : list) {
        // Only one level is opened: [1, [2, [3]]] becomes [1, 2, [3]].
        if (v.type() == QVariant::List || v.type() == QVariant::StringList)
            result += v.toList();
        else
            result.append(v);
    }
    return result;
}

// Starts from b and folds the items of a into it. An item whose matchKey string occurs in b
// contributes only its dictionaries under mergedKeys, and its other keys are ignored; an item
// without a match is appended whole.
QVariantList VTLArrayMergedArrayOfDictionaries(const QVariantList& a, const std::optional<QVariantList>& b,
                                               const QStringList& mergedKeys, const QString& matchKey)
{
    // An absent b returns a unchanged, while an empty b goes through the loop, which appends every
    // item of a.
    if (!b)
        return a;
    QVariantList result = *b;
    for (const QVariant& item : a) {
        const QVariantMap dictA = item.toMap();
        const QVariant matchValue = dictA.value(matchKey);
        int found = -1;
        // The search covers b and not the growing result, so two items of a that share a key
        // unknown to b are both appended. Since appending never moves the entries of b, an index
        // found here is valid in result too.
        for (int i = 0; i < b->size() && matchValue.isValid(); ++i) {
            const QVariant other = b->at(i).toMap().value(matchKey);
            if (other.type() == QVariant::String && matchValue.type() == QVariant::String
                && other.toString() == matchValue.toString()) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            result.append(item);
            continue;
        }
        // Read from result and not from b, so that a second item matching the same entry adds to
        // the first one's changes.
        QVariantMap merged = result.at(found).toMap();
        for (const QString& key : mergedKeys) {
            QVariantMap sub = merged.value(key).toMap();
            const QVariantMap fromA = dictA.value(key).toMap();
            // On a shared key the entry from a wins: {p: 1} merged into {p: 0, q: 2} gives {p: 1,
            // q: 2}.
            for (auto it = fromA.begin(); it != fromA.end(); ++it)
                sub.insert(it.key(), it.value());
            merged.insert(key, sub);
        }
        result[found] = merged;
    }
    return result;
}

// Groups paths by their first key: "a", "a.b.c" and "d" give a with ["b.c"] and d with an empty
// list.
QMap<QString, QStringList> VTLArrayDictionaryOfKeysAndRemainingPathsForKeyPathArray(const QStringList& keyPaths)
{
    QMap<QString, QStringList> result;
    for (const QString& path : keyPaths) {
        const int dot = path.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            // Without this test a bare "a" coming after "a.b" would wipe the remainder already
            // collected.
            if (!result.contains(path))
                result.insert(path, QStringList());
            continue;
        }
        result[path.left(dot)].append(path.mid(dot + 1));
    }
    return result;
}

// Both ends are included, so location 3 and length 2 give 3, 4 and 5. A location of VTLNotFound
// gives no list at all, unlike the empty list for a range that is too large.
std::optional<QList<uint64_t>> VTLArrayOfNumberObjectsWithinRange(VTLRange range)
{
    if (range.location == VTLNotFound)
        return std::nullopt;
    QList<uint64_t> numbers;
    const uint64_t location = uint64_t(range.location);
    const uint64_t length = uint64_t(range.length);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // Subtracting keeps the first test itself from wrapping. A sum equal to the maximum is turned
    // away as well, since n <= max would hold forever in the loop below.
    if (location > max - length || location + length == max)
        return numbers;  // location + length + 1 overflows
    for (uint64_t n = location; n <= location + length; ++n)
        numbers.append(n);
    return numbers;
}

void VTLArrayPush(QVariantList& list, const QVariant& value)
{
    // A null value that has a type is still valid and is appended.
    if (value.isValid())
        list.append(value);
}

bool VTLNumberIsNotEqualToNumber(const QVariant& a, const QVariant& b)
{
    return !VTLKeyValueEqual(a, b);
}

uint64_t VTLIndexPathLastIndex(const VTLIndexPath& path)
{
    // An empty path gives VTLNotFound cast to unsigned, so compare the result with the same cast.
    return path.isEmpty() ? uint64_t(VTLNotFound) : path.last();
}

std::optional<VTLIndexPath> VTLIndexPathByReplacingLastIndexWithIndex(const VTLIndexPath& path, uint64_t index)
{
    if (path.isEmpty())
        return std::nullopt;
    VTLIndexPath result = path;
    result.last() = index;
    return result;
}

QString VTLIndexPathStringRepresentation(const VTLIndexPath& path)
{
    QStringList parts;
    for (uint64_t i : path)
        parts.append(QString::number(qint64(i)));
    return parts.join(QLatin1Char('.'));
}

// Reads text such as "scale(1.5, -2)" with the name "scale" and count 2. The outcome is all or
// nothing: a wrong name, a malformed number or a different number of values gives no result.
// Whatever follows the closing bracket is not looked at.
std::optional<QVector<double>> VTLParsingReadCFunctionStyleStringWithNumbers(const QString& string,
                                                                             const QString& functionName, int count)
{
    if (string.isNull() || functionName.isNull() || count <= 0)
        return std::nullopt;
    const int n = string.size();
    int pos = 0;
    auto skipSpace = [&] {
        while (pos < n && string.at(pos).isSpace())
            ++pos;
    };
    auto scanLiteral = [&](const QString& literal) {
        skipSpace();
        // Near the end of the string the slice is shorter than the literal and so compares
        // unequal, with no separate length check.
        if (string.midRef(pos, literal.size()).compare(literal, Qt::CaseInsensitive) != 0)
            return false;
        pos += literal.size();
        return true;
    };
    // Steps `at` past an optional sign.
    auto skipSign = [&](int& at) {
        if (at < n && (string.at(at) == QLatin1Char('+') || string.at(at) == QLatin1Char('-')))
            ++at;
    };
    // Steps `at` past ASCII digits only (isDigit alone also takes other scripts' digits); how many.
    auto skipDigits = [&](int& at) {
        int digits = 0;
        while (at < n && string.at(at).isDigit() && string.at(at).unicode() < 128) {
            ++at;
            ++digits;
        }
        return digits;
    };
    auto scanNumber = [&](double* out) {
        skipSpace();
        int end = pos;
        skipSign(end);
        int digits = skipDigits(end);
        if (end < n && string.at(end) == QLatin1Char('.')) {
            ++end;
            digits += skipDigits(end);
        }
        // Digits on either side of the point are enough, so ".5" passes while "." or a lone sign
        // does not.
        if (digits == 0)
            return false;
        if (end < n && (string.at(end) == QLatin1Char('e') || string.at(end) == QLatin1Char('E'))) {
            int e = end + 1;
            skipSign(e);
            // An exponent is taken only with digits after it; in "2e)" the number ends at 2, and
            // the leftover "e" then fails the separator test.
            if (skipDigits(e) > 0)
                end = e;
        }
        bool ok = false;
        *out = string.mid(pos, end - pos).toDouble(&ok);
        pos = end;
        return ok;
    };
    // The bracket is part of the literal, so spaces may come before the name but not between it
    // and the bracket. Case is ignored.
    if (!scanLiteral(functionName + QLatin1Char('(')))
        return std::nullopt;
    QVector<double> numbers;
    for (int i = 0; i < count; ++i) {
        double value = 0;
        if (!scanNumber(&value))
            return std::nullopt;
        numbers.append(value);
        // A comma is required after each number but the last, and a bracket after the last, which
        // is what enforces the exact count.
        if (!scanLiteral(i + 1 < count ? QStringLiteral(",") : QStringLiteral(")")))
            return std::nullopt;
    }
    return numbers;
}
