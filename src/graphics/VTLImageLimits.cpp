#include "graphics/VTLImageLimits.h"

#include "foundation/VTLResources.h"

uint64_t VTLImageMaximumPixelCount()
{
    const double limit = VTLImageDefaultsNumberForKey(kVTLImageMaximumPixelCountKey);
    if (!(limit >= 1))
        return 1;
    return limit >= 1e18 ? uint64_t(1e18) : uint64_t(limit);
}

bool VTLImagePixelSizeIsWithinLimit(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0)
        return false;
    // Widths and heights beyond 2^31 cannot be a QImage anyway; this also keeps the product exact.
    if (width > INT32_MAX || height > INT32_MAX)
        return false;
    return width * height <= VTLImageMaximumPixelCount();
}

bool VTLImageJPEGBytesCanHoldPixelSize(qint64 encodedBytes, uint64_t width, uint64_t height)
{
    if (encodedBytes < 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    const uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
    return uint64_t(encodedBytes) * 8 * 16 >= blocks;
}

VTLError VTLImageTooLargeErrorForURL(const QUrl& url, uint64_t width, uint64_t height)
{
    const QString reason = VTLLocalizedFormat(QStringLiteral("ErrorImageTooLargeReasonFmt"), QStringLiteral("ErrorsLocalizable"),
                                              {QVariant::fromValue<qulonglong>(width), QVariant::fromValue<qulonglong>(height),
                                               QVariant::fromValue<qulonglong>(VTLImageMaximumPixelCount() / 1000000)});
    return VTLError::fileSystemErrorGenericReadErrorWithNSError(VTLError::genericErrorWithReason(reason), url);
}

QImage::Format VTLImageReaderDeclaredFormat(QImageReader& reader)
{
    const int format = int(reader.imageFormat());
    return format > int(QImage::Format_Invalid) && format < int(QImage::NImageFormats) ? QImage::Format(format)
                                                                                         : QImage::Format_Invalid;
}

QImage VTLImageReadWithinLimit(QImageReader& reader, const QSize& scaledSize)
{
    if (!reader.canRead() || !VTLImagePixelSizeIsWithinLimit(reader.size()))
        return {};
    // Qt's JPEG reader shows damaged files in part: not one that cannot hold a sixteenth of its size.
    if (reader.format() == "jpeg" && reader.device()
        && !VTLImageJPEGBytesCanHoldPixelSize(reader.device()->size(), uint64_t(reader.size().width()),
                                              uint64_t(reader.size().height())))
        return {};
    // Only the JPEG reader reduces while decoding; the others would decode whole and then scale.
    if (scaledSize.isValid() && !scaledSize.isEmpty() && reader.format() == "jpeg")
        reader.setScaledSize(scaledSize);
    return reader.read();
}
