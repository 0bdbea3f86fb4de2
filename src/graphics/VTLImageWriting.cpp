/*
 * Writes images to files or memory and makes the import copy of a source image. The import path
 * decodes the source, reduced where possible, turns it upright, scales it to the limit, chooses
 * JPEG or PNG, and hands the sRGB result to VTLImageWriteCGImageToFile. The export path settles
 * type, extension and quality from its options and ends in the same function. That function
 * encodes into a temporary file beside the target and renames it, so a failed encoding leaves an
 * existing target untouched. Errors travel back through the VTLError pointer together with a false
 * or zero-size result.
 */
#include "graphics/VTLImageWriting.h"

#include "foundation/VTLFileSys.h"

#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageDrawable.h"
#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageMemoryBudget.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLJPEGCodec.h"

#include "foundation/VTLResources.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstdio>

const QString kVTLImageWritingOptionNeedsExportOptimizationsKey = QStringLiteral("__vltImageNeedsExportOptimizations");
const QString kVTLImageWritingOptionShouldUseSlowHighQualityJPEGCompressionKey =
    QStringLiteral("__vtlImageShouldUseSlowHighQualityJPEG");
const QString kVTLImageWritingOptionCompressionQualityHintKey = QStringLiteral("__vtlImageCompressionQualityHint");
const QString kVTLImageWritingOptionForcedCompressionQualityKey = QStringLiteral("__vtlImageForcedCompressionQuality");
const QString kVTLImageWritingOptionForceJPEGOutputKey = QStringLiteral("__vtlImageForceJPEGOutput");
const QString kVTLImageWritingOptionUseJPEGIfOpaqueKey = QStringLiteral("__vltImageUseJPEGIfOpaque");
const QString kVTLImageImportingPropertyImageHasTransparencyKey = QStringLiteral("__vtlImageHasTransparency");
// This key and the DPI and alpha keys below are the same strings as the property keys in
// VTLImageProperties.h, so both dictionaries use one vocabulary.
const QString kVTLImageDestinationColorModelKey = QStringLiteral("ColorModel");
const QString kVTLImageDestinationDPIWidthKey = QStringLiteral("DPIWidth");
const QString kVTLImageDestinationDPIHeightKey = QStringLiteral("DPIHeight");
const QString kVTLImageDestinationHasAlphaKey = QStringLiteral("HasAlpha");
const QString kVTLImageDestinationLossyCompressionQualityKey = QStringLiteral("kCGImageDestinationLossyCompressionQuality");

namespace {

const QString kErrorsTable = QStringLiteral("ErrorsLocalizable");

QString errorText(const QString& key)
{
    return VTLLocalizedString(key, kErrorsTable);
}

// Replaces the last extension or adds one: with "png", "a.tar.gz" becomes "a.tar.png" and "photo"
// becomes "photo.png". The folder stays the same.
QUrl urlWithExtension(const QUrl& url, const QString& extension)
{
    const QFileInfo info(url.toLocalFile());
    const QString suffix = info.suffix();
    QString name = info.fileName();
    if (!suffix.isEmpty())
        name.chop(suffix.size() + 1);
    return QUrl::fromLocalFile(info.dir().filePath(name + QLatin1Char('.') + extension));
}

// A write failure at `url`: the system's reason when it gave one.
VTLError writeError(const QUrl& url, int errnum, const QString& reason)
{
    // A non-zero errno becomes a POSIX error; otherwise the reason text is wrapped. Either way it
    // ends up as the underlying error of a general write error for the URL.
    const VTLError underlying = errnum ? VTLError::fileSystemPOSIXErrorWithErrno(errnum, url)
                                       : VTLError::genericErrorWithReason(reason);
    return VTLError::fileSystemErrorGenericWriteErrorWithNSError(underlying, url);
}

// Encodes with Qt's writer straight into `path`, overwriting it; the caller passes its temporary
// file. `reason` is filled when opening, encoding or flushing fails, and may stay empty when only
// closing does.
bool writeWithQt(const QImage& image, const QByteArray& format, const QString& path, double quality, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *reason = file.errorString();
        return false;
    }
    // QImage shares its pixels until changed, so setting the resolution on this copy leaves the
    // caller's image as it was.
    QImage tagged = image;
    // 72 dots per inch, as every written image says.
    tagged.setDotsPerMeterX(int(std::lround(72 / 0.0254)));
    // Qt counts dots per metre: 72 / 0.0254 is 2834.6, rounded to 2835.
    tagged.setDotsPerMeterY(int(std::lround(72 / 0.0254)));
    QImageWriter writer(&file, format);
    // Quality runs from 0 to 1 here and from 0 to 100 in Qt, so 0.85 becomes 85; values outside
    // the range are clamped.
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    const bool ok = writer.write(tagged);
    if (!ok)
        *reason = writer.errorString();
    // The file is buffered, so a full disk may show up only when the data is flushed, after the
    // writer has reported success.
    file.flush();
    if (ok && file.error() != QFileDevice::NoError)
        *reason = file.errorString();
    // Taken before close(), which can reset the file's error state; the result then also requires
    // that closing went well.
    const bool clean = ok && file.error() == QFileDevice::NoError;
    file.close();
    return clean && file.error() == QFileDevice::NoError;
}

