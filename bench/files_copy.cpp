// Copies a generated project-like tree (about 2,000 files, 300 MB) with the parallel directory copy
// and with `cp -a`, in the same run and on the same disk, and prints both times and their ratio
// (parallel / cp; at most 1.0 is the goal).
//
//   vtl_bench_files_copy [rounds]      (default 3; the median of the rounds is compared)
//
// The tree is written below $TMPDIR when that is on a disk (not a RAM file system), else beside
// this program, and removed at the end.
#include "common/VTLBenchSupport.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

VTLBench::FileWriter g_writer(0x9E3779B97F4A7C15ull);

void writeFile(const QString& path, int64_t size) { g_writer.write(path, size); }
int64_t between(int64_t low, int64_t high) { return g_writer.random.between(low, high); }


QString identifier()
{
    return QStringLiteral("id-") + VTLUUIDString();
}

// A project package: JSON files, per-page and per-article folders, images in two sizes, fonts,
// texts, rendering caches and empty folders.
void generateProject(const QString& root)
{
    const auto folder = [&](const QString& rel) {
        QDir().mkpath(root + QLatin1Char('/') + rel);
        return root + QLatin1Char('/') + rel;
    };
    for (const char* name : {"structure.json", "assets.json", "assets-hierarchy.json", "asset-assignments.json",
                              "fonts.json", "metadata.json"})
        writeFile(folder(QString()) + QLatin1String(name), between(2000, 200000));
    for (int i = 0; i < 600; ++i)
        writeFile(folder(QStringLiteral("page-elements/") + identifier()) + QStringLiteral("/elements.json"),
                  between(1000, 30000));
    for (int i = 0; i < 100; ++i)
        writeFile(folder(QStringLiteral("article-data/") + identifier()) + QStringLiteral("/article-data.json"),
                  between(500, 8000));
    const QString original = folder(QStringLiteral("assets/images/original"));
    const QString working = folder(QStringLiteral("assets/images/working"));
    for (int i = 0; i < 200; ++i) {
        const QString id = identifier();
        writeFile(original + QLatin1Char('/') + id + QStringLiteral(".jpg"), between(600000, 1400000));
        writeFile(working + QLatin1Char('/') + id + QStringLiteral(".jpg"), between(100000, 300000));
        writeFile(working + QLatin1Char('/') + id + QStringLiteral("@2x.jpg"), between(150000, 350000));
    }
    for (int i = 0; i < 20; ++i)
        writeFile(folder(QStringLiteral("assets/fonts")) + QStringLiteral("/font%1.otf").arg(i), between(100000, 900000));
    for (int i = 0; i < 300; ++i)
        writeFile(folder(QStringLiteral("assets/text")) + QLatin1Char('/') + identifier() + QStringLiteral(".json"),
                  between(200, 10000));
    for (int i = 0; i < 330; ++i)
        writeFile(folder(QStringLiteral("cache/page-rendering")) + QLatin1Char('/') + identifier() +
                      QStringLiteral(".png"),
                  between(10000, 60000));
    for (int i = 0; i < 40; ++i)
        writeFile(folder(QStringLiteral("cache/asset-rendering")) + QStringLiteral("/thumb%1.png").arg(i),
                  between(5000, 20000));
    writeFile(folder(QStringLiteral("user-data/editor")) + QStringLiteral("/mainWindow.json"), 300);
    folder(QStringLiteral("_trash"));
    folder(QStringLiteral("cache/template-rendering"));
}

// Both copies start from the same state: the previous copy removed and written back.
void prepare(const QString& destination)
{
    QDir(destination).removeRecursively();
    sync();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    QByteArray pattern = QFile::encodeName(VTLBench::scratchBase() + QStringLiteral("/vtl-files-copy-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 1;
    }
    const QString base = QFile::decodeName(pattern);
    const QString source = base + QStringLiteral("/Project.vantoloproject");
    const QString copied = base + QStringLiteral("/parallel");
    const QString copiedByCp = base + QStringLiteral("/cp");

    generateProject(source);
    sync();
    std::printf("tree: %d files, %.1f MB in %s\n", g_writer.files, g_writer.bytes / 1e6, qPrintable(base));

    std::vector<double> parallelTimes, cpTimes;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        prepare(copiedByCp);
        QElapsedTimer timer;
        timer.start();
        ok = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, copiedByCp}) == 0;
        cpTimes.push_back(timer.nsecsElapsed() / 1e9);

        prepare(copied);
        uint64_t reportedBytes = 0;
        timer.restart();
        VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(
            source, copied, 1,
            [&](const QString& from, const QString&, uint64_t bytes, uint64_t, bool finished, const VTLError& error) {
                if (!error.isNull()) {
                    std::fprintf(stderr, "error copying %s: %s\n", qPrintable(from),
                                 qPrintable(error.vtlLocalizedReason()));
                    ok = false;
                }
                if (finished)
                    reportedBytes = bytes;
                return true;
            });
        parallelTimes.push_back(timer.nsecsElapsed() / 1e9);
        ok = ok && reportedBytes == uint64_t(g_writer.bytes);
        std::printf("round %d: parallel copier %.3f s, cp -a %.3f s\n", round + 1, parallelTimes.back(),
                    cpTimes.back());
    }

    QDir(base).removeRecursively();
    if (!ok) {
        std::fprintf(stderr, "a copy failed\n");
        return 1;
    }
    const double parallel = VTLBench::median(parallelTimes), cp = VTLBench::median(cpTimes);
    std::printf("parallel copier: %.3f s\ncp -a:           %.3f s\nratio (parallel / cp -a): %.2f\n", parallel, cp,
                parallel / cp);
    return 0;
}
