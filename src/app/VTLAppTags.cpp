#include "app/VTLAppTags.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppServices.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLTagsPanel.h"
#include "content/VTLContentServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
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
    static const auto sharedPanel = []() -> VTLTagsPanelController* {
        if (!panel) {
            panel = new VTLTagsPanelController(VTLTagsManager::sharedManager(), qApp);
            // Before the machine sleeps the tags reach their file (logind, where a system bus exists).
            QDBusConnection system = QDBusConnection::systemBus();
            if (system.isConnected())
                system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), panel,
                               SLOT(prepareForSleep(bool)));
        }
        return panel;
    };
    VTLAppServices& services = VTLAppServicesShared();
    services.makeTagsPanelController = []() -> QObject* { return sharedPanel(); };
    services.importTagsFile = [](const QUrl& url) {
        if (url.isEmpty())
            return;
        VTLTagsPanelController* tags = sharedPanel();
        tags->showWindow();
        tags->importTagsFile(url.toLocalFile());
    };
    // The last changes reach the file before the process ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { VTLTagsManager::sharedManager().writeTagsToPersistenceStore(); });
}
