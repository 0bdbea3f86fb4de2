/*
 * Decodes image files into QImage and answers questions about a file's type, declared size and
 * Exif orientation. Loading runs as a chain: the type is read from the content, the declared size
 * is checked against the pixel limit, then the decoders are tried in turn until one gives an
 * image. Pixels come out as stored in the file; turning them upright is a second step, made only
 * by the loader for external files. The functions share no state and find the file again from its
 * URL, so a file that changes between two calls can give answers that do not match.
 */
#include "graphics/VTLImageLoading.h"

#include "graphics/VTLExifOrientation.h"
#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageProfileConversion.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageWriting.h"
#include "graphics/VTLJPEGCodec.h"

#include "foundation/VTLResources.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace {

// An empty format stays empty, which VTLImageGetImageUTIForURL takes as "not recognised" before it
// falls back to the extension. Formats without a constant get a prefix instead, so "svg" becomes
// "public.svg".
QString typeForQtFormat(const QByteArray& format)
{
    if (format == "jpeg" || format == "jpg")
        return kVTLImageTypeJPEG;
    if (format == "png")
        return kVTLImageTypePNG;
    if (format == "gif")
        return kVTLImageTypeGIF;
    if (format == "tiff" || format == "tif")
        return kVTLImageTypeTIFF;
    if (format == "bmp")
        return kVTLImageTypeBMP;
    if (format == "webp")
        return kVTLImageTypeWebP;
    if (format.isEmpty())
        return {};
    return QStringLiteral("public.") + QString::fromLatin1(format);
}

// Documents are recognised by their first bytes.
QString documentTypeForHead(const QByteArray& head)
{
    if (head.startsWith("%PDF"))
        return kVTLImageTypePDF;
    if (head.startsWith("\xC5\xD0\xD3\xC6"))  // EPS with a binary preview header
        return kVTLImageTypeEPS;
    // Only the first line decides: "%!PS-Adobe-3.0 EPSF-3.0" is EPS, while "%!PS-Adobe-3.0" is
    // plain PostScript even if "EPSF" turns up further down.
    if (head.startsWith("%!PS")) {
        const QByteArray firstLine = head.left(head.indexOf('\n'));
        return firstLine.contains("EPSF") ? kVTLImageTypeEPS : kVTLImageTypePostScript;
    }
    return {};
}

} // namespace

// Judged by the extension alone, without opening the file, so a missing file can still give true.
bool VTLImageImageAtURLIsMultiRepresentationImage(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString type = VTLImageTypeForFileExtension(QFileInfo(url.toLocalFile()).suffix());
    return type == kVTLImageTypePDF || type == kVTLImageTypeEPS;
}

bool VTLImageImageIsMultiRepresentationImage(const VTLDrawableImage& image)
{
    return image.isMultiRepresentation();
}

// Also judged by the extension alone. It is taken from the URL's path, so this answers for URLs
// that are not local too.
bool VTLImageImageAtURLCanHaveTransparency(const QUrl& url)
{
    const QString extension = QFileInfo(url.path()).suffix();
    return extension == QLatin1String("png") || extension == QLatin1String("eps") || extension == QLatin1String("pdf");
}

// Content goes before the extension, so a PNG named "a.jpg" is reported as PNG. The extension
// counts only when neither the document signatures nor Qt recognise the bytes; a file that cannot
// be opened gives an empty type.
QString VTLImageGetImageUTIForURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // peek leaves the read position at the start, which Qt's format detection below relies on.
    const QString document = documentTypeForHead(file.peek(256));
    if (!document.isEmpty())
        return document;
    const QString type = typeForQtFormat(QImageReader::imageFormat(&file));
    if (!type.isEmpty())
        return type;
    return VTLImageTypeForFileExtension(QFileInfo(file.fileName()).suffix());
}

// The numbers follow AppKit's NSBitmapImageFileType; any other value gives the generic image type.
QString VTLImageCGImageTypeFromNSBitmapImageFileType(int fileType)
{
    switch (fileType) {
    case 0: return kVTLImageTypeTIFF;
    case 1: return kVTLImageTypeBMP;
    case 2: return kVTLImageTypeGIF;
    case 3: return kVTLImageTypeJPEG;
    case 4: return kVTLImageTypePNG;
    case 5: return kVTLImageTypeJPEG2000;
    default: return kVTLImageTypeImage;
    }
}

// An invalid size means "not known", not "too large": the loader lets such files go on to the
// decoders. A JPEG whose own header scan finds no size still gets a second chance with Qt's
// reader.
QSize VTLImageDeclaredPixelSizeAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString type = VTLImageGetImageUTIForURL(url);
    if (type == kVTLImageTypeJPEG) {
        const QSize size = VTLImageJPEGPixelSizeAtURL(url);
        if (size.isValid())
            return size;
    }
    // Documents are opened as drawable images here, and the size is that of their 1x
    // representation.
    if (type == kVTLImageTypePDF || type == kVTLImageTypeEPS || type == kVTLImageTypePostScript) {
        const VTLDrawableImage drawn = VTLDrawableImage::imageWithContentsOfURL(url);
        return drawn.isNull() ? QSize() : drawn.pixelSizeOfRepresentation1x();
    }
    QImageReader reader(url.toLocalFile());
    return reader.canRead() ? reader.size() : QSize();
}

