// The keychain functions: every password and token of the application, read and written as
// string items (key, service) of the shared SecretStore (src/platform/VTLSecretStore.h). The
// temporary store is one item, "temporary-store" under the application's keychain service name,
// holding a JSON object from destination identifiers to passwords; it parks the passwords of
// deleted server favourites until the next launch, which empties it. The functions keep no state.
// Failures are not reported: a failed write leaves the old state, a failed read gives a null string.
#pragma once

#include <QString>

void VTLKeychainSetStringForKey(const QString& string, const QString& key, const QString& service);
QString VTLKeychainStringForKey(const QString& key, const QString& service);
void VTLKeychainRemoveStringForKey(const QString& key, const QString& service);

// A null key does nothing; a null string removes the entry.
void VTLKeychainTemporaryStoreSetStringForKey(const QString& string, const QString& key);
QString VTLKeychainTemporaryStoreStringForKey(const QString& key);
void VTLKeychainTemporaryStoreRemoveStringForKey(const QString& key);
// Removes the whole item; the application calls it once at every launch.
void VTLKeychainTemporaryStoreRemoveAllStrings();
