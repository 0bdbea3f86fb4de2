// Registry from identifier to object, holding the objects weakly: one process-wide instance (every
// model object and every open document registers there) and one per document for its model
// objects. The first living object keeps an identifier; only an object brought back by redo takes
// the entry over. Safe to use from any thread.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

class VTLModelManager
{
public:
    VTLModelManager() = default;
    VTLModelManager(const VTLModelManager&) = delete;
    VTLModelManager& operator=(const VTLModelManager&) = delete;

    // The process-wide instance (globalManager() YES).
    static VTLModelManager& sharedManager();
    bool globalManager() const { return m_global; }

    void registerObject(const VTLKeyValueObjectPtr& object, const QString& identifier);
    // Removes the entry only when it holds exactly `object` (compared by address, so an object
    // may deregister from its destructor).
    void unregisterObject(const VTLKeyValueObject* object, const QString& identifier);
    VTLKeyValueObjectPtr objectWithIdentifier(const QString& identifier) const;
    template <class T>
    std::shared_ptr<T> objectWithIdentifier(const QString& identifier) const
    {
        return std::dynamic_pointer_cast<T>(objectWithIdentifier(identifier));
    }
    int count() const;
    QString description() const;

private:
    struct Entry
    {
        std::weak_ptr<VTLKeyValueObject> object;
        const VTLKeyValueObject* address = nullptr;
    };
    explicit VTLModelManager(bool global) : m_global(global) {}

    mutable std::mutex m_mutex;
    bool m_global = false;
    QHash<QString, Entry> m_store;
    int m_peakCapacity = 0;  // the store keeps the buckets of its largest size
};
