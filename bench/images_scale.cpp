// Scaling a decoded photograph with every back end of the image pipeline (6028 x 3391 to
// 2048 x 1152, as an import copy of a camera picture does) against libvips' resize of the same
// decoded pixels to the same size, in the same process and run: once as JPEG decoding gives it
// (opaque RGB32) and once premultiplied (what pictures with transparency become). Prints each back end's median
// time, libvips' time, their ratio (goal: at most 1.2) and the mean difference of the pixels from
// libvips' result (goal: at most 0.5 levels).
//
//   vtl_bench_images_scale [rounds]      (default 5)
#include "common/VTLBenchPictures.h"
#include "common/VTLBenchSupport.h"
#include "graphics/VTLImageCI.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImagePixelBuffer.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLImageVImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace {

// libvips' resize of the same memory to the same size, as a program using libvips would call it.
QImage vipsResize(const QImage& image, int W, int H)
{
    vips::VImage in = vips::VImage::new_from_memory(const_cast<uchar*>(image.constBits()), size_t(image.sizeInBytes()),
                                                    image.width(), image.height(), 4, VIPS_FORMAT_UCHAR);
    vips::VImage out = in.resize(double(W) / image.width(), vips::VImage::option()->set("vscale", double(H) / image.height()));
    size_t size = 0;
    void* memory = out.write_to_memory(&size);
    QImage result(out.width(), out.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < result.height(); ++y)
        memcpy(result.scanLine(y), static_cast<uchar*>(memory) + size_t(y) * size_t(out.width()) * 4, size_t(out.width()) * 4);
    g_free(memory);
    return result;
}

double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 4);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    VTLImageIPPInitialize();
    const int W = 2048, H = 1152;
    const QImage opaque = VTLBenchPhotographLikePicture(6028, 3391);
    const struct
    {
        const char* name;
        QImage picture;
    } inputs[] = {{"RGB32", opaque}, {"premultiplied ARGB32", opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied)}};
    bool met = true;
    for (const auto& input : inputs) {
        const QImage& picture = input.picture;
        struct BackEnd
        {
            const char* name;
            std::function<QImage()> scale;
        };
        const std::vector<BackEnd> backEnds{
            {"default method (IPP, then vImage)", [&] { return VTLImageScaleAndSharpen(picture, W, H, 0); }},
            {"vImage", [&] { return VTLImageVImageScaleAndSharpen(picture, W, H, 0); }},
            {"Core Image", [&] { return VTLImageCIScaleAndSharpen(picture, W, H, 0); }},
        };
        printf("%s photograph, 6028 x 3391 to %d x %d, median of %d rounds\n", input.name, W, H, rounds);
        for (const BackEnd& backEnd : backEnds) {
            std::vector<double> ours, theirs;
            QImage ourResult, reference;
            for (int r = 0; r < rounds; ++r) {
                // The two sides alternate which goes first, so neither always finds the caches warm.
                QElapsedTimer timer;
                for (int side = 0; side < 2; ++side) {
                    const bool oursNow = (side == 0) == (r % 2 == 0);
                    timer.start();
                    if (oursNow)
                        ourResult = backEnd.scale();
                    else
                        reference = vipsResize(picture, W, H);
                    (oursNow ? ours : theirs).push_back(timer.nsecsElapsed() / 1e6);
                }
            }
            if (ourResult.size() != QSize(W, H)) {
                fprintf(stderr, "%s: unexpected size %d x %d\n", backEnd.name, ourResult.width(), ourResult.height());
                return 1;
            }
            const double a = VTLBench::median(ours), b = VTLBench::median(theirs);
            const double difference = meanDifference(ourResult, reference);
            printf("%-36s %8.1f ms   libvips resize %8.1f ms   ratio %.2f   mean difference %.3f levels\n", backEnd.name,
                   a, b, a / b, difference);
            met = met && a / b <= 1.2 && difference <= 0.5;
        }
    }
    printf("goal (ratio <= 1.2, difference <= 0.5 for every back end): %s\n", met ? "met" : "not met");
    return 0;
}
