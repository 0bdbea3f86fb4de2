// One image fitted into the view with its aspect ratio kept, inside an inset and shifted by an
// offset, sharp at any device pixel ratio, without implicit animations; the next image change can
// cross-fade once. The view's owner sets its frame (parents' resizes leave it alone).
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;

class VTLSimpleCAImageView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLSimpleCAImageView(QWidget* parent = nullptr);
    ~VTLSimpleCAImageView() override;

    QImage image() const { return m_image; }
    // Any thread; the picture changes on the main thread. The same image again does nothing.
    void setImage(const QImage& image);

    QPointF inset() const { return m_inset; }
    void setInset(const QPointF& inset);
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF& offset);

    // Cross-fade duration (seconds) for the next image replacement only; 0 = none.
    double nextImageUpdateContentsFadeDuration() const { return m_fadeDuration; }
    void setNextImageUpdateContentsFadeDuration(double seconds) { m_fadeDuration = seconds; }

    QSizeF availableImageSize() const;
    // Where the image is drawn, in the view's coordinates (null before there is an image).
    QRectF imageLayerFrame() const { return m_imageFrame; }
    // How often the shown picture was replaced; a running cross-fade.
    int imageReplacementCount() const { return m_replacements; }
    QVariantAnimation* runningFade() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void replaceImage(const QImage& image);
    void updateImageLayerFrame();

    QImage m_image;
    QImage m_previousImage; // shown under the new one while fading
    QPointF m_inset;
    QPointF m_offset;
    double m_fadeDuration = 0;
    QRectF m_imageFrame;
    QRectF m_previousFrame;
    double m_fadeProgress = 1;
    QVariantAnimation* m_fade = nullptr;
    int m_replacements = 0;
};
