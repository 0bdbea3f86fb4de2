// Files as a user's desktop holds them, imported through the bulk import (what the import command,
// drops and pastes use): links, files without an extension or with a lying one, Type 1 fonts,
// files of no kind we import, cut-off pictures and files that cannot be read. Each either brings
// its bytes into the project (kept as what its bytes are) or gives one error naming the file, with
// its reason; every save after it succeeds, and no saved package holds a link or a file no
// asset names. Also: the libraries started with the services write no environment later.
#include "VTLAssetImportTestSupport.h"
#include "VTLIDMLTestSupport.h"

#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLGraphicsLibraries.h"
#include "graphics/VTLImageWriting.h"
#include "platform/VTLDispatchQueue.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <random>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace VTLAssetTest;

namespace {

// Written by the setenv below and read by the environment test further down, which compares it
// with a value taken before its imports, so calls made during start-up do not count against it. It
// is atomic because the calls it counts come from worker threads.
std::atomic<int> g_setenvOffMainThread{0};

} // namespace

// Every setenv of the process passes here (the test program's own definition comes first): one
// on a worker thread while others read the environment is what crashed imports.
extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    using Real = int (*)(const char*, const char*, int);
    // RTLD_NEXT searches the libraries after the one this code is in, so it finds the C library's
    // function. An ordinary lookup would find this definition again and the call would never end.
    // The static local makes the lookup happen once, even when several threads arrive together.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setenv"));
    // The call is counted before it is passed on, so one that fails, or that leaves an existing
    // value alone because `overwrite` is 0, counts as well.
    if (!VTLDispatchQueue::isMainThread())
        ++g_setenvOffMainThread;
    // When no further definition is found, the caller gets setenv's failure result and no null
    // pointer is called.
    return real ? real(name, value, overwrite) : -1;
}

namespace {

// A Type 1 font from the installed ones as a PFB (binary segments) or a PFA (hexadecimal text).
QByteArray type1Font(const QString& installed, bool binary)
{
    QFile file(installed);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray font = file.readAll();
    // A Type 1 font has a readable part ending in the word eexec, then an encrypted part, then a
    // trailer that starts with zeros. A file without these marks, like one that cannot be opened,
    // gives an empty result, which the calling test rejects before it uses the font.
    const int eexec = font.indexOf("eexec");
    if (eexec < 0)
        return {};
    // The 5 is the length of "eexec". The line ends after it stay with the readable part; the
    // format forbids white space as the first encrypted byte, so the loop cannot eat into the
    // encrypted part.
    int clearEnd = eexec + 5;
    while (clearEnd < font.size() && (font[clearEnd] == '\r' || font[clearEnd] == '\n'))
        ++clearEnd;
    // The trailer is lines of 64 zeros, so the first such run marks the end of the encrypted
    // bytes. The search starts at `clearEnd` so that nothing in the readable part can match.
    const int trailer = font.indexOf(QByteArray(64, '0'), clearEnd);
    if (trailer < 0)
        return {};
    // The three parts meet without gap or overlap: joined again they are the installed file byte
    // for byte. Both formats below rely on this.
    const QByteArray clear = font.left(clearEnd), encrypted = font.mid(clearEnd, trailer - clearEnd), rest = font.mid(trailer);
    if (!binary) {
        // Only the encrypted part is rewritten, with two digits for a byte and 64 digits on a
        // line. For example, 100 bytes give 200 digits: three full lines and one of 8. The line
        // end after the last digits also keeps them apart from the trailer's zeros, which would
        // otherwise read as more digits.
        QByteArray hex = clear;
        const QByteArray digits = encrypted.toHex();
        for (int i = 0; i < digits.size(); i += 64)
            hex += digits.mid(i, 64) + '\n';
        return hex + rest;
    }
    QByteArray pfb;
    // A PFB segment is the marker 0x80, a kind, the length in four bytes with the lowest first,
    // and then the bytes. A segment of 5000 bytes (0x1388) therefore has the length bytes 88 13 00
    // 00.
    const auto segment = [&pfb](char kind, const QByteArray& bytes) {
        pfb += char(0x80);
        pfb += kind;
        for (int shift = 0; shift < 32; shift += 8)
            pfb += char((bytes.size() >> shift) & 0xff);
        pfb += bytes;
    };
    // Kind 1 is text and kind 2 is binary. Kind 3 ends the file and has neither length nor bytes,
    // which is why it is written by hand and not through `segment`.
    segment(1, clear);
    segment(2, encrypted);
    segment(1, rest);
    pfb += char(0x80);
    pfb += char(3);
    return pfb;
}

QByteArray tiffBytes()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    halvesPicture(90, 60).save(&buffer, "TIFF");
    return data;
}

