/*
 * Turns a filter name and a set of keyed inputs into an image recipe. Setting inputs only stores
 * variants; asking for the output looks the name up in a table and wraps the input image in a new
 * node, and pixels are computed when that image is rendered. A node's render asks its input for
 * the region it needs, which may be larger than the one requested, and writes premultiplied floats
 * into a buffer that starts at zero. Defaults overwrite inputs already set under the same keys, so
 * they must be applied before a caller's own values. The preloader sends a single pixel down this
 * same path.
 */
#include "graphics/VTLCIFilter.h"

#include "graphics/VTLImageResampler.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString kInputImage = QStringLiteral("inputImage");
const QString kOutputImage = QStringLiteral("outputImage");

// Channels in ARGB32 memory order; luminance weights per channel index.
constexpr int kR = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 2 : 1;
constexpr int kG = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 1 : 2;
constexpr int kB = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 3;
constexpr int kA = kVTLCIAlphaIndex;

// The weights add up to 1, so a grey pixel's luminance equals its channel value. For premultiplied
// input the result is premultiplied too.
float luminance(const float* p)
{
    return 0.2126f * p[kR] + 0.7152f * p[kG] + 0.0722f * p[kB];
}

// Resamples the input by separate horizontal and vertical factors. Both must be above zero because
// render divides by them; the table entry checks this before building the node.
struct LanczosNode : VTLCIImage::Node
{
    VTLCIImage input;
    double sx, sy;
    LanczosNode(const VTLCIImage& i, double x, double y) : input(i), sx(x), sy(y) {}
    QRectF extent() const override
    {
        if (input.isInfinite())
            return VTLCIImage::infiniteRect();
        const QRectF e = input.extent();
        return QRectF(e.x() * sx, e.y() * sy, e.width() * sx, e.height() * sy);
    }
    void render(const QRect& rect, float* out) const override
    {
        // The kernel reaches 3 source pixels, widened by 1/s when shrinking, plus 2 spare. For sx
        // = 0.5 and a rect from 0 to 10 the support is 3 * 2 + 2 = 8, so the source columns run
        // from -8 to 28. QRect::right() is the last pixel, hence the + 1 for the far edge.
        const double supportX = 3.0 * std::max(1.0, 1.0 / sx) + 2, supportY = 3.0 * std::max(1.0, 1.0 / sy) + 2;
        const int x0 = int(std::floor(rect.left() / sx - supportX)), x1 = int(std::ceil((rect.right() + 1) / sx + supportX));
        const int y0 = int(std::floor(rect.top() / sy - supportY)), y1 = int(std::ceil((rect.bottom() + 1) / sy + supportY));
        const QRect need(x0, y0, x1 - x0, y1 - y0);
        const std::vector<float> src = input.render(need);
        // Returning early leaves the output transparent, as the buffer arrives zeroed.
        if (src.empty())
            return;
        // The start position is given relative to the fetched block: in the example above, 0 / 0.5
        // - (-8) = 8 columns in.
        VTLImageResampleLanczos<float>(src.data(), need.width(), need.height(), size_t(need.width()) * 4,
                                       rect.left() / sx - need.x(), rect.top() / sy - need.y(), sx, sy, out,
                                       rect.width(), rect.height(), size_t(rect.width()) * 4, kA);
    }
};

// Renders `rect` grown by `margin` and hands the larger buffer to `body`.
struct NeighbourhoodNode : VTLCIImage::Node
{
    // The margin is also the reach of the kernel on each side, so the subclasses can read that
    // many neighbours of every output pixel without bounds checks.
    VTLCIImage input;
    int margin;
    NeighbourhoodNode(const VTLCIImage& i, int m) : input(i), margin(m) {}
    QRectF extent() const override { return input.extent(); }
    // `src` holds sw * sh pixels, which is `rect` plus the margin on all four sides; output pixel
    // (x, y) lies at (x + margin, y + margin) in it. Implementations index it without checking its
    // size, so the input image must not be null, which the table entries ensure.
    virtual void filter(const std::vector<float>& src, int sw, int sh, const QRect& rect, float* out) const = 0;
    void render(const QRect& rect, float* out) const override
    {
        const QRect need = rect.adjusted(-margin, -margin, margin, margin);
        filter(input.render(need), need.width(), need.height(), rect, out);
    }
};

