/*
 * Keeps the connection settings of an upload server as a key-value model object, together with the
 * collection that holds such objects as favourites. The typed getters and setters funnel into
 * lockedValue and setValue, which share one recursive mutex with the password and its callback.
 * The keychain item is addressed by a key built from the current type, user, host and effective
 * port, so changing one of these points password lookups at another item. Deletion moves the
 * password from the keychain to a temporary store and restoring moves it back, with the collection
 * telling whether another favourite still needs the item.
 */
#include "upload/VTLUploadDestinationDescriptor.h"

#include "app/VTLAppConstants.h"
#include "foundation/VTLLocked.h"
#include "upload/VTLFTPUploadController.h"
#include "upload/VTLKeychain.h"
#include "upload/VTLSSHUploadController.h"

const QString kVTLUploadDestinationDescriptorNicknameKey = QStringLiteral("nickname");
const QString kVTLUploadDestinationDescriptorTypeKey = QStringLiteral("type");
const QString kVTLUploadDestinationDescriptorHostnameKey = QStringLiteral("hostname");
const QString kVTLUploadDestinationDescriptorUsernameKey = QStringLiteral("username");
const QString kVTLUploadDestinationDescriptorRemotePathKey = QStringLiteral("remotePath");
const QString kVTLUploadDestinationDescriptorPortKey = QStringLiteral("port");
const QString kVTLUploadDestinationDescriptorValidKey = QStringLiteral("valid");
const QString kVTLUploadDestinationCollectionUploadDestinationDescriptorsKey = QStringLiteral("children");

// These strings are what the type key writes when it is encoded, so renaming one makes values
// saved earlier read as unknown. Numbers outside the enumeration take the default branch.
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

// Inverts VTLUploadTypeToString by comparing its output for each known type, so the spellings live
// in one place. A new type must join this list as well as the switch: "kVTLUploadTypeSFTP" gives
// 2, while "sftp" gives 65535.
VTLUploadType VTLUploadTypeFromString(const QString& string)
{
    for (VTLUploadType t : {kVTLUploadTypeFTP, kVTLUploadTypeSFTP, kVTLUploadTypeQuillmere})
        if (string == VTLUploadTypeToString(t))
            return t;
    return kVTLUploadTypeUnknown;
}

// The result goes into the keychain key and not only into display text, so altering a scheme would
// leave passwords stored under the old key unreachable. SFTP maps to "ssh", not "sftp".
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
    // Stopping once the value passes 65535 rules out overflow however long the text is: "99999999"
    // is read up to 99999 and then clamped to 65535. Reading also ends at the first non-digit, so
    // "22abc" gives 22 and "abc" gives 0.
    for (; i < t.size() && t[i].isDigit() && value <= 65535; ++i)
        value = value * 10 + t[i].digitValue();
    // A negative number is cut to 0, which stands for the type's default port, so "-5" acts like
    // an empty field.
    if (negative)
        return 0;
    return uint64_t(qBound<qint64>(0, value, 65535));
}

