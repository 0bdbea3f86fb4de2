// VTLCIImage: an image of the Core Image back end, a recipe evaluated lazily. It has an extent in
// a plane whose y grows upwards (possibly infinite, as for colours and clamped images) and renders
// any integral rectangle of that plane into premultiplied four-channel float pixels, rows from the
// bottom up, channels in the memory order of QImage's ARGB32 (alpha at kVTLCIAlphaIndex). Values
// are cheap to copy and immutable; they may be rendered on any thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QTransform>
#include <memory>
#include <vector>

constexpr int kVTLCIAlphaIndex = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;

class VTLCIImage
{
public:
    // One step of a recipe.
    struct Node
    {
        virtual ~Node() = default;
        virtual QRectF extent() const = 0;
        // Fills `out` (rect.width() x rect.height() x 4 floats, zeroed) with the pixels of `rect`.
        virtual void render(const QRect& rect, float* out) const = 0;
    };

    VTLCIImage() = default;
    explicit VTLCIImage(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}

    // The image's pixels with its lower-left corner at the origin.
    static VTLCIImage imageWithCGImage(const QImage& image);
    // An infinite plane of one colour.
    static VTLCIImage imageWithColor(const QColor& color);
    static QRectF infiniteRect();

    bool isNull() const { return !m_node; }
    QRectF extent() const;
    bool isInfinite() const;

    // Pixels of `rect` (see above); empty for a null image.
    std::vector<float> render(const QRect& rect) const;

    // Transformed and resampled; outside the transformed extent the image is transparent, or,
    // when `clamp`, the edge pixels of the transformed image extend outwards without end.
    VTLCIImage imageByApplyingTransform(const QTransform& transform, bool clamp = false) const;
    VTLCIImage imageByCroppingToRect(const QRectF& rect) const;

    const std::shared_ptr<const Node>& node() const { return m_node; }

private:
    std::shared_ptr<const Node> m_node;
};

Q_DECLARE_METATYPE(VTLCIImage)

// The integral rectangle covering `rect` (edges moved outwards); infinite rectangles stay as they are.
QRect VTLCIIntegralRect(const QRectF& rect);