// Blurs the luminance with a Gaussian in two passes and adds the scaled difference to the colour
// channels. The margin is twice the radius rounded up: the default 1.69 gives 3.38, so 4, and a
// kernel of 9 weights.
struct SharpenLuminanceNode : NeighbourhoodNode
{
    float sharpness;
    std::vector<float> kernel;
    SharpenLuminanceNode(const VTLCIImage& i, double s, double radius)
        : NeighbourhoodNode(i, std::max(1, int(std::ceil(std::max(radius, 0.01) * 2)))), sharpness(float(s))
    {
        // The floor of 0.01 keeps the division by sigma squared defined for a zero or negative
        // radius.
        const double sigma = std::max(radius, 0.01);
        double sum = 0;
        for (int k = -margin; k <= margin; ++k) {
            kernel.push_back(float(std::exp(-0.5 * k * k / (sigma * sigma))));
            sum += kernel.back();
        }
        // Normalised to a sum of 1, so a flat area blurs to itself and is left unsharpened.
        for (float& k : kernel)
            k = float(k / sum);
    }
    void filter(const std::vector<float>& src, int sw, int sh, const QRect& rect, float* out) const override
    {
        // Unsharp masking of the luminance only: colours keep their hue.
        std::vector<float> luma(size_t(sw) * size_t(sh)), tmp(luma.size(), 0.0f);
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = luminance(src.data() + i * 4);
        // The horizontal pass covers the margin rows as well, because the vertical pass reads
        // them. The margin columns stay zero and are not read again.
        for (int y = 0; y < sh; ++y)
            for (int x = margin; x < sw - margin; ++x) {
                float acc = 0;
                for (int k = -margin; k <= margin; ++k)
                    acc += kernel[size_t(k + margin)] * luma[size_t(y) * size_t(sw) + size_t(x + k)];
                tmp[size_t(y) * size_t(sw) + size_t(x)] = acc;
            }
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x) {
                const int sx = x + margin, sy = y + margin;
                float blurred = 0;
                for (int k = -margin; k <= margin; ++k)
                    blurred += kernel[size_t(k + margin)] * tmp[size_t(sy + k) * size_t(sw) + size_t(sx)];
                const size_t at = size_t(sy) * size_t(sw) + size_t(sx);
                // With sharpness 0.4, a luminance of 0.6 over a blurred 0.5 adds 0.04 to red,
                // green and blue alike.
                const float delta = sharpness * (luma[at] - blurred);
                const float* p = src.data() + at * 4;
                float* o = out + (size_t(y) * size_t(rect.width()) + size_t(x)) * 4;
                // Alpha is copied unchanged. Colours are limited to alpha rather than to 1, since
                // a premultiplied channel may not exceed it.
                for (int c = 0; c < 4; ++c)
                    o[c] = c == kA ? p[c] : std::clamp(p[c] + delta, 0.0f, p[kA]);
            }
    }
};

