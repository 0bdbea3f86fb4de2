// Saves a generated project (500 pages, about 300 MB of images) after changing one page, the way a
// document saves over its previous version, and copies the whole package with `cp -a` in the same
// run; prints both times and their ratio (save / cp -a; below 0.10 is the goal), per round and as
// medians with their spread. The save swaps the new package in and leaves the removal of the old
// one to a background queue; that removal is waited for (and reported) before `cp -a` starts, so
// it never competes with the copy.
//
//   vtl_bench_persistence_save [rounds]      (default 5; medians are compared)
//
// The project is written below $TMPDIR when that is on a disk (not a RAM file system), else beside
// this program, and removed at the end.
#include "common/VTLBenchSupport.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLModelClasses.h"
#include "model/VTLPersistenceManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

VTLBench::FileWriter g_writer(0x2545F4914F6CDD1Dull);

void writeFile(const QString& path, int64_t size) { g_writer.write(path, size); }
int64_t between(int64_t low, int64_t high) { return g_writer.random.between(low, high); }


QStringList g_pages;

// A working copy: JSON files, 500 page folders, article data, images (about 300 MB), fonts, texts,
// rendering caches and per-user data.
void generateWorkingCopy(const QString& root)
{
    for (const char* name : {"structure.json", "assets.json", "assets-hierarchy.json", "asset-assignments.json",
                              "fonts.json", "metadata.json"})
        writeFile(root + QLatin1Char('/') + QLatin1String(name), between(2000, 100000));
    for (int i = 0; i < 500; ++i) {
        g_pages << QStringLiteral("id-") + VTLUUIDString();
        writeFile(root + QStringLiteral("/page-elements/") + g_pages.last() + QStringLiteral("/elements.json"),
                  between(1000, 20000));
        writeFile(root + QStringLiteral("/cache/page-rendering/") + g_pages.last() + QStringLiteral(".png"),
                  between(5000, 20000));
    }
    for (int i = 0; i < 80; ++i)
        writeFile(root + QStringLiteral("/article-data/id-") + VTLUUIDString() + QStringLiteral("/article-data.json"),
                  between(500, 8000));
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("id-") + VTLUUIDString();
        writeFile(root + QStringLiteral("/assets/images/original/") + id + QStringLiteral(".jpg"), between(700000, 1500000));
        writeFile(root + QStringLiteral("/assets/images/working/") + id + QStringLiteral(".jpg"), between(150000, 350000));
    }
    for (int i = 0; i < 10; ++i)
        writeFile(root + QStringLiteral("/assets/fonts/font%1.otf").arg(i), between(100000, 500000));
    for (int i = 0; i < 200; ++i)
        writeFile(root + QStringLiteral("/assets/text/id-") + VTLUUIDString() + QStringLiteral(".json"), between(200, 8000));
    for (int i = 0; i < 40; ++i)
        writeFile(root + QStringLiteral("/cache/asset-rendering/thumb%1.png").arg(i), between(5000, 20000));
    writeFile(root + QStringLiteral("/user-data/editor/mainWindow.json"), 300);
}

// Waits until the folder holds nothing but `expected` (the old package removed in the background
// is gone); answers the seconds waited.
double waitForOnly(const QString& folder, const QStringList& expected)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        if (names == expected || timer.elapsed() > 60000)
            return timer.nsecsElapsed() / 1e9;
        usleep(1000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VTLModelRegisterBaseClasses();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QByteArray pattern = QFile::encodeName(VTLBench::scratchBase() + QStringLiteral("/vtl-persistence-save-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 1;
    }
    const QString base = QFile::decodeName(pattern);
    const QString workingCopy = base + QStringLiteral("/working.vantoloproject");
    const QString package = base + QStringLiteral("/Project.vantoloproject");
    const QString copied = base + QStringLiteral("/cp.vantoloproject");
    generateWorkingCopy(workingCopy);

    // The folders a magazine document propagates, in its order.
    VTLPersistenceManager manager;
    for (const char* sub : {"page-elements/", "article-data/", "assets/images/original/", "assets/images/working/",
                            "assets/fonts/", "user-data/", "cache/asset-rendering", "cache/page-rendering",
                            "assets/text/"})
        manager.registerSubPathForStoragePropagation(QString::fromLatin1(sub));
    bool ok = true;
    const VTLPersistenceResultHandler handler = [&](bool success, const VTLError& error) {
        if (!success) {
            std::fprintf(stderr, "save error: %s\n", qPrintable(error.vtlLocalizedReason()));
            ok = false;
        }
    };
    // The first save writes the whole package; later saves go over it.
    ok = manager.savePackage(QUrl::fromLocalFile(workingCopy), QUrl::fromLocalFile(package), handler) && ok;
    manager.registerPreviousSavedDocumentURLForSubPathPropagationOptimization(QUrl::fromLocalFile(package));
    sync();
    std::printf("project: %d files, %.1f MB in %s\n", g_writer.files, g_writer.bytes / 1e6, qPrintable(base));

    QStringList settled = {QFileInfo(package).fileName(), QFileInfo(workingCopy).fileName()};
    settled.sort();
    waitForOnly(base, settled);
    settled << QFileInfo(copied).fileName();
    settled.sort();
    std::vector<double> saveTimes, cpTimes, ratios, removals;
    for (int round = 0; round < rounds && ok; ++round) {
        // One page changed since the last save.
        writeFile(workingCopy + QStringLiteral("/page-elements/") + g_pages[round % g_pages.size()] +
                      QStringLiteral("/elements.json"),
                  between(1000, 20000));
        sync();
        QElapsedTimer timer;
        timer.start();
        ok = manager.savePackage(QUrl::fromLocalFile(workingCopy), QUrl::fromLocalFile(package), handler) && ok;
        saveTimes.push_back(timer.nsecsElapsed() / 1e9);
        QDir(copied).removeRecursively();
        QStringList beforeCopy = settled;
        beforeCopy.removeAll(QFileInfo(copied).fileName());
        removals.push_back(waitForOnly(base, beforeCopy));

        sync();
        timer.restart();
        ok = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), package, copied}) == 0 && ok;
        cpTimes.push_back(timer.nsecsElapsed() / 1e9);
        ratios.push_back(saveTimes.back() / cpTimes.back());
        std::printf("round %d: incremental save %.4f s, cp -a %.3f s, ratio %.3f (old package removed %.3f s later)\n",
                    round + 1, saveTimes.back(), cpTimes.back(), ratios.back(), removals.back());
    }

    QDir(base).removeRecursively();
    if (!ok) {
        std::fprintf(stderr, "a save or copy failed\n");
        return 1;
    }
    const double save = VTLBench::median(saveTimes), cp = VTLBench::median(cpTimes);
    std::printf("incremental save: %.4f s (%.4f - %.4f)\ncp -a:            %.3f s (%.3f - %.3f)\n"
                "ratio (save / cp -a): %.3f (rounds %.3f - %.3f)\n",
                save, *std::min_element(saveTimes.begin(), saveTimes.end()),
                *std::max_element(saveTimes.begin(), saveTimes.end()), cp,
                *std::min_element(cpTimes.begin(), cpTimes.end()), *std::max_element(cpTimes.begin(), cpTimes.end()),
                save / cp, *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
