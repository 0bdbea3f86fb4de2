/*
 * Keeps strings as items of the shared secret store, and keeps a small keyed store of its own
 * inside one such item. The item functions hand their arguments to VTLSecretStore; the
 * temporary-store functions read that item as a JSON object, look up or change one entry, and
 * write the whole object back through the item functions. Nothing is cached between calls.
 */
#include "upload/VTLKeychain.h"

#include "app/VTLAppConstants.h"
#include "platform/VTLSecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kVTLKeychainTemporaryStoreKey = QStringLiteral("temporary-store");

// A missing item or one that does not parse as a JSON object counts as an empty store.
QJsonObject readKeychainTemporaryStore()
{
    const QString stored = VTLKeychainStringForKey(kVTLKeychainTemporaryStoreKey, kVTLAppConstantsKeychainServiceName);
    if (stored.isNull())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

} // namespace

void VTLKeychainSetStringForKey(const QString& string, const QString& key, const QString& service)
{
    // Null stands for removal, while an empty string that is not null goes on to the store as a
    // value.
    if (string.isNull()) {
        VTLKeychainRemoveStringForKey(key, service);
        return;
    }
    VTLSecretStore::shared().write(service, key, string);
}

QString VTLKeychainStringForKey(const QString& key, const QString& service)
{
    return VTLSecretStore::shared().read(service, key).value_or(QString());
}

void VTLKeychainRemoveStringForKey(const QString& key, const QString& service)
{
    VTLSecretStore::shared().remove(service, key);
}

void VTLKeychainTemporaryStoreSetStringForKey(const QString& string, const QString& key)
{
    if (key.isNull())
        return;
    QJsonObject store = readKeychainTemporaryStore();
    // Removing "a" from {"a":"x","b":"y"} writes back {"b":"y"}; removing the last entry leaves an
    // item holding {}, not a missing item.
    if (string.isNull())
        store.remove(key);
    else
        store.insert(key, string);
    VTLKeychainSetStringForKey(QString::fromUtf8(QJsonDocument(store).toJson(QJsonDocument::Compact)),
                               kVTLKeychainTemporaryStoreKey, kVTLAppConstantsKeychainServiceName);
}

QString VTLKeychainTemporaryStoreStringForKey(const QString& key)
{
    if (key.isNull())
        return {};
    const QJsonValue value = readKeychainTemporaryStore().value(key);
    // An entry of another JSON type, such as a number, is answered like a missing one.
    return value.isString() ? value.toString() : QString();
}

void VTLKeychainTemporaryStoreRemoveStringForKey(const QString& key)
{
    VTLKeychainTemporaryStoreSetStringForKey(QString(), key);
}

void VTLKeychainTemporaryStoreRemoveAllStrings()
{
    VTLKeychainRemoveStringForKey(kVTLKeychainTemporaryStoreKey, kVTLAppConstantsKeychainServiceName);
}
