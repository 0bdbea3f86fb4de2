/*
 * Fills the asset grid and carries out its commands, imports and drops. The array controller's
 * assets pass the filter into m_shown and the view's content, both in the same order, so a
 * selection index means the same asset in either. A command changes the collection or its folders,
 * has the folder list refill the array controller, and only then reloads and selects, because each
 * step reads what the one before it left. Sheets, overlays and imports outlast the call that
 * starts them; they are therefore followed through guarded pointers, and an import reports back
 * through a callback that checks whether the controller still exists.
 */
#include "assets/VTLAssetsCollectionViewController.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLAssetsCollectionView.h"
#include "assets/VTLAssetsSourceList.h"
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLDraggingInfo.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetPreviewPanel.h"
#include "assets/VTLIDMLImportManager.h"
#include "ui/VTLDropTargetLayer.h"
#include "ui/VTLHighlightOverlays.h"
#include "ui/VTLFullViewOverlayProgressView.h"
#include "ui/VTLTrackingOverlayWindows.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace {

QString gridText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("AssetsLocalizable"));
}

QString gridFormat(const QString& key, const QVariantList& arguments)
{
    return VTLLocalizedFormat(key, QStringLiteral("AssetsLocalizable"), arguments);
}

} // namespace

// Turns errors into the lines of the sheet, in the order they came. Errors count as the same when
// their descriptions are equal, whatever their reasons.
QStringList VTLAssetsCollectionViewController::importErrorLines(const QList<VTLError>& errors)
{
    // One line per refused file, with why: the steps of one file (its copy, its working image)
    // may each report it, and only the first says what went wrong first.
    QStringList seen;
    QStringList lines;
    for (const VTLError& error : errors) {
        const QString description = error.localizedDescription();
        if (seen.contains(description))
            continue;
        seen << description;
        // The reason comes from the error itself or, failing that, from the error beneath it. "A
        // could not be read." with no reason of its own, over "Disk full.", becomes "A could not
        // be read. Disk full."; a reason equal to the description is not said twice.
        QString reason = error.localizedFailureReason();
        const QVariant underlying = error.userInfo().value(kVTLUnderlyingErrorKey);
        if (reason.isEmpty() && underlying.canConvert<VTLError>())
            reason = underlying.value<VTLError>().localizedDescription();
        lines << (reason.isEmpty() || reason == description ? description : description + QLatin1Char(' ') + reason);
    }
    return lines;
}