const VTLKeyValueClass& VTLUploadDestinationDescriptor::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLUploadDestinationDescriptor"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLUploadDestinationDescriptor>(); },
        {
            VTLKey(kVTLUploadDestinationDescriptorNicknameKey, VTLValueType::String).stored(),
            VTLKey(kVTLUploadDestinationDescriptorTypeKey, VTLValueType::UInt)
                .stored()
                .defaultValue(quint64(kVTLUploadTypeFTP))
                .encodeWith([](const VTLKeyValueObject& object, const QVariant& value) -> QJsonValue {
                    // A type of a later version goes back to the file as it came.
                    const QString unknown = static_cast<const VTLUploadDestinationDescriptor&>(object).unknownStoredType();
                    // The kept string is written only while the type is still unknown; after a
                    // known type has been set, the enumerator string wins.
                    if (value.toULongLong() == kVTLUploadTypeUnknown && !unknown.isEmpty())
                        return unknown;
                    return VTLUploadTypeToString(value.toULongLong());
                })
                .decodeWith([](const VTLKeyValueObject& object, const QJsonValue& stored, const QVariant&) -> QVariant {
                    const VTLUploadType type = VTLUploadTypeFromString(stored.toString());
                    // Only a JSON string is remembered. A number or a missing value also decodes
                    // to 65535, but leaves nothing to write back, so it is saved as
                    // "kVTLUploadTypeUnknown".
                    if (type == kVTLUploadTypeUnknown && stored.isString())
                        static_cast<const VTLUploadDestinationDescriptor&>(object).m_unknownStoredType = stored.toString();
                    return quint64(type);
                }),
            VTLKey(kVTLUploadDestinationDescriptorHostnameKey, VTLValueType::String).stored(),
            VTLKey(kVTLUploadDestinationDescriptorUsernameKey, VTLValueType::String).stored(),
            VTLKey(kVTLUploadDestinationDescriptorRemotePathKey, VTLValueType::String).stored(),
            VTLKey(kVTLUploadDestinationDescriptorPortKey, VTLValueType::UInt).stored().defaultValue(quint64(0)),
            VTLKey(kVTLUploadDestinationDescriptorValidKey, VTLValueType::Bool).defaultValue(false),
        },
        {kVTLTreeModelObjectChildrenKey},
    });
    return cls;
}

VTLUploadDestinationDescriptor::VTLUploadDestinationDescriptor(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls) {}

VTLUploadDestinationDescriptorPtr VTLUploadDestinationDescriptor::create()
{
    return VTLModelObject::create<VTLUploadDestinationDescriptor>();
}

// The property getters read through here so that a worker thread never sees a value halfway
// through a change made by setValue.
QVariant VTLUploadDestinationDescriptor::lockedValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return value(key);
}

void VTLUploadDestinationDescriptor::setValue(const QString& key, const QVariant& value)
{
    // Held across the base call too. The mutex is recursive, so code running inside that call on
    // the same thread can use the getters without deadlocking.
    std::lock_guard lock(m_mutex);
    // A cleared port is the type's default port.
    if (key == kVTLUploadDestinationDescriptorPortKey && (!value.isValid() || value.isNull())) {
        // Stores a real 0 instead of an invalid value, the number safePort tests for before
        // choosing 21 or 22.
        VTLTreeModelObject::setValue(key, quint64(0));
        return;
    }
    // A type set by the user replaces the type of a later version that was read.
    if (key == kVTLUploadDestinationDescriptorTypeKey && value.toULongLong() != kVTLUploadTypeUnknown)
        m_unknownStoredType.clear();
    VTLTreeModelObject::setValue(key, value);
}

QString VTLUploadDestinationDescriptor::unknownStoredType() const
{
    return VTLLockedRead(m_mutex, m_unknownStoredType);
}

