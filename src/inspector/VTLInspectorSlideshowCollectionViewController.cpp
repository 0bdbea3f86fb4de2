/*
 * Shows the images of one slideshow box as numbered rows and carries selecting, reordering,
 * deleting and dropping back to the box. setSlideshowBox observes the box and queues load(), which
 * turns its assets into row maps; the list makes a view from each map. Reorder, delete and asset
 * drops change the box inside one labelled undo step and then load again; file drops do so when
 * their import ends. While m_settingUp or m_settingIndex is set, observers and selection signals
 * ignore changes, as they come from this code.
 */
#include "inspector/VTLInspectorSlideshowCollectionViewController.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetPasteboardChecks.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentSlideShowBox.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextAsset.h"
#include "ui/VTLDraggingInfo.h"
#include "ui/VTLFullViewOverlayProgressView.h"
#include "ui/VTLTrackingOverlayWindows.h"
#include "ui/VTLLayerImageView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

const QString kVTLSlideshowRowImageKey = QStringLiteral("image");
const QString kVTLSlideshowRowCaptionKey = QStringLiteral("caption");
const QString kVTLSlideshowRowPositionKey = QStringLiteral("position");

namespace {

constexpr QSize kSlideshowOverlayPanelSize(270, 185);

// The row's position makes rows of an image shown twice distinct, and numbers the row.
QVariantMap slideshowRow(const VTLImageTextAssetContainer& container, int position)
{
    // The map holds identifiers, not objects. A container without an image or caption gives an
    // empty string, so the later look-up in the collection starts from nothing. The position
    // counts from 0.
    return {{kVTLSlideshowRowImageKey, container.imageAsset ? container.imageAsset->identifier() : QString()},
            {kVTLSlideshowRowCaptionKey, container.textAsset ? container.textAsset->identifier() : QString()},
            {kVTLSlideshowRowPositionKey, position}};
}

QString slideshowUndoLabel(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("UndoLocalizable"));
}

// Runs the change as one step of the box's project, labelled.
void recordSlideshowStep(const std::shared_ptr<VTLContentSlideShowBox>& box, const QString& label, const std::function<void()>& change)
{
    const auto project = box ? std::dynamic_pointer_cast<VTLMagazineDocument>(box->document()) : nullptr;
    const VTLChangeStreamPtr stream = project ? project->changeStream() : nullptr;
    // A box outside a project, or in one without a change stream, still gets its change, only
    // without an undo step.
    if (!stream) {
        change();
        return;
    }
    // The change runs between the lock and the unlock, within the default action begun here, so
    // that operations appended by recordBoxValueInStep land in this step.
    VTLChangeStream::lockCurrentChangeStream(stream);
    stream->beginDefaultActionWithLabel(label);
    change();
    stream->updateDefaultActionWithLabel(label);
    VTLChangeStream::unlockCurrentChangeStream();
}

// Keeps a change of the box's `key` with the open step, so that undo puts `before` back.
void recordBoxValueInStep(const std::shared_ptr<VTLContentSlideShowBox>& box, const QString& key, const QVariant& before,
                          const QVariant& after)
{
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(box->document());
    const VTLChangeStreamPtr stream = project ? project->changeStream() : nullptr;
    const VTLModelObjectPathPtr path = box->modelObjectPath();
    // The caller has already changed the value, so returning here leaves the change in place and
    // only keeps it out of undo.
    if (!stream || !path || !VTLChangeStream::isUndoRegistrationGloballyEnabled())
        return;
    // Appends to the action that is open now, which is why the callers run inside the change given
    // to recordSlideshowStep.
    stream->appendOperationToDefaultAction(std::make_shared<VTLChangeActionChangeValueOperation>(*path, project, key, before, after));
}

// The box's images as a value step (kept with the step, so that undo puts the order back).
void recordAssignedIdentifiers(const std::shared_ptr<VTLContentSlideShowBox>& box, const QStringList& before)
{
    // Has to be called after the change: the new order is read from the box here, while the caller
    // must have read `before` earlier.
    recordBoxValueInStep(box, kVTLContentElementAssignedAssetIdentifiersKey, before, box->assignedAssetIdentifiers());
}

// Makes `identifier` the box's current image through its key (observers hear of it) and keeps
// the change with the step, so that undo puts the earlier current image back.
void setCurrentImageInStep(const std::shared_ptr<VTLContentSlideShowBox>& box, const QString& identifier)
{
    // Read before setValue, because it is the value undo puts back. An empty or unchanged
    // identifier leaves the step without an entry that does nothing.
    const QString before = box->slideShowCurrentImageIdentifier();
    if (identifier.isEmpty() || identifier == before)
        return;
    box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, identifier);
    recordBoxValueInStep(box, kVTLContentSlideShowBoxCurrentImageIdentifierKey, before, identifier);
}

} // namespace

// ---- Row

VTLSlideshowThumbnailCollectionViewItem::VTLSlideshowThumbnailCollectionViewItem()
    : m_selectionBackgroundColor(VTLColor::userSelectionColor().toQColor()),
      m_selectionTextColor(VTLColor::userSelectionTextColor().toQColor())
{
}

