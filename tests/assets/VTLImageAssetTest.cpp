/*
 * Runs image imports against real files in a temporary folder and checks what ends up in the
 * project's working copy. The fixture opens a fresh project and collection for each test, and its
 * import() turns the asynchronous call into a blocking one that returns what the callback
 * reported. The tests then compare the files on disk, the values held by the asset and its stored
 * JSON form. They cover successful imports by file kind, failing ones, overlapping ones, reading
 * stored values, and pasting into a second project, where the file copies run under a pasteboard
 * context.
 */
#include "VTLAssetImportTestSupport.h"

#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLDispatchQueue.h"

#include <QFileInfo>

using namespace VTLAssetTest;

namespace {

// What the completion callback reported. The field done stays false until it has run, which tells
// a missing callback apart from a reported failure.
struct ImageImportOutcome
{
    bool done = false;
    bool success = false;
    bool onMainThread = false;
    QList<VTLError> errors;
};

class VTLImageAssetTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        project = newProject();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use project
        // and collection without checking them.
        ASSERT_TRUE(project);
        collection = collectionOf(project);
    }
    QString source(const QString& name) const { return dir.filePath(name); }
    // Starts the import and waits for its callback, up to the limit given to waitUntil. The
    // returned start flag is not looked at; the outcome comes from the callback alone.
    ImageImportOutcome import(const VTLImageAssetPtr& asset, const QString& path)
    {
        ImageImportOutcome outcome;
        asset->importImageFromExternalURLAsync(QUrl::fromLocalFile(path), collection, true, true,
                                               [&](bool success, const QList<VTLError>& errors) {
                                                   // The thread has to be noted inside the callback, as
                                                   // it can't be found out afterwards.
                                                   outcome = {true, success, VTLDispatchQueue::isMainThread(), errors};
                                               });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return outcome.done; }, 60000));
        return outcome;
    }
    // The cleaned path has no trailing or doubled slash, so the tests can append "/assets/..." and
    // compare the paths as plain strings.
    QString workingCopy() const { return QDir::cleanPath(project->activeDocumentURL().toLocalFile()); }

    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLAssetCollection> collection;
};

} // namespace

