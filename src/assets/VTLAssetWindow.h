// The asset window of one project (Window > Asset Library): the folder list at the left
// (VTLAssetsSourceList.h), the grid at the right (VTLAssetsCollectionViewController.h), and along
// the bottom the item-size slider and three filters (kind, tagged, assigned). The window keeps
// its own undo history, whose steps mark the project edited like its own; its title names the
// project. The item size is the user's preference, kept within the slider's range, and that range
// within sane bounds. Made by the project window on first use, closed with the project. Main
// thread only.
#pragma once

#include "platform/VTLCommandRouter.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLFlatTitleBarWindow.h"
#include "ui/VTLViewAdditions.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QSlider;
class QToolButton;
class QSplitter;
class VTLArrayController;
class VTLAsset;
class VTLAssetsCollectionView;
class VTLAssetsCollectionViewController;
class VTLAssetsSourceListViewController;
class VTLChangeStream;
class VTLDocument;
class VTLFilterSegmentedControl;
class VTLSourceListHierarchyOutlineView;
class VTLTreeController;

// The slider's range and the item width, from the preferences (any values a user may write).
struct VTLAssetWindowItemSizes
{
    double minimum = 60;
    double maximum = 320;
    double width = 120;
};
VTLAssetWindowItemSizes VTLAssetWindowItemSizesFromValues(const QVariant& minimum, const QVariant& maximum, const QVariant& width);
constexpr double kVTLAssetWindowSmallestItemSize = 40;
constexpr double kVTLAssetWindowLargestItemSize = 1000;

// Where the divider between list and grid may stand.
double VTLAssetWindowConstrainSplitPosition(double proposed);

// The filters as the segments say: `type` 0 all, 1 text, 2 images, 3 fonts (own class only,
// several may be on); `tagged` 1 tagged, 2 untagged; `assigned` 1 assigned, 2 unassigned. An empty
// list, or one holding 0, adds no condition.
bool VTLAssetWindowFilterAccepts(const std::shared_ptr<VTLAsset>& asset, const std::vector<int>& type,
                                 const std::vector<int>& tagged, const std::vector<int>& assigned);

class VTLAssetMainWindowController : public QObject,
                                     public VTLIOs7StyleWindowDelegate,
                                     public VTLCommandTarget,
                                     public VTLDocumentOwningController
{
    Q_OBJECT
public:
    // The window owns the controller.
    static VTLAssetMainWindowController* create(const std::shared_ptr<VTLDocument>& document);
    ~VTLAssetMainWindowController() override;

    VTLIOs7StyleWindow* window() const { return m_window; }
    std::shared_ptr<VTLDocument> boundDocumentPtr() const { return m_document.lock(); }
    // Made on first use: the window's own undo history, whose delegate is the project.
    std::shared_ptr<VTLChangeStream> changeStream();
    VTLAssetsSourceListViewController* sourceList() const { return m_list; }
    VTLAssetsCollectionViewController* grid() const { return m_grid; }
    VTLAssetsCollectionView* collectionView() const { return m_view; }
    VTLSourceListHierarchyOutlineView* outlineView() const { return m_outline; }
    VTLTreeController* treeController() const { return m_tree; }
    QSlider* itemSizeSlider() const { return m_slider; }
    QToolButton* addButton() const { return m_addButton; }
    QSplitter* splitter() const { return m_splitter; }
    VTLFilterSegmentedControl* typeFilter() const { return m_typeFilter; }
    VTLFilterSegmentedControl* tagFilter() const { return m_tagFilter; }
    VTLFilterSegmentedControl* assignedFilter() const { return m_assignedFilter; }

    // Selects the all-assets row.
    void selectLibraryItem();
    void applyFilters();
    void applyItemSizePreferences();
    void updateTitle();
    void undo();
    void redo();

    // VTLIOs7StyleWindowDelegate
    void updatePinnedToFloatPref(bool pinned) override;
    // VTLDocumentOwningController
    VTLPlatformDocument* boundDocument() const override;
    // VTLCommandTarget: undo and redo of the window's own history.
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

private:
    explicit VTLAssetMainWindowController(const std::shared_ptr<VTLDocument>& document);
    void build();
    void playStep(bool redo);

    std::weak_ptr<VTLDocument> m_document;
    std::shared_ptr<VTLChangeStream> m_stream;
    QPointer<VTLIOs7StyleWindow> m_window;
    QPointer<QWidget> m_windowWidget;  // the same window, for the destructor (see there)
    VTLTreeController* m_tree = nullptr;
    VTLArrayController* m_selectedItems = nullptr;
    VTLAssetsSourceListViewController* m_list = nullptr;
    VTLAssetsCollectionViewController* m_grid = nullptr;
    VTLAssetsCollectionView* m_view = nullptr;
    VTLSourceListHierarchyOutlineView* m_outline = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_addButton = nullptr;
    QSplitter* m_splitter = nullptr;
    VTLFilterSegmentedControl* m_typeFilter = nullptr;
    VTLFilterSegmentedControl* m_tagFilter = nullptr;
    VTLFilterSegmentedControl* m_assignedFilter = nullptr;
    VTLObserverToken m_saveToken;
};

// The asset window controller of a window made by VTLAssetMainWindowController, else nullptr.
VTLAssetMainWindowController* VTLAssetWindowControllerForWindow(const QWidget* window);
