/*
 * Maps image type identifiers to file extensions and Qt format names, and gathers a file's
 * properties into a map without decoding its pixels. Type lookups run through one table, apart
 * from the extension lookup, which has its own hash because several extensions share a type.
 * VTLImageLoadImageIOPropertiesForURL fills the map from a QImageReader, the embedded profile and
 * the Exif data. The small accessors read single values back out of such a map, and the size
 * function falls back to a drawable image when the map is empty.
 */
#include "graphics/VTLImageProperties.h"

#include "graphics/VTLExifOrientation.h"
#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageDrawable.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageLoading.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>

const QString kVTLImageTypeJPEG = QStringLiteral("public.jpeg");
const QString kVTLImageTypePNG = QStringLiteral("public.png");
const QString kVTLImageTypeGIF = QStringLiteral("com.compuserve.gif");
const QString kVTLImageTypeTIFF = QStringLiteral("public.tiff");
const QString kVTLImageTypeBMP = QStringLiteral("com.microsoft.bmp");
const QString kVTLImageTypeJPEG2000 = QStringLiteral("public.jpeg-2000");
const QString kVTLImageTypeWebP = QStringLiteral("org.webmproject.webp");
const QString kVTLImageTypePDF = QStringLiteral("com.adobe.pdf");
const QString kVTLImageTypeEPS = QStringLiteral("com.adobe.encapsulated-postscript");
const QString kVTLImageTypePostScript = QStringLiteral("com.adobe.postscript");
const QString kVTLImageTypeImage = QStringLiteral("public.image");

const QString kVTLImagePropertyPixelWidth = QStringLiteral("PixelWidth");
const QString kVTLImagePropertyPixelHeight = QStringLiteral("PixelHeight");
const QString kVTLImagePropertyHasAlpha = QStringLiteral("HasAlpha");
const QString kVTLImagePropertyOrientation = QStringLiteral("Orientation");
const QString kVTLImagePropertyProfileName = QStringLiteral("ProfileName");
const QString kVTLImagePropertyColorModel = QStringLiteral("ColorModel");
const QString kVTLImagePropertyDPIWidth = QStringLiteral("DPIWidth");
const QString kVTLImagePropertyDPIHeight = QStringLiteral("DPIHeight");
const QString kVTLImagePropertyExifDictionary = QStringLiteral("{Exif}");
const QString kVTLImagePropertyExifColorSpace = QStringLiteral("ColorSpace");

namespace {
// One row of the type table. An empty qtFormat means that VTLImageQtFormatForType has no format
// name to give for the type.
struct TypeInfo
{
    QString type;
    QString extension;
    QByteArray qtFormat;
};

const QList<TypeInfo>& types()
{
    // The list is built at the first call, from the string constants above. It must not be called
    // from another file's static initialiser, which may run before those constants exist and would
    // fix empty strings in the table.
    static const QList<TypeInfo> list{
        {kVTLImageTypeJPEG, QStringLiteral("jpeg"), "jpeg"},
        {kVTLImageTypePNG, QStringLiteral("png"), "png"},
        {kVTLImageTypeGIF, QStringLiteral("gif"), QByteArray()},
        {kVTLImageTypeTIFF, QStringLiteral("tiff"), "tiff"},
        {kVTLImageTypeBMP, QStringLiteral("bmp"), "bmp"},
        {kVTLImageTypeJPEG2000, QStringLiteral("jp2"), QByteArray()},
        {kVTLImageTypeWebP, QStringLiteral("webp"), "webp"},
        {kVTLImageTypePDF, QStringLiteral("pdf"), QByteArray()},
        {kVTLImageTypeEPS, QStringLiteral("eps"), QByteArray()},
        {kVTLImageTypePostScript, QStringLiteral("ps"), QByteArray()},
    };
    return list;
}
} // namespace

// Takes the extension without its dot and in any letter case; an unknown one gives an empty
// string. Spelling is not kept on the way back: "jpg" leads to public.jpeg, whose preferred
// extension is "jpeg".
QString VTLImageTypeForFileExtension(const QString& extension)
{
    static const QHash<QString, QString> byExtension{
        {"jpg", kVTLImageTypeJPEG},  {"jpeg", kVTLImageTypeJPEG}, {"jpe", kVTLImageTypeJPEG},
        {"png", kVTLImageTypePNG},   {"gif", kVTLImageTypeGIF},   {"tif", kVTLImageTypeTIFF},
        {"tiff", kVTLImageTypeTIFF}, {"bmp", kVTLImageTypeBMP},   {"jp2", kVTLImageTypeJPEG2000},
        {"webp", kVTLImageTypeWebP}, {"pdf", kVTLImageTypePDF},   {"eps", kVTLImageTypeEPS},
        {"epsf", kVTLImageTypeEPS},  {"epsi", kVTLImageTypeEPS},  {"ps", kVTLImageTypePostScript},
    };
    return byExtension.value(extension.toLower());
}