// Defaults for a written image, overlaid with the caller's options. An option with the same key
// wins, so a lossy quality in the options replaces the `quality` argument in this dictionary.
QVariantMap destinationProperties(const QVariantMap& options, double quality)
{
    QVariantMap p{{kVTLImageDestinationColorModelKey, QStringLiteral("RGB")},
                  {kVTLImageDestinationDPIWidthKey, 72},
                  {kVTLImageDestinationDPIHeightKey, 72},
                  {kVTLImageDestinationHasAlphaKey, true},
                  {kVTLImageDestinationLossyCompressionQualityKey, quality}};
    for (auto it = options.begin(); it != options.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

} // namespace

// Decides from the file, not from decoded pixels. A JPEG qualifies by its type, since the format
// has no alpha. A TIFF qualifies when its properties can be read and do not report alpha; a
// missing HasAlpha entry counts as none, while an empty dictionary means no.
bool VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(const QUrl& url)
{
    const QString type = VTLImageGetImageUTIForURL(url);
    if (type == kVTLImageTypeJPEG)
        return true;
    if (type == kVTLImageTypeTIFF) {
        const QVariantMap p = VTLImageLoadImageIOPropertiesForURL(url);
        return !p.isEmpty() && !p.value(kVTLImagePropertyHasAlpha).toBool();
    }
    return false;
}

QSizeF VTLImageImportCopyAndConvertSourceImageFromURL(const QUrl& sourceURL, const QImage& image, QUrl* targetURL,
                                                      QVariantMap* properties, double quality, VTLError* error)
{
    // A zero size means no limit, because exceeds() treats an empty maximum as one that nothing
    // exceeds.
    return VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(sourceURL, image, targetURL, properties,
                                                                            quality, QSizeF(0, 0), error);
}

namespace {

// One side over the limit is enough. An empty maximum switches the limit off.
bool exceeds(const QSizeF& size, const QSizeF& maxSize)
{
    return !maxSize.isEmpty() && (size.width() > maxSize.width() || size.height() > maxSize.height());
}

// Exif orientations 5 to 8 include a quarter turn, so width and height change places between the
// stored and the upright picture.
bool turnsSideways(unsigned orientation) { return orientation >= 5 && orientation <= 8; }

// The size a picture stored at `stored` is copied at to fit `maxSize`, upright; empty when it fits.
QSizeF reducedTargetSize(const QSize& stored, unsigned orientation, const QSizeF& maxSize)
{
    // The limit applies to the picture as seen. Stored at 4000 x 3000 with orientation 6, it is
    // 3000 x 4000 upright and fits a limit of 3500 x 4500, although its stored width does not.
    const QSize upright = turnsSideways(orientation) ? stored.transposed() : stored;
    if (!stored.isValid() || !exceeds(QSizeF(upright), maxSize))
        return {};
    return VTLGeometryCGSizeIntegral(VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, QSizeF(upright), maxSize));
}

// A JPEG far larger than the limit is decoded at 1/2, 1/4 or 1/8 by the codec itself (still at
// least the target size) before the exact scaling: the copy keeps its size and saves most of the
// decoding. Null when that does not apply; `fullSize` receives the upright size of the file.
QImage decodeReducedJPEG(const QUrl& sourceURL, const QSizeF& maxSize, unsigned orientation, QSizeF* fullSize)
{
    if (maxSize.isEmpty() || VTLImageGetImageUTIForURL(sourceURL) != kVTLImageTypeJPEG)
        return {};
    QSize stored = VTLImageJPEGPixelSizeAtURL(sourceURL);
    const QSizeF target = reducedTargetSize(stored, orientation, maxSize);
    if (target.isEmpty())
        return {};
    const QSize upright = turnsSideways(orientation) ? stored.transposed() : stored;
    int shrink = 1;
    // Tries the strongest reduction first and takes the first that keeps both sides at or above
    // the target. For 6000 x 4000 and a target of 1000 x 667, 1/8 gives a width of 750, too small;
    // 1/4 gives 1500 x 1000 and is used.
    for (int s : {8, 4, 2})
        if (upright.width() / s >= target.width() && upright.height() / s >= target.height()) {
            shrink = s;
            break;
        }
    // Even half size would fall below the target, so the caller decodes in full.
    if (shrink == 1)
        return {};
    QImage reduced = VTLImageLibJpegTurboLoadCGImageFromURLWithShrink(sourceURL, shrink);
    if (reduced.isNull()) {
        // Damaged data the codec refuses: Qt's reader reduces by the same DCT scaling.
        QImageReader reader(sourceURL.toLocalFile());
        // The caller applies the orientation itself; letting Qt do it as well would turn the
        // picture twice.
        reader.setAutoTransform(false);
        // Sides are rounded up: a stored width of 4001 at 1/4 gives (4001 + 3) / 4 = 1001. The
        // size is in stored orientation, as nothing has been turned yet.
        reduced = VTLImageReadWithinLimit(reader, QSize((stored.width() + shrink - 1) / shrink, (stored.height() + shrink - 1) / shrink));
    }
    if (reduced.isNull())
        return {};
    *fullSize = QSizeF(upright);
    return reduced;
}

// A PNG stored in row order and larger than the limit, decoded straight to the target size (still
// as stored: the caller turns it upright). `attempted` tells whether this applied: a failure then
// is final, since a full decoding would hold the memory this path was chosen to avoid.
// Whether a PNG's copy to fit `maxSize` (`orientation` 0: either way) is decoded reduced: a PNG in
// row order, within the limit, larger than `maxSize`, with the libvips back end chosen (the others
// resample the full picture their own way), where the rows in flight cost less than the whole
// picture and its copy (not so for pictures of a few rows, millions of pixels wide).
bool reducesPNGWhileDecoding(const QUrl& sourceURL, const QSizeF& maxSize, unsigned orientation, QSize* stored,
                             uint64_t* peakBytes = nullptr)
{
    if (maxSize.isEmpty() || VTLImageProcessingMethod() != 0 || !VTLImageIPPFileIsSequentialPNG(sourceURL, stored)
        || !VTLImagePixelSizeIsWithinLimit(*stored))
        return false;
    QSizeF target = reducedTargetSize(*stored, orientation == 0 ? 1 : orientation, maxSize);
    // With the orientation unknown, both the upright and the sideways picture must need shrinking,
    // or the answer is no. The estimate then uses the larger width and the larger height of the
    // two targets.
    if (orientation == 0) {
        const QSizeF sideways = reducedTargetSize(*stored, 6, maxSize);
        target = target.isEmpty() || sideways.isEmpty() ? QSizeF() : target.expandedTo(sideways);
    }
    if (target.isEmpty())
        return false;
    const uint64_t peak = VTLImageIPPSequentialPNGReductionPeakBytes(*stored, target.toSize());
    // Reducing while decoding has to cost less memory than the ordinary import of the full
    // picture, otherwise there is no point in it.
    if (peak >= VTLImageImportMemoryNeededForPixelSize(*stored))
        return false;
    // Written on success alone; when the answer is false the caller's value is left as it was.
    if (peakBytes)
        *peakBytes = peak;
    return true;
}

QImage decodeReducedPNG(const QUrl& sourceURL, const QSizeF& maxSize, unsigned orientation, QSizeF* fullSize, bool* attempted)
{
    QSize stored;
    if (!reducesPNGWhileDecoding(sourceURL, maxSize, orientation, &stored))
        return {};
    // The check above passed, so the target is not empty; from here on a failure counts as an
    // attempt and rules out a full decoding.
    const QSizeF target = reducedTargetSize(stored, orientation, maxSize);
    *attempted = true;
    const QSize size = target.toSize();
    // The target is upright but the decoder delivers rows as stored, so for sideways orientations
    // the requested size is turned back. An upright target of 750 x 1000 is requested as 1000 x
    // 750.
    QImage reduced = VTLImageIPPLoadSequentialPNGReducedToSize(sourceURL, turnsSideways(orientation) ? size.transposed() : size);
    if (!reduced.isNull())
        *fullSize = QSizeF(turnsSideways(orientation) ? stored.transposed() : stored);
    return reduced;
}

} // namespace

