/*
 * Fills the shared application services with callbacks, so that the client, the keychain store and
 * the pane are reached only when a hook is called; the publication sheet is registered at once, by
 * a direct call.
 */
#include "service/VTLServiceAppServices.h"

#include "service/VTLAccountsPreferencesViewController.h"
#include "service/VTLQMAPIPublicationWindowController.h"
#include "service/VTLQuillmereAPIManager.h"

#include "app/VTLAppServices.h"
#include "upload/VTLKeychain.h"

void VTLServiceRegisterAppServices()
{
    VTLAppServices& services = VTLAppServicesShared();
    services.sharedAPIManager = [] { return static_cast<QObject*>(VTLQuillmereAPIManager::sharedManager()); };
    services.emptyKeychainTemporaryStore = [] { VTLKeychainTemporaryStoreRemoveAllStrings(); };
    services.preferencesPanes = [] { return QList<VTLPreferencesPane>{VTLAccountsPreferencesViewController::pane()}; };
    VTLQMAPIRegisterPublicationSheet();
}
