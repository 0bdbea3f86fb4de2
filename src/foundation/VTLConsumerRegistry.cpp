/*
 * Maps string identifiers to class names and builds consumer objects from them through operations
 * stored on the classes. Registration asks a class for its identifiers and records its name under
 * those still free. A lookup finds the name, resolves it back to a class and calls that class's
 * factory. Name lookup is the one virtual step, so the type-based manager changes the matching by
 * overriding it, while the inherited creation code stays the same.
 */
#include "foundation/VTLConsumerRegistry.h"

#include "foundation/VTLRuntime.h"
#include "foundation/VTLURLAdditions.h"

#include <QMimeDatabase>

void VTLDeclareConsumerClass(VTLClass* cls, VTLConsumerSupportedIdentifiers identifiers, VTLConsumerFactory factory)
{
    if (!cls)
        return;
    cls->setOperation(kVTLConsumerSupportedIdentifiersOperation, std::move(identifiers));
    cls->setOperation(kVTLInitWithConsumptionObjectOperation, std::move(factory));
}

void VTLIdentifierBasedConsumerManager::registerConsumerClass(VTLClassRef consumerClass)
{
    if (!consumerClass)
        return;
    const auto* identifiers =
        consumerClass->operation<VTLConsumerSupportedIdentifiers>(kVTLConsumerSupportedIdentifiersOperation);
    // The second test catches an operation that is present but holds an empty function; calling
    // that would throw.
    if (!identifiers || !*identifiers)
        return;
    for (const QString& identifier : (*identifiers)()) {
        if (identifier.isEmpty() || m_registeredConsumerByIdentifier.contains(identifier))
            continue;
        m_registeredConsumerByIdentifier.insert(identifier, consumerClass->name());
        // List and hash grow together, so they hold the same identifiers; the list adds the order,
        // which a QHash does not keep.
        m_registeredIdentifiers.append(identifier);
    }
}

QString VTLIdentifierBasedConsumerManager::consumerClassNameForIdentifier(const QString& identifier,
                                                                          const QVariant&) const
{
    return m_registeredConsumerByIdentifier.value(identifier);
}

bool VTLIdentifierBasedConsumerManager::canSupplyConsumerForIdentifier(const QString& identifier) const
{
    return !consumerClassNameForIdentifier(identifier, QVariant()).isEmpty();
}

std::shared_ptr<VTLObject> VTLIdentifierBasedConsumerManager::consumerForIdentifier(const QString& identifier,
                                                                                    const QVariant& object) const
{
    const QString name = consumerClassNameForIdentifier(identifier, object);
    if (name.isEmpty())
        return nullptr;
    VTLClassRef cls = VTLClassFromString(name);
    const auto* factory = cls ? cls->operation<VTLConsumerFactory>(kVTLInitWithConsumptionObjectOperation) : nullptr;
    // The result is null when the name no longer resolves to a class, or the class has no callable
    // factory.
    return factory && *factory ? (*factory)(object) : nullptr;
}

bool VTLTypeIdentifierConformsTo(const QString& type, const QString& target)
{
    if (type.isEmpty() || target.isEmpty())
        return false;
    if (type == target || target == QLatin1String("*") || target == QLatin1String("public.item"))
        return true;
    if (target.endsWith(QLatin1String("/*")))
        return type.startsWith(target.left(target.size() - 1));
    // Identifiers without a slash, such as "public.image", are not MIME names, so beyond the tests
    // above they match nothing.
    if (!type.contains(QLatin1Char('/')) || !target.contains(QLatin1Char('/')))
        return false;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    return mime.isValid() && mime.inherits(target);
}

QString VTLURLByUTIConsumerManager::consumerClassNameForIdentifier(const QString& identifier, const QVariant&) const
{
    for (const QString& registered : m_registeredIdentifiers) {
        if (VTLTypeIdentifierConformsTo(identifier, registered))
            return m_registeredConsumerByIdentifier.value(registered);
    }
    return QString();
}

bool VTLURLByUTIConsumerManager::supportsUTI(const QString& identifier) const
{
    return !consumerClassNameForIdentifier(identifier, QVariant()).isEmpty();
}

bool VTLURLByUTIConsumerManager::supportsUTIForURL(const QUrl& url) const
{
    return VTLURLIsFileURLForAnyUTI(url, m_registeredIdentifiers);
}
