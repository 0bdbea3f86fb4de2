// A keyed cache of objects made on demand (the content-element managers of a document's pages).
// Everything runs under one recursive lock, so the callbacks may call back into the cache. The
// user count is kept for the owner, who drops the cache when it reaches 0.
#pragma once

#include "foundation/VTLThreadingAtomics.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

template <class T, class Context = std::shared_ptr<void>>
class VTLRecreatableResourceMapCache
{
public:
    using CreateBlock = std::function<T(const QString& identifier, const Context&)>;
    using DestroyBlock = std::function<void(const QString& identifier, const T&, const Context&)>;
    using ShouldCacheBlock = std::function<bool(const QString& identifier, const T&, const Context&)>;

    VTLRecreatableResourceMapCache() = default;
    VTLRecreatableResourceMapCache(CreateBlock createBlock, DestroyBlock destroyBlock,
                                   ShouldCacheBlock shouldCacheBlock, Context context)
        : m_createBlock(std::move(createBlock)), m_destroyBlock(std::move(destroyBlock)),
          m_shouldCacheBlock(std::move(shouldCacheBlock)), m_context(std::move(context))
    {
        m_map.reserve(100);
    }
    ~VTLRecreatableResourceMapCache()
    {
        std::lock_guard lock(m_mutex);
        const QStringList identifiers = m_map.keys();
        for (const QString& identifier : identifiers)
            discardObjectForIdentifier(identifier);
    }
    VTLRecreatableResourceMapCache(const VTLRecreatableResourceMapCache&) = delete;
    VTLRecreatableResourceMapCache& operator=(const VTLRecreatableResourceMapCache&) = delete;

    bool hasObjectInCacheForIdentifier(const QString& identifier) const
    {
        std::lock_guard lock(m_mutex);
        return !identifier.isNull() && m_map.contains(identifier);
    }

    // The cached object, else a new one, kept unless the should-cache callback refuses it (then
    // destroyed at once and still returned). Null for a null identifier or a failed creation.
    T objectForIdentifier(const QString& identifier)
    {
        if (identifier.isNull())
            return T();
        std::lock_guard lock(m_mutex);
        auto it = m_map.constFind(identifier);
        if (it != m_map.constEnd())
            return it.value();
        T object = m_createBlock ? m_createBlock(identifier, m_context) : T();
        if (!object)
            return T();
        if (m_shouldCacheBlock && !m_shouldCacheBlock(identifier, object, m_context)) {
            if (m_destroyBlock)
                m_destroyBlock(identifier, object, m_context);
            return object;
        }
        m_map.insert(identifier, object);
        return object;
    }

    void discardObjectForIdentifier(const QString& identifier)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_map.find(identifier);
        if (it == m_map.end())
            return;
        T object = it.value();
        m_map.erase(it);
        if (m_destroyBlock)
            m_destroyBlock(identifier, object, m_context);
    }

    int32_t incrementRefcount() { return ++m_refCnt; }
    int32_t decrementRefcount() { return VTLAtomicDecrementBoundedAtZero32(m_refCnt); }
    const Context& context() const { return m_context; }

private:
    mutable std::recursive_mutex m_mutex;
    QHash<QString, T> m_map;
    std::atomic<int32_t> m_refCnt{0};
    CreateBlock m_createBlock;
    DestroyBlock m_destroyBlock;
    ShouldCacheBlock m_shouldCacheBlock;
    Context m_context;
};
