// A toolbar item that shows its image in a view of its own, sized exactly to the image plus 4
// points, growing the picture by 4 points while pressed and triggering on a left release.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWidgetAction>

class VTLToolbarImageItem;

class VTLToolbarItemImageView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLToolbarItemImageView(VTLToolbarImageItem* item, QWidget* parent = nullptr);

    VTLToolbarImageItem* toolbarItem() const { return m_item; }
    QImage actualImage() const { return m_actualImage; }
    // What the view shows now (the actual image, or the larger pressed one).
    QImage shownImage() const { return m_shown; }
    // The only way to change the picture (the toolbar cannot replace it).
    void reallySetImage(const QImage& image);
    // The actual image drawn into an image 4 points larger each way.
    QImage clickHighlightImage() const;

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSizeF imagePointSize(const QImage& image) const;

    QPointer<VTLToolbarImageItem> m_item;
    QImage m_actualImage;
    QImage m_shown;
};

class VTLToolbarImageItem : public QWidgetAction
{
    Q_OBJECT
public:
    explicit VTLToolbarImageItem(QObject* parent = nullptr);
    ~VTLToolbarImageItem() override;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    VTLToolbarItemImageView* imageView() const { return m_imageView; }

    // The item as a menu entry (a toolbar in text-only mode, an overflow menu): its image at 16 x 16
    // points, triggering this item. Owned by the item.
    QAction* menuFormRepresentation();

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    void prepareImageView(QWidget* parent);

    QImage m_image;
    QPointer<VTLToolbarItemImageView> m_imageView;
    QAction* m_menuForm = nullptr;
};
