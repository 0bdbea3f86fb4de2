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
    // Only the JPEG reader reduces while decoding; the others would decode whole and then scale.
    if (scaledSize.isValid() && !scaledSize.isEmpty() && reader.format() == "jpeg")
        reader.setScaledSize(scaledSize);
    return reader.read();
}
