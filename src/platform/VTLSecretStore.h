// SecretStore: where the application keeps passwords and tokens, in place of the platform's
// keychain. Items are strings keyed by (service, key). The shared store is the desktop's Secret
// Service through QtKeychain, whose plain-file fallback stays off; when no Secret Service answers,
// the items live in memory for the rest of the session (isPersistent() then says NO). Tests use
// the in-memory store. Secrets never go to logs or files through this layer. Any thread: the
// Secret Service is asked on the main thread, and a call from another thread waits for it there
// (so the main thread must not wait for such a thread meanwhile without turning its event loop).
#pragma once

#include <QHash>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class VTLSecretStore
{
public:
    virtual ~VTLSecretStore() = default;
    // The stored string; nullopt when there is none or the store cannot be read.
    virtual std::optional<QString> read(const QString& service, const QString& key) = 0;
    // Adds the item or replaces its value; NO when it was not stored.
    virtual bool write(const QString& service, const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& service, const QString& key) = 0;
    // Whether items outlive the process.
    virtual bool isPersistent() const = 0;

    // The store every keychain function uses: the Secret Service one unless one was set.
    static VTLSecretStore& shared();
    // Replaces the shared store (tests); nullptr brings back the default one.
    static void setShared(std::shared_ptr<VTLSecretStore> store);
};

// Items in memory only, for tests and for sessions without a Secret Service.
class VTLMemorySecretStore : public VTLSecretStore
{
public:
    std::optional<QString> read(const QString& service, const QString& key) override;
    bool write(const QString& service, const QString& key, const QString& value) override;
    bool remove(const QString& service, const QString& key) override;
    bool isPersistent() const override { return false; }
    int count() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_items;
};

// The desktop's Secret Service through QtKeychain. Each call waits for its job in a local event
// loop of the main thread. Once the service is found missing, the items of this run stay in memory.
class VTLKeychainSecretStore : public VTLSecretStore
{
public:
    std::optional<QString> read(const QString& service, const QString& key) override;
    bool write(const QString& service, const QString& key, const QString& value) override;
    bool remove(const QString& service, const QString& key) override;
    bool isPersistent() const override { return !m_serviceMissing; }

private:
    std::optional<QString> readOnMainThread(const QString& service, const QString& key);
    bool writeOnMainThread(const QString& service, const QString& key, const QString& value);
    bool removeOnMainThread(const QString& service, const QString& key);

    std::atomic<bool> m_serviceMissing{false};
    VTLMemorySecretStore m_sessionItems;
};
