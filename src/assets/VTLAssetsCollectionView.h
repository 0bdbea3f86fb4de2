// The asset window's grid: VTLAssetsCollectionView over the shown assets and one
// VTLAssetsCollectionViewItem per asset, a tile with the thumbnail (a VTLCollectionThumbnailView)
// at its left, the title beside it and, under the title, the place where a tag strip goes
// (`tagStripHost`). The items' thumbnails are filled in later by the grid controller. Main thread.
#pragma once

#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"

#include <functional>

class QLabel;
class VTLCollectionThumbnailView;
class VTLThumbnailCollectionItemSelectionView;

// The item's view: selection backdrop, thumbnail, title, tag strip place.
class VTLAssetsCollectionViewItemView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLAssetsCollectionViewItemView(QWidget* parent = nullptr);
    VTLCollectionThumbnailView* thumbnailView() const { return m_thumbnail; }
    VTLThumbnailCollectionItemSelectionView* selectionView() const { return m_selection; }
    QLabel* titleLabel() const { return m_title; }
    QWidget* tagStripHost() const { return m_tagStripHost; }
    void setTitle(const QString& title);
    // Where the thumbnail lies: a square at the left, as high as the tile.
    QRect thumbnailFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VTLThumbnailCollectionItemSelectionView* m_selection = nullptr;
    VTLCollectionThumbnailView* m_thumbnail = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_tagStripHost = nullptr;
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
    // The tags the strip shows (nullopt: none).
    QVariantList tagsToDisplay() const { return m_tags; }
    void setTagsToDisplay(const QVariantList& tags) { m_tags = tags; }

protected:
    QWidget* loadView() override;

private:
    void applyToView();
    void applyTo(VTLAssetsCollectionViewItemView* view);
    QImage m_thumbnail;
    QVariantList m_tags;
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
