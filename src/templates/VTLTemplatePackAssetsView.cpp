/*
 * Works on the assets of whichever tree folders are selected, looking up folder, pack and
 * collection again for each operation instead of keeping them. Cells carry only an asset
 * identifier, which is resolved through the pack's collection when assets are needed. Drops and
 * pastes meet in takeFromPasteboard, which either hands asset data to the tree's paste or starts
 * an import of files that finishes in a callback. Edits run inside the tree controller's
 * recording, then the pack is stored in the background and assetsChanged is emitted. That
 * controller must therefore be set before anything here can change a pack.
 */
#include "templates/VTLTemplatePackAssetsView.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesSourceList.h"
#include "ui/VTLTreeController.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

namespace {

// The asset grid's own texts, as the asset window words them.
QString packAssetsText(const QString& key)
{
    // Texts come from the AssetsLocalizable table, so a key used in this view must exist there.
    return VTLLocalizedString(key, QStringLiteral("AssetsLocalizable"));
}

QString packAssetsFormat(const QString& key, const QVariantList& arguments)
{
    return VTLLocalizedFormat(key, QStringLiteral("AssetsLocalizable"), arguments);
}

} // namespace

VTLTemplatePackAssetsView::VTLTemplatePackAssetsView(QWidget* parent) : VTLTemplateGridView(QStringLiteral("templatePackAssetsView"), parent)
{
}

// Filters its own copy of the selection, so folders that list templates drop out and the selection
// itself is untouched. The result may be empty, which callers must check before taking the first
// item.
QList<std::shared_ptr<VTLTemplateSourceListHierarchyItem>> VTLTemplatePackAssetsView::selectedAssetFolders() const
{
    auto folders = selectedFolders();
    folders.erase(std::remove_if(folders.begin(), folders.end(), [](const auto& folder) { return !folder->representsAssets(); }), folders.end());
    return folders;
}

// The first asset folder decides: if folders of two packs are selected, the collection is that of
// the first one's pack. Null when no asset folder is selected.
std::shared_ptr<VTLAssetCollection> VTLTemplatePackAssetsView::assetCollection() const
{
    const auto items = selectedAssetFolders();
    return items.isEmpty() ? nullptr : VTLAssetCollectionOfDocument(items.first()->templatePack());
}

QList<std::shared_ptr<VTLAsset>> VTLTemplatePackAssetsView::selectedAssets() const
{
    QList<std::shared_ptr<VTLAsset>> assets;
    const auto collection = assetCollection();
    if (!collection)
        return assets;
    // A cell whose identifier no longer resolves in the collection is skipped, so the result can
    // be shorter than the cell selection.
    for (const QListWidgetItem* cell : selectedItems())
        if (const auto asset = std::dynamic_pointer_cast<VTLAsset>(collection->assetForIdentifier(cell->data(kVTLTemplatePackAssetIdentifierRole).toString())))
            assets << asset;
    return assets;
}

// One such item among several selected folders is enough to make this true; with no asset folder
// selected it is false.
bool VTLTemplatePackAssetsView::selectedFoldersImplyFinalDeletion() const
{
    const auto items = selectedAssetFolders();
    return std::any_of(items.cbegin(), items.cend(), [](const auto& item) { return item->impliesFinalDeletionOfAssets(); });
}