// The helpers put files under "desktop" in the fixture's temporary folder, import them in bulk and
// compare a saved package with the assets of its document. The folder is shared by all cases of
// one test, so file names must differ between cases: a second write replaces the first file, and a
// second link of the same name fails.
class VTLAssetImportFilesTest : public AssetProjectFixture
{
protected:
    QString write(const QString& name, const QByteArray& content)
    {
        // The name may contain folders, as in "t1/Sans.pfb", and these are made first. A failed
        // write is reported with EXPECT, since ASSERT cannot be used in a function that returns a
        // value; the path is returned in either case.
        const QString path = dir.filePath(QStringLiteral("desktop/") + name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(VTLTest::writeFile(path, content));
        return path;
    }
    QString link(const QString& name, const QString& target)
    {
        // The target need not exist, which is how the dangling link is made. Unlike `write`, this
        // makes no folder: the folder must be there already, either from a `write` that made the
        // target or from an earlier step of the test.
        const QString path = dir.filePath(QStringLiteral("desktop/") + name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }
    static QByteArray pngBytes()
    {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        halvesPicture(120, 80, true).save(&buffer, "PNG");
        return data;
    }
    static QByteArray jpegBytes()
    {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        halvesPicture(160, 120).save(&buffer, "JPEG", 92);
        return data;
    }
    static QByteArray fontBytes(const QString& installed, const QString& family)
    {
        // An installed font that cannot be opened gives an empty array; otherwise the copy carries
        // the family name asked for.
        QFile file(installed);
        return file.open(QIODevice::ReadOnly) ? VTLFontTest::renamedFont(file.readAll(), family) : QByteArray();
    }
    // Runs one bulk import of `paths` to its report.
    void import(const std::shared_ptr<VTLAssetCollection>& collection, const QStringList& paths, QList<VTLAssetPtr>* assets,
                QList<VTLError>* errors)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        bool done = false;
        // The task stays in this local for the whole wait. The finish block refers to `done` and
        // to the caller's lists, so the function must not return before the block has run.
        const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collection), urls);
        task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& a, const QList<VTLError>& e) {
            *assets = a;
            *errors = e;
            // Set last, so that both lists are filled by the time the wait sees it. If the wait
            // runs out, ASSERT leaves only this helper and the calling test goes on with empty
            // lists.
            done = true;
        });
        // A bound against a hang, with room for the thread checker on a loaded machine.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 180000));
        VTLContentTest::endEventLoopIteration();
    }
    // The package holds no link, and every file of the imported assets' folders is one an asset
    // of `document` names (and each such file is there).
    static void expectPackageHoldsOnlyNamedFiles(const QString& package, const VTLDocumentPtr& document)
    {
        // Paths are compared relative to their own root, because the working copy and the package
        // are different folders: "assets/images/a.png" in one has to match the same path in the
        // other. canonicalPath is empty for a folder that does not exist, so the working copy must
        // still be there; the callers run this before they close the document.
        const QString workingCopy = QDir(document->activeDocumentURL().toLocalFile()).canonicalPath();
        QSet<QString> named;
        for (const VTLAssetPtr& asset : collectionOf(document)->allAssets())
            for (const QUrl& url : asset->associatedFileURLsForKeys())
                named.insert(QDir(workingCopy).relativeFilePath(QFileInfo(url.toLocalFile()).absoluteFilePath()));
        QSet<QString> found;
        // Without QDir::System the listing leaves out dangling links, pipes and sockets, so a
        // broken link in the package would go unseen. Links to folders are listed but not entered.
        QDirIterator it(package, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
            const QString relative = QDir(package).relativeFilePath(path);
            // Only the image and font folders are compared. Other files of the package, such as
            // "assets.json", need not belong to an asset and would show up as left over.
            if (QFileInfo(path).isFile() && (relative.startsWith(QLatin1String("assets/images/")) || relative.startsWith(QLatin1String("assets/fonts/"))))
                found.insert(relative);
        }
        // The comparison runs both ways: this loop finds files an asset names that were not saved,
        // and the next one finds saved files that no asset names.
        for (const QString& file : named)
            if (file.startsWith(QLatin1String("assets/images/")) || file.startsWith(QLatin1String("assets/fonts/")))
                EXPECT_TRUE(found.contains(file)) << "missing " << file.toStdString();
        for (const QString& file : found)
            EXPECT_TRUE(named.contains(file)) << "no asset names " << file.toStdString();
    }
};

} // namespace

