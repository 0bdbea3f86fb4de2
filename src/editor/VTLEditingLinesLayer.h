// The base of the page overlays that host one drawing layer over the page (margins and columns,
// baseline grid, text highlights): it shows or hides the layer made by makeHostedLayer(), fades it
// in and out with a blur (0.25 s), keeps it on the page rectangle (measured from the overlay's
// top-left, y downwards), and answers which margin or
// column line the edges of a dragged rect or a dragged point would snap to.
//
// Life cycle: hidden (no hosted layer) <-> shown. Hiding forgets the hosted layer at once, so a new
// one can be shown while the old one still fades out; a faded-out layer leaves the tree when its
// fade ends (animationDidStop). The fades are animation groups named by their value "animName"
// ("animFadeIn", "animFadeOut") and carrying the layer they were made for ("animLayer", weak).
//
// Snap answers (VTLSnapToLinesLayer): a map from kVTLSnapToLine... to [line, signed distance]
// (edge or coordinate minus the line). Queries and lines are in page coordinates, y down from the
// page's top: the horizontal lines lie at the top margin and at the page height less the bottom
// margin, and a rect's top and bottom edges are compared with them directly. Lines come only from a shown margins-and-columns layer, as single-precision values;
// on equal distances the first line in the list is kept.
#pragma once

#include "editor/VTLEditingPageOverlayLayer.h"

#include <QVariantMap>
#include <functional>

inline const QString kVTLSnapToLineMinX = QStringLiteral("snapToLineMinX");
inline const QString kVTLSnapToLineMaxX = QStringLiteral("snapToLineMaxX");
inline const QString kVTLSnapToLineMinY = QStringLiteral("snapToLineMinY");
inline const QString kVTLSnapToLineMaxY = QStringLiteral("snapToLineMaxY");

// Keeps the answer's entry of the key unless the new line is strictly nearer (ties keep the first).
void VTLSnapToLinesOffer(QVariantMap& answer, const QString& key, float line, double distance);

// Page overlays that offer lines to snap to.
class VTLSnapToLinesLayer
{
public:
    virtual ~VTLSnapToLinesLayer() = default;
    virtual QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) = 0;
    virtual QVariantMap linesPointCanSnapTo(const QPointF& point) = 0;
};

class VTLEditingLinesLayer : public VTLEditingPageOverlayLayer, public VTLLayerDelegate, public VTLSnapToLinesLayer
{
public:
    VTLEditingLinesLayer();
    ~VTLEditingLinesLayer() override;
    QString className() const override { return QStringLiteral("VTLEditingLinesLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingLinesLayer>(); }

    void setPageRect(const QRectF& rect) override;

    bool isVisible() const { return m_visible; }
    // Animated as hostedLayerAnimationsEnabled says.
    void setVisible(bool visible);
    void setVisible(bool visible, bool animated);
    // The drawing layer while shown.
    VTLLayerPtr hostedLayer() const { return m_hostedLayer.lock(); }

    VTLAnimationPtr fadeInAnimationForLayer(VTLLayer* layer);
    // Also sets the layer's opacity to 0, so it stays invisible after the animation.
    VTLAnimationPtr fadeOutAnimationForLayer(VTLLayer* layer);
    // Called when a fade group ends (finished or not).
    virtual void animationDidStop(const VTLAnimation& animation, bool finished);

    QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) override;
    QVariantMap linesPointCanSnapTo(const QPointF& point) override;

protected:
    // The configured drawing layer of a subclass; nullptr here.
    virtual VTLLayerPtr makeHostedLayer();
    void setupHostedLayer();
    void updateLayerConstraints();

private:
    VTLAnimationPtr fadeGroup(VTLLayer* layer, const QString& name, double fromBlur, double toBlur, double fromOpacity,
                              double toOpacity, VTLTimingFunction opacityTiming);
    // The x and y lines of a shown margins-and-columns layer (page coordinates); false otherwise.
    bool snapLines(QList<float>* xLines, QList<float>* yLines);
    // The answer the function fills from those lines; empty when there are none.
    QVariantMap snapAnswer(
        const std::function<void(QVariantMap&, const QList<float>&, const QList<float>&)>& offerLines);

    bool m_visible = false;
    VTLLayerWeakPtr m_hostedLayer;
};
