// A transparent widget that shows a layer tree, in place of a layer-hosting view. It can lie above
// another widget (the editing web view): it paints nothing but its layers.
//
// The hosting layer fills the widget; layer coordinates have y growing upwards, so the widget flips
// once when it paints. Implicit animations and animations added to layers of the tree are played
// at the screen's rate while they run. A change repaints only the widget's area where the changed
// layers were and are now (their damage, gathered once per event-loop turn). The hosting layer's contents scale follows the screen's
// device pixel ratio, also when the window moves to another screen.
#pragma once

#include "platform/VTLLayer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class VTLLayerHostWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VTLLayerHostWidget(QWidget* parent = nullptr);
    ~VTLLayerHostWidget() override;

    // The widget's own layer: named "Hosting Layer – <description>", its frame the widget's rect.
    VTLLayerPtr hostingLayer() const { return m_hostingLayer; }

    // Mouse events pass through to the widgets below when set.
    void setTransparentForMouseEvents(bool transparent);

    // Widget coordinates (y down) to the hosting layer's (y up) and back.
    QPointF convertPointToLayer(const QPointF& widgetPoint, const VTLLayer* layer = nullptr) const;
    QPointF convertPointFromLayer(const QPointF& layerPoint, const VTLLayer* layer = nullptr) const;
    QRectF convertRectToLayer(const QRectF& widgetRect, const VTLLayer* layer = nullptr) const;
    QRectF convertRectFromLayer(const QRectF& layerRect, const VTLLayer* layer = nullptr) const;

    // The deepest layer at a widget point, nullptr when none.
    VTLLayerPtr layerAt(const QPointF& widgetPoint) const;

    // Paints the tree as shown now into an image of the widget's size (device pixel ratio 1).
    QImage renderToImage(double time);

    // Sets the device pixel ratio of the screen as contents scale of the whole tree.
    void updateLayerTreeAfterBackingPropertiesChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRepaint();
    void flushDamage();
    // What changed in the tree since it was last painted, in widget coordinates.
    QRegion pendingDamage(double time);
    // With a damage region only what meets it is painted (see VTLLayerRenderer::renderDamaged).
    void paintTree(QPainter& painter, double time, const QRegion* damage = nullptr);

    VTLLayerPtr m_hostingLayer;
    QTimer m_animationTimer;
    QMetaObject::Connection m_screenConnection;
    bool m_flushQueued = false;
};