// Each row of the table runs against a project of its own: import, check the one asset or the one
// error, save to a new package, reopen it and save over it. Refused files go through the same
// saves, so a file left behind by a failed import shows up as one that no asset names.
TEST_F(VTLAssetImportFilesTest, EachFileBringsItsBytesOrAnErrorNamingItAndEverySaveAfterSucceeds)
{
    FastFontCollation fastRegistration;
    // The paths have no suffix because the font (".t1") and its metrics (".afm") lie side by side
    // under the same name.
    const QString sans = QStringLiteral("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular");
    const QString roman = QStringLiteral("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular");
    const QByteArray png = pngBytes(), jpeg = jpegBytes(), tiff = tiffBytes();
    const QByteArray ttf = fontBytes(kTrueTypeFont, QStringLiteral("VtlAssetLinkedSans"));
    const QByteArray otf = fontBytes(kOpenTypeCFFFont, QStringLiteral("VtlAssetNoExtensionCff"));
    const QByteArray pfb = type1Font(sans + QStringLiteral(".t1"), true), pfa = type1Font(roman + QStringLiteral(".t1"), false);
    ASSERT_FALSE(pfb.isEmpty());
    ASSERT_FALSE(pfa.isEmpty());
    const QString unsupported = QStringLiteral("Files of this kind cannot be imported.");
    const QString incomplete = QStringLiteral("the file is incomplete");
    // A grey 4 x 4 TIFF by hand: its directory first, its one strip of 16 bytes last.
    QByteArray grey("II*\0\x08\0\0\0", 8);
    // The strip starts right after the directory: 8 bytes of header, 2 for the entry count, 9
    // entries of 12 and 4 for the next directory's offset make 122. With its 16 bytes the file is
    // 138 long. The 9 has to match the number of entries in this list, so adding one moves the
    // strip. TIFF wants the entries in ascending order of their tags.
    const QList<QPair<quint16, quint32>> entries{{256, 4}, {257, 4}, {258, 8}, {259, 1}, {262, 1}, {273, 8 + 2 + 9 * 12 + 4},
                                                 {277, 1}, {278, 4}, {279, 16}};
    // Appends the lowest `bytes` bytes of the value, lowest first, as the "II" in the header
    // announces. For example, little(273, 2) appends 11 01, as 273 is 0x0111.
    const auto little = [&grey](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            grey += char((value >> (8 * i)) & 0xff);
    };
    little(quint32(entries.size()), 2);
    // Each entry takes 2 + 2 + 4 + 4 = 12 bytes: tag, type, a count of one value, and the value
    // itself, which fits in place.
    for (const auto& [tag, value] : entries) {
        little(tag, 2);
        little(4, 2);  // LONG
        little(1, 4);
        little(value, 4);
    }
    // A next-directory offset of zero ends the file's chain of directories.
    little(0, 4);
    // The strip comes last so that cutting the end removes picture data only. The case that drops
    // 8 bytes leaves 130, while the directory, still whole, promises data up to 138.
    grey += QByteArray(16, char(0x80));
    // The whole file has to decode, or the cut one might be refused for a mistake in this
    // hand-made header and not for the missing bytes.
    ASSERT_FALSE(QImage::fromData(grey, "TIFF").isNull());
    QFile metrics(sans + QStringLiteral(".afm"));
    ASSERT_TRUE(metrics.open(QIODevice::ReadOnly));
    const QByteArray afm = metrics.readAll();

    enum Outcome { Image, Font, Refused };
    const struct Case
    {
        const char* name;
        // A function and not a list, so that the files are made only when their case runs and a
        // failure to write them is reported under that case's name.
        std::function<QStringList()> files;  // what the user selects; the first one is the subject
        Outcome outcome;
        // Left empty where the kept file is not compared byte for byte, as for the JPEG and the
        // TIFF without extension; those cases check only the suffix and the picture.
        QByteArray bytes;       // a font's copy or an image original kept as it came: these bytes
        const char* extension;  // of the kept file
        QString reason;         // given for a file refused (once, naming it)
    } cases[] = {
        {"a link to a PNG", [&] { return QStringList{link("linked.png", write("real/picture.png", png))}; }, Image, png, "png"},
        {"a link to a font", [&] { return QStringList{link("linked.ttf", write("real/font.ttf", ttf))}; }, Font, ttf, "ttf"},
        {"a link to a folder", [&] { return QStringList{link("folder.png", QFileInfo(write("real/inner/x.txt", "x")).path())}; }, Refused, {}, "",
         QStringLiteral("not a regular file")},
        {"a link to a folder without extension", [&] { return QStringList{link("Photos", QFileInfo(write("real/photos/a.txt", "x")).path())}; },
         Refused, {}, "", QStringLiteral("not a regular file")},
        {"a dangling link", [&] { return QStringList{link("dangling.png", dir.filePath(QStringLiteral("desktop/gone.png")))}; }, Refused, {}, "",
         QStringLiteral("does not exist")},
        {"a JPEG without extension", [&] { return QStringList{write("camera", jpeg)}; }, Image, {}, "jpg"},
        {"a PNG without extension", [&] { return QStringList{write("drawing", png)}; }, Image, png, "png"},
        {"a TIFF without extension", [&] { return QStringList{write("scan", tiff)}; }, Image, {}, "jpg"},
        {"an OTF without extension", [&] { return QStringList{write("typeface", otf)}; }, Font, otf, "otf"},
        {"a Type 1 font with metrics", [&] { return QStringList{write("t1/Sans.pfb", pfb), write("t1/Sans.afm", afm)}; }, Font, pfb, "pfb"},
        {"a Type 1 font without metrics", [&] { return QStringList{write("t1/Roman.pfa", pfa)}; }, Font, pfa, "pfa"},
        {"a PNG named .jpg", [&] { return QStringList{write("lying.jpg", png)}; }, Image, png, "png"},
        {"a PNG named .txt", [&] { return QStringList{write("picture.txt", png)}; }, Image, png, "png"},
        {"a PFB without extension", [&] { return QStringList{write("SansType1", pfb)}; }, Font, pfb, "pfb"},
        {"a 150 MB text", [&] {
             const QString path = write("large.txt", "text\n");
             // Growing the file from 5 bytes to 157,286,400 adds a hole that reads as zeros and
             // takes hardly any disk space.
             EXPECT_TRUE(QFile::resize(path, qint64(150) * 1024 * 1024));  // sparse
             return QStringList{path};
         }, Refused, {}, "", unsupported},
        {"a text", [&] { return QStringList{write("notes.txt", "Some notes.\n")}; }, Refused, {}, "", unsupported},
        {"a text without extension", [&] { return QStringList{write("README", "Some notes.\n")}; }, Refused, {}, "", unsupported},
        {"an empty file without extension", [&] { return QStringList{write("empty", QByteArray())}; }, Refused, {}, "",
         QStringLiteral("The file is empty.")},
        {"a JPEG cut off in its picture data", [&] { return QStringList{write("cut.jpg", jpeg.left(jpeg.size() * 2 / 3))}; }, Refused, {}, "",
         incomplete},
        {"a TIFF whose strip lies past its end", [&] { return QStringList{write("cut.tif", grey.left(grey.size() - 8))}; }, Refused, {}, "",
         incomplete},
        {"an unreadable file", [&] {
             const QString path = write("locked.png", png);
             // An empty set of permissions takes away every right, the owner's too. The superuser
             // is not held back by that, so the expected outcome below depends on who runs the
             // test.
             QFile::setPermissions(path, QFileDevice::Permissions());
             return QStringList{path};
         }, geteuid() == 0 ? Image : Refused, png, "png", QStringLiteral("cannot be read")},  // the superuser reads it anyway
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList files = c.files();
        // A new project for each case means that what the import reports, and what the package
        // then holds, can come only from this case's files.
        VTLMagazineDocumentPtr project = newProject();
        ASSERT_TRUE(project);
        QList<VTLAssetPtr> assets;
        QList<VTLError> errors;
        import(collectionOf(project), files, &assets, &errors);
        // For a link this is the name of the link and not of its target, so an error has to name
        // what the user selected.
        const QString subject = QFileInfo(files.first()).fileName();
        if (c.outcome == Refused) {
            EXPECT_TRUE(assets.isEmpty());
            // The checks that follow read the first error, so the count has to stop the test when
            // there is none.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.first().localizedDescription().contains(subject)) << errors.first().localizedDescription().toStdString();
            EXPECT_TRUE(errors.first().localizedFailureReason().contains(c.reason)) << errors.first().localizedFailureReason().toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << (errors.isEmpty() ? std::string() : errors.first().localizedDescription().toStdString());
            // One asset also for the case with two files: the metrics file belongs to its font and
            // must bring neither an asset nor an error of its own.
            ASSERT_EQ(assets.size(), 1);
            QUrl kept;
            if (c.outcome == Image) {
                const auto image = std::dynamic_pointer_cast<VTLImageAsset>(assets.first());
                ASSERT_TRUE(image);
                kept = image->originalImageURL();
                EXPECT_FALSE(image->workingImageURL().isEmpty());
                EXPECT_TRUE(image->areResourcesAvailable());
            } else {
                const auto font = std::dynamic_pointer_cast<VTLFontAsset>(assets.first());
                ASSERT_TRUE(font);
                kept = font->fontFileURL();
            }
            // The suffix follows from the bytes and not from the name selected: the PNG called
            // "lying.jpg" is kept as "png".
            EXPECT_EQ(QFileInfo(kept.toLocalFile()).suffix().toStdString(), c.extension);
            EXPECT_FALSE(QFileInfo(kept.toLocalFile()).isSymLink());
            if (!c.bytes.isEmpty())
                EXPECT_EQ(bytes(kept.toLocalFile()), c.bytes);
        }

        const QString package = dir.filePath(QStringLiteral("case-%1.vantoloproject").arg(index++));
        ASSERT_TRUE(saveAs(project, package));
        expectPackageHoldsOnlyNamedFiles(package, project);
        controller.closeDocument(project);
        const VTLDocumentPtr reopened = open(package);
        ASSERT_TRUE(reopened);
        // Reopening must neither lose an asset nor add one. For a refused file this compares
        // projects into which nothing was imported.
        EXPECT_EQ(collectionOf(reopened)->allAssets().size(), collectionOf(project)->allAssets().size());
        // This save goes over an existing package, from a document that was read from it; the
        // first one made a new package from the importing project.
        EXPECT_TRUE(save(reopened, package));
        expectPackageHoldsOnlyNamedFiles(package, reopened);
        controller.closeDocument(reopened);
    }
}

