/*
 * Connects the program's tags to hooks that other folders call: the content services, the
 * application services, the box tag layers and the editing overlay. One function installs all of
 * it, setting the tag file's path before anything here asks for the shared manager. The tags
 * window and the chooser are built only when a hook is called, and both work on the same manager
 * that the content services hand out.
 */
#include "app/VTLAppTags.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppServices.h"
#include "assets/VTLAssetBoxTagLayer.h"
#include "assets/VTLAssetsCollectionViewItemTagViewPopoverViewController.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLTagsPanel.h"
#include "content/VTLContentServices.h"
#include "editor/VTLEditingBoxBordersOverlayLayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QWidget>

void VTLAppInstallTags()
{
    const QUrl support = VTLAppConstantsApplicationSupportURL();
    // With no support folder the persistence path is left as it was.
    if (!support.isEmpty())
        VTLTagsManager::setSharedPersistencePath(QDir(support.toLocalFile()).filePath(QStringLiteral("tags/tags.json")));

    // Read, changed in one entry and set back whole, so that entries filled in elsewhere are kept.
    VTLContentServices content = VTLContentGetServices();
    content.tagStore = []() -> VTLContentTagStore* { return &VTLTagsManager::sharedManager(); };
    VTLContentSetServices(content);

    // Static, so the lambdas need no capture. The application owns the controller; if it is
    // destroyed the pointer turns null and the next request makes a new one.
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
    // Boxes show the tag badges and choose their tags with the tag chooser.
    VTLBoxTagLayer::setFactory([] { return std::make_shared<VTLAssetBoxTagLayer>(); });
    VTLEditingBoxBordersOverlayLayer::setTagPopoverPresenter([](VTLBoxTagPopoverClient* client, const VTLKeyValueObjectPtr& tag,
                                                                unsigned tagOrder, QWidget* view, const QRectF& rectInView) {
        // The overlay may go while the chooser is open: it is reached weakly.
        auto* overlay = dynamic_cast<VTLEditingBoxBordersOverlayLayer*>(client);
        // Stays empty for a client that is no such overlay; both callbacks below then do nothing.
        const std::weak_ptr<VTLBoxTagPopoverClient> weak =
            overlay ? std::dynamic_pointer_cast<VTLBoxTagPopoverClient>(overlay->sharedPointer()) : nullptr;
        auto* chooser = new VTLAssetsCollectionViewItemTagViewPopoverViewController(VTLTagsManager::sharedManager(), view);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        // The cast shares the object, so setOrder acts on the caller's tag itself; a null tag or
        // another type leaves the chooser without a represented object.
        if (auto copy = std::dynamic_pointer_cast<VTLAssetTag>(tag)) {
            copy->setOrder(tagOrder);
            chooser->setRepresentedObject(copy);
        }
        chooser->setDelegate([weak](const VTLAssetTagPtr& chosen, quint64 order) {
            if (const auto c = weak.lock())
                c->tagPopoverDidUpdateSelectedTag(chosen, unsigned(order));
        });
        QObject::connect(chooser, &VTLAssetsCollectionViewItemTagViewPopoverViewController::closed, chooser, [weak] {
            if (const auto c = weak.lock())
                c->tagPopoverDidClose();
        });
        chooser->adjustSize();
        // The chooser hangs below the rectangle: one at (10, 20), 30 wide and 16 high, gives the
        // view point (10, 36), which is then mapped to the screen.
        chooser->move(view ? view->mapToGlobal(rectInView.bottomLeft().toPoint()) : QPoint());
        chooser->show();
    });
    // The last changes reach the file before the process ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { VTLTagsManager::sharedManager().writeTagsToPersistenceStore(); });
}
