/*
 * Paints a tree of layers with QPainter by recursion: each layer sets its geometry and opacity on
 * the painter, then paints its shadow, its own content, its sublayers and its border, going
 * through an offscreen image when it has a mask or a blur. Shadows and own content are kept as
 * bitmaps in the layer's render cache; content that keeps changing is drawn directly until it
 * settles, when a timer or a later paint makes its bitmap. For partial repaints, damagedRegion
 * compares what the last renderDamaged recorded with the tree as it is now, and renderDamaged then
 * paints just that region, writes new records and clears the change marks. The records hold only
 * for the base transform they were painted with. The time and damage of the render under way are
 * thread-local and put back afterwards, so a render may start inside another.
 */
#include "platform/VTLLayerRenderer.h"

#include "platform/VTLLayer.h"
#include "platform/VTLLayerGraphicsContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// NaN stands for no time: layers are then painted with their model values, without animations or
// fading sublayers.
thread_local double t_presentationTime = std::nan("");
// The damage of the damage-tracking render under way on this thread, nullptr for other renders.
thread_local const QRegion* t_renderDamage = nullptr;
// Set while a changed layer's subtree is painted: all of it lies in the damage, whatever was
// recorded for its sublayers (a layer brought from another tree carries that tree's record).
thread_local bool t_paintWholeSubtree = false;

// Sets the thread's presentation time for one render and puts the former one back on leaving, so
// drawing code that renders another tree does not change the time of the outer render.
class PresentationScope
{
public:
    explicit PresentationScope(double time) : m_previous(t_presentationTime) { t_presentationTime = time; }
    ~PresentationScope() { t_presentationTime = m_previous; }

private:
    double m_previous;
};

// Reads a property as painted: the presentation value while animations run, else the field.
template <class T>
T painted(const VTLLayer* layer, const char* key, const T& field, double time, bool animating)
{
    // Callers pass animating as false whenever time is NaN, so no presentation value is asked for
    // without a time. It also spares the string and variant for the many layers that stand still.
    if (!animating)
        return field;
    return layer->presentationValueForKey(QString::fromLatin1(key), time).template value<T>();
}

QPainterPath shapeOf(const QRectF& bounds, double radius)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(bounds, radius, radius);
    else
        path.addRect(bounds);
    return path;
}

// Whether the painter's user space has y growing upwards on the device.
bool isUpwards(const QPainter& p)
{
    // Mirroring one axis makes the determinant negative: a scale of (1, -1) gives -1. Two nested
    // flips cancel out and count as y growing downwards.
    return p.worldTransform().determinant() < 0;
}

// Places an image of the natural size in the bounds b. For bounds of 100 x 50 and an image of 40 x
// 40 the ratios are 2.5 and 1.25: resizeAspect takes 1.25, giving 50 x 50 centred at x 25 to 75;
// resizeAspectFill takes 2.5, giving 100 x 100 that reaches 25 past the bounds above and below. An
// empty natural size returns the bounds, which also avoids dividing by zero.
QRectF gravityRect(const QString& gravity, const QRectF& b, const QSizeF& natural, bool upwards)
{
    if (gravity == QLatin1String("resize") || gravity.isEmpty() || natural.isEmpty())
        return b;
    if (gravity == QLatin1String("resizeAspect") || gravity == QLatin1String("resizeAspectFill")) {
        const double sx = b.width() / natural.width(), sy = b.height() / natural.height();
        const double s = gravity == QLatin1String("resizeAspect") ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF size(natural.width() * s, natural.height() * s);
        return QRectF(b.center().x() - size.width() / 2, b.center().y() - size.height() / 2, size.width(), size.height());
    }
    const double w = natural.width(), h = natural.height();
    // The side may come second with a capital, as in "topLeft", hence the search that ignores
    // case. A gravity that names no side on an axis is centred on it.
    const bool left = gravity.contains(QLatin1String("left"), Qt::CaseInsensitive);
    const bool right = gravity.contains(QLatin1String("right"), Qt::CaseInsensitive);
    const bool top = gravity.startsWith(QLatin1String("top"));
    const bool bottom = gravity.startsWith(QLatin1String("bottom"));
    const double x = left ? b.left() : right ? b.right() - w : b.center().x() - w / 2;
    // "top" is the visual top: the greatest y when y grows upwards.
    const bool atMaxY = (top && upwards) || (bottom && !upwards);
    const bool atMinY = (top && !upwards) || (bottom && upwards);
    // With bounds 100 high from 0 and an image 30 high, "top" gives y 70 to 100 when y grows
    // upwards and 0 to 30 when it grows downwards.
    const double y = atMaxY ? b.bottom() - h : atMinY ? b.top() : b.center().y() - h / 2;
    return QRectF(x, y, w, h);
}

// Declared ahead because paintContent and paintOffscreen call back into it for sublayers and
// masks.
void paintLayer(QPainter& p, VTLLayer* layer, double time);

// Folds the element count and then each point into one number, in path order. The caller passes
// the path in device pixels relative to the shadow's image, so moving the layer by whole pixels
// leaves the hash as it was.
size_t shapeHash(const QPainterPath& path)
{
    size_t h = size_t(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        h = h * 31 + std::hash<double>()(e.x);
        h = h * 31 + std::hash<double>()(e.y);
    }
    return h;
}