// Opens the sheet and returns at once. The sheet deletes itself when closed, so a caller that
// keeps the pointer must guard it. The project is held weakly: an open sheet does not keep it
// alive.
QMessageBox* VTLAssetsCollectionViewController::showImportErrorSheet(const QList<VTLError>& errors, QWidget* window,
                                                                     const std::weak_ptr<VTLDocument>& project)
{
    const QStringList lines = importErrorLines(errors);
    // The headline counts lines, not errors: three errors of which two share a description are
    // announced as 2.
    const QString headline = lines.size() == 1
                                 ? VTLErrorTableText(QStringLiteral("ErrorAssetImportingTopHeaderTextOneError"), kVTLErrorsStringTable)
                                 : VTLErrorTableText(QStringLiteral("ErrorAssetImportingTopHeaderTextMultipleErrorsFmt"),
                                                     kVTLErrorsStringTable, {qint64(lines.size())});
    auto* sheet = new QMessageBox(QMessageBox::Warning, VTLErrorTableText(QStringLiteral("ErrorAssetImportingTitleText"), kVTLErrorsStringTable),
                                  headline, QMessageBox::Ok, window);
    sheet->setObjectName(QStringLiteral("assetImportErrors"));
    sheet->setTextFormat(Qt::PlainText);
    sheet->setInformativeText(lines.join(QLatin1Char('\n')));
    // Closing the project from the sheet goes through the project's own close, which asks
    // about unsaved changes: nothing is thrown away unasked.
    QPushButton* closeProject = sheet->addButton(
        VTLLocalizedString(QStringLiteral("ErrorPanelCloseDocument"), QStringLiteral("DocumentLocalizable")), QMessageBox::RejectRole);
    closeProject->setObjectName(QStringLiteral("closeDocumentButton"));
    // The timer hangs on the application and not on the sheet, which deletes itself on closing and
    // would take a call bound to it along. If the project or its window has gone by then, nothing
    // happens.
    QObject::connect(closeProject, &QPushButton::clicked, sheet, [project] {
        // After the sheet has gone.
        QTimer::singleShot(0, qApp, [project] {
            const auto owner = project.lock();
            if (auto* window = owner ? qobject_cast<QWidget*>(owner->documentWindow()) : nullptr)
                window->close();
        });
    });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// The grid is kept twice, as its own class and as a plain QWidget. The destructor and eventFilter
// use the second, since they may run while the grid is being destroyed.
VTLAssetsCollectionViewController::VTLAssetsCollectionViewController(VTLAssetsCollectionView* view,
                                                                     VTLAssetsSourceListViewController* list,
                                                                     VTLArrayController* selectedItems, QObject* parent)
    : QObject(parent), m_view(view), m_viewWidget(view), m_list(list), m_selectedItems(selectedItems)
{
    // Natural order compares numbers by value: "Image 2" stands before "Image 10".
    m_selectedItems->setSortDescriptors(
        {VTLArrayControllerSortDescriptor{QStringLiteral("title"), true, VTLArrayControllerSortDescriptor::Comparison::Natural}});
    connect(m_selectedItems, &VTLArrayController::arrangedObjectsChanged, this, &VTLAssetsCollectionViewController::reloadContent);
    // The array controller is refilled before the reload that reads it. The reload is called here
    // as well, so that the grid is brought up to date even if the refill announces no change.
    connect(m_list, &VTLAssetsSourceListViewController::folderContentChanged, this, [this] {
        if (m_list)
            m_list->updateArrayControllerContentForSelectedItems();
        reloadContent();
    });
    connect(m_list, &VTLAssetsSourceListViewController::lastImportChanged, this, &VTLAssetsCollectionViewController::selectAfterImport);
    // The handler and the delegate below both point at this controller without owning it; the
    // destructor takes them back if the grid outlives it.
    m_view->setItemMadeHandler([this](VTLAssetsCollectionViewItem* item) { itemMade(item); });
    m_view->setDraggingDelegate(this);
    connect(m_view, &VTLAssetsCollectionView::deleteKeyPressed, this, &VTLAssetsCollectionViewController::deleteKeyPressed);
    connect(m_view, &VTLAssetsCollectionView::copyRequested, this, &VTLAssetsCollectionViewController::copy);
    connect(m_view, &VTLAssetsCollectionView::pasteRequested, this, &VTLAssetsCollectionViewController::paste);
    connect(m_view, &VTLAssetsCollectionView::previewRequested, this, &VTLAssetsCollectionViewController::togglePreviewPanel);
    // An open preview follows the selection. With nothing selected, value(0) gives a null asset,
    // and the panel is told to show that.
    connect(m_view, &VTLCollectionView::selectionIndexesChanged, this, [this] {
        if (VTLAssetPreviewPanel* panel = previewPanel(); panel && panel->isVisible())
            panel->showAsset(selectedAssets().value(0));
    });
    // Both kinds of right click open the menu of the current selection; without a selection there
    // is no menu. popup() returns at once, so the menu has to delete itself when it closes.
    const auto showMenu = [this](const QPoint& at) {
        if (QMenu* menu = contextMenuForSelectedObjects(m_view)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        }
    };
    connect(m_view, &VTLCollectionView::itemRightClicked, this, [showMenu](qint64, const QPoint& at) { showMenu(at); });
    connect(m_view, &VTLCollectionView::emptySpaceRightClicked, this, showMenu);
}

VTLAssetsCollectionViewController::~VTLAssetsCollectionViewController()
{
    // An overlay still fading goes first: deleted with the window that holds it, it would delete
    // that window a second time.
    for (const QPointer<QWidget>& overlay : std::as_const(m_overlays))
        delete overlay.data();
    // The panel's parent is the window, not this controller, so it would otherwise live on until
    // the window goes. Deleting a null pointer does nothing.
    delete m_preview.data();
    // A view being destroyed is a plain QWidget by now: cast only while it still is the grid.
    if (auto* view = qobject_cast<VTLAssetsCollectionView*>(m_viewWidget.data())) {
        view->setItemMadeHandler(nullptr);
        view->setDraggingDelegate(nullptr);
    }
}

// Null once the folder list has gone or while it has no collection, so callers test the result
// before using it.
std::shared_ptr<VTLAssetCollection> VTLAssetsCollectionViewController::assetCollection() const
{
    return m_list ? m_list->assetCollection() : nullptr;
}

// An empty filter lets every asset through.
void VTLAssetsCollectionViewController::setFilter(Filter filter)
{
    m_filter = std::move(filter);
    reloadContent();
}

void VTLAssetsCollectionViewController::reloadContent()
{
    if (!m_view || !m_selectedItems)
        return;
    // The selection is remembered as assets, and before m_shown is cleared, because indexes change
    // their meaning. With A, B, C shown and C selected at 2, a filter that hides A moves C to 1,
    // and the new selection is 1. An asset no longer shown drops out of the selection.
    const QList<AssetPtr> selected = selectedAssets();
    m_shown.clear();
    QVariantList content;
    for (const VTLKeyValueObjectPtr& object : m_selectedItems->arrangedObjects()) {
        const auto asset = std::dynamic_pointer_cast<VTLAsset>(object);
        if (!asset || (m_filter && !m_filter(asset)))
            continue;
        // Both lists grow in the same step, and whatever is skipped is skipped in both; this keeps
        // their indexes equal.
        m_shown << asset;
        content << VTLVariantFromObject(asset);
    }
    // m_shown is complete by now, so anything the view reports while it takes the content is
    // looked up in the new list.
    m_view->setContent(content);
    VTLCollectionIndexSet indexes;
    for (const AssetPtr& asset : selected)
        if (const qsizetype index = m_shown.indexOf(asset); index >= 0)
            indexes.insert(index);
    // Setting a selection also scrolls to it, so an unchanged one is left alone and the grid stays
    // where the user has it.
    if (indexes != m_view->selectionIndexes())
        m_view->setSelectionIndexes(indexes);
}

QList<VTLAssetsCollectionViewController::AssetPtr> VTLAssetsCollectionViewController::selectedAssets() const
{
    QList<AssetPtr> assets;
    if (!m_view)
        return assets;
    // An index beyond m_shown is passed over, so a selection from before a reload cannot read past
    // the end.
    for (qint64 index : m_view->selectionIndexes())
        if (index >= 0 && index < m_shown.size())
            assets << m_shown.at(index);
    return assets;
}

// Works on what is shown: callers reload first, and identifiers that the folder or the filter
// hides are skipped. If none is found, the present selection stays.
void VTLAssetsCollectionViewController::selectObjectsWithIdentifiers(const QStringList& identifiers)
{
    VTLCollectionIndexSet indexes;
    for (const QString& identifier : identifiers)
        for (qsizetype index = 0; index < m_shown.size(); ++index)
            if (m_shown.at(index)->identifier() == identifier) {
                indexes.insert(index);
                break;
            }
    if (m_view && !indexes.empty())
        m_view->setSelectionIndexes(indexes);  // scrolls the first into view
}

// Tiles are two fifths as high as they are wide, in whole pixels: 120 gives 120 by 48, 63 gives 63
// by 25.
void VTLAssetsCollectionViewController::setItemWidth(double width)
{
    if (m_view)
        m_view->setItemSize(QSizeF(std::round(width), std::round(0.4 * width)));
}

// Asks for the new item's picture. Without an asset or a renderer the item simply gets none.
void VTLAssetsCollectionViewController::itemMade(VTLAssetsCollectionViewItem* item)
{
    const auto asset = VTLObjectFromVariant<VTLAsset>(item->representedObject());
    const auto collection = assetCollection();
    const auto renderer = collection ? collection->assetRenderingManager() : nullptr;
    if (!asset || !renderer)
        return;
    // The item may be deleted, by a reload for instance, before its picture is ready; the request
    // must not keep it or touch it afterwards.
    QPointer<VTLAssetsCollectionViewItem> target(item);
    renderer->renderAsset(asset, [target](const QImage& image, quint64) {
        // Rendered on a worker: the item changes on the main thread, if it still exists.
        QMetaObject::invokeMethod(qApp, [target, image] {
            // Tested here and not on the worker: items belong to the main thread, so here none can
            // vanish between the test and the call. A null image leaves the tile as it is.
            if (target && !image.isNull())
                target->setThumbnailImage(image, true);
        }, Qt::QueuedConnection);
    });
}

void VTLAssetsCollectionViewController::selectAfterImport()
{
    const auto collection = assetCollection();
    // As long as the collection gives an identifier for the last import's group, nothing is
    // selected.
    if (!collection || !collection->lastImportGroupIdentifier().isEmpty())
        return;
    const QStringList identifiers = collection->lastImportIdentifiers();
    // A negative limit means no limit. With a limit of 10, an import of 10 assets is selected,
    // while one of 11 leaves the selection as it was.
    if (identifiers.isEmpty() || (m_maxSelectedAfterImport >= 0 && identifiers.size() > m_maxSelectedAfterImport))
        return;
    // Refill, reload, select, in this order: the new assets can be selected only once they are in
    // m_shown.
    if (m_list)
        m_list->updateArrayControllerContentForSelectedItems();
    reloadContent();
    selectObjectsWithIdentifiers(identifiers);
}

// ---- Commands

bool VTLAssetsCollectionViewController::selectedFoldersImplyFinalDeletion() const
{
    // One such folder among several selected is enough: the Delete key then asks for real
    // deletion, and removing from the folder is switched off.
    for (const VTLModelObjectPtr& object : m_list ? m_list->selectedFolderItems() : QList<VTLModelObjectPtr>())
        if (const auto folder = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(object); folder && folder->impliesFinalDeletionOfAssets())
            return true;
    return false;
}

// One last-import folder in the selection is enough to refuse pastes and another project's assets.
bool VTLAssetsCollectionViewController::lastImportFolderIsSelected() const
{
    for (const VTLModelObjectPtr& object : m_list ? m_list->selectedFolderItems() : QList<VTLModelObjectPtr>())
        if (const auto folder = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(object); folder && folder->isLastImportItem())
            return true;
    return false;
}

// Builds the menu for the current selection, or returns nullptr when there is none. The caller
// shows it and sees to its deletion; otherwise it stays with its parent.
QMenu* VTLAssetsCollectionViewController::contextMenuForSelectedObjects(QWidget* parent)
{
    const QList<AssetPtr> selected = selectedAssets();
    if (selected.isEmpty())
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("assetGridContextMenu"));
    // The entries ask for the selection when chosen and do not reuse the list above, so they act
    // on what is selected at that moment.
    QAction* remove = menu->addAction(gridText(QStringLiteral("RemoveAssetsFromFolderContextMenu")), this,
                                      [this] { removeItemsFromSelectedFolder(selectedAssets()); });
    remove->setEnabled(!selectedFoldersImplyFinalDeletion());
    menu->addAction(gridText(QStringLiteral("DeleteAssetsContextMenu")), this,
                    [this] { deleteItemsWithConfirmation(selectedAssets()); });
    menu->addSeparator();
    menu->addAction(gridText(QStringLiteral("QuicklookAssetsContextMenu")), this, &VTLAssetsCollectionViewController::togglePreviewPanel);
    menu->addSeparator();
    menu->addAction(gridText(QStringLiteral("AssetGridContextMenuCopy")), this, &VTLAssetsCollectionViewController::copy);
    QAction* paste = menu->addAction(gridText(QStringLiteral("AssetGridContextMenuPaste")), this, &VTLAssetsCollectionViewController::paste);
    paste->setEnabled(canPaste());
    menu->addSeparator();
    menu->addAction(gridText(QStringLiteral("AssetGridContextMenuImport")), this, &VTLAssetsCollectionViewController::chooseFilesToImport);
    return menu;
}

