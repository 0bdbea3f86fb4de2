/*
 * Connects a publisher's five properties to the names the service gives them in its JSON. One
 * table is the single source for both the class declaration and the key mapping of an instance, so
 * a property added to it reaches both.
 */
#include "service/VTLQMAPIPublisher.h"

const QString kVTLQMAPIPublisherNameKey = QStringLiteral("name");
const QString kVTLQMAPIPublisherURLSlugKey = QStringLiteral("urlSlug");
const QString kVTLQMAPIPublisherLogoUrlStringKey = QStringLiteral("logoUrlString");
const QString kVTLQMAPIPublisherIsDefaultPublisherKey = QStringLiteral("defaultPublisher");
const QString kVTLQMAPIPublisherAWSFieldsKey = QStringLiteral("awsFields");

namespace {

// Each property with the service's key for it.
const QList<VTLQMAPIMappedKey>& publisherMappedKeys()
{
    // Built on the first call and then shared by reference, so the reference handed out stays
    // valid for the life of the program.
    static const QList<VTLQMAPIMappedKey> keys = {
        {VTLKey(kVTLQMAPIPublisherNameKey, VTLValueType::String).stored(), QStringLiteral("name")},
        {VTLKey(kVTLQMAPIPublisherURLSlugKey, VTLValueType::String).stored(), QStringLiteral("url")},
        {VTLKey(kVTLQMAPIPublisherLogoUrlStringKey, VTLValueType::String).stored(), QStringLiteral("logo")},
        {VTLKey(kVTLQMAPIPublisherIsDefaultPublisherKey, VTLValueType::Bool).stored(), QStringLiteral("is_default")},
        {VTLKey(kVTLQMAPIPublisherAWSFieldsKey, VTLValueType::Map).stored(), QStringLiteral("aws_form_fields")},
    };
    return keys;
}

} // namespace

const VTLKeyValueClass& VTLQMAPIPublisher::staticClass()
{
    static const VTLKeyValueClass cls(
        VTLQMAPIClassDeclaration<VTLQMAPIPublisher>(QStringLiteral("VTLQMAPIPublisher"), publisherMappedKeys()));
    return cls;
}

QHash<QString, QString> VTLQMAPIPublisher::mappedKeysForAPIKeys() const
{
    // Starts from the base class's mapping, so the keys it defines stay in the result beside the
    // ones from this table.
    return VTLQMAPIAddMappedKeys(VTLQMAPIModelObject::mappedKeysForAPIKeys(), publisherMappedKeys());
}
