// The services of later folders that the application's start-up, file routing and preferences
// window call. A later folder fills in its entries at start-up (before the application delegate
// launches); an entry left empty is skipped, so the application runs while those folders do not
// exist yet. Main thread.
#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QIcon;
class QObject;
class QWidget;
class VTLChangeStream;

// One pane of the preferences window.
struct VTLPreferencesPane
{
    QString identifier;    // names the pane's own undo history; empty: the pane has none
    QString title;
    QString className;     // what showPreferencesForPaneOfClass() looks for
    QStringList classAncestors;  // the classes it derives from (subclass matches)
    std::function<QWidget*()> makeView;
    std::function<QIcon()> icon;  // the toolbar item's image; none: text only
};

struct VTLAppServices
{
    // When launching is about to finish, in this order.
    std::function<void()> installColorWellAdditions;
    std::function<void()> createTemplateManager;
    std::function<QObject*()> sharedStylesManager;
    std::function<QObject*()> sharedAPIManager;
    std::function<QObject*()> makeTagsPanelController;
    std::function<void()> emptyKeychainTemporaryStore;
    // Files handed to the application.
    std::function<void(const QUrl& url)> openTemplatePack;
    std::function<void(const QUrl& url)> importTagsFile;
    // The panes of the preferences window (the publishing-service accounts pane).
    std::function<QList<VTLPreferencesPane>()> preferencesPanes;
    // The inspector mode of a project window's controller (2: inspector hidden); none: shown.
    std::function<int(QWidget* mainWindow)> inspectorModeOfWindow;
};

VTLAppServices& VTLAppServicesShared();