TEST_F(VTLAssetImportFilesTest, PicturesImportedOnWorkersWhileOthersReadTheEnvironmentWriteNoEnvironment)
{
    // The program's services, as its start-up makes them (the fixture registered them).
    ASSERT_TRUE(VTLGraphicsLibrariesStarted());
    // Taken after start-up, so that only calls made from here on can change the result.
    const int before = g_setenvOffMainThread.load();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    // The readers call getenv without a pause until `stop` is set, so any write to the environment
    // during the imports would happen while it is being read. They hold `stop` by reference and
    // have to be joined before it goes away.
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&stop] {
            while (!stop.load())
                (void)std::getenv("VIPS_CONCURRENCY");
        });
    // Small ones, and every fifth a little over the working image's size, so the resizes, the
    // reduced decodings and the encoders of libvips and of our own run on several workers at once.
    QStringList pictures;
    for (int i = 0; i < 50; ++i) {
        const QString path = dir.filePath(QStringLiteral("pictures/p%1.%2").arg(i).arg(i % 2 ? "png" : "jpg"));
        QDir().mkpath(QFileInfo(path).path());
        // Every i divisible by 5 is large, which makes ten: five JPEGs (0, 10, 20, 30, 40) and
        // five PNGs (5, 15, 25, 35, 45). For example, i = 5 is a PNG of 1105 x 800 and i = 6 a
        // JPEG of 70 x 48.
        const QSize size = i % 5 ? QSize(64 + i, 48) : QSize(1100 + i, 800);
        if (i % 2)
            EXPECT_TRUE(halvesPicture(size.width(), size.height(), true).save(path, "PNG"));
        else
            EXPECT_TRUE(writeJPEG(path, halvesPicture(size.width(), size.height())));
        pictures.append(path);
    }
    // A variable that is unset, not a number, zero or negative gives one round. A higher number
    // repeats the whole import for a longer run.
    const int rounds = qEnvironmentVariableIntValue("VTL_IMPORT_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VTL_IMPORT_ROUNDS") : 1;
    for (int round = 0; round < rounds; ++round) {
        VTLMagazineDocumentPtr project = newProject();
        QList<VTLAssetPtr> assets;
        QList<VTLError> errors;
        import(collectionOf(project), pictures, &assets, &errors);
        EXPECT_EQ(assets.size(), 50);
        for (const VTLError& error : errors)
            ADD_FAILURE() << "round " << round << ": " << error.localizedDescription().toStdString() << " "
                          << error.localizedFailureReason().toStdString();
        // Then a thumbnail of every working image, all queued at once, as the benchmark that once
        // died in this phase makes them.
        std::atomic<int> left{int(assets.size())};
        // `left` counts the blocks still to end, `written` those whose conversion gave a result.
        // Each block raises `written` before it lowers `left`, so once `left` is 0 the other count
        // is final.
        std::atomic<int> written{0};
        for (const VTLAssetPtr& asset : assets) {
            // The cast is not checked at run time. It holds because only pictures were imported,
            // so every asset reported is an image asset.
            const QUrl working = std::static_pointer_cast<VTLImageAsset>(asset)->workingImageURL();
            const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("thumbnails/%1.jpg").arg(asset->identifier())));
            QDir().mkpath(QFileInfo(target.toLocalFile()).path());
            VTLManagedDispatchQueue::globalQueue().enqueueBlock([working, target, &left, &written](VTLManagedDispatchQueue&) {
                // The conversion takes a pointer to the output URL, and the captured `target` is
                // const inside the block, so it gets a copy.
                QUrl output = target;
                if (!VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(working, QImage(), &output, nullptr, 0.6,
                                                                                     QSizeF(256, 256))
                         .isEmpty())
                    ++written;
                --left;
            });
        }
        // The blocks refer to both counters, so they have to end before the counters go out of
        // scope at the end of the round.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return left.load() == 0; }, 180000));
        EXPECT_EQ(written.load(), 50);
        controller.closeDocument(project);
        if (rounds > 1)
            std::printf("round %d of %d done\n", round + 1, rounds), std::fflush(stdout);
    }
    // The readers leave their loops only after this, so it has to come before the joins.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(g_setenvOffMainThread.load(), before);
}