// Draws the shadow in device pixels and keeps it as one image in the layer's render cache. The
// offset is applied only when the image is drawn, so a change of offset alone reuses it. The
// painter's opacity comes on top of the shadow's own.
void paintShadow(QPainter& p, const VTLLayer* layer, const QPainterPath& shape, const QColor& color, double opacity,
                 const QPointF& offset, double radius)
{
    const QTransform world = p.worldTransform();
    // The mean scale of the transform: a scale of 2 on both axes has determinant 4 and gives 2.
    const double scale = std::sqrt(std::fabs(world.determinant()));
    // A radius of 6 at scale 2 blurs by 6 pixels. Each of the three passes spreads the shape by
    // that much, so the area below grows by 3 * 6 + 1 = 19 pixels on every side.
    const int blur = std::max(0, int(std::lround(radius * scale / 2)));
    const QRectF device = world.map(shape).boundingRect();
    // Subtracting the mapped origin removes the translation, since the offset is a direction and
    // not a point.
    const QPointF devOffset = world.map(offset) - world.map(QPointF(0, 0));
    const QRect area = device.toAlignedRect().adjusted(-3 * blur - 1, -3 * blur - 1, 3 * blur + 1, 3 * blur + 1);
    // A shadow larger than 8192 device pixels on a side is not painted, which bounds the memory of
    // the cached image.
    if (area.isEmpty() || area.width() > 8192 || area.height() > 8192)
        return;
    // The blurred shadow depends only on the shape relative to its device box.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                            .arg(world.m11()).arg(world.m12()).arg(world.m21()).arg(world.m22())
                            .arg(device.x() - area.x()).arg(device.y() - area.y())
                            .arg(color.rgba()).arg(opacity).arg(blur)
                        + QString::number(shapeHash(world.map(shape).translated(-area.topLeft())));
    // Only the shape's position within its pixel box enters the key, so a move by whole pixels
    // keeps the image while a move by 0.3 pixels draws it again.
    if (layer->renderCache().shadowKey != key) {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        // Shifts the area's corner to pixel (0, 0) of the image, keeping the layer's scale and
        // rotation.
        ip.setTransform(world * QTransform::fromTranslate(-area.x(), -area.y()));
        QColor c = color;
        // The opacity is clamped because setAlphaF takes values from 0 to 1 only.
        c.setAlphaF(c.alphaF() * std::clamp(opacity, 0.0, 1.0));
        ip.fillPath(shape, c);
        ip.end();
        if (blur > 0)
            VTLLayerRenderer::boxBlur(image, blur, 3);
        layer->renderCache().shadow = image;
        layer->renderCache().shadowKey = key;
    }
    p.save();
    // The image already holds device pixels; leaving the transform on would scale it twice.
    p.resetTransform();
    p.drawImage(QPointF(area.topLeft()) + devOffset, layer->renderCache().shadow);
    p.restore();
}

void paintContents(QPainter& p, VTLLayer* layer, const QImage& image, const QRectF& bounds, double time, bool animating)
{
    const QRectF cr = painted(layer, "contentsRect", layer->contentsRect(), time, animating);
    // contentsRect is in fractions of the image: (0.5, 0, 0.5, 1) of a 200 x 100 image selects the
    // right half, 100 x 100 pixels. At a contents scale of 2 its natural size is then 50 x 50.
    const QRectF src(cr.x() * image.width(), cr.y() * image.height(), cr.width() * image.width(),
                     cr.height() * image.height());
    // A scale of zero or less counts as 1, as the natural size is divided by it.
    const double scale = layer->contentsScale() > 0 ? layer->contentsScale() : 1.0;
    const bool upwards = isUpwards(p);
    const QRectF target = gravityRect(layer->contentsGravity(), bounds, src.size() / scale, upwards);
    if (target.isEmpty())
        return;
    p.save();
    // Compared in image pixels with a small tolerance: contents shown at their natural size get no
    // smoothing, which would only soften them.
    const bool scaled = std::fabs(target.width() * scale - src.width()) > 0.01
                        || std::fabs(target.height() * scale - src.height()) > 0.01;
    const bool magnified = target.width() * scale > src.width();
    const QString filter = magnified ? layer->magnificationFilter() : layer->minificationFilter();
    p.setRenderHint(QPainter::SmoothPixmapTransform, scaled && filter != QLatin1String("nearest"));
    // The flip maps the target onto itself: for y 70 to 100 it takes y to 170 - y, so the two
    // edges change places and the image keeps its position.
    if (upwards) {
        // Images show their first row at the visual top.
        p.translate(0, target.top() + target.bottom());
        p.scale(1, -1);
    }
    p.drawImage(target, image, src);
    p.restore();
}

// Background, contents image and drawing: what a layer paints of its own, clipped to its
// (rounded) bounds when it masks to them.
void paintOwnContent(QPainter& p, VTLLayer* layer, const QRectF& bounds, double radius, double time, bool animating)
{
    // This clip stays on the painter after the return, and when the content is drawn directly the
    // sublayers and border rely on it. The restore in paintLayer, or the end of a bitmap's
    // painter, removes it.
    if (layer->masksToBounds()) {
        if (radius > 0)
            p.setClipPath(shapeOf(bounds, radius), Qt::IntersectClip);
        else
            p.setClipRect(bounds, Qt::IntersectClip);
    }

    const QColor background = painted(layer, "backgroundColor", layer->backgroundColor(), time, animating);
    if (background.isValid() && background.alpha() > 0) {
        if (radius > 0)
            p.fillPath(shapeOf(bounds, radius), background);
        else
            p.fillRect(bounds, background);
    }

    const QImage image = layer->contents();
    if (!image.isNull())
        paintContents(p, layer, image, bounds, time, animating);

    {
        VTLLayerGraphicsContext::Scope current(&p);
        // Keeps the pen, clip and transform that the drawing code sets from reaching the sublayers
        // and the border.
        p.save();
        layer->drawInContext(p);
        p.restore();
    }
    // Direct drawing and drawing into a bitmap both pass here, so either one counts as displaying
    // the layer.
    layer->markDisplayed();
}

// When set, replaces the elapsed timer as the source of milliseconds for the settling of changing
// contents.
qint64 (*g_changingContentClock)() = nullptr;

