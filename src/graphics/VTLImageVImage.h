// The vImage back end: the pipeline's own high-quality resampler (VTLImageResampler) over the
// premultiplied ARGB pixel buffer of an image. With "imageProcessingMethod" 0 it makes every
// image the IPP back end refuses (shrinking both sides, any enlargement).
#pragma once

#include <QImage>
#include <QRectF>

// The image resampled to (ceil(width), ceil(height)); null for a null image or an empty target.
// Sharpening is not used.
QImage VTLImageVImageScaleAndSharpen(const QImage& image, double width, double height, double sharpening);
// The viewport (unit rectangle, lower-left origin) clipped to the image, stretched to
// ceil(ceil(frame width) x scale) x ceil(ceil(frame height) x scale); null when the clipped
// region is empty.
QImage VTLImageVImageExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                                    const QRectF& viewport, const QRectF& frame);