QMessageBox* VTLAssetsCollectionViewController::confirmation() const
{
    return qobject_cast<QMessageBox*>(m_confirmation.data());
}

// Where the folder implies final deletion, the key asks first. Elsewhere it only takes the assets
// out of the folder without asking, as they stay in the project.
void VTLAssetsCollectionViewController::deleteKeyPressed()
{
    if (selectedFoldersImplyFinalDeletion())
        deleteItemsWithConfirmation(selectedAssets());
    else
        removeItemsFromSelectedFolder(selectedAssets());
}

void VTLAssetsCollectionViewController::deleteItemsWithConfirmation(const QList<AssetPtr>& assets)
{
    // One question at a time: while a sheet is open, further requests are dropped.
    if (assets.isEmpty() || m_confirmation)
        return;
    // Assignments are added up over all the assets and pick the wording: three assets with 0, 1
    // and 0 paths give 1 and the singular text, two assets with one path each give 2 and the
    // plural.
    qint64 assignments = 0;
    for (const AssetPtr& asset : assets)
        assignments += asset->assignedIdentifierPaths().size();
    QString message;
    QString information;
    if (assets.size() == 1) {
        const QString title = assets.first()->title();
        message = gridFormat(QStringLiteral("DeleteAssetConfirmDialogMessageTextSingularFmt"), {title});
        if (assignments == 0)
            information = gridFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextSingularNoAssignFmt"), {title});
        else if (assignments == 1)
            information = gridFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextSingularSingularFmt"), {title});
        else
            information = gridFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextSingularPluralFmt"), {title, assignments});
    } else {
        message = gridFormat(QStringLiteral("DeleteAssetConfirmDialogMessageTextPluralFmt"), {qint64(assets.size())});
        if (assignments == 0)
            information = gridText(QStringLiteral("DeleteAssetConfirmDialogInfoTextPluralNoAssignFmt"));
        else if (assignments == 1)
            information = gridText(QStringLiteral("DeleteAssetConfirmDialogInfoTextPluralSingularFmt"));
        else
            information = gridFormat(QStringLiteral("DeleteAssetConfirmDialogInfoTextPluralPluralFmt"), {assignments});
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, m_view ? m_view->window() : nullptr);
    alert->setObjectName(QStringLiteral("assetDeleteConfirmation"));
    alert->setTextFormat(Qt::PlainText);  // titles are the user's and the files'
    alert->setInformativeText(information);
    QPushButton* confirm = alert->addButton(gridText(QStringLiteral("DeleteAssetConfirmDialogDeleteButtonText")), QMessageBox::AcceptRole);
    alert->addButton(gridText(QStringLiteral("DeleteAssetConfirmDialogCancelButtonText")), QMessageBox::RejectRole);
    alert->setDefaultButton(confirm);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = alert;
    // The assets are held until the sheet ends.
    connect(alert, &QMessageBox::buttonClicked, this, [this, alert, confirm, assets](QAbstractButton* button) {
        // Only the delete button deletes; ending the sheet in another way changes nothing. The
        // list was copied when the sheet opened, so a later change of selection does not alter
        // what goes.
        if (button == confirm)
            deleteItems(assets);
        (void)alert;
    });
    alert->open();
}

