#include "app/VTLAppTags.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppServices.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLTagsPanel.h"
#include "content/VTLContentServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>

void VTLAppInstallTags()
{
    const QUrl support = VTLAppConstantsApplicationSupportURL();
    if (!support.isEmpty())
        VTLTagsManager::setSharedPersistencePath(QDir(support.toLocalFile()).filePath(QStringLiteral("tags/tags.json")));

    VTLContentServices content = VTLContentGetServices();
    content.tagStore = []() -> VTLContentTagStore* { return &VTLTagsManager::sharedManager(); };
    VTLContentSetServices(content);

    static QPointer<VTLTagsPanelController> panel;
    VTLAppServices& services = VTLAppServicesShared();
    services.makeTagsPanelController = []() -> QObject* {
        if (!panel)
            panel = new VTLTagsPanelController(VTLTagsManager::sharedManager(), qApp);
        return panel;
    };
    services.importTagsFile = [](const QUrl& url) {
        if (!panel)
            panel = new VTLTagsPanelController(VTLTagsManager::sharedManager(), qApp);
        panel->importTagsFile(url.toLocalFile());
    };
    // The last changes reach the file before the process ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { VTLTagsManager::sharedManager().writeTagsToPersistenceStore(); });
}
