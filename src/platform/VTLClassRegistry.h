// Registry of classes by name, in place of a dynamic object model's class table.
//
// Only classes registered here can be found by name, listed as subclasses or made from a stored
// class name (a file or the clipboard can never make an arbitrary type). A class is a record with
// a name, an optional superclass and "class operations": type-erased values stored under a key
// (typically std::function factories such as "new" or "initWithObjectToProvideFor:"); a class
// answers the operations of its superclasses it does not set itself.
//
// Objects that want to report their class derive from VTLObject and answer vtlClass().
//
// Registration normally happens once at start-up on the main thread; lookups may run on any thread.
#pragma once

#include <QList>
#include <QString>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class VTLClass;
using VTLClassRef = const VTLClass*;

class VTLClass
{
public:
    const QString& name() const { return m_name; }
    VTLClassRef superclass() const { return m_superclass; }

    // YES when this class is `other` or derives from it.
    bool isSubclassOfClass(VTLClassRef other) const;

    // The class operation stored under `key` by this class or the nearest superclass, when it
    // holds a value of type T; nullptr otherwise.
    template <class T>
    const T* operation(const QString& key) const
    {
        for (VTLClassRef c = this; c; c = c->m_superclass) {
            if (const std::any* value = c->ownOperation(key))
                return std::any_cast<T>(value);
        }
        return nullptr;
    }
    // YES when this class itself (not a superclass) sets `key`.
    bool definesOperation(const QString& key) const { return ownOperation(key) != nullptr; }
    bool respondsToOperation(const QString& key) const;

    // Class operations are normally set right after registration, before the class is shared.
    void setOperation(const QString& key, std::any value);

private:
    friend class VTLClassRegistry;
    VTLClass(QString name, VTLClassRef superclass) : m_name(std::move(name)), m_superclass(superclass) {}
    const std::any* ownOperation(const QString& key) const;

    QString m_name;
    VTLClassRef m_superclass;
    mutable std::mutex m_mutex;
    std::map<QString, std::any> m_operations;
};

class VTLClassRegistry
{
public:
    // The process-wide registry.
    static VTLClassRegistry& shared();

    VTLClassRegistry() = default;
    VTLClassRegistry(const VTLClassRegistry&) = delete;
    VTLClassRegistry& operator=(const VTLClassRegistry&) = delete;

    // Registers a class (superclass nullptr for a root class). Registering a name again answers the
    // existing class when the superclass matches, nullptr when it does not (a name means one class).
    // An empty name answers nullptr. The registrant sets the class operations on the answer.
    VTLClass* registerClass(const QString& name, VTLClassRef superclass = nullptr);

    // The class registered under exactly this name, nullptr when none.
    VTLClassRef classNamed(const QString& name) const;

    // Every registered class, in registration order.
    QList<VTLClassRef> allClasses() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<VTLClass>> m_classes;
    std::map<QString, VTLClass*> m_byName;
};

// Base of objects that can tell their registered class.
class VTLObject
{
public:
    virtual ~VTLObject() = default;
    virtual VTLClassRef vtlClass() const = 0;
};

// The class of an object, nullptr for nullptr.
inline VTLClassRef VTLObjectGetClass(const VTLObject* object) { return object ? object->vtlClass() : nullptr; }

// The name of a class, "" for nullptr.
inline QString VTLClassGetName(VTLClassRef cls) { return cls ? cls->name() : QString(); }
