// Converts the installed DejaVu and Liberation fonts to WOFF with our encoder and with `sfnt2woff`
// (woff-tools), in the same run, and prints both times, the total sizes and the ratios
// (ours / sfnt2woff; at most 1.0 is the goal for both).
//
//   vtl_bench_fonts_woff [rounds]      (default 3; the median time of the rounds is compared)
//
// Both sides read each font file and write its WOFF file; the fonts are copied into a temporary
// folder first, since sfnt2woff writes its output beside its input.
#include "common/VTLBenchSupport.h"
#include "graphics/VTLWOFF.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QStringList installedFonts()
{
    QStringList fonts;
    for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}) {
        QDirIterator it(QString::fromLatin1(folder), {"*.ttf"}, QDir::Files);
        while (it.hasNext())
            fonts.append(it.next());
    }
    fonts.sort();
    return fonts;
}

qint64 totalSize(const QStringList& files)
{
    qint64 total = 0;
    for (const QString& f : files)
        total += QFileInfo(f).size();
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QStringList sources = installedFonts();
    if (sources.isEmpty()) {
        std::fprintf(stderr, "No DejaVu or Liberation fonts installed (fonts-dejavu-core, fonts-liberation).\n");
        return 1;
    }
    QTemporaryDir dir;
    QDir ours(dir.filePath("ours")), theirs(dir.filePath("sfnt2woff"));
    QDir().mkpath(ours.path());
    QDir().mkpath(theirs.path());
    QStringList inputs, ourOutputs, theirOutputs;
    for (const QString& source : sources) {
        const QString name = QFileInfo(source).fileName();
        QFile::copy(source, theirs.filePath(name));
        inputs.append(theirs.filePath(name));
        ourOutputs.append(ours.filePath(QFileInfo(name).completeBaseName() + ".woff"));
        theirOutputs.append(theirs.filePath(QFileInfo(name).completeBaseName() + ".woff"));
    }

    std::vector<double> ourTimes, theirTimes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < inputs.size(); ++i) {
            QFile file(inputs[i]);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const int result = VTLc_convertFontData(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(),
                                                    QFile::encodeName(ourOutputs[i]).constData());
            if (result != 0) {
                std::fprintf(stderr, "encoder failed (%d) on %s\n", result, qPrintable(inputs[i]));
                return 1;
            }
        }
        ourTimes.push_back(timer.nsecsElapsed() / 1e9);

        timer.restart();
        for (const QString& input : std::as_const(inputs)) {
            QProcess tool;
            tool.start(QStringLiteral("sfnt2woff"), {input});
            if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
                std::fprintf(stderr, "sfnt2woff failed on %s (is woff-tools installed?)\n", qPrintable(input));
                return 1;
            }
        }
        theirTimes.push_back(timer.nsecsElapsed() / 1e9);
    }

    const double ourTime = VTLBench::median(ourTimes), theirTime = VTLBench::median(theirTimes);
    const qint64 ourSize = totalSize(ourOutputs), theirSize = totalSize(theirOutputs), sfntSize = totalSize(sources);
    std::printf("fonts: %d files, %lld bytes of sfnt, %d rounds (median)\n", int(sources.size()), (long long)sfntSize, rounds);
    std::printf("encoder:   %.3f s  %lld bytes\n", ourTime, (long long)ourSize);
    std::printf("sfnt2woff: %.3f s  %lld bytes\n", theirTime, (long long)theirSize);
    std::printf("time ratio (encoder / sfnt2woff): %.3f\n", ourTime / theirTime);
    std::printf("size ratio (encoder / sfnt2woff): %.4f\n", double(ourSize) / double(theirSize));
    return 0;
}
