// The asset window's grid: VTLAssetsCollectionView over the shown assets and one
// VTLAssetsCollectionViewItem per asset, a tile with the thumbnail (a VTLCollectionThumbnailView)
// at its left, the title beside it and, under the title, the asset's tag strip
// (VTLAssetsCollectionViewItemTagView): a click on the strip of an item that was already selected
// opens the tag chooser, and the tags chosen are stored on the asset when it closes (one undo
// step). The items' thumbnails are filled in later by the grid controller. Main thread.
#pragma once

#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"

#include "platform/VTLKeyValue.h"

#include <functional>
#include <memory>

class QLabel;
class VTLAssetTag;
class VTLAssetsCollectionViewItemTagView;
class VTLCollectionThumbnailView;
class VTLThumbnailCollectionItemSelectionView;

// The item's view: selection backdrop, thumbnail, title, tag strip.
class VTLAssetsCollectionViewItemView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLAssetsCollectionViewItemView(QWidget* parent = nullptr);
    VTLCollectionThumbnailView* thumbnailView() const { return m_thumbnail; }
    VTLThumbnailCollectionItemSelectionView* selectionView() const { return m_selection; }
    QLabel* titleLabel() const { return m_title; }
    VTLAssetsCollectionViewItemTagView* tagView() const { return m_tagView; }
    void setTitle(const QString& title);
    // Where the thumbnail lies: a square at the left, as high as the tile.
    QRect thumbnailFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VTLThumbnailCollectionItemSelectionView* m_selection = nullptr;
    VTLCollectionThumbnailView* m_thumbnail = nullptr;
    QLabel* m_title = nullptr;
    VTLAssetsCollectionViewItemTagView* m_tagView = nullptr;
    QString m_fullTitle;
};

class VTLAssetsCollectionViewItem : public VTLCollectionViewItem
{
    Q_OBJECT
public:
    VTLCollectionViewItem* createItemOfSameClass() const override { return new VTLAssetsCollectionViewItem; }
    void setRepresentedObject(const QVariant& object) override;
    void setSelected(bool selected) override;
    QRectF draggableRect() const override;
    QRectF frameForThumbnailImage() const override;

    VTLAssetsCollectionViewItemView* itemView();
    QImage thumbnailImage() const { return m_thumbnail; }
    void setThumbnailImage(const QImage& image, bool animated);
    QString title() const;
    // The tags the strip shows (the represented asset's, followed as they change).
    QList<std::shared_ptr<VTLAssetTag>> tagsToDisplay() const { return m_tags; }
    void setTagsToDisplay(const QList<std::shared_ptr<VTLAssetTag>>& tags);

protected:
    QWidget* loadView() override;

private:
    void applyToView();
    void applyTo(VTLAssetsCollectionViewItemView* view);
    void tagViewDidUpdateTags(const QList<std::shared_ptr<VTLAssetTag>>& tags);
    QImage m_thumbnail;
    QList<std::shared_ptr<VTLAssetTag>> m_tags;
    VTLKeyValueObservation m_tagsObservation;
};

class VTLAssetsCollectionView : public VTLCollectionView
{
    Q_OBJECT
public:
    explicit VTLAssetsCollectionView(QWidget* parent = nullptr);
    QString draggingPasteboardType() const override;
    // Files, image data and other projects' assets.
    QStringList registeredDraggingTargetTypes() const override;
    // Called for every item made, so that its controller can fill it in.
    void setItemMadeHandler(std::function<void(VTLAssetsCollectionViewItem*)> handler) { m_itemMade = std::move(handler); }
    VTLCollectionViewItem* newItemForRepresentedObject(const QVariant& object) override;

signals:
    void deleteKeyPressed();
    void copyRequested();
    void pasteRequested();
    void previewRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void(VTLAssetsCollectionViewItem*)> m_itemMade;
};
