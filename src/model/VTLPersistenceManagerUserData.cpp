// Per-user interface state of a package, below "user-data/<login name>/", one file per registered
// provider.
#include "model/VTLPersistenceManagerInternal.h"

#include <pwd.h>
#include <unistd.h>

// Held through shared_ptr so that a pass over a copy of the table can go on using a registration
// after it has been replaced or removed, and so that two registrations under one identifier can be
// told apart by pointer.
struct VTLPersistenceManager::UserDataRegistration
{
    // Weak, so that registering does not keep the owner alive; the provider is called only after
    // this has been locked.
    std::weak_ptr<const void> owner;
    UserDataProvider provider;
};

namespace {

QString loginName()
{
    static const QString name = [] {
        QString n;
        if (const passwd* pw = getpwuid(getuid()))
            n = QString::fromLocal8Bit(pw->pw_name);
        // The name becomes a directory name. One that fails the path check gives way to the
        // numeric user id, so uid 1000 would lead to "user-data/1000".
        if (!VTLPersistenceIsSafePathComponent(n))
            n = QString::number(getuid());
        return n;
    }();
    return name;
}

} // namespace


QString VTLPersistenceManager::directoryForUserData()
{
    return QStringLiteral("user-data/") + loginName();
}

void VTLPersistenceManager::registerObjectForUserData(const std::weak_ptr<const void>& owner, UserDataProvider provider,
                                                      const QString& identifier)
{
    // A refused call leaves an earlier registration under the same identifier in place.
    if (owner.expired() || !provider || identifier.isEmpty())
        return;
    auto registration = std::make_shared<UserDataRegistration>(UserDataRegistration{owner, std::move(provider)});
    std::lock_guard guard(m_lock);
    // Inserting replaces whatever was registered under this identifier before.
    m_userData.insert(identifier, registration);
}

void VTLPersistenceManager::deregisterObjectForUserDataWithIdentifier(const QString& identifier)
{
    std::lock_guard guard(m_lock);
    m_userData.remove(identifier);
}

void VTLPersistenceManager::requestAndStoreUserDataAtURL(const QUrl& packageURL)
{
    // The table is copied under the lock and the providers run after it is released, so a provider
    // may register or deregister without waiting on this pass.
    QHash<QString, std::shared_ptr<UserDataRegistration>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_userData;
    }
    QStringList gone;
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        // The strong reference lasts to the end of the iteration, so the owner cannot be destroyed
        // while its provider runs.
        std::shared_ptr<const void> owner = it.value()->owner.lock();
        if (!owner) {
            gone << it.key();
            continue;
        }
        const QByteArray data = it.value()->provider(it.key());
        // Null means there is nothing to store; an empty but non-null array is still written.
        if (!data.isNull())
            storeUserData(data, it.key(), packageURL);
    }
    std::lock_guard guard(m_lock);
    // The pointers are compared because an identifier may have been registered anew while the
    // providers ran; only the very registration found expired is removed.
    for (const QString& identifier : gone)
        if (m_userData.value(identifier) == registrations.value(identifier))
            m_userData.remove(identifier);
}

// Collects the data without writing it, for storeUserDataSnapshot() to store later. Expired owners
// are skipped here, but their entries stay in the table.
QHash<QString, QByteArray> VTLPersistenceManager::snapshotUserData()
{
    QHash<QString, std::shared_ptr<UserDataRegistration>> registrations;
    {
        std::lock_guard guard(m_lock);
        registrations = m_userData;
    }
    QHash<QString, QByteArray> snapshot;
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        std::shared_ptr<const void> owner = it.value()->owner.lock();
        if (!owner)
            continue;
        const QByteArray data = it.value()->provider(it.key());
        if (!data.isNull())
            snapshot.insert(it.key(), data);
    }
    return snapshot;
}

void VTLPersistenceManager::storeUserDataSnapshot(const QHash<QString, QByteArray>& snapshot, const QUrl& packageURL)
{
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        storeUserData(it.value(), it.key(), packageURL);
}

bool VTLPersistenceManager::storeUserData(const QByteArray& data, const QString& identifier, const QUrl& packageURL)
{
    if (data.isNull() || !VTLPersistenceIsSafePathComponent(identifier) || packageURL.isEmpty())
        return false;
    const QString path = VTLPersistenceInternal::joined(
        VTLPersistenceInternal::joined(packageURL.toLocalFile(), directoryForUserData()), identifier);
    // Into a package being saved the write waits for the copy of "user-data/", which would
    // otherwise replace the fresh file with the working copy's older one.
    // A write held back that way counts as accepted.
    VTLPersistenceWriteAnswer answer;
    writeData(data, QUrl::fromLocalFile(path), answer.handler());
    bool success = false;
    return answer.take(&success) ? success : true;
}

QByteArray VTLPersistenceManager::loadUserDataWithIdentifier(const QString& identifier, const QUrl& packageURL) const
{
    // The identifier is used as a file name, so it must pass the same check as in storeUserData().
    if (!VTLPersistenceIsSafePathComponent(identifier) || packageURL.isEmpty())
        return {};
    return readDataFromURL(QUrl::fromLocalFile(VTLPersistenceInternal::joined(
        VTLPersistenceInternal::joined(packageURL.toLocalFile(), directoryForUserData()), identifier)));
}
