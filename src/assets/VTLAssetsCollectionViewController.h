// The asset window's grid controller: shows the assets of the selected folders (sorted by title,
// narrowed by the window's filter), fills the items' thumbnails from the collection's rendering
// manager, selects what an import of up to three assets brought, and runs the grid's commands:
// remove from the shown folder, delete from the library after a confirmation (the assignments
// counted), copy and paste. Every change goes into the window's own history. Main thread only.
#pragma once

#include "ui/VTLCollectionViewDragging.h"
#include "foundation/VTLError.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class VTLPasteboard;
class QMessageBox;
class QWidget;
class VTLDocument;
class VTLArrayController;
class VTLAsset;
class VTLAssetCollection;
class VTLAssetImportingManager;
class VTLAssetPreviewPanel;
class VTLAssetsCollectionView;
class VTLAssetsCollectionViewItem;
class VTLAssetsSourceListViewController;

class VTLAssetsCollectionViewController : public QObject, public VTLCollectionViewDraggingDelegate
{
    Q_OBJECT
public:
    using AssetPtr = std::shared_ptr<VTLAsset>;
    using Filter = std::function<bool(const AssetPtr&)>;

    VTLAssetsCollectionViewController(VTLAssetsCollectionView* view, VTLAssetsSourceListViewController* list,
                                      VTLArrayController* selectedItems, QObject* parent = nullptr);
    ~VTLAssetsCollectionViewController() override;

    VTLAssetsCollectionView* view() const { return m_view; }
    std::shared_ptr<VTLAssetCollection> assetCollection() const;
    // The most fresh assets an import selects; negative: no limit.
    int maxSelectedObjectsAfterImport() const { return m_maxSelectedAfterImport; }
    void setMaxSelectedObjectsAfterImport(int count) { m_maxSelectedAfterImport = count; }

    void setFilter(Filter filter);
    // The grid's content anew from the selected folders, keeping the selected assets selected.
    void reloadContent();
    QList<AssetPtr> shownAssets() const { return m_shown; }
    QList<AssetPtr> selectedAssets() const;
    void selectObjectsWithIdentifiers(const QStringList& identifiers);
    // Items of `width` by 0.4 `width`.
    void setItemWidth(double width);

    // nullptr for an empty selection; the caller owns the menu.
    QMenu* contextMenuForSelectedObjects(QWidget* parent);
    bool selectedFoldersImplyFinalDeletion() const;
    bool lastImportFolderIsSelected() const;
    void deleteKeyPressed();
    // Shows the confirmation as a sheet; nothing for an empty list.
    void deleteItemsWithConfirmation(const QList<AssetPtr>& assets);
    QMessageBox* confirmation() const;
    void deleteItems(const QList<AssetPtr>& assets);
    void removeItemsFromSelectedFolder(const QList<AssetPtr>& assets);
    void copy();
    bool canPaste() const;
    void paste();

    // The preview of the first selected asset: opened, or closed when open. It follows the
    // selection while open.
    void togglePreviewPanel();
    VTLAssetPreviewPanel* previewPanel() const;

    // Import…: a file dialog over the window whose choice starts an import run.
    void chooseFilesToImport();
    QWidget* fileDialog() const { return m_fileDialog; }
    // One run: the files in the background under a progress overlay, the assets added in one step
    // (into the selected folder when one is), then one sheet with every error of the run.
    void importFiles(const QList<QUrl>& urls);
    // The files, image data or other projects' assets a drop brings, as the grid takes them.
    enum class DropKind { None, Files, Assets };
    DropKind dropKindForPasteboard(VTLPasteboard* pasteboard) const;

    // Dragging: the grid's assets go out under the asset type (onto folders, pages, other
    // projects' windows); files and image data, and other projects' assets, come in.
    bool collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView* view, const VTLCollectionIndexSet& indexes,
                                                       VTLPasteboard* pasteboard) override;
    Qt::DropAction collectionViewValidateDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64* proposedIndex,
                                              VTLCollectionViewDropOperation* dropOperation) override;
    bool collectionViewAcceptDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64 index,
                                  VTLCollectionViewDropOperation dropOperation) override;
    bool isImporting() const { return m_runs > 0; }
    QMessageBox* errorSheet() const;
    // The sheet's lines: each refused file once, with its reason.
    static QStringList importErrorLines(const QList<VTLError>& errors);
    // The import's error sheet (every import of files into a project shows its failures so, the
    // page editor's drops too), window-modal over `window`; its button
    // "Close Document" closes the project through its own close. Opened; deletes itself when closed.
    static QMessageBox* showImportErrorSheet(const QList<VTLError>& errors, QWidget* window, const std::weak_ptr<VTLDocument>& project);
    // What the drop highlight over the grid names while a drag hovers (empty when none shows).
    QString dropHighlightText() const;
    // The highlight's texts: assets of other projects, and files with IDML documents.
    static QString dropHighlightTextForExternalAssets(int count);
    static QString dropHighlightTextForFiles(int files, int idml);

private:
    void runImport(const std::shared_ptr<VTLAssetImportingManager>& manager, const QList<QUrl>& urls);
    void itemMade(VTLAssetsCollectionViewItem* item);
    void selectAfterImport();
    void updateSelectionFromView();
    void showDropHighlight(const QString& text);
    void clearDropHighlight();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<VTLAssetsCollectionView> m_view;
    QPointer<QWidget> m_viewWidget;  // the same view, for what may run while it is destroyed
    QPointer<VTLAssetsSourceListViewController> m_list;
    QPointer<VTLArrayController> m_selectedItems;
    QPointer<QObject> m_confirmation;
    QPointer<QWidget> m_fileDialog;
    QPointer<QObject> m_errorSheet;
    QPointer<QWidget> m_overlay;
    QList<QPointer<QWidget>> m_overlays;
    QPointer<QWidget> m_preview;
    QPointer<QWidget> m_dropHighlight;
    int m_runs = 0;
    Filter m_filter;
    QList<AssetPtr> m_shown;
    int m_maxSelectedAfterImport = 3;
};
