#include "platform/VTLSecretStore.h"

#include <QEventLoop>
#include <qt5keychain/keychain.h>

namespace {

std::shared_ptr<VTLSecretStore>& sharedSecretStoreSlot()
{
    static std::shared_ptr<VTLSecretStore> store;
    return store;
}

QString memorySecretStoreKey(const QString& service, const QString& key)
{
    return service + QChar(0) + key;
}

// Runs a QtKeychain job to its end. The plain-file fallback is off: without a Secret Service the
// job fails rather than write the secret to a settings file.
QKeychain::Error runKeychainJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}

bool keychainServiceIsMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::AccessDenied || error == QKeychain::OtherError;
}

} // namespace

VTLSecretStore& VTLSecretStore::shared()
{
    auto& slot = sharedSecretStoreSlot();
    if (!slot)
        slot = std::make_shared<VTLKeychainSecretStore>();
    return *slot;
}

void VTLSecretStore::setShared(std::shared_ptr<VTLSecretStore> store)
{
    sharedSecretStoreSlot() = std::move(store);
}

std::optional<QString> VTLMemorySecretStore::read(const QString& service, const QString& key)
{
    const auto found = m_items.constFind(memorySecretStoreKey(service, key));
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

bool VTLMemorySecretStore::write(const QString& service, const QString& key, const QString& value)
{
    m_items.insert(memorySecretStoreKey(service, key), value);
    return true;
}

bool VTLMemorySecretStore::remove(const QString& service, const QString& key)
{
    m_items.remove(memorySecretStoreKey(service, key));
    return true;
}

std::optional<QString> VTLKeychainSecretStore::read(const QString& service, const QString& key)
{
    if (m_serviceMissing)
        return m_sessionItems.read(service, key);
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    const QKeychain::Error error = runKeychainJob(job);
    if (error == QKeychain::NoError)
        return QString::fromUtf8(job.binaryData());
    if (error != QKeychain::EntryNotFound && keychainServiceIsMissing(error))
        m_serviceMissing = true;
    return std::nullopt;
}

bool VTLKeychainSecretStore::write(const QString& service, const QString& key, const QString& value)
{
    if (m_serviceMissing)
        return m_sessionItems.write(service, key, value);
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(value.toUtf8());
    const QKeychain::Error error = runKeychainJob(job);
    if (error == QKeychain::NoError)
        return true;
    if (keychainServiceIsMissing(error)) {
        // The login then lasts this session only.
        m_serviceMissing = true;
        return m_sessionItems.write(service, key, value);
    }
    return false;
}

bool VTLKeychainSecretStore::remove(const QString& service, const QString& key)
{
    if (m_serviceMissing)
        return m_sessionItems.remove(service, key);
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    const QKeychain::Error error = runKeychainJob(job);
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
