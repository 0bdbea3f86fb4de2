// Writing images: the import copy of an image file (optional size limit, JPEG or PNG), the plain
// writer and the export writer, with their option keys.
//
// Writes go to a temporary sibling that replaces the target only when complete, so a failed
// write never leaves a damaged file or destroys an earlier good one. Every writer answers false
// and fills `error` when nothing was written (missing folder, full disk, unusable type).
#pragma once

#include "foundation/VTLError.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class VTLDrawableImage;

// Option keys (boolean unless stated).
extern const QString kVTLImageWritingOptionNeedsExportOptimizationsKey;               // "__vltImageNeedsExportOptimizations"
extern const QString kVTLImageWritingOptionShouldUseSlowHighQualityJPEGCompressionKey;  // "__vtlImageShouldUseSlowHighQualityJPEG"
extern const QString kVTLImageWritingOptionCompressionQualityHintKey;                 // "__vtlImageCompressionQualityHint" (0...1)
extern const QString kVTLImageWritingOptionForcedCompressionQualityKey;               // "__vtlImageForcedCompressionQuality" (0...1)
extern const QString kVTLImageWritingOptionForceJPEGOutputKey;                        // "__vtlImageForceJPEGOutput"
extern const QString kVTLImageWritingOptionUseJPEGIfOpaqueKey;                        // "__vltImageUseJPEGIfOpaque"
// Result key of the import copy's properties: the written image is not opaque.
extern const QString kVTLImageImportingPropertyImageHasTransparencyKey;               // "__vtlImageHasTransparency"
// Destination properties that every write starts from (other keys pass through to the writer).
extern const QString kVTLImageDestinationColorModelKey;      // "ColorModel" = "RGB"
extern const QString kVTLImageDestinationDPIWidthKey;        // "DPIWidth" = 72
extern const QString kVTLImageDestinationDPIHeightKey;       // "DPIHeight" = 72
extern const QString kVTLImageDestinationHasAlphaKey;        // "HasAlpha" = true
extern const QString kVTLImageDestinationLossyCompressionQualityKey;  // "kCGImageDestinationLossyCompressionQuality"

// Whether the original file may become an optimised JPEG: JPEGs, and TIFFs without alpha.
bool VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(const QUrl& url);

// The import copy: `image` (or, when null, the file at sourceURL decoded and turned upright) scaled
// down to fit `maxSize` (the zero size: no limit), written as JPEG or PNG to targetURL, whose
// extension is changed to match ("jpg" / "png") and written back. A file larger than `maxSize` is
// decoded reduced where its format allows: a JPEG at a fraction of its size by its codec, a PNG
// stored in row order (with the libvips back end, the default "imageProcessingMethod") through a
// pass that never holds the full picture (a damaged one is then an
// error rather than a full decoding the import memory did not reserve). `properties` (may be null)
// receives {"__vtlImageHasTransparency": bool}. Answers the pixel size written; the zero size when
// nothing was written.
QSizeF VTLImageImportCopyAndConvertSourceImageFromURL(const QUrl& sourceURL, const QImage& image, QUrl* targetURL,
                                                      QVariantMap* properties, double quality,
                                                      VTLError* error = nullptr);
// Whether the import copy of `sourceURL` limited to `maxSize` decodes the file reduced instead of
// whole (see above: a PNG in row order larger than `maxSize`, where that holds less than the whole
// picture would); `peakBytes` (may be null) then receives what it holds at its peak.
bool VTLImageImportCopyDecodesWithinSize(const QUrl& sourceURL, const QSizeF& maxSize, uint64_t* peakBytes = nullptr);
QSizeF VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(const QUrl& sourceURL, const QImage& image,
                                                                        QUrl* targetURL, QVariantMap* properties,
                                                                        double quality, const QSizeF& maxSize,
                                                                        VTLError* error = nullptr);

// Writes the image (converted to sRGB) as `type` (a type identifier) to url. JPEGs go through the
// JPEG writers in the order the options choose, then Qt's writers.
bool VTLImageWriteCGImageToFile(const QImage& image, const QString& type, const QVariantMap& options, const QUrl& url,
                                VTLError* error, double quality);
bool VTLImageWriteNSImageToFile(const VTLDrawableImage& image, const QString& type, const QUrl& url, VTLError* error,
                                double quality);
// The export writer: chooses JPEG as the options say, fixes the URL's extension (written back),
// takes the forced quality or the hint, and prefers the slow high-quality JPEG settings.
bool VTLImageWriteCGImageToFileWithExportOptimizations(const QImage& image, const QString& type,
                                                       const QVariantMap& options, QUrl* url, VTLError* error);
// The encoded data; empty when the type cannot be written.
QByteArray VTLImageWriteCGImageToData(const QImage& image, const QString& type, double quality);
// Answers `quality` unchanged: no search is made.
double VTLImageFindOptimalCompressionForCGImage(const QImage& image, double quality);
