/*
 * Translates uploads between the service's JSON and the typed properties of the class. One table
 * of keys feeds the class declaration and the key mapping, and two of its entries carry their own
 * conversion: the status passes through its name, and the storage form passes through
 * decodeAWSFields(). An upload built from a bare form takes the same reading path as one from a
 * reply.
 */
#include "service/VTLQMAPIUpload.h"

#include <QJsonArray>

const QString kVTLQMAPIUploadAPIIdentifierStringKey = QStringLiteral("apiIdentifierString");
const QString kVTLQMAPIUploadOwningUserKey = QStringLiteral("owningUserAPIIdentifier");
const QString kVTLQMAPIUploadTargetArticleIdentifierKey = QStringLiteral("targetArticleIdentifier");
const QString kVTLQMAPIUploadStatusKey = QStringLiteral("status");
const QString kVTLQMAPIUploadTextKey = QStringLiteral("text");
const QString kVTLQMAPIUploadAWSFieldsKey = QStringLiteral("awsFields");
const QString kVTLQMAPIUploadActionURLStringKey = QStringLiteral("actionURLString");
const QString kVTLQMAPIUploadAWSFieldsDictActionKey = QStringLiteral("action");
const QString kVTLQMAPIUploadAWSFieldsDictFieldsKey = QStringLiteral("fields");
const QString kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyKey = QStringLiteral("key");
const QString kVTLQMAPIUploadAWSFieldsDictFieldsContentTypePolicyKey = QStringLiteral("Content-Type");
const QString kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyFilenameMarker = QStringLiteral("${filename}");

namespace {

const QStringList& uploadStatusNames()
{
    // The index of a name is its numeric status, so the order must match the enum. A name put in
    // the middle would shift the meaning of those after it in both directions.
    static const QStringList names{QStringLiteral("created"),   QStringLiteral("uploading"), QStringLiteral("paused"),
                                   QStringLiteral("cancelled"), QStringLiteral("error"),     QStringLiteral("finished")};
    return names;
}

} // namespace

QString VTLQMAPIUploadStatusToString(quint64 status)
{
    // 5 gives "finished", while 6 is past the end and gives a null string, which the status
    // encoder below tells apart from a name.
    return status < quint64(uploadStatusNames().size()) ? uploadStatusNames().at(int(status)) : QString();
}

quint64 VTLQMAPIUploadStatusFromString(const QString& name)
{
    // The match is exact and case-sensitive: "paused" gives 2, but "Paused" gives -1 and so falls
    // to the error status.
    const int index = uploadStatusNames().indexOf(name);
    return index < 0 ? kVTLQMAPIUploadStatusError : quint64(index);
}

QVariantMap VTLQMAPIUpload::decodeAWSFields(const QJsonValue& raw)
{
    // Copies the whole form first, so members beside "fields", such as "action", survive the
    // decoding. Anything but an object gives an empty map.
    QVariantMap decoded = raw.toObject().toVariantMap();
    const QJsonValue fields = raw.toObject().value(kVTLQMAPIUploadAWSFieldsDictFieldsKey);
    // Fields that are already a dictionary stay as they are, so decoding a form a second time
    // changes nothing.
    if (!fields.isArray())
        return decoded;
    QVariantMap byName;
    for (const QJsonValue& entry : fields.toArray()) {
        const QJsonObject field = entry.toObject();
        const QJsonValue name = field.value(QStringLiteral("name"));
        const QJsonValue value = field.value(QStringLiteral("value"));
        // An empty string is still a value and is kept. The entries {"name": "key", "value": "a"}
        // and {"name": "acl"} give only "key" with "a".
        if (!name.isString() || value.isUndefined() || value.isNull())
            continue;
        byName.insert(name.toString(), value.toVariant());
    }
    decoded.insert(kVTLQMAPIUploadAWSFieldsDictFieldsKey, byName);
    return decoded;
}

namespace {

// Each property with the service's key for it.
const QList<VTLQMAPIMappedKey>& uploadMappedKeys()
{
    static const QList<VTLQMAPIMappedKey> keys = {
        {VTLKey(kVTLQMAPIUploadAPIIdentifierStringKey, VTLValueType::String).stored(), QStringLiteral("id")},
        {VTLKey(kVTLQMAPIUploadOwningUserKey, VTLValueType::UInt).stored(), QStringLiteral("creator")},
        {VTLKey(kVTLQMAPIUploadTargetArticleIdentifierKey, VTLValueType::String).stored(), QStringLiteral("article")},
        {VTLKey(kVTLQMAPIUploadStatusKey, VTLValueType::UInt)
            .stored()
            .encodeWith([](const VTLKeyValueObject&, const QVariant& value) -> QJsonValue {
                // 1 is written as "uploading"; a number without a name is written as JSON null,
                // not as an empty string.
                const QString name = VTLQMAPIUploadStatusToString(value.toULongLong());
                return name.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(name);
            })
            .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) {
                // A stored value that is not a string turns into an empty name here, which is
                // unknown and therefore reads as 4.
                return QVariant(VTLQMAPIUploadStatusFromString(stored.toString()));
            }),
         QStringLiteral("status")},
        {VTLKey(kVTLQMAPIUploadTextKey, VTLValueType::String).stored(), QStringLiteral("text")},
        {VTLKey(kVTLQMAPIUploadAWSFieldsKey, VTLValueType::Map)
            .stored()
            .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) {
                // An invalid variant, not an empty map, marks a form that did not come as an
                // object.
                return stored.isObject() ? QVariant(VTLQMAPIUpload::decodeAWSFields(stored)) : QVariant();
            }),
         QStringLiteral("aws_form_fields")},
        {VTLKey(kVTLQMAPIUploadActionURLStringKey, VTLValueType::String).stored(), QStringLiteral("url")},
    };
    return keys;
}

} // namespace

const VTLKeyValueClass& VTLQMAPIUpload::staticClass()
{
    static const VTLKeyValueClass cls(
        VTLQMAPIClassDeclaration<VTLQMAPIUpload>(QStringLiteral("VTLQMAPIUpload"), uploadMappedKeys()));
    return cls;
}

VTLQMAPIUploadPtr VTLQMAPIUpload::initWithRawAWSFieldsDictionary(const QJsonObject& fields)
{
    // Wrapped under the service's own key, the form looks like a reply with a single member, which
    // is the shape the preparation step is given before the object is read.
    QJsonObject dictionary;
    dictionary.insert(QStringLiteral("aws_form_fields"), fields);
    return fromStorageDictionary<VTLQMAPIUpload>(
        prepareAPIResponseDictionaryForDeserialization(dictionary, staticClass().name()));
}

bool VTLQMAPIUpload::representsActualUploadObject() const
{
    // An upload made from form fields alone has neither value, and the uploader relies on this
    // answer to send no status for it.
    return !apiIdentifierString().isEmpty() && !targetArticleIdentifier().isEmpty();
}

QHash<QString, QString> VTLQMAPIUpload::mappedKeysForAPIKeys() const
{
    return VTLQMAPIAddMappedKeys(VTLQMAPIModelObject::mappedKeysForAPIKeys(), uploadMappedKeys());
}