// Builds the row with the caption taking the free width and the thumbnail at its right. Picture,
// caption and colours may have been set before there was a view; the setters stored them and they
// are put in here.
QWidget* VTLSlideshowThumbnailCollectionViewItem::loadView()
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    // Its own ground: the list's viewport draws on its base colour, which a row would inherit.
    view->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(6, 4, 6, 4);
    m_thumbnailView = new VTLSimpleCAImageView(view);
    m_thumbnailView->setObjectName(QStringLiteral("imageThumbnailView"));
    m_thumbnailView->setFixedSize(64, 46);
    m_thumbnailView->setImage(m_thumbnail);
    m_captionField = new QLabel(view);
    m_captionField->setObjectName(QStringLiteral("captionTextField"));
    m_captionField->setTextFormat(Qt::PlainText);
    row->addWidget(m_captionField, 1);
    row->addWidget(m_thumbnailView);
    // The new widget is passed directly, since applyLook() goes through view(), which cannot know
    // this widget until it has been returned.
    applyLookTo(view);
    return view;
}

void VTLSlideshowThumbnailCollectionViewItem::setCaption(const QString& caption)
{
    QString text = caption;
    // Takes off at most one line break and then at most one space: "\n Title" becomes "Title",
    // while a caption that starts with two spaces keeps one of them.
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    if (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    m_caption = text;
    // Blanks and line breaks aside, as the default text may be laid out anew.
    const auto bare = [](QString value) { return value.remove(QRegularExpression(QStringLiteral("\\s"))); };
    // The default text is prepared once and kept for the life of the program. If it is empty
    // nothing counts as default, so an empty caption is not taken for it.
    static const QString defaultCaption = bare(VTLTextAsset::defaultString());
    m_defaultCaption = !defaultCaption.isEmpty() && bare(text) == defaultCaption;
    applyLook();
}

void VTLSlideshowThumbnailCollectionViewItem::setItemIndex(quint64 index)
{
    m_itemIndex = index;
    applyLook();
}

void VTLSlideshowThumbnailCollectionViewItem::setSelected(bool selected)
{
    // The base class goes first, because applyLook() asks isSelected() for the colours.
    VTLCollectionViewItem::setSelected(selected);
    applyLook();
}

void VTLSlideshowThumbnailCollectionViewItem::setThumbnailImage(const QImage& image)
{
    // Kept as well as shown: a picture that arrives before the view is made is put in by
    // loadView().
    m_thumbnail = image;
    if (m_thumbnailView)
        m_thumbnailView->setImage(image);
}

QRectF VTLSlideshowThumbnailCollectionViewItem::draggableRect() const
{
    // The whole row can be dragged. The cast is needed to reach view() from a const method; a row
    // whose view is not loaded answers with an empty rectangle instead of building one.
    return isViewLoaded() ? QRectF(const_cast<VTLSlideshowThumbnailCollectionViewItem*>(this)->view()->rect()) : QRectF();
}

void VTLSlideshowThumbnailCollectionViewItem::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    applyLook();
}

QString VTLSlideshowThumbnailCollectionViewItem::shownText() const
{
    // Index 3 with the caption "A\nB" gives "3   A B": simplified() turns line breaks and runs of
    // blanks into single spaces, so the row stays on one line. The caption is filled in last, so a
    // "%1" typed in it stays as it is.
    return QStringLiteral("%1   %2").arg(m_itemIndex).arg(m_caption.simplified());
}

QColor VTLSlideshowThumbnailCollectionViewItem::shownTextColor() const
{
    // Selection is tested first, so a default caption is grey only while its row is not selected.
    if (isSelected())
        return m_selectionTextColor;
    return m_defaultCaption ? QColor(Qt::gray) : m_textColor;
}

void VTLSlideshowThumbnailCollectionViewItem::applyLook()
{
    if (isViewLoaded())
        applyLookTo(view());
}

void VTLSlideshowThumbnailCollectionViewItem::applyLookTo(QWidget* row)
{
    // Starts from the row's own palette, so that roles other than these two stay as they are. The
    // caption label takes its text colour from the row by palette inheritance.
    QPalette palette = row->palette();
    palette.setColor(QPalette::Window, isSelected() ? m_selectionBackgroundColor : m_backgroundColor);
    palette.setColor(QPalette::WindowText, shownTextColor());
    row->setPalette(palette);
    if (m_captionField)
        m_captionField->setText(shownText());
}

// ---- List

VTLCollectionViewInspectorSlideshowView::VTLCollectionViewInspectorSlideshowView(QWidget* parent) : VTLCollectionView(parent)
{
    // The list layout is chosen first, because the row height on the next line is set on that
    // layout.
    setListLayout();
    listLayout()->setRowHeight(kRowHeight);
    setItemPrototype(new VTLSlideshowThumbnailCollectionViewItem);
}

std::shared_ptr<VTLAssetRenderingManager> VTLCollectionViewInspectorSlideshowView::renderingManager()
{
    // Made for the first row; its disk cache in a folder of the list's own.
    if (!m_renderer) {
        // QTemporaryDir removes the folder with its contents when it is destroyed. If the folder
        // could not be made, the manager keeps whatever cache place it has by itself.
        m_cacheFolder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vantolo-slideshow-XXXXXX")));
        m_renderer = std::make_shared<VTLAssetRenderingManager>();
        if (m_cacheFolder->isValid())
            m_renderer->setCacheDirectoryURL(QUrl::fromLocalFile(m_cacheFolder->path()));
    }
    return m_renderer;
}