// Does nothing while an earlier question is still open, so two deletions can't be pending at once.
void VTLTemplatePackAssetsView::deleteAssetsWithConfirmation(const QList<std::shared_ptr<VTLAsset>>& assets)
{
    if (assets.isEmpty() || m_confirmation)
        return;
    // The templates using the assets lose them: the question says how many places use them.
    qint64 assignments = 0;
    // The counts add up over all the assets: one used in two places and another in one give 3,
    // which picks the plural text below. A sum of 0 or 1 has wording of its own.
    for (const auto& asset : assets)
        assignments += asset->assignedIdentifierPaths().size();
    QString message;
    QString information;
    if (assets.size() == 1) {
        const QString title = assets.first()->title();
        message = packAssetsFormat(QStringLiteral("DeleteAssetConfirmDialogMessageTextSingularFmt"), {title});
        information = assignments == 0   ? packAssetsFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextSingularNoAssignFmt"), {title})
                      : assignments == 1 ? packAssetsFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextSingularSingularFmt"), {title})
                                         : packAssetsFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextSingularPluralFmt"), {title, assignments});
    } else {
        message = packAssetsFormat(QStringLiteral("DeleteAssetConfirmDialogMessageTextPluralFmt"), {qint64(assets.size())});
        information = assignments == 0   ? packAssetsText(QStringLiteral("DeleteAssetConfirmDialogInfoTextPluralNoAssignFmt"))
                      : assignments == 1 ? packAssetsText(QStringLiteral("DeleteAssetConfirmDialogInfoTextPluralSingularFmt"))
                                         : packAssetsFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextPluralPluralFmt"), {assignments});
    }
    // Plain text: titles are the files'.
    openDeletionConfirmation(QStringLiteral("templatePackAssetDeleteConfirmation"), message, message, information,
                             packAssetsText(QStringLiteral("DeleteAssetConfirmDialogDeleteButtonText")),
                             packAssetsText(QStringLiteral("DeleteAssetConfirmDialogCancelButtonText")), Qt::PlainText,
                             [this, doomed = VTLWeakList(assets)] { deleteAssets(VTLAliveList(doomed)); });
}

// The collection is looked up when the deletion runs, not when the question was asked. An asset is
// removed only if the collection still holds that very object under its identifier, so assets
// already gone or belonging to another pack are passed over.
void VTLTemplatePackAssetsView::deleteAssets(const QList<std::shared_ptr<VTLAsset>>& assets)
{
    const auto collection = assetCollection();
    const auto items = selectedAssetFolders();
    if (!collection || !m_list || items.isEmpty())
        return;
    // The block borrows locals by reference, so it has to run before this call returns.
    m_list->recordInTreeHistory([&] {
        for (const auto& asset : assets)
            if (collection->assetForIdentifier(asset->identifier()) == asset)
                collection->removeAsset(asset);
    });
    // Stored after the recorded block, so that the stored pack already lacks the assets.
    if (const auto pack = items.first()->templatePack())
        VTLTemplateManager::sharedManager().storeTemplatePackInBackground(pack);
    emit assetsChanged();
}

// Only takes identifiers off the folders' lists; the assets stay in the pack's collection. It
// refuses when the selection implies final deletion, since that case has to go through the
// confirmation.
void VTLTemplatePackAssetsView::removeAssetsFromSelectedFolders(const QList<std::shared_ptr<VTLAsset>>& assets)
{
    if (!m_list || assets.isEmpty() || selectedFoldersImplyFinalDeletion())
        return;
    const auto items = selectedAssetFolders();
    // The inner loop runs until the folder no longer contains the identifier, so a list of A, B, A
    // from which A is removed ends as B. Folders that don't store identifiers of their own are
    // left alone.
    m_list->recordInTreeHistory([&] {
        for (const auto& folder : items)
            if (folder->shouldStoreRepresentedIdentifiers())
                for (const auto& asset : assets)
                    while (folder->containsRepresentedIdentifier(asset->identifier()))
                        folder->removeRepresentedIdentifier(asset->identifier());
    });
    if (!items.isEmpty())
        if (const auto pack = items.first()->templatePack())
            VTLTemplateManager::sharedManager().storeTemplatePackInBackground(pack);
    emit assetsChanged();
}

// ---- Dragging

QStringList VTLTemplatePackAssetsView::mimeTypes() const
{
    return {kVTLPasteboardPrivateMimePrefix + kVTLPasteboardAssetsPBoardType, QStringLiteral("text/uri-list")};
}

// Without a collection the list of assets stays empty. Identifiers that no longer resolve are left
// out of the drag.
QMimeData* VTLTemplatePackAssetsView::mimeData(const QList<QListWidgetItem*> items) const
{
    QList<VTLModelObjectPtr> assets;
    const auto collection = assetCollection();
    for (const QListWidgetItem* cell : items)
        if (const auto asset = collection ? collection->assetForIdentifier(cell->data(kVTLTemplatePackAssetIdentifierRole).toString()) : nullptr)
            assets << asset;
    return mimeDataForDragOf(assets, kVTLPasteboardAssetsPBoardType);
}