// Answers before anything is decoded whether the import copy will use the reduced PNG path.
// Orientation 0 stands for unknown, so a yes holds whichever way the picture is turned.
bool VTLImageImportCopyDecodesWithinSize(const QUrl& sourceURL, const QSizeF& maxSize, uint64_t* peakBytes)
{
    QSize stored;
    return reducesPNGWhileDecoding(sourceURL, maxSize, 0, &stored, peakBytes);
}

// Makes the import copy and returns its upright pixel size, or (0, 0) with `error` set. A null
// `image` means the source file is decoded here; a given image is used as it stands, without
// applying the file's orientation. `targetURL` must be a local file and may come back with another
// extension.
QSizeF VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(const QUrl& sourceURL, const QImage& image,
                                                                        QUrl* targetURL, QVariantMap* properties,
                                                                        double quality, const QSizeF& maxSize,
                                                                        VTLError* error)
{
    if (!targetURL || !targetURL->isLocalFile()) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return QSizeF(0, 0);
    }
    QImage source = image;
    QSizeF sourceSize;  // the size the limit applies to
    VTLError loadError;
    if (source.isNull()) {
        // Read before decoding because the reduced decoders need it to compare the upright size
        // with the limit.
        const unsigned orientation = VTLImageExifOrientationForImageAtURL(sourceURL);
        source = decodeReducedJPEG(sourceURL, maxSize, orientation, &sourceSize);
        bool reducedPNG = false;
        if (source.isNull())
            source = decodeReducedPNG(sourceURL, maxSize, orientation, &sourceSize, &reducedPNG);
        // The full decoding is the last resort, and is skipped when the reduced PNG path was tried
        // and failed.
        if (source.isNull() && !reducedPNG)
            source = VTLImageLoadCGImageFromURL(sourceURL, &loadError);
        // Orientation 1 is already upright. If the turn fails, the picture is kept as decoded
        // rather than given up.
        if (!source.isNull() && orientation > 1) {
            QImage upright = VTLImageCreateByApplyingExifTag(source, orientation);
            if (!upright.isNull())
                source = upright;
        }
    }
    // The loader's own error is passed on when there is one. After a failed PNG reduction the
    // loader was not called, so the general decoding error below applies.
    if (source.isNull() && !loadError.isNull()) {
        VTLError::set(error, loadError);
        return QSizeF(0, 0);
    }
    if (source.isNull()) {
        VTLError::set(error, VTLError::fileSystemErrorGenericReadErrorWithNSError(
                                 VTLError::genericErrorWithReason(errorText(QStringLiteral("ErrorImageCannotBeDecodedReason"))),
                                 sourceURL));
        return QSizeF(0, 0);
    }
    // Still empty for a given image or a full decoding; those are measured after the turn, so the
    // size is upright here too.
    if (sourceSize.isEmpty())
        sourceSize = QSizeF(source.size());

    // The final size is computed from the full size of the file, not from a reduced decoding, so
    // the copy has the same dimensions whichever decoder ran.
    const QSizeF fitted = exceeds(sourceSize, maxSize) || sourceSize != QSizeF(source.size())
                              ? VTLGeometryCGSizeIntegral(VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, sourceSize, maxSize))
                              : QSizeF(source.size());
    // A PNG decoded straight to its target already has this size and skips the scaling; a reduced
    // JPEG usually needs this last exact step.
    if (fitted != QSizeF(source.size())) {
        // A processing method other than 0 or 1 gives null, so such a copy fails here, while
        // pictures that need no scaling still go through.
        source = VTLImageScaleAndSharpen(source, fitted.width(), fitted.height(), 0);
        if (source.isNull()) {
            VTLError::set(error, VTLError::genericErrorWithReason(errorText(QStringLiteral("ErrorImageCannotBeScaledReason"))));
            return QSizeF(0, 0);
        }
    }

    const QFileInfo targetInfo(targetURL->toLocalFile());
    // Missing parent folders are created here because VTLImageWriteCGImageToFile refuses a folder
    // that does not exist. Doing it after decoding and scaling means an unreadable source leaves
    // no new folder behind.
    if (!QDir().mkpath(targetInfo.absolutePath())) {
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(
                                 QUrl::fromLocalFile(targetInfo.absolutePath())));
        return QSizeF(0, 0);
    }

    // The source file decides first: JPEG and alpha-free TIFF become JPEG, PNG stays PNG. For the
    // remaining types the decoded pixels decide, opaque ones giving JPEG and the others PNG, so
    // transparency is not lost.
    QString type;
    if (VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(sourceURL))
        type = kVTLImageTypeJPEG;
    else if (VTLImageGetImageUTIForURL(sourceURL) == kVTLImageTypePNG)
        type = kVTLImageTypePNG;
    else
        type = VTLImageIPPCGImageHasOpaqueAlpha(source) ? kVTLImageTypeJPEG : kVTLImageTypePNG;
    // The extension follows the chosen type: "a.jpeg" becomes "a.jpg", while "a.JPG" is kept
    // because the comparison ignores case. The caller's URL is updated before writing, so it names
    // the new file even if the write then fails.
    QUrl target = *targetURL;
    if (type == kVTLImageTypePNG)
        target = urlWithExtension(target, QStringLiteral("png"));
    else if (QFileInfo(target.toLocalFile()).suffix().toLower() != QLatin1String("jpg"))
        target = urlWithExtension(target, QStringLiteral("jpg"));
    *targetURL = target;

    const QImage srgb = VTLImageImageCopyInSRGBIfNeeded(source);
    // Replaces the whole dictionary instead of adding to it, and happens before the write.
    if (properties)
        *properties = {{kVTLImageImportingPropertyImageHasTransparencyKey, !VTLImageIPPCGImageHasOpaqueAlpha(srgb)}};
    if (!VTLImageWriteCGImageToFile(srgb, type, QVariantMap(), target, error, quality))
        return QSizeF(0, 0);
    return QSizeF(source.size());
}

