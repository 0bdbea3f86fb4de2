// An upload destination: one of the user's own servers (FTP or SFTP, host, user, port, remote
// folder, nickname) and its password, found in memory, in the keychain or through a callback that
// asks the user. The password never goes to disk outside the keychain.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class VTLUploadController;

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

class VTLUploadDestinationDescriptor : public std::enable_shared_from_this<VTLUploadDestinationDescriptor>
{
public:
    using RetrievePasswordBlock = std::function<QString(VTLUploadDestinationDescriptor&)>;

    QString nickname() const;
    void setNickname(const QString& s);
    uint64_t type() const { return m_type; }
    void setType(uint64_t t) { m_type = t; }
    QString hostname() const;
    void setHostname(const QString& s);
    QString username() const;
    void setUsername(const QString& s);
    QString remotePath() const;
    void setRemotePath(const QString& s);
    uint64_t port() const { return m_port; }
    void setPort(uint64_t p) { m_port = p; }

    bool valid() const { return m_valid; }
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

private:
    mutable std::mutex m_mutex;
    QString m_nickname, m_hostname, m_username, m_remotePath, m_password;
    RetrievePasswordBlock m_retrievePasswordBlock;
    std::atomic<uint64_t> m_type{kVTLUploadTypeFTP};
    std::atomic<uint64_t> m_port{0};
    bool m_valid = false;
};
