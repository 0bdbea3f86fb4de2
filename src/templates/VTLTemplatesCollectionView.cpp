/*
 * Shows templates as square cells and carries out selection, deletion, paste, drag and Quick Look
 * on them. A cell holds no template pointer, only the identifiers of pack and template, and
 * actions look the live template up again through the shared manager. reloadItems() builds the
 * cells and requests thumbnails, which arrive later and find their cell by the same two
 * identifiers. Drops and pastes meet in pasteFromPasteboard(), deletion and removal in
 * removeTemplatesFromSelectedFolders(). Both change folder lists inside the source list's tree
 * history when a list is set, and directly otherwise.
 */
#include "templates/VTLTemplatesCollectionView.h"

#include "content/VTLPage.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLPasteboard.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateRenderingManager.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesSourceList.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>

namespace {

constexpr int kGridTemplateIdentifierRole = Qt::UserRole + 1;
// A template is named by its pack and its identifier: an imported copy of a pack holds templates
// of the same identifiers as its source.
constexpr int kGridTemplatePackRole = Qt::UserRole + 2;

QString gridText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("TemplatesLocalizable"));
}

// Null when the cell is null, the manager does not exist, the pack is not registered or the pack
// no longer has the template. Callers use this to skip cells that have outlived their template.
std::shared_ptr<VTLTemplatePage> gridTemplateOfCell(const QListWidgetItem* cell)
{
    if (!cell || !VTLTemplateManager::sharedManagerExists())
        return nullptr;
    const auto pack = VTLTemplateManager::sharedManager().templatePackByIdentifier(cell->data(kGridTemplatePackRole).toString());
    return pack ? pack->templateWithIdentifier(cell->data(kGridTemplateIdentifierRole).toString()) : nullptr;
}

// The folder's pack holds another template of the page's identifier (the page's twin).
bool isOtherTemplateOfFolder(const std::shared_ptr<VTLTemplateSourceListHierarchyItem>& folder, const std::shared_ptr<VTLTemplatePage>& page)
{
    const auto pack = folder->templatePack();
    const auto there = pack ? pack->templateWithIdentifier(page->identifier()) : nullptr;
    // False when the folder has no pack or its pack lacks the identifier; only a different object
    // under the same identifier counts.
    return there && there != page;
}

bool gridCellShows(const QListWidgetItem* cell, const QString& pack, const QString& identifier)
{
    return cell->data(kGridTemplateIdentifierRole).toString() == identifier && cell->data(kGridTemplatePackRole).toString() == pack;
}

} // namespace

VTLTemplatesCollectionView::VTLTemplatesCollectionView(QWidget* parent) : VTLTemplateGridView(QStringLiteral("templatesCollectionView"), parent)
{
    setWordWrap(true);
    setCollectionItemSize(160);
}

void VTLTemplatesCollectionView::setCollectionItemSize(int side)
{
    // Square items: the width is also the height.
    if (iconSize() == QSize(side, side))
        return;
    // The grid step leaves 24 pixels across and 40 down beyond the icon, the larger part for the
    // title: a side of 160 gives cells of 184 by 200.
    setIconSize(QSize(side, side));
    setGridSize(QSize(side + 24, side + 40));
    // The cells are laid out and drawn anew at the new size (no cell of the old size stays).
    doItemsLayout();
    viewport()->update();
}

