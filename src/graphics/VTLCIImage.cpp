/*
 * Implements images as trees of nodes that produce pixels on request. Sources and colours are the
 * leaves; transforms and crops hold their input image and render the part of it they need.
 * Rendering starts with a zeroed buffer for the requested rectangle, and each node writes only
 * where it has something to show, so untouched pixels are transparent. Pixels are four
 * premultiplied floats in ARGB32 memory order, in rows as wide as the requested rectangle.
 */
#include "graphics/VTLCIImage.h"

#include <algorithm>
#include <cmath>

namespace {

// The side of the plane that stands for "infinite". isInfinite tests against half of it, so a
// plane that has lost a little to a crop or a shift still counts.
constexpr double kInfinite = 1e12;

struct SourceNode : VTLCIImage::Node
{
    QImage image;  // premultiplied ARGB32
    explicit SourceNode(const QImage& i) : image(i.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}
    QRectF extent() const override { return QRectF(0, 0, image.width(), image.height()); }
    void render(const QRect& rect, float* out) const override
    {
        // Pixels outside the bitmap are left at zero. With no overlap the intersection is empty
        // and the loops do not run.
        const QRect inside = rect.intersected(QRect(0, 0, image.width(), image.height()));
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            // The plane's y grows upwards; the image's rows run downwards.
            const uint8_t* line = image.constScanLine(image.height() - 1 - y);
            float* o = out + (size_t(y - rect.y()) * size_t(rect.width()) + size_t(inside.x() - rect.x())) * 4;
            for (int x = inside.left(); x <= inside.right(); ++x, o += 4)
                for (int c = 0; c < 4; ++c)
                    o[c] = line[x * 4 + c] / 255.0f;
        }
    }
};

struct ColorNode : VTLCIImage::Node
{
    float px[4];
    explicit ColorNode(const QColor& color)
    {
        // Reading the word byte by byte gives the channels in the same memory order as a scan line
        // of an ARGB32 image, whatever the byte order of the machine.
        const QRgb p = qPremultiply(color.rgba());
        uint32_t word = p;
        const auto* b = reinterpret_cast<const uint8_t*>(&word);
        for (int c = 0; c < 4; ++c)
            px[c] = b[c] / 255.0f;
    }
    QRectF extent() const override { return VTLCIImage::infiniteRect(); }
    void render(const QRect& rect, float* out) const override
    {
        const size_t n = size_t(rect.width()) * size_t(rect.height());
        for (size_t i = 0; i < n; ++i)
            std::copy(px, px + 4, out + i * 4);
    }
};

// Maps each output pixel's centre back into the input and blends the four nearest pixels there.
// With `clamp`, positions beyond the input's edge take the edge pixel, which makes the extent
// infinite.
struct AffineNode : VTLCIImage::Node
{
    VTLCIImage input;
    QTransform transform;
    QTransform inverse;
    bool clamp;
    AffineNode(const VTLCIImage& i, const QTransform& t, bool c) : input(i), transform(t), inverse(t.inverted()), clamp(c) {}
    QRectF extent() const override
    {
        if (clamp || input.isInfinite())
            return VTLCIImage::infiniteRect();
        return transform.mapRect(input.extent());
    }
    void render(const QRect& rect, float* out) const override
    {
        const QRectF ext = input.extent();
        const bool finite = !input.isInfinite();
        // The two extra pixels on each side leave room for the neighbours that the blending reads.
        QRect need = VTLCIIntegralRect(inverse.mapRect(QRectF(rect))).adjusted(-2, -2, 2, 2);
        double minX = -1e300, maxX = 1e300, minY = -1e300, maxY = 1e300;
        if (clamp && finite) {
            const QRect e = VTLCIIntegralRect(ext);
            if (e.isEmpty())
                return;
            // The limits are the centres of the outermost pixels. QRect::right() and bottom() are
            // the last pixel itself, so both ends add 0.5.
            minX = e.left() + 0.5;
            maxX = e.right() + 0.5;
            minY = e.top() + 0.5;
            maxY = e.bottom() + 0.5;
            // Keep the region inside the extent so clamped samples find the edge pixels.
            const int x0 = std::clamp(need.left(), e.left(), e.right());
            // A region wholly outside shrinks to the nearest edge: with columns 0 to 9, a need of
            // 20 to 30 becomes column 9 alone, and each sample then lands on it.
            const int x1 = std::clamp(need.right(), e.left(), e.right());
            const int y0 = std::clamp(need.top(), e.top(), e.bottom());
            const int y1 = std::clamp(need.bottom(), e.top(), e.bottom());
            need = QRect(QPoint(x0, y0), QPoint(x1, y1));
        }
        if (need.isEmpty())
            return;
        const std::vector<float> src = input.render(need);
        const int nw = need.width(), nh = need.height();
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                QPointF s = inverse.map(QPointF(rect.x() + x + 0.5, rect.y() + y + 0.5));
                // Subtracting 0.5 turns a centre into a pixel index. Shifted right by 0.25, output
                // pixel 0 samples at 0.25, which is index -0.25: it takes 0.25 of input pixel -1
                // and 0.75 of pixel 0.
                const double sx = std::clamp(s.x(), minX, maxX) - 0.5 - need.x();
                const double sy = std::clamp(s.y(), minY, maxY) - 0.5 - need.y();
                const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
                const float fx = float(sx - ix), fy = float(sy - iy);
                float* o = out + (size_t(y) * size_t(rect.width()) + size_t(x)) * 4;
                for (int dy = 0; dy < 2; ++dy) {
                    const int yy = iy + dy;
                    // Neighbours outside the fetched block add nothing, so without clamping the
                    // edges fade into transparency.
                    if (yy < 0 || yy >= nh)
                        continue;
                    const float wy = dy ? fy : 1 - fy;
                    for (int dx = 0; dx < 2; ++dx) {
                        const int xx = ix + dx;
                        if (xx < 0 || xx >= nw)
                            continue;
                        const float w = wy * (dx ? fx : 1 - fx);
                        if (w == 0)
                            continue;
                        const float* p = src.data() + (size_t(yy) * size_t(nw) + size_t(xx)) * 4;
                        for (int c = 0; c < 4; ++c)
                            o[c] += w * p[c];
                    }
                }
            }
        }
    }
};

