/*
 * Keeps the current image with the rectangle it is drawn in and, during a cross-fade, the previous
 * image with its own rectangle. setImage brings calls to the main thread and drops repeats,
 * replaceImage swaps the images and starts the fade, and paintEvent draws from the stored state
 * alone. The rectangle is worked out again when the image, inset, offset or view size changes. A
 * fade duration has to be set before the image it is meant for, because every replacement uses it
 * up.
 */
#include "ui/VTLLayerImageView.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLGeometry.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QVariantAnimation>

#include <cmath>

VTLSimpleCAImageView::VTLSimpleCAImageView(QWidget* parent)
    : QWidget(parent)
{
}

VTLSimpleCAImageView::~VTLSimpleCAImageView() = default;

void VTLSimpleCAImageView::setImage(const QImage& image)
{
    if (QThread::currentThread() != thread()) {
        // The lambda holds its own QImage and a weak pointer, so the call does nothing if the view
        // is deleted before it runs.
        QPointer<VTLSimpleCAImageView> weakView(this);
        QMetaObject::invokeMethod(
            qApp,
            [weakView, image]() {
                if (weakView)
                    weakView->setImage(image);
            },
            Qt::QueuedConnection);
        return;
    }
    // The cache key identifies shared image data, not equal pixels: a copy of the current QImage
    // is dropped, while the same picture loaded again counts as new.
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull())
        return;
    replaceImage(image);
}

void VTLSimpleCAImageView::replaceImage(const QImage& image)
{
    // Saved before updateImageLayerFrame() below overwrites the frame, so the old image fades out
    // where it stood.
    m_previousImage = m_image;
    m_previousFrame = m_imageFrame;
    m_image = image;
    ++m_replacements;
    // Stopping an animation midway emits no finished signal, so the cleanup of that handler is
    // done here. The image that was still fading in is now the previous one and starts its
    // fade-out at full opacity.
    if (m_fade) {
        m_fade->stop();
        m_fade->deleteLater();
        m_fade = nullptr;
    }
    m_fadeProgress = 1;
    // The duration applies once; anything below a float's epsilon means no animation.
    if (m_fadeDuration > std::ldexp(1.0, -23) && !m_previousImage.isNull()) {
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setDuration(int(std::lround(m_fadeDuration * 1000)));
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_fadeProgress = value.toDouble();
            update();
        });
        connect(m_fade, &QVariantAnimation::finished, this, [this]() {
            m_fadeProgress = 1;
            m_previousImage = QImage();
            if (m_fade) {
                m_fade->deleteLater();
                m_fade = nullptr;
            }
            update();
        });
        // Set before start(), which can report values at once; set afterwards, it would overwrite
        // them.
        m_fadeProgress = 0;
        m_fade->start();
    } else {
        m_previousImage = QImage();
    }
    // Cleared even if no fade ran, for instance because there was no previous image.
    m_fadeDuration = 0;
    updateImageLayerFrame();
    update();
}

void VTLSimpleCAImageView::setInset(const QPointF& inset)
{
    if (VTLAssignIfChanged(m_inset, inset))
        updateImageLayerFrame();
}

void VTLSimpleCAImageView::setOffset(const QPointF& offset)
{
    if (VTLAssignIfChanged(m_offset, offset))
        updateImageLayerFrame();
}

QSizeF VTLSimpleCAImageView::availableImageSize() const
{
    return QSizeF(width() - 2 * m_inset.x(), height() - 2 * m_inset.y());
}

void VTLSimpleCAImageView::updateImageLayerFrame()
{
    // Size in logical units: 400 x 200 pixels at a ratio of 2 count as 200 x 100.
    const QSizeF imageSize = m_image.isNull() ? QSizeF() : QSizeF(m_image.size()) / m_image.devicePixelRatioF();
    // The old frame stays when there is no image; paintEvent therefore tests the image as well as
    // the frame.
    if (imageSize.isEmpty() || (width() == 0 && height() == 0))
        return;
    const QSizeF fitted = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, imageSize,
                                                                                 availableImageSize());
    const QRectF centred = VTLGeometryFrameForContentSizeCenteredInFrame(fitted, QRectF(rect()));
    m_imageFrame = VTLGeometryIntegralRect(centred.translated(m_offset));
    update();
}

void VTLSimpleCAImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateImageLayerFrame();
}

void VTLSimpleCAImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // At progress 0.25 the old image is drawn at 0.75 and the new one over it at 0.25. Without a
    // fade the progress is 1, and only the new image is drawn, fully opaque.
    if (!m_previousImage.isNull() && m_fadeProgress < 1) {
        painter.setOpacity(1 - m_fadeProgress);
        painter.drawImage(m_previousFrame, m_previousImage);
    }
    if (!m_image.isNull() && !m_imageFrame.isEmpty()) {
        painter.setOpacity(m_fadeProgress);
        painter.drawImage(m_imageFrame, m_image);
    }
}