void VTLTemplatesCollectionView::reloadItems(const QList<VTLModelObjectPtr>& objects)
{
    // Read before clear() below, which deletes the cells and the selection with them.
    const QStringList selected = [&] {
        QStringList identifiers;
        for (const auto& page : selectedTemplates())
            identifiers << page->identifier();
        return identifiers;
    }();
    QList<std::shared_ptr<VTLTemplatePage>> shown;
    // Objects that are not templates, or whose document is not a template pack, are left out here.
    // The code that builds the cells relies on this and uses the pack without a null test.
    for (const VTLModelObjectPtr& object : objects)
        if (const auto page = std::dynamic_pointer_cast<VTLTemplatePage>(object);
            page && std::dynamic_pointer_cast<VTLTemplatePackDocument>(page->document()))
            shown << page;
    // The same templates: the cells stay (with their thumbnails), only titles may have changed.
    bool same = shown.size() == count();
    // Order counts too: the same templates in another order rebuild the grid. Equal sizes are
    // established first, which keeps shown[row] in range.
    for (int row = 0; same && row < count(); ++row)
        same = gridCellShows(item(row), shown[row]->document() ? shown[row]->document()->identifier() : QString(), shown[row]->identifier());
    if (same) {
        for (int row = 0; row < count(); ++row)
            item(row)->setText(shown[row]->title());
        return;
    }
    clear();
    const QSize side = iconSize();
    for (const auto& page : std::as_const(shown)) {
        const auto pack = std::dynamic_pointer_cast<VTLTemplatePackDocument>(page->document());
        // Passing the grid as parent appends the cell to it and gives the grid ownership.
        auto* cell = new QListWidgetItem(page->title(), this);
        cell->setData(kGridTemplateIdentifierRole, page->identifier());
        cell->setData(kGridTemplatePackRole, pack->identifier());
        // The placeholder has the full icon size, so the cell keeps its layout when the thumbnail
        // replaces it.
        QPixmap placeholder(side);
        placeholder.fill(QColor(235, 235, 235));
        cell->setIcon(QIcon(placeholder));
        // Drawn by the render helper; the picture arrives on the main thread.
        QPointer<VTLTemplatesCollectionView> grid(this);
        // The callback takes identifiers and not the cell pointer, because another reload may
        // delete the cell before the picture is ready.
        const QString identifier = page->identifier();
        const QString packIdentifier = pack->identifier();
        pack->templateRenderingManager()->renderDocumentStructureModelObject(page, [grid, identifier, packIdentifier](const QImage& image, quint64) {
            // A failed rendering leaves the grey placeholder in place.
            if (image.isNull())
                return;
            // Widgets may be touched only on the main thread, so the null test of the grid and the
            // search for the cell both happen there. If the cell is gone by then, the picture is
            // dropped.
            VTLDispatchQueue::main().async([grid, identifier, packIdentifier, image] {
                if (!grid)
                    return;
                // The thumbnail is made for the icon size at arrival, which may differ from the
                // size when it was requested.
                for (int row = 0; row < grid->count(); ++row)
                    if (QListWidgetItem* cell = grid->item(row); gridCellShows(cell, packIdentifier, identifier))
                        cell->setIcon(VTLTemplatesCollectionView::squareThumbnail(image, grid->iconSize()));
            });
        });
    }
    selectTemplatesWithIdentifiers(selected);
}

// Collected from top to bottom, not in the order of clicking, so first() is the topmost selected
// template that still exists.
QList<std::shared_ptr<VTLTemplatePage>> VTLTemplatesCollectionView::selectedTemplates() const
{
    QList<std::shared_ptr<VTLTemplatePage>> templates;
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected())
            if (const auto page = gridTemplateOfCell(item(row)))
                templates << page;
    return templates;
}

// Replaces the selection: cells not named are deselected, and an empty list clears it.
void VTLTemplatesCollectionView::selectTemplatesWithIdentifiers(const QStringList& identifiers)
{
    for (int row = 0; row < count(); ++row)
        item(row)->setSelected(identifiers.contains(item(row)->data(kGridTemplateIdentifierRole).toString()));
}

QIcon VTLTemplatesCollectionView::squareThumbnail(const QImage& image, const QSize& side)
{
    QPixmap square(side);
    square.fill(Qt::transparent);
    // Scaled to fit, centred across and aligned to the top. For a side of 160, an image of 300 by
    // 600 becomes 80 by 160 drawn at x = 40, and one of 600 by 300 becomes 160 by 80 at x = 0 with
    // the space below left transparent.
    const QImage scaled = image.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage(QPoint((side.width() - scaled.width()) / 2, 0), scaled);
    // Painting has to end before the icon takes the pixmap.
    painter.end();
    return QIcon(square);
}

