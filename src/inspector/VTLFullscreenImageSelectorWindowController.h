// The fullscreen viewport chooser: a window-modal dialog on the project window in which the user
// picks the part of an image box's image that fills the device's screen. The image lies under a
// darkening overlay with a page-sized hole; it is moved, resized at its edges, zoomed by a slider
// or a typed percentage, or snapped to fill or fit the page. A colour and an opacity set the box's
// fullscreen background and opacity, shown at once in the box; Cancel puts both back as they were.
// The answer (the hole as a unit rectangle of the image, origin top left) goes to the callback of
// the presentation. The inspector registers it with the mask editing operation at start-up.
#pragma once

#include "operations/VTLContentOperationImageMaskEditing.h"

#include "inspector/VTLResizableImageView.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QVariant>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class VTLStencilOverlayView;

class VTLFullscreenImageSelectorWindowController : public QDialog,
                                                   public VTLFullscreenImageSelector,
                                                   public VTLResizableImageViewOwner
{
    Q_OBJECT
public:
    explicit VTLFullscreenImageSelectorWindowController(QWidget* parent = nullptr);
    ~VTLFullscreenImageSelectorWindowController() override;

    // Registered as the mask editing operation's chooser.
    static std::shared_ptr<VTLFullscreenImageSelector> make();

    // VTLFullscreenImageSelector
    void prepareWindowForPresentation(const QImage& image, const QSizeF& originalImageSize, const QRectF& viewport,
                                      const QSizeF& stencilSize, const QRectF& fullscreenViewport,
                                      const std::shared_ptr<VTLContentImageBox>& box) override;
    void presentModalWindowInWindow(QWidget* window, Finished finished) override;

    // The controls' actions (`sender` as the Part's senders: the field, the slider, the view).
    enum class Sender { TextField, Slider, ImageView, Other };
    void setZoomFactor(double value, Sender sender);
    void setImageOpacity(double opacity, Sender sender);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    void fill();
    void contain();
    void accept() override;  // Apply
    void reject() override;  // Cancel, also Escape and closing

    // The hole of the overlay as a unit rectangle of the image (origin top left); null when the
    // image has no size.
    QRectF effectiveViewport() const;
    VTLResizableImageView* imageView() const { return m_imageView; }
    VTLStencilOverlayView* stencilView() const { return m_stencilView; }
    QWidget* containerView() const { return m_containerView; }

    // VTLResizableImageViewOwner
    void resizableImageViewDidZoom(VTLResizableImageView& view, double zoomFactor) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateScaleFactor();
    void end(bool applied);

    QImage m_fullscreenImage;
    QSizeF m_originalImageSize;
    QSizeF m_pageSize;
    QRectF m_viewport;
    QRectF m_fullscreenViewport;
    std::shared_ptr<VTLContentImageBox> m_imagebox;
    // The box's fullscreen opacity and background as they were when the chooser opened.
    QVariant m_opacityAtOpen;
    QVariant m_backgroundAtOpen;
    Finished m_finished;

    QWidget* m_containerView = nullptr;
    QWidget* m_backgroundColorView = nullptr;
    VTLResizableImageView* m_imageView = nullptr;
    VTLStencilOverlayView* m_stencilView = nullptr;
    QLineEdit* m_zoomFactorTextField = nullptr;
    QSlider* m_zoomFactorSlider = nullptr;
    QLabel* m_imageOpacityLabel = nullptr;
    QSlider* m_imageOpacitySlider = nullptr;
    QPushButton* m_colorButton = nullptr;
};