qint64 renderClockMilliseconds()
{
    if (g_changingContentClock)
        return g_changingContentClock();
    // Starts at the first call. Only differences between times matter, and a negative
    // contentChangedAt is left to mean that no change was noted.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

bool isTransparent(const QImage& image)
{
    // A line's alphas gathered at once (the loop vectorises), tested once per line.
    for (int y = 0; y < image.height(); ++y) {
        // Needs 32-bit pixels with the alpha in the top byte, as the bitmaps from
        // transparentBitmap have. A single pixel of 0x01000000 in a line is enough to make the top
        // byte of the gathered value non-zero.
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        quint32 alphas = 0;
        for (int x = 0; x < image.width(); ++x)
            alphas |= line[x];
        if (alphas >> 24)
            return false;
    }
    return true;
}

// The last bitmap found empty, kept for the next one of its size. Painting a whole view's layers
// the first time (its container layers are the view's size and draw nothing) then pages in one
// bitmap's memory, not one for each layer; an empty content keeps no bitmap of its own.
thread_local QImage t_spareBitmap;

// Taking the spare leaves a null image in its place, so one bitmap is never handed to two layers.
QImage transparentBitmap(const QSize& size)
{
    QImage image;
    if (t_spareBitmap.size() == size)
        image.swap(t_spareBitmap);
    else
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);  // painted in device pixels, its ratio set afterwards
    // Needed on both paths: a spare may still hold old drawing, and the memory of a new QImage is
    // not initialised.
    image.fill(Qt::transparent);
    return image;
}

// Drops a content's bitmap; one no other image shares is kept as the spare, for the bitmap made
// again once the content settles (most often of the same size).
void retireBitmap(QImage& content)
{
    // An image still shared elsewhere must not become the spare, which is later overwritten. The
    // width test keeps bitmaps one pixel wide from pushing out a useful spare. After the swap,
    // content holds the former spare, and the next line releases it.
    if (content.isDetached() && content.width() > 1)
        t_spareBitmap.swap(content);
    content = QImage();
}

// What an empty content's cache holds: not null (the content is cached), never drawn.
const QImage& emptyContentMarker()
{
    // Made once and shared by the layers with empty content. The real size is kept in the cache's
    // contentSize, so the 1 x 1 size of the marker does not make a content look changed.
    static const QImage marker = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return marker;
}

// The layer's own content drawn into a new bitmap of `size` device pixels at `scale`.
void drawContentBitmap(VTLLayer* layer, const QSize& size, const QTransform& scale, double ratio,
                       QPainter::RenderHints hints, const QRectF& bounds, double radius)
{
    QImage image = transparentBitmap(size);
    {
        // The block ends this painter before the bitmap gets its pixel ratio and its pixels are
        // tested.
        QPainter cp(&image);
        cp.setRenderHints(hints);
        const QRectF scaled = scale.mapRect(bounds);
        // Moves the scaled bounds to the bitmap's origin. With bounds of 100 x 50 at (0, 0) and a
        // vertical scale of -2, y maps to -100 to 0, so the drawing is shifted down by 100.
        cp.setTransform(scale * QTransform::fromTranslate(-scaled.x(), -scaled.y()));
        // Drawn with model values only, so the bitmap does not hold a moment of an animation.
        paintOwnContent(cp, layer, bounds, radius, std::nan(""), false);
    }
    image.setDevicePixelRatio(ratio);
    VTLLayer::RenderCache& cache = layer->renderCache();
    cache.contentEmpty = isTransparent(image);
    cache.contentSize = size;
    if (cache.contentEmpty) {
        cache.content = emptyContentMarker();
        // The bitmap was not stored in the cache, so nothing else shares it and it can become the
        // spare.
        retireBitmap(image);
    } else {
        cache.content = image;
    }
    cache.contentScale = scale;
    // Read after the drawing, so a generation that the drawing code itself moved on does not make
    // the new bitmap look stale at the next paint.
    cache.contentGeneration = layer->contentGeneration();
}

// Layers drawn directly while their content kept changing: each gets its bitmap while the program
// is idle once the content has settled, so that the paint after a pause (the next key's, often)
// finds it made.
std::vector<VTLLayerWeakPtr> g_settlingLayers;
// One timer for all waiting layers, made at first need and owned by the application object.
QTimer* g_settleTimer = nullptr;

// Makes sure the timer fires within about `delay` milliseconds. A QTimer needs the event loop of
// its own thread, so without an application or on another thread nothing is scheduled; a later
// paint can still make the bitmap.
void scheduleSettling(qint64 delay)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (!g_settleTimer) {
        g_settleTimer = new QTimer(QCoreApplication::instance());
        g_settleTimer->setSingleShot(true);
        g_settleTimer->setTimerType(Qt::CoarseTimer);
        QObject::connect(g_settleTimer, &QTimer::timeout, [] {
            const qint64 next = VTLLayerRenderer::settleChangingContents();
            // A negative answer means no layer is waiting; the timer then rests until a changing
            // content is noted again.
            if (next >= 0)
                scheduleSettling(next);
        });
    }
    // A timer due sooner is left alone, as settling asks for the next delay itself. The extra
    // millisecond makes up for rounding, so that the layer's wait is over when the timer fires.
    if (!g_settleTimer->isActive() || g_settleTimer->remainingTime() > delay)
        g_settleTimer->start(int(std::clamp<qint64>(delay, 0, VTLLayerRenderer::kChangingContentMilliseconds)) + 1);
}

// Notes how a changing content was drawn directly, for its bitmap once it settles.
void noteChangingContent(QPainter& p, VTLLayer* layer, const QTransform& scale, double ratio, qint64 now)
{
    VTLLayer::RenderCache& cache = layer->renderCache();
    cache.changingScale = scale;
    cache.changingRatio = ratio;
    cache.changingHints = int(p.renderHints());
    // The flag keeps a layer in the list once, however often it is painted. The scale, ratio and
    // hints above are overwritten each time, so the latest paint decides how the bitmap is made.
    if (!cache.settling) {
        cache.settling = true;
        g_settlingLayers.push_back(layer->weak_from_this());
    }
    scheduleSettling(cache.contentChangedAt + VTLLayerRenderer::kChangingContentMilliseconds - now);
}

