// Overlays that lie over other content:
// - VTLFullViewHighlightOverlayView marks the whole view as a drop target while something is
//   dragged over it: a VTLDropTargetLayer over its bounds (font size 16, padding 7 x 7) with a
//   short text, fading in and out over 0.25 s; moving or resizing it never animates.
// - VTLStencilOverlayView darkens everything around a centred hole of pageSize x scaleFactor
//   (even-odd fill), filling its parent.
// These two are passive: events pass to the widgets below, and they never take focus.
// - VTLBackgroundColorView covers its parent with its background colour, alpha honoured (black
//   at 0.65 by default, the dimming behind sheets).
#pragma once

#include "platform/VTLLayerHostWidget.h"

#include <QColor>
#include <QSizeF>
#include <QWidget>

class VTLDropTargetLayer;

class VTLFullViewHighlightOverlayView : public VTLLayerHostWidget, public VTLLayerDelegate
{
    Q_OBJECT
public:
    explicit VTLFullViewHighlightOverlayView(QWidget* parent = nullptr);
    ~VTLFullViewHighlightOverlayView() override;

    // The highlight while shown, else nullptr.
    std::shared_ptr<VTLDropTargetLayer> dropLayer() const { return m_dropLayer; }
    // Shows the highlight with the text; while one is shown nothing changes (not even the text).
    void displayDragAndDropOverlayWithText(const QString& text);
    void clearDragAndDropOverlay();

    VTLActionPtr actionForLayer(VTLLayer* layer, const QString& key, bool* handled) override;

private:
    std::shared_ptr<VTLDropTargetLayer> m_dropLayer;
};

class VTLStencilOverlayView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLStencilOverlayView(QWidget* parent = nullptr);

    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(const QSizeF& size);
    double scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(double factor);
    QColor stencilColor() const { return m_stencilColor; }
    void setStencilColor(const QColor& color);
    // The bright hole, centred in the bounds.
    QRectF stencilInnerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF m_pageSize{0, 0};
    double m_scaleFactor = 1.0;
    QColor m_stencilColor = QColor::fromRgbF(0, 0, 0, 0.65);
};

class VTLBackgroundColorView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLBackgroundColorView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor = QColor::fromRgbF(0, 0, 0, 0.65);
};
