// The Core Image back end ("imageProcessingMethod" 1): scaling and viewport extraction as filter
// chains (edge clamping, Lanczos resampling, luminance sharpening, cropping) rendered through the
// pooled offscreen contexts. There is no fallback: null means no image.
#pragma once

#include <QImage>
#include <QRectF>
#include <QVariantList>

// The image resampled to (ceil(width), ceil(height)); sharpening is not used.
QImage VTLImageCIScaleAndSharpen(const QImage& image, double width, double height, double sharpening);
// The viewport (unit rectangle, lower-left origin) at round(round(frame width) x scale) x
// round(round(frame height) x scale): its longer side fills the frame's longer side, what exceeds
// the output is cut and repeated edge pixels fill any shortfall.
QImage VTLImageCIExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                                const QRectF& viewport, const QRectF& frame);
// The chain descriptions the two functions use (for inspection).
QVariantList VTLImageCIScaleFilterDescription(const QSizeF& imageSize, double width, double height);
QVariantList VTLImageCIViewportFilterDescription(const QSizeF& imageSize, double scale, const QRectF& viewport,
                                                 const QRectF& frame);