bool VTLTemplatePackAssetsView::canTake(const QMimeData* data) const
{
    const auto collection = assetCollection();
    if (!data || !collection)
        return false;
    // Asset data is checked first and accepted by its type alone; whether the assets can really be
    // pasted is settled at the drop. Only other data is put to the importers.
    if (const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithMimeData(data); pasteboard && pasteboard->hasType(kVTLPasteboardAssetsPBoardType))
        return true;
    return VTLAssetImportingManager(collection).canImportFromPasteboard(data);
}

// Returns false with the error untouched when there is no pasteboard, collection, asset folder or
// tree. With several folders selected, the first one receives the assets.
bool VTLTemplatePackAssetsView::takeFromPasteboard(VTLPasteboard* pasteboard, VTLError* error)
{
    const auto collection = assetCollection();
    const auto items = selectedAssetFolders();
    VTLTreeController* tree = m_list ? m_list->treeController() : nullptr;
    if (!pasteboard || !collection || items.isEmpty() || !tree)
        return false;
    const auto folder = items.first();
    if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
        // As onto the folder in the tree: live assets only, copied into the pack, listed by the folder.
        VTLTreeNode* node = tree->firstNodeForRepresentedObject(folder.get());
        bool handled = false;
        // If the tree has no node for the folder, no paste is tried: the error stays null and
        // handled stays false, so the result is false without a reason to show.
        const VTLError refused = node ? m_list->handlePasteFromPasteboard(pasteboard, node, -1, &handled) : VTLError();
        if (error)
            *error = refused;
        // The pack is stored once the assets' files are in it (by the paste).
        emit assetsChanged();
        return handled && refused.isNull();
    }
    // Files from outside: imported by the asset library's importers into the pack's collection.
    std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
    // Shared so that the callback keeps it alive: the promised files may be cleaned up only once
    // the import has read them.
    const auto importing = std::make_shared<VTLAssetImportingManager>(collection);
    if (!data || !importing->canImportFromPasteboard(data.get()))
        return false;
    QList<QUrl> urls;
    for (const QUrl& url : importing->importableFileURLsFromPasteboard(data.get()))
        if (importing->canImportFromURL(url))
            urls << url;
    // No import will start, so its callback can't do the cleanup and it is done here.
    if (urls.isEmpty()) {
        importing->cleanUpPromisedURLs();
        return false;
    }
    // Counted up before the import starts, so the callback's decrement always has its match. Two
    // overlapping drops make it 2, and isImporting stays true until both have ended.
    ++m_imports;
    // The view, the tree controller or the folder may be gone when the import ends, so the
    // callback holds none of them alive and tests each. The controller is held apart from the
    // view, so the folder can still list the new assets after the view is destroyed.
    QPointer<VTLTemplatePackAssetsView> self(this);
    std::weak_ptr<VTLTemplateSourceListHierarchyItem> weakFolder = folder;
    QPointer<VTLTemplatesSourceListViewController> list = m_list;
    m_list->recordInTreeHistory([&] {
        collection->importFilesAsNewAssets(urls, [self, list, weakFolder, importing](const QList<VTLModelObjectPtr>& assets, const QList<VTLError>& errors) {
            importing->cleanUpPromisedURLs();
            const auto target = weakFolder.lock();
            if (list && target && target->shouldStoreRepresentedIdentifiers())
                list->recordInTreeHistory([&] {
                    // The check keeps an identifier from being listed twice, for example when the
                    // folder already holds it.
                    for (const VTLModelObjectPtr& asset : assets)
                        if (!target->containsRepresentedIdentifier(asset->identifier()))
                            target->appendRepresentedIdentifier(asset->identifier());
                });
            if (const auto pack = target ? target->templatePack() : nullptr)
                VTLTemplateManager::sharedManager().storeTemplatePackInBackground(pack);
            // From here on the view itself is needed; listing and storing above are done without
            // it.
            if (!self)
                return;
            --self->m_imports;
            emit self->assetsChanged();
            // When several files fail, only the first error is shown.
            if (!errors.isEmpty())
                self->showWarning(QStringLiteral("templatePackAssetImportErrors"), errors.first(), Qt::PlainText);
        });
    });
    // True means the import was started, not that it succeeded: its failures arrive through the
    // callback's warning, never through the error argument.
    return true;
}