// Cuts on whole pixels: a crop from 0.3 to 4.2 keeps pixels 0 to 4 in full, without partial
// coverage at the edges.
struct CropNode : VTLCIImage::Node
{
    VTLCIImage input;
    QRectF rect;
    CropNode(const VTLCIImage& i, const QRectF& r) : input(i), rect(r) {}
    QRectF extent() const override { return input.extent().intersected(rect); }
    void render(const QRect& r, float* out) const override
    {
        // Only the overlap is rendered, which also bounds the work when the input is infinite. The
        // rows are then copied to their place within the larger request.
        const QRect inside = r.intersected(VTLCIIntegralRect(extent()));
        if (inside.isEmpty())
            return;
        const std::vector<float> src = input.render(inside);
        for (int y = 0; y < inside.height(); ++y)
            std::copy_n(src.data() + size_t(y) * size_t(inside.width()) * 4, size_t(inside.width()) * 4,
                        out + (size_t(inside.y() - r.y() + y) * size_t(r.width()) + size_t(inside.x() - r.x())) * 4);
    }
};

} // namespace

// Rounds outwards to whole pixels. The 1e-9 tolerance absorbs rounding errors from transforms, so
// a right edge a hair above 10 gives 10 and not 11.
QRect VTLCIIntegralRect(const QRectF& rect)
{
    if (rect.isEmpty())
        return QRect();
    // Integer pixels only reach so far; infinite planes are cut to that range.
    constexpr double kLimit = 1 << 29;
    // With edges at most 2^29 from zero, the width is at most 2^30 and still fits an int.
    const double x0 = std::clamp(std::floor(rect.left() + 1e-9), -kLimit, kLimit);
    const double y0 = std::clamp(std::floor(rect.top() + 1e-9), -kLimit, kLimit);
    const double x1 = std::clamp(std::ceil(rect.right() - 1e-9), -kLimit, kLimit);
    const double y1 = std::clamp(std::ceil(rect.bottom() - 1e-9), -kLimit, kLimit);
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

VTLCIImage VTLCIImage::imageWithCGImage(const QImage& image)
{
    if (image.isNull())
        return {};
    return VTLCIImage(std::make_shared<SourceNode>(image));
}

VTLCIImage VTLCIImage::imageWithColor(const QColor& color)
{
    return VTLCIImage(std::make_shared<ColorNode>(color));
}

QRectF VTLCIImage::infiniteRect()
{
    return QRectF(-kInfinite / 2, -kInfinite / 2, kInfinite, kInfinite);
}

QRectF VTLCIImage::extent() const
{
    return m_node ? m_node->extent() : QRectF();
}

bool VTLCIImage::isInfinite() const
{
    const QRectF e = extent();
    return e.width() >= kInfinite / 2 || e.height() >= kInfinite / 2;
}

// Gives an empty vector for a null image or an empty rectangle, which the nodes test for before
// reading. Otherwise the size is exactly width * height * 4, and the zero fill is required: the
// transform and the box blur add to what is there.
std::vector<float> VTLCIImage::render(const QRect& rect) const
{
    if (!m_node || rect.isEmpty())
        return {};
    std::vector<float> out(size_t(rect.width()) * size_t(rect.height()) * 4, 0.0f);
    m_node->render(rect, out.data());
    return out;
}

VTLCIImage VTLCIImage::imageByApplyingTransform(const QTransform& transform, bool clamp) const
{
    // The node samples through the inverse, so a transform without one, such as a scale by 0,
    // gives a null image.
    if (!m_node || !transform.isInvertible())
        return {};
    return VTLCIImage(std::make_shared<AffineNode>(*this, transform, clamp));
}

VTLCIImage VTLCIImage::imageByCroppingToRect(const QRectF& rect) const
{
    if (!m_node)
        return {};
    return VTLCIImage(std::make_shared<CropNode>(*this, rect));
}
