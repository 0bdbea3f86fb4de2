// A bounded cache of interchangeable objects (offscreen drawing contexts): objects are made on
// demand up to the maximum (or up to the minimum at once), taken and given back; a taker can wait
// until an object comes back. T is a nullable handle; Context is kept for the callbacks.
#pragma once

#include "foundation/VTLThreadingAtomics.h"
#include "platform/VTLDispatchQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

template <class T, class Context = std::shared_ptr<void>>
class VTLCreatableResourceArrayCache
{
public:
    using CreateBlock = std::function<T(const Context&)>;
    using DestroyBlock = std::function<void(const T&, const Context&)>;

    VTLCreatableResourceArrayCache(CreateBlock createBlock, DestroyBlock destroyBlock, Context context)
        : m_createBlock(std::move(createBlock)), m_destroyBlock(std::move(destroyBlock)), m_context(std::move(context))
    {
    }
    // Destroys the free objects; objects still taken must have come back before.
    ~VTLCreatableResourceArrayCache() { reduceTo(0); }
    VTLCreatableResourceArrayCache(const VTLCreatableResourceArrayCache&) = delete;
    VTLCreatableResourceArrayCache& operator=(const VTLCreatableResourceArrayCache&) = delete;

    // Makes objects up to the minimum at once (a failed creation stops there).
    void setMinNumObjects(uint64_t minimum)
    {
        std::lock_guard lock(m_mutex);
        if (minimum == m_minNumObjects)
            return;
        m_minNumObjects = minimum;
        while (uint64_t(m_numObjects.load()) < minimum) {
            T object = createObject();
            if (!object)
                break;
            m_cachedObjects.push_back(object);
        }
    }

    // Destroys free objects above the maximum; taken objects are left alone.
    void setMaxNumObjects(uint64_t maximum)
    {
        {
            std::lock_guard lock(m_mutex);
            if (maximum == m_maxNumObjects)
                return;
            m_maxNumObjects = maximum;
        }
        reduceTo(maximum);
        m_wait.notify_all();  // a raised maximum lets waiters make objects
    }

    // A free object, else a new one while fewer than the maximum exist, else null.
    T deqeueObject()
    {
        std::lock_guard lock(m_mutex);
        return takeLocked();
    }

    // Like deqeueObject(), waiting (without limit) until an object comes back.
    T deqeueObjectOrWait()
    {
        std::unique_lock lock(m_mutex);
        T object = takeLocked();
        if (object)
            return object;
        VTLDispatchWaitScope waiting;
        for (;;) {
            m_wait.wait(lock);
            object = takeLocked();
            if (object)
                return object;
        }
    }

    // Gives an object back (the maximum is not checked) and wakes one waiter. Null is ignored.
    void enqueueObject(const T& object)
    {
        if (!object)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_cachedObjects.push_back(object);
        }
        m_wait.notify_one();
    }

    uint64_t minNumObjects() const { std::lock_guard lock(m_mutex); return m_minNumObjects; }
    uint64_t maxNumObjects() const { std::lock_guard lock(m_mutex); return m_maxNumObjects; }
    int32_t numObjects() const { return m_numObjects.load(); }
    const Context& context() const { return m_context; }

private:
    T takeLocked()
    {
        if (!m_cachedObjects.empty()) {
            T object = m_cachedObjects.front();
            m_cachedObjects.pop_front();
            return object;
        }
        if (uint64_t(m_numObjects.load()) < m_maxNumObjects)
            return createObject();
        return T();
    }

    T createObject()
    {
        T object = m_createBlock ? m_createBlock(m_context) : T();
        if (object)
            ++m_numObjects;
        return object;
    }

    void reduceTo(uint64_t target)
    {
        std::lock_guard lock(m_mutex);
        while (uint64_t(m_numObjects.load()) > target && !m_cachedObjects.empty()) {
            T object = m_cachedObjects.front();
            m_cachedObjects.pop_front();
            if (m_destroyBlock)
                m_destroyBlock(object, m_context);
            VTLAtomicDecrementBoundedAtZero32(m_numObjects);
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wait;
    std::deque<T> m_cachedObjects;
    std::atomic<int32_t> m_numObjects{0};
    uint64_t m_minNumObjects = 0;
    uint64_t m_maxNumObjects = 4;
    CreateBlock m_createBlock;
    DestroyBlock m_destroyBlock;
    Context m_context;
};
