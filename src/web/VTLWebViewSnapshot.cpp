// Pictures of a web view's rendered content (text asset previews, page thumbnails).
#include "web/VTLWebView.h"

#include <QPainter>
#include <QWebFrame>
#include <QWebPage>

namespace {

// One scaler for the whole process; while it is empty, high quality falls back to smooth scaling.
VTLWebView::ImageScaler& highQualityScaler()
{
    static VTLWebView::ImageScaler scaler;
    return scaler;
}

} // namespace

void VTLWebView::setHighQualityImageScaler(ImageScaler scaler)
{
    highQualityScaler() = std::move(scaler);
}

QImage VTLWebView::imageOfSize(const QSize& size, bool highQuality, const QRect& viewRect) const
{
    if (size.isEmpty() || viewRect.isEmpty())
        return {};
    // The rectangle's rendering at its own size, on a clear background.
    QImage bitmap(viewRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    {
        // The block ends the painter before the bitmap is returned or scaled.
        QPainter painter(&bitmap);
        // Moves the rectangle's corner to the bitmap's origin: with viewRect at (100, 50), view
        // point (120, 60) lands on pixel (20, 10).
        painter.translate(-viewRect.topLeft());
        page()->mainFrame()->render(&painter, QWebFrame::ContentsLayer | QWebFrame::ScrollBarLayer, QRegion(viewRect));
    }
    // Equal sizes need no scaling, so a registered scaler is not called here even for high
    // quality.
    if (bitmap.size() == size)
        return bitmap;
    if (highQuality) {
        if (highQualityScaler())
            return highQualityScaler()(bitmap, size);
        // The result always fills size: a 200x100 rectangle scaled to 100x100 is squeezed to half
        // its width.
        return bitmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(QPoint(0, 0), size), bitmap);
    return image;
}

QImage VTLWebView::imageOfSize(const QSize& size, bool highQuality) const
{
    // A view still at size (0, 0) has an empty rect() and yields a null image.
    return imageOfSize(size, highQuality, rect());
}
