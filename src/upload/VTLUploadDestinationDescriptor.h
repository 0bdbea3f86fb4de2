// An upload destination: one of the user's own servers (FTP or SFTP, host, user, port, remote
// folder, nickname) and its password, found in memory, in the keychain or through a callback that
// asks the user. The password never goes to disk outside the keychain. Destinations are model
// objects (stored as the favourites, VTLUploadDestinationCollection) that belong to no document.
#pragma once

#include "model/VTLTreeModelObject.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class VTLUploadController;
class VTLUploadDestinationDescriptor;
using VTLUploadDestinationDescriptorPtr = std::shared_ptr<VTLUploadDestinationDescriptor>;

extern const QString kVTLUploadDestinationDescriptorNicknameKey;    // "nickname"
extern const QString kVTLUploadDestinationDescriptorTypeKey;        // "type", stored as its enumerator string
extern const QString kVTLUploadDestinationDescriptorHostnameKey;    // "hostname"
extern const QString kVTLUploadDestinationDescriptorUsernameKey;    // "username"
extern const QString kVTLUploadDestinationDescriptorRemotePathKey;  // "remotePath"
extern const QString kVTLUploadDestinationDescriptorPortKey;        // "port", 0 for the type's default
extern const QString kVTLUploadDestinationDescriptorValidKey;       // "valid", not stored
extern const QString kVTLUploadDestinationCollectionUploadDestinationDescriptorsKey;  // "children"

enum VTLUploadType : uint64_t {
    kVTLUploadTypeFTP = 1,
    kVTLUploadTypeSFTP = 2,
    kVTLUploadTypeQuillmere = 3,
    kVTLUploadTypeUnknown = 65535,
};

QString VTLUploadTypeToString(uint64_t type);
// Exact, case-sensitive match of the three stored strings; anything else gives 65535.
VTLUploadType VTLUploadTypeFromString(const QString& string);
QString VTLUploadTypeURLSchemeForType(uint64_t type);

// The server form's port field: 0 shows as the empty text; a text becomes its integer value
// clamped to 0..65535.
QString VTLNetworkPortValueTransformerTransformedValue(uint64_t port);
uint64_t VTLNetworkPortValueTransformerReverseTransformedValue(const QString& text);

// The connection values may be read from any thread (the engine reads them on its workers); they
// are set on the main thread.
class VTLUploadDestinationDescriptor : public VTLTreeModelObject
{
public:
    using RetrievePasswordBlock = std::function<QString(VTLUploadDestinationDescriptor&)>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLUploadDestinationDescriptor(const VTLKeyValueClass& cls = staticClass());
    // A new FTP destination with every default.
    static VTLUploadDestinationDescriptorPtr create();

    QString nickname() const;
    void setNickname(const QString& s);
    uint64_t type() const;
    void setType(uint64_t t);
    QString hostname() const;
    void setHostname(const QString& s);
    QString username() const;
    void setUsername(const QString& s);
    QString remotePath() const;
    void setRemotePath(const QString& s);
    uint64_t port() const;
    void setPort(uint64_t p);

    bool valid() const;
    // Hosts and user names made of white space only do not count.
    bool checkValidity();

    // The callback runs on the calling thread; one that shows a prompt must do so on the main
    // thread itself. The caller clears it after use.
    void setRetrievePasswordBlock(RetrievePasswordBlock block);

    // Memory, else the keychain item, else the callback; what was found is kept in memory.
    QString password();
    void setPassword(const QString& password);
    // A null password removes the keychain item; the memory is cleared either way.
    void setAndStorePassword(const QString& password);

    uint64_t safePort() const;
    QString humanReadableName() const;
    // A new engine of the type's back end, or null for a type without one.
    std::shared_ptr<VTLUploadController> createUploadController() const;

    // The keychain item's key: "server-upload-<scheme>://<user>@<host>:<port>".
    QString keyChainNameForPassword() const;

    // Deleting parks the password in the temporary store under the identifier and removes the
    // keychain item, unless another destination of the same collection still uses that item;
    // restoring (undo, redo) puts it back.
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;

    void setValue(const QString& key, const QVariant& value) override;
    bool automaticallyCreatesChildrenStore() const override { return false; }
    bool childrenInheritDocumentFromParent() const override { return false; }
    bool shouldRegisterWithModelManager(const VTLModelManager&) const override { return false; }
    QString readableClassName() const override { return QStringLiteral("Upload Destination"); }

    // A type string this version does not know, kept to be written back unchanged.
    QString unknownStoredType() const;

private:
    QVariant lockedValue(const QString& key) const;

    mutable std::recursive_mutex m_mutex;
    QString m_password;
    RetrievePasswordBlock m_retrievePasswordBlock;
    mutable QString m_unknownStoredType;
};

// The favourites: the destinations in the order the user sees them. Insertions, removals and moves
// are undo steps of the current change stream.
class VTLUploadDestinationCollection : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLUploadDestinationCollection(const VTLKeyValueClass& cls = staticClass());
    static std::shared_ptr<VTLUploadDestinationCollection> create();

    QList<VTLUploadDestinationDescriptorPtr> destinations() const;
    // How many destinations of the collection use the keychain item `key`.
    int countOfDestinationsUsingKeychainItem(const QString& key) const;

    bool automaticallyTracksChildrenForUndo() const override { return true; }
    bool childrenInheritDocumentFromParent() const override { return false; }
    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLUploadDestinationDescriptor")}; }
    bool shouldRegisterWithModelManager(const VTLModelManager&) const override { return false; }
};