QString VTLImagePreferredExtensionForType(const QString& type)
{
    // The general type public.image has no row, so it ends in the empty result like an unknown
    // type.
    for (const TypeInfo& t : types())
        if (t.type == type)
            return t.extension;
    return {};
}

QByteArray VTLImageQtFormatForType(const QString& type)
{
    for (const TypeInfo& t : types())
        if (t.type == type)
            return t.qtFormat;
    return {};
}

// Entries are added only when their value is known, so a missing key means unknown or default and
// readers must not take it for an error. An empty map means that the URL is not a local file or
// that Qt cannot read it.
QVariantMap VTLImageLoadImageIOPropertiesForURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QImageReader reader(url.toLocalFile());
    // Width and height are reported as stored. A picture of 4000 x 3000 with orientation 6 keeps a
    // width of 4000, and its turn appears only in the orientation entry.
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return {};
    QVariantMap p;
    const QSize size = reader.size();
    if (size.isValid()) {
        p.insert(kVTLImagePropertyPixelWidth, size.width());
        p.insert(kVTLImagePropertyPixelHeight, size.height());
    }
    const QImage::Format format = VTLImageReaderDeclaredFormat(reader);
    if (format != QImage::Format_Invalid) {
        // This tells whether the declared format has an alpha channel, not whether any pixel is
        // transparent.
        p.insert(kVTLImagePropertyHasAlpha, QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha);
        p.insert(kVTLImagePropertyColorModel, format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16
                                                  ? QStringLiteral("Gray")
                                                  : QStringLiteral("RGB"));
    }
    const unsigned orientation = VTLImageExifOrientationForTransformation(reader.transformation());
    // Orientation 1 is left out, so a missing entry stands for upright as well as for unknown.
    if (orientation > 1)
        p.insert(kVTLImagePropertyOrientation, orientation);
    const QByteArray profile = VTLImageICCProfileDataFromImageURL(url);
    if (!profile.isEmpty()) {
        const QString name = VTLImageICCProfileDescription(profile);
        if (!name.isEmpty())
            p.insert(kVTLImagePropertyProfileName, name);
        // Has to follow the entry made from the reader's format: inserting under the same key
        // replaces the "RGB" or "Gray" set there.
        if (VTLImageICCProfileIsCMYK(profile))
            p.insert(kVTLImagePropertyColorModel, QStringLiteral("CMYK"));
    }
    // Cameras set to Adobe RGB mark it in Exif instead of embedding a profile.
    if (profile.isEmpty() && VTLImageExifMarksAdobeRGBForImageAtURLByScanningFile(url))
        p.insert(kVTLImagePropertyProfileName, QStringLiteral("Adobe RGB (1998)"));
    const int exifColorSpace = VTLImageExifColorSpaceForImageAtURLByScanningFile(url);
    // The colour space number sits in a nested map under the Exif key, and
    // VTLImagePropertiesColorSpaceNumber unpacks it in the same two steps. A value of 0 is not
    // stored.
    if (exifColorSpace)
        p.insert(kVTLImagePropertyExifDictionary, QVariantMap{{kVTLImagePropertyExifColorSpace, exifColorSpace}});
    return p;
}

int VTLImagePropertiesColorSpaceNumber(const QVariantMap& properties)
{
    // No checks are needed on the way: a missing key gives an invalid QVariant, which turns into
    // an empty map and finally into 0.
    return properties.value(kVTLImagePropertyExifDictionary).toMap().value(kVTLImagePropertyExifColorSpace).toInt();
}

QString VTLImagePropertiesColorProfileName(const QVariantMap& properties)
{
    // Gives an empty string when the properties hold no profile name.
    return properties.value(kVTLImagePropertyProfileName).toString();
}

QSizeF VTLImageSizeOfImageAtURL(const QUrl& url)
{
    const QVariantMap p = VTLImageLoadImageIOPropertiesForURL(url);
    if (!p.isEmpty())
        return QSizeF(p.value(kVTLImagePropertyPixelWidth).toDouble(), p.value(kVTLImagePropertyPixelHeight).toDouble());
    // Reached when the property map is empty, as for a file that Qt's reader does not recognise;
    // the size is then the one the drawable image reports.
    return VTLDrawableImage::imageWithContentsOfURL(url).size();
}

QSizeF VTLImageCGImageGetSize(const QImage& image)
{
    // Counts stored pixels; the image's device pixel ratio plays no part.
    return image.isNull() ? QSizeF(0, 0) : QSizeF(image.width(), image.height());
}