// ---- Deleting

bool VTLTemplatesCollectionView::selectedFoldersImplyFinalDeletion() const
{
    const auto folders = selectedFolders();
    // One such folder among several selected is enough; with no folder selected the answer is
    // false.
    return std::any_of(folders.cbegin(), folders.cend(), [](const auto& folder) { return folder->isLocalRoot(); });
}

void VTLTemplatesCollectionView::deleteTemplatesWithConfirmation(const QList<std::shared_ptr<VTLTemplatePage>>& templates)
{
    if (templates.isEmpty())
        return;
    const QString message =
        templates.size() == 1
            ? VTLLocalizedFormat(QStringLiteral("DeleteTemplateConfirmDialogMessageTextSingularFmt"), QStringLiteral("TemplatesLocalizable"),
                                 {templates.first()->title()})
            : VTLLocalizedFormat(QStringLiteral("DeleteTemplateConfirmDialogMessageTextPluralFmt"), QStringLiteral("TemplatesLocalizable"),
                                 {QString::number(templates.size())});
    // A confirmation left from an earlier request is discarded, so its answer cannot delete the
    // earlier templates alongside the new ones.
    if (m_confirmation)
        m_confirmation->deleteLater();
    // Nothing is deleted when this method returns; the callback does it. The templates are
    // captured now, so changing the selection while the question is open does not change what it
    // applies to.
    openDeletionConfirmation(QStringLiteral("templateDeleteConfirmation"), gridText(QStringLiteral("TemplateManagerWindowTitle")), message,
                             gridText(QStringLiteral("DeleteTemplateConfirmDialogTemplateInfoText")),
                             gridText(QStringLiteral("DeleteTemplateConfirmDialogDeleteButtonText")),
                             gridText(QStringLiteral("DeleteTemplateConfirmDialogCancelButtonText")), Qt::AutoText,
                             [this, doomed = VTLWeakList(templates)] { deleteTemplates(VTLAliveList(doomed)); });
}

// Deletes without asking. The pack loses the template first and the folders and cells follow,
// because the clean-up recognises a deleted template by its cell no longer resolving.
void VTLTemplatesCollectionView::deleteTemplates(const QList<std::shared_ptr<VTLTemplatePage>>& templates)
{
    // A page whose document is not a pack skips this step but still takes part in the folder
    // clean-up below.
    for (const auto& page : templates)
        if (const auto pack = std::dynamic_pointer_cast<VTLTemplatePackDocument>(page->document())) {
            pack->removeTemplate(page);
            VTLTemplateManager::sharedManager().storeTemplatePackInBackground(pack);
        }
    removeTemplatesFromSelectedFolders(templates);
}

// Takes the templates out of the selected folders' own lists and out of the grid; the packs keep
// them. deleteTemplates() also uses it as its last step.
void VTLTemplatesCollectionView::removeTemplatesFromSelectedFolders(const QList<std::shared_ptr<VTLTemplatePage>>& templates)
{
    const auto folders = selectedFolders();
    const auto change = [&] {
        // Folders that do not store identifiers are left alone. The inner loop repeats because an
        // identifier may be listed more than once: removing A from A, B, A takes two passes and
        // leaves B. An entry that stands for a twin in the folder's own pack stays.
        for (const auto& folder : folders)
            if (folder->shouldStoreRepresentedIdentifiers())
                for (const auto& page : templates)
                    while (!isOtherTemplateOfFolder(folder, page) && folder->containsRepresentedIdentifier(page->identifier()))
                        folder->removeRepresentedIdentifier(page->identifier());
    };
    // The change captures local variables by reference, so it must run before this method returns.
    // With a list it becomes part of the tree's history.
    if (m_list)
        m_list->recordInTreeHistory(change);
    else
        change();
    // Rows are walked from the end because taking one moves the later ones up: after row 3 of five
    // is removed, the old row 4 becomes row 3, which has already been checked. takeItem() hands
    // over ownership, hence the delete.
    for (const auto& page : templates)
        for (int row = count() - 1; row >= 0; --row)
            // The cell of this template, or of one its pack deleted just now: never its twin in another pack.
            if (const auto shown = gridTemplateOfCell(item(row));
                shown ? shown == page : item(row)->data(kGridTemplateIdentifierRole).toString() == page->identifier())
                delete takeItem(row);
    if (m_list)
        m_list->updateArrayControllerContentForSelectedItems();
}