namespace {

// Opens the pipes it watches for writing (and closes them again) once `limit` has passed, so that a
// reading that waits on one ends and the test fails instead of hanging; `fired` tells it happened.
class PipeWatchdog
{
public:
    // The thread sleeps until the limit passes or the destructor wakes it. Tests create the
    // watchdog before they start an import, name the pipes with `watch` and ask `fired` at the
    // end. The limit has to be shorter than the test's own wait, so that a stuck reading is
    // released and reported before that wait gives up.
    explicit PipeWatchdog(std::chrono::milliseconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_lock);
              // wait_for returns the value of `m_done`: true means the watchdog was destroyed in
              // time, and the thread ends without firing.
              if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
                  return;
              m_fired = true;
              // Repeated every 100 ms, since another reading may get stuck after the first was
              // released. With O_NONBLOCK, opening a pipe that has no reader fails at once, so
              // this thread cannot hang itself. With a reader waiting it succeeds, and closing it
              // again gives the reader an end of file. The lock is held while the list is read and
              // released during each wait.
              while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; }))
                  for (const QString& pipe : std::as_const(m_pipes))
                      if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                          ::close(fd);
          })
    {
    }
    ~PipeWatchdog()
    {
        {
            // `m_done` changes under the lock, so the thread cannot check it, miss the change and
            // then sleep through the wake-up. The join makes sure that the thread no longer uses
            // the members when they are destroyed.
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void watch(const QString& pipe)
    {
        // The path need not be a pipe yet: a failed open is passed over, and opening a regular
        // file this way neither truncates nor writes it.
        std::lock_guard<std::mutex> lock(m_lock);
        m_pipes << pipe;
    }
    // True as soon as the limit has passed, whether or not a reading was waiting, so the work
    // being watched has to end within the limit.
    bool fired() const { return m_fired; }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    QStringList m_pipes;
    std::atomic<bool> m_fired{false};
    // Declared last on purpose: members are initialized in this order, and the thread uses the
    // lock, the condition and the flags from the moment it starts.
    std::thread m_thread;
};

} // namespace

