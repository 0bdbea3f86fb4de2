// The template manager's grid of a pack's assets (its asset collection item or an asset folder
// selected in the template tree). Assets drag out under the asset type (onto asset folders of any
// pack, project pages and windows); assets of other packs and projects dropped in are copied into
// the pack, and files dropped in are imported into it, listed by the selected asset folder; drags
// of its own assets into it are refused. Delete in an asset folder removes the assets from it; on
// the asset collection it deletes them from the pack after a confirmation. Copy and paste, and a
// context menu with these commands. Every change is a step of the template tree's history. Main
// thread only.
#pragma once

#include "templates/VTLTemplateGridView.h"

class VTLAsset;
class VTLAssetCollection;
class VTLPasteboard;

// The role of a cell's asset identifier.
constexpr int kVTLTemplatePackAssetIdentifierRole = Qt::UserRole + 1;

class VTLTemplatePackAssetsView : public VTLTemplateGridView
{
    Q_OBJECT
public:
    explicit VTLTemplatePackAssetsView(QWidget* parent = nullptr);

    // The asset collection of the pack of the first selected tree item.
    std::shared_ptr<VTLAssetCollection> assetCollection() const;
    QList<std::shared_ptr<VTLAsset>> selectedAssets() const;
    // The asset collection item is selected: taking an asset away there deletes it from the pack.
    bool selectedFoldersImplyFinalDeletion() const override;
    void deleteAssetsWithConfirmation(const QList<std::shared_ptr<VTLAsset>>& assets);
    void deleteAssets(const QList<std::shared_ptr<VTLAsset>>& assets);
    void removeAssetsFromSelectedFolders(const QList<std::shared_ptr<VTLAsset>>& assets);
    // A drop (or paste) onto the grid: assets copied into the pack, files imported; YES when taken.
    bool takeFromPasteboard(VTLPasteboard* pasteboard, VTLError* error = nullptr);
    bool isImporting() const { return m_imports > 0; }
    void copySelection() override;
    QMenu* contextMenuForSelection() override;

signals:
    // The shown assets changed (removed, deleted, dropped or imported): the grid is filled anew.
    void assetsChanged();

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*> items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The selection as the common Delete key and paste key take it.
    bool hasSelectedItems() const override { return !selectedAssets().isEmpty(); }
    void deleteSelectionWithConfirmation() override { deleteAssetsWithConfirmation(selectedAssets()); }
    void removeSelectionFromSelectedFolders() override { removeAssetsFromSelectedFolders(selectedAssets()); }
    void pasteFromGeneralPasteboard() override;

    // The selected folders that list assets (the asset collection item and asset folders).
    QList<std::shared_ptr<VTLTemplateSourceListHierarchyItem>> selectedAssetFolders() const;
    // Whether the drag's data is taken, and the refusal of its own assets dragged about the grid.
    bool canTake(const QMimeData* data) const;
    bool refusesDrag(QDropEvent* event) const;

    int m_imports = 0;
};
