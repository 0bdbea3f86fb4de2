/*
 * Stores secrets through QtKeychain and switches to an in-memory store once the service proves
 * unusable. Callers reach the current store through shared(); the keychain store's public methods
 * pass their work to the main thread, where a job runs inside a local event loop until it
 * finishes. The error of a read or write decides whether m_serviceMissing is set, and from then on
 * all three operations use m_sessionItems.
 */
#include "platform/VTLSecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <qt5keychain/keychain.h>

#include <functional>

namespace {

std::shared_ptr<VTLSecretStore>& sharedSecretStoreSlot()
{
    static std::shared_ptr<VTLSecretStore> store;
    return store;
}

QString memorySecretStoreKey(const QString& service, const QString& key)
{
    // The null character keeps the pair apart: without it ("ab", "c") and ("a", "bc") would both
    // become "abc" and overwrite each other.
    return service + QChar(0) + key;
}

// Runs a QtKeychain job to its end. The plain-file fallback is off: without a Secret Service the
// job fails rather than write the secret to a settings file.
QKeychain::Error runKeychainJob(QKeychain::Job& job)
{
    // The callers keep their jobs on the stack and read the result after the loop ends, so a job
    // must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input is held back, but timers, queued calls and other events are still delivered, so
    // other code, including another store call, can run before this returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}

// QtKeychain's jobs, their queue and the session bus they answer on belong to the main thread: a
// call from another thread has its work done there and waits for it.
template <typename Result>
Result onMainThread(const std::function<Result()>& work)
{
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so the main thread does
    // the work directly, as does a program without an application object.
    if (!application || QThread::currentThread() == application->thread())
        return work();
    Result result{};
    // Capturing by reference works because the caller stays blocked until the work has run.
    QMetaObject::invokeMethod(application, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Tells a service that cannot be used from a failure of one request. EntryNotFound and a refusal
// by the user are not listed, so they leave the keychain in use.
bool keychainServiceIsMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::AccessDenied || error == QKeychain::OtherError;
}

} // namespace

VTLSecretStore& VTLSecretStore::shared()
{
    // Created on first use, and again on the next call after setShared(nullptr). The slot owns the
    // store, so a returned reference must not be kept across setShared().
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
    std::lock_guard lock(m_mutex);
    const auto found = m_items.constFind(memorySecretStoreKey(service, key));
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

bool VTLMemorySecretStore::write(const QString& service, const QString& key, const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_items.insert(memorySecretStoreKey(service, key), value);
    return true;
}

bool VTLMemorySecretStore::remove(const QString& service, const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_items.remove(memorySecretStoreKey(service, key));
    return true;
}

int VTLMemorySecretStore::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

std::optional<QString> VTLKeychainSecretStore::read(const QString& service, const QString& key)
{
    return onMainThread<std::optional<QString>>([&] { return readOnMainThread(service, key); });
}

bool VTLKeychainSecretStore::write(const QString& service, const QString& key, const QString& value)
{
    return onMainThread<bool>([&] { return writeOnMainThread(service, key, value); });
}

bool VTLKeychainSecretStore::remove(const QString& service, const QString& key)
{
    return onMainThread<bool>([&] { return removeOnMainThread(service, key); });
}

std::optional<QString> VTLKeychainSecretStore::readOnMainThread(const QString& service, const QString& key)
{
    if (m_serviceMissing)
        return m_sessionItems.read(service, key);
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    const QKeychain::Error error = runKeychainJob(job);
    if (error == QKeychain::NoError)
        return QString::fromUtf8(job.binaryData());
    // Nothing in this class clears the flag again, so one such error moves the rest of this
    // object's life to memory. Items saved in the keychain earlier are not copied over and then
    // read as absent.
    if (error != QKeychain::EntryNotFound && keychainServiceIsMissing(error))
        m_serviceMissing = true;
    return std::nullopt;
}

bool VTLKeychainSecretStore::writeOnMainThread(const QString& service, const QString& key, const QString& value)
{
    if (m_serviceMissing)
        return m_sessionItems.write(service, key, value);
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(value.toUtf8());
    const QKeychain::Error error = runKeychainJob(job);
    if (error == QKeychain::NoError)
        return true;
    // The value that met the error is kept in memory and the write still reports success;
    // isPersistent() tells the difference. Other errors return false and store nothing.
    if (keychainServiceIsMissing(error)) {
        // The login then lasts this session only.
        m_serviceMissing = true;
        return m_sessionItems.write(service, key, value);
    }
    return false;
}

bool VTLKeychainSecretStore::removeOnMainThread(const QString& service, const QString& key)
{
    if (m_serviceMissing)
        return m_sessionItems.remove(service, key);
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    const QKeychain::Error error = runKeychainJob(job);
    // An entry that was not there counts as removed, as in the memory store. A failure here does
    // not set m_serviceMissing.
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
