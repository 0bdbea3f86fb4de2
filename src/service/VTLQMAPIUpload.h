// VTLQMAPIUpload: an upload of an article's files at the publishing service, or the shared-assets
// upload of a publisher (made from the publisher's form fields alone). Its status is stored and
// sent as its name. The storage form fields ("aws_form_fields") are decoded on reading: "fields",
// the service's array of {"name", "value"}, becomes a dictionary from name to value (incomplete
// entries dropped, a later name replacing an earlier one). Uploads are never cached.
#pragma once

#include "service/VTLQMAPIModelObject.h"

extern const QString kVTLQMAPIUploadAPIIdentifierStringKey;      // "apiIdentifierString"
extern const QString kVTLQMAPIUploadOwningUserKey;               // "owningUserAPIIdentifier"
extern const QString kVTLQMAPIUploadTargetArticleIdentifierKey;  // "targetArticleIdentifier"
extern const QString kVTLQMAPIUploadStatusKey;                   // "status"
extern const QString kVTLQMAPIUploadTextKey;                     // "text"
extern const QString kVTLQMAPIUploadAWSFieldsKey;                // "awsFields"
extern const QString kVTLQMAPIUploadActionURLStringKey;          // "actionURLString"

extern const QString kVTLQMAPIUploadAWSFieldsDictActionKey;                         // "action"
extern const QString kVTLQMAPIUploadAWSFieldsDictFieldsKey;                         // "fields"
extern const QString kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyKey;                // "key"
extern const QString kVTLQMAPIUploadAWSFieldsDictFieldsContentTypePolicyKey;        // "Content-Type"
extern const QString kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyFilenameMarker;     // "${filename}"

// 0 "created", 1 "uploading", 2 "paused", 3 "cancelled", 4 "error", 5 "finished".
enum VTLQMAPIUploadStatus : quint64 {
    kVTLQMAPIUploadStatusCreated = 0,
    kVTLQMAPIUploadStatusUploading = 1,
    kVTLQMAPIUploadStatusPaused = 2,
    kVTLQMAPIUploadStatusCancelled = 3,
    kVTLQMAPIUploadStatusError = 4,
    kVTLQMAPIUploadStatusFinished = 5,
};
// The name of a status; a null string for any other value.
QString VTLQMAPIUploadStatusToString(quint64 status);
// The value of a name; 4 ("error") for a name it does not know.
quint64 VTLQMAPIUploadStatusFromString(const QString& name);

class VTLQMAPIUpload;
using VTLQMAPIUploadPtr = std::shared_ptr<VTLQMAPIUpload>;

class VTLQMAPIUpload : public VTLQMAPIModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLQMAPIUpload(const VTLKeyValueClass& cls = staticClass()) : VTLQMAPIModelObject(cls) {}
    // An upload whose only stored value is the form fields as the service sent them.
    static VTLQMAPIUploadPtr initWithRawAWSFieldsDictionary(const QJsonObject& fields);
    // The decoded form of the service's storage form fields.
    static QVariantMap decodeAWSFields(const QJsonValue& raw);

    QString apiIdentifierString() const { return value(kVTLQMAPIUploadAPIIdentifierStringKey).toString(); }
    quint64 owningUserAPIIdentifier() const { return value(kVTLQMAPIUploadOwningUserKey).toULongLong(); }
    QString targetArticleIdentifier() const { return value(kVTLQMAPIUploadTargetArticleIdentifierKey).toString(); }
    quint64 status() const { return value(kVTLQMAPIUploadStatusKey).toULongLong(); }
    QString text() const { return value(kVTLQMAPIUploadTextKey).toString(); }
    QVariantMap awsFields() const { return value(kVTLQMAPIUploadAWSFieldsKey).toMap(); }
    QString actionURLString() const { return value(kVTLQMAPIUploadActionURLStringKey).toString(); }
    // Both the service identifier and the article are known.
    bool representsActualUploadObject() const;

    QString apiIdentifierAsString() const override { return apiIdentifierString(); }
    QHash<QString, QString> mappedKeysForAPIKeys() const override;
};
