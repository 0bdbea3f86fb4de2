// The memory of imports dropped at once: four 15000 x 15000 PNGs (225 megapixels each, under the
// pixel limit; each file under a megabyte; interlaced ones are decoded whole) imported by one bulk
// import, as a drop does. Prints
// the time until the last import reported, the process's peak resident memory above what it held
// before the drop, the most the import memory reservations held at once, and how many imports
// finished or were refused with a message. The goal: the peak above the baseline within the
// import memory budget (graphics/VTLImageMemoryBudget.h) plus 10 per cent, and every import
// finished or refused with a message.
//
//   vtl_bench_assets_import_memory [pictures] [side] [interlaced] [bits]   (defaults 4, 15000, 0 and 8)
#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetServices.h"
#include "content/VTLContentElement.h"
#include "graphics/VTLImageMemoryBudget.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <zlib.h>

namespace {

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), crc);
    png.append(crc, 4);
}

// An RGB PNG of side x side pixels (8 or 16 bits a channel), one grey level a picture, compressed
// row by row (never the whole raster in memory); interlaced: its rows stored in the seven passes
// of Adam7.
QByteArray largePNG(int side, int level, bool interlaced, int bits)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(side), header.data());
    qToBigEndian<quint32>(quint32(side), header.data() + 4);
    header[8] = char(bits);
    header[9] = 2;  // RGB
    header[12] = interlaced ? 1 : 0;
    appendChunk(png, "IHDR", header);
    struct Pass
    {
        int x, y, dx, dy;
    };
    const QList<Pass> passes = interlaced ? QList<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                          : QList<Pass>{{0, 0, 1, 1}};
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    const auto compress = [&](QByteArray& row, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.constData(), buffer.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    };
    for (const Pass& pass : passes) {
        const int width = (side - pass.x + pass.dx - 1) / pass.dx, height = (side - pass.y + pass.dy - 1) / pass.dy;
        if (width <= 0 || height <= 0)
            continue;
        QByteArray row(1 + width * 3 * (bits / 8), char(level));
        row[0] = 0;  // no filter
        for (int y = 0; y < height; ++y)
            compress(row, Z_NO_FLUSH);
    }
    QByteArray none;
    compress(none, Z_FINISH);
    deflateEnd(&z);
    appendChunk(png, "IDAT", out);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// A memory line of this process's status in kB: "VmHWM:" (peak resident memory since the last
// reset) or "VmRSS:" (resident now).
long statusKB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const int side = argc > 2 ? std::max(16, atoi(argv[2])) : 15000;
    const bool interlaced = argc > 3 && atoi(argv[3]) != 0;
    const int bits = argc > 4 && atoi(argv[4]) == 16 ? 16 : 8;
    VTLContentRegisterClasses();
    VTLAssetsRegister();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    QList<QUrl> urls;
    for (int i = 0; i < pictures; ++i) {
        const QString path = dir.filePath(QStringLiteral("large-%1.png").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(largePNG(side, 40 + 50 * i, interlaced, bits)) < 0)
            return 1;
        urls.append(QUrl::fromLocalFile(path));
    }
    printf("%d %s%d-bit PNGs of %d x %d, %lld bytes each\n", pictures, interlaced ? "interlaced " : "", bits, side, side,
           static_cast<long long>(QFileInfo(urls.first().toLocalFile()).size()));

    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto collection = VTLAssetCollectionOfDocument(project);
    QCoreApplication::processEvents();
    const long baseline = statusKB("VmRSS:");
    resetPeakResident();
    uint64_t reservedMost = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { reservedMost = std::max(reservedMost, VTLImageImportMemoryInUse()); });
    sampler.start(5);
    bool done = false;
    int imported = 0, refused = 0, unexplained = 0;
    QElapsedTimer timer;
    timer.start();
    const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collection), urls);
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
        imported = int(assets.size());
        refused = int(errors.size());
        for (const VTLError& error : errors)
            unexplained += error.localizedDescription().isEmpty() ? 1 : 0;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long peak = statusKB("VmHWM:");
    const double peakAboveMB = (peak - baseline) / 1024.0;
    const double budgetMB = kVTLImageImportMemoryBudgetBytes / 1048576.0;
    printf("imports reported after %.1f s: %d imported, %d refused (%d without a message)\n", seconds, imported, refused, unexplained);
    printf("peak resident memory above the baseline: %.0f MB (budget %.0f MB); reservations held at most %.0f MB\n", peakAboveMB,
           budgetMB, reservedMost / 1048576.0);
    const bool met = peakAboveMB <= budgetMB * 1.1 && imported + refused == pictures && unexplained == 0;
    printf("goal (peak within the budget + 10 %%, every import finished or refused with a message): %s\n", met ? "met" : "not met");
    controller.closeDocument(project);
    VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    return 0;
}
