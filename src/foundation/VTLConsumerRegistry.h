// Registry of worker classes by string identifier: the asset importing manager picks the importer
// for a file's type through it. VTLURLByUTIConsumerManager matches type identifiers by conformance.
//
// A consumer class is a registered class with two class operations:
// kVTLConsumerSupportedIdentifiersOperation (a VTLConsumerSupportedIdentifiers) and
// kVTLInitWithConsumptionObjectOperation (a VTLConsumerFactory). VTLDeclareConsumerClass sets both.
//
// Registries are filled once by their owner before they are shared; lookups only read.
#pragma once

#include "platform/VTLClassRegistry.h"

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

inline const QString kVTLConsumerSupportedIdentifiersOperation =
    QStringLiteral("identifierBasedConsumerSupportedIdentifiers");
inline const QString kVTLInitWithConsumptionObjectOperation =
    QStringLiteral("initWithIdentifierBasedConsumptionObject:");

using VTLConsumerSupportedIdentifiers = std::function<QStringList()>;
using VTLConsumerFactory = std::function<std::shared_ptr<VTLObject>(const QVariant& object)>;

void VTLDeclareConsumerClass(VTLClass* cls, VTLConsumerSupportedIdentifiers identifiers, VTLConsumerFactory factory);

class VTLIdentifierBasedConsumerManager
{
public:
    VTLIdentifierBasedConsumerManager() = default;
    virtual ~VTLIdentifierBasedConsumerManager() = default;

    // Each declared identifier not taken yet gets the class; taken ones keep their first class.
    void registerConsumerClass(VTLClassRef consumerClass);
    // The overridable lookup; the base answers the entry for the identifier.
    virtual QString consumerClassNameForIdentifier(const QString& identifier, const QVariant& object) const;
    bool canSupplyConsumerForIdentifier(const QString& identifier) const;
    // A new consumer of the class the lookup answers; nullptr when none.
    std::shared_ptr<VTLObject> consumerForIdentifier(const QString& identifier, const QVariant& object) const;

protected:
    // Identifiers in registration order, with their class names.
    QStringList m_registeredIdentifiers;
    QHash<QString, QString> m_registeredConsumerByIdentifier;
};

// Identifiers are type identifiers (MIME type names, or platform identifiers such as
// "public.image"); a type matches a registered one when it is the same, a MIME subtype of it, or
// falls under a "group/*" wildcard.
class VTLURLByUTIConsumerManager : public VTLIdentifierBasedConsumerManager
{
public:
    // The class registered for the first registered type (in registration order) that the given
    // type conforms to.
    QString consumerClassNameForIdentifier(const QString& identifier, const QVariant& object) const override;
    bool supportsUTI(const QString& identifier) const;
    // A file URL of any registered type.
    bool supportsUTIForURL(const QUrl& url) const;
};

// Whether type identifier `type` conforms to `target` (see VTLURLByUTIConsumerManager).
bool VTLTypeIdentifierConformsTo(const QString& type, const QString& target);