// Paints the layer's own content from its cached bitmap, drawing the bitmap again when the content
// or the scale changed. Only for axis-aligned painting; answers false when it cannot be used.
bool paintOwnContentCached(QPainter& p, VTLLayer* layer, const QRectF& bounds, double radius)
{
    // Device pixels: on a surface with a pixel ratio the bitmap takes the device's resolution.
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QTransform world = p.worldTransform() * QTransform::fromScale(ratio, ratio);
    // A rotated or sheared layer would need its bitmap resampled, so it is drawn directly.
    if (world.m12() != 0 || world.m21() != 0 || world.type() > QTransform::TxScale)
        return false;
    const QRectF device = world.mapRect(bounds);
    const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
    // Too small for a pixel or larger than 8192 on a side: drawn directly, without a bitmap.
    if (size.isEmpty() || size.width() > 8192 || size.height() > 8192)
        return false;
    VTLLayer::RenderCache& cache = layer->renderCache();
    // The translation is left out, so a layer that only moves keeps its bitmap.
    const QTransform scale(world.m11(), 0, 0, world.m22(), 0, 0);
    const bool changed = cache.contentSize != size || cache.contentScale != scale
                         || cache.contentGeneration != layer->contentGeneration() || layer->needsDisplay();
    // A content changed again within a moment of its last change (a frame typed or dragged,
    // paint after paint) is drawn directly: a new bitmap each time costs more than the drawing.
    // It is cached again once it has stayed the same for that moment.
    const qint64 now = renderClockMilliseconds();
    // The first change after a bitmap was made: drop it, note the time and draw directly. The size
    // and generation are stored so that the next paint can tell a further change from mere
    // repainting.
    if (changed && !cache.content.isNull()) {
        retireBitmap(cache.content);
        cache.contentChangedAt = now;
        cache.changingSize = size;
        cache.contentGeneration = layer->contentGeneration();
        noteChangingContent(p, layer, scale, ratio, now);
        return false;
    }
    // Reached while the content is drawn directly. Each further change starts the wait anew;
    // repainting the same content lets it run on. A layer with no change noted skips this and gets
    // its bitmap at its first paint.
    if (cache.content.isNull() && cache.contentChangedAt >= 0) {
        if (layer->contentGeneration() != cache.contentGeneration || layer->needsDisplay() || cache.changingSize != size)
            cache.contentChangedAt = now;
        cache.changingSize = size;
        cache.contentGeneration = layer->contentGeneration();
        if (now - cache.contentChangedAt < VTLLayerRenderer::kChangingContentMilliseconds) {
            noteChangingContent(p, layer, scale, ratio, now);
            return false;
        }
    }
    if (changed || cache.content.isNull())
        drawContentBitmap(layer, size, scale, ratio, p.renderHints(), bounds, radius);
    // An empty content draws nothing, yet the answer is still true: the caller must not draw it
    // again directly.
    if (!cache.contentEmpty) {
        p.save();
        p.resetTransform();
        // Rounded to whole device pixels so the bitmap is copied without blurring, then divided by
        // the ratio because the painter still applies it: device x 30.6 at ratio 2 becomes 31,
        // drawn at 15.5.
        p.drawImage(QPointF(std::round(device.x()) / ratio, std::round(device.y()) / ratio), cache.content);
        p.restore();
    }
    return true;
}

// Fills bands for an unrotated border with square corners and strokes a path for other shapes.
void paintBorder(QPainter& p, const QRectF& bounds, double radius, double width, const QColor& color)
{
    const QTransform world = p.worldTransform();
    if (radius <= 0 && world.m12() == 0 && world.m21() == 0 && world.type() <= QTransform::TxScale) {
        // Four bands inside the edges: much cheaper than stroking.
        const QRectF b = bounds.normalized();
        // At most half the shorter side, so that opposite bands do not overlap and paint a
        // translucent colour twice.
        const double w = std::min(width, std::min(b.width(), b.height()) / 2);
        p.fillRect(QRectF(b.left(), b.top(), b.width(), w), color);
        p.fillRect(QRectF(b.left(), b.bottom() - w, b.width(), w), color);
        // The side bands run between the top and bottom ones, so the corners are painted once:
        // bounds of 100 x 40 with width 4 give two bands of 100 x 4 and two of 4 x 32.
        p.fillRect(QRectF(b.left(), b.top() + w, w, b.height() - 2 * w), color);
        p.fillRect(QRectF(b.right() - w, b.top() + w, w, b.height() - 2 * w), color);
        return;
    }
    // The border lies inside the bounds.
    const double half = width / 2;
    // A pen is centred on its path, so the path moves in by half the width: with width 4 and
    // bounds from 0 to 100 it runs from 2 to 98 and the stroke ends at the bounds. The corner
    // radius shrinks by the same half, so a radius of 10 stays 10 at the outer edge.
    const QRectF inner = bounds.adjusted(half, half, -half, -half);
    p.save();
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    if (radius > 0)
        p.drawPath(shapeOf(inner, std::max(0.0, radius - half)));
    else
        p.drawRect(inner);
    p.restore();
}

