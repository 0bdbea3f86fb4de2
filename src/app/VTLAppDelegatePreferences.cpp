// The preferences window of the application delegate: built once while launching, opened from
// the menus, remembering the pane shown last across launches.
#include "app/VTLAppDelegate.h"

#include "app/VTLAppServices.h"
#include "app/VTLGeneralPreferencesPane.h"
#include "app/VTLMainWindow.h"
#include "app/VTLPreferences.h"
#include "app/VTLPreferencesWindowController.h"
#include "foundation/VTLResources.h"

#include <QApplication>

void VTLAppDelegate::inititalizePreferences()
{
    if (m_preferencesController)
        return;
    // General first, then the panes of later folders (the accounts pane of publishing).
    const auto& panesProvider = VTLAppServicesShared().preferencesPanes;
    QList<VTLPreferencesPane> panes{VTLGeneralPreferencesViewController::pane()};
    if (panesProvider)
        panes << panesProvider();
    auto* controller = new VTLPreferencesWindowController(
        panes, VTLLocalizedString(QStringLiteral("PreferencesWindowTitle"), QStringLiteral("PreferencesLocalizable")));
    m_preferencesController = controller;
    // Compared as unsigned: a negative stored index counts as too large.
    const quint64 stored = quint64(VTLPreferencesIntegerForKey(kVTLPreferencesLastSelectedPreferencePaneIndexKey));
    controller->setSelectedIndex(stored < quint64(panes.size()) ? int(stored) : 0);
    // Remembers the pane the user selects (connected after the first selection, which is not the user's).
    connect(controller, &VTLPreferencesWindowController::selectedViewControllerChanged, controller,
            [controller](QWidget* view) {
                for (int i = 0; i < controller->panes().size(); ++i)
                    if (controller->viewControllerAtIndex(i) == view && view)
                        VTLPreferencesSetValueForKey(kVTLPreferencesLastSelectedPreferencePaneIndexKey, qint64(i));
            });
}

QWidget* VTLAppDelegate::frontmostProjectWindow() const
{
    if (auto* active = qobject_cast<VTLMainWindow*>(QApplication::activeWindow()); active && !active->isClosing())
        return active;
    const auto frontmost = m_frontmostDocument.lock();
    const QList<VTLMainWindow*> windows = projectWindows();
    for (VTLMainWindow* window : windows)
        if (window->document() == frontmost)
            return window;
    return windows.value(0);
}

void VTLAppDelegate::showPreferences(QObject* sender)
{
    Q_UNUSED(sender)
    inititalizePreferences();
    m_preferencesController->showWindow(frontmostProjectWindow());
}

QWidget* VTLAppDelegate::showPreferencesForPrefPaneOfViewControllerClass(const QString& className)
{
    if (className.isEmpty())
        return nullptr;
    inititalizePreferences();
    const QList<VTLPreferencesPane>& panes = m_preferencesController->panes();
    for (int i = 0; i < panes.size(); ++i) {
        if (panes[i].className != className && !panes[i].classAncestors.contains(className))
            continue;
        m_preferencesController->setSelectedIndex(i);
        m_preferencesController->showWindow(frontmostProjectWindow());
        return m_preferencesController->viewControllerAtIndex(i);
    }
    return nullptr;
}