// ---- Copy and paste

void VTLTemplatesCollectionView::copySelection()
{
    const auto templates = selectedTemplates();
    copyToGeneralPasteboard(QList<VTLModelObjectPtr>(templates.cbegin(), templates.cend()), kVTLPasteboardTemplatesPBoardType);
}

// Tells only whether the pasteboard offers a suitable type. It does not check that a folder is
// selected; pasteFromPasteboard() does that itself.
bool VTLTemplatesCollectionView::canPasteFromPasteboard(const VTLPasteboard* pasteboard) const
{
    const VTLModelObjectsPBoardManager manager;
    return manager.canPasteFromPasteboard(pasteboard, kVTLPasteboardMagazineItemsPBoardType)
           || manager.canPasteFromPasteboard(pasteboard, kVTLPasteboardTemplatesPBoardType);
}

bool VTLTemplatesCollectionView::pasteFromPasteboard(VTLPasteboard* pasteboard, VTLError* error)
{
    // These early returns leave the error untouched, so a caller sees false without a reason to
    // show.
    const auto folders = selectedFolders();
    if (!pasteboard || folders.isEmpty())
        return false;
    // With several folders selected, only the first receives the paste.
    const auto folder = folders.first();
    const auto pack = folder->templatePack() ? folder->templatePack() : VTLTemplateManager::sharedManager().defaultTemplatePack();
    if (!pack)
        return false;
    QStringList taken;
    VTLError refused;
    // The folder lists the template only when it belongs to the destination pack. If the default
    // pack stands in for a folder without one, the template is made there but the folder's list
    // stays as it was. Either way it counts as taken.
    const auto list = [&](const QString& identifier) {
        if (folder->shouldStoreRepresentedIdentifiers() && folder->templatePack() == pack)
            folder->appendUniqueRepresentedIdentifier(identifier);
        taken << identifier;
    };
    const auto change = [&] {
        // Pages win when the pasteboard carries both types; the templates are then not read.
        if (pasteboard->hasType(kVTLPasteboardMagazineItemsPBoardType)) {
            QList<VTLModelObjectPtr> objects;
            // A refusal ends the change before anything is taken, so the method returns false with
            // the error set.
            if ((refused = VTLTemplatesReadLiveMagazineItems(pasteboard, objects)); !refused.isNull())
                return;
            // Items that are not pages, and pages that are already templates, are passed over
            // without an error. If nothing else was on the pasteboard, the paste returns false.
            for (const VTLModelObjectPtr& object : std::as_const(objects))
                if (object->isKindOf(VTLPage::staticClass()) && !object->isKindOf(VTLTemplatePage::staticClass()))
                    if (const auto made = VTLTemplatePage::templateFromPage(object, pack))
                        list(made->identifier());
        } else if (pasteboard->hasType(kVTLPasteboardTemplatesPBoardType)) {
            QList<std::shared_ptr<VTLTemplatePage>> templates;
            if ((refused = VTLTemplatesReadLiveTemplates(pasteboard, templates)); !refused.isNull())
                return;
            for (const auto& page : std::as_const(templates)) {
                // A template already in the destination pack is only listed again, not duplicated.
                // One from another pack is copied, and the copy's identifier is the one recorded.
                if (page->document() == pack) {
                    list(page->identifier());
                } else if (const auto copy = VTLTemplatePage::templateFromPage(page, pack)) {
                    list(copy->identifier());
                }
            }
        }
    };
    if (m_list)
        m_list->recordInTreeHistory(change);
    else
        change();
    // Also written on success, where it resets the caller's error to null.
    if (error)
        *error = refused;
    // Nothing was taken, so there is no state to store and the grid stays as it is.
    if (taken.isEmpty())
        return false;
    VTLTemplateManager::sharedManager().saveTemplatesStateToPersistenceStoreInBackground();
    if (m_list)
        m_list->updateArrayControllerContentForSelectedItems();
    // Shown at once (the pack announces its new templates later, from its notifications).
    QList<VTLModelObjectPtr> shown;
    // Read after the list's update, so this starts from whatever the grid shows by then. The new
    // templates are added behind it, and the contains() test keeps one already shown from getting
    // a second cell.
    for (int row = 0; row < count(); ++row)
        if (const auto page = gridTemplateOfCell(item(row)))
            shown << page;
    for (const QString& identifier : std::as_const(taken))
        if (const auto page = pack->templateWithIdentifier(identifier); page && !shown.contains(page))
            shown << page;
    reloadItems(shown);
    // Replaces the selection that reloadItems() restored, so the pasted templates end up selected.
    selectTemplatesWithIdentifiers(taken);
    return true;
}

