/*
 * Chooses a provider for an object by its exact class and creates it through the provider class's
 * factory operation. Registration stores the supported classes under the provider's name and keeps
 * a separate name list sorted by how many there are; lookups walk that list, so its order decides
 * which provider wins. The factory is not stored but found again by class name at each creation,
 * so a provider class must stay findable by name.
 */
#include "foundation/VTLProviderRegistry.h"

#include "foundation/VTLRuntime.h"

#include <algorithm>

void VTLDeclareProviderClass(VTLClass* cls, VTLSupportedProvidingClasses supported, VTLProviderFactory factory)
{
    if (!cls)
        return;
    cls->setOperation(kVTLSupportedProvidingClassesOperation, std::move(supported));
    cls->setOperation(kVTLInitWithObjectToProvideForOperation, std::move(factory));
}

void VTLSpecializingProviderManager::registerProviderClass(VTLClassRef providerClass)
{
    if (!providerClass || m_registeredProviders.contains(providerClass->name()))
        return;
    const auto* supported = providerClass->operation<VTLSupportedProvidingClasses>(kVTLSupportedProvidingClassesOperation);
    // The operation may be absent or hold an empty function, and calling either would fail.
    if (!supported || !*supported)
        return;
    const QList<VTLClassRef> classes = (*supported)();
    if (classes.isEmpty())
        return;
    // A snapshot: the supported classes are not asked for again after registration.
    m_registeredProviders.insert(providerClass->name(), classes);
    m_registeredProvidersOrder.append(providerClass->name());
    std::stable_sort(m_registeredProvidersOrder.begin(), m_registeredProvidersOrder.end(),
                     [this](const QString& a, const QString& b) {
                         // Stability keeps earlier registrations first among equals: adding a
                         // class that serves 1 to counts 1, 3 gives 1, 1, 3 with the new one
                         // second.
                         return m_registeredProviders.value(a).size() < m_registeredProviders.value(b).size();
                     });
}

namespace {
std::shared_ptr<VTLObject> makeProvider(const QString& className, VTLObject* object)
{
    VTLClassRef cls = VTLClassFromString(className);
    const auto* factory = cls ? cls->operation<VTLProviderFactory>(kVTLInitWithObjectToProvideForOperation) : nullptr;
    return factory && *factory ? (*factory)(object) : nullptr;
}
} // namespace

std::shared_ptr<VTLObject> VTLSpecializingProviderManager::providerForObject(VTLObject* object) const
{
    VTLClassRef objectClass = VTLObjectGetClass(object);
    if (!objectClass)
        return nullptr;
    for (const QString& name : m_registeredProvidersOrder) {
        for (VTLClassRef supported : m_registeredProviders.value(name)) {
            // Identity comparison, so an object of a subclass is not matched by its base class.
            if (supported != objectClass)
                continue;
            if (auto provider = makeProvider(name, object))
                return provider;
            break;  // this provider declined: the next one in order may take the object
        }
    }
    return nullptr;
}

QList<std::shared_ptr<VTLObject>> VTLSpecializingProviderManager::allProviders() const
{
    QList<std::shared_ptr<VTLObject>> providers;
    for (const QString& name : m_registeredProvidersOrder) {
        // Factories are called with a null object here, so they must cope with one or decline it.
        if (auto provider = makeProvider(name, nullptr))
            providers.append(provider);
    }
    return providers;
}
