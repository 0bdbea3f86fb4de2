/*
 * Turns the inspector manager's requests for tabs into changes of the tab bar, and keeps the view,
 * tool controllers and number formats the tabs need. A request goes through schedule() into
 * m_pendingPaneUpdate; a zero timer, or a direct call of applyPendingUpdateNow(), then settles the
 * selected index and hands the tabs to the bar. The view and the tool controllers are made on
 * demand and held by QPointer, so they are tested before use. A request that falls due before
 * view() has made the selector is dropped.
 */
#include "inspector/VTLInspectorViewController.h"

#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorLineToolViewElementController.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorRememberedFoldStates.h"
#include "inspector/VTLInspectorShapeToolViewElementController.h"
#include "inspector/VTLInspectorSlideshowCollectionViewController.h"
#include "content/VTLContentSlideShowBox.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"

#include "assets/VTLAssetImporting.h"
#include "graphics/VTLFontCollection.h"
#include "platform/VTLNotificationCenter.h"

#include <QTimer>
#include <algorithm>

VTLInspectorViewController::VTLInspectorViewController() : m_context(std::make_unique<QObject>())
{
    // New fonts (imported into a project, or installed) reach the typography controls' menus.
    for (const QString& name : {VTLFontAssetDidFinishImportingNotification, kVTLFontCollectionDidChangeNotification})
        m_observerTokens.push_back(std::make_unique<VTLObserverToken>(
            VTLNotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const VTLNotification&) {
                // The selector exists only after the first view() call and can be deleted with its
                // window, while the observers live as long as the pane.
                if (m_viewSelector)
                    for (VTLInspectorTypographyControls* controls : m_viewSelector->findChildren<VTLInspectorTypographyControls*>())
                        controls->updateFontItems();
            })));
}

// Defined here because the header only forward-declares VTLObserverToken, which unique_ptr must
// see complete to delete. Deleting m_context also cancels an update still queued on it.
VTLInspectorViewController::~VTLInspectorViewController() = default;

std::shared_ptr<VTLInspectorViewController> VTLInspectorViewController::createForManager(
    const std::shared_ptr<VTLInspectorManager>& manager)
{
    // The constructor is private, so make_shared cannot be used.
    std::shared_ptr<VTLInspectorViewController> pane(new VTLInspectorViewController);
    pane->m_manager = manager;
    if (manager) {
        // The pane must be set before the manager is asked for its tabs, because those requests
        // come back through the pane's show methods. They are only queued here, which leaves the
        // caller the rest of the event turn to call view().
        manager->setPaneController(pane);
        manager->showTabsOfCurrentMode();
    }
    return pane;
}

QWidget* VTLInspectorViewController::view()
{
    // Also true again after the window has deleted the view: the next call then builds a new
    // selector with new fold states.
    if (!m_viewSelector) {
        m_viewSelector = new VTLInspectorViewSelector;
        VTLInspectorViewBuildingTabBar* bar = m_viewSelector->selectorBar();
        const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
        bar->setManager(manager);
        // Groups open as the user left them in this project.
        m_foldStates = std::make_shared<VTLInspectorRememberedFoldStates>(
            manager ? std::dynamic_pointer_cast<VTLDocument>(manager->currentDocument()) : nullptr, bar);
        // The bar is the window's and may outlive the pane.
        bar->setRememberedExpansionStates([states = std::weak_ptr<VTLInspectorRememberedFoldStates>(m_foldStates)](const QString& name) {
            // Once the pane is gone the lookup answers nullopt, meaning no remembered state.
            const auto alive = states.lock();
            return alive ? alive->stateForFoldName(name) : std::nullopt;
        });
    }
    return m_viewSelector;
}

VTLInspectorViewSelector* VTLInspectorViewController::viewSelector() const
{
    return m_viewSelector.data();
}

// Reads the tabs now in the bar; a request still pending is not reflected. The list is empty
// before the view exists.
QList<qint32> VTLInspectorViewController::displayedInspectorItems() const
{
    QList<qint32> types;
    if (m_viewSelector)
        for (const VTLIWorkTabBarItemPtr& item : m_viewSelector->selectorBar()->displayedItems())
            types << VTLInspectorItemTypeForItemKey(item->identifier);
    return types;
}

std::shared_ptr<VTLChangeStream> VTLInspectorViewController::undoChangeStream() const
{
    // Null when the manager is gone or its current document is not a VTLMagazineDocument.
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    const auto project = manager ? std::dynamic_pointer_cast<VTLMagazineDocument>(manager->currentDocument()) : nullptr;
    return project ? project->changeStream() : nullptr;
}

void VTLInspectorViewController::doZIndexAction(int action) const
{
    // Numbers outside 0 to 3, and calls before the window has set an action, do nothing.
    if (m_zIndexAction && action >= 0 && action <= 3)
        m_zIndexAction(action);
}

void VTLInspectorViewController::doImageMaskEditing(bool fullscreen) const
{
    if (m_maskAction)
        m_maskAction(fullscreen);
}

void VTLInspectorViewController::swapGradientPressed()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager)
        return;
    // Both colours are read before either is written. With red and blue, writing blue to the first
    // key before reading it would leave blue in both.
    const QVariant first = manager->value(kVTLInspectorBoxBackgroundColor1Key);
    const QVariant second = manager->value(kVTLInspectorBoxBackgroundColor2Key);
    manager->setValue(kVTLInspectorBoxBackgroundColor1Key, second);
    manager->setValue(kVTLInspectorBoxBackgroundColor2Key, first);
}

