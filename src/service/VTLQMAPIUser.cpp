/*
 * Describes the user object to the key-value system and ties its properties to the field names of
 * the service's replies. One list of pairs feeds both the class declaration and the reply mapping,
 * so a property added there reaches both.
 */
#include "service/VTLQMAPIUser.h"

const QString kVTLQMAPIUserFirstNameKey = QStringLiteral("firstName");
const QString kVTLQMAPIUserLastNameKey = QStringLiteral("lastName");
const QString kVTLQMAPIUserEmailAddressKey = QStringLiteral("emailAddress");
const QString kVTLQMAPIUserPublishersKey = QStringLiteral("publishers");
const QString kVTLQMAPIUserAvatarURLStringKey = QStringLiteral("avatarUrlString");

namespace {

// Each property with the service's key for it.
const QList<VTLQMAPIMappedKey>& userMappedKeys()
{
    // Built on first use and kept, so the reference handed out stays valid. The names can differ:
    // avatarUrlString pairs with the service's avatar.
    static const QList<VTLQMAPIMappedKey> keys = {
        {VTLKey(kVTLQMAPIUserFirstNameKey, VTLValueType::String).stored(), QStringLiteral("first_name")},
        {VTLKey(kVTLQMAPIUserLastNameKey, VTLValueType::String).stored(), QStringLiteral("last_name")},
        {VTLKey(kVTLQMAPIUserEmailAddressKey, VTLValueType::String).stored(), QStringLiteral("email")},
        {VTLKey(kVTLQMAPIUserPublishersKey, VTLValueType::List).stored(), QStringLiteral("publishers")},
        {VTLKey(kVTLQMAPIUserAvatarURLStringKey, VTLValueType::String).stored(), QStringLiteral("avatar")},
    };
    return keys;
}

} // namespace

const VTLKeyValueClass& VTLQMAPIUser::staticClass()
{
    static const VTLKeyValueClass cls(
        VTLQMAPIClassDeclaration<VTLQMAPIUser>(QStringLiteral("VTLQMAPIUser"), userMappedKeys()));
    return cls;
}

QHash<QString, QString> VTLQMAPIUser::mappedKeysForAPIKeys() const
{
    // The base class's pairs come first and must stay in.
    return VTLQMAPIAddMappedKeys(VTLQMAPIModelObject::mappedKeysForAPIKeys(), userMappedKeys());
}
