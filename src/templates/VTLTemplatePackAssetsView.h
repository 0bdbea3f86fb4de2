// The template manager's grid of a pack's assets (its asset collection item or an asset folder
// selected in the template tree). Assets drag out under the asset type (onto asset folders of any
// pack, project pages and windows); assets of other packs and projects dropped in are copied into
// the pack, and files dropped in are imported into it, listed by the selected asset folder; drags
// of its own assets into it are refused. Delete in an asset folder removes the assets from it; on
// the asset collection it deletes them from the pack after a confirmation. Copy and paste, and a
// context menu with these commands. Every change is a step of the template tree's history. Main
// thread only.
#pragma once

#include "foundation/VTLError.h"

#include <QListWidget>
#include <QPointer>

#include <memory>

class QMenu;
class QMessageBox;
class VTLAsset;
class VTLAssetCollection;
class VTLPasteboard;
class VTLTemplatesSourceListViewController;

// The role of a cell's asset identifier.
constexpr int kVTLTemplatePackAssetIdentifierRole = Qt::UserRole + 1;

class VTLTemplatePackAssetsView : public QListWidget
{
    Q_OBJECT
public:
    explicit VTLTemplatePackAssetsView(QWidget* parent = nullptr);

    void setSourceList(VTLTemplatesSourceListViewController* list) { m_list = list; }
    // The asset collection of the pack of the first selected tree item.
    std::shared_ptr<VTLAssetCollection> assetCollection() const;
    QList<std::shared_ptr<VTLAsset>> selectedAssets() const;
    // The asset collection item is selected: taking an asset away there deletes it from the pack.
    bool selectedFoldersImplyFinalDeletion() const;
    void deleteKeyPressed();
    void deleteAssetsWithConfirmation(const QList<std::shared_ptr<VTLAsset>>& assets);
    void deleteAssets(const QList<std::shared_ptr<VTLAsset>>& assets);
    void removeAssetsFromSelectedFolders(const QList<std::shared_ptr<VTLAsset>>& assets);
    QMessageBox* confirmation() const;
    // A drop (or paste) onto the grid: assets copied into the pack, files imported; YES when taken.
    bool takeFromPasteboard(VTLPasteboard* pasteboard, VTLError* error = nullptr);
    bool isImporting() const { return m_imports > 0; }
    void copySelection();
    // The context menu for the selection (nullptr without one); the caller owns it.
    QMenu* contextMenuForSelection();

signals:
    // The shown assets changed (removed, deleted, dropped or imported): the grid is filled anew.
    void assetsChanged();

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*> items) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool canTake(const QMimeData* data) const;
    void pasteFromGeneralPasteboard();

    QPointer<VTLTemplatesSourceListViewController> m_list;
    QPointer<QMessageBox> m_confirmation;
    int m_imports = 0;
};
