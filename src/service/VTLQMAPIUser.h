// VTLQMAPIUser: the user logged in to the publishing service (or asked for by identifier);
// "publishers" holds the publisher objects of a reply until the reply is processed, and their
// numeric identifiers from then on (and in every cache file).
#pragma once

#include "service/VTLQMAPIModelObject.h"

extern const QString kVTLQMAPIUserFirstNameKey;                                 // "firstName"
extern const QString kVTLQMAPIUserLastNameKey;                                  // "lastName"
extern const QString kVTLQMAPIUserEmailAddressKey;                              // "emailAddress"
extern const QString kVTLQMAPIUserPublishersKey;                                // "publishers"
extern const QString kVTLQMAPIUserAvatarURLStringKey;                           // "avatarUrlString"

class VTLQMAPIUser : public VTLQMAPIModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLQMAPIUser(const VTLKeyValueClass& cls = staticClass()) : VTLQMAPIModelObject(cls) {}

    QString firstName() const { return value(kVTLQMAPIUserFirstNameKey).toString(); }
    void setFirstName(const QString& v) { setValue(kVTLQMAPIUserFirstNameKey, v); }
    QString lastName() const { return value(kVTLQMAPIUserLastNameKey).toString(); }
    void setLastName(const QString& v) { setValue(kVTLQMAPIUserLastNameKey, v); }
    QString emailAddress() const { return value(kVTLQMAPIUserEmailAddressKey).toString(); }
    void setEmailAddress(const QString& v) { setValue(kVTLQMAPIUserEmailAddressKey, v); }
    QVariantList publishers() const { return value(kVTLQMAPIUserPublishersKey).toList(); }
    void setPublishers(const QVariantList& v) { setValue(kVTLQMAPIUserPublishersKey, v); }
    QString avatarUrlString() const { return value(kVTLQMAPIUserAvatarURLStringKey).toString(); }
    void setAvatarUrlString(const QString& v) { setValue(kVTLQMAPIUserAvatarURLStringKey, v); }
    QHash<QString, QString> mappedKeysForAPIKeys() const override;
};
