// VTLQMAPIPublisher: a publisher the user may publish for; its storage form fields
// ("aws_form_fields") are kept as the service sends them: they are the form of the publisher's
// shared-assets upload.
#pragma once

#include "service/VTLQMAPIModelObject.h"

extern const QString kVTLQMAPIPublisherNameKey;                                 // "name"
extern const QString kVTLQMAPIPublisherURLSlugKey;                              // "urlSlug"
extern const QString kVTLQMAPIPublisherLogoUrlStringKey;                        // "logoUrlString"
extern const QString kVTLQMAPIPublisherIsDefaultPublisherKey;                   // "defaultPublisher"
extern const QString kVTLQMAPIPublisherAWSFieldsKey;                            // "awsFields"

class VTLQMAPIPublisher : public VTLQMAPIModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLQMAPIPublisher(const VTLKeyValueClass& cls = staticClass()) : VTLQMAPIModelObject(cls) {}

    QString name() const { return value(kVTLQMAPIPublisherNameKey).toString(); }
    void setName(const QString& v) { setValue(kVTLQMAPIPublisherNameKey, v); }
    QString urlSlug() const { return value(kVTLQMAPIPublisherURLSlugKey).toString(); }
    void setUrlSlug(const QString& v) { setValue(kVTLQMAPIPublisherURLSlugKey, v); }
    QString logoUrlString() const { return value(kVTLQMAPIPublisherLogoUrlStringKey).toString(); }
    void setLogoUrlString(const QString& v) { setValue(kVTLQMAPIPublisherLogoUrlStringKey, v); }
    bool isDefault() const { return value(kVTLQMAPIPublisherIsDefaultPublisherKey).toBool(); }
    void setDefaultPublisher(bool v) { setValue(kVTLQMAPIPublisherIsDefaultPublisherKey, v); }
    QVariantMap awsFields() const { return value(kVTLQMAPIPublisherAWSFieldsKey).toMap(); }
    void setAwsFields(const QVariantMap& v) { setValue(kVTLQMAPIPublisherAWSFieldsKey, v); }
    QHash<QString, QString> mappedKeysForAPIKeys() const override;
};