VTLCollectionViewInspectorSlideshowView::~VTLCollectionViewInspectorSlideshowView()
{
    // The manager goes before its folder, so that nothing writes into it afterwards.
    m_renderer.reset();
}

QString VTLCollectionViewInspectorSlideshowView::draggingPasteboardType() const
{
    return kVTLPasteboardAssetsPBoardType;
}

QStringList VTLCollectionViewInspectorSlideshowView::registeredDraggingTargetTypes() const
{
    // Files from outside and images of a project. The controller looks for the assets type first
    // and treats the rest as files.
    return {QStringLiteral("public.file-url"), kVTLPasteboardAssetsPBoardType};
}

VTLCollectionViewItem* VTLCollectionViewInspectorSlideshowView::newItemForRepresentedObject(const QVariant& object)
{
    auto* item = new VTLSlideshowThumbnailCollectionViewItem;
    item->setRepresentedObject(object);
    const QVariantMap row = object.toMap();
    item->setItemIndex(quint64(row.value(kVTLSlideshowRowPositionKey).toLongLong() + 1));
    // Every other row on a light grey ground.
    if (row.value(kVTLSlideshowRowPositionKey).toLongLong() % 2 == 0)
        item->setBackgroundColor(QColor::fromRgbF(0.965, 0.969, 0.976));
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
    // Without the project's collection the row still appears with its number and ground, but
    // without caption and picture.
    if (!collection)
        return item;
    if (const auto text = std::dynamic_pointer_cast<VTLContentTextAsset>(collection->assetForIdentifier(row.value(kVTLSlideshowRowCaptionKey).toString())))
        item->setCaption(text->textContent());
    const auto image = std::dynamic_pointer_cast<VTLAsset>(collection->assetForIdentifier(row.value(kVTLSlideshowRowImageKey).toString()));
    if (image) {
        // The picture may come after the list has dropped this item, hence the guarded pointer,
        // which is tested on the application's thread. The automatic connection runs the call at
        // once when already on that thread and queues it otherwise.
        QPointer<VTLSlideshowThumbnailCollectionViewItem> guarded(item);
        renderingManager()->renderAsset(image, [guarded](const QImage& picture, quint64) {
            QMetaObject::invokeMethod(qApp, [guarded, picture] {
                if (guarded)
                    guarded->setThumbnailImage(picture);
            }, Qt::AutoConnection);
        });
    }
    return item;
}

void VTLCollectionViewInspectorSlideshowView::keyPressEvent(QKeyEvent* event)
{
    // Both keys are taken here and only announced; the controller's deleteSelectedRows() does the
    // work, as the list does not know the box.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit deleteKeyPressed();
        return;
    }
    VTLCollectionView::keyPressEvent(event);
}

// ---- Controller

VTLInspectorSlideshowCollectionViewController::VTLInspectorSlideshowCollectionViewController(
    const std::shared_ptr<VTLInspectorManager>& manager, QObject* parent)
    : QObject(parent), m_manager(manager)
{
    QPointer<VTLInspectorSlideshowCollectionViewController> self(this);
    // With a manager this observation is the first in m_observations. load() and the close handler
    // rely on that: they cut the vector to one element to drop the collection's count and keep
    // this entry.
    if (manager)
        m_observations.push_back(std::make_unique<VTLKeyValueObservation>(
            manager->observe(kVTLContentElementAssignedAssetIdentifiersKey, [self](const VTLKeyValueChange& change) {
                if (self)
                    self->assignedAssetsChanged(change.newValue.isValid());
            })));
    // Registered without a sender, so it hears of other projects closing too; the comparison picks
    // the one that load() stored in m_document.
    m_tokens.push_back(std::make_unique<VTLObserverToken>(VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentWillCloseNotification, nullptr, [self](const VTLNotification& notification) {
            if (self && notification.object == static_cast<const void*>(self->m_document.lock().get()))
                self->m_observations.resize(self->m_observations.empty() ? 0 : 1);  // the collection's count goes
        })));
}

VTLInspectorSlideshowCollectionViewController::~VTLInspectorSlideshowCollectionViewController()
{
    // The list can outlive this controller and was given a plain pointer to it as delegate, so
    // that pointer has to be taken back.
    if (m_list)
        m_list->setDraggingDelegate(nullptr);
    // endOverlay() moves the current overlay among the finished ones, so it has to run before they
    // are cleared.
    endOverlay();
    deleteFinishedOverlays();
}