// Removes the assets from the project itself, without asking; deleteItemsWithConfirmation is the
// way in that asks.
void VTLAssetsCollectionViewController::deleteItems(const QList<AssetPtr>& assets)
{
    const auto collection = assetCollection();
    if (!collection || !m_list)
        return;
    // The block uses local variables by reference, so it has to run before recordInWindowStream
    // returns. All removals lie in one recorded block and not in one for each asset.
    m_list->recordInWindowStream(QList<VTLModelObjectPtr>(assets.begin(), assets.end()), [&] {
        // An asset may have left the collection while the sheet was open, so each is removed only
        // if the collection still has this very object under its identifier.
        for (const AssetPtr& asset : assets)
            if (collection->assetForIdentifier(asset->identifier()) == asset)
                collection->removeAsset(asset);
    });
    m_list->updateArrayControllerContentForSelectedItems();
    reloadContent();
}

// Takes the assets out of the selected folders and leaves them in the project. Nothing happens
// where a folder implies final deletion, even if the call does not come from the menu, whose entry
// is disabled then.
void VTLAssetsCollectionViewController::removeItemsFromSelectedFolder(const QList<AssetPtr>& assets)
{
    if (!m_list || assets.isEmpty() || selectedFoldersImplyFinalDeletion())
        return;
    m_list->recordInWindowStream({}, [&] {
        for (const VTLModelObjectPtr& object : m_list->selectedFolderItems()) {
            const auto folder = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(object);
            // A folder that keeps no identifiers of its own has nothing to take out, so it is
            // passed over.
            if (!folder || !folder->shouldStoreRepresentedIdentifiers())
                continue;
            for (const AssetPtr& asset : assets)
                if (folder->containsRepresentedIdentifier(asset->identifier()))
                    folder->removeRepresentedIdentifier(asset->identifier());
        }
    });
    m_list->updateArrayControllerContentForSelectedItems();
    reloadContent();
}

