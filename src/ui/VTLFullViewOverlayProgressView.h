// The veil laid over one pane while a job of that pane runs: translucent white over the whole
// pane, swallowing every click, scroll and context click, with a centred white panel holding a
// spinner and a one-line description. The description can change while the job runs; at the end
// the spinner can turn into a result image with a new text, and the veil fades away. The veil
// lives in a shielding overlay (VTLTrackingOverlayWindows.h), so it lies above web content and
// keeps the keyboard away from the pane. One overlay serves one job.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class VTLShieldingOverlayChildWindow;
class VTLSpinnerView;

class VTLProgressOverlayPanelView : public QWidget
{
    Q_OBJECT
public:
    enum SizingBehavior : quint64 { SizeFromText = 0, FixedSize = 1 };

    explicit VTLProgressOverlayPanelView(QWidget* parent = nullptr);

    QString descriptionString() const { return m_description; }
    void setDescriptionString(const QString& text); // lays out again only when it differs
    QFont descriptionFont() const { return m_font; }
    void setDescriptionFont(const QFont& font);
    QColor descriptionColor() const { return m_descriptionColor; }
    void setDescriptionColor(const QColor& color) { m_descriptionColor = color; }
    QSizeF panelPadding() const { return m_padding; }
    void setPanelPadding(const QSizeF& padding) { m_padding = padding; }
    QColor panelColor() const { return m_panelColor; }
    void setPanelColor(const QColor& color) { m_panelColor = color; }
    quint64 sizingBehavior() const { return m_sizing; }
    void setSizingBehavior(quint64 behavior) { m_sizing = behavior; }
    QSizeF fixedPanelSize() const { return m_fixedSize; }
    void setFixedPanelSize(const QSizeF& size) { m_fixedSize = size; }

    QWidget* progressView() const { return m_progressView; }
    QLabel* labelView() const { return m_label; }
    QSizeF textSize() const { return m_textSize; }
    QSizeF suggestedSizeForDisplay() const;
    int layoutCount() const { return m_layouts; }

    void startAnimations();
    void stopAnimations();
    // Replaces the spinner by the image; with a text, a new label (the panel widens to hold it).
    void showResult(const QImage& image, const QString& text);

    // The panel's drop shadow, which its veil paints beneath it: the veil fades with an opacity
    // effect, and a shadow effect inside it would be one effect nested in another, which Qt cannot
    // paint. The rectangle is in the panel's coordinates.
    QRect shadowRect() const;
    QImage shadowImage(qreal devicePixelRatio) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateForSettings();
    void placeChildren();

    mutable QImage m_shadow;
    mutable QSize m_shadowSize;
    mutable QColor m_shadowPanelColor;

    QString m_description;
    QFont m_font;
    QColor m_descriptionColor = QColor::fromRgbF(0.35, 0.35, 0.35, 0.9);
    QSizeF m_padding = QSizeF(16, 4);
    QColor m_panelColor = Qt::white;
    quint64 m_sizing = SizeFromText;
    QSizeF m_fixedSize = QSizeF(300, 200);
    QPointer<QWidget> m_progressView;
    QLabel* m_label = nullptr;
    QSizeF m_textSize;
    QSizeF m_labelSize;
    double m_labelOffsetY = 0;
    int m_layouts = 0;
};

class VTLFullViewOverlayProgressView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLFullViewOverlayProgressView(QWidget* parent = nullptr);
    ~VTLFullViewOverlayProgressView() override;

    VTLProgressOverlayPanelView* panelView() const { return m_panel; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    VTLShieldingOverlayChildWindow* overlayWindow() const { return m_window; }

    // Shows the veil over the view (once), or only changes the text of one already shown.
    void beginShowingAboveView(QWidget* view, const QString& description);
    void transformIntoResultWithImage(const QImage& image, const QString& description = QString());
    // Fades out, then tears the overlay down (once); nothing on an overlay never shown.
    void finishShowing();

    double alphaValue() const;
    QPropertyAnimation* runningFade() const { return m_fade; }
    int teardownCount() const { return m_teardowns; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanel();
    void fadeTo(double alpha, std::function<void()> done);
    void tearDown();

    QPointer<VTLProgressOverlayPanelView> m_panel;
    QColor m_color = QColor::fromRgbF(1, 1, 1, 0.75);
    QPointer<VTLShieldingOverlayChildWindow> m_window;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_finishing = false;
    int m_teardowns = 0;
};
