// VTLMagazineSourceListViewController: the structure source list, the left pane of the main window
// in layout mode. An outline of the project's issue: ressorts at the top, their articles, the pages
// of the project's page type under each article, and subarticles (articles) under pages.
//
// - Binding and selection (VTLDocumentStructureSourceList.cpp): the tree controller's content is
//   the issue; a multiple selection keeps to the class of its anchor (the first row the user
//   chose); selection changes reach the main window controller except while a batch of
//   insertions or moves runs (`selectsInsertedObjects` off); "uiSourceList.json" in the
//   project's user data keeps the expanded rows and the selection, restored one turn after binding.
// - Rows and thumbnails (VTLDocumentStructureSourceListRows.cpp): 25-point rows with an icon and
//   the title for ressorts and articles, 78-point page rows with the page number and the page's
//   thumbnail. Thumbnails are stored and read on the main thread only; cached pictures are read
//   from disk on a worker. A rendering loads a page in a web view on the main thread, so it is
//   kept off the scrolling path: only pages whose rows have shown are rendered, those in view
//   first, one at a time, each once the list has been still for kThumbnailIdleDelay.
// - Commands (VTLDocumentStructureSourceListCommands.cpp): adding by the placement table, Delete
//   (the clicked row or the selection), cut, copy and paste through "vtlMagazineItemsPBoard" with
//   the expanded state, menus and their validation. Deleting a page or an article cuts the text
//   chains that cross its border and threads the neighbours again, in the same undo step.
// - Drag and drop (VTLDocumentStructureSourceListDragAndDrop.cpp): moves and copies of structure
//   objects with re-threading of text chains at the old and new places; template pages, template
//   folders and asset folders through VTLMagazineSourceListDropServices.
//
// Main thread only.
#pragma once

#include "app/VTLMainWindowPanes.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLSourceListViews.h"
#include <QToolButton>
#include "ui/VTLTreeController.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class QMenu;
class QTimer;
class QToolButton;
class VTLDocument;
class VTLMainWindowController;
class VTLPage;

extern const QString kVTLMagazineSourceListUserDataIdentifier;       // "uiSourceList.json"
extern const QString kVTLMagazineSourceListExpandedRowIdentifiersKey; // "expandedRowIdentifiers"
extern const QString kVTLMagazineSourceListSelectedRowIdentifiersKey; // "selectedRowIdentifiers"
extern const QString kVTLMagazineSourceListItemWasExpandedKey;        // "__mag_item_was_expanded"
extern const QString kVTLMagazineSourceListThumbCollationIdentifier;  // "magazine_source_list_thumb_collation"
extern const QString kVTLMagazineSourceListColumnIdentifier;          // "sourceListColumn"

// Tags of the menu items.
constexpr qint64 kVTLMagazineSourceListAddPageTag = 1000;
constexpr qint64 kVTLMagazineSourceListAddRessortTag = 1001;
constexpr qint64 kVTLMagazineSourceListAddArticleTag = 1002;
constexpr qint64 kVTLMagazineSourceListAddSubarticleTag = 1003;
constexpr qint64 kVTLMagazineSourceListDeleteTag = 1004;
constexpr qint64 kVTLMagazineSourceListCutTag = 1005;
constexpr qint64 kVTLMagazineSourceListCopyTag = 1006;
constexpr qint64 kVTLMagazineSourceListPasteTag = 1007;

// What the templates and the asset library answer about their drops (later subsystems register
// an implementation; until then such drops are refused).
class VTLMagazineSourceListDropServices
{
public:
    struct TemplateFolder
    {
        QString name;
        bool isTemplateFolder = true;
        QList<VTLModelObjectPtr> pages;  // ordinary pages made from the folder's templates, in order
    };
    virtual ~VTLMagazineSourceListDropServices() = default;
    // Pages made from the page templates on the pasteboard (type "vtlTemplatePBoard"), in order,
    // ready to be pasted into `document`; empty when it holds none.
    virtual QList<VTLModelObjectPtr> pagesFromTemplatesOnPasteboard(const VTLPasteboard* pasteboard,
                                                                    const std::shared_ptr<VTLDocument>& document) = 0;
    // The template folders on the pasteboard ("vtlTemplateHierarchyItemPBoard"), in order; pages
    // are made only when `makePages`.
    virtual QList<TemplateFolder> templateFoldersOnPasteboard(const VTLPasteboard* pasteboard,
                                                              const std::shared_ptr<VTLDocument>& document, bool makePages) = 0;
    // The "representedIdentifiers" lists of the asset folders on the pasteboard
    // ("vtlAssetHierarchyItemPBoard"), one per folder.
    virtual QList<QStringList> assetFolderIdentifiersOnPasteboard(const VTLPasteboard* pasteboard) = 0;
    // The assets those folders stand for, in `document`'s library.
    virtual QList<VTLModelObjectPtr> assetsOfFoldersOnPasteboard(const VTLPasteboard* pasteboard,
                                                                 const std::shared_ptr<VTLDocument>& document) = 0;
};
// Not owned; nullptr removes the registration.
void VTLMagazineSourceListSetDropServices(VTLMagazineSourceListDropServices* services);
VTLMagazineSourceListDropServices* VTLMagazineSourceListDropServicesInstance();

