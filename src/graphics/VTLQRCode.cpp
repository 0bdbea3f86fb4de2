/*
 * Encodes a string with libqrencode and paints the dark modules as black squares of whole pixels
 * on white. Both functions build their own Code, which frees the library's result on leaving
 * scope.
 */
#include "graphics/VTLQRCode.h"

#include "graphics/VTLImageColorSpace.h"

#include <qrencode.h>

namespace {
constexpr int kQuietModules = 4;

struct Code
{
    QRcode* code = nullptr;
    explicit Code(const QString& string)
    {
        const QByteArray utf8 = string.toUtf8();
        if (!utf8.isEmpty())
            code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_Q, QR_MODE_8, 1);
    }
    ~Code()
    {
        if (code)
            QRcode_free(code);
    }
};
} // namespace

int VTLQRCodeModuleCount(const QString& string)
{
    Code c(string);
    return c.code ? c.code->width : 0;
}

QImage VTLQRCodeCreateImage(const QString& string, int size)
{
    Code c(string);
    if (!c.code || c.code->width <= 0)
        return {};
    const int n = c.code->width;
    // The standard quiet zone of four modules on each side: readers need it to find the code.
    const int total = n + 2 * kQuietModules;
    const int S = std::max(size, total);
    // A 21-module code gives total = 29. At size 100, m = 3 and 13 pixels are left over, so margin
    // = 13 / 2 + 4 * 3 = 18.
    const int m = S / total;
    const int margin = (S % total) / 2 + kQuietModules * m;
    QImage image(S, S, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(0xFFFFFFFFu);
    for (int i = 0; i < n * n; ++i) {
        // The lowest bit of a module's byte is its colour, 1 for black; the other bits describe
        // its role.
        if (!(c.code->data[i] & 1))
            continue;
        const int row = i / n, column = i % n;
        for (int y = 0; y < m; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(margin + row * m + y));
            for (int x = 0; x < m; ++x)
                line[margin + column * m + x] = 0xFF000000u;
        }
    }
    image.setColorSpace(VTLImageSharedSRGBColorSpace());
    return image;
}
