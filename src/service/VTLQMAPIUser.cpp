#include "service/VTLQMAPIUser.h"

const QString kVTLQMAPIUserFirstNameKey = QStringLiteral("firstName");
const QString kVTLQMAPIUserLastNameKey = QStringLiteral("lastName");
const QString kVTLQMAPIUserEmailAddressKey = QStringLiteral("emailAddress");
const QString kVTLQMAPIUserPublishersKey = QStringLiteral("publishers");
const QString kVTLQMAPIUserAvatarURLStringKey = QStringLiteral("avatarUrlString");

const VTLKeyValueClass& VTLQMAPIUser::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLQMAPIUser"),
        &VTLQMAPIModelObject::staticClass(),
        [] { return std::make_shared<VTLQMAPIUser>(); },
        {
            VTLKey(kVTLQMAPIUserFirstNameKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIUserLastNameKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIUserEmailAddressKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIUserPublishersKey, VTLValueType::List).stored(),
            VTLKey(kVTLQMAPIUserAvatarURLStringKey, VTLValueType::String).stored(),
        },
        {},
    });
    return cls;
}

QHash<QString, QString> VTLQMAPIUser::mappedKeysForAPIKeys() const
{
    QHash<QString, QString> map = VTLQMAPIModelObject::mappedKeysForAPIKeys();
    map.insert(QStringLiteral("first_name"), kVTLQMAPIUserFirstNameKey);
    map.insert(QStringLiteral("last_name"), kVTLQMAPIUserLastNameKey);
    map.insert(QStringLiteral("email"), kVTLQMAPIUserEmailAddressKey);
    map.insert(QStringLiteral("publishers"), kVTLQMAPIUserPublishersKey);
    map.insert(QStringLiteral("avatar"), kVTLQMAPIUserAvatarURLStringKey);
    return map;
}