QString VTLUploadDestinationDescriptor::nickname() const { return lockedValue(kVTLUploadDestinationDescriptorNicknameKey).toString(); }
// A null string is passed on as an invalid QVariant, which keeps "not set" distinct from an empty
// text; humanReadableName relies on that difference. The host, user and remote path setters do the
// same.
void VTLUploadDestinationDescriptor::setNickname(const QString& s) { setValue(kVTLUploadDestinationDescriptorNicknameKey, s.isNull() ? QVariant() : QVariant(s)); }
uint64_t VTLUploadDestinationDescriptor::type() const { return lockedValue(kVTLUploadDestinationDescriptorTypeKey).toULongLong(); }
void VTLUploadDestinationDescriptor::setType(uint64_t t) { setValue(kVTLUploadDestinationDescriptorTypeKey, quint64(t)); }
QString VTLUploadDestinationDescriptor::hostname() const { return lockedValue(kVTLUploadDestinationDescriptorHostnameKey).toString(); }
void VTLUploadDestinationDescriptor::setHostname(const QString& s) { setValue(kVTLUploadDestinationDescriptorHostnameKey, s.isNull() ? QVariant() : QVariant(s)); }
QString VTLUploadDestinationDescriptor::username() const { return lockedValue(kVTLUploadDestinationDescriptorUsernameKey).toString(); }
void VTLUploadDestinationDescriptor::setUsername(const QString& s) { setValue(kVTLUploadDestinationDescriptorUsernameKey, s.isNull() ? QVariant() : QVariant(s)); }
QString VTLUploadDestinationDescriptor::remotePath() const { return lockedValue(kVTLUploadDestinationDescriptorRemotePathKey).toString(); }
void VTLUploadDestinationDescriptor::setRemotePath(const QString& s) { setValue(kVTLUploadDestinationDescriptorRemotePathKey, s.isNull() ? QVariant() : QVariant(s)); }
uint64_t VTLUploadDestinationDescriptor::port() const { return lockedValue(kVTLUploadDestinationDescriptorPortKey).toULongLong(); }
void VTLUploadDestinationDescriptor::setPort(uint64_t p) { setValue(kVTLUploadDestinationDescriptorPortKey, quint64(p)); }
bool VTLUploadDestinationDescriptor::valid() const { return lockedValue(kVTLUploadDestinationDescriptorValidKey).toBool(); }

// Recomputes the flag that valid() merely reads back. The setters here do not call it, so run it
// after editing the type, host or user. Only FTP and SFTP can pass, which matches the types
// createUploadController has an engine for.
bool VTLUploadDestinationDescriptor::checkValidity()
{
    const uint64_t t = type();
    const bool ok = (t == kVTLUploadTypeFTP || t == kVTLUploadTypeSFTP) && !hostname().trimmed().isEmpty()
        && !username().trimmed().isEmpty();
    // One change notice per actual change.
    if (ok != valid())
        setValue(kVTLUploadDestinationDescriptorValidKey, ok);
    return ok;
}

void VTLUploadDestinationDescriptor::setRetrievePasswordBlock(RetrievePasswordBlock block)
{
    VTLLockedWrite(m_mutex, m_retrievePasswordBlock, std::move(block));
}