void VTLInspectorSlideshowCollectionViewController::setView(VTLCollectionViewInspectorSlideshowView* list)
{
    // The former list must let go of this controller before m_list forgets it, as nothing else
    // here could reach that list later.
    if (m_list)
        m_list->setDraggingDelegate(nullptr);
    m_list = list;
    if (!list)
        return;
    list->setAllowsMultipleSelection(true);
    list->setAvoidEmptySelection(true);
    list->setDeselectAllElementsOnClickWithoutItemHit(false);
    list->setItemsOrderChangeableByDragAndDrop(true);
    list->setShowsDropTargetView(true);
    list->setRenderDraggedImageFromThumbnailImageViewIfPossible(false);
    list->setDraggingDelegate(this);
    connect(list, &VTLCollectionView::selectionIndexesChanged, this, &VTLInspectorSlideshowCollectionViewController::selectionChanged);
    connect(list, &VTLCollectionView::contentReordered, this,
            [this](const VTLCollectionIndexSet& dragged, qint64, const QVariantList& rows) { rowsWereReordered(rows, dragged); });
    connect(list, &VTLCollectionViewInspectorSlideshowView::deleteKeyPressed, this,
            &VTLInspectorSlideshowCollectionViewController::deleteSelectedRows);
    // Returns at once when no box is set, and the load queued by setSlideshowBox does the same
    // when there is no list, so the two setters may come in either order.
    load();
}

void VTLInspectorSlideshowCollectionViewController::setSlideshowBox(const std::shared_ptr<VTLContentSlideShowBox>& box)
{
    // Stored before observeBox(), which reads it. Clearing the selection afterwards does not touch
    // the new box, since selectionChanged ignores an empty selection.
    m_box = box;
    observeBox();
    if (m_list)
        m_list->clearSelection();
    if (!box) {
        // Cancels a load that is already queued: its timer will find the flag down.
        m_loadPending = false;
        if (m_list)
            m_list->setContent({});
        return;
    }
    // Several calls in one event turn lead to one load. Box A followed by box B queues a single
    // timer, and load() reads m_box only when it runs, so it shows B.
    if (m_loadPending)
        return;
    m_loadPending = true;
    QTimer::singleShot(0, this, [this] {
        // A load() called directly in the meantime has taken the flag down, and the rows are not
        // built a second time.
        if (m_loadPending)
            load();
    });
}

void VTLInspectorSlideshowCollectionViewController::observeBox()
{
    // Ends the observations of the previous box before new ones are added; with no box it stays at
    // that.
    m_boxObservations.clear();
    const auto box = m_box.lock();
    if (!box)
        return;
    QPointer<VTLInspectorSlideshowCollectionViewController> self(this);
    m_boxObservations.push_back(std::make_unique<VTLKeyValueObservation>(
        box->observe(kVTLContentSlideShowBoxCurrentImageIdentifierKey, [self](const VTLKeyValueChange&) {
            if (self)
                self->currentImageChanged();
        })));
    // Images changed on the box itself (an undo or redo of the list's own steps): the rows follow,
    // once per event turn.
    m_boxObservations.push_back(std::make_unique<VTLKeyValueObservation>(
        box->observe(kVTLContentElementAssignedAssetIdentifiersKey, [self](const VTLKeyValueChange&) {
            // Skips changes made by this controller itself, those a queued load will pick up
            // anyway, and those during a file import, whose finish loads the list.
            if (!self || self->m_settingUp || self->m_settingIndex || self->m_loadPending || self->m_runningImports > 0)
                return;
            self->m_loadPending = true;
            QTimer::singleShot(0, self, [self] {
                if (self && self->m_loadPending)
                    self->load();
            });
        })));
}

// The identifiers as the list shows them, which can lag behind the box until the next load. A row
// without an image keeps an empty entry, so a row index is valid for the result too.
QStringList VTLInspectorSlideshowCollectionViewController::rowImageIdentifiers() const
{
    QStringList identifiers;
    if (m_list)
        for (const QVariant& row : m_list->content())
            identifiers << row.toMap().value(kVTLSlideshowRowImageKey).toString();
    return identifiers;
}

void VTLInspectorSlideshowCollectionViewController::load()
{
    // Taken down before the early return, so that a load without a box or list does not block
    // later requests.
    m_loadPending = false;
    const auto box = m_box.lock();
    if (!box || !m_list)
        return;
    // From here on the box and the list are changed by code: the flag keeps selectionChanged and
    // currentImageChanged from taking that for the user's doing. The rollback restores the former
    // value at the end of the method.
    QScopedValueRollback<bool> guard(m_settingUp, true);
    const QStringList assigned = box->assignedAssetIdentifiers();
    qint64 index = 0;
    if (!assigned.isEmpty()) {
        // With images a, b, c and b current the index is 1. If the current image is none of them,
        // the look-up gives -1, a becomes current and the index is 0.
        index = assigned.indexOf(box->slideShowCurrentImageIdentifier());
        if (index < 0) {
            // A current image that is not among the images: the first one is.
            box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, assigned.first());
            index = 0;
        }
    }
    QVariantList rows;
    // When the box answers no, the list stays empty even if images are assigned, and the selection
    // at the end is skipped.
    if (box->hasAnyAssetExceptDefaultAsset())
        for (const VTLImageTextAssetContainer& container : box->slideshowAssets())
            rows << slideshowRow(container, int(rows.size()));
    const auto document = std::dynamic_pointer_cast<VTLDocument>(box->document());
    // The count is observed anew only when the project differs from the last one; loading another
    // box of the same project keeps the observation.
    if (document != m_document.lock()) {
        // Follow the import count of this project's assets only.
        m_observations.resize(m_observations.empty() ? 0 : 1);
        m_document = document;
        const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
        if (collection) {
            QPointer<VTLInspectorSlideshowCollectionViewController> self(this);
            // Weak, so that a callback stored with the collection's observation does not keep the
            // collection alive.
            std::weak_ptr<VTLAssetCollection> weakCollection = collection;
            m_observations.push_back(std::make_unique<VTLKeyValueObservation>(
                collection->observe(kVTLAssetCollectionNumImportingAssetsKey, [self, weakCollection](const VTLKeyValueChange&) {
                    const auto alive = weakCollection.lock();
                    const int count = alive ? alive->numImportingAssets() : 0;
                    // The count may change on another thread. The number is then read there and
                    // handed to the main thread in a queued call, where self is tested and the
                    // overlay is touched.
                    if (QThread::currentThread() == qApp->thread()) {
                        if (self)
                            self->updateImportingAssetsCount(count);
                        return;
                    }
                    QMetaObject::invokeMethod(qApp, [self, count] {
                        if (self)
                            self->updateImportingAssetsCount(count);
                    }, Qt::QueuedConnection);
                })));
        }
    }
    // The document goes in before the rows, because newItemForRepresentedObject looks up captions
    // and images through it.
    m_list->setDocument(document);
    m_list->setContent(rows);
    m_list->reloadDataImmediately();
    // The index was counted in the box's assigned images, so it fits only as long as the rows come
    // in that same order.
    if (!rows.isEmpty())
        m_list->setSelectionIndexes({index});
}

