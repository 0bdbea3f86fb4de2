// The items of a VTLCollectionView: one VTLCollectionViewItem per represented object, made from
// the view's prototype (createItemOfSameClass), with a view that a VTLCollectionViewCell hosts
// while the item is on screen. Cells are recycled by the view; items are kept by the view until
// its next reload. The item owns its view.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

class VTLCollectionView;
class VTLCollectionViewItem;

// The view a plain item shows: its represented object as an image (scaled to fit, with 5 points
// of room) or as text, on a light selection backdrop while selected.
class VTLCollectionViewItemDefaultView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLCollectionViewItemDefaultView(VTLCollectionViewItem* item);
    // Where the image is drawn, in the view's coordinates; empty without an image.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<VTLCollectionViewItem> m_item;
};

class VTLCollectionViewItem : public QObject
{
    Q_OBJECT
public:
    VTLCollectionViewItem();
    ~VTLCollectionViewItem() override;

    // A new item of the same class, as a prototype makes its items; the caller owns it.
    virtual VTLCollectionViewItem* createItemOfSameClass() const { return new VTLCollectionViewItem; }

    QVariant representedObject() const { return m_representedObject; }
    virtual void setRepresentedObject(const QVariant& object);

    // Made on first use by loadView().
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Replaces the view (the item owns the new one and deletes the old one).
    virtual void setView(QWidget* view);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    virtual void prepareForReuse() {}

    // The part of the view a drag may start from (its image), in the view's coordinates; a zero
    // rectangle when the item shows no image.
    virtual QRectF draggableRect() const;
    // Thumbnail items answer where their thumbnail lies in the item's view; then the item's frame
    // in the collection view is that of its thumbnail. Empty here.
    virtual QRectF frameForThumbnailImage() const { return QRectF(); }

    // Whether an object is an image (QImage or QPixmap).
    static bool objectIsImage(const QVariant& object);
    static QImage imageFromObject(const QVariant& object);

protected:
    virtual QWidget* loadView();

private:
    QVariant m_representedObject;
    QPointer<QWidget> m_view;
    bool m_selected = false;
};

// Hosts an item's view at the item's frame; mouse events in it (and in item views that leave
// them) go to the collection view's cell handlers. As drag source it is the QDrag's source.
class VTLCollectionViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit VTLCollectionViewCell(QWidget* parent = nullptr);
    ~VTLCollectionViewCell() override;

    VTLCollectionView* collectionView() const { return m_collectionView; }
    void setCollectionView(VTLCollectionView* view) { m_collectionView = view; }
    VTLCollectionViewItem* collectionViewItem() const { return m_item; }
    // Re-hosts: the item's view becomes the cell's only content, sized to the cell.
    void setCollectionViewItem(VTLCollectionViewItem* item);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Frees the item's view and drops the item.
    void prepareForReuse();
    // Drawn behind the item's view, filling the cell.
    QImage image() const { return m_image; }
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointer<VTLCollectionView> m_collectionView;
    QPointer<VTLCollectionViewItem> m_item;
    bool m_selected = false;
    QImage m_image;
};
