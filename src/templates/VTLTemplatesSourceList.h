// The template manager window's tree (the template manager's hierarchy: header, all templates,
// the packs with their asset collections, asset folders and template folders) over the reusable
// source-list controller. It decides what a new entry becomes (a folder, or while the pack
// insertion mode is on a new registered pack), how deep items nest (no folder in a folder), the
// context menus, the deletion rules (the default pack is never deleted; a pack is deleted only
// after a confirmation; folders at once), and what pastes and drops of templates, pages,
// articles, hierarchy items and assets do (VTLTemplatesSourceListPasteboard.cpp). Every change
// made through the list is a step of the template tree's own history. Main thread only.
#pragma once

#include "foundation/VTLError.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLSourceListHierarchyItemOutlineViewController.h"

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class VTLChangeStream;
class VTLTemplatePackDocument;
class VTLTemplateSourceListHierarchyItem;

// Tags of the context menus' entries.
constexpr qint64 kVTLTemplatesContextMenuNewPackTag = 10000;
constexpr qint64 kVTLTemplatesContextMenuNewAssetFolderTag = 10001;

class VTLTemplatesSourceListViewController : public VTLSourceListHierarchyItemOutlineViewController
{
    Q_OBJECT
public:
    explicit VTLTemplatesSourceListViewController(QObject* parent = nullptr);
    ~VTLTemplatesSourceListViewController() override;

    // The history the list's changes go into (the template manager's own).
    void setChangeStream(const std::shared_ptr<VTLChangeStream>& stream) { m_stream = stream; }
    // Runs `change` with the tree's history as the current change stream.
    void recordInTreeHistory(const std::function<void()>& change) const;

    bool templatePackInsertionMode() const { return m_packInsertionMode; }
    void setTemplatePackInsertionMode(bool mode) { m_packInsertionMode = mode; }
    // About the first selected item.
    bool isTemplatePackRootSelected() const;
    bool isAssetCollectionRootSelected() const;
    bool isFolderSelected() const;
    // The clicked item, else the first selected one.
    std::shared_ptr<VTLTemplateSourceListHierarchyItem> contextTargetItem() const;
    void selectItem(const VTLModelObjectPtr& item);

    // Context-menu actions ("<name>:" in the command router).
    void addTemplatePackFromContextMenu();
    void addFolderFromContextMenu();
    void addFolderAlwaysNestedFromContextMenu();
    void addFolderNeverNestedFromContextMenu();
    // Adds through the base's add with that positioning (and pack insertion mode) for this add only.
    void addWithPositioning(quint64 positioning, bool packMode);
    // The Delete key's rules for the items at these paths: the default pack refused with an alert,
    // a pack confirmed first, folders deleted at once, anything else a beep. The context menu's
    // delete follows the same rules.
    void deleteItemsFollowingRules(const QList<VTLIndexPath>& paths);
    // The alert or confirmation now shown (tests answer it).
    QMessageBox* alert() const;
    // Whether the entry of that tag and action in a context menu is enabled now.
    bool validateContextMenuItem(qint64 tag, const QString& action) const;

    // What the export entry of the context menu does (the window exports the clicked pack).
    void setExportHandler(std::function<void()> handler) { m_exportHandler = std::move(handler); }

    // ---- Pasteboard (VTLTemplatesSourceListPasteboard.cpp)
    bool canPasteTemplatesFromPasteboard(const VTLPasteboard* pasteboard) const;
    // Where a paste of the pasteboard's content goes: the parent's path plus the child index
    // (below 0: onto the parent); empty when nowhere.
    VTLIndexPath targetIndexPathForPastingFromPasteboard(const VTLPasteboard* pasteboard) const;
    // Pastes or drops onto the node at the child index; an error when the content was refused
    // (nothing changed then); `handled` says whether anything was taken.
    VTLError handlePasteFromPasteboard(VTLPasteboard* pasteboard, VTLTreeNode* target, int childIndex, bool* handled = nullptr);
    // Templates made from a page, or folders from an article, into the item (the node at `childIndex`).
    VTLModelObjectPtr pasteMagazinePage(const VTLModelObjectPtr& page, VTLTreeNode* node);
    void pasteMagazineArticle(const VTLModelObjectPtr& article, VTLTreeNode* node, int& childIndex);
    // Copies hierarchy items (or whole packs) to the path, in the target pack.
    void copySourceListItems(const QList<VTLModelObjectPtr>& items, const VTLIndexPath& path,
                             const std::shared_ptr<VTLTemplatePackDocument>& targetPack);

    // Hooks
    QStringList declaredPasteboardTypesForDraggingSource() const override;
    QStringList declaredPasteboardTypesForDraggingDestination() const override;
    quint64 allowedNestingDepthBelowItem(VTLTreeNode* node) const override;
    VTLModelObjectPtr newItemForInsertion() override;
    void addItem(const VTLModelObjectPtr& item, const VTLIndexPath& path) override;
    void outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath& path) override;
    void outlineControllerDidDeleteHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath& path) override;
    void handleSelectionOfItemsInOutlineView(const std::optional<ItemList>& selectedObjects) override;
    QMenu* defaultContextMenu() override;
    QMenu* currentContextMenuWithEvent(const QPoint& viewportPosition) override;
    Qt::DropAction outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem, int childIndex) override;
    bool outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex) override;
    bool handleExternalDropWithDraggingInfo(const VTLDraggingInfo& info, VTLTreeNode* targetItem, int childIndex) override;
    void handleInternalDropOfHierachyItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard,
                                           const VTLIndexPath& path) override;
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

    // Tells the user why a paste or drop was refused.
    void refusePaste(const VTLError& error);

protected:
    // Delete and Backspace in the list follow the deletion rules.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Templates or folders changed under the selection: the grid shows them anew.
    void folderContentChanged();

private:
    bool selectedItemSatisfies(const std::function<bool(const VTLTemplateSourceListHierarchyItem&)>& test) const;
    QMenu* contextMenuForNode(VTLTreeNode* node);
    void showAlert(QMessageBox* alert);

    std::weak_ptr<VTLChangeStream> m_stream;
    bool m_packInsertionMode = false;
    QPointer<QMessageBox> m_alert;
    std::function<void()> m_exportHandler;
    std::vector<VTLObserverToken> m_tokens;
};

// Whether the item is a pack root directly below the template manager's root.
bool VTLTemplatesItemIsPackRoot(const VTLTemplateSourceListHierarchyItem* item);
// The pack's asset collection item (a representing-assets item whose parent does not).
bool VTLTemplatesItemIsAssetCollectionRoot(const VTLTemplateSourceListHierarchyItem* item);

// What a paste or drop may take from a pasteboard (outside input): the live pages and articles
// of open projects, or the registered templates, that its entries name; an error (and nothing)
// when any entry is damaged, beyond the bounds, or names nothing open.
VTLError VTLTemplatesReadLiveMagazineItems(const VTLPasteboard* pasteboard, QList<VTLModelObjectPtr>& objects);
class VTLTemplatePage;
VTLError VTLTemplatesReadLiveTemplates(const VTLPasteboard* pasteboard, QList<std::shared_ptr<VTLTemplatePage>>& templates);
