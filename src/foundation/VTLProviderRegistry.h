// Registry of interchangeable worker classes that each serve objects of some exact classes: the
// renderers of the flow layout, the quick-look and the thumbnail managers choose through it the
// provider made for an object's exact class, preferring the provider that serves the fewest
// classes (the most specialised one).
//
// A provider class is a registered class (platform/VTLClassRegistry.h) with two class operations:
// kVTLSupportedProvidingClassesOperation (a VTLSupportedProvidingClasses) and
// kVTLInitWithObjectToProvideForOperation (a VTLProviderFactory, answering nullptr when it
// declines the object). VTLDeclareProviderClass sets both.
//
// Registries are filled once by their owner before they are shared; lookups only read.
#pragma once

#include "platform/VTLClassRegistry.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

inline const QString kVTLSupportedProvidingClassesOperation = QStringLiteral("supportedProvidingClasses");
inline const QString kVTLInitWithObjectToProvideForOperation = QStringLiteral("initWithObjectToProvideFor:");

using VTLSupportedProvidingClasses = std::function<QList<VTLClassRef>()>;
using VTLProviderFactory = std::function<std::shared_ptr<VTLObject>(VTLObject* object)>;

// Sets the two class operations of a provider class.
void VTLDeclareProviderClass(VTLClass* cls, VTLSupportedProvidingClasses supported, VTLProviderFactory factory);

class VTLSpecializingProviderManager
{
public:
    VTLSpecializingProviderManager() = default;
    virtual ~VTLSpecializingProviderManager() = default;

    // Nothing when a class of that name is registered, or when the class declares no supported
    // class; otherwise kept in ascending order of the number of supported classes (registration
    // order among equals).
    void registerProviderClass(VTLClassRef providerClass);
    // A new provider of the first registered class that serves the object's exact class and does
    // not decline it; nullptr for nullptr or when none does.
    std::shared_ptr<VTLObject> providerForObject(VTLObject* object) const;
    // One new provider (made for no object) per registered class, in order; declining ones left out.
    QList<std::shared_ptr<VTLObject>> allProviders() const;

    QStringList registeredProviderNames() const { return m_registeredProvidersOrder; }

private:
    QHash<QString, QList<VTLClassRef>> m_registeredProviders;
    QStringList m_registeredProvidersOrder;
};

// Visits the children of `object` (answered by `children`) in order, each before its own children
// when `recurse`; setting *stop ends the whole walk.
template <class T>
void VTLTraverseChildren(T* object, const std::function<QList<T*>(T*)>& children, bool recurse,
                         const std::function<void(T* child, T* parent, bool* stop)>& block)
{
    if (!object || !children || !block)
        return;
    bool stop = false;
    std::function<void(T*)> walk = [&](T* parent) {
        for (T* child : children(parent)) {
            block(child, parent, &stop);
            if (stop)
                return;
            if (recurse) {
                walk(child);
                if (stop)
                    return;
            }
        }
    };
    walk(object);
}