void VTLInspectorSlideshowCollectionViewController::currentImageChanged()
{
    const auto box = m_box.lock();
    if (m_settingUp || m_settingIndex || !box || !m_list)
        return;
    const qint64 index = box->assignedAssetIdentifiers().indexOf(box->slideShowCurrentImageIdentifier());
    // The box can be ahead of the list, for instance while a load is still queued. An index
    // without a row is passed over here, and that load selects the right row.
    if (index < 0 || index >= m_list->content().size())
        return;
    // Keeps the selection made here from coming back through selectionChanged as an edit of the
    // current image.
    QScopedValueRollback<bool> guard(m_settingIndex, true);
    m_list->setSelectionIndexes({index});
}

void VTLInspectorSlideshowCollectionViewController::assignedAssetsChanged(bool present)
{
    if (m_settingUp || m_settingIndex)
        return;
    // The manager's key has no value any more: an overlay still shown is ended, and the rows are
    // left to setSlideshowBox.
    if (!present) {
        endOverlay();
        return;
    }
    // While files are imported the import's end loads the list.
    if (m_numImportingAssets.load() == 0 && m_runningImports == 0)
        load();
}

void VTLInspectorSlideshowCollectionViewController::selectionChanged(const VTLCollectionIndexSet& selection)
{
    const auto box = m_box.lock();
    if (m_settingUp || m_settingIndex || !box || selection.empty())
        return;
    const QStringList rows = rowImageIdentifiers();
    // Only a single selected row makes its image current. With two or more selected, say for
    // deletion, the current image stays.
    if (selection.size() == 1 && *selection.begin() < rows.size()) {
        const QString identifier = rows.at(int(*selection.begin()));
        if (identifier != box->slideShowCurrentImageIdentifier()) {
            // The new value reaches currentImageChanged() through the box's observer; the flag
            // keeps it from selecting the row again. A box the manager has not bound for its
            // project gets the value directly.
            QScopedValueRollback<bool> guard(m_settingIndex, true);
            // Through the manager: one step like any inspector edit.
            if (const auto manager = m_manager.lock(); manager && manager->boundModelsForDocument(box->document()).contains(box))
                manager->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, identifier);
            else
                box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, identifier);
        }
    }
}

void VTLInspectorSlideshowCollectionViewController::rowsWereReordered(const QVariantList& rows, const VTLCollectionIndexSet& dragged)
{
    const auto box = m_box.lock();
    const auto collection = box ? std::dynamic_pointer_cast<VTLAssetCollection>(m_document.lock() ? m_document.lock()->assetCollection() : nullptr)
                                : nullptr;
    if (!box || !collection)
        return;
    // The rows arrive in their new order while the box still has the old one, so the images are
    // collected from the rows.
    QList<VTLModelObjectPtr> images;
    for (const QVariant& row : rows)
        if (const VTLModelObjectPtr image = collection->assetForIdentifier(row.toMap().value(kVTLSlideshowRowImageKey).toString()))
            images << image;
    const QStringList before = box->assignedAssetIdentifiers();
    // An unchanged order makes no undo step. A different number means that some row's image was
    // not found, and replacing the list then would take images out of the box.
    if (VTLModelObjectIdentifiers(images) == before || images.size() != before.size())
        return;
    {
        // The indexes in `dragged` count in the order before the move, hence the look-up in
        // `before`: with a, b, c and row 0 dragged to the end, `moved` is a. With several rows
        // dragged it stays empty and the current image is left alone.
        QScopedValueRollback<bool> guard(m_settingUp, true);
        // The list selects the dragged row after the move: its image becomes current within this
        // step, not as a step of its own after it (one undo takes the whole drag back).
        const QString moved = dragged.size() == 1 && *dragged.begin() >= 0 && *dragged.begin() < before.size()
                                  ? before.at(int(*dragged.begin()))
                                  : QString();
        // The order inside the step matters: recordAssignedIdentifiers reads the new order from
        // the box, so the assets are replaced first.
        recordSlideshowStep(box, slideshowUndoLabel(QStringLiteral("undoReorderSlideshowImages")), [&] {
            box->replaceAssignedAssets(images, false);
            recordAssignedIdentifiers(box, before);
            setCurrentImageInStep(box, moved);
        });
    }
    // The rows are numbered anew.
    QTimer::singleShot(0, this, [this] { load(); });
}

