// The image of the fullscreen viewport chooser: shown at its original size times a zoom (and the
// dialog's scale from page points to screen points), centred on the container's centre plus an
// offset. The mouse moves it (a double click recentres it) and resizes it at its edges, keeping its
// aspect; Ctrl resizes about the centre. Every zoom it makes is told to its owner.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class VTLResizableImageView;

class VTLResizableImageViewOwner
{
public:
    virtual ~VTLResizableImageViewOwner() = default;
    virtual void resizableImageViewDidZoom(VTLResizableImageView& view, double zoomFactor) = 0;
};

class VTLResizableImageView : public QWidget
{
    Q_OBJECT
public:
    // The zoom stays within these bounds (a hundredth to a hundred times the image), so the image
    // never shrinks to nothing and a viewport of it is always finite.
    static constexpr double kMinimumZoomFactor = 0.01;
    static constexpr double kMaximumZoomFactor = 100.0;
    // The band along the edges that resizes, in screen points.
    static constexpr double kEdgeBand = 5.0;
    enum Edge { Top = 0, Bottom = 1, Left = 2, Right = 3 };

    explicit VTLResizableImageView(QWidget* parent = nullptr);

    void setOwner(VTLResizableImageViewOwner* owner) { m_owner = owner; }
    QImage image() const { return m_image; }
    // Also takes the image's size as the original size.
    void setImage(const QImage& image);
    QSizeF originalSize() const { return m_originalSize; }
    void setOriginalSize(const QSizeF& size);
    double zoomFactor() const { return m_zoomFactor; }
    // Clamped to the bounds above; tells the owner.
    void setZoomFactor(double zoom);
    double scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(double scale);
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size);
    QPointF centerOffset() const { return m_centerOffset; }
    void setCenterOffset(const QPointF& offset);
    double imageOpacity() const { return m_opacity; }
    void setImageOpacity(double opacity);
    bool isMoving() const { return m_moving; }
    bool isResizing() const { return m_resizing; }

    // Zooms and moves so that the unit viewport (origin top left) of the image lies exactly in a
    // page of the size, centred in the container.
    void moveAndScaleToViewport(const QRectF& viewport, const QSizeF& pageSize);
    // Places the view in its parent from the offset, zoom and scale.
    void updateGeometryInParent();

    // Mouse handling, also for drags the dialog forwards once they left the view.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isInInnerArea(const QPointF& point) const;
    void updateCursor(const QPointF& point);
    void dragResize(double dX, double dY, bool aboutCentre);

    VTLResizableImageViewOwner* m_owner = nullptr;
    QImage m_image;
    QSizeF m_originalSize{0, 0};
    double m_zoomFactor = 1.0;
    double m_scaleFactor = 1.0;
    QSizeF m_imageSize{0, 0};
    QPointF m_centerOffset{0, 0};
    double m_opacity = 1.0;
    bool m_moving = false;
    bool m_resizing = false;
    Edge m_resizingEdge = Top;
    QPointF m_lastGlobal;
};
