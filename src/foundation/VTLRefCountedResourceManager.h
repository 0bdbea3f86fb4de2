// Holder of one lazily made shared object: the first reference makes it, the last unreference
// hands it to the destruction callback; a later first reference makes a new one. References
// taken while the object is being made wait for it.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <mutex>

template <class T>
class VTLRefCountedResourceManager
{
public:
    using CreationBlock = std::function<T()>;
    using DestructionBlock = std::function<void(const T&)>;

    VTLRefCountedResourceManager(CreationBlock creationBlock, DestructionBlock destructionBlock)
        : m_creationBlock(std::move(creationBlock)), m_destructionBlock(std::move(destructionBlock))
    {
    }

    T referenceObject()
    {
        std::lock_guard lock(m_mutex);
        if (m_refCnt++ == 0 && m_creationBlock)
            m_obj = m_creationBlock();
        return m_obj;
    }

    // Calls must balance referenceObject(); an unbalanced one is ignored.
    void unreferenceObject()
    {
        std::lock_guard lock(m_mutex);
        if (m_refCnt <= 0) {
            qWarning("VTLRefCountedResourceManager: unreferenceObject() without a reference");
            return;
        }
        // The object stays stored until the next creation replaces it.
        if (--m_refCnt == 0 && m_destructionBlock)
            m_destructionBlock(m_obj);
    }

    int32_t referenceCount() const { std::lock_guard lock(m_mutex); return m_refCnt; }
    CreationBlock creationBlock() const { return m_creationBlock; }
    DestructionBlock destructionBlock() const { return m_destructionBlock; }

private:
    mutable std::mutex m_mutex;
    int32_t m_refCnt = 0;
    T m_obj{};
    CreationBlock m_creationBlock;
    DestructionBlock m_destructionBlock;
};
