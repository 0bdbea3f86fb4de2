// Colour spaces of images: the shared sRGB space, copies of an image in another colour space and
// the rendering intent an image carries.
//
// Images are QImage values; an image without a colour space of its own is taken as sRGB (what
// untagged files mean on screen). The rendering intent travels with the image as its text
// "vtlRenderingIntent" (values below), so decoders can hand it to the writers and the tests.
#pragma once

#include <QColorSpace>
#include <QImage>
#include <QString>

enum VTLImageRenderingIntent : int {
    kVTLImageRenderingIntentDefault = 0,
    kVTLImageRenderingIntentAbsoluteColorimetric = 1,
    kVTLImageRenderingIntentRelativeColorimetric = 2,
    kVTLImageRenderingIntentPerceptual = 3,
    kVTLImageRenderingIntentSaturation = 4,
};

extern const QString kVTLImageRenderingIntentTextKey;  // "vtlRenderingIntent"

// Names of colour spaces known to VTLImageColorSpaceWithName.
extern const QString kVTLColorSpaceSRGB;          // "sRGB"
extern const QString kVTLColorSpaceAdobeRGB1998;  // "AdobeRGB1998"
extern const QString kVTLColorSpaceDisplayP3;     // "DisplayP3"
extern const QString kVTLColorSpaceProPhotoRGB;   // "ProPhotoRGB"
extern const QString kVTLColorSpaceLinearSRGB;    // "LinearSRGB"

int VTLImageGetRenderingIntent(const QImage& image);
void VTLImageSetRenderingIntent(QImage& image, int intent);
// `result` (an image made from `source` by a turn, a crop or a scaling) with the source's rendering
// intent, and its colour space unless the result has one of its own; null stays null.
QImage VTLImageWithColorInformationOf(QImage result, const QImage& source);

// The one sRGB colour space of the process.
const QColorSpace& VTLImageSharedSRGBColorSpace();
// A colour space by name; an invalid one for unknown names.
QColorSpace VTLImageColorSpaceWithName(const QString& name);
// The image's colour space, sRGB when it has none.
QColorSpace VTLImageColorSpaceOfImage(const QImage& image);

bool VTLImageColorSpaceIsEqualToColorSpace(const QColorSpace& a, const QColorSpace& b);

// The image as 8-bit premultiplied ARGB in `colorSpace`; null for a null image or colour space.
QImage VTLImageImageCopyInColorspace(const QImage& image, const QColorSpace& colorSpace);
QImage VTLImageImageCopyInColorspaceWithName(const QImage& image, const QString& name);
// The image itself when it already is in `colorSpace`, else a copy as above.
QImage VTLImageImageCopyInColorspaceIfNeeded(const QImage& image, const QColorSpace& colorSpace);
QImage VTLImageImageCopyInColorspaceWithNameIfNeeded(const QImage& image, const QString& name);
QImage VTLImageImageCopyInSRGB(const QImage& image);
// Every writer passes its image through this first.
QImage VTLImageImageCopyInSRGBIfNeeded(const QImage& image);
