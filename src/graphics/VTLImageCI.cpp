/*
 * Describes scaling and viewport crops as lists of Core Image style filter steps, and runs such a
 * list through a filter chain. The two description functions only compute numbers; `run` feeds the
 * image in and takes the result out. Plain scaling tries the direct resampling first and uses its
 * list only when that gives no image, while viewport extraction goes through the list in every
 * case.
 */
#include "graphics/VTLImageCI.h"

#include "graphics/VTLCIFilterChain.h"
#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImagePixelBuffer.h"

#include <QTransform>
#include <cmath>

namespace {
QVariantMap step(const QString& name, const QVariantMap& inputs = {})
{
    QVariantMap m = inputs;
    m.insert(kVTLCIFilterChainFilterNameKey, name);
    return m;
}

QImage run(const QImage& image, const QVariantList& description)
{
    // The chain is local to the call, and its input has to be set before the output is asked for.
    VTLCIFilterChain chain(description);
    chain.setInputCIImage(VTLCIImage::imageWithCGImage(image));
    return chain.outputCGImage();
}
} // namespace

QVariantList VTLImageCIScaleFilterDescription(const QSizeF& imageSize, double width, double height)
{
    const QSizeF target = VTLGeometryCGSizeIntegral(QSizeF(width, height));
    // The scale follows the height, and the aspect ratio corrects the width: 400 x 200 to 100 x
    // 100 gives s = 0.5 and aspect = 100 / 200 = 0.5. The image must not be empty, since both its
    // sides are divisors.
    const double s = target.height() / imageSize.height();
    const double aspect = target.width() / (imageSize.width() * s);
    // Clamping repeats the edge pixels outwards, so the Lanczos filter does not mix transparency
    // into the border; the final crop cuts the unbounded result back to the target.
    return {step("CIAffineClamp", {{"inputTransform", QTransform()}}),
            step("CILanczosScaleTransform", {{"inputAspectRatio", aspect}, {"inputScale", s}}),
            step("CICrop", {{"inputRectangle", QRectF(QPointF(0, 0), target)}})};
}

QVariantList VTLImageCIViewportFilterDescription(const QSizeF& imageSize, double scale, const QRectF& viewport,
                                                 const QRectF& frame)
{
    const QRectF r = VTLGeometryApplySizeToStandardizedRect(imageSize, viewport);
    // One factor serves both axes, taken from the longer sides: a 400 x 200 region in a 100 x 50
    // frame gives k = 0.25.
    const double k = std::max(frame.width(), frame.height()) / std::ceil(std::max(r.width(), r.height()));
    // Each offset is 0 or 1: 10.25 gives 0 and 10.7 gives 1.
    const double x0 = std::round(r.x() - std::floor(r.x())), y0 = std::round(r.y() - std::floor(r.y()));
    // The frame is rounded before scaling and again after it: 33.4 at 1.5 becomes 33 * 1.5 = 49.5,
    // then 50.
    const double W = std::round(std::round(frame.width()) * scale), H = std::round(std::round(frame.height()) * scale);
    // The region is moved to the origin and cropped before the second clamp, so scaling and
    // sharpening see its own repeated edges and not the picture around it.
    return {step("CIAffineClamp", {{"inputTransform", QTransform::fromTranslate(-r.x(), -r.y())}}),
            step("CICrop", {{"inputRectangle", QRectF(0, 0, std::ceil(r.width()), std::ceil(r.height()))}}),
            step("CIAffineClamp", {{"inputTransform", QTransform()}}),
            step("CILanczosScaleTransform", {{"inputAspectRatio", 1.0}, {"inputScale", k * scale}}),
            step("CISharpenLuminance", {{"inputSharpness", 0.1}}),
            step("CICrop", {{"inputRectangle", QRectF(x0, y0, W, H)}})};
}

QImage VTLImageCIScaleAndSharpen(const QImage& image, double width, double height, double)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    const QSizeF target = VTLGeometryCGSizeIntegral(QSizeF(width, height));
    if (target.width() <= 0 || target.height() <= 0)
        return {};
    // The scale recipe (clamp, Lanczos scale, crop to the target) is exactly a Lanczos resize to
    // the target: libvips' resize does it in one pass; the recipe runs where that fails.
    const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBuffer(image);
    if (buffer) {
        const QImage resized = VTLImageIPPResampleRegionLanczos(buffer, QRect(0, 0, int(buffer->width()), int(buffer->height())),
                                                                int(target.width()), int(target.height()));
        if (!resized.isNull())
            return resized;
    }
    return run(image, VTLImageCIScaleFilterDescription(QSizeF(image.size()), width, height));
}

QImage VTLImageCIExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                                const QRectF& viewport, const QRectF& frame)
{
    if (image.isNull())
        return {};
    return run(image, VTLImageCIViewportFilterDescription(QSizeF(image.size()), scale, viewport, frame));
}