// The outline of the list: rows of two heights, so no uniform row height.
class VTLMagazineSourceListView : public VTLSourceListHierarchyOutlineView
{
    Q_OBJECT
public:
    explicit VTLMagazineSourceListView(QWidget* parent = nullptr);

    // The keyboard modifiers of the drag event being handled.
    Qt::KeyboardModifiers dropModifiers() const { return m_dropModifiers; }

protected:
    // The Delete keys belong to the list while it has the focus, not to window shortcuts.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The clicked row stays set until the chosen item has run (the menu hides before it runs).
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void clearClickedIndexLater();
    Qt::KeyboardModifiers m_dropModifiers = Qt::NoModifier;

signals:
    // Backspace or Forward Delete without a modifier.
    void deleteKeyPressed();
};

class VTLMagazineSourceListViewController : public QObject,
                                            public VTLDocumentStructureSourceListController,
                                            public VTLOutlineViewDragDelegate,
                                            public VTLCommandTarget
{
    Q_OBJECT
public:
    static constexpr double kListPageHeight = 78.0;
    static constexpr int kRowHeight = 25;
    // Renderings asked of the thumbnail renderer at one time (each loads a page in a web view).
    static constexpr int kMaximumThumbnailRequestsInFlight = 1;
    // How long the list must have been still (not scrolled, no new rows shown) before the next
    // rendering starts, in milliseconds.
    static constexpr int kThumbnailIdleDelay = 120;

    explicit VTLMagazineSourceListViewController(QObject* parent = nullptr);
    ~VTLMagazineSourceListViewController() override;

    void setMainWindowController(VTLMainWindowController* controller) { m_mainWindowController = controller; }
    VTLMainWindowController* mainWindowController() const { return m_mainWindowController.data(); }
    // Binds the list to a project (once, when the window is built).
    void bindToDocument(const std::shared_ptr<VTLDocument>& document);
    // Binding schedules a selection for the next loop wait (the saved one, else the first row); it
    // is dropped here, for a caller that selects what the list shows itself.
    void cancelScheduledSelection() { ++m_scheduledSelectionGeneration; }
    std::shared_ptr<VTLDocument> document() const { return m_document.lock(); }

    VTLTreeController* treeController() const { return m_treeController.get(); }
    VTLMagazineSourceListView* outlineView() const { return m_outlineView.data(); }
    QToolButton* addButton() const { return m_addButton.data(); }
    QMenu* additionContextMenu() const { return m_additionContextMenu.data(); }
    QMenu* defaultContextMenu() const { return m_contextMenu.data(); }
    double listPageHeight() const { return m_listPageHeight; }
    void setListPageHeight(double height) { m_listPageHeight = height; }
    VTLModelObjectPtr firstSelectedObject() const { return m_firstSelectedObject.lock(); }

    // ---- VTLDocumentStructureSourceListController
    QWidget* paneView() const override;
    void prepareForBeingHidden() override {}
    void prepareForBeingShown() override {}
    void ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model) override;
    void selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models) override;

    VTLTreeNode* selectedNode() const;
    VTLTreeNode* lastSelectedNode() const;
    VTLModelObjectPtr selectedObject() const;
    // The only ways the list changes its selection in code (they clear the anchor).
    void setSourceListSelectedIndexPath(const VTLIndexPath& path);
    void setSourceListSelectedIndexPaths(const QList<VTLIndexPath>& paths);

    // ---- Saved list state
    QByteArray provideProjectUserDataForKey(const QString& identifier) const;
    // Applies saved state; data that is not a JSON object changes nothing.
    void configureWithUserData(const QByteArray& data);
    void configureForLoadingWithoutUserData();

    // ---- Rows and thumbnails
    // Row height of a node: listPageHeight for pages, else kRowHeight.
    int heightOfRowForNode(const VTLTreeNode* node) const;
    // Titles are edited in place for ressorts and articles only.
    bool shouldEditNode(const VTLTreeNode* node) const;
    // The title typed into a row's editor: one step of the project's history, named as the
    // inspector names a title edit ("inspectorUndoKVO_title"); an unchanged title records nothing.
    void renameObject(const VTLModelObjectPtr& object, const QString& title);
    // The picture a page row shows (null when there is none yet). Main thread.
    QImage thumbForIdentifier(const QString& identifier) const;
    // That picture scaled to `size` device pixels, made once per picture and size (rows are
    // painted with every scroll step). Null when there is no picture or it is still the blank one.
    QPixmap scaledThumbForIdentifier(const QString& identifier, const QSize& size) const;
    // Stores (or, for a null image, removes) a thumbnail and repaints the rows showing it. Main thread.
    void setThumb(const QImage& image, const QString& identifier);
    // A new thumbnail of the page, then of each page that holds it through subarticles.
    void cascadeThumbnailUpdatesForPage(const VTLModelObjectPtr& page, bool forceRendering);
    // The blank picture a new page row shows until its thumbnail arrives (twice the list size).
    QImage blankThumbnailForPage(const VTLPage& page) const;
    void reloadOutlineViewForRepresentedObject(const VTLModelObjectPtr& model);
    // The articles now show the pages of the project's page type.
    void updateAfterPageTypeChange();
    // Thumbnail requests handed to the renderer and not yet answered, and those waiting.
    int thumbnailRequestsInFlight() const { return m_thumbRequestsInFlight; }
    int thumbnailRequestsWaiting() const { return int(m_thumbQueue.size()); }
    // Whether thumbnail work is under way or due: renderings asked for or waiting, pages being
    // prepared for one, or rows in view that show the blank picture.
    bool thumbnailWorkPending() const;
    // Page identifiers whose rendering the list asked for, in order (diagnostics and tests).
    QStringList requestedThumbnailIdentifiers() const { return m_requestedThumbs; }

    // ---- Commands
    VTLModelObjectPtr actionInsertObjectOfClass(const VTLKeyValueClass& cls);
    void actionInsertObject(const VTLModelObjectPtr& object);
    std::shared_ptr<VTLPage> createBlankPage() const;
    void addRessort();
    void addArticle();
    void addPage();
    void addSubarticle();
    void showAdditionContextMenu();
    void deleteObject(const VTLModelObjectPtr& object);
    void deleteSelectedObjects();
    void deleteFromContextMenu();
    void copyMagazineItems(const QList<VTLModelObjectPtr>& items, VTLPasteboard* pasteboard);
    void copy();
    void cut();
    void copyFromContextMenu();
    void cutFromContextMenu();
    void pasteFromContextMenu();
    // Pastes the pasteboard's structure objects beside or into `node` (index -1: where
    // findNodeToInsertModelObjectOfClass says); YES when something was inserted.
    bool pasteMagazineItems(VTLTreeNode* node, int arrangedIndex, VTLPasteboard* pasteboard);
    bool validatePasteOperationWithCurrentState() const;
    int proposedPasteChildIndexForPastingOnItem(VTLTreeNode* node) const;
    bool validatePasteOperationForItem(VTLTreeNode* node, int proposedChildIndex) const;
    // Whether an item of the menus is enabled, by its tag (0: judged by the action alone).
    bool validateMenuItem(qint64 tag, const QString& action) const;

    // ---- VTLCommandTarget
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

    // ---- Drag and drop (VTLOutlineViewDragDelegate)
    static QStringList pasteboardTypesForDraggingDestination();
    bool outlineViewWriteItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard) override;
    Qt::DropAction outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem, int childIndex) override;
    bool outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex) override;
    bool currentDraggingOperationIsCopyWithInfo(const VTLDraggingInfo& info) const;
    bool handleMagazineItemsDrop(VTLPasteboard* pasteboard, const VTLIndexPath& indexPath, bool shouldCopy);
    void handleTemplatesDrop(VTLPasteboard* pasteboard, const VTLIndexPath& indexPath);
    void handleTemplateHierarchyDrop(VTLPasteboard* pasteboard, const VTLIndexPath& indexPath);
    void disconnectTextBoxesInPageFromIndexPath(const VTLIndexPath& path);
    void doTextThreadingInPageFromIndexPath(const VTLIndexPath& path);
    // Where a drop validated as retargeted went (set by validation, read by acceptance).
    std::pair<VTLTreeNode*, int> retargetedDrop() const { return m_retargetedDrop; }