TEST_F(VTLImageAssetTest, ImportWritesTheOriginalAndAnUprightWorkingImageBySourceKind)
{
    // One source file and what its import must give. An exif of 0 marks a picture without a turn
    // to check; the transparency is compared as a plain number.
    struct Case
    {
        const char* name;
        QImage image;
        int exif;
        QString originalExtension;
        QSize originalSize;
        QString workingExtension;
        QSize workingSize;
        quint64 transparency;
    };
    // The longer side of a working image is brought down to 1024: 4000 x 3000 is scaled by 0.256
    // to 1024 x 768, and 2048 x 1024 is halved. Smaller pictures keep their size. The extension
    // keeps its case for "JPG", but "jpeg" becomes "jpg", and a BMP gets a JPEG working image.
    const Case cases[] = {
        {"photo.jpg", halvesPicture(4000, 3000), 0, "jpg", {4000, 3000}, "jpg", {1024, 768}, 1},
        {"camera.JPG", halvesPicture(800, 600), 0, "JPG", {800, 600}, "JPG", {800, 600}, 1},
        {"scan.jpeg", halvesPicture(640, 480), 0, "jpg", {640, 480}, "jpg", {640, 480}, 1},
        // Stored 400 x 300 with "turn 90 degrees clockwise": both files come out upright.
        {"rotated.jpg", halvesPicture(400, 300), 6, "jpg", {300, 400}, "jpg", {300, 400}, 1},
        {"logo.png", halvesPicture(2048, 1024, true), 0, "png", {2048, 1024}, "png", {1024, 512}, 2},
        {"flat.bmp", halvesPicture(300, 200), 0, "bmp", {300, 200}, "jpg", {300, 200}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = source(QString::fromLatin1(c.name));
        // Lower case sends camera.JPG to the JPEG writer as well; the "jp" prefix below covers
        // both jpg and jpeg.
        const QString format = QFileInfo(path).suffix().toLower();
        ASSERT_TRUE(format.startsWith("jp") ? writeJPEG(path, c.image, c.exif)
                                            : c.image.save(path, format == "png" ? "PNG" : "BMP"));
        auto asset = VTLModelObject::create<VTLImageAsset>();
        const ImageImportOutcome outcome = import(asset, path);
        ASSERT_TRUE(outcome.success);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_TRUE(outcome.errors.isEmpty());
        // Only the last suffix is dropped, so photo.jpg gives the title "photo".
        EXPECT_EQ(asset->title(), QFileInfo(path).completeBaseName());

        const QUrl original = asset->originalImageURL(), working = asset->workingImageURL();
        // Files are named by the asset's identifier, not by the source name, so two imports of the
        // same picture don't collide. The std::string form makes gtest print readable paths when
        // they differ.
        EXPECT_EQ(original.toLocalFile().toStdString(),
                  (workingCopy() + "/assets/images/original/" + asset->identifier() + "." + c.originalExtension).toStdString());
        EXPECT_EQ(working.toLocalFile().toStdString(),
                  (workingCopy() + "/assets/images/working/" + asset->identifier() + "." + c.workingExtension).toStdString());
        EXPECT_EQ(pixelSize(original), c.originalSize);
        EXPECT_EQ(pixelSize(working), c.workingSize);
        // The sizes the asset reports are checked apart from the files' own, since the two could
        // drift from each other.
        EXPECT_EQ(asset->originalImageSize(), QSizeF(c.originalSize));
        EXPECT_EQ(asset->workingImageSize(), QSizeF(c.workingSize));
        EXPECT_EQ(quint64(asset->transparencyType()), c.transparency);
        if (format == "png" || format == "bmp")  // kept as it came
            EXPECT_EQ(bytes(original.toLocalFile()), bytes(path));
        if (c.exif) {
            // Upright: the red half is now on top.
            const QImage upright(working.toLocalFile());
            // Samples the middle column, 10 pixels in from the top and bottom edges: (150, 10) and
            // (150, 390) in the 300 x 400 result. The threshold of 150 leaves room for JPEG loss,
            // where an exact colour would fail.
            EXPECT_GT(qRed(upright.pixel(upright.width() / 2, 10)), 150);
            EXPECT_GT(qBlue(upright.pixel(upright.width() / 2, upright.height() - 10)), 150);
        }
        // The stored form names package files by extension.
        const QJsonObject stored = asset->propertiesJSONDictionary();
        // Only the extension is stored, for example ".jpg", with neither folder nor identifier.
        EXPECT_EQ(stored.value("originalImageURL").toString().toStdString(), ("." + c.originalExtension).toStdString());
        EXPECT_EQ(stored.value("workingImageURL").toString().toStdString(), ("." + c.workingExtension).toStdString());
    }
}

// Three imports that must fail: an unreadable source, a plain file in place of the images folder,
// and a link in its place. The later cases build on the folder state left by the one before.
TEST_F(VTLImageAssetTest, FailedStepsReportAnErrorNamingTheFile)
{
    // Not a picture, though named like one; then a picture whose destination cannot be made.
    ASSERT_TRUE(VTLTest::writeFile(source("broken.jpg"), "\xff\xd8 not a jpeg at all"));
    auto broken = VTLModelObject::create<VTLImageAsset>();
    ImageImportOutcome outcome = import(broken, source("broken.jpg"));
    EXPECT_FALSE(outcome.success);
    // Fatal on purpose, because first() must not be called on an empty list.
    ASSERT_FALSE(outcome.errors.isEmpty());
    EXPECT_TRUE(outcome.errors.first().localizedDescription().contains("broken.jpg"));
    EXPECT_FALSE(broken->areResourcesAvailable());

    ASSERT_TRUE(halvesPicture(64, 64, true).save(source("icon.png")));
    // The parent folder has to exist and the images folder has to be gone before a file can take
    // its name. With that file there, neither the original nor the working subfolder can be
    // created.
    ASSERT_TRUE(QDir(workingCopy()).mkpath("assets"));
    QDir(workingCopy() + "/assets/images").removeRecursively();
    ASSERT_TRUE(VTLTest::writeFile(workingCopy() + "/assets/images", "a file where the folder belongs"));
    auto blocked = VTLModelObject::create<VTLImageAsset>();
    outcome = import(blocked, source("icon.png"));
    EXPECT_FALSE(outcome.success);
    // Each of the two writes fails on its own and reports its own error, so the first failure does
    // not hide the second.
    ASSERT_EQ(outcome.errors.size(), 2);  // original and working image
    for (const VTLError& error : outcome.errors)
        EXPECT_TRUE(error.localizedDescription().contains("icon.png"));
    EXPECT_FALSE(blocked->areResourcesAvailable());

    // A link where the folder belongs (a hostile package): nothing is written through it.
    QFile::remove(workingCopy() + "/assets/images");
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // QFile::link does not replace an existing name, which is why the blocking file from the
    // previous case is removed first.
    ASSERT_TRUE(QFile::link(outside, workingCopy() + "/assets/images"));
    auto linked = VTLModelObject::create<VTLImageAsset>();
    outcome = import(linked, source("icon.png"));
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.errors.isEmpty());
    // Lists files and folders alike, so even an empty subfolder made through the link would fail
    // the test. The dot entries are left out because they are present in any folder.
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Calls the asset directly instead of through import(), which would wait for the first run to end
// before the second could start.
TEST_F(VTLImageAssetTest, ASecondImportOfTheSameAssetIsRefusedWhileTheFirstRuns)
{
    ASSERT_TRUE(writeJPEG(source("a.jpg"), halvesPicture(1600, 1200)));
    auto asset = VTLModelObject::create<VTLImageAsset>();
    bool firstDone = false, firstSuccess = false;
    ASSERT_TRUE(asset->importImageFromExternalURLAsync(QUrl::fromLocalFile(source("a.jpg")), collection, true, true,
                                                       [&](bool success, const QList<VTLError>&) {
                                                           firstDone = true;
                                                           firstSuccess = success;
                                                       }));
    QList<VTLError> refused;
    // The refusal is reported both by the false result and by the callback. The callback must run
    // before the call returns, since its errors are checked right below without waiting.
    EXPECT_FALSE(asset->importImageFromExternalURLAsync(QUrl::fromLocalFile(source("a.jpg")), collection, true, true,
                                                        [&](bool success, const QList<VTLError>& errors) {
                                                            EXPECT_FALSE(success);
                                                            refused = errors;
                                                        }));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().code(), kVTLApplicationErrorAssetImportBusyCode);
    // The refused call must not disturb the running one, which still ends with 1600 x 1200 scaled
    // to 1024 x 768.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return firstDone; }, 60000));
    EXPECT_TRUE(firstSuccess);
    EXPECT_EQ(asset->workingImageSize(), QSizeF(1024, 768));
}