// Gives null and sets the error when the URL is unusable, the declared size is above the limit or
// no decoder succeeds. For a URL that is not local, the size and type come back empty, so only the
// drawable image fallback is tried.
QImage VTLImageLoadCGImageFromURL(const QUrl& url, VTLError* error)
{
    if (!url.isValid() || url.isEmpty()) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return {};
    }
    const QUrl absolute = url.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath()) : url;
    // Refused before any decoder allocates; each decoder also checks on its own.
    const QSize declared = VTLImageDeclaredPixelSizeAtURL(absolute);
    // With a limit of 250 million pixels, a declared 20000 x 15000 (300 million) stops here.
    if (declared.isValid() && !declared.isEmpty() && !VTLImagePixelSizeIsWithinLimit(declared)) {
        VTLError::set(error, VTLImageTooLargeErrorForURL(absolute, uint64_t(declared.width()), uint64_t(declared.height())));
        return {};
    }
    const QString type = VTLImageGetImageUTIForURL(absolute);
    QImage image;
    if (type == kVTLImageTypeJPEG) {
        image = VTLImageIPPUICJPEGLoadCGImageFromURL(absolute);
        // If this one fails as well, the image is still null and Qt's reader below gets its turn.
        if (image.isNull())
            image = VTLImageLibJpegTurboLoadCGImageFromURL(absolute);
    }
    // Qt's TIFF reader turns CMYK into RGB without the inks' profile: libvips hands the inks over.
    if (image.isNull() && type == kVTLImageTypeTIFF)
        image = VTLImageIPPLoadCMYKImageFromURL(absolute);
    if (image.isNull() && absolute.isLocalFile()) {
        QImageReader reader(absolute.toLocalFile());
        // Must stay off: VTLImageLoadCGImageFromExternalURL applies the orientation itself, and
        // the picture would otherwise be turned twice.
        reader.setAutoTransform(false);
        image = VTLImageReadWithinLimit(reader);
        // Profiles Qt describes stay the image's colour space; the others are applied with LittleCMS.
        // A TIFF may keep its profile anywhere in the file: libvips reads the tag.
        if (!image.isNull()) {
            QByteArray profile = image.colorSpace().isValid() ? image.colorSpace().iccProfile()
                                                              : VTLImageICCProfileDataFromImageURL(absolute);
            if (profile.isEmpty() && type == kVTLImageTypeTIFF)
                profile = VTLImageIPPEmbeddedProfileOfFileAtURL(absolute);
            image = VTLImageApplyEmbeddedProfile(image, profile);
        }
    }
    if (image.isNull())
        image = VTLDrawableImage::imageWithContentsOfURL(url).CGImage();
    if (image.isNull())
        VTLError::set(error, VTLError::fileSystemErrorGenericReadErrorWithNSError(
                                 VTLError::genericErrorWithReason(VTLLocalizedString(
                                     QStringLiteral("ErrorImageCannotBeDecodedReason"), QStringLiteral("ErrorsLocalizable"))),
                                 absolute));
    return image;
}

// Orientations 0 (not a local file) and 1 (upright) leave the image as loaded. If turning fails,
// the unturned image is returned, without an error, rather than nothing.
QImage VTLImageLoadCGImageFromExternalURL(const QUrl& url, VTLError* error)
{
    QImage image = VTLImageLoadCGImageFromURL(url, error);
    if (image.isNull())
        return image;
    const unsigned orientation = VTLImageExifOrientationForImageAtURL(url);
    if (orientation > 1) {
        QImage upright = VTLImageCreateByApplyingExifTag(image, orientation);
        if (!upright.isNull())
            return upright;
    }
    return image;
}

// Qt's values are bit flags, and the combined ones have names of their own: mirror (1) with flip
// (2) is Rotate180 (3), which gives Exif 3, and adding Rotate90 (4) makes Rotate270 (7), which
// gives Exif 8. No transformation gives 1.
unsigned VTLImageExifOrientationForTransformation(QImageIOHandler::Transformations t)
{
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

unsigned VTLImageExifOrientationForImageAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return 0;
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(false);
    if (reader.canRead()) {
        const unsigned orientation = VTLImageExifOrientationForTransformation(reader.transformation());
        if (orientation > 1)
            return orientation;
    }
    // Qt gives no transformation both for an upright image and for one whose orientation it did
    // not find, so a result of 1 is not trusted and the file itself is scanned.
    return VTLImageExifOrientationForImageAtURLByScanningFile(url);
}

// The source image is passed along a second time so that its colour information can be put on the
// turned pixels.
QImage VTLImageCreateByApplyingExifTag(const QImage& image, unsigned orientation)
{
    return VTLImageWithColorInformationOf(VTLImageIPPCreateByApplyingExifTag(image, orientation), image);
}

bool VTLImageIsOpaqueCGImage(const QImage& image)
{
    return VTLImageIPPCGImageHasOpaqueAlpha(image);
}

QImage VTLImageCGImageFromNSImage(const VTLDrawableImage& image)
{
    return image.CGImage();
}

VTLDrawableImage VTLImageNSImageFromCGImage(const QImage& image)
{
    return VTLDrawableImage::imageWithImage(image);
}

// Gives empty data for an image without a bitmap, for a type that has no Qt format and for a
// failed write.
QByteArray VTLImageDataFromNSImageWithBitmapType(const VTLDrawableImage& image, int fileType, double compressionFactor)
{
    const QImage bitmap = image.CGImage();
    const QByteArray format = VTLImageQtFormatForType(VTLImageCGImageTypeFromNSBitmapImageFileType(fileType));
    if (bitmap.isNull() || format.isEmpty())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The factor is clamped before scaling to Qt's 0 to 100: 0.756 gives 76, and 1.7 gives 100.
    writer.setQuality(int(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100)));
    writer.setProgressiveScanWrite(true);
    // A failed write may already have put bytes into the buffer; they are dropped so that callers
    // never get a partial file.
    return writer.write(bitmap) ? data : QByteArray();
}