// Averages a square of 2 * margin + 1 pixels a side, as a horizontal pass followed by a vertical
// one. The radius is rounded to whole pixels; 0 or less gives a margin of 0 and a one-pixel box,
// which leaves the image as it was.
struct BoxBlurNode : NeighbourhoodNode
{
    BoxBlurNode(const VTLCIImage& i, double radius) : NeighbourhoodNode(i, std::max(0, int(std::lround(radius)))) {}
    // The blur spreads colour beyond the input's edges, so the extent grows by the margin.
    QRectF extent() const override { return input.extent().adjusted(-margin, -margin, margin, margin); }
    void filter(const std::vector<float>& src, int sw, int sh, const QRect& rect, float* out) const override
    {
        // Each pass divides by the side length, so together they divide by the area: radius 10
        // gives 21 per pass and 441 in all.
        const float n = float(2 * margin + 1);
        std::vector<float> tmp(size_t(sw) * size_t(sh) * 4, 0.0f);
        for (int y = 0; y < sh; ++y)
            for (int x = margin; x < sw - margin; ++x)
                for (int k = -margin; k <= margin; ++k)
                    for (int c = 0; c < 4; ++c)
                        tmp[(size_t(y) * size_t(sw) + size_t(x)) * 4 + size_t(c)] +=
                            src[(size_t(y) * size_t(sw) + size_t(x + k)) * 4 + size_t(c)] / n;
        // The sums build up directly in `out`, which relies on the buffer having been zeroed by
        // the caller.
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x) {
                float* o = out + (size_t(y) * size_t(rect.width()) + size_t(x)) * 4;
                for (int k = -margin; k <= margin; ++k)
                    for (int c = 0; c < 4; ++c)
                        o[c] += tmp[(size_t(y + margin + k) * size_t(sw) + size_t(x + margin)) * 4 + size_t(c)] / n;
            }
    }
};

struct SourceOutNode : VTLCIImage::Node
{
    VTLCIImage source, background;
    SourceOutNode(const VTLCIImage& s, const VTLCIImage& b) : source(s), background(b) {}
    QRectF extent() const override { return source.extent(); }
    void render(const QRect& rect, float* out) const override
    {
        const std::vector<float> s = source.render(rect);
        const std::vector<float> b = background.isNull() ? std::vector<float>() : background.render(rect);
        for (size_t i = 0; i < s.size(); i += 4) {
            // A background alpha of 0.25 keeps 0.75 of the source. All four channels are scaled
            // alike, which keeps the pixel premultiplied. Without a background the source passes
            // through whole.
            const float keep = b.empty() ? 1.0f : 1.0f - b[i + size_t(kA)];
            for (int c = 0; c < 4; ++c)
                out[i + size_t(c)] = s[i + size_t(c)] * keep;
        }
    }
};

// Applies contrast, then brightness, then saturation to colours with their alpha divided out, and
// multiplies the alpha back in at the end.
struct ColorControlsNode : VTLCIImage::Node
{
    VTLCIImage input;
    float saturation, brightness, contrast;
    ColorControlsNode(const VTLCIImage& i, double s, double b, double c)
        : input(i), saturation(float(s)), brightness(float(b)), contrast(float(c)) {}
    QRectF extent() const override { return input.extent(); }
    void render(const QRect& rect, float* out) const override
    {
        const std::vector<float> src = input.render(rect);
        for (size_t i = 0; i < src.size(); i += 4) {
            const float a = src[i + size_t(kA)];
            // Skipping fully transparent pixels avoids a division by zero; their output stays
            // zero.
            if (a <= 0)
                continue;
            float px[4];
            // Contrast turns about mid-grey: 0.75 at contrast 2 becomes 0.25 * 2 + 0.5 = 1.
            // Nothing is clamped yet, so values outside 0 to 1 still count in the saturation step.
            for (int c = 0; c < 4; ++c)
                px[c] = c == kA ? a : (src[i + size_t(c)] / a - 0.5f) * contrast + 0.5f + brightness;
            const float l = luminance(px);
            // Saturation moves each channel away from or towards the luminance: 0 gives grey, 1
            // changes nothing.
            for (int c = 0; c < 4; ++c)
                out[i + size_t(c)] = c == kA ? a : std::clamp(l + (px[c] - l) * saturation, 0.0f, 1.0f) * a;
        }
    }
};

// `defaults` leaves out the image inputs, so setting the defaults does not disturb an image
// already set. `apply` gets the complete input map and returns a null image when it cannot build a
// result.
struct FilterKind
{
    QVariantMap defaults;
    std::function<VTLCIImage(const QVariantMap&)> apply;
};

