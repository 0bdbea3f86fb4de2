// VTLTemplateManagerWindowController: the shared template manager window (Window > Template
// Manager), a flat window with a pin button. On the left the template tree
// (VTLTemplatesSourceList.h: all templates, the packs with their asset collections and folders);
// on the right the templates grid of the selected folders (VTLTemplatesCollectionView.h), or, for
// a pack's asset collection and asset folders, a grid of those assets; below them the plus
// button (new packs and folders by the selection), the actions button (import and export of pack
// files, whose failures are shown naming the file and the reason) and the item-size slider.
// Undo and redo in this window go to the template tree's own history, never to a project's,
// and select the items they changed. Project commands (save, export, Make Template…) reach the
// frontmost project while this window is in front.
// Closing the window saves the packs in the background. Main thread.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelObject.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLFlatTitleBarWindow.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QListWidget;
class QMenu;
class QMessageBox;
class QSlider;
class QSplitter;
class QStackedWidget;
class QToolButton;
class VTLArrayController;
class VTLCommandTarget;
class VTLHierarchySelectionController;
class VTLSourceListHierarchyOutlineView;
class VTLTemplatePackAssetsView;
class VTLTemplatePackDocument;
class VTLTemplatesCollectionView;
class VTLTemplatesSourceListViewController;
class VTLTreeController;

class VTLTemplateManagerWindowController : public VTLIOs7StyleWindow, public VTLIOs7StyleWindowDelegate
{
    Q_OBJECT
public:
    // What the grid area shows.
    enum ContentType { NoContent = 0, TemplatesContent = 1, AssetsContent = 2 };

    // The one window, made on first use and shown in front.
    static VTLTemplateManagerWindowController* showSharedWindow();
    static VTLTemplateManagerWindowController* sharedWindowIfMade();

    explicit VTLTemplateManagerWindowController(QWidget* parent = nullptr);
    ~VTLTemplateManagerWindowController() override;

    VTLTemplatesSourceListViewController* sourceListController() const { return m_list; }
    VTLSourceListHierarchyOutlineView* sourceList() const { return m_outline; }
    VTLTreeController* treeController() const { return m_tree; }
    VTLTemplatesCollectionView* collectionView() const { return m_grid; }
    QListWidget* assetsView() const;
    VTLTemplatePackAssetsView* packAssetsView() const { return m_assets; }
    QSlider* itemSizeSlider() const { return m_slider; }
    QSplitter* splitter() const { return m_splitter; }
    ContentType currentContentType() const { return m_contentType; }
    // Selects the tree item standing for the hierarchy item of that identifier.
    bool selectHierarchyItemWithIdentifier(const QString& identifier);

    // The plus button's and actions button's menus, as they would show now.
    QMenu* addMenuForSelection();
    QMenu* actionsMenu();
    // The plus button: a menu for a pack or an asset collection, else a folder (or a pack) at once.
    void addTemplatePackOrFolder();
    void undo();
    void redo();
    // After undo and redo: the tree items these paths end at are selected (once the tree shows them).
    void updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths);
    // The frontmost project window, when it carries out that project command; else nullptr.
    static VTLCommandTarget* supplementalTargetForAction(const QString& action);

    // Import and export: with a URL the panel is skipped. Failures are shown (`errorAlert()`).
    void importTemplatePack(const QUrl& url = {});
    void exportTemplatePack(const QUrl& url = {});
    QMessageBox* errorAlert() const;
    // The pack the export acts on: the clicked, else the selected item's pack.
    std::shared_ptr<VTLTemplatePackDocument> packForExport() const;

    QToolButton* actionsButton() const;
    // The actions button sits 5 points left of the tree column's right edge, wherever the divider is.
    void placeActionsButton();
    // A divider position kept between 100 and 280 points.
    static int constrainedSplitPosition(int proposed);

    // VTLIOs7StyleWindowDelegate
    void updatePinnedToFloatPref(bool pinned) override;

signals:
    // An import or export ended (with its error, null when it went well).
    void importFinished(const VTLError& error);
    void exportFinished(const VTLError& error);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void updateContentForSelection();
    void reloadAssets();
    void applyItemSize();
    void showError(const QString& message, const QString& info);
    void followTree();
    QList<VTLModelObjectPtr> selectedContent() const;

    QPointer<VTLSourceListHierarchyOutlineView> m_outline;
    QPointer<QSplitter> m_splitter;
    QPointer<QStackedWidget> m_stack;
    VTLTemplatePackAssetsView* m_assets = nullptr;
    QPointer<QSlider> m_slider;
    QPointer<QToolButton> m_addButton;
    QPointer<QToolButton> m_actionsButton;
    QPointer<QWidget> m_bottomBar;
    QPointer<QMessageBox> m_errorAlert;
    VTLTemplatesCollectionView* m_grid = nullptr;
    VTLTemplatesSourceListViewController* m_list = nullptr;
    VTLTreeController* m_tree = nullptr;
    VTLArrayController* m_selectedItems = nullptr;
    ContentType m_contentType = NoContent;
    bool m_followScheduled = false;
    QStringList m_pendingSelection;
    std::shared_ptr<VTLHierarchySelectionController> m_selectionFollower;
    std::vector<VTLObserverToken> m_tokens;
};
