/*
 * Implements a table of named classes with single inheritance and operations stored per class.
 * Registration creates a class record owned by the registry, and the registrant then fills in its
 * operations. Queries walk from a class up its superclass chain. The registry and each class have
 * their own mutex, so a walk locks one class at a time.
 */
#include "platform/VTLClassRegistry.h"

bool VTLClass::isSubclassOfClass(VTLClassRef other) const
{
    // A null class is nobody's superclass, although every chain ends in nullptr.
    if (!other)
        return false;
    for (VTLClassRef c = this; c; c = c->m_superclass) {
        if (c == other)
            return true;
    }
    return false;
}

bool VTLClass::respondsToOperation(const QString& key) const
{
    for (VTLClassRef c = this; c; c = c->m_superclass) {
        if (c->ownOperation(key))
            return true;
    }
    return false;
}

void VTLClass::setOperation(const QString& key, std::any value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operations[key] = std::move(value);
}

const std::any* VTLClass::ownOperation(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_operations.find(key);
    // Values are never erased, only replaced before the class is shared, so the address stays valid.
    return it == m_operations.end() ? nullptr : &it->second;
}

VTLClassRegistry& VTLClassRegistry::shared()
{
    static VTLClassRegistry registry;
    return registry;
}

VTLClass* VTLClassRegistry::registerClass(const QString& name, VTLClassRef superclass)
{
    if (name.isEmpty())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_byName.find(name);
    // Registering "B" under "A" twice gives the same record; registering "B" under "C" afterwards
    // gives nullptr and changes nothing.
    if (it != m_byName.end())
        return it->second->superclass() == superclass ? it->second : nullptr;
    // Each record is allocated separately, so pointers handed out stay valid when the vector
    // grows.
    m_classes.emplace_back(new VTLClass(name, superclass));
    VTLClass* cls = m_classes.back().get();
    m_byName.emplace(name, cls);
    return cls;
}

VTLClassRef VTLClassRegistry::classNamed(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

QList<VTLClassRef> VTLClassRegistry::allClasses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<VTLClassRef> result;
    result.reserve(int(m_classes.size()));
    for (const auto& c : m_classes)
        result.append(c.get());
    return result;
}