// Paints in the layer's own coordinates, which the caller has set on the painter. The order makes
// the stacking: the shadow lies below everything and the border above the sublayers.
void paintContent(QPainter& p, VTLLayer* layer, double time, bool animating)
{
    const QRectF bounds = painted(layer, "bounds", layer->bounds(), time, animating);
    const double radius = painted(layer, "cornerRadius", layer->cornerRadius(), time, animating);

    const double shadowOpacity = painted(layer, "shadowOpacity", layer->shadowOpacity(), time, animating);
    if (shadowOpacity > 0) {
        const QColor shadowColor = painted(layer, "shadowColor", layer->shadowColor(), time, animating);
        if (shadowColor.isValid() && shadowColor.alpha() > 0) {
            const QPainterPath shape = layer->shadowPath().isEmpty() ? shapeOf(bounds, radius) : layer->shadowPath();
            paintShadow(p, layer, shape, shadowColor, shadowOpacity,
                        painted(layer, "shadowOffset", layer->shadowOffset(), time, animating),
                        painted(layer, "shadowRadius", layer->shadowRadius(), time, animating));
        }
    }

    const std::vector<VTLLayer*> sublayers = VTLLayerRenderer::sublayersInPaintOrder(layer);
    // Running animations may change what the drawing code reads: paint those layers directly.
    if (animating || !paintOwnContentCached(p, layer, bounds, radius)) {
        paintOwnContent(p, layer, bounds, radius, time, animating);
    } else if (layer->masksToBounds() && !sublayers.empty()) {
        // The cached path clips only inside its bitmap, so the sublayers need the clip set here.
        // Without sublayers it can be left out, as the border stays inside the bounds.
        if (radius > 0)
            p.setClipPath(shapeOf(bounds, radius), Qt::IntersectClip);
        else
            p.setClipRect(bounds, Qt::IntersectClip);
    }

    for (VTLLayer* sub : sublayers)
        paintLayer(p, sub, time);
    // Removed sublayers fading out, while their fade lasts (a model rendering has no time).
    if (!std::isnan(time)) {
        // Painted after the live sublayers, so they lie above them whatever their zPosition.
        for (const VTLLayerPtr& fading : layer->fadingSublayers()) {
            const VTLAnimationPtr fade = fading->animationForKey(kVTLTransitionKey);
            if (fade && time < fade->beginTime + fade->duration)
                paintLayer(p, fading.get(), time);
        }
    }

    const double borderWidth = painted(layer, "borderWidth", layer->borderWidth(), time, animating);
    if (borderWidth > 0) {
        const QColor borderColor = painted(layer, "borderColor", layer->borderColor(), time, animating);
        if (borderColor.isValid() && borderColor.alpha() > 0)
            paintBorder(p, bounds, radius, borderWidth, borderColor);
    }
}

// Paints the content into an image first, for masks and blur filters.
void paintOffscreen(QPainter& p, VTLLayer* layer, double time, bool animating, double blurRadius)
{
    // Already includes this layer's geometry, which paintLayer set before calling.
    const QTransform world = p.worldTransform();
    const QRectF bounds = painted(layer, "bounds", layer->bounds(), time, animating);
    // Room for the blur to spread: a radius of 5 at scale 2 gives 10 + 1 = 11 pixels.
    const int margin = int(std::ceil(blurRadius * std::sqrt(std::fabs(world.determinant())))) + 1;
    QRect area = world.mapRect(bounds).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // Sublayers may reach outside the bounds; the device is the limit.
    if (!layer->masksToBounds() && !layer->mask())
        area = QRect(0, 0, p.device()->width(), p.device()->height());
    // Keeps the image no larger than the device; a layer wholly outside it is not painted.
    area &= QRect(0, 0, p.device()->width(), p.device()->height());
    if (area.isEmpty())
        return;
    const QTransform toImage = world * QTransform::fromTranslate(-area.x(), -area.y());
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter ip(&image);
        ip.setRenderHints(p.renderHints());
        ip.setTransform(toImage);
        paintContent(ip, layer, time, animating);
        // The mask is painted as a layer with the same transform, so its position is in this
        // layer's coordinates. DestinationIn multiplies the content by the mask's alpha and
        // ignores its colour: 0.8 under a mask of 0.5 leaves 0.4.
        if (VTLLayerPtr mask = layer->mask()) {
            QImage maskImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            maskImage.fill(Qt::transparent);
            QPainter mp(&maskImage);
            mp.setRenderHints(p.renderHints());
            mp.setTransform(toImage);
            paintLayer(mp, mask.get(), time);
            mp.end();
            ip.resetTransform();
            ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            ip.drawImage(0, 0, maskImage);
        }
    }
    // Blurred after masking, so the edge cut by the mask is softened too.
    if (blurRadius > 0)
        VTLLayerRenderer::boxBlur(image, int(std::lround(blurRadius * std::sqrt(std::fabs(world.determinant())))), 1);
    p.save();
    p.resetTransform();
    // The painter's opacity applies here, once, to the flattened image. The image's own painter
    // started at full opacity, so overlapping sublayers do not show through each other.
    p.drawImage(area.topLeft(), image);
    p.restore();
}

// Paints one layer and its subtree into the superlayer's coordinates. In a damage-tracking render
// it also settles the layer's marks: a painted layer gets a new record, and one that does not show
// is forgotten.
void paintLayer(QPainter& p, VTLLayer* layer, double time)
{
    const QRegion* damage = t_renderDamage;
    if (layer->isHidden()) {
        if (damage)
            VTLLayerRenderer::forgetDamage(layer);
        return;
    }
    const bool animating = !std::isnan(time) && layer->hasAnimations();
    const double opacity = painted(layer, "opacity", layer->opacity(), time, animating);
    if (opacity <= 0.0) {
        if (damage)
            VTLLayerRenderer::forgetDamage(layer);
        return;
    }
    // An unchanged subtree away from the damage keeps its pixels.
    if (damage && !t_paintWholeSubtree && VTLLayerRenderer::keepsPixelsOutside(layer, *damage))
        return;
    // The flag is raised only after the early returns above, so those need not put it back. It
    // covers the whole subtree and returns to the outer value at the end.
    const bool outerWhole = t_paintWholeSubtree;
    if (damage && VTLLayerRenderer::isDamaged(layer))
        t_paintWholeSubtree = true;
    QTransform geometry = layer->transformToSuperlayer();
    if (animating) {
        // The same composition as transformToSuperlayer, from the values at this time.
        geometry = VTLLayerRenderer::geometryTransform(
            painted(layer, "bounds", layer->bounds(), time, true),
            painted(layer, "anchorPoint", layer->anchorPoint(), time, true),
            painted(layer, "transform", layer->transform(), time, true),
            painted(layer, "position", layer->position(), time, true), layer->isGeometryFlipped());
    }
    // The radii of several box blurs are added and applied as one: 3 and 4 blur by 7. Other filter
    // types are not painted.
    double blur = 0.0;
    for (const VTLLayerFilter& f : layer->filters()) {
        if (f.type == QLatin1String("CIBoxBlur"))
            blur += animating ? layer->presentationValueForKey(QStringLiteral("filters.") + f.name + QStringLiteral(".inputRadius"), time).toDouble()
                              : f.inputRadius;
    }
    p.save();
    // Combined with the current transform, so a point goes through this layer's geometry first and
    // then the superlayers'.
    p.setTransform(geometry, true);
    // Opacities multiply down the tree: 0.5 inside 0.5 paints at 0.25.
    p.setOpacity(p.opacity() * opacity);
    if (layer->mask() || blur > 0)
        paintOffscreen(p, layer, time, animating, blur);
    else
        paintContent(p, layer, time, animating);
    // Must come after the sublayers are painted, as their records are joined into this one, and
    // before the restore, as it needs this layer's transform.
    if (damage)
        VTLLayerRenderer::recordPaintedArea(layer, p.worldTransform(), blur);
    p.restore();
    t_paintWholeSubtree = outerWhole;
}

} // namespace

