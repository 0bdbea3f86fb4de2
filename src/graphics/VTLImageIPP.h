// The IPP pixel back end, built on libvips: resizing for scaling and viewport extraction with
// "imageProcessingMethod" 0, the Exif orientation transforms, the opacity test, the decoding
// of CMYK files and the reduced decoding of huge PNGs.
//
// The back end keeps its set-up rules so that the same back end makes the same images: a target
// smaller in both directions asks for a six-lobe Lanczos resampler, which is refused (NULL, the
// vImage back end takes over); otherwise an area resampler, refused for any enlargement. So this
// back end resizes only when no side grows and at least one keeps its length.
#pragma once

#include "graphics/VTLImagePixelBuffer.h"

#include <QImage>
#include <QRectF>
#include <QUrl>

// Starts libvips once (no operation cache: buffers are wrapped in place); safe to call often.
void VTLImageIPPInitialize();

// The image resized to (ceil(width), ceil(height)), or null; sharpening is not used.
QImage VTLImageIPPScaleAndSharpen(const QImage& image, double width, double height, double sharpening);
// The viewport's pixels (unit rectangle, lower-left origin) clipped to the image and resized to
// (ceil(frame width x scale), ceil(frame height x scale)), or null.
QImage VTLImageIPPExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                                 const QRectF& viewport, const QRectF& frame);
// `region` of the buffer resampled to exactly W x H with libvips' resize (Lanczos-3, the kernel
// widened when shrinking, shrinking on the way for large reductions): the resampler the other back
// ends share, without this back end's set-up rules. Null for empty sizes or on failure.
QImage VTLImageIPPResampleRegionLanczos(const VTLImagePixelBufferRef& buffer, const QRect& region, int W, int H);
// The image turned by Exif orientation 2 to 8; any other value gives a copy; null on failure.
QImage VTLImageIPPCreateByApplyingExifTag(const QImage& image, unsigned orientation);
// A CMYK TIFF (for which Qt's reader would drop the inks' profile) decoded by libvips to sRGB
// through its embedded profile (VTLImageProfileConversion.h); null for files that do not start as a
// TIFF (libvips' TIFF loader is asked only for those), are not CMYK, are above the pixel limit, or unreadable.
QImage VTLImageIPPLoadCMYKImageFromURL(const QUrl& url);
// The profile libvips finds in a TIFF's metadata (its profile tag wherever it stands), or empty
// (also for files that do not start as a TIFF); the pixels are not decoded.
QByteArray VTLImageIPPEmbeddedProfileOfFileAtURL(const QUrl& url);
// Whether the file starts as a PNG whose rows are stored in order (not interlaced), the kind that
// is decoded in one pass from top to bottom; `stored` receives the size its header declares.
bool VTLImageIPPFileIsSequentialPNG(const QUrl& url, QSize* stored = nullptr);
// Whether the file starts as a PNG; `stored` receives the size its header declares, `interlaced`
// whether its rows are stored in seven passes over the whole picture, `bitDepth` its bits a channel.
bool VTLImageIPPReadPNGHeader(const QUrl& url, QSize* stored, bool* interlaced = nullptr, int* bitDepth = nullptr);
// Such a PNG decoded by libvips' PNG loader and reduced on the way to exactly `size` (Lanczos-3,
// on premultiplied pixels), so that only a few rows of the full picture are ever held: a huge
// picture's small copy costs about the memory of the small copy. The embedded profile is applied;
// Format_ARGB32 with alpha, else Format_RGB32, as Qt's reader gives. Null for any other file, one
// above the pixel limit, a `size` not smaller than the picture, or damaged data.
QImage VTLImageIPPLoadSequentialPNGReducedToSize(const QUrl& url, const QSize& size);
// What that decoding holds at its peak, in bytes: libvips' rows in flight (four floats a pixel,
// some 64 rows for each of its threads) and the reduced picture twice. Measured: 152 MB for a
// 15000-pixel-wide picture with eight threads, 77 MB with two; estimated 184 and 92 MB.
uint64_t VTLImageIPPSequentialPNGReductionPeakBytes(const QSize& stored, const QSize& size);
// False for a null image; true at once for images without alpha; else whether every alpha is 255.
bool VTLImageIPPCGImageHasOpaqueAlpha(const QImage& image);
