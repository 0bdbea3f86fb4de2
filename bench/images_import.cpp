// The import copy of a large photograph: decodes a generated 24-megapixel JPEG (6000 x 4000),
// scales it to the 1024 x 768 limit and encodes it, and in the same process and run makes libvips'
// thumbnail of the same file to the same size, written as a JPEG of the same quality (the library
// call `vipsthumbnail` makes, without a process start). Prints both times (median of the rounds)
// and their ratio (import copy / libvips thumbnail; at most 1.0 is the goal).
//
//   vtl_bench_images_import [rounds]      (default 5)
#include "common/VTLBenchPictures.h"
#include "common/VTLBenchSupport.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageWriting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace {

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    VTLImageIPPInitialize();
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    if (!VTLBenchPhotographLikePicture(6000, 4000).save(source, "JPEG", 90)) {
        fprintf(stderr, "cannot write the source picture\n");
        return 1;
    }
    printf("source: 6000 x 4000 JPEG, %lld bytes\n", static_cast<long long>(QFileInfo(source).size()));

    const double quality = 0.8;
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("copy-%1.jpg").arg(r)));
        const QSizeF size = VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(
            QUrl::fromLocalFile(source), QImage(), &target, nullptr, quality, QSizeF(1024, 768));
        ours.push_back(timer.nsecsElapsed() / 1e6);
        if (size != QSizeF(1024, 683)) {
            fprintf(stderr, "unexpected size %g x %g\n", size.width(), size.height());
            return 1;
        }

        timer.restart();
        const QString thumbPath = dir.filePath(QStringLiteral("thumb-%1.jpg").arg(r));
        try {
            vips::VImage::thumbnail(QFile::encodeName(source).constData(), 1024,
                                    vips::VImage::option()->set("height", 768))
                .jpegsave(QFile::encodeName(thumbPath).constData(), vips::VImage::option()->set("Q", 80));
        } catch (const vips::VError& e) {
            fprintf(stderr, "libvips thumbnail failed: %s\n", e.what());
            return 1;
        }
        theirs.push_back(timer.nsecsElapsed() / 1e6);
    }
    const QSize thumb = QImageReader(dir.filePath(QStringLiteral("thumb-0.jpg"))).size();
    const double a = VTLBench::median(ours), b = VTLBench::median(theirs);
    printf("import copy (decode, scale to 1024 x 683, encode): %.1f ms\n", a);
    printf("libvips thumbnail (to %d x %d):                    %.1f ms\n", thumb.width(), thumb.height(), b);
    printf("ratio import copy / libvips thumbnail: %.2f\n", a / b);
    return 0;
}