// Paints the whole tree and leaves the damage records alone. The damage is cleared for its
// duration, so a render started by drawing code inside a damaged render does not skip layers or
// reset their marks.
void VTLLayerRenderer::render(QPainter& painter, VTLLayer* layer, double time)
{
    if (!layer)
        return;
    PresentationScope scope(time);
    const QRegion* outer = t_renderDamage;
    t_renderDamage = nullptr;
    paintLayer(painter, layer, time);
    t_renderDamage = outer;
}

void VTLLayerRenderer::renderDamaged(QPainter& painter, VTLLayer* root, double time, const QRegion& damage)
{
    if (!root || damage.isEmpty())
        return;
    PresentationScope scope(time);
    VTLLayer::RenderCache& cache = root->renderCache();
    // The areas recorded below are valid for this transform only; damagedRegion compares it with
    // the base it is given.
    cache.trackedBase = painter.worldTransform();
    cache.trackedBaseValid = true;
    painter.save();
    // The damage is in device coordinates, so the clip is set without a transform, which is then
    // put back.
    painter.resetTransform();
    painter.setClipRegion(damage, Qt::IntersectClip);
    painter.setWorldTransform(cache.trackedBase);
    const QRegion* outer = t_renderDamage;
    const bool outerWhole = t_paintWholeSubtree;
    t_renderDamage = &damage;
    t_paintWholeSubtree = false;
    paintLayer(painter, root, time);
    t_renderDamage = outer;
    t_paintWholeSubtree = outerWhole;
    painter.restore();
}

// A changed mask counts as a change of the layer, as it can alter any pixel of the subtree. A
// changed sublayer does not: it is marked by m_damagedBelow and found further down.
bool VTLLayerRenderer::isDamaged(const VTLLayer* layer)
{
    const VTLLayerPtr mask = layer->mask();
    return layer->m_paintDamaged || (mask && (mask->m_paintDamaged || mask->m_damagedBelow));
}

// True when the subtree can be skipped. An unchanged layer that touches the damage still has to be
// painted, as it would otherwise be missing from the region painted afresh, and so does a layer
// without a record.
bool VTLLayerRenderer::keepsPixelsOutside(const VTLLayer* layer, const QRegion& damage)
{
    const VTLLayer::RenderCache& cache = layer->renderCache();
    return !layer->m_paintDamaged && !layer->m_damagedBelow && cache.subtreeRecorded
           && !damage.intersects(cache.subtreeDeviceRect.toAlignedRect());
}

// The bounds joined with the shadow and widened by the blur, in layer coordinates and from model
// values.
QRectF VTLLayerRenderer::ownPaintedArea(const VTLLayer* layer, double blur)
{
    QRectF area = layer->bounds();
    if (layer->shadowOpacity() > 0 && layer->shadowColor().isValid() && layer->shadowColor().alpha() > 0) {
        const QRectF shape = layer->shadowPath().isEmpty() ? area : layer->shadowPath().boundingRect();
        // Follows paintShadow, where three passes of half the radius reach 1.5 times the radius: a
        // radius of 10 reaches 15, and one more for rounding.
        const double spread = 1.5 * layer->shadowRadius() + 1;
        area |= shape.translated(layer->shadowOffset()).adjusted(-spread, -spread, spread, spread);
    }
    if (blur > 0)
        area.adjust(-blur, -blur, blur, blur);
    return area;
}

// For a rotated layer this is the upright box around it, larger than what is painted but never
// short of it.
QRectF VTLLayerRenderer::deviceArea(const QRectF& area, const QTransform& toDevice)
{
    // Antialiased edges and hairlines reach a little past the geometry.
    return toDevice.mapRect(area).adjusted(-2, -2, 2, 2);
}

// Notes where the subtree was painted and clears its marks, so the next damagedRegion counts
// changes from this paint on.
void VTLLayerRenderer::recordPaintedArea(VTLLayer* layer, const QTransform& toDevice, double blur)
{
    VTLLayer::RenderCache& cache = layer->renderCache();
    const QRectF own = deviceArea(ownPaintedArea(layer, blur), toDevice);
    QRectF all = own;
    for (const VTLLayerPtr& sub : layer->sublayers())
        if (sub->renderCache().subtreeRecorded)
            all |= sub->renderCache().subtreeDeviceRect;
    // Sublayers cannot show outside a clipped or masked layer. The limit is the own area and not
    // the bounds, so that the shadow stays included.
    if (layer->masksToBounds() || layer->mask())
        all &= own;
    cache.subtreeDeviceRect = all;
    cache.subtreeRecorded = true;
    layer->m_paintDamaged = false;
    layer->m_damagedBelow = false;
    // The mask's changes were painted with this layer, and its effect lies within the area
    // recorded here.
    if (VTLLayerPtr mask = layer->mask())
        forgetDamage(mask.get());
}

