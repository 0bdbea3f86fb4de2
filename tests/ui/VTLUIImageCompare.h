// Comparison of rendered pictures with the reference PNGs under tests/fixtures/ui. With
// VTL_UPDATE_UI_FIXTURES set, the references are written instead (look at them before
// committing).
#pragma once

#include "common/VTLTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

// Two pictures of one size agree when at most `maxBadFraction` of their pixels differ by more
// than `tolerance` in a channel.
inline ::testing::AssertionResult VTLUIImagesAgree(const QImage& first, const QImage& second, int tolerance = 24,
                                                   double maxBadFraction = 0.01)
{
    // ARGB32 lets both pictures be read as QRgb below, whatever format they came in.
    const QImage actual = first.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = second.convertToFormat(QImage::Format_ARGB32);
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", reference "
                                             << expected.width() << "x" << expected.height();
    }
    // A pixel counts once, by its worst channel: differences of 10, 30, 0 and 0 give 30, above the
    // default tolerance of 24. Alpha counts like a colour.
    int bad = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                    std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            if (d > tolerance)
                ++bad;
        }
    }
    // The limit itself still passes: at 0.01, a 100x50 picture may have 50 bad pixels and fails at
    // 51. Two empty pictures agree, as 0 is not above 0.
    if (bad > maxBadFraction * actual.width() * actual.height())
        return ::testing::AssertionFailure() << bad << " pixels differ";
    return ::testing::AssertionSuccess();
}

// In update mode it returns before a reference is read, so success then means only that the PNG
// was written. Otherwise it loads the reference and leaves the verdict to VTLUIImagesAgree.
inline ::testing::AssertionResult VTLUIMatchesReference(const QImage& rendered, const QString& name,
                                                        int tolerance = 24, double maxBadFraction = 0.01)
{
    const QString path = VTLTest::fixturePath(QStringLiteral("ui/") + name + QStringLiteral(".png"));
    QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    // Drops the screen scale attached to the copy; its size in pixels stays the same.
    actual.setDevicePixelRatio(1);
    if (std::getenv("VTL_UPDATE_UI_FIXTURES")) {
        if (!actual.save(path))
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        // An enlarged copy on grey, for looking at the pixels.
        if (const char* lookDir = std::getenv("VTL_UI_LOOK_DIR")) {
            // Eight times each side, so 20x10 becomes 160x80. Without smoothing each pixel stays a
            // sharp block, and the grey shows through transparent parts.
            QImage look(actual.size() * 8, QImage::Format_ARGB32);
            look.fill(QColor(200, 200, 200));
            QPainter painter(&look);
            painter.drawImage(look.rect(), actual);
            painter.end();
            look.save(QString::fromLocal8Bit(lookDir) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
        return ::testing::AssertionSuccess();
    }
    QImage expected(path);
    // A file that is absent or cannot be decoded loads as a null image, and is reported here
    // rather than as a size mismatch.
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no reference " << path.toStdString();
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    const ::testing::AssertionResult agree = VTLUIImagesAgree(actual, expected, tolerance, maxBadFraction);
    // Wrapped again so that the message says which picture failed.
    if (!agree)
        return ::testing::AssertionFailure() << name.toStdString() << ": " << agree.message();
    return agree;
}