private:
    void setup();
    void buildMenus();
    void selectionDidChange(const QItemSelection& selected, const QItemSelection& deselected);
    void propagateSelection();
    void applySavedSelection(const QStringList& identifiers);
    // Expands the node's row and every row below it.
    void expandNodeWithChildren(VTLTreeNode* node, bool expand);
    QStringList expandedRowIdentifiers() const;
    void startThumbnailsForAllPages();
    void updateThumbnailForModel(const VTLModelObjectPtr& model, bool forceRendering, std::function<void()> finish);
    void pumpThumbnailQueue();
    // (Re)starts the wait for the list to be still; the thumbnail work continues after it.
    void scheduleThumbnailWork();
    void continueThumbnailWork();
    // The first page in view whose row shows the blank picture.
    std::shared_ptr<VTLPage> firstWantedPageInView() const;
    void readCachedThumbnails(const QList<std::shared_ptr<VTLPage>>& pages);
    void handlePageElementAddedOrRemoved(const VTLModelObjectPtr& owner, const QVariant& document);
    // Titles are announced on the project's centre (also by undo and redo): the row is redrawn.
    void observeTitlesOfDocument(const std::shared_ptr<VTLDocument>& document);
    bool isOwnDocument(const QVariant& document) const;
    // Removes the object from the list and the model, with the text chains of its pages cut and
    // the neighbours threaded again.
    void removeStructureObject(const VTLModelObjectPtr& object);
    void setDropTarget(VTLTreeNode* node, int childIndex);

    std::weak_ptr<VTLDocument> m_document;
    QPointer<VTLMainWindowController> m_mainWindowController;
    std::unique_ptr<VTLTreeController> m_treeController;
    QPointer<QWidget> m_view;
    QPointer<VTLMagazineSourceListView> m_outlineView;
    QPointer<QToolButton> m_addButton;
    QPointer<QMenu> m_additionContextMenu;
    QPointer<QMenu> m_contextMenu;
    VTLModelObjectsPBoardManager m_modelsPBoardManager;
    double m_listPageHeight = kListPageHeight;
    std::weak_ptr<VTLModelObject> m_firstSelectedObject;
    bool m_settingSelectionInCode = false;
    bool m_filteringSelection = false;
    std::vector<VTLObserverToken> m_observers;
    VTLObserverToken m_titleObserver;
    // Tells the persistence manager whether the list-state provider is still alive.
    std::shared_ptr<char> m_userDataOwner = std::make_shared<char>(0);
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);

    // Thumbnails: page identifier -> picture; written and read on the main thread only.
    QHash<QString, QImage> m_thumbs;
    mutable QHash<QString, QPixmap> m_scaledThumbs;
    QSet<QString> m_blankThumbs;
    QSet<QString> m_wantedThumbs;
    QTimer* m_thumbIdleTimer = nullptr;
    struct ThumbRequest
    {
        std::weak_ptr<VTLModelObject> model;
        bool force = false;
        std::function<void()> finish;
    };
    std::vector<ThumbRequest> m_thumbQueue;
    QSet<QString> m_queuedThumbs;
    QHash<QString, int> m_cascadeCounts;
    int m_thumbRequestsInFlight = 0;
    QStringList m_requestedThumbs;
    quint64 m_bindGeneration = 0;
    // Counts bindings and cancellations: a scheduled selection runs only while it is the latest.
    quint64 m_scheduledSelectionGeneration = 0;
    void scheduleSelectionOfIndexPaths(const QList<VTLIndexPath>& paths);

    std::pair<VTLTreeNode*, int> m_dropProposal{nullptr, 0};
    std::pair<VTLTreeNode*, int> m_retargetedDrop{nullptr, 0};
};
