// JPEG decoders and encoders through the libjpeg interface (libjpeg-turbo).
//
// Two decoders, tried in this order for JPEG files: the fast decoder (YCbCr and YCCK files only,
// integer IDCT) and the general decoder (any JPEG, float IDCT). Both fail on any library warning
// (damaged or truncated data) so that the next decoder in the chain tries. Decoded images are
// opaque ARGB32 (QImage::Format_RGB32) with the rendering intent as their text; CMYK files (Adobe
// files store their inks inverted, undone here) are converted to sRGB, through their embedded CMYK
// profile when they have one, since QImage has no CMYK form.
//
// Two encoders: the general encoder (progressive, float DCT, optional optimised Huffman tables and
// no JFIF header for exports, mozjpeg's trellis settings when the library supports them) and the
// baseline encoder (YCbCr 4:4:4, no optimisation). Both answer false without touching the file for
// images that are not 8-bit RGB.
#pragma once

#include "foundation/VTLError.h"

#include <QImage>
#include <QUrl>
#include <QVariantMap>

QImage VTLImageIPPUICJPEGLoadCGImageFromURL(const QUrl& url);
QImage VTLImageLibJpegTurboLoadCGImageFromURL(const QUrl& url);
// The general decoder with the library's DCT scaling by 1/shrink (shrink 1, 2, 4 or 8): a cheap
// first reduction for copies far smaller than the file. `truncated`, when given, tells whether a
// null answer is a file that ends before its image does.
QImage VTLImageLibJpegTurboLoadCGImageFromURLWithShrink(const QUrl& url, int shrink, bool* truncated = nullptr);
// A JPEG the program wrote itself (a cached thumbnail: YCbCr or grey, no profile, sRGB) decoded
// from memory straight into an opaque RGB888 image (three bytes a pixel), without the file
// decoders' profile and Exif look-ups; null when it is damaged (any library warning), of another
// colour model, or wider or higher than `maximumSide`.
QImage VTLImageJPEGLoadPlainImageFromData(const QByteArray& data, int maximumSide);
// The pixel size of a JPEG file from its header; invalid when it is not a readable JPEG.
QSize VTLImageJPEGPixelSizeAtURL(const QUrl& url);

// quality 0...1; `error` is never set (the writers above these report).
bool VTLImageLibJpegTurboWriteCGImageToFile(const QImage& image, const QVariantMap& options, const QUrl& url,
                                            VTLError* error, double quality);
bool VTLImageIPPUICJPEGWriteCGImageToFile(const QImage& image, const QVariantMap& options, const QUrl& url,
                                          VTLError* error, double quality);
// Whether the library offers mozjpeg's extension parameters (trellis quantisation, scan optimisation).
bool VTLImageJPEGExtensionParametersSupported();
