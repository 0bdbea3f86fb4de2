// The pixel limit every decoder checks against an image's declared size before it allocates, so
// that a small hostile file claiming a huge size is refused at once instead of exhausting memory.
// The limit is the default "imageMaximumPixelCount" (250 megapixels unless set otherwise: more
// than any camera or scanner image), read on every call.
#pragma once

#include "graphics/VTLImageDefaults.h"

#include "foundation/VTLError.h"

#include <QImageReader>
#include <QImage>
#include <QSize>
#include <QUrl>
#include <cstdint>

// The current limit in pixels (at least one pixel).
uint64_t VTLImageMaximumPixelCount();
// Whether an image of width x height pixels may be decoded; false for empty or negative sizes.
bool VTLImagePixelSizeIsWithinLimit(uint64_t width, uint64_t height);
inline bool VTLImagePixelSizeIsWithinLimit(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && VTLImagePixelSizeIsWithinLimit(uint64_t(size.width()), uint64_t(size.height()));
}
// Whether `encodedBytes` of Huffman-coded JPEG data can hold a whole image of width x height: each
// 8 x 8 block of every component costs at least one bit, and a subsampled component has at least
// a sixteenth of the blocks. A short file declaring a huge image is refused before its decoder
// allocates and fills the whole raster with nothing.
bool VTLImageJPEGBytesCanHoldPixelSize(qint64 encodedBytes, uint64_t width, uint64_t height);

// The error for a file whose declared size is above the limit.
VTLError VTLImageTooLargeErrorForURL(const QUrl& url, uint64_t width, uint64_t height);

// The pixel format a reader declares, or Format_Invalid when it declares one outside the enum
// (Qt's JPEG reader does for a file that ends after its first marker): never used unchecked.
QImage::Format VTLImageReaderDeclaredFormat(QImageReader& reader);

// Reads through one of Qt's image readers after checking the size it declares: a reader that
// declares no size, or one above the limit, reads nothing. A valid `scaledSize` asks the reader to
// decode reduced (only the JPEG reader is asked: it reduces while decoding).
QImage VTLImageReadWithinLimit(QImageReader& reader, const QSize& scaledSize = QSize());