// With nothing selected the pasteboard keeps what it holds.
void VTLAssetsCollectionViewController::copy()
{
    const QList<AssetPtr> selected = selectedAssets();
    if (selected.isEmpty())
        return;
    VTLModelObjectsPBoardManager().writeModelItems(QList<VTLModelObjectPtr>(selected.begin(), selected.end()),
                                                   VTLPasteboard::generalPasteboard().get(), kVTLPasteboardAssetsPBoardType);
}

bool VTLAssetsCollectionViewController::canPaste() const
{
    return VTLPasteboard::generalPasteboard()->hasType(kVTLPasteboardAssetsPBoardType) && !lastImportFolderIsSelected();
}

void VTLAssetsCollectionViewController::paste()
{
    // canPaste() also enables the menu entry, but the pasteboard may change while the menu is
    // open, so it is asked again here.
    if (!m_list || !canPaste())
        return;
    const QList<VTLModelObjectPtr> folders = m_list->selectedFolderItems();
    QStringList pasted;
    // The assets go into the first selected folder, or into none when no folder is selected. The
    // call fills in the identifiers that are to be selected afterwards.
    const VTLError error = m_list->pasteAssetsFromPasteboard(VTLPasteboard::generalPasteboard().get(),
                                                             folders.isEmpty() ? nullptr : folders.first(), &pasted);
    // A refused paste is reported by the folder list, and the grid keeps its content and
    // selection.
    if (!error.isNull()) {
        m_list->refusePaste(error);
        return;
    }
    m_list->updateArrayControllerContentForSelectedItems();
    reloadContent();
    selectObjectsWithIdentifiers(pasted);
}

// ---- Preview

VTLAssetPreviewPanel* VTLAssetsCollectionViewController::previewPanel() const
{
    return qobject_cast<VTLAssetPreviewPanel*>(m_preview.data());
}

void VTLAssetsCollectionViewController::togglePreviewPanel()
{
    // Hiding comes before the look at the selection, so an open panel can be closed even when
    // nothing is selected.
    VTLAssetPreviewPanel* panel = previewPanel();
    if (panel && panel->isVisible()) {
        panel->hide();
        return;
    }
    const QList<AssetPtr> selected = selectedAssets();
    if (selected.isEmpty())
        return;
    // The panel is made once and used again: its close request only hides it, and the next call
    // finds it through m_preview.
    if (!panel) {
        panel = new VTLAssetPreviewPanel(m_view ? m_view->window() : nullptr);
        connect(panel, &VTLAssetPreviewPanel::closeRequested, panel, &QWidget::hide);
        m_preview = panel;
    }
    panel->showAsset(selected.first());
    panel->show();
    panel->raise();
}

// ---- Imports

QMessageBox* VTLAssetsCollectionViewController::errorSheet() const
{
    return qobject_cast<QMessageBox*>(m_errorSheet.data());
}

void VTLAssetsCollectionViewController::chooseFilesToImport()
{
    // One dialog at a time: a second request brings the open one to the front.
    if (m_fileDialog) {
        m_fileDialog->raise();
        return;
    }
    auto* dialog = new QFileDialog(m_view ? m_view->window() : nullptr, gridText(QStringLiteral("AssetImportDialogTitle")));
    dialog->setObjectName(QStringLiteral("assetImportDialog"));
    // Our own dialog: the same on every desktop, and a path can be typed into it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        QList<QUrl> urls;
        // fromLocalFile takes the path literally; read as the text of a URL, a name with a "#" in
        // it would be cut off there.
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        importFiles(urls);
    });
    m_fileDialog = dialog;
    // open() returns at once, and the import begins when filesSelected arrives. Cancelling sends
    // no such signal, so nothing is imported.
    dialog->open();
}

void VTLAssetsCollectionViewController::importFiles(const QList<QUrl>& urls)
{
    const auto collection = assetCollection();
    if (!collection || urls.isEmpty())
        return;
    // The manager is shared because the finish callback of the run needs it long after this call
    // has returned.
    runImport(std::make_shared<VTLAssetImportingManager>(collection), urls);
}