// Files that are no regular files, under the names of pictures and fonts, imported while another
// project saves: each is refused, named with the reason, without the import waiting on it, and
// the save ends (it waits for the import's background work).
TEST_F(VTLAssetImportFilesTest, PipesSocketsFoldersAndDevicesAreRefusedAndASaveMeanwhileEnds)
{
    // Neither mkfifo, bind nor `link` makes folders, and no `write` comes first in this test.
    QDir().mkpath(dir.filePath(QStringLiteral("desktop")));
    const QString pipe = dir.filePath(QStringLiteral("desktop/pipe.png")), fontPipe = dir.filePath(QStringLiteral("desktop/pipe.ttf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fontPipe).constData(), 0600), 0);
    const QString documentPipe = dir.filePath(QStringLiteral("desktop/pipe.idml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(documentPipe).constData(), 0600), 0);
    const QString socketPath = dir.filePath(QStringLiteral("desktop/socket.png"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // The path has to fit into the address with a terminating zero, which is already there because
    // `address` starts zeroed. That is why the length must be less than the array's size and not
    // equal to it.
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    // Binding is what creates the socket file at the path. The descriptor stays open until the end
    // of the test, so the socket is a live one during the import.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    const QString folder = dir.filePath(QStringLiteral("desktop/folder.png"));
    QDir().mkpath(folder);
    // /dev/zero never ends, so reading it as a picture would not either. The two links check that
    // the target's kind decides, while the error still has to carry the link's own name.
    const QStringList files{pipe, fontPipe, documentPipe, socketPath, link("zero.png", QStringLiteral("/dev/zero")), link("pipe-link.ttf", pipe), folder};

    // The limit of 30 seconds lies below the 60 seconds the import is given, so a stuck reading
    // ends in the `fired` check with its message and not in a bare timeout.
    PipeWatchdog watchdog(std::chrono::seconds(30));
    watchdog.watch(pipe);
    watchdog.watch(fontPipe);
    watchdog.watch(documentPipe);
    VTLMagazineDocumentPtr other = newProject();
    VTLMagazineDocumentPtr project = newProject();
    QList<QUrl> urls;
    for (const QString& path : files)
        urls.append(QUrl::fromLocalFile(path));
    bool done = false;
    QList<VTLAssetPtr> assets;
    QList<VTLError> errors;
    const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collectionOf(project)), urls);
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& a, const QList<VTLError>& e) {
        assets = a;
        errors = e;
        done = true;
    });
    // Called straight after the import was started, without waiting for `done`, so the other
    // project's save meets the import's background work.
    EXPECT_TRUE(saveAs(other, dir.filePath(QStringLiteral("other.vantoloproject"))));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
    EXPECT_FALSE(watchdog.fired()) << "a reading waited on a named pipe";
    EXPECT_TRUE(assets.isEmpty());
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        // One and the same error has to carry both the name and the reason; a name in one error
        // and "regular file" in another is not enough.
        bool named = false;
        for (const VTLError& error : errors)
            named = named || (error.localizedDescription().contains(name) && error.localizedFailureReason().contains(QLatin1String("regular file")));
        EXPECT_TRUE(named) << "no error names " << name.toStdString() << " as no regular file";
    }
    // The importing project itself must be able to save after an import in which every file was
    // refused.
    EXPECT_TRUE(saveAs(project, dir.filePath(QStringLiteral("project.vantoloproject"))));
    ::close(listening);
}

// A picture or a font whose path is swapped for a named pipe once it was checked is read from the
// file checked: no decoder (Qt's, the JPEG codecs, libvips for TIFF, FreeType) opens the path again,
// so the import never waits on the pipe. A picture is imported whole; the font's face is read, and
// its copy then refuses the pipe by name.
TEST_F(VTLAssetImportFilesTest, AFileSwappedForAPipeAfterItsCheckIsReadFromTheFileChecked)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto importPicture = [&](const QString& path, QList<VTLError>* errors) {
        auto asset = VTLModelObject::create<VTLImageAsset>();
        const bool imported = asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collectionOf(project), true, true, errors);
        // The size shows that the picture was really read: 40 x 30 is what each of the three
        // picture cases writes.
        return imported && asset->originalImageSize() == QSizeF(40, 30);
    };
    const auto importFont = [&](const QString& path, QList<VTLError>* errors) {
        VTLAssetImportingManager importing(collectionOf(project));
        const auto importer = importing.assetImporterForURL(QUrl::fromLocalFile(path));
        // The import reports through a callback, which may come later, so the result is awaited
        // here. Success means that an asset was reported; the callback's errors go to the caller
        // in either case.
        bool done = false;
        VTLAssetPtr reported;
        if (importer)
            importer->importAssetIntoAssetCollection(collectionOf(project), true, [&](const VTLAssetPtr& asset, const QList<VTLError>& e) {
                done = true;
                reported = asset;
                *errors = e;
            });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
        return reported != nullptr;
    };
    const QByteArray font = VTLFontTest::renamedFont(VTLFontTest::readFile(VTLFontTest::kDejaVuSans), QStringLiteral("VtlSwapped"));
    const struct
    {
        const char* name;
        std::function<bool(const QString&)> write;
        std::function<bool(const QString&, QList<VTLError>*)> import;
        bool imported;
    } cases[] = {
        {"swapped.png", [](const QString& path) { return halvesPicture(40, 30, true).save(path, "PNG"); }, importPicture, true},
        {"swapped.jpg", [](const QString& path) { return writeJPEG(path, halvesPicture(40, 30)); }, importPicture, true},
        {"swapped.tif", [](const QString& path) { return halvesPicture(40, 30).save(path, "TIFF"); }, importPicture, true},
        {"swapped.ttf", [&](const QString& path) { return VTLTest::writeFile(path, font); }, importFont, false},
    };
    for (const auto& c : cases) {
        // The pipe is made beside the file under another name, so the later rename stays within
        // one folder and replaces the file in a single step. At no moment is the path missing.
        const QString path = dir.filePath(QString::fromLatin1(c.name)), pipe = path + QStringLiteral(".pipe");
        ASSERT_TRUE(c.write(path)) << c.name;
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        PipeWatchdog watchdog(std::chrono::seconds(30));
        watchdog.watch(path);
        std::atomic<bool> swapped{false};
        // The first call moves the pipe over the file. Further calls must not try again, since the
        // pipe's old name is gone by then and the failed rename would turn `swapped` back to
        // false; the `||` prevents that.
        VTLAsset::setImportFileCheckedHookForTesting([&](const QUrl&) {
            swapped = swapped || ::rename(QFile::encodeName(pipe).constData(), QFile::encodeName(path).constData()) == 0;
        });
        QList<VTLError> errors;
        const bool imported = c.import(path, &errors);
        // The hook is set for the whole class and refers to locals of this loop, so it has to be
        // cleared before they go away.
        VTLAsset::setImportFileCheckedHookForTesting({});
        // Without the swap the case would pass without having tested anything, so the hook must
        // have run and the rename succeeded.
        EXPECT_TRUE(swapped) << c.name;
        EXPECT_FALSE(watchdog.fired()) << "a reading opened the path again and waited on the pipe: " << c.name;
        const QString said = errors.isEmpty() ? QString() : errors.first().localizedDescription() + QLatin1Char(' ') + errors.first().localizedFailureReason();
        EXPECT_EQ(imported, c.imported) << c.name << ": " << said.toStdString();
        if (!c.imported)
            EXPECT_TRUE(said.contains(QLatin1String(c.name)) && said.contains(QLatin1String("regular file"))) << said.toStdString();
    }
}

