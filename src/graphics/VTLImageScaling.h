// Scaling, viewport extraction and crops, dispatched to a back end by the user default
// "imageProcessingMethod", read on every call: 1 the Core Image back end; 0 the IPP back end with
// the vImage back end as fallback; any other value gives no image.
//
// A standardised viewport is a rectangle in unit coordinates of an image ((0, 0, 1, 1) is all of
// it). The extraction functions take it with a lower-left origin (y grows upwards); the quick
// extraction takes it with an upper-left origin.
#pragma once

#include "graphics/VTLImageDrawable.h"

#include <QImage>
#include <QRectF>

// The current "imageProcessingMethod" as an unsigned integer.
unsigned VTLImageProcessingMethod();

// The image at (ceil(width), ceil(height)), or null; sharpening is not used (pass 0).
QImage VTLImageScaleAndSharpen(const QImage& image, double width, double height, double sharpening);
// The viewport's contents at frame size x scale (rounded as the back end does), or null. frame is
// the rectangle (points) the image fills, visibleRect the wanted part of it, same coordinates.
QImage VTLImageExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                              const QRectF& viewport, const QRectF& frame,
                                                              const QRectF& visibleRect);
// The same for a PDF or PostScript drawable image, drawn at the output resolution.
QImage VTLImageExtractContentsOfStandardizedViewportFromMultiRepresentationImage(const VTLDrawableImage& image,
                                                                                 double scale, const QRectF& viewport,
                                                                                 const QRectF& frame,
                                                                                 const QRectF& visibleRect);
// A crop without scaling (viewport with upper-left origin); null for null.
QImage VTLImageQuickExtractContentsOfStandardizedViewportFromImage(const QImage& image, const QRectF& viewport);
// The centred square of the image (side = the shorter side); null for null.
QImage VTLImageExtractSquareImageFromImage(const QImage& image);