// Starts an import that goes on after this method returns. Files from the dialog and from drops
// both come through here; the finish callback files the assets, ends the overlay and reports
// errors.
void VTLAssetsCollectionViewController::runImport(const std::shared_ptr<VTLAssetImportingManager>& manager, const QList<QUrl>& urls)
{
    // Without a task there is no run and no callback, so files written for the drop have to be
    // cleaned up here.
    const auto task = VTLAssetBulkImportTask::create(manager, urls);
    if (!task) {
        manager->cleanUpPromisedURLs();
        return;
    }
    // The folder shown now takes what the run brings.
    std::shared_ptr<VTLAssetSourceListHierarchyItem> target;
    // Only a user folder is taken as target, and with several selected the last one wins. It is
    // chosen at the start, so selecting another folder during the run does not redirect the
    // assets.
    for (const VTLModelObjectPtr& object : m_list ? m_list->selectedFolderItems() : QList<VTLModelObjectPtr>())
        if (const auto folder = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(object);
            folder && folder->role() == VTLSourceListHierarchyItem::UserFolderRole)
            target = folder;
    const int total = task->numImportableUrls();
    // Counts the runs that share one overlay, and does so before the start, so that the callback
    // finds its own run counted. Run 1 makes the overlay, run 2 raises the count to 2 without
    // making another; when one of them ends, 1 remains and the overlay stays, and the last one
    // takes it away.
    ++m_runs;
    QPointer<VTLFullViewOverlayProgressView> overlay;
    if (m_view && !m_overlay) {
        overlay = new VTLFullViewOverlayProgressView(m_view);
        overlay->setObjectName(QStringLiteral("assetImportOverlay"));
        overlay->beginShowingAboveView(m_view, gridFormat(QStringLiteral("AssetImportProgressFmt"), {qint64(total)}));
        m_overlay = overlay;
        // m_overlay is the overlay in use; this list also remembers those already ending, which
        // the destructor still has to delete.
        m_overlays << QPointer<QWidget>(overlay.data());
    }
    task->storeCurrentChangeStreamForUndo();
    // The run can outlast the window, so the callback holds the controller weakly, but the manager
    // and the target folder strongly.
    QPointer<VTLAssetsCollectionViewController> self(this);
    task->beginImportingWithFinishBlock([self, target, total, urls, manager](VTLAssetBulkImportTask& run, const QList<VTLAssetPtr>& assets,
                                                                              const QList<VTLError>& errors) {
        // Image data written for the drop is copied into the project by now: it goes, whatever
        // became of it.
        manager->cleanUpPromisedURLs();
        // The clean-up stands above this test on purpose: the files have to go even if the window
        // was closed during the run.
        if (!self)
            return;
        // Still inside the run's step: the folder's new members undo with the assets.
        if (target)
            for (const VTLAssetPtr& asset : assets)
                if (!run.isAssetOfNamedGroup(asset))  // a document's assets have their own folder
                    target->appendUniqueRepresentedIdentifier(asset->identifier());
        --self->m_runs;
        auto* overlay = qobject_cast<VTLFullViewOverlayProgressView*>(self->m_overlay.data());
        // A run that brought neither assets nor errors found nothing to import. If it is the last
        // one running, the overlay says so for four seconds instead of just vanishing.
        const bool nothing = assets.isEmpty() && errors.isEmpty();
        if (overlay && self->m_runs == 0) {
            if (nothing) {
                overlay->transformIntoResultWithImage(QImage(), gridText(QStringLiteral("NoAssetsToImportFound")));
                QPointer<VTLFullViewOverlayProgressView> guarded(overlay);
                // Bound to the overlay, the timer goes with it if the window closes within the
                // four seconds.
                QTimer::singleShot(4000, overlay, [guarded] { if (guarded) guarded->finishShowing(); });
            } else {
                overlay->finishShowing();
            }
            // Let go while the overlay may still be visible, so that the next import makes a new
            // one and does not write into one that is ending.
            self->m_overlay = nullptr;
        }
        // Errors are shown even when other files of the same run came in. Without a project to
        // pass on, the sheet's button for closing it does nothing.
        if (!errors.isEmpty()) {
            const auto collection = self->assetCollection();
            self->m_errorSheet = showImportErrorSheet(errors, self->m_view ? self->m_view->window() : nullptr,
                                                      collection ? std::dynamic_pointer_cast<VTLDocument>(collection->document())
                                                                 : std::shared_ptr<VTLDocument>());
        }
        (void)total;
        (void)urls;
    });
}

// ---- Dragging

VTLAssetsCollectionViewController::DropKind VTLAssetsCollectionViewController::dropKindForPasteboard(VTLPasteboard* pasteboard) const
{
    const auto collection = assetCollection();
    if (!pasteboard || !collection)
        return DropKind::None;
    // Assets are looked for before files, so a pasteboard that offers both is treated as assets.
    if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
        // Assets of this project are here already; another project's are copied in.
        const QStringList identifiers =
            VTLModelObjectsPBoardManager().readModelIdentifiersFromPasteboard(pasteboard, {kVTLPasteboardAssetsPBoardType});
        // One unknown identifier is enough: if the project has a but not b, dragging both counts
        // as another project's assets. If it knows them all, the answer is None, and the drop code
        // files them into the folder.
        for (const QString& identifier : identifiers)
            if (!collection->assetForIdentifier(identifier))
                return lastImportFolderIsSelected() ? DropKind::None : DropKind::Assets;
        return DropKind::None;
    }
    // The data made for this question is ours to delete. The manager here only answers whether an
    // import is possible; the import itself gets its own.
    std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
    VTLAssetImportingManager manager(collection);
    return data && manager.canImportFromPasteboard(data.get()) ? DropKind::Files : DropKind::None;
}

// Maps the dragged indexes to assets through m_shown. If none fits, the answer is false and the
// pasteboard is not touched.
bool VTLAssetsCollectionViewController::collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView*,
                                                                                       const VTLCollectionIndexSet& indexes,
                                                                                       VTLPasteboard* pasteboard)
{
    QList<VTLModelObjectPtr> assets;
    for (qint64 index : indexes)
        if (index >= 0 && index < m_shown.size())
            assets << m_shown.at(index);
    if (assets.isEmpty() || !pasteboard)
        return false;
    VTLModelObjectsPBoardManager().writeModelItems(assets, pasteboard, kVTLPasteboardAssetsPBoardType);
    return true;
}