TEST_F(VTLImageAssetTest, StoredLocationsAndSizesReadBack)
{
    const QString absolute = QUrl::fromLocalFile(dir.filePath("elsewhere.png")).toString();
    struct Case
    {
        QString stored;
        QString extension;
        QString url;
    } cases[] = {{".png", "png", ""}, {absolute, "", absolute}, {"./../escape", "", "./../escape"}};
    // A stored ".png" is read as a bare extension and leaves the URL empty, while an absolute URL
    // is kept whole. "./../escape" also starts with a dot but must not be taken for an extension.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        QJsonObject dictionary{{"___objc_cls_name", "VTLImageAsset"}, {"identifier", "id-read"}, {"originalImageURL", c.stored},
                               {"originalImageSize", "{0,0}"}, {"workingImageSize", "{320, 200}"}};
        const auto asset = VTLStorageObjectFromDictionary<VTLImageAsset>(dictionary);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->originalImagePathExtension(), c.extension);
        EXPECT_EQ(asset->value("originalImageURL").toUrl().toString(), c.url);
        EXPECT_EQ(asset->workingImageSize(), QSizeF(320, 200));
    }

    // A zero stored size is read from the original file on first request.
    ASSERT_TRUE(writeJPEG(source("b.jpg"), halvesPicture(500, 250)));
    auto asset = VTLModelObject::create<VTLImageAsset>();
    ASSERT_TRUE(import(asset, source("b.jpg")).success);
    // A default QSizeF is -1 by -1, not zero, so this shows that a size set this way counts as
    // unset too. The expected 500 x 250 then has to come from the file.
    asset->setOriginalImageSize(QSizeF());
    collection->addAsset(asset);
    EXPECT_EQ(asset->originalImageSize(), QSizeF(500, 250));
}

TEST_F(VTLImageAssetTest, APasteIntoAnotherProjectCopiesBothFilesBeforeThePasteCompletes)
{
    ASSERT_TRUE(writeJPEG(source("c.jpg"), halvesPicture(1200, 900)));
    auto asset = VTLModelObject::create<VTLImageAsset>();
    ASSERT_TRUE(import(asset, source("c.jpg")).success);
    collection->addAsset(asset);
    const VTLMagazineDocumentPtr other = newProject();
    const auto otherCollection = collectionOf(other);

    // The context is made current before importAsset(), which isn't handed it as an argument. It
    // stays current until it is unset after the wait.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({asset}, project, other);
    const auto pasted = std::dynamic_pointer_cast<VTLImageAsset>(otherCollection->importAsset(asset, collection.get()));
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted->identifier(), asset->identifier());
    const QString otherCopy = QDir::cleanPath(other->activeDocumentURL().toLocalFile());
    // Until its copies land, the pasted asset names the source's files.
    const auto inTarget = [&](const QUrl& url) {
        // The added slash keeps a sibling folder whose name merely begins the same from matching.
        // A missing file has size 0, so the size test also proves that the file exists.
        return url.toLocalFile().startsWith(otherCopy + "/") && QFileInfo(url.toLocalFile()).size() > 0;
    };
    bool completed = false, filesThere = false;
    // The files are checked inside the finish block. A check after the wait would also pass if the
    // copies landed only after the paste had been reported complete.
    context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) {
        completed = true;
        filesThere = inTarget(pasted->originalImageURL()) && inTarget(pasted->workingImageURL());
    });
    context->beginWaitingForTaskFinish();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return completed; }, 30000));
    context->unsetAsCurrentContext();
    EXPECT_TRUE(filesThere);
    EXPECT_EQ(pasted->originalImageURL().toLocalFile().toStdString(),
              (otherCopy + "/assets/images/original/" + pasted->identifier() + ".jpg").toStdString());
    // Equal bytes show that the working image was copied, not encoded again.
    EXPECT_EQ(bytes(pasted->workingImageURL().toLocalFile()), bytes(asset->workingImageURL().toLocalFile()));
    EXPECT_EQ(pasted->workingImageSize(), QSizeF(1024, 768));
    EXPECT_EQ(pasted->propertiesJSONDictionary().value("workingImageURL").toString().toStdString(), ".jpg");
}