// Encodes into a temporary file and renames it over `url`. The folder must already exist. For JPEG
// two codecs are tried before Qt's writer; other types go to Qt directly. On failure the temporary
// file is removed and the error names the target, not the temporary file.
bool VTLImageWriteCGImageToFile(const QImage& image, const QString& type, const QVariantMap& options, const QUrl& url,
                                VTLError* error, double quality)
{
    if (image.isNull() || !url.isLocalFile()) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return false;
    }
    const QFileInfo info(url.toLocalFile());
    const QDir folder = info.dir();
    if (!folder.exists()) {
        VTLError::set(error, VTLError::fileSystemDirectoryNotFoundErrorForURL(QUrl::fromLocalFile(folder.absolutePath())));
        return false;
    }
    const QImage srgb = VTLImageImageCopyInSRGBIfNeeded(image);
    const QVariantMap props = destinationProperties(options, quality);
    // Written aside and moved over the target only when complete.
    const QString temporary = folder.filePath(kVTLFileSysInProgressWritePrefix
                                              + QStringLiteral("%1-%2").arg(QUuid::createUuid().toString(QUuid::Id128), info.fileName()));
    // The temporary file lies in the target's folder so that the rename stays on one file system,
    // where it replaces the target in one step. The random id keeps two writes of the same name
    // apart.
    const QUrl temporaryURL = QUrl::fromLocalFile(temporary);

    bool written = false;
    if (type == kVTLImageTypeJPEG) {
        // The option sets the order of the two encoders: the second runs when the first fails.
        // Their errors are dropped (nullptr), since Qt's writer below may still succeed.
        if (props.value(kVTLImageWritingOptionShouldUseSlowHighQualityJPEGCompressionKey).toBool())
            written = VTLImageLibJpegTurboWriteCGImageToFile(srgb, props, temporaryURL, nullptr, quality)
                      || VTLImageIPPUICJPEGWriteCGImageToFile(srgb, props, temporaryURL, nullptr, quality);
        else
            written = VTLImageIPPUICJPEGWriteCGImageToFile(srgb, props, temporaryURL, nullptr, quality)
                      || VTLImageLibJpegTurboWriteCGImageToFile(srgb, props, temporaryURL, nullptr, quality);
    }
    int errnum = 0;
    QString reason;
    // Reached by types other than JPEG and by a JPEG both codecs failed on. An empty format name
    // means Qt cannot write the type, which becomes the reason reported.
    if (!written) {
        const QByteArray format = VTLImageQtFormatForType(type);
        if (format.isEmpty())
            reason = VTLLocalizedFormat(QStringLiteral("ErrorImageTypeCannotBeWrittenReasonFmt"), kErrorsTable, {type});
        else
            written = writeWithQt(srgb, format, temporary, props.value(kVTLImageDestinationLossyCompressionQualityKey).toDouble(),
                                  &reason);
    }
    if (written && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        // Saved at once, because the clean-up that follows can overwrite errno.
        errnum = errno;
        written = false;
    }
    // Covers a failed encoding and a failed rename alike, so no partial file stays in the folder.
    // Without a specific reason a general text is used.
    if (!written) {
        QFile::remove(temporary);
        VTLError::set(error, writeError(url, errnum, reason.isEmpty() ? errorText(QStringLiteral("ErrorImageCannotBeWrittenReason")) : reason));
        return false;
    }
    return true;
}

