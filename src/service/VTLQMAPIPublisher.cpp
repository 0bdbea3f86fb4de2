#include "service/VTLQMAPIPublisher.h"

const QString kVTLQMAPIPublisherNameKey = QStringLiteral("name");
const QString kVTLQMAPIPublisherURLSlugKey = QStringLiteral("urlSlug");
const QString kVTLQMAPIPublisherLogoUrlStringKey = QStringLiteral("logoUrlString");
const QString kVTLQMAPIPublisherIsDefaultPublisherKey = QStringLiteral("defaultPublisher");
const QString kVTLQMAPIPublisherAWSFieldsKey = QStringLiteral("awsFields");

const VTLKeyValueClass& VTLQMAPIPublisher::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLQMAPIPublisher"),
        &VTLQMAPIModelObject::staticClass(),
        [] { return std::make_shared<VTLQMAPIPublisher>(); },
        {
            VTLKey(kVTLQMAPIPublisherNameKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIPublisherURLSlugKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIPublisherLogoUrlStringKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIPublisherIsDefaultPublisherKey, VTLValueType::Bool).stored(),
            VTLKey(kVTLQMAPIPublisherAWSFieldsKey, VTLValueType::Map).stored(),
        },
        {},
    });
    return cls;
}

QHash<QString, QString> VTLQMAPIPublisher::mappedKeysForAPIKeys() const
{
    QHash<QString, QString> map = VTLQMAPIModelObject::mappedKeysForAPIKeys();
    map.insert(QStringLiteral("name"), kVTLQMAPIPublisherNameKey);
    map.insert(QStringLiteral("url"), kVTLQMAPIPublisherURLSlugKey);
    map.insert(QStringLiteral("logo"), kVTLQMAPIPublisherLogoUrlStringKey);
    map.insert(QStringLiteral("is_default"), kVTLQMAPIPublisherIsDefaultPublisherKey);
    map.insert(QStringLiteral("aws_form_fields"), kVTLQMAPIPublisherAWSFieldsKey);
    return map;
}
