// The inspector pane of one project window: the view selector (tab bar and body) that shows the
// tabs the project's inspector manager chooses. The manager's show requests of one event turn are
// coalesced into one tab change at the end of the turn (the last request wins). The window places
// view() on its right; the manager owns the pane.
#pragma once

#include "inspector/VTLInspectorPaneController.h"

#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QWidget;
class VTLChangeStream;
class VTLInspectorLineToolViewElementController;
class VTLInspectorManager;
class VTLInspectorRememberedFoldStates;
class VTLInspectorShapeToolViewElementController;
class VTLInspectorSlideshowCollectionViewController;
class VTLInspectorViewSelector;
class VTLObserverToken;
struct VTLInspectorNumberFormat;

class VTLInspectorViewController : public VTLInspectorPaneController
{
public:
    // A pane made for the manager and set as its pane.
    static std::shared_ptr<VTLInspectorViewController> createForManager(const std::shared_ptr<VTLInspectorManager>& manager);
    ~VTLInspectorViewController() override;

    std::shared_ptr<VTLInspectorManager> manager() const { return m_manager.lock(); }
    // The pane's view (made on first use; the window that places it owns it).
    QWidget* view();
    VTLInspectorViewSelector* viewSelector() const;
    // The item types of the tabs shown, in order.
    QList<qint32> displayedInspectorItems() const;
    // The undo stream for the pane's window: its own project's, never the frontmost project's.
    std::shared_ptr<VTLChangeStream> undoChangeStream() const;
    // The z-order buttons act on the page editor of the pane's own window, which the window hands
    // over as this action (0 to front, 1 to back, 2 forward, 3 backward).
    void setZIndexAction(std::function<void(int action)> action) { m_zIndexAction = std::move(action); }
    void doZIndexAction(int action) const;
    // The mask and fullscreen buttons: mask editing of the window's selected image box.
    void setImageMaskEditingAction(std::function<void(bool fullscreen)> action) { m_maskAction = std::move(action); }
    void doImageMaskEditing(bool fullscreen) const;
    // The gradient's swap button: the two gradient colours trade places (two inspector edits).
    void swapGradientPressed();
    // The number format of bound fields with these formatter options, one shared object per
    // distinct options for the pane's life.
    std::shared_ptr<const VTLInspectorNumberFormat> numberFormatWithOptions(const QVariantMap& options);
    // The line and shape tool controllers (made on first use; the elements of the line and shape
    // tabs attach their views to them when they are built).
    VTLInspectorLineToolViewElementController* lineToolViewController();
    VTLInspectorShapeToolViewElementController* shapeToolViewController();
    // The slideshow's image list (made on first use; the slideshow tab's element attaches its list).
    VTLInspectorSlideshowCollectionViewController* slideshowViewController();
    // Applies a pending show request now (normally at the end of the event turn).
    void applyPendingUpdateNow();
    int tabChangesApplied() const { return m_tabChangesApplied; }

    void showOnlyItems(const VTLInspectorTabList& tabs, int selectionIndex) override;
    void showWithSavedSelectionIndexOnlyItems(const VTLInspectorTabList& tabs) override;
    void showOnlyItemsAndSaveSelectedIndex(const VTLInspectorTabList& tabs, bool save) override;
    void willDisplaySlideshowTabWithSlideshowBox(const VTLModelObjectPtr& slideshowBox) override;
    void inspectorWillBeDisplayed() override;
    void inspectorWillBeHidden() override;
    void updateInlineTextItemsScheduleBeforeNextRunloop(const QVariantMap& request) override;

private:
    VTLInspectorViewController();
    enum Behavior { SelectIndex = 1, RememberSelection = 2, SelectRemembered = 4 };
    struct PendingPaneUpdate
    {
        VTLInspectorTabList items;
        qint64 selectionIndex = -1;
        int behavior = 0;
    };
    void schedule(PendingPaneUpdate update);

    std::weak_ptr<VTLInspectorManager> m_manager;
    QPointer<VTLInspectorViewSelector> m_viewSelector;
    std::unique_ptr<PendingPaneUpdate> m_pendingPaneUpdate;
    std::unique_ptr<QObject> m_context;  // receiver of the queued update; gone with the pane
    int m_tabChangesApplied = 0;
    std::function<void(int)> m_zIndexAction;
    std::function<void(bool)> m_maskAction;
    QList<QPair<QVariantMap, std::shared_ptr<const VTLInspectorNumberFormat>>> m_numberFormats;
    std::shared_ptr<VTLInspectorRememberedFoldStates> m_foldStates;
    QPointer<VTLInspectorLineToolViewElementController> m_lineTool;
    QPointer<VTLInspectorShapeToolViewElementController> m_shapeTool;
    QPointer<VTLInspectorSlideshowCollectionViewController> m_slideshow;
    std::vector<std::unique_ptr<VTLObserverToken>> m_observerTokens;
};
