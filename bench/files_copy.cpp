// Copies a generated project-like tree (about 2,000 files, 300 MB) with the parallel directory copy
// and with `cp -a`, in the same run and on the same disk, and prints both times and their ratio
// (parallel / cp; at most 1.0 is the goal).
//
//   vtl_bench_files_copy [rounds]      (default 3; the median of the rounds is compared)
//
// The tree is written below $TMPDIR when that is on a disk (not a RAM file system), else beside
// this program, and removed at the end.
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

uint64_t g_seed = 0x9E3779B97F4A7C15ull;

uint64_t nextRandom()
{
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 7;
    g_seed ^= g_seed << 17;
    return g_seed;
}

int64_t g_bytes = 0;
int g_files = 0;

void writeFile(const QString& path, int64_t size)
{
    static std::vector<uint64_t> buffer(1 << 17);  // 1 MiB
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror("open");
        std::exit(1);
    }
    int64_t left = size;
    while (left > 0) {
        for (uint64_t& word : buffer)
            word = nextRandom();
        const size_t chunk = size_t(std::min<int64_t>(left, int64_t(buffer.size() * sizeof(uint64_t))));
        if (write(fd, buffer.data(), chunk) != ssize_t(chunk)) {
            perror("write");
            std::exit(1);
        }
        left -= int64_t(chunk);
    }
    close(fd);
    g_bytes += size;
    ++g_files;
}

int64_t between(int64_t low, int64_t high)
{
    return low + int64_t(nextRandom() % uint64_t(high - low + 1));
}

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

QString scratchBase()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    struct statfs fs;
    if (!tmp.isEmpty() && statfs(tmp.constData(), &fs) == 0 && fs.f_type != TMPFS_MAGIC &&
        fs.f_type != RAMFS_MAGIC)
        return QFile::decodeName(tmp);
    return QCoreApplication::applicationDirPath();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

    QByteArray pattern = QFile::encodeName(scratchBase() + QStringLiteral("/vtl-files-copy-XXXXXX"));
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
    std::printf("tree: %d files, %.1f MB in %s\n", g_files, g_bytes / 1e6, qPrintable(base));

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
        ok = ok && reportedBytes == uint64_t(g_bytes);
        std::printf("round %d: parallel copier %.3f s, cp -a %.3f s\n", round + 1, parallelTimes.back(),
                    cpTimes.back());
    }

    QDir(base).removeRecursively();
    if (!ok) {
        std::fprintf(stderr, "a copy failed\n");
        return 1;
    }
    const double parallel = median(parallelTimes), cp = median(cpTimes);
    std::printf("parallel copier: %.3f s\ncp -a:           %.3f s\nratio (parallel / cp -a): %.2f\n", parallel, cp,
                parallel / cp);
    return 0;
}