VTLCIImage inputImage(const QVariantMap& in, const QString& key = kInputImage)
{
    return in.value(key).value<VTLCIImage>();
}

// The table is built on first use and is constant afterwards. Initialisation of a local static is
// thread-safe, so the preloader's pool threads may get here first. A new filter needs just an
// entry here to be found by name.
const QMap<QString, FilterKind>& kinds()
{
    static const QMap<QString, FilterKind> table{
        {QStringLiteral("CIAffineClamp"),
         {{{"inputTransform", QTransform()}},
          [](const QVariantMap& in) { return inputImage(in).imageByApplyingTransform(in.value("inputTransform").value<QTransform>(), true); }}},
        {QStringLiteral("CIAffineTransform"),
         {{{"inputTransform", QTransform()}},
          [](const QVariantMap& in) { return inputImage(in).imageByApplyingTransform(in.value("inputTransform").value<QTransform>()); }}},
        {QStringLiteral("CICrop"),
         {{{"inputRectangle", VTLCIImage::infiniteRect()}},
          [](const QVariantMap& in) { return inputImage(in).imageByCroppingToRect(in.value("inputRectangle").toRectF()); }}},
        {QStringLiteral("CILanczosScaleTransform"),
         {{{"inputScale", 1.0}, {"inputAspectRatio", 1.0}},
          [](const QVariantMap& in) {
              const VTLCIImage image = inputImage(in);
              const double s = in.value("inputScale").toDouble(), a = in.value("inputAspectRatio").toDouble();
              // A missing or unreadable number converts to 0 and is refused here, so a filter
              // whose defaults were never set gives a null image.
              if (image.isNull() || s <= 0 || a <= 0)
                  return VTLCIImage();
              // The aspect ratio affects the width only: scale 0.5 with ratio 2 gives factors 1.0
              // across and 0.5 down.
              return VTLCIImage(std::make_shared<LanczosNode>(image, s * a, s));
          }}},
        {QStringLiteral("CISharpenLuminance"),
         {{{"inputSharpness", 0.4}, {"inputRadius", 1.69}},
          [](const QVariantMap& in) {
              const VTLCIImage image = inputImage(in);
              if (image.isNull())
                  return VTLCIImage();
              return VTLCIImage(std::make_shared<SharpenLuminanceNode>(image, in.value("inputSharpness").toDouble(),
                                                                       in.value("inputRadius").toDouble()));
          }}},
        {QStringLiteral("CIBoxBlur"),
         {{{"inputRadius", 10.0}},
          [](const QVariantMap& in) {
              const VTLCIImage image = inputImage(in);
              if (image.isNull())
                  return VTLCIImage();
              return VTLCIImage(std::make_shared<BoxBlurNode>(image, in.value("inputRadius").toDouble()));
          }}},
        {QStringLiteral("CISourceOutCompositing"),
         {{},
          [](const QVariantMap& in) {
              const VTLCIImage image = inputImage(in);
              if (image.isNull())
                  return VTLCIImage();
              // A missing background is allowed and reaches the node as a null image.
              return VTLCIImage(std::make_shared<SourceOutNode>(image, inputImage(in, "inputBackgroundImage")));
          }}},
        {QStringLiteral("CIColorControls"),
         {{{"inputSaturation", 1.0}, {"inputBrightness", 0.0}, {"inputContrast", 1.0}},
          [](const QVariantMap& in) {
              const VTLCIImage image = inputImage(in);
              if (image.isNull())
                  return VTLCIImage();
              return VTLCIImage(std::make_shared<ColorControlsNode>(image, in.value("inputSaturation").toDouble(),
                                                                    in.value("inputBrightness").toDouble(),
                                                                    in.value("inputContrast").toDouble()));
          }}},
        {QStringLiteral("CIConstantColorGenerator"),
         {{{"inputColor", QColor(Qt::black)}},
          [](const QVariantMap& in) { return VTLCIImage::imageWithColor(in.value("inputColor").value<QColor>()); }}},
    };
    return table;
}

} // namespace