void VTLInspectorSlideshowCollectionViewController::deleteSelectedRows()
{
    const auto box = m_box.lock();
    if (!box || !m_list || m_list->selectionIndexes().empty())
        return;
    // Copied, because the first selected index is still needed for the neighbour, and load() sets
    // a new selection.
    const VTLCollectionIndexSet selection = m_list->selectionIndexes();
    const QList<VTLModelObjectPtr> assigned = box->assignedAssets();
    QList<VTLModelObjectPtr> removed;
    QStringList remaining;
    for (qint64 index = 0; index < assigned.size(); ++index) {
        // Row indexes are applied to the box's assigned assets, which relies on rows and assets
        // having the same order. An asset that is null and not selected goes into neither list.
        if (selection.count(index))
            removed << assigned.at(int(index));
        else if (assigned.at(int(index)))
            remaining << assigned.at(int(index))->identifier();
    }
    // The row at the first removed one's place, else the new last, becomes current. It is made
    // current through its key before the removal: the box's own choice of a neighbour tells no
    // observer, so the inspector and its preview would keep showing the removed image.
    const qint64 next = std::clamp<qint64>(*selection.begin(), 0, std::max<qint64>(remaining.size() - 1, 0));
    // With a, b, c, d and rows 1 and 2 removed, a and d remain and place 1 makes d current. With
    // only row 3 removed, place 3 is cut to 2, which is c. With nothing left the identifier is
    // empty and setCurrentImageInStep does nothing.
    const QString current = remaining.isEmpty() ? QString() : remaining.at(int(next));
    {
        // Each unassignment changes the box's images; the flag holds back a reload for every one
        // of them until the single load() below.
        QScopedValueRollback<bool> guard(m_settingUp, true);
        recordSlideshowStep(box, slideshowUndoLabel(QStringLiteral("undoRemoveSlideshowImages")), [&] {
            setCurrentImageInStep(box, current);
            for (const VTLModelObjectPtr& asset : removed)
                box->unassignAssetRemoveViewport(asset, true);
        });
    }
    load();
    if (m_list->content().size() > 0) {
        // The new current image was already set within the step, so selecting its row must not set
        // it again as a step of its own.
        QScopedValueRollback<bool> guard(m_settingIndex, true);
        m_list->setSelectionIndexes({std::min<qint64>(next, m_list->content().size() - 1)});
    }
}

bool VTLInspectorSlideshowCollectionViewController::collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView*,
                                                                                                  const VTLCollectionIndexSet& indexes,
                                                                                                  VTLPasteboard* pasteboard)
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
    const QStringList rows = rowImageIdentifiers();
    if (!collection || !pasteboard)
        return false;
    // Indexes without a row and images no longer in the collection are left out; the others are
    // written in the order of the index set.
    QList<VTLModelObjectPtr> images;
    for (qint64 index : indexes)
        if (index >= 0 && index < rows.size())
            if (const VTLModelObjectPtr image = collection->assetForIdentifier(rows.at(int(index))))
                images << image;
    VTLModelObjectsPBoardManager().writeModelItems(images, pasteboard, kVTLPasteboardAssetsPBoardType);
    return true;
}

// Answers Move for the list's own images, Copy for images or files to be added and Ignore for what
// it refuses. On the way it turns the proposed index into a place to insert at, from 0 to the
// number of rows.
Qt::DropAction VTLInspectorSlideshowCollectionViewController::collectionViewValidateDrop(VTLCollectionView* view, VTLDraggingInfo* info,
                                                                                        qint64* proposedIndex,
                                                                                        VTLCollectionViewDropOperation*)
{
    const auto box = m_box.lock();
    // The list's own drag names the list, its viewport or a row as its source.
    bool fromList = !info;
    for (const QObject* source = info ? info->draggingSource() : nullptr; source && view && !fromList; source = source->parent())
        fromList = source == view;
    if (!info)
        return Qt::MoveAction;  // the end of the list's own reorder
    if (!box)
        return Qt::IgnoreAction;
    if (proposedIndex) {
        const qint64 rows = m_list ? m_list->content().size() : 0;
        // With three rows, an index of -1 or 7 becomes 3, the end of the list. With the pointer in
        // the lower half of row 1 the place becomes 2, in the upper half it stays 1.
        if (*proposedIndex < 0 || *proposedIndex > rows) {
            *proposedIndex = rows;
        } else if (m_list && *proposedIndex < rows) {
            // Below the middle of the row under the pointer: after that row.
            const QRectF frame = m_list->rectForItemAtIndexPath({0, *proposedIndex});
            const QPointF window = info->draggingLocation();
            const QWidget* destination = info->draggingDestinationWindow();
            // The drag location belongs to the destination's window, so it is mapped to the
            // viewport and then to the document, where the row's frame can be compared with it.
            // mapFrom needs that window to be an ancestor of the viewport.
            const QPointF local = destination ? m_list->viewport()->mapFrom(destination->window(), window.toPoint()) : window;
            if (m_list->documentPointFromViewport(local).y() > frame.center().y())
                *proposedIndex += 1;
        }
    }
    const VTLPasteboardPtr pasteboard = info->draggingPasteboard();
    if (!pasteboard)
        return Qt::IgnoreAction;
    if (pasteboard->types().contains(kVTLPasteboardAssetsPBoardType)) {
        QList<VTLAssetPtr> assets;
        // The call returns an error; anything but a null one means that the assets could not be
        // read.
        if (!VTLAssetPasteboardReadAssets(pasteboard.get(), &assets).isNull())
            return Qt::IgnoreAction;
        const QStringList assigned = box->assignedAssetIdentifiers();
        const QStringList rows = rowImageIdentifiers();
        // `all` tells whether each dragged image belongs to the box, `shown` whether at least one
        // has a row. From another source a single image already shown refuses the whole drop,
        // while the list's own drag may contain them.
        bool all = true, shown = false;
        for (const VTLAssetPtr& asset : assets) {
            all = all && assigned.contains(asset->identifier());
            shown = shown || rows.contains(asset->identifier());
        }
        if (shown && !fromList)
            return Qt::IgnoreAction;  // those images are in the slideshow already
        return all && fromList ? Qt::MoveAction : Qt::CopyAction;
    }
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
    // The caller owns the returned data, so it is held here until the method ends.
    std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
    if (!collection || !data || !data->hasUrls() || data->urls().isEmpty())
        return Qt::IgnoreAction;
    VTLAssetImportingManager importing(collection);
    for (const QUrl& url : data->urls())
        if (!importing.canImportFromURL(url))
            return Qt::IgnoreAction;  // one file that cannot be imported refuses the drop
    return Qt::CopyAction;
}

