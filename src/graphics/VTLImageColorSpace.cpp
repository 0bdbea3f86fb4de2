/*
 * Converts images to a requested colour space and keeps their colour label and rendering intent
 * with them. The copy functions all lead to VTLImageImageCopyInColorspace, the one place where
 * pixels are converted; the "IfNeeded" forms first compare spaces and may hand back the image
 * itself. Names are resolved to a QColorSpace beforehand, and an unknown name ends as a null
 * image.
 */
#include "graphics/VTLImageColorSpace.h"

const QString kVTLImageRenderingIntentTextKey = QStringLiteral("vtlRenderingIntent");
const QString kVTLColorSpaceSRGB = QStringLiteral("sRGB");
const QString kVTLColorSpaceAdobeRGB1998 = QStringLiteral("AdobeRGB1998");
const QString kVTLColorSpaceDisplayP3 = QStringLiteral("DisplayP3");
const QString kVTLColorSpaceProPhotoRGB = QStringLiteral("ProPhotoRGB");
const QString kVTLColorSpaceLinearSRGB = QStringLiteral("LinearSRGB");

int VTLImageGetRenderingIntent(const QImage& image)
{
    // A missing or non-numeric text reads as 0, the same value as the default intent.
    return image.text(kVTLImageRenderingIntentTextKey).toInt();
}

void VTLImageSetRenderingIntent(QImage& image, int intent)
{
    image.setText(kVTLImageRenderingIntentTextKey, QString::number(intent));
}

QImage VTLImageWithColorInformationOf(QImage result, const QImage& source)
{
    if (result.isNull() || source.isNull())
        return result;
    // The text is tested, not the number, so a stored 0 is carried over while a source without an
    // intent leaves the result's own alone.
    if (!source.text(kVTLImageRenderingIntentTextKey).isEmpty())
        VTLImageSetRenderingIntent(result, VTLImageGetRenderingIntent(source));
    // This only labels the result; its pixel values stay as they are.
    if (!result.colorSpace().isValid() && source.colorSpace().isValid())
        result.setColorSpace(source.colorSpace());
    return result;
}

const QColorSpace& VTLImageSharedSRGBColorSpace()
{
    static const QColorSpace srgb(QColorSpace::SRgb);
    return srgb;
}

QColorSpace VTLImageColorSpaceWithName(const QString& name)
{
    if (name == kVTLColorSpaceSRGB)
        return VTLImageSharedSRGBColorSpace();
    if (name == kVTLColorSpaceAdobeRGB1998)
        return QColorSpace(QColorSpace::AdobeRgb);
    if (name == kVTLColorSpaceDisplayP3)
        return QColorSpace(QColorSpace::DisplayP3);
    if (name == kVTLColorSpaceProPhotoRGB)
        return QColorSpace(QColorSpace::ProPhotoRgb);
    if (name == kVTLColorSpaceLinearSRGB)
        return QColorSpace(QColorSpace::SRgbLinear);
    return QColorSpace();
}

QColorSpace VTLImageColorSpaceOfImage(const QImage& image)
{
    QColorSpace cs = image.colorSpace();
    return cs.isValid() ? cs : VTLImageSharedSRGBColorSpace();
}

bool VTLImageColorSpaceIsEqualToColorSpace(const QColorSpace& a, const QColorSpace& b)
{
    return a == b;
}

QImage VTLImageImageCopyInColorspace(const QImage& image, const QColorSpace& colorSpace)
{
    if (image.isNull() || !colorSpace.isValid())
        return QImage();
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColorSpace source = VTLImageColorSpaceOfImage(image);
    if (!(source == colorSpace)) {
        // An untagged image has to be labelled first, because Qt converts nothing when the source
        // space is invalid.
        out.setColorSpace(source);
        out.convertToColorSpace(colorSpace);
    }
    // Also reached without a conversion, so an untagged image copied to sRGB comes back labelled
    // as sRGB.
    out.setColorSpace(colorSpace);
    return out;
}

QImage VTLImageImageCopyInColorspaceWithName(const QImage& image, const QString& name)
{
    return VTLImageImageCopyInColorspace(image, VTLImageColorSpaceWithName(name));
}

QImage VTLImageImageCopyInColorspaceIfNeeded(const QImage& image, const QColorSpace& colorSpace)
{
    if (image.isNull() || !colorSpace.isValid())
        return QImage();
    // An untagged image asked for in sRGB is returned still untagged and in its own pixel format.
    if (VTLImageColorSpaceIsEqualToColorSpace(VTLImageColorSpaceOfImage(image), colorSpace))
        return image;
    return VTLImageImageCopyInColorspace(image, colorSpace);
}

QImage VTLImageImageCopyInColorspaceWithNameIfNeeded(const QImage& image, const QString& name)
{
    const QColorSpace cs = VTLImageColorSpaceWithName(name);
    if (!cs.isValid())
        return QImage();
    return VTLImageImageCopyInColorspaceIfNeeded(image, cs);
}

QImage VTLImageImageCopyInSRGB(const QImage& image)
{
    return VTLImageImageCopyInColorspace(image, VTLImageSharedSRGBColorSpace());
}

QImage VTLImageImageCopyInSRGBIfNeeded(const QImage& image)
{
    return VTLImageImageCopyInColorspaceIfNeeded(image, VTLImageSharedSRGBColorSpace());
}
