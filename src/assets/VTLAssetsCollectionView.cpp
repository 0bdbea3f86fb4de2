/*
 * Builds the asset grid's tiles and turns some of its keys into signals. What a tile shows (asset,
 * tags, picture, selection) belongs to the item, and applyTo copies it into the tile's widgets; so
 * an item can be set up before its widgets exist, and loadView brings them up to date once they
 * are made. Tags chosen in the strip go through the item to the asset, while changes made
 * elsewhere come back through an observation of the asset. The grid itself deletes, copies, pastes
 * and previews nothing: it reports the key, and whoever is connected does the work.
 */
#include "assets/VTLAssetsCollectionView.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetsCollectionViewItemTagView.h"
#include "assets/VTLCollectionThumbnailView.h"
#include "assets/VTLResourceViews.h"
#include "foundation/VTLPasteboardTypes.h"
#include "platform/VTLPasteboard.h"

#include <QKeyEvent>
#include <QPointer>
#include <QLabel>

// Sibling widgets stack in the order they are made, so the selection backdrop has to come first:
// made later, it would cover the picture, title and strip.
VTLAssetsCollectionViewItemView::VTLAssetsCollectionViewItemView(QWidget* parent) : QWidget(parent)
{
    m_selection = new VTLThumbnailCollectionItemSelectionView(this);
    m_thumbnail = new VTLCollectionThumbnailView(this);
    m_thumbnail->setHasBorderFrame(true);
    m_thumbnail->setAlignImageToTop(true);
    m_thumbnail->setAlignImageToRight(false);
    m_thumbnail->setUsesFixedShadowSize(true);
    m_thumbnail->setFixedShadowSize(1.0);
    m_thumbnail->setHighlightedFixedShadowSize(1.0);
    m_thumbnail->setBorderWidthWidthRatio(0.02);
    m_thumbnail->setImageLayerCenterOffset(QPointF(0, 0));
    m_thumbnail->setBorderRadiusWidthRatio(0);
    m_thumbnail->setShadowRadiusWidthRatio(0.01);
    m_thumbnail->setShadowRadiusSelectedMultiplier(1.5);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);  // titles come from files and pastes
    m_title->setWordWrap(false);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The strip takes its clicks and hands every press, move and release on to the cell, so that
    // clicks on it select and drags start as anywhere on the item.
    m_tagView = new VTLAssetsCollectionViewItemTagView(this);
    // Without forwarding, a press that begins on the strip would end there, and the tile could
    // neither be selected nor dragged by it.
    m_tagView->setForwardsMouseEventsToParent(true);
    // Like the title, the backdrop and the picture let the mouse through, so a press on them
    // reaches the tile underneath.
    for (QWidget* child : {static_cast<QWidget*>(m_selection), static_cast<QWidget*>(m_thumbnail)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VTLAssetsCollectionViewItemView::setTitle(const QString& title)
{
    // The full title is kept because the label holds only the elided text; resizeEvent needs the
    // whole one to show more again when the tile grows.
    m_fullTitle = title;
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, m_title->width()));
    m_title->setToolTip(title);
}

QRect VTLAssetsCollectionViewItemView::thumbnailFrame() const
{
    return QRect(0, 0, height(), height());
}

// Lays out the tile from its height and width alone. The picture's inset is a tenth of the height,
// held between 2 and 13: a tile 48 high gets 4.8, one under 20 gets 2, one over 130 gets 13.
void VTLAssetsCollectionViewItemView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_selection->setGeometry(rect());
    const QRect thumbnail = thumbnailFrame();
    // The inset follows the tile so that small tiles keep a picture.
    m_thumbnail->setImageLayerInset(qBound(2.0, height() * 0.1, 13.0));
    m_thumbnail->setGeometry(thumbnail);
    // QRect::right() is the last column inside, not the one after it. A tile of 120 by 48 has its
    // picture in columns 0 to 47, so the text starts at 53 and is 120 - 53 - 4 = 63 wide; the
    // strip is 12 high and starts at 32, just where the title's 28 rows from 4 end.
    const int left = thumbnail.right() + 6;
    const int width = qMax(0, this->width() - left - 4);
    const int tagHeight = qMin(16, height() / 4);
    m_title->setGeometry(left, 4, width, qMax(0, height() - 8 - tagHeight));
    // One line, elided: the full title is the tooltip.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width));
    m_title->setToolTip(m_fullTitle);
    m_tagView->setGeometry(left, height() - 4 - tagHeight, width, tagHeight);
}