void VTLLayerRenderer::forgetDamage(VTLLayer* layer)
{
    // Painted nowhere now (where it was is part of the damage that led here); painted in full
    // once it shows again.
    layer->renderCache().subtreeDeviceRect = QRectF();
    layer->renderCache().subtreeRecorded = false;
    // Read before it is cleared, as it decides whether to go on downwards. The walk relies on it
    // being set above every marked layer; subtrees without marks are not visited.
    const bool below = layer->m_damagedBelow;
    layer->m_paintDamaged = false;
    layer->m_damagedBelow = false;
    if (!below)
        return;
    for (const VTLLayerPtr& sub : layer->sublayers())
        forgetDamage(sub.get());
    if (VTLLayerPtr mask = layer->mask())
        forgetDamage(mask.get());
}

// Where the subtree would be painted now, by model values and without painting. It must cover the
// same extent as recordPaintedArea, or moved layers would leave traces.
QRectF VTLLayerRenderer::currentDeviceArea(const VTLLayer* layer, const QTransform& toDevice)
{
    if (layer->isHidden() || layer->opacity() <= 0.0)
        return QRectF();
    double blur = 0.0;
    for (const VTLLayerFilter& f : layer->filters())
        if (f.type == QLatin1String("CIBoxBlur"))
            blur += f.inputRadius;
    const QRectF own = deviceArea(ownPaintedArea(layer, blur), toDevice);
    QRectF all = own;
    // The left transform applies first: from the sublayer to this layer, then to the device.
    for (const VTLLayerPtr& sub : layer->sublayers())
        all |= currentDeviceArea(sub.get(), sub->transformToSuperlayer() * toDevice);
    if (layer->masksToBounds() || layer->mask())
        all &= own;
    return all;
}

// Tells whether the picture changes with time alone. Fading sublayers count as long as they are in
// the list.
bool VTLLayerRenderer::runsAnimations(const VTLLayer* layer, double time)
{
    if (!layer->m_fadingSublayers.empty())
        return true;
    // The end is exclusive: an animation that begins at 10 and lasts 0.25 runs at 10.2 and no
    // longer at 10.25.
    for (const VTLLayer::RunningAnimation& running : layer->m_animations)
        if (!running.stopped && time < running.animation->beginTime + running.animation->duration)
            return true;
    for (const VTLLayerPtr& sub : layer->sublayers())
        if (runsAnimations(sub.get(), time))
            return true;
    return layer->mask() && runsAnimations(layer->mask().get(), time);
}

// Walks down the marked branches only and adds the device areas to repaint.
void VTLLayerRenderer::collectDamage(const VTLLayer* layer, const QTransform& aboveToDevice, QRegion& region)
{
    if (!layer->m_paintDamaged && !layer->m_damagedBelow)
        return;
    const QTransform toDevice = layer->transformToSuperlayer() * aboveToDevice;
    const VTLLayerPtr mask = layer->mask();
    const bool maskChanged = mask && (mask->m_paintDamaged || mask->m_damagedBelow);
    // Adds the area of the last paint and the area now, both including the sublayers, so the walk
    // can stop here. A layer moved from x 0 to 10 to x 50 to 60 adds the spans -2 to 12 and 48 to
    // 62, not the gap between.
    if (layer->m_paintDamaged || maskChanged) {
        const VTLLayer::RenderCache& cache = layer->renderCache();
        if (cache.subtreeRecorded)
            region += cache.subtreeDeviceRect.toAlignedRect();
        region += currentDeviceArea(layer, toDevice).toAlignedRect();
        return;
    }
    for (const VTLLayerPtr& sub : layer->sublayers())
        collectDamage(sub.get(), toDevice, region);
}

// `base` must be the transform the painter has in renderDamaged. The whole device is returned when
// the records cannot tell the damage: nothing tracked yet, another base, a root that was not
// painted, or animations running at this time.
QRegion VTLLayerRenderer::damagedRegion(VTLLayer* root, const QTransform& base, const QRect& device, double time)
{
    if (!root)
        return QRegion();
    const VTLLayer::RenderCache& cache = root->renderCache();
    if (!cache.trackedBaseValid || cache.trackedBase != base || !cache.subtreeRecorded
        || (!std::isnan(time) && runsAnimations(root, time)))
        return QRegion(device);
    QRegion region;
    collectDamage(root, base, region);
    return region & device;
}

// For drawing code called during a render. NaN outside a render, in a model rendering and while
// settled bitmaps are made.
double VTLLayerRenderer::presentationTime()
{
    return t_presentationTime;
}

// Lower zPosition first; equal ones keep the order of the sublayers. The pointers own nothing, the
// layer's sublayer list does.
std::vector<VTLLayer*> VTLLayerRenderer::sublayersInPaintOrder(const VTLLayer* layer)
{
    std::vector<VTLLayer*> order;
    order.reserve(layer->sublayers().size());
    bool sorted = true;
    for (const VTLLayerPtr& sub : layer->sublayers()) {
        if (!order.empty() && sub->zPosition() < order.back()->zPosition())
            sorted = false;
        order.push_back(sub.get());
    }
    // Sorts only when a sublayer is out of order: 0, 0, 1 stays as it is, while 0, 5, 0 becomes
    // first, third, second.
    if (!sorted)
        std::stable_sort(order.begin(), order.end(),
                         [](const VTLLayer* a, const VTLLayer* b) { return a->zPosition() < b->zPosition(); });
    return order;
}