// Ignores the event itself when it refuses, so the callers only have to return.
bool VTLTemplatePackAssetsView::refusesDrag(QDropEvent* event) const
{
    // Its own assets dragged about the grid are refused: it has no order to change.
    if (event->source() == this || !canTake(event->mimeData())) {
        event->ignore();
        return true;
    }
    return false;
}

void VTLTemplatePackAssetsView::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering and moving follow the same rules. The enter event has to be accepted, or Qt sends
    // no move and drop events for the drag.
    VTLTemplatePackAssetsView::dragMoveEvent(event);
}

void VTLTemplatePackAssetsView::dragMoveEvent(QDragMoveEvent* event)
{
    if (refusesDrag(event))
        return;
    // Accepted with accept() and not acceptProposedAction(), which would put the proposed action
    // back. A source proposing a move is thus told that a copy was made and has no cause to remove
    // its originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VTLTemplatePackAssetsView::dropEvent(QDropEvent* event)
{
    if (refusesDrag(event))
        return;
    VTLError error;
    // The pasteboard is a temporary that lives until this statement ends, so takeFromPasteboard
    // must not keep the pointer. The error is shown even though the drop is then ignored.
    const bool taken = takeFromPasteboard(VTLPasteboard::pasteboardWithMimeData(event->mimeData()).get(), &error);
    if (!error.isNull() && m_list)
        m_list->refusePaste(error);
    event->setDropAction(Qt::CopyAction);
    taken ? event->accept() : event->ignore();
}

// ---- Commands

void VTLTemplatePackAssetsView::copySelection()
{
    const auto assets = selectedAssets();
    copyToGeneralPasteboard(QList<VTLModelObjectPtr>(assets.cbegin(), assets.cend()), kVTLPasteboardAssetsPBoardType);
}

// Narrower than a drop: only asset data is pasted, and copied files just beep. A refusal that has
// a reason shows it; one without a reason beeps.
void VTLTemplatePackAssetsView::pasteFromGeneralPasteboard()
{
    const VTLPasteboardPtr pasteboard = VTLPasteboard::generalPasteboard();
    VTLError error;
    if (!pasteboard->hasType(kVTLPasteboardAssetsPBoardType) || !takeFromPasteboard(pasteboard.get(), &error)) {
        if (!error.isNull() && m_list)
            m_list->refusePaste(error);
        else
            QApplication::beep();
    }
}

// Returns null when no asset is selected, so the caller must be ready for no menu. The actions
// read the selection again when triggered, while the enabled states are fixed as the menu is
// built.
QMenu* VTLTemplatePackAssetsView::contextMenuForSelection()
{
    if (selectedAssets().isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("templatePackAssetsContextMenu"));
    QAction* remove = menu->addAction(packAssetsText(QStringLiteral("RemoveAssetsFromFolderContextMenu")), this,
                                      [this] { removeAssetsFromSelectedFolders(selectedAssets()); });
    remove->setEnabled(!selectedFoldersImplyFinalDeletion());
    menu->addAction(packAssetsText(QStringLiteral("DeleteAssetsContextMenu")), this, [this] { deleteAssetsWithConfirmation(selectedAssets()); });
    menu->addSeparator();
    menu->addAction(packAssetsText(QStringLiteral("AssetGridContextMenuCopy")), this, &VTLTemplatePackAssetsView::copySelection);
    QAction* paste = menu->addAction(packAssetsText(QStringLiteral("AssetGridContextMenuPaste")), this,
                                     &VTLTemplatePackAssetsView::pasteFromGeneralPasteboard);
    paste->setEnabled(VTLPasteboard::generalPasteboard()->hasType(kVTLPasteboardAssetsPBoardType));
    return menu;
}
