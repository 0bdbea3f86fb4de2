// The asset window's folder list: the rows of the project's asset hierarchy (header, all assets,
// last import, the user's folders, never nested) over the reusable source-list controller. It adds
// the folder menu, new folders (named, then edited in place), pastes and drops of assets onto a
// folder, and the selection that follows an import (4 or more assets: the last-import row; an
// import into a named folder: that folder). Assets and folders from a pasteboard are outside
// input: they are checked (VTLAssetPasteboardChecks.h) before anything changes. Main thread only;
// notifications from other threads are handed to the main thread first.
#pragma once

#include "platform/VTLKeyValue.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLSourceListHierarchyItemOutlineViewController.h"

#include <functional>
#include <vector>
#include <memory>

class VTLAssetCollection;
class VTLChangeStream;
class VTLDocument;

class VTLAssetsSourceListViewController : public VTLSourceListHierarchyItemOutlineViewController
{
    Q_OBJECT
public:
    explicit VTLAssetsSourceListViewController(QObject* parent = nullptr);
    ~VTLAssetsSourceListViewController() override;

    void setDocument(const std::shared_ptr<VTLDocument>& document);
    std::shared_ptr<VTLDocument> document() const { return m_document.lock(); }
    std::shared_ptr<VTLAssetCollection> assetCollection() const;
    // The stream the list's changes are recorded in (the window's own).
    // The folders carry it while the list shows them, so that renames, new, moved and deleted
    // folders and membership changes are the window's steps.
    void setChangeStream(const std::shared_ptr<VTLChangeStream>& stream);
    // Runs `change` with the window's stream carried by `objects` (the assets it removes, say)
    // and current.
    void recordInWindowStream(const QList<VTLModelObjectPtr>& objects, const std::function<void()>& change) const;
    // Shows the hierarchy's top level again when the model changed without the list (a folder an
    // import made); the folders carry the window's stream.
    void followHierarchy();

    // The folder items shown now (the selected rows).
    QList<VTLModelObjectPtr> selectedFolderItems() const;
    void selectRowOfItem(const VTLModelObjectPtr& item);

    // Assets from the pasteboard into `folder` (nullptr: the all-assets row): assets of another
    // project are imported once, identifiers appended once. An error when the pasteboard's
    // content is refused (nothing changed then).
    VTLError pasteAssetsFromPasteboard(VTLPasteboard* pasteboard, const VTLModelObjectPtr& folder,
                                       QStringList* identifiers = nullptr);

    // Hooks
    QStringList declaredPasteboardTypesForDraggingSource() const override;
    QStringList declaredPasteboardTypesForDraggingDestination() const override;
    quint64 allowedNestingDepthBelowItem(VTLTreeNode* node) const override;
    VTLModelObjectPtr newItemForInsertion() override;
    // The grid shows what the selected rows stand for.
    void handleSelectionOfItemsInOutlineView(const std::optional<ItemList>& selectedObjects) override;
    void outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath& path) override;
    QMenu* defaultContextMenu() override;
    QMenu* currentContextMenuWithEvent(const QPoint& viewportPosition) override;
    bool outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex) override;
    bool handleExternalDropWithDraggingInfo(const VTLDraggingInfo& info, VTLTreeNode* targetItem, int childIndex) override;
    Qt::DropAction outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem, int childIndex) override;
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

    // Tells the user why a paste or drop was refused (a sheet over the window).
    void refusePaste(const VTLError& error);

signals:
    // The folders' content or membership changed: the grid shows them anew.
    void folderContentChanged();
    // The collection's last import changed (after the list selected its row or folder).
    void lastImportChanged();

private:
    void observe();
    void handleLastImportChanged();
    VTLTreeNode* targetNode() const;

    std::weak_ptr<VTLDocument> m_document;
    std::weak_ptr<VTLChangeStream> m_stream;
    void carryStream();
    void dropCarriedStream();

    std::vector<VTLObserverToken> m_tokens;
    VTLKeyValueObservation m_hierarchyObservation;
    QList<std::weak_ptr<VTLModelObject>> m_carriers;
};
