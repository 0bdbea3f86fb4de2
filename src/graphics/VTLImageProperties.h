// Image file types and properties: type identifiers of image files, the property dictionary of
// image 0 of a file (read from its header, no pixels decoded) and pixel sizes.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Type identifiers.
extern const QString kVTLImageTypeJPEG;      // "public.jpeg"
extern const QString kVTLImageTypePNG;       // "public.png"
extern const QString kVTLImageTypeGIF;       // "com.compuserve.gif"
extern const QString kVTLImageTypeTIFF;      // "public.tiff"
extern const QString kVTLImageTypeBMP;       // "com.microsoft.bmp"
extern const QString kVTLImageTypeJPEG2000;  // "public.jpeg-2000"
extern const QString kVTLImageTypeWebP;      // "org.webmproject.webp"
extern const QString kVTLImageTypePDF;       // "com.adobe.pdf"
extern const QString kVTLImageTypeEPS;       // "com.adobe.encapsulated-postscript"
extern const QString kVTLImageTypePostScript;  // "com.adobe.postscript"
extern const QString kVTLImageTypeImage;     // "public.image"

// Keys of the property dictionary.
extern const QString kVTLImagePropertyPixelWidth;     // "PixelWidth"
extern const QString kVTLImagePropertyPixelHeight;    // "PixelHeight"
extern const QString kVTLImagePropertyHasAlpha;       // "HasAlpha"
extern const QString kVTLImagePropertyOrientation;    // "Orientation"
extern const QString kVTLImagePropertyProfileName;    // "ProfileName"
extern const QString kVTLImagePropertyColorModel;     // "ColorModel": "RGB", "Gray" or "CMYK"
extern const QString kVTLImagePropertyDPIWidth;       // "DPIWidth"
extern const QString kVTLImagePropertyDPIHeight;      // "DPIHeight"
extern const QString kVTLImagePropertyExifDictionary; // "{Exif}"
extern const QString kVTLImagePropertyExifColorSpace; // "ColorSpace" inside "{Exif}"

// The type of a file name's extension (lower-cased first); empty when unknown.
QString VTLImageTypeForFileExtension(const QString& extension);
// The preferred file-name extension of a type ("jpeg" for JPEG); empty when unknown.
QString VTLImagePreferredExtensionForType(const QString& type);
// The Qt image format name for a type ("jpeg", "png", ...); empty when Qt writes no such files.
QByteArray VTLImageQtFormatForType(const QString& type);

// The property dictionary of image 0 of the file; empty when no image reader opens it.
QVariantMap VTLImageLoadImageIOPropertiesForURL(const QUrl& url);
// The Exif colour space number of a property dictionary (0 when absent; 1 means sRGB).
int VTLImagePropertiesColorSpaceNumber(const QVariantMap& properties);
// The profile name of a property dictionary (empty when absent).
QString VTLImagePropertiesColorProfileName(const QVariantMap& properties);

// The pixel size from the file's properties; for files without them (PDF, PostScript) the size of
// the drawn document in points; the zero size when nothing reads the file.
QSizeF VTLImageSizeOfImageAtURL(const QUrl& url);
// The image's pixel size; the zero size for a null image.
QSizeF VTLImageCGImageGetSize(const QImage& image);
