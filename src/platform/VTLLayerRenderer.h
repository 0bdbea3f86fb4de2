// Paints layer trees with QPainter (used by VTLLayer::renderInContext and the host widget), and
// the small image kernels it needs. Main thread only.
//
// Damage tracking: a render given a damage region paints only the layers whose painted area meets
// it, records where each layer painted (device coordinates) and clears the layers' damage marks.
// damagedRegion() answers what must be painted again since that render: for every layer that
// changed (VTLLayer::requestRepaint), where its subtree was painted and where it lies now. The
// whole device is damaged while nothing is recorded for the painter's transform, and while
// animations or fades run (their painted geometry is not the model's).
#pragma once

#include <QImage>
#include <QRegion>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <vector>

class QPainter;
class VTLLayer;

class VTLLayerRenderer
{
public:
    // Paints `layer` and its subtree into `painter` (whose space is the layer's superlayer's).
    // With a time (not NaN) the running animations are painted as they stand at that time.
    static void render(QPainter& painter, VTLLayer* layer, double time);
    // The same, painting only what meets `damage` (device coordinates, the painter is clipped to
    // it) and recording for damagedRegion().
    static void renderDamaged(QPainter& painter, VTLLayer* root, double time, const QRegion& damage);
    // What a damage-tracking render of `root` with the painter transform `base` must paint now,
    // within `device`.
    static QRegion damagedRegion(VTLLayer* root, const QTransform& base, const QRect& device, double time);

    // The time of the presentation being painted on this thread, NaN when none.
    static double presentationTime();

    // The sublayers in painting order: by zPosition, then in order.
    static std::vector<VTLLayer*> sublayersInPaintOrder(const VTLLayer* layer);

    // Maps a layer's space into its superlayer's from its geometry values.
    static QTransform geometryTransform(const QRectF& bounds, const QPointF& anchorPoint, const QTransform& transform,
                                        const QPointF& position, bool geometryFlipped);

    // Box blur of a premultiplied ARGB image in place, `passes` times with the given radius.
    static void boxBlur(QImage& image, int radius, int passes = 1);

    // A layer's own content is kept as a bitmap, except while it keeps changing: a content changed
    // again within this time of its last change is drawn directly, and cached again once it has
    // stayed the same that long.
    static constexpr qint64 kChangingContentMilliseconds = 500;
    // Makes the bitmaps of the contents drawn directly that have now stayed the same that long
    // (a timer does it while the program is idle); answers the milliseconds until the next one
    // settles, -1 when none waits.
    static qint64 settleChangingContents();
    // The clock that time is read from (milliseconds); nullptr: the steady clock. For tests.
    static void setChangingContentClock(qint64 (*clock)());

private:
    // Damage tracking (see above).
    static QRectF ownPaintedArea(const VTLLayer* layer, double blur);
    static QRectF deviceArea(const QRectF& area, const QTransform& toDevice);
    static QRectF currentDeviceArea(const VTLLayer* layer, const QTransform& toDevice);
    static void collectDamage(const VTLLayer* layer, const QTransform& aboveToDevice, QRegion& region);
    static bool runsAnimations(const VTLLayer* layer, double time);

public:
    // Used while painting: the layer's painted area is recorded, or it paints nowhere now.
    static void recordPaintedArea(VTLLayer* layer, const QTransform& toDevice, double blur);
    static void forgetDamage(VTLLayer* layer);
    // Whether the layer itself changed (its whole subtree is repainted).
    static bool isDamaged(const VTLLayer* layer);
    // Whether the layer and its subtree are unchanged since they were painted away from `damage`.
    static bool keepsPixelsOutside(const VTLLayer* layer, const QRegion& damage);
};