// ---- Item

QWidget* VTLAssetsCollectionViewItem::loadView()
{
    auto* view = new VTLAssetsCollectionViewItemView;
    VTLAssetsCollectionViewItemTagView* strip = view->tagView();
    // The click that selects the item opens nothing; a click on the strip of a selected item does.
    QPointer<VTLAssetsCollectionViewItem> self(this);
    // The strip keeps this function and may ask after the item has gone; the guarded pointer then
    // makes the answer false.
    strip->setShouldShowTagSelection([self] { return self && self->isSelected(); });
    connect(strip, &VTLAssetsCollectionViewItemTagView::representedTagsDidUpdate, this, &VTLAssetsCollectionViewItem::tagViewDidUpdateTags);
    // The view is passed on directly because the base class gets it only when this method returns;
    // itemView() cannot be used for it yet.
    applyTo(view);
    return view;
}

// Changes what is shown and leaves the asset alone; tagViewDidUpdateTags is the way that stores.
void VTLAssetsCollectionViewItem::setTagsToDisplay(const QList<std::shared_ptr<VTLAssetTag>>& tags)
{
    m_tags = tags;
    if (isViewLoaded())
        itemView()->tagView()->setRepresentedTags(tags);
}

// Shows the chosen tags first and then stores them on the asset as an undoable change. An item
// without an asset only shows them.
void VTLAssetsCollectionViewItem::tagViewDidUpdateTags(const QList<std::shared_ptr<VTLAssetTag>>& tags)
{
    const auto asset = VTLObjectFromVariant<VTLAsset>(representedObject());
    setTagsToDisplay(tags);
    if (asset)
        VTLAssetSetTagsRecordingUndo(asset, tags);
}

VTLAssetsCollectionViewItemView* VTLAssetsCollectionViewItem::itemView()
{
    // The cast relies on loadView returning this very class. Callers in this file ask
    // isViewLoaded() first, so that setting an item's state does not call for widgets.
    return static_cast<VTLAssetsCollectionViewItemView*>(view());
}

void VTLAssetsCollectionViewItem::applyToView()
{
    if (isViewLoaded())
        applyTo(itemView());
}

void VTLAssetsCollectionViewItem::applyTo(VTLAssetsCollectionViewItemView* view)
{
    view->setTitle(title());
    QPalette palette = view->titleLabel()->palette();
    palette.setColor(QPalette::WindowText, isSelected() ? QColor(Qt::black) : QColor::fromRgbF(0.2, 0.2, 0.2, 1.0));
    view->titleLabel()->setPalette(palette);
    view->selectionView()->setSelected(isSelected());
    view->thumbnailView()->setSelected(isSelected());
    view->tagView()->setHighlightedState(isSelected());
    view->tagView()->setRepresentedTags(m_tags);
    // This runs at every change of selection, so the picture is set only when it is another one;
    // cache keys tell that without comparing pixels.
    if (view->thumbnailView()->thumbnailImage().cacheKey() != m_thumbnail.cacheKey())
        view->thumbnailView()->setThumbnailImage(m_thumbnail, false);
}