bool VTLInspectorSlideshowCollectionViewController::collectionViewAcceptDrop(VTLCollectionView*, VTLDraggingInfo* info, qint64 index,
                                                                            VTLCollectionViewDropOperation)
{
    const VTLPasteboardPtr pasteboard = info ? info->draggingPasteboard() : nullptr;
    if (!pasteboard || !m_box.lock())
        return false;
    // Same order as in collectionViewValidateDrop: a pasteboard with both assets and files is read
    // as assets.
    if (pasteboard->types().contains(kVTLPasteboardAssetsPBoardType))
        return acceptAssetDrop(pasteboard.get(), index);
    return acceptFileDrop(pasteboard.get(), index);
}

bool VTLInspectorSlideshowCollectionViewController::acceptAssetDrop(const VTLPasteboard* pasteboard, qint64 index)
{
    const auto box = m_box.lock();
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
    QList<VTLAssetPtr> assets;
    if (!box || !collection || !VTLAssetPasteboardReadAssets(pasteboard, &assets).isNull() || assets.isEmpty())
        return false;
    QString added;
    {
        // The assignments and the new current image would otherwise queue a load and move the
        // selection in the middle of the loop; one load() follows after the step.
        QScopedValueRollback<bool> guard(m_settingUp, true);
        recordSlideshowStep(box, slideshowUndoLabel(QStringLiteral("undoAddSlideshowImages")), [&] {
            // An index past the end is cut to it: 9 in a box with four images becomes 4.
            qint64 at = std::clamp<qint64>(index, 0, box->assignedAssetIdentifiers().size());
            for (const VTLAssetPtr& dropped : assets) {
                // An asset of another project comes into this one first.
                VTLModelObjectPtr asset = collection->assetForIdentifier(dropped->identifier());
                if (!asset) {
                    const auto source = dropped->assetCollection();
                    asset = collection->importAsset(dropped, source.get());
                }
                // Images that could not be brought in or are in the box already are skipped
                // without moving `at`, so the added ones stay side by side in the order of the
                // drag.
                if (!asset || box->hasAsset(asset))
                    continue;
                box->assignAsset(asset, at++, {});
                // Remembers the first image added, by the identifier it has in this project, to
                // make it current after the loop.
                if (added.isEmpty())
                    added = asset->identifier();
            }
            if (!added.isEmpty())
                box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, added);
        });
    }
    load();
    // False when no image was added, for example because the box already had them all.
    return !added.isEmpty();
}