// Searches the formats made so far by comparing whole option maps. Two fields with equal maps get
// the same object; one differing entry gives a second format.
std::shared_ptr<const VTLInspectorNumberFormat> VTLInspectorViewController::numberFormatWithOptions(const QVariantMap& options)
{
    // Only equal options share a format: a cached format lacking a requested bound would let
    // that field take numbers its element excludes.
    for (const auto& cached : m_numberFormats)
        if (cached.first == options)
            return cached.second;
    auto format = std::make_shared<const VTLInspectorNumberFormat>(VTLInspectorNumberFormat::fromOptions(options));
    m_numberFormats.append({options, format});
    return format;
}

VTLInspectorLineToolViewElementController* VTLInspectorViewController::lineToolViewController()
{
    // A controller deleted elsewhere clears the QPointer, so the next call makes a new one.
    if (!m_lineTool)
        m_lineTool = new VTLInspectorLineToolViewElementController(m_manager.lock(), m_context.get());
    return m_lineTool;
}

VTLInspectorShapeToolViewElementController* VTLInspectorViewController::shapeToolViewController()
{
    if (!m_shapeTool)
        m_shapeTool = new VTLInspectorShapeToolViewElementController(m_manager.lock(), m_context.get());
    return m_shapeTool;
}

VTLInspectorSlideshowCollectionViewController* VTLInspectorViewController::slideshowViewController()
{
    if (!m_slideshow)
        m_slideshow = new VTLInspectorSlideshowCollectionViewController(m_manager.lock(), m_context.get());
    return m_slideshow;
}

// A non-null pending update means a timer is already queued, so a later request only replaces the
// stored one, its selection behaviour included. Three requests in one turn give one timer and the
// third request's tabs.
void VTLInspectorViewController::schedule(PendingPaneUpdate update)
{
    const bool scheduled = m_pendingPaneUpdate != nullptr;
    m_pendingPaneUpdate = std::make_unique<PendingPaneUpdate>(std::move(update));
    if (!scheduled)
        QTimer::singleShot(0, m_context.get(), [this] { applyPendingUpdateNow(); });
}

void VTLInspectorViewController::applyPendingUpdateNow()
{
    // Taken out first, so that a request made while the bar changes is stored as a new update with
    // its own timer. A timer left over after a direct call finds nothing and returns.
    const std::unique_ptr<PendingPaneUpdate> update = std::move(m_pendingPaneUpdate);
    if (!update || !m_viewSelector)
        return;
    VTLInspectorViewBuildingTabBar* bar = m_viewSelector->selectorBar();
    qint64 index = update->selectionIndex;
    // Saves the current index and also keeps it selected. The index is read now, when the request
    // is applied, not when it was made.
    if (update->behavior & RememberSelection) {
        bar->setSavedSelectedIndex(bar->selectedIndex());
        index = bar->selectedIndex();
    }
    // The saved index may exceed the new tab count: a saved 3 with two tabs selects index 1, since
    // showTabs limits it.
    if (update->behavior & SelectRemembered)
        index = bar->savedSelectedIndex();
    // The slideshow tab goes: its list lets go of the box.
    const QString slideshowKey = VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeSlideshowBox));
    // Must run before showTabs, because displayedInspectorItems() still has to report the old
    // tabs. Testing m_slideshow avoids making a controller only to clear it.
    if (m_slideshow && displayedInspectorItems().contains(qint32(kVTLInspectorItemTypeSlideshowBox)) &&
        std::none_of(update->items.begin(), update->items.end(), [&](const VTLInspectorTab& tab) { return tab.itemKey == slideshowKey; }))
        m_slideshow->setSlideshowBox(nullptr);
    ++m_tabChangesApplied;
    bar->showTabs(update->items, index);
}

void VTLInspectorViewController::showOnlyItems(const VTLInspectorTabList& tabs, int selectionIndex)
{
    schedule({tabs, selectionIndex, SelectIndex});
}

void VTLInspectorViewController::showWithSavedSelectionIndexOnlyItems(const VTLInspectorTabList& tabs)
{
    // The -1 is a placeholder that applyPendingUpdateNow() replaces with the bar's saved index.
    schedule({tabs, -1, SelectRemembered});
}

void VTLInspectorViewController::showOnlyItemsAndSaveSelectedIndex(const VTLInspectorTabList& tabs, bool save)
{
    // With save, the index is looked up when the update is applied; without it, the index selected
    // at this moment is fixed in the request, or 0 when there is no view.
    if (save)
        schedule({tabs, -1, RememberSelection});
    else
        schedule({tabs, m_viewSelector ? m_viewSelector->selectorBar()->selectedIndex() : 0, SelectIndex});
}

// Takes effect at once, ahead of any queued tab change, and makes the controller if needed. An
// object of another type leaves the list as it is.
void VTLInspectorViewController::willDisplaySlideshowTabWithSlideshowBox(const VTLModelObjectPtr& slideshowBox)
{
    if (const auto box = std::dynamic_pointer_cast<VTLContentSlideShowBox>(slideshowBox))
        slideshowViewController()->setSlideshowBox(box);
}

// The slideshow list's import overlay shows only while the inspector does.
void VTLInspectorViewController::inspectorWillBeDisplayed()
{
    // A list that was never made is not created just to switch its overlay.
    if (m_slideshow)
        m_slideshow->setAssetImportOverlayProgressViewEnabled(true);
}

void VTLInspectorViewController::inspectorWillBeHidden()
{
    if (m_slideshow)
        m_slideshow->setAssetImportOverlayProgressViewEnabled(false);
}
void VTLInspectorViewController::updateInlineTextItemsScheduleBeforeNextRunloop(const QVariantMap& request)
{
    if (!m_viewSelector)
        return;
    // Reaches the typography controls at any depth below the selector at this moment.
    for (VTLInspectorTypographyControls* controls : m_viewSelector->findChildren<VTLInspectorTypographyControls*>())
        controls->scheduleUpdate(request);
}