// Maps layer coordinates to the superlayer's: the anchor goes to the origin, the transform works
// around it, then the anchor goes to the position. With bounds of 100 x 50 at (0, 0), anchor point
// (0.5, 0.5) and position (200, 100), the anchor is (50, 25) and the layer's origin lands at (150,
// 75).
QTransform VTLLayerRenderer::geometryTransform(const QRectF& bounds, const QPointF& anchorPoint,
                                               const QTransform& transform, const QPointF& position,
                                               bool geometryFlipped)
{
    const QPointF anchor(bounds.x() + anchorPoint.x() * bounds.width(), bounds.y() + anchorPoint.y() * bounds.height());
    QTransform t = QTransform::fromTranslate(-anchor.x(), -anchor.y());
    // Applied before the rest, this mirrors y within the bounds: with a height of 50 from 0, y 10
    // becomes 40.
    if (geometryFlipped)
        t = QTransform(1, 0, 0, -1, 0, 2 * bounds.y() + bounds.height()) * t;
    if (!transform.isIdentity())
        t *= transform;
    t *= QTransform::fromTranslate(position.x(), position.y());
    return t;
}

// Makes bitmaps for the contents that have stayed the same long enough. Answers the milliseconds
// until the next waiting layer is due, or -1 when none waits.
qint64 VTLLayerRenderer::settleChangingContents()
{
    const qint64 now = renderClockMilliseconds();
    qint64 next = -1;
    PresentationScope scope(std::nan(""));
    const QRegion* outerDamage = t_renderDamage;
    t_renderDamage = nullptr;
    std::vector<VTLLayerWeakPtr> waiting;
    // Drawing may bring new layers to the list: take it whole first.
    std::vector<VTLLayerWeakPtr> settling;
    settling.swap(g_settlingLayers);
    for (const VTLLayerWeakPtr& weak : settling) {
        // The list holds weak pointers, so a layer destroyed while waiting simply drops out.
        const VTLLayerPtr layer = weak.lock();
        if (!layer)
            continue;
        VTLLayer::RenderCache& cache = layer->renderCache();
        // Drawn as a bitmap again since, or changed since its last paint (that paint notes it again).
        if (!cache.content.isNull() || cache.contentChangedAt < 0 || layer->hasAnimations()
            || layer->contentGeneration() != cache.contentGeneration || layer->needsDisplay()) {
            // Lets noteChangingContent put the layer into the list again.
            cache.settling = false;
            continue;
        }
        const qint64 left = cache.contentChangedAt + kChangingContentMilliseconds - now;
        // Not due yet: the layer goes back to the list, so its settling flag stays set.
        if (left > 0) {
            waiting.push_back(weak);
            next = next < 0 ? left : std::min(next, left);
            continue;
        }
        cache.settling = false;
        const QRectF bounds = layer->bounds();
        const QRectF device = cache.changingScale.mapRect(bounds);
        const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
        // The bounds changed since the last direct paint; the next paint deals with the layer.
        if (size != cache.changingSize)
            continue;
        // Uses the scale, ratio and hints of the last direct paint, so that a next paint at the
        // same scale finds the bitmap matching.
        drawContentBitmap(layer.get(), size, cache.changingScale, cache.changingRatio,
                          QPainter::RenderHints(QFlag(cache.changingHints)), bounds, layer->cornerRadius());
    }
    // Appended, as drawing may have put new layers into the list meanwhile.
    g_settlingLayers.insert(g_settlingLayers.end(), waiting.begin(), waiting.end());
    t_renderDamage = outerDamage;
    return next;
}

// nullptr brings back the built-in clock. Times already noted in layers are compared with the new
// clock's, so it should be set before any painting.
void VTLLayerRenderer::setChangingContentClock(qint64 (*clock)())
{
    g_changingContentClock = clock;
}

// Blurs in place; the radius is in pixels, and zero or a null image changes nothing. Repeated box
// passes come close to a Gaussian blur. Works on premultiplied pixels, so transparent neighbours
// do not tint the edges.
void VTLLayerRenderer::boxBlur(QImage& image, int radius, int passes)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // One buffer long enough for a row or a column, reused by every line.
    std::vector<quint32> line(size_t(std::max(w, h)));
    const int window = 2 * radius + 1;
    // One pass over a line of `n` pixels `stride` apart, clamping at the ends.
    auto blurLine = [&](quint32* px, int n, int stride) {
        // A copy is needed because the pixels are overwritten while their old values still have to
        // leave the window.
        for (int i = 0; i < n; ++i)
            line[size_t(i)] = px[i * stride];
        int sum[4] = {0, 0, 0, 0};
        auto at = [&](int i) { return line[size_t(std::clamp(i, 0, n - 1))]; };
        // Fills the window around pixel 0, repeating the end pixel. For radius 1 and the values
        // 10, 40, 70 it sums 10 + 10 + 40 = 60, so the first pixel becomes 20; then 70 enters and
        // 10 leaves, giving 120 and 40.
        for (int i = -radius; i <= radius; ++i) {
            const quint32 v = at(i);
            for (int c = 0; c < 4; ++c)
                sum[c] += int((v >> (8 * c)) & 0xff);
        }
        for (int i = 0; i < n; ++i) {
            quint32 out = 0;
            // The division rounds down for all four channels alike, so no colour exceeds its alpha
            // and the pixel stays validly premultiplied.
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / window) << (8 * c);
            px[i * stride] = out;
            // Moves the window by one pixel, so the cost for each pixel does not depend on the
            // radius.
            const quint32 add = at(i + radius + 1), sub = at(i - radius);
            for (int c = 0; c < 4; ++c)
                sum[c] += int((add >> (8 * c)) & 0xff) - int((sub >> (8 * c)) & 0xff);
        }
    };
    // Blurring rows and then columns gives the same square box as a two-dimensional window at far
    // less cost.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y)
            blurLine(reinterpret_cast<quint32*>(image.scanLine(y)), w, 1);
        auto* base = reinterpret_cast<quint32*>(image.bits());
        // In pixels, not bytes, as blurLine steps through quint32 values.
        const int stride = image.bytesPerLine() / 4;
        for (int x = 0; x < w; ++x)
            blurLine(base + x, h, stride);
    }
}
