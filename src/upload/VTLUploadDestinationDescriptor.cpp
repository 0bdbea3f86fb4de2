#include "upload/VTLUploadDestinationDescriptor.h"

#include "app/VTLAppConstants.h"
#include "upload/VTLFTPUploadController.h"
#include "upload/VTLKeychain.h"
#include "upload/VTLSSHUploadController.h"

QString VTLUploadTypeToString(uint64_t type)
{
    switch (type) {
    case kVTLUploadTypeFTP:
        return QStringLiteral("kVTLUploadTypeFTP");
    case kVTLUploadTypeSFTP:
        return QStringLiteral("kVTLUploadTypeSFTP");
    case kVTLUploadTypeQuillmere:
        return QStringLiteral("kVTLUploadTypeQuillmere");
    default:
        return QStringLiteral("kVTLUploadTypeUnknown");
    }
}

VTLUploadType VTLUploadTypeFromString(const QString& string)
{
    for (VTLUploadType t : {kVTLUploadTypeFTP, kVTLUploadTypeSFTP, kVTLUploadTypeQuillmere})
        if (string == VTLUploadTypeToString(t))
            return t;
    return kVTLUploadTypeUnknown;
}

QString VTLUploadTypeURLSchemeForType(uint64_t type)
{
    switch (type) {
    case kVTLUploadTypeFTP:
        return QStringLiteral("ftp");
    case kVTLUploadTypeSFTP:
        return QStringLiteral("ssh");
    case kVTLUploadTypeQuillmere:
        return QStringLiteral("quillmere");
    default:
        return QStringLiteral("unknown");
    }
}

QString VTLNetworkPortValueTransformerTransformedValue(uint64_t port)
{
    return port == 0 ? QString() : QString::number(qint64(port));
}

uint64_t VTLNetworkPortValueTransformerReverseTransformedValue(const QString& text)
{
    // The leading integer of the text, as a number field reads it; none gives 0.
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < t.size() && t[i].isDigit() && value <= 65535; ++i)
        value = value * 10 + t[i].digitValue();
    if (negative)
        return 0;
    return uint64_t(qBound<qint64>(0, value, 65535));
}

#define VTL_LOCKED_STRING_PROPERTY(getter, setter, member)                                                 \
    QString VTLUploadDestinationDescriptor::getter() const                                                 \
    {                                                                                                      \
        std::lock_guard<std::mutex> lock(m_mutex);                                                         \
        return member;                                                                                     \
    }                                                                                                      \
    void VTLUploadDestinationDescriptor::setter(const QString& s)                                          \
    {                                                                                                      \
        std::lock_guard<std::mutex> lock(m_mutex);                                                         \
        member = s;                                                                                        \
    }
VTL_LOCKED_STRING_PROPERTY(nickname, setNickname, m_nickname)
VTL_LOCKED_STRING_PROPERTY(hostname, setHostname, m_hostname)
VTL_LOCKED_STRING_PROPERTY(username, setUsername, m_username)
VTL_LOCKED_STRING_PROPERTY(remotePath, setRemotePath, m_remotePath)
#undef VTL_LOCKED_STRING_PROPERTY

bool VTLUploadDestinationDescriptor::checkValidity()
{
    const bool ok = (m_type == kVTLUploadTypeFTP || m_type == kVTLUploadTypeSFTP) && !hostname().trimmed().isEmpty()
        && !username().trimmed().isEmpty();
    m_valid = ok;
    return ok;
}

void VTLUploadDestinationDescriptor::setRetrievePasswordBlock(RetrievePasswordBlock block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retrievePasswordBlock = std::move(block);
}

QString VTLUploadDestinationDescriptor::password()
{
    RetrievePasswordBlock block;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_password.isNull())
            return m_password;
        block = m_retrievePasswordBlock;
    }
    QString found = VTLKeychainStringForKey(keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
    if (found.isNull() && block)
        found = block(*this);
    if (!found.isNull())
        setPassword(found);
    return found;
}

void VTLUploadDestinationDescriptor::setPassword(const QString& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_password = password;
}

void VTLUploadDestinationDescriptor::setAndStorePassword(const QString& password)
{
    if (password.isNull())
        VTLKeychainRemoveStringForKey(keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
    else
        VTLKeychainSetStringForKey(password, keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
    setPassword(QString());
}

uint64_t VTLUploadDestinationDescriptor::safePort() const
{
    if (m_port != 0)
        return m_port;
    return m_type == kVTLUploadTypeSFTP ? 22 : m_type == kVTLUploadTypeFTP ? 21 : 0;
}

QString VTLUploadDestinationDescriptor::humanReadableName() const
{
    const QString nick = nickname();
    if (!nick.isNull())
        return nick;
    if (m_type == kVTLUploadTypeSFTP || m_type == kVTLUploadTypeFTP)
        return (m_type == kVTLUploadTypeSFTP ? QStringLiteral("ssh://") : QStringLiteral("ftp://")) + username()
            + QLatin1Char('@') + hostname();
    return QString();
}

std::shared_ptr<VTLUploadController> VTLUploadDestinationDescriptor::createUploadController() const
{
    if (m_type == kVTLUploadTypeFTP)
        return std::make_shared<VTLFTPUploadController>();
    if (m_type == kVTLUploadTypeSFTP)
        return std::make_shared<VTLSSHUploadController>();
    return nullptr;
}

QString VTLUploadDestinationDescriptor::keyChainNameForPassword() const
{
    auto orNull = [](const QString& s) { return s.isNull() ? QStringLiteral("(null)") : s; };
    // Concatenated, not formatted: a name may hold "%1".
    return QStringLiteral("server-upload-") + VTLUploadTypeURLSchemeForType(m_type) + QStringLiteral("://")
        + orNull(username()) + QLatin1Char('@') + orNull(hostname()) + QLatin1Char(':') + QString::number(safePort());
}
