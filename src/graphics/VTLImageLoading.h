// Entry layer of the image pipeline: recognising image files, decoding them through a chain of
// decoders, Exif orientation, the opacity test and conversions with drawable images.
//
// Decoder chain for a file: its type comes from its content; JPEGs go to the fast JPEG decoder,
// then the general one; then Qt's image readers (PNG, GIF, TIFF, WebP, BMP, damaged JPEGs); then
// the drawn documents (PDF through Poppler, PostScript and EPS through Ghostscript). Decoded
// pixels are as stored: no Exif orientation is applied unless a function says so. Every decoder
// refuses an image whose declared size is above the pixel limit (VTLImageLimits.h) before it
// allocates. The loaders report why they failed through `error`; the other functions answer a null
// image, empty string, false or 0.
#pragma once

#include "graphics/VTLImageDrawable.h"

#include "foundation/VTLError.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QString>
#include <QUrl>

// Whether the file's type (by its extension) is PDF or EPS: such files are drawn, not decoded.
bool VTLImageImageAtURLIsMultiRepresentationImage(const QUrl& url);
bool VTLImageImageIsMultiRepresentationImage(const VTLDrawableImage& image);
// Whether the path extension is exactly "png", "eps" or "pdf" (the file is not opened).
bool VTLImageImageAtURLCanHaveTransparency(const QUrl& url);
// The type identifier of the file's content; the extension's type when the content tells none;
// empty when the file cannot be read.
QString VTLImageGetImageUTIForURL(const QUrl& url);
// Bitmap file types 0 to 5: TIFF, BMP, GIF, JPEG, PNG, JPEG 2000; any other value: "public.image".
QString VTLImageCGImageTypeFromNSBitmapImageFileType(int fileType);

// The pixel size the file declares (drawn documents: their size at scale 1) without decoding it;
// invalid when nothing reads the file.
QSize VTLImageDeclaredPixelSizeAtURL(const QUrl& url);
// The decoded image; null with `error` set (may be null) when the file cannot be read, is no image
// or declares more pixels than the limit.
QImage VTLImageLoadCGImageFromURL(const QUrl& url, VTLError* error = nullptr);
// The image turned upright by its Exif orientation (files from outside the project).
QImage VTLImageLoadCGImageFromExternalURL(const QUrl& url, VTLError* error = nullptr);
// The file's Exif orientation 1 to 8; 0 when unknown.
unsigned VTLImageExifOrientationForImageAtURL(const QUrl& url);
// The Exif orientation a Qt image reader's transformation stands for (1 for none).
unsigned VTLImageExifOrientationForTransformation(QImageIOHandler::Transformations transformation);
// The image turned by an Exif orientation; a copy for values other than 2 to 8; null for null.
QImage VTLImageCreateByApplyingExifTag(const QImage& image, unsigned orientation);

// False for null; true at once for images without alpha; else whether every pixel is opaque.
bool VTLImageIsOpaqueCGImage(const QImage& image);

// The drawable image's rendering at its size (owned by the drawable image).
QImage VTLImageCGImageFromNSImage(const VTLDrawableImage& image);
// A drawable image of the image at its pixel size (null for null).
VTLDrawableImage VTLImageNSImageFromCGImage(const QImage& image);
// The image encoded as bitmap file type 0 to 5 with the compression factor (0...1).
QByteArray VTLImageDataFromNSImageWithBitmapType(const VTLDrawableImage& image, int fileType, double compressionFactor);