// Null means "no password known", while an empty string counts as found and ends the search.
// Whatever the keychain or the callback yields is cached, so the next call returns from the first
// test.
QString VTLUploadDestinationDescriptor::password()
{
    RetrievePasswordBlock block;
    {
        std::lock_guard lock(m_mutex);
        if (!m_password.isNull())
            return m_password;
        // The callback is copied so that it can run after the lock is released. If the mutex were
        // held during a prompt, a main thread reading any property would wait for the worker while
        // the worker waits for the main thread.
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
    VTLLockedWrite(m_mutex, m_password, password);
}

// The item is chosen by the settings as they are now, so set type, host, user and port before
// calling this. An empty, non-null password is stored, not removed.
void VTLUploadDestinationDescriptor::setAndStorePassword(const QString& password)
{
    if (password.isNull())
        VTLKeychainRemoveStringForKey(keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
    else
        VTLKeychainSetStringForKey(password, keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
    // With the memory cleared, the next password() call goes back to the keychain and sees what is
    // really stored there.
    setPassword(QString());
}

// An explicit port wins; otherwise SFTP gives 22 and FTP 21. Types without a default give 0, so
// callers must be ready for that.
uint64_t VTLUploadDestinationDescriptor::safePort() const
{
    const uint64_t p = port();
    if (p != 0)
        return p;
    const uint64_t t = type();
    return t == kVTLUploadTypeSFTP ? 22 : t == kVTLUploadTypeFTP ? 21 : 0;
}

QString VTLUploadDestinationDescriptor::humanReadableName() const
{
    const QString nick = nickname();
    if (!nick.isNull())
        return nick;
    const uint64_t t = type();
    if (t == kVTLUploadTypeSFTP || t == kVTLUploadTypeFTP)
        return (t == kVTLUploadTypeSFTP ? QStringLiteral("ssh://") : QStringLiteral("ftp://")) + username()
            + QLatin1Char('@') + hostname();
    return QString();
}

std::shared_ptr<VTLUploadController> VTLUploadDestinationDescriptor::createUploadController() const
{
    const uint64_t t = type();
    if (t == kVTLUploadTypeFTP)
        return std::make_shared<VTLFTPUploadController>();
    if (t == kVTLUploadTypeSFTP)
        return std::make_shared<VTLSSHUploadController>();
    return nullptr;
}

QString VTLUploadDestinationDescriptor::keyChainNameForPassword() const
{
    auto orNull = [](const QString& s) { return s.isNull() ? QStringLiteral("(null)") : s; };
    // Concatenated, not formatted: a name may hold "%1".
    return QStringLiteral("server-upload-") + VTLUploadTypeURLSchemeForType(type()) + QStringLiteral("://")
        + orNull(username()) + QLatin1Char('@') + orNull(hostname()) + QLatin1Char(':') + QString::number(safePort());
}

void VTLUploadDestinationDescriptor::modelObjectWillBeDeleted()
{
    setRetrievePasswordBlock(nullptr);  // no prompt while deleting
    // Must be read before the keychain item is removed below, as this may be its only remaining
    // copy.
    const QString found = password();
    if (!found.isNull())
        VTLKeychainTemporaryStoreSetStringForKey(found, identifier());
    // Favourites of the same connection share the item: it goes with the last of them.
    auto collection = std::dynamic_pointer_cast<VTLUploadDestinationCollection>(parentObject());
    // This destination is still among the children and counts itself, hence the test against 1:
    // with two favourites on one item the first deletion finds 2 and keeps it, the second finds 1
    // and removes it. Without a parent collection the item is removed.
    if (collection && collection->countOfDestinationsUsingKeychainItem(keyChainNameForPassword()) > 1)
        setPassword(QString());
    else
        setAndStorePassword(QString());
    VTLTreeModelObject::modelObjectWillBeDeleted();
}

void VTLUploadDestinationDescriptor::modelObjectHasBeenRestored()
{
    const QString parked = VTLKeychainTemporaryStoreStringForKey(identifier());
    // Nothing is parked when no password was found at deletion, and then the keychain is left
    // alone. Otherwise the password returns to the keychain first and only then leaves the
    // temporary store.
    if (!parked.isNull()) {
        setAndStorePassword(parked);
        VTLKeychainTemporaryStoreRemoveStringForKey(identifier());
    }
    VTLTreeModelObject::modelObjectHasBeenRestored();
}

const VTLKeyValueClass& VTLUploadDestinationCollection::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLUploadDestinationCollection"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLUploadDestinationCollection>(); },
        {},
        {},
    });
    return cls;
}

VTLUploadDestinationCollection::VTLUploadDestinationCollection(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls)
{
    VTLUploadDestinationDescriptor::staticClass();  // registered before a stored collection is read
}

std::shared_ptr<VTLUploadDestinationCollection> VTLUploadDestinationCollection::create()
{
    return VTLModelObject::create<VTLUploadDestinationCollection>();
}

// Builds a new list in child order and skips children of other classes; the elements are shared
// with the collection, not copied.
QList<VTLUploadDestinationDescriptorPtr> VTLUploadDestinationCollection::destinations() const
{
    QList<VTLUploadDestinationDescriptorPtr> out;
    for (const VTLModelObjectPtr& child : children())
        if (auto d = std::dynamic_pointer_cast<VTLUploadDestinationDescriptor>(child))
            out.append(d);
    return out;
}

// Compares whole keys, so type, user, host and effective port must all agree: FTP favourites with
// ports 0 and 21 on the same account count as 2.
int VTLUploadDestinationCollection::countOfDestinationsUsingKeychainItem(const QString& key) const
{
    int count = 0;
    for (const VTLUploadDestinationDescriptorPtr& d : destinations())
        count += d->keyChainNameForPassword() == key ? 1 : 0;
    return count;
}