void VTLAssetsCollectionViewItem::setRepresentedObject(const QVariant& object)
{
    // The base class goes first, since title() and the observation below read the asset back from
    // representedObject().
    VTLCollectionViewItem::setRepresentedObject(object);
    const auto asset = VTLObjectFromVariant<VTLAsset>(object);
    m_tags = asset ? VTLAssetTagsOfAsset(*asset) : QList<std::shared_ptr<VTLAssetTag>>();
    // Undo, redo and other windows change the tags too: the strip follows.
    m_tagsObservation = asset ? asset->observe(kVTLAssetTagsKey, [this](const VTLKeyValueChange&) {
        // The asset is looked up when the change arrives and not captured, so the observation
        // holds no reference that would keep the asset alive.
        if (const auto shown = VTLObjectFromVariant<VTLAsset>(representedObject()))
            setTagsToDisplay(VTLAssetTagsOfAsset(*shown));
    }) : VTLKeyValueObservation();
    applyToView();
}

QString VTLAssetsCollectionViewItem::title() const
{
    const auto asset = VTLObjectFromVariant<VTLAsset>(representedObject());
    return asset ? asset->title() : QString();
}

void VTLAssetsCollectionViewItem::setSelected(bool selected)
{
    // The base class stores the state first, because applyTo colours the title, backdrop, picture
    // and strip by isSelected().
    VTLCollectionViewItem::setSelected(selected);
    applyToView();
}

void VTLAssetsCollectionViewItem::setThumbnailImage(const QImage& image, bool animated)
{
    // Kept even without a view: loadView shows it later, then without animation.
    m_thumbnail = image;
    if (!isViewLoaded())
        return;
    itemView()->thumbnailView()->setThumbnailImage(image, animated && itemView()->isVisible());
}

QRectF VTLAssetsCollectionViewItem::frameForThumbnailImage() const
{
    auto* self = const_cast<VTLAssetsCollectionViewItem*>(this);
    return self->isViewLoaded() ? QRectF(self->itemView()->thumbnailFrame()) : QRectF();
}

QRectF VTLAssetsCollectionViewItem::draggableRect() const
{
    // The whole tile: the title is part of what the user grabs.
    auto* self = const_cast<VTLAssetsCollectionViewItem*>(this);
    return self->isViewLoaded() ? QRectF(self->itemView()->rect()) : QRectF();
}

// ---- View

VTLAssetsCollectionView::VTLAssetsCollectionView(QWidget* parent) : VTLCollectionView(parent)
{
    setItemPrototype(new VTLAssetsCollectionViewItem);
    // With StrongFocus both a click and the Tab key bring the keyboard here; without focus,
    // keyPressEvent would get nothing.
    setFocusPolicy(Qt::StrongFocus);
}

QString VTLAssetsCollectionView::draggingPasteboardType() const
{
    return kVTLPasteboardAssetsPBoardType;
}

QStringList VTLAssetsCollectionView::registeredDraggingTargetTypes() const
{
    // Promised files first: a source that promises files may offer nothing else.
    return {VTLPasteboard::typeForMimeType(kVTLPromisedFileContentTypesMimeType),
            QStringLiteral("public.file-url"), QStringLiteral("public.tiff"), QStringLiteral("public.png"),
            QStringLiteral("image/jpeg"), QStringLiteral("application/x-qt-image"), kVTLPasteboardAssetsPBoardType};
}

VTLCollectionViewItem* VTLAssetsCollectionView::newItemForRepresentedObject(const QVariant& object)
{
    VTLCollectionViewItem* item = VTLCollectionView::newItemForRepresentedObject(object);
    // The handler runs before the caller has the item, so it should work with the item alone and
    // not look for it in the grid.
    if (auto* assetItem = qobject_cast<VTLAssetsCollectionViewItem*>(item); assetItem && m_itemMade)
        m_itemMade(assetItem);
    return item;
}

void VTLAssetsCollectionView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // A key held down counts once: its repeats are accepted but send no signal, so holding
        // Delete does not go on to remove whatever is selected next, and holding Space does not
        // make the preview flicker.
        if (!event->isAutoRepeat())
            emit deleteKeyPressed();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            emit previewRequested();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        emit copyRequested();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        emit pasteRequested();
        event->accept();
        return;
    }
    VTLCollectionView::keyPressEvent(event);
}