// Decides what a drop here would do and shows the matching text: copy for files and for another
// project's assets, move for this project's own, otherwise nothing.
Qt::DropAction VTLAssetsCollectionViewController::collectionViewValidateDrop(VTLCollectionView*, VTLDraggingInfo* info,
                                                                             qint64* proposedIndex,
                                                                             VTLCollectionViewDropOperation* dropOperation)
{
    if (!info)
        return Qt::IgnoreAction;
    // The grid has no order of its own to change: its own items are not dropped on it.
    if (m_view && info->draggingSource() && m_view->isAncestorOf(qobject_cast<QWidget*>(info->draggingSource())))
        return Qt::IgnoreAction;
    const VTLPasteboardPtr pasteboard = info->draggingPasteboard();
    const auto collection = assetCollection();
    if (!pasteboard || !collection)
        return Qt::IgnoreAction;
    Qt::DropAction operation = Qt::IgnoreAction;
    if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
        const QStringList identifiers =
            VTLModelObjectsPBoardManager().readModelIdentifiersFromPasteboard(pasteboard.get(), {kVTLPasteboardAssetsPBoardType});
        // The same test as in dropKindForPasteboard; the two have to agree, or the drop would do
        // something other than what was offered.
        const bool external = std::any_of(identifiers.begin(), identifiers.end(),
                                          [&](const QString& identifier) { return !collection->assetForIdentifier(identifier); });
        if (external && !lastImportFolderIsSelected()) {
            operation = Qt::CopyAction;
            showDropHighlight(dropHighlightTextForExternalAssets(int(identifiers.size())));
        } else if (!identifiers.isEmpty() && !external) {
            // This project's own assets: filed into the shown folder, nothing imported.
            operation = Qt::MoveAction;
        }
    } else {
        std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
        VTLAssetImportingManager manager(collection);
        // IDML documents are counted apart because the text names them separately from other
        // files. Only local files are looked at.
        int idml = 0;
        if (data && data->hasUrls())
            for (const QUrl& url : data->urls())
                idml += url.isLocalFile() && VTLIDMLImportManager::isIDMLFileURL(url) ? 1 : 0;
        if (data && manager.canImportFromPasteboard(data.get())) {
            operation = Qt::CopyAction;
            // The IDML documents are taken off the manager's count: 5 items with 2 IDML among them
            // are shown as 3 files and 2 documents. Should the manager count fewer items than
            // there are documents, qMax holds the files at 0.
            showDropHighlight(dropHighlightTextForFiles(qMax(0, manager.numImportableItemsOnPasteboard(data.get()) - idml), idml));
        } else if (idml > 0) {
            // IDML documents are offered for dropping even when the manager reports nothing it can
            // import.
            operation = Qt::CopyAction;
            showDropHighlight(dropHighlightTextForFiles(0, idml));
        }
    }
    // Anywhere on the grid: the drop lands on its last item.
    if (operation != Qt::IgnoreAction && m_view && !m_view->content().isEmpty()) {
        // Both out parameters may be null. With 7 items the proposed index becomes 6; an empty
        // grid keeps the view's own proposal.
        if (dropOperation)
            *dropOperation = kVTLCollectionViewDropOn;
        if (proposedIndex)
            *proposedIndex = qMax<qint64>(0, m_view->content().size() - 1);
    }
    return operation;
}

QString VTLAssetsCollectionViewController::dropHighlightTextForExternalAssets(int count)
{
    // No text means no highlight: showDropHighlight ignores an empty one.
    if (count <= 0)
        return QString();
    return count == 1 ? gridText(QStringLiteral("AssetsManagerImportDragAndDropOneAsset"))
                      : gridFormat(QStringLiteral("AssetsManagerImportDragAndDropMultipleAssets"), {qint64(count)});
}

// Joins up to two parts into one sentence: 3 files and 2 documents use the text for both, either
// kind alone uses the text for one, and 0 and 0 give the text for nothing.
QString VTLAssetsCollectionViewController::dropHighlightTextForFiles(int files, int idml)
{
    QString idmlPart, filePart;
    if (idml >= 1)
        idmlPart = idml == 1 ? gridText(QStringLiteral("AssetsManagerImportDragAndDropIDMLPartSingle"))
                             : gridFormat(QStringLiteral("AssetsManagerImportDragAndDropIDMLPartMultiple"), {qint64(idml)});
    if (files >= 1)
        filePart = files == 1 ? gridText(QStringLiteral("AssetsManagerImportDragAndDropFilePartSingle"))
                              : gridFormat(QStringLiteral("AssetsManagerImportDragAndDropFilePartMultiple"), {qint64(files)});
    if (!idmlPart.isEmpty() && !filePart.isEmpty())
        return gridFormat(QStringLiteral("AssetsManagerImportDragAndDropBothFmt"), {idmlPart, filePart});
    if (!idmlPart.isEmpty() || !filePart.isEmpty())
        return gridFormat(QStringLiteral("AssetsManagerImportDragAndDropOneFmt"), {idmlPart.isEmpty() ? filePart : idmlPart});
    return gridText(QStringLiteral("AssetsManagerImportDragAndDropNone"));
}