// Takes the drawable's bitmap and writes it like any other image; a drawable without a bitmap is
// reported as an invalid argument.
bool VTLImageWriteNSImageToFile(const VTLDrawableImage& image, const QString& type, const QUrl& url, VTLError* error,
                                double quality)
{
    const QImage bitmap = image.CGImage();
    if (bitmap.isNull()) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return false;
    }
    return VTLImageWriteCGImageToFile(bitmap, type, QVariantMap(), url, error, quality);
}

// Settles type, file name and quality from the options before writing. `url` is changed in place
// when the extension does not match the type, so the caller must use it afterwards to find the
// file.
bool VTLImageWriteCGImageToFileWithExportOptimizations(const QImage& image, const QString& type,
                                                       const QVariantMap& options, QUrl* url, VTLError* error)
{
    if (image.isNull() || !url) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return false;
    }
    QString outputType = type;
    // Forcing JPEG applies whatever the pixels hold; the other option switches to JPEG for opaque
    // images and leaves transparent ones in the requested type.
    if (options.value(kVTLImageWritingOptionForceJPEGOutputKey).toBool()
        || (options.value(kVTLImageWritingOptionUseJPEGIfOpaqueKey).toBool() && VTLImageIPPCGImageHasOpaqueAlpha(image)))
        outputType = kVTLImageTypeJPEG;
    QString extension = VTLImagePreferredExtensionForType(outputType);
    if (extension == QLatin1String("jpeg"))
        extension = QStringLiteral("jpg");
    // The comparison is case-sensitive, so "a.PNG" becomes "a.png". A type without a known
    // extension leaves the name alone.
    if (!extension.isEmpty() && extension != QFileInfo(url->toLocalFile()).suffix())
        *url = urlWithExtension(*url, extension);
    const QImage srgb = VTLImageImageCopyInSRGBIfNeeded(image);
    // A forced quality outranks the hint. Callers should supply one of the two, as an absent key
    // reads as 0.
    const double quality = options.contains(kVTLImageWritingOptionForcedCompressionQualityKey)
                               ? options.value(kVTLImageWritingOptionForcedCompressionQualityKey).toDouble()
                               : options.value(kVTLImageWritingOptionCompressionQualityHintKey).toDouble();
    // The defaults are added when the key is absent, so an explicit false from the caller stays.
    // With the slow option on, VTLImageWriteCGImageToFile tries libjpeg-turbo first.
    QVariantMap merged = options;
    if (!merged.contains(kVTLImageWritingOptionNeedsExportOptimizationsKey))
        merged.insert(kVTLImageWritingOptionNeedsExportOptimizationsKey, true);
    if (!merged.contains(kVTLImageWritingOptionShouldUseSlowHighQualityJPEGCompressionKey))
        merged.insert(kVTLImageWritingOptionShouldUseSlowHighQualityJPEGCompressionKey, true);
    return VTLImageWriteCGImageToFile(srgb, outputType, merged, *url, error, quality);
}

// Encodes in memory through Qt's writer alone, so JPEG data from here need not match the bytes the
// file path produces. A null image or a type Qt does not write gives an empty array.
QByteArray VTLImageWriteCGImageToData(const QImage& image, const QString& type, double quality)
{
    const QByteArray format = VTLImageQtFormatForType(type);
    if (image.isNull() || format.isEmpty())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImage tagged = VTLImageImageCopyInSRGBIfNeeded(image);
    tagged.setDotsPerMeterX(int(std::lround(72 / 0.0254)));
    tagged.setDotsPerMeterY(int(std::lround(72 / 0.0254)));
    QImageWriter writer(&buffer, format);
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // When encoding fails, bytes already in the buffer are dropped so that the caller cannot take
    // them for a complete image.
    return writer.write(tagged) ? data : QByteArray();
}

double VTLImageFindOptimalCompressionForCGImage(const QImage&, double quality)
{
    return quality;
}
