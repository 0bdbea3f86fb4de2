// The free-floating panel a box's settings popover becomes when the user tears it off or a larger
// editor replaces it: a light rounded body with a fine rim and grain, an optional small close
// button at the top left and a soft shadow. One frameless tool window: the shadow is painted in a
// margin around the body, and that margin takes no clicks (they reach the windows below).
//
// `frame()` and `setFrame()` speak of the body (the panel as the user sees it); the window itself
// is larger by the shadow margin on every side while the custom shadow is on. The panel does not
// place itself: the page editor works out its frame from the popover it replaces.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QToolButton;

// The body: two vertical gradients in a rounded outline of radius 5 (the outer one shows as a
// half-point rim) and grain.
class VTLDetachedPopoverBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLDetachedPopoverBackgroundView(QWidget* parent = nullptr);
    static QPainterPath cgPathRefForBounds(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What the shadow around a path looks like; drawn into the panel's margin.
struct VTLShadowStyle
{
    QColor shadowColor = QColor::fromRgbF(0, 0, 0, 0.6);
    QColor shadowStrokeColor = QColor::fromRgbF(0.7, 0.7, 0.7, 1.0);
    QPointF offset = QPointF(0, 4); // y grows downwards: the shadow falls below
    double blur = 22;
};

// The shadow of `path` into an image of `size` (device-independent pixels at `scale`): cast by the
// path shrunk to 95% x 90% about the image's centre, the path's inside cleared, its outline
// stroked. A null path draws nothing.
QImage VTLShadowImageForPath(const QPainterPath& path, const QSize& size, double scale, const VTLShadowStyle& style);

class VTLDetachedPopoverWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShadowMargin = 30;
    // The height of a popover's arrow: callers place a detached panel where the popover's body was.
    static double systemInternalPopoverArrowHeight() { return 12.0; }

    // Decoration flags in `flags` are dropped: the panel is always a frameless tool window.
    explicit VTLDetachedPopoverWindow(const QRect& contentRect, QWidget* parent = nullptr,
                                      Qt::WindowFlags flags = Qt::WindowFlags());
    ~VTLDetachedPopoverWindow() override;

    bool hasCustomShadow() const { return m_customShadow; }
    void setHasCustomShadow(bool on);
    bool hasCloseButton() const { return m_closeButton != nullptr; }
    void setHasCloseButton(bool on);
    QToolButton* closeButton() const { return m_closeButton; }

    // The caller's view, inside the body with no margin.
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view);
    // The caller's view gets exactly this size.
    void setContentSize(const QSize& size);
    VTLDetachedPopoverBackgroundView* backgroundView() const { return m_body; }

    QRect frame() const;
    void setFrame(const QRect& frame, bool animate = false);
    // The window's own frame: the body's with the shadow margin around it.
    QRect shadowFrame() const { return geometry(); }
    int shadowMargin() const { return m_customShadow ? kShadowMargin : 0; }

    // Fades body and shadow together.
    void setAlphaValue(double alpha) { setWindowOpacity(alpha); }
    double alphaValue() const { return windowOpacity(); }
    bool hasKeyAppearance() const { return isActiveWindow(); }

    // The shadow's style (changing it redraws).
    VTLShadowStyle shadowStyle() const { return m_shadowStyle; }
    void setShadowStyle(const VTLShadowStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutBody();
    void updateInputRegion();
    void updateCloseButtonLook();
    void applicationStateChanged(Qt::ApplicationState state);

    VTLDetachedPopoverBackgroundView* m_body = nullptr;
    QPointer<QWidget> m_contentView;
    QToolButton* m_closeButton = nullptr;
    bool m_customShadow = false;
    bool m_hiddenOnDeactivate = false;
    VTLShadowStyle m_shadowStyle;
    QImage m_shadowCache;
    QPropertyAnimation* m_frameAnimation = nullptr;
};
