// A map that also keeps its keys and its values in sorted order, so that reading the sorted keys
// or values is a copy of an array that is already sorted (the ranges of text styles use it).
// Finding and inserting in the sorted arrays is by bisection; every operation holds the lock
// for its whole work, so the instance may be shared between threads.
#pragma once

#include "foundation/VTLArrayAdditions.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

template <class K, class V>
class VTLSortedKeysAndValuesDictionary
{
public:
    // <0, 0, >0 as a is before, equal to or after b.
    template <class T>
    using Comparator = std::function<int(const T&, const T&)>;

    // The default order: pointers by their address, other values by operator<.
    template <class T>
    static Comparator<T> defaultComparator()
    {
        return [](const T& a, const T& b) {
            if constexpr (std::is_pointer_v<T>)
                return std::less<T>()(a, b) ? -1 : std::less<T>()(b, a) ? 1 : 0;
            else
                return a < b ? -1 : b < a ? 1 : 0;
        };
    }

    VTLSortedKeysAndValuesDictionary()
        : m_keyComparator(defaultComparator<K>()), m_valueComparator(defaultComparator<V>()) {}
    explicit VTLSortedKeysAndValuesDictionary(Comparator<K> keyComparator)
        : m_keyComparator(std::move(keyComparator)), m_valueComparator(defaultComparator<V>()) {}
    VTLSortedKeysAndValuesDictionary(Comparator<K> keyComparator, Comparator<V> valueComparator)
        : m_keyComparator(std::move(keyComparator)), m_valueComparator(std::move(valueComparator)) {}

    // nullptr when either comparator is missing.
    static std::unique_ptr<VTLSortedKeysAndValuesDictionary> create(Comparator<K> keyComparator,
                                                                    Comparator<V> valueComparator)
    {
        if (!keyComparator || !valueComparator)
            return nullptr;
        return std::make_unique<VTLSortedKeysAndValuesDictionary>(std::move(keyComparator), std::move(valueComparator));
    }

    QList<K> sortedKeys() const
    {
        QMutexLocker lock(&m_mutex);
        return m_keys;
    }
    QList<V> sortedValues() const
    {
        QMutexLocker lock(&m_mutex);
        return m_values;
    }
    std::optional<V> objectForKey(const K& key) const
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_map.constFind(key);
        return it == m_map.constEnd() ? std::nullopt : std::optional<V>(*it);
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_map.size();
    }

    // Sets (or, without a value, removes) the entry; the sorted arrays follow.
    void setObject(const std::optional<V>& value, const K& key)
    {
        QMutexLocker lock(&m_mutex);
        auto old = m_map.constFind(key);
        if (old != m_map.constEnd()) {
            const int at = indexOf(m_values, *old, m_valueComparator);
            if (at >= 0)
                m_values.removeAt(at);
        }
        if (value) {
            insertSorted(m_values, *value, m_valueComparator);
            if (indexOf(m_keys, key, m_keyComparator) < 0)
                insertSorted(m_keys, key, m_keyComparator);
            m_map.insert(key, *value);
        } else {
            m_map.remove(key);
            const int at = indexOf(m_keys, key, m_keyComparator);
            if (at >= 0)
                m_keys.removeAt(at);
        }
    }
    void removeObjectForKey(const K& key) { setObject(std::nullopt, key); }
    void removeAllObjects()
    {
        QMutexLocker lock(&m_mutex);
        m_keys.clear();
        m_values.clear();
        m_map.clear();
    }

    Comparator<K> keyComparator() const
    {
        QMutexLocker lock(&m_mutex);
        return m_keyComparator;
    }
    Comparator<V> valueComparator() const
    {
        QMutexLocker lock(&m_mutex);
        return m_valueComparator;
    }

private:
    // Bisection for an element that compares equal; -1 when none.
    template <class T>
    static int indexOf(const QList<T>& list, const T& object, const Comparator<T>& compare)
    {
        const int64_t at = VTLArrayIndexOfObjectInSortedRange(list, object, VTLMakeRange(0, list.size()), 0, compare);
        return at == VTLNotFound ? -1 : int(at);
    }
    // Bisection for the insertion index (after equal elements), then insertion.
    template <class T>
    static void insertSorted(QList<T>& list, const T& object, const Comparator<T>& compare)
    {
        VTLArrayAddObjectMaintainingSortOrder(list, object, compare);
    }

    mutable QMutex m_mutex;
    QList<K> m_keys;
    QList<V> m_values;
    QHash<K, V> m_map;
    Comparator<K> m_keyComparator;
    Comparator<V> m_valueComparator;
};