void VTLAssetsCollectionViewController::showDropHighlight(const QString& text)
{
    if (!m_view || text.isEmpty())
        return;
    auto* overlay = qobject_cast<VTLFullViewHighlightOverlayView*>(m_dropHighlight.data());
    // Overlay and event filter are set up together at the first drag, and later drags find the
    // overlay through m_dropHighlight.
    if (!overlay) {
        overlay = new VTLFullViewHighlightOverlayView(m_view);
        overlay->setObjectName(QStringLiteral("assetDropHighlight"));
        m_dropHighlight = overlay;
        // Leaving the grid or dropping on it ends the highlight.
        m_view->viewport()->installEventFilter(this);
    }
    // Fitted anew at each call, as the grid may have been resized since the last one.
    overlay->setGeometry(m_view->rect());
    overlay->show();
    overlay->raise();
    overlay->displayDragAndDropOverlayWithText(text);
}

// m_dropHighlight is not reset, so a later drag can use the same overlay. Without one, nothing
// happens.
void VTLAssetsCollectionViewController::clearDropHighlight()
{
    if (auto* overlay = qobject_cast<VTLFullViewHighlightOverlayView*>(m_dropHighlight.data()))
        overlay->clearDragAndDropOverlay();
}

QString VTLAssetsCollectionViewController::dropHighlightText() const
{
    const auto* overlay = qobject_cast<VTLFullViewHighlightOverlayView*>(m_dropHighlight.data());
    const auto layer = overlay ? overlay->dropLayer() : nullptr;
    return layer ? layer->text() : QString();
}

bool VTLAssetsCollectionViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport's events still come while the view is destroyed, when it is no grid any more.
    auto* view = qobject_cast<VTLAssetsCollectionView*>(m_viewWidget.data());
    if (view && watched == view->viewport()) {
        if (event->type() == QEvent::DragLeave) {
            clearDropHighlight();
        } else if (event->type() == QEvent::Drop) {
            // After the view has handled the drop, whatever became of it.
            QPointer<VTLAssetsCollectionViewController> self(this);
            // A filter sees the event before the viewport does, so clearing is put off until the
            // event loop runs again. This also ends the highlight when the view refuses the drop
            // and collectionViewAcceptDrop is not reached.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->clearDropHighlight();
            });
        }
    }
    // The filter only watches: the base class answers false, and the viewport still gets its
    // events.
    return QObject::eventFilter(watched, event);
}

// Carries out the drop. What it is gets worked out again from the pasteboard, not remembered from
// validation; false means that nothing was taken.
bool VTLAssetsCollectionViewController::collectionViewAcceptDrop(VTLCollectionView*, VTLDraggingInfo* info, qint64,
                                                                 VTLCollectionViewDropOperation)
{
    clearDropHighlight();
    const VTLPasteboardPtr pasteboard = info ? info->draggingPasteboard() : nullptr;
    const auto collection = assetCollection();
    if (!pasteboard || !collection || !m_list)
        return false;
    switch (dropKindForPasteboard(pasteboard.get())) {
    case DropKind::Assets: {
        // Works as paste() does: into the first selected folder, with the new assets selected
        // afterwards, and with a refusal reported by the list.
        const QList<VTLModelObjectPtr> folders = m_list->selectedFolderItems();
        QStringList pasted;
        const VTLError error = m_list->pasteAssetsFromPasteboard(pasteboard.get(), folders.isEmpty() ? nullptr : folders.first(), &pasted);
        if (!error.isNull()) {
            m_list->refusePaste(error);
            return false;
        }
        m_list->updateArrayControllerContentForSelectedItems();
        reloadContent();
        selectObjectsWithIdentifiers(pasted);
        return true;
    }
    case DropKind::Files: {
        std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
        // Shared, unlike the managers that only answer questions above, since the run keeps it
        // until its callback.
        const auto manager = std::make_shared<VTLAssetImportingManager>(collection);
        const QList<QUrl> urls = manager->importableFileURLsFromPasteboard(data.get());
        // Asking for the URLs may already have written image data to files, so these are cleaned
        // up when there is nothing to import.
        if (urls.isEmpty()) {
            manager->cleanUpPromisedURLs();
            return false;
        }
        // The import has only begun when true is returned: the drop was taken, and errors come
        // later in their own sheet.
        runImport(manager, urls);
        return true;
    }
    case DropKind::None:
        // This project's own assets: filed into the folder shown, nothing imported.
        if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
            // Only a user folder, as the first one selected, takes the project's own assets; with
            // any other role, or with no folder, the drop is refused.
            const QList<VTLModelObjectPtr> folders = m_list->selectedFolderItems();
            const auto folder = folders.isEmpty() ? nullptr : std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(folders.first());
            if (!folder || folder->role() != VTLSourceListHierarchyItem::UserFolderRole)
                return false;
            QStringList pasted;
            // Unlike a failed paste of another project's assets, a failure here opens no report
            // and just refuses the drop.
            if (!m_list->pasteAssetsFromPasteboard(pasteboard.get(), folder, &pasted).isNull())
                return false;
            m_list->updateArrayControllerContentForSelectedItems();
            reloadContent();
            return true;
        }
        break;
    }
    return false;
}