void VTLTemplatesCollectionView::showError(const VTLError& error)
{
    showWarning(QStringLiteral("templatePasteRefusedAlert"), error, Qt::AutoText);
}

// ---- Menu and keys

QMenu* VTLTemplatesCollectionView::contextMenuForSelection()
{
    // No menu without a live selected template; the caller has to expect null.
    if (selectedTemplates().isEmpty())
        return nullptr;
    // The grid is the menu's parent and deletes it at the latest with itself.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("templateGridContextMenu"));
    // The entries' actions read the selection when they are triggered, while their enabling is
    // settled here, once, as the menu is built.
    QAction* remove = menu->addAction(VTLLocalizedString(QStringLiteral("RemoveAssetsFromFolderContextMenu"), QStringLiteral("AssetsLocalizable")),
                                      this, [this] { removeTemplatesFromSelectedFolders(selectedTemplates()); });
    remove->setData(kVTLTemplatesGridRemoveFromFolderTag);
    remove->setEnabled(validateMenuItem(kVTLTemplatesGridRemoveFromFolderTag));
    QAction* erase = menu->addAction(VTLLocalizedString(QStringLiteral("DeleteAssetsContextMenu"), QStringLiteral("AssetsLocalizable")), this,
                                     [this] { deleteTemplatesWithConfirmation(selectedTemplates()); });
    erase->setData(kVTLTemplatesGridDeleteTag);
    erase->setEnabled(validateMenuItem(kVTLTemplatesGridDeleteTag));
    menu->addSeparator();
    QAction* look = menu->addAction(VTLLocalizedString(QStringLiteral("QuicklookAssetsContextMenu"), QStringLiteral("AssetsLocalizable")),
                                    this, &VTLTemplatesCollectionView::toggleQuickLook);
    look->setData(kVTLTemplatesGridQuickLookTag);
    look->setEnabled(validateMenuItem(kVTLTemplatesGridQuickLookTag));
    return menu;
}

bool VTLTemplatesCollectionView::validateMenuItem(qint64 tag) const
{
    const bool any = !selectedTemplates().isEmpty();
    if (tag == kVTLTemplatesGridDeleteTag || tag == kVTLTemplatesGridQuickLookTag)
        return any;
    // Disabled as soon as one selected folder implies final deletion: there the template can go
    // only through the Delete entry, which asks first. Unknown tags end up disabled.
    if (tag == kVTLTemplatesGridRemoveFromFolderTag)
        return any && !selectedFoldersImplyFinalDeletion();
    return false;
}

