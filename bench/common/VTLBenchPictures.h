// Pictures the image benchmarks make at run time (no large files in the repository).
#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>

// A photograph-like picture: smooth gradients with fine detail, so the codec has real work.
inline QImage VTLBenchPhotographLikePicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double fx = x / double(w), fy = y / double(h);
            const int detail = int(20 * std::sin(x * 0.07) * std::cos(y * 0.05));
            line[x] = qRgb(std::clamp(int(255 * fx) + detail, 0, 255), std::clamp(int(255 * fy) - detail, 0, 255),
                           std::clamp(int(128 + 100 * std::sin(fx * 9 + fy * 5)) + (x ^ y) % 16, 0, 255));
        }
    }
    return image;
}