// A save behind background work that does not end (a file on a hung mount) gives up at its bound
// with an error and writes nothing; once the work has ended, the project saves.
TEST_F(VTLAssetImportFilesTest, ASaveBehindStuckBackgroundWorkFailsAtItsBoundAndWritesNothing)
{
    VTLMagazineDocumentPtr project = newProject();
    const QString package = dir.filePath(QStringLiteral("stuck.vantoloproject"));
    ASSERT_TRUE(saveAs(project, package));
    // Maps each file of the package, hidden ones included, to its bytes. Comparing two such maps
    // shows any file that was added, removed or changed.
    const auto contents = [&] {
        QMap<QString, QByteArray> files;
        QDirIterator it(package, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, bytes(path));
        }
        return files;
    };
    const QMap<QString, QByteArray> before = contents();

    std::promise<void> release;
    // A shared future can be copied into the block, which then holds its own reference to the
    // state and does not depend on this local.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    // Stuck for a minute at most: a save that waited for it all the same then ends, saved.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([released, &started](VTLManagedDispatchQueue&) {
        started = true;
        released.wait_for(std::chrono::seconds(60));
    });
    // Runs on every way out of the test, including a failed ASSERT: it frees the worker and puts
    // back the wait limit, which is set for the class and would otherwise stay short for later
    // tests.
    struct Release
    {
        std::promise<void>& promise;
        ~Release()
        {
            VTLDocument::setBackgroundWorkWaitLimitForSaving(60000);
            // On the normal path the value was already set, and setting it twice throws. The
            // exception must not leave a destructor, as that would end the program.
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseAtEnd{release};
    // The save must meet work that is known to be running, not a block still waiting for its turn
    // in the queue.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return started.load(); }, 60000));
    VTLDocument::setBackgroundWorkWaitLimitForSaving(200);
    // Removes what earlier saves reported, so that the reasons collected below come from the next
    // save alone.
    project->savingErrorCollection()->drainErrors();
    EXPECT_FALSE(save(project, package));
    QStringList reasons;
    for (const VTLError& error : project->savingErrorCollection()->errors())
        reasons << error.localizedFailureReason();
    EXPECT_TRUE(reasons.join(QLatin1Char('\n')).contains(QLatin1String("did not end within"))) << reasons.join(QLatin1Char('\n')).toStdString();
    // The failed save must leave the package as the first save wrote it, with no file replaced,
    // removed or added.
    EXPECT_EQ(contents(), before);

    // The worker is freed before the second save, and the limit raised again, so that this save
    // can wait for the block to end.
    release.set_value();
    VTLDocument::setBackgroundWorkWaitLimitForSaving(60000);
    EXPECT_TRUE(save(project, package));
}

// Random mixes of the files a careless or hostile user hands over (pictures, fonts and IDML
// documents, whole or damaged, documents refused after many stories, pictures declaring a huge
// size, files removed while the import runs, pipes, sockets, folders, a link to /dev/zero),
// imported into two projects at once with saves between: no import or save waits for ever, every
// file refused for what it is is named with a reason, no whole file is refused, and each project
// reopens holding what it saved.
TEST_F(VTLAssetImportFilesTest, RandomMixesImportedIntoTwoProjectsWithSavesBetweenAreReportedSavedAndReopened)
{
    FastFontCollation fastRegistration;
    const QByteArray png = pngBytes(), jpeg = jpegBytes();
    const QByteArray ttf = fontBytes(kTrueTypeFont, QStringLiteral("VtlAssetMixedSans"));
    // A PNG whose header declares 100,000 x 100,000 pixels and holds no picture.
    QByteArray huge = png.left(33);
    // Width and height are at offsets 16 and 20 of a PNG, after the 8-byte signature and the
    // header chunk's length and type, with the highest byte first: 100,000 (0x186A0) becomes 00 01
    // 86 A0. The 33 bytes kept above are the signature and the header chunk, so no picture data
    // follows.
    for (int at : {16, 20})
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char((100000 >> (8 * (3 - i))) & 0xff);
    const auto idml = [](const QString& path, int stories, bool lastMalformed) {
        VTLIDMLTest::Document d;
        for (int i = 0; i < stories; ++i)
            d.stories << VTLIDMLTest::Story{QStringLiteral("s%1").arg(i), VTLIDMLTest::paragraph(VTLIDMLTest::range(QStringLiteral("story %1").arg(i)))};
        // The wrong closing tag is put in the last story only, so the stories before it are well
        // formed. There must be at least one story; the callers ask for 3 or 40.
        if (lastMalformed)
            d.stories.last().body += QStringLiteral("<Content>broken</Conten>");
        return VTLIDMLTest::writeDocument(path, d);
    };
    // The kinds count up from 0 and KindCount has to stay last: it is the modulus for the random
    // choice. A new kind needs a case in `make` and, if it must be refused, an entry in the list
    // below.
    enum Kind { Picture, Photo, Font, Story, Damaged, LateRefused, Huge, Removed, Pipe, Socket, Folder, Zero, KindCount };
    // Removed is left out because its outcome depends on timing: the import may have read the file
    // before it is deleted, or may not.
    const QList<Kind> refused{Damaged, LateRefused, Huge, Pipe, Socket, Folder, Zero};
    std::vector<int> sockets;
    PipeWatchdog watchdog(std::chrono::seconds(60));
    int serial = 0;
    // A file of the kind under a fresh name in the desktop folder.
    const auto make = [&](Kind kind) {
        // Each file gets its own number, so names never repeat across rounds and projects. The
        // counter has moved on by the time a font is renamed: file f0 would get the family
        // VtlMixed1, and each font a family of its own.
        const QString stem = QStringLiteral("mix/f%1").arg(serial++);
        switch (kind) {
        case Picture: return write(stem + QStringLiteral(".png"), png);
        case Photo: return write(stem + QStringLiteral(".jpg"), jpeg);
        case Font: return write(stem + QStringLiteral(".ttf"), VTLFontTest::renamedFont(ttf, QStringLiteral("VtlMixed%1").arg(serial)));
        // The eight bytes kept are the PNG signature, so the file looks like a PNG by its first
        // bytes and by its name, but nothing after them can be decoded.
        case Damaged: return write(stem + QStringLiteral(".png"), png.left(8) + QByteArray(200, 'x'));
        case Huge: return write(stem + QStringLiteral(".png"), huge);
        case Removed: return write(stem + QStringLiteral(".jpg"), jpeg);
        case Story:
        case LateRefused: {
            const QString path = dir.filePath(QStringLiteral("desktop/") + stem + QStringLiteral(".idml"));
            EXPECT_TRUE(idml(path, kind == Story ? 3 : 40, kind == LateRefused));
            return path;
        }
        case Pipe: {
            const QString path = dir.filePath(QStringLiteral("desktop/") + stem + QStringLiteral(".png"));
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            watchdog.watch(path);
            return path;
        }
        case Socket: {
            const QString path = dir.filePath(QStringLiteral("desktop/") + stem + QStringLiteral(".jpg"));
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            std::memcpy(address.sun_path, name.constData(), std::min(sizeof address.sun_path - 1, size_t(name.size())));
            EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            sockets.push_back(s);
            return path;
        }
        case Folder: {
            const QString path = dir.filePath(QStringLiteral("desktop/") + stem + QStringLiteral(".png"));
            QDir().mkpath(path);
            return path;
        }
        // `link` works in the desktop folder itself, so the "mix/" part is dropped; the number
        // keeps the name unique.
        case Zero: return link(QFileInfo(stem).fileName() + QStringLiteral(".png"), QStringLiteral("/dev/zero"));
        default: return QString();
        }
    };
    QDir().mkpath(dir.filePath(QStringLiteral("desktop/mix")));

    // The fixed seed gives the same sequence of kinds on every run, 36 draws in all (3 rounds, 2
    // projects, 6 files). Only the timing of the imports and saves differs between runs.
    std::mt19937 random(135);
    const VTLMagazineDocumentPtr projects[2] = {newProject(), newProject()};
    const QString packages[2] = {dir.filePath(QStringLiteral("mix-a.vantoloproject")), dir.filePath(QStringLiteral("mix-b.vantoloproject"))};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The finish blocks write into these objects by reference, so both imports have to end
        // before the round does. The task is kept here for the same time.
        struct Run
        {
            QList<QPair<QString, Kind>> files;
            bool done = false;
            QList<VTLError> errors;
            std::shared_ptr<VTLAssetBulkImportTask> task;
        } runs[2];
        for (int p = 0; p < 2; ++p) {
            QList<QUrl> urls;
            for (int i = 0; i < 6; ++i) {
                const Kind kind = Kind(random() % KindCount);
                const QString path = make(kind);
                runs[p].files << qMakePair(path, kind);
                urls << QUrl::fromLocalFile(path);
            }
            runs[p].task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collectionOf(projects[p])), urls);
            Run& run = runs[p];
            run.task->beginImportingWithFinishBlock([&run](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>&, const QList<VTLError>& e) {
                run.errors = e;
                run.done = true;
            });
        }
        // Deleted only after both imports have begun, so the deletion races with the reading.
        for (const Run& run : runs)
            for (const auto& [path, kind] : run.files)
                if (kind == Removed)
                    QFile::remove(path);
        // A save of the first project while both imports run.
        EXPECT_TRUE(round == 0 ? saveAs(projects[0], packages[0]) : save(projects[0], packages[0]));
        for (Run& run : runs)
            ASSERT_TRUE(VTLTest::waitUntil([&] { return run.done; }, 120000));
        for (const Run& run : runs)
            for (const auto& [path, kind] : run.files) {
                const QString name = QFileInfo(path).fileName();
                bool named = false;
                for (const VTLError& error : run.errors)
                    named = named || (error.localizedDescription().contains(name) && !error.localizedFailureReason().isEmpty());
                // Three expectations: kinds in the list must be named together with a reason,
                // whole files must not be named at all, and for removed files either is accepted.
                if (refused.contains(kind))
                    EXPECT_TRUE(named) << "no error names " << name.toStdString() << " (kind " << kind << ") with a reason";
                else if (kind != Removed)
                    EXPECT_FALSE(named) << name.toStdString() << " (kind " << kind << ") was refused";
            }
        // The second project is saved here for the first time in the round. The first one is saved
        // again, as its earlier save ran while files were still coming in; after this both
        // packages hold everything that was imported.
        EXPECT_TRUE(round == 0 ? saveAs(projects[1], packages[1]) : save(projects[1], packages[1]));
        EXPECT_TRUE(save(projects[0], packages[0]));
    }
    EXPECT_FALSE(watchdog.fired()) << "a reading waited on a named pipe";

    // What each project holds, by asset: its kind, its text or the bytes of its file.
    const auto holdings = [](const VTLDocumentPtr& project) {
        // Keyed by identifier and built from the class, the text or hashes of file contents, not
        // from paths, so that a project can be compared with its reopened self even if its working
        // copy lies elsewhere.
        QMap<QString, QByteArray> held;
        for (const VTLAssetPtr& asset : collectionOf(project)->allAssets()) {
            QByteArray what = QByteArray(asset->vtlClass() ? VTLClassGetName(asset->vtlClass()).toUtf8() : QByteArray()) + ':';
            if (const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset))
                what += text->textContent().toUtf8();
            else
                for (const QUrl& url : asset->associatedFileURLsForKeys())
                    what += QCryptographicHash::hash(bytes(url.toLocalFile()), QCryptographicHash::Sha1).toHex();
            held.insert(asset->identifier(), what);
        }
        return held;
    };
    for (int p = 0; p < 2; ++p) {
        // Taken before the project is closed, because the hashes are read from files in its
        // working copy.
        const QMap<QString, QByteArray> saved = holdings(projects[p]);
        EXPECT_GT(saved.size(), 1);
        controller.closeDocument(projects[p]);
        const VTLDocumentPtr reopened = open(packages[p]);
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(reopened->loadingErrorCollection()->errors().isEmpty());
        EXPECT_EQ(holdings(reopened), saved);
        controller.closeDocument(reopened);
    }
    // Closed only now, so that the sockets stayed bound during all imports and saves.
    for (int s : sockets)
        ::close(s);
}