void VTLTemplatesCollectionView::pasteFromGeneralPasteboard()
{
    VTLError error;
    // A refused pasteboard is explained in a warning; a paste that simply had nothing to take, or
    // no folder to go to, only beeps.
    if (!pasteFromPasteboard(VTLPasteboard::generalPasteboard().get(), &error)) {
        if (!error.isNull())
            showError(error);
        else
            QApplication::beep();
    }
}

// Repeats of a held space bar go to the base class; otherwise holding the key would open and close
// the panel over and over.
void VTLTemplatesCollectionView::keyPressEvent(QKeyEvent* event)
{
    // The space bar shows Quick Look; the grids' common keys (Delete, copy, paste) otherwise.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        toggleQuickLook();
        return;
    }
    VTLTemplateGridView::keyPressEvent(event);
}

void VTLTemplatesCollectionView::toggleQuickLook()
{
    if (m_quickLook && m_quickLook->isVisible()) {
        m_quickLook->close();
        return;
    }
    const auto templates = selectedTemplates();
    if (templates.isEmpty() || !VTLTemplateManager::sharedManagerExists())
        return;
    const auto page = templates.first();
    // The panel deletes itself on closing and the QPointer then turns null, so the next use builds
    // a new one.
    if (!m_quickLook) {
        auto* panel = new QLabel(nullptr, Qt::Tool);
        panel->setObjectName(QStringLiteral("templateQuickLookPanel"));
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setAlignment(Qt::AlignCenter);
        panel->setMinimumSize(480, 360);
        panel->setStyleSheet(QStringLiteral("background: #3a3a3a; color: white;"));
        // The panel is a window of its own without a parent, so nothing else would remove it when
        // the grid is destroyed.
        connect(this, &QObject::destroyed, panel, &QObject::deleteLater);
        m_quickLook = panel;
    }
    // The cast holds because m_quickLook is set only above, and to a QLabel.
    auto* panel = static_cast<QLabel*>(m_quickLook.data());
    panel->setWindowTitle(page->title());
    // Clears the previous template's picture, which would otherwise stand under the new title
    // until the next preview is loaded.
    panel->setPixmap({});
    // The previews are the manager's cache, never a pack's content (packs travel as files).
    const QUrl cache = QUrl::fromLocalFile(QDir(VTLTemplateManager::sharedManager().templateManagerDataBaseURL().toLocalFile())
                                               .filePath(QStringLiteral("QuicklookCache")));
    // May run long after this method, so it holds the panel weakly. A closed panel, a URL that is
    // not a local file or an unreadable image all end without effect. The picture is fitted to the
    // panel's size at that moment.
    const auto show = [panel = QPointer<QLabel>(panel)](const QUrl& url) {
        QImage image;
        if (panel && url.isLocalFile() && image.load(url.toLocalFile()))
            panel->setPixmap(QPixmap::fromImage(image.scaled(panel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    const auto item = VTLTemplatePreviewItemForTemplate(page, cache);
    if (item) {
        // A preview file already at hand is shown at once; otherwise the delegate shows it when
        // its URL is reported.
        if (!item->previewItemURL().isEmpty())
            show(item->previewItemURL());
        else
            item->setDelegate([show](VTLTemplatePreviewItem&, const QUrl& url) { show(url); });
    }
    m_previewItem = item;
    panel->show();
    panel->raise();
}

// ---- Dragging out and in

QStringList VTLTemplatesCollectionView::mimeTypes() const
{
    // Replaces the list widget's own row format, so that drags carry templates and not cells.
    return {kVTLPasteboardPrivateMimePrefix + kVTLPasteboardTemplatesPBoardType};
}

// Cells whose template no longer exists are left out of the drag.
QMimeData* VTLTemplatesCollectionView::mimeData(const QList<QListWidgetItem*> items) const
{
    QList<VTLModelObjectPtr> templates;
    for (const QListWidgetItem* cell : items)
        if (const auto page = gridTemplateOfCell(cell))
            templates << page;
    return mimeDataForDragOf(templates, kVTLPasteboardTemplatesPBoardType);
}

QString VTLTemplatesCollectionView::dropHighlightTextForNumberOfTemplates(int number)
{
    return number == 1 ? gridText(QStringLiteral("TemplateGridDropTextSingular"))
                       : VTLLocalizedFormat(QStringLiteral("TemplateGridDropTextPluralFmt"), QStringLiteral("TemplatesLocalizable"),
                                            {QString::number(number)});
}

// Decides from the classes and identifiers on the pasteboard, without resolving any page. It is
// all or nothing: three pages together with one item of another class give 0.
int VTLTemplatesCollectionView::acceptablePagesInDrag(const QMimeData* data) const
{
    if (!data)
        return 0;
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithMimeData(data);
    const VTLModelObjectsPBoardManager manager;
    if (!pasteboard || !manager.canPasteFromPasteboard(pasteboard.get(), kVTLPasteboardMagazineItemsPBoardType))
        return 0;
    const auto classes = manager.readModelClassesFromPasteboard(pasteboard.get(), {kVTLPasteboardMagazineItemsPBoardType});
    // The separate test for an empty list is needed because all_of is true for one.
    if (classes.isEmpty() || !std::all_of(classes.cbegin(), classes.cend(), [](const VTLKeyValueClass* cls) {
            return cls->isSubclassOf(&VTLPage::staticClass());
        }))
        return 0;
    // This is the number announced over the grid. Whether the pages are live is settled only at
    // the drop, so fewer may be taken.
    return int(manager.readModelIdentifiersFromPasteboard(pasteboard.get(), {kVTLPasteboardMagazineItemsPBoardType}).size());
}

void VTLTemplatesCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    // Its own templates dragged about the grid are refused: it has no order to change.
    const int pages = event->source() == this ? 0 : acceptablePagesInDrag(event->mimeData());
    if (pages <= 0) {
        event->ignore();
        return;
    }
    // The text doubles as the sign that this drag was accepted: dragMoveEvent() and paintEvent()
    // both go by whether it is empty.
    m_dropText = dropHighlightTextForNumberOfTemplates(pages);
    viewport()->update();
    // Forced to a copy whatever the source proposes, since the pages stay in their project.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VTLTemplatesCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    // Relies on the verdict of dragEnterEvent() and does not read the pasteboard again for each
    // mouse movement.
    if (event->source() == this || m_dropText.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VTLTemplatesCollectionView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropText.clear();
    viewport()->update();
    QListWidget::dragLeaveEvent(event);
}

void VTLTemplatesCollectionView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, before any of the
    // returns below.
    m_dropText.clear();
    viewport()->update();
    if (event->source() == this || acceptablePagesInDrag(event->mimeData()) <= 0) {
        event->ignore();
        return;
    }
    VTLError error;
    const bool taken = pasteFromPasteboard(VTLPasteboard::pasteboardWithMimeData(event->mimeData()).get(), &error);
    // Refused content is named in a warning; a drop that took nothing for another reason is only
    // ignored.
    if (!error.isNull())
        showError(error);
    event->setDropAction(Qt::CopyAction);
    taken ? event->accept() : event->ignore();
}

void VTLTemplatesCollectionView::paintEvent(QPaintEvent* event)
{
    // The cells are painted first so that the highlight lies on top of them.
    QListWidget::paintEvent(event);
    if (m_dropText.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 3 pixel frame inside the viewport: 400 by 300 gives a rectangle of 388
    // by 288 starting at (6, 6).
    const QRectF area = QRectF(viewport()->rect()).adjusted(6, 6, -6, -6);
    painter.setPen(QPen(QColor(60, 120, 220), 3));
    painter.setBrush(QColor(60, 120, 220, 30));
    painter.drawRoundedRect(area, 8, 8);
    painter.setPen(QColor(40, 80, 160));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_dropText);
}