bool VTLInspectorSlideshowCollectionViewController::acceptFileDrop(const VTLPasteboard* pasteboard, qint64 index)
{
    const auto box = m_box.lock();
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
    std::unique_ptr<QMimeData> data(pasteboard->mimeDataForDrag());
    if (!box || !collection || !data || !data->hasUrls())
        return false;
    // Shared, because the import goes on after this method has returned; the finish block captures
    // the manager and keeps it alive until then.
    const auto importing = std::make_shared<VTLAssetImportingManager>(collection);
    QList<QUrl> urls;
    for (const QUrl& url : data->urls()) {
        if (!importing->canImportFromURL(url))
            return false;  // nothing of a drop with a file that cannot be imported
        urls << url;
    }
    const auto task = urls.isEmpty() ? nullptr : VTLAssetBulkImportTask::create(importing, urls);
    // Left before m_runningImports goes up, since no finish block would take it down again.
    if (!task || task->numImportableUrls() == 0)
        return false;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    if (project)
        task->setUndoChangeStream(project->changeStream());
    // Raised before the import begins, so that the finish block's decrement is matched however
    // early it runs. While it is above zero, changes of the box's images do not load the list.
    ++m_runningImports;
    QPointer<VTLInspectorSlideshowCollectionViewController> self(this);
    // Held weakly, as the box can go while files are imported; the files are then assigned to
    // nothing.
    const std::weak_ptr<VTLContentSlideShowBox> weakBox = box;
    task->beginImportingWithFinishBlock([self, weakBox, index, importing](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets,
                                                                           const QList<VTLError>&) {
        importing->cleanUpPromisedURLs();
        const auto target = weakBox.lock();
        // Still inside the import's step: the assignments undo with the import.
        if (target) {
            // Clamped now and not at the time of the drop, because the box may have gained or lost
            // images in between.
            qint64 at = std::clamp<qint64>(index, 0, target->assignedAssetIdentifiers().size());
            for (const VTLAssetPtr& asset : assets)
                target->assignAsset(asset, at++, {});
            // Through the key (the box's own setter tells no observer): the inspector and its
            // preview show the new current image.
            if (!assets.isEmpty())
                target->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, assets.first()->identifier());
        }
        // The assignments above do not need this controller, so the images reach the box even when
        // the inspector pane is gone.
        if (!self)
            return;
        --self->m_runningImports;
        // Several drops can be importing at once; the overlay stays until the last of them has
        // finished.
        if (self->m_runningImports == 0)
            self->endOverlay();
        // Runs after the count was lowered and is called directly, as the box's observer passed
        // over the assignments while the import was running.
        self->load();
    });
    // True only means that the import has begun; the images come into the box in the finish block.
    return true;
}

void VTLInspectorSlideshowCollectionViewController::updateImportingAssetsCount(int count)
{
    m_numImportingAssets = count;
    // The total is the highest count since it was last 0. Counts of 5, 3 and 4 in turn give the
    // text 0 of 5, 2 of 5 and 1 of 5.
    if (count != 0)
        m_totalNumImportingAssets = std::max(m_totalNumImportingAssets.load(), count);
    if (count == 0) {
        // The finish of the import ends the overlay once its assets are in the box.
        m_totalNumImportingAssets = 0;
        return;
    }
    if (!m_list)
        return;
    const int total = m_totalNumImportingAssets.load();
    const QString text = VTLLocalizedFormat(QStringLiteral("AssetsManagerAssetImportOverlayFmt"), QStringLiteral("AssetsLocalizable"),
                                            {qint64(total - count), qint64(total)});
    if (!m_overlay) {
        // Before a new overlay is made, earlier ones that are done are deleted, so that they do
        // not pile up over many imports.
        deleteFinishedOverlays();
        m_overlay = new VTLFullViewOverlayProgressView(m_list);
        m_overlay->setObjectName(QStringLiteral("slideshowImportOverlay"));
        if (VTLProgressOverlayPanelView* panel = m_overlay->panelView()) {
            panel->setSizingBehavior(VTLProgressOverlayPanelView::FixedSize);
            panel->setFixedPanelSize(QSizeF(kSlideshowOverlayPanelSize));
        }
    }
    // The text is kept on the overlay even while showing is disabled, so that overlayText() can
    // return it and enabling can show it.
    m_overlay->setProperty("vtlOverlayText", text);
    if (m_overlayEnabled)
        m_overlay->beginShowingAboveView(m_list, text);
}

VTLFullViewOverlayProgressView* VTLInspectorSlideshowCollectionViewController::overlayProgressView() const
{
    return m_overlay;
}

QString VTLInspectorSlideshowCollectionViewController::overlayText() const
{
    return m_overlay ? m_overlay->property("vtlOverlayText").toString() : QString();
}

void VTLInspectorSlideshowCollectionViewController::endOverlay()
{
    if (m_overlay) {
        // Finishing lets the overlay fade, so it cannot be deleted on the spot; it waits in
        // m_finishedOverlays for deleteFinishedOverlays(). m_overlay is cleared, and the next
        // import makes a new one.
        m_overlay->finishShowing();
        m_finishedOverlays.push_back(m_overlay);
    }
    m_overlay = nullptr;
}

void VTLInspectorSlideshowCollectionViewController::deleteFinishedOverlays()
{
    // One still fading is left to its window: deleted now, it would go a second time with it.
    std::erase_if(m_finishedOverlays, [](const QPointer<VTLFullViewOverlayProgressView>& overlay) {
        // A teardown count of 0 is taken as still fading, and the entry stays for a later call.
        if (overlay && overlay->teardownCount() == 0)
            return false;
        // An overlay already deleted with its window has left a null pointer; deleting that does
        // nothing, and the entry is erased all the same.
        delete overlay.data();
        return true;
    });
}

void VTLInspectorSlideshowCollectionViewController::setAssetImportOverlayProgressViewEnabled(bool enabled)
{
    // Stored even without an overlay, since updateImportingAssetsCount() asks for it when it makes
    // one. An existing overlay is only hidden or shown again with its last text; the import itself
    // goes on.
    m_overlayEnabled = enabled;
    if (!m_overlay)
        return;
    if (enabled && m_list)
        m_overlay->beginShowingAboveView(m_list, overlayText());
    else
        m_overlay->hide();
}
