// A thread-safe pool of interchangeable objects made by a creation callback (offscreen windows,
// connections, web views): free objects are handed out first-free-first, given back, and
// destroyed through the destroy callback. T is a nullable handle (a pointer or shared pointer);
// a null T means "no object".
#pragma once

#include "foundation/VTLManagedDispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

template <class T>
class VTLThreadSafeObjectPool
{
public:
    using CreationBlock = std::function<T()>;
    using DestroyBlock = std::function<void(const T&)>;

    // A pool needs a creation callback: check isValid() after constructing without one.
    VTLThreadSafeObjectPool(CreationBlock creationBlock, DestroyBlock destroyBlock)
        : m_creationBlock(std::move(creationBlock)), m_destroyBlock(std::move(destroyBlock))
    {
    }
    ~VTLThreadSafeObjectPool() { destroyAllObjects(); }
    VTLThreadSafeObjectPool(const VTLThreadSafeObjectPool&) = delete;
    VTLThreadSafeObjectPool& operator=(const VTLThreadSafeObjectPool&) = delete;

    bool isValid() const { return bool(m_creationBlock); }

    // Makes n objects (in parallel on the global managed queue when `concurrently`, waiting for
    // all of them) and puts those made into the free list; answers how many were made.
    uint64_t createNumberOfObjects(uint64_t n, bool concurrently)
    {
        if (n == 0 || !m_creationBlock)
            return 0;
        std::atomic<uint64_t> made{0};
        auto makeOne = [this, &made] {
            T object = m_creationBlock();
            if (object) {
                ++made;
                enqueueObject(object, true);
            }
        };
        if (concurrently) {
            VTLDispatchGroup group;
            for (uint64_t i = 0; i < n; ++i) {
                group.enter();
                VTLManagedDispatchQueue::globalQueue().enqueueBlock([makeOne, group](VTLManagedDispatchQueue&) {
                    makeOne();
                    group.leave();
                });
            }
            group.wait();
        } else {
            for (uint64_t i = 0; i < n; ++i)
                makeOne();
        }
        std::lock_guard lock(m_mutex);
        m_numberOfObjects += made;
        return made;
    }

    // The first free object, else (with automatic creation) a new one, else null.
    T dequeueObject()
    {
        std::lock_guard lock(m_mutex);
        T object;
        if (!m_free.empty()) {
            object = m_free.front();
            m_free.pop_front();
        } else {
            if (!m_createObjectsAutomatically || !m_creationBlock)
                return T();
            object = m_creationBlock();
            if (!object)
                return T();
        }
        m_used.push_back(object);
        return object;
    }

    // Gives a handed-out object back; objects the pool did not hand out are ignored.
    void enqueueObject(const T& object) { enqueueObject(object, false); }

    // Destroys the first n free objects (0: all of them).
    void destroyNumberOfFreeObjects(uint64_t n) { destroyObjects(m_free, n); }
    void destroyAllObjects()
    {
        destroyObjects(m_free, 0);
        destroyObjects(m_used, 0);
    }

    bool createObjectsAutomatically() const { return m_createObjectsAutomatically; }
    void setCreateObjectsAutomatically(bool on) { m_createObjectsAutomatically = on; }
    uint64_t numberOfObjects() const { std::lock_guard lock(m_mutex); return m_numberOfObjects; }
    uint64_t numberOfFreeObjects() const { std::lock_guard lock(m_mutex); return m_free.size(); }
    uint64_t numberOfUsedObjects() const { std::lock_guard lock(m_mutex); return m_used.size(); }

private:
    void enqueueObject(const T& object, bool force)
    {
        if (!object)
            return;
        std::lock_guard lock(m_mutex);
        auto used = std::find(m_used.begin(), m_used.end(), object);
        if (used == m_used.end() && !force)
            return;
        if (used != m_used.end())
            m_used.erase(used);
        if (std::find(m_free.begin(), m_free.end(), object) == m_free.end())
            m_free.push_back(object);
    }

    template <class List>
    void destroyObjects(List& list, uint64_t n)
    {
        std::vector<T> doomed;
        {
            std::lock_guard lock(m_mutex);
            const uint64_t k = (n != 0 && n <= list.size()) ? n : list.size();
            doomed.assign(list.begin(), list.begin() + std::ptrdiff_t(k));
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(k));
            m_numberOfObjects = m_free.size() + m_used.size();
        }
        if (m_destroyBlock) {
            for (const T& object : doomed)
                m_destroyBlock(object);
        }
    }

    mutable std::mutex m_mutex;
    std::deque<T> m_free;
    std::vector<T> m_used;
    std::atomic<bool> m_createObjectsAutomatically{false};
    CreationBlock m_creationBlock;
    uint64_t m_numberOfObjects = 0;
    DestroyBlock m_destroyBlock;
};