// Names must match a table key exactly. The new filter starts without any inputs; defaults are not
// applied here.
VTLCIFilterRef VTLCIFilter::filterWithName(const QString& name)
{
    if (!kinds().contains(name))
        return nullptr;
    return VTLCIFilterRef(new VTLCIFilter(name));
}

QStringList VTLCIFilter::filterNames()
{
    return kinds().keys();
}

// Replaces the inputs that have a default and leaves the others alone, so values set earlier under
// those keys are lost.
void VTLCIFilter::setDefaults()
{
    const QVariantMap defaults = kinds().value(m_name).defaults;
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_inputs.insert(it.key(), it.value());
}

void VTLCIFilter::setValue(const QVariant& value, const QString& key)
{
    // The output is derived from the inputs, so an attempt to store one is ignored.
    if (key == kOutputImage)
        return;
    m_inputs.insert(key, value);
}

QVariant VTLCIFilter::value(const QString& key) const
{
    if (key == kOutputImage)
        return QVariant::fromValue(outputImage());
    return m_inputs.value(key);
}

// Builds a new recipe from the present inputs on each call; nothing is cached, and inputs changed
// later do not affect an image already returned.
VTLCIImage VTLCIFilter::outputImage() const
{
    const auto it = kinds().find(m_name);
    // && binds tighter than ||, so this reads: unknown name, or no usable input image for a filter
    // other than the colour generator, which needs none.
    if (it == kinds().end() || !m_inputs.value(kInputImage).canConvert<VTLCIImage>()
            && m_name != QLatin1String("CIConstantColorGenerator"))
        return {};
    return it->apply(m_inputs);
}

// Overwrites the filter's defaults and its input image with plain red, so earlier settings of the
// filter passed in are lost.
void VTLCIFilterPreloaderPreloadFilter(const VTLCIFilterRef& filter)
{
    if (!filter)
        return;
    filter->setDefaults();
    filter->setValue(QVariant::fromValue(VTLCIImage::imageWithColor(QColor::fromRgbF(1, 0, 0))), kInputImage);
    // The red plane is infinite, and so may be the filter's output; cropping to one pixel gives it
    // a finite extent.
    VTLCIFilterRef crop = VTLCIFilter::filterWithName(QStringLiteral("CICrop"));
    crop->setDefaults();
    crop->setValue(QRectF(0, 0, 1, 1), QStringLiteral("inputRectangle"));
    crop->setValue(filter->value(kOutputImage), kInputImage);
    // Rendering the one pixel is the point; the result is dropped.
    const VTLCIImage pixel = crop->outputImage();
    (void)pixel.render(QRect(0, 0, 1, 1));
}

void VTLCIFilterPreloaderPreloadFilterWithName(const QString& name)
{
    VTLCIFilterPreloaderPreloadFilter(VTLCIFilter::filterWithName(name));
}

void VTLCIFilterPreloaderPreloadFiltersInBackground(const QList<VTLCIFilterRef>& filters)
{
    if (filters.isEmpty())
        return;
    // The lambda holds its own copy of the list, which keeps the filters alive until the task has
    // run. The filter objects are shared, not copied, and they are changed on the pool thread, so
    // they must not be used elsewhere meanwhile.
    QThreadPool::globalInstance()->start([filters] {
        for (const VTLCIFilterRef& f : filters)
            VTLCIFilterPreloaderPreloadFilter(f);
    });
}

void VTLCIFilterPreloaderPreloadFiltersWithNamesInBackground(const QStringList& names)
{
    if (names.isEmpty())
        return;
    // Here the filters are created inside the task, so none is shared with the caller.
    QThreadPool::globalInstance()->start([names] {
        for (const QString& n : names)
            VTLCIFilterPreloaderPreloadFilterWithName(n);
    });
}
