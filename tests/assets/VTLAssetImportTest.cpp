/*
 * Exercises the import of image and font files into a project's asset collection, from the choice
 * of an importer for a URL to the undo step and the files of the saved package. A shared fixture
 * makes a fresh project for each test, puts an importing manager on its collection and counts the
 * collection's last-import notifications. Bulk imports report later through a finish block, so a
 * test begins a task, waits until the block has raised a counter and then reads what the block
 * stored. Several tests also end an event loop iteration before they check undo steps or
 * notifications, which may settle after the report.
 */
#include "VTLAssetImportTestSupport.h"

#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLDispatchQueue.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeData>

using namespace VTLAssetTest;

namespace {

// What a finish block handed over. The block writes here through a reference, so the report must
// outlive the import; count is what the tests wait on, and a value above 1 would reveal a repeated
// report.
struct BulkReport
{
    int count = 0;
    // Filled in by begin() only; finish blocks written out inside a test leave it false.
    bool onMainThread = false;
    QList<VTLAssetPtr> assets;
    QList<VTLError> errors;
};

// The helpers that make a file return its path, so they can be nested in the argument lists of
// urls() and begin(). They check the write with EXPECT because ASSERT cannot be used in a function
// that returns a value; after a failed write the test therefore goes on with a bad path.
class VTLAssetImportTest : public AssetProjectFixture
{
protected:
    // A failed ASSERT in here keeps GoogleTest from running the test body, so the tests can use
    // project, collection and manager without checking them again.
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        project = newProject();
        ASSERT_TRUE(project);
        collection = collectionOf(project);
        manager = std::make_shared<VTLAssetImportingManager>(collection);
        // The observer is tied to the collection made here. A test that later assigns another
        // collection to the member does not get that one's notifications counted.
        lastImportToken = VTLNotificationCenter::defaultCenter().addObserver(
            VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification, collection.get(), [this](const VTLNotification&) {
                ++lastImportNotifications;
                lastImportNotificationOnMainThread = VTLDispatchQueue::isMainThread();
            });
    }
    QString png(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(halvesPicture(120, 80, true).save(path, "PNG"));
        return path;
    }
    QString jpeg(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeJPEG(path, halvesPicture(160, 120)));
        return path;
    }
    // Two calls with the same family give the same font under two file names, which is how a test
    // offers the collection a font it already has. Give unrelated tests different families.
    QString font(const QString& name, const QString& family)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeRenamedFont(path, kTrueTypeFont, family));
        return path;
    }
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(VTLTest::writeFile(path, content));
        return path;
    }
    static QList<QUrl> urls(const QStringList& paths)
    {
        QList<QUrl> list;
        for (const QString& path : paths)
            list.append(QUrl::fromLocalFile(path));
        return list;
    }
    // Starts an import whose block writes into report, which must stay alive until then. With
    // nothing importable the block runs before this returns. Several callers drop the returned
    // task, so a running import must not depend on them holding it.
    std::shared_ptr<VTLAssetBulkImportTask> begin(const QStringList& paths, BulkReport& report)
    {
        const auto task = VTLAssetBulkImportTask::create(manager, urls(paths));
        task->beginImportingWithFinishBlock([&report](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
            ++report.count;
            report.onMainThread = VTLDispatchQueue::isMainThread();
            report.assets = assets;
            report.errors = errors;
        });
        return task;
    }
    // Compares without regard to order, but also swallows duplicates: a caller who cares about
    // those has to compare the sizes too.
    static QSet<QString> setOf(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }
    // Keeps the order of the assets, so it also serves for checks where the order counts, as in
    // the import group test.
    static QStringList identifiersOf(const QList<VTLAssetPtr>& assets)
    {
        QStringList identifiers;
        for (const VTLAssetPtr& asset : assets)
            identifiers.append(asset->identifier());
        return identifiers;
    }

    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLAssetCollection> collection;
    std::shared_ptr<VTLAssetImportingManager> manager;
    int lastImportNotifications = 0;
    // Overwritten by each notification, so it tells about the latest one.
    bool lastImportNotificationOnMainThread = false;
    // Members are destroyed in reverse order, so as the last one the token goes before the
    // counters its observer writes to.
    VTLObserverToken lastImportToken;
};

} // namespace

TEST_F(VTLAssetImportTest, TheManagerChoosesTheImporterByTheFilesType)
{
    // The files are written while the table is being built, so each path exists by the time the
    // loop asks about it.
    const struct
    {
        QString path;
        const char* importer;  // "image", "font" or ""
    } cases[] = {
        {png("a.png"), "image"},
        {jpeg("b.jpg"), "image"},
        {file("c.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), "image"},
        {file("d.ps", "%!PS-Adobe-3.0\n"), "image"},
        {font("e.ttf", "VtlAssetKindSans"), "font"},
        {[&] {
             // font() starts from the TrueType file, so the CFF font is written here, by a lambda
             // called on the spot.
             const QString path = dir.filePath("f.otf");
             EXPECT_TRUE(writeRenamedFont(path, kOpenTypeCFFFont, "VtlAssetKindCff"));
             return path;
         }(),
         "font"},
        {file("g.xyz", "nothing we know"), ""},
        {file("h.txt", "plain text"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QUrl url = QUrl::fromLocalFile(c.path);
        const auto importer = manager->assetImporterForURL(url);
        // A null importer goes through both casts as null, so the empty kind stands for no
        // importer as well as for one of another class.
        const std::string kind = dynamic_cast<VTLImageAssetImporter*>(importer.get())  ? "image"
                                 : dynamic_cast<VTLFontAssetImporter*>(importer.get()) ? "font"
                                                                                        : "";
        EXPECT_EQ(kind, c.importer);
        // Looks at the first character of the expected name: 'f' of "font" gives true, the
        // terminator of "" gives false.
        EXPECT_EQ(manager->canImportFromURL(url), *c.importer != 0);
        // Asks for one asset class, so a font file must be refused here although it can be
        // imported.
        EXPECT_EQ(manager->canProvideAssetFromAssetClasses({"VTLImageAsset"}, url), std::string(c.importer) == "image");
    }
    // A remote address is refused even though its name ends like a picture's.
    EXPECT_FALSE(manager->canImportFromURL(QUrl("https://example.com/a.png")));
}

// Takes two kinds of pasteboard: one that names files already on disk, and one with bare image
// bytes, which have to be written to a file before there is a URL to import.
TEST_F(VTLAssetImportTest, PastesAndDropsBecomeFileURLs)
{
    QMimeData drop;
    drop.setUrls(urls({png("p.png"), font("q.ttf", "VtlAssetDropSans"), file("r.xyz", "?")}));
    EXPECT_TRUE(manager->canImportFromPasteboard(&drop));
    // The picture and the font count and r.xyz does not, so 3 URLs give 2 items.
    EXPECT_EQ(manager->numImportableItemsOnPasteboard(&drop), 2);
    EXPECT_EQ(manager->importableFileURLsFromPasteboard(&drop).size(), 3);  // unfiltered: callers filter
    EXPECT_TRUE(manager->canProvideAssetFromAssetClassesFromPasteboard({"VTLFontAsset"}, &drop));
    EXPECT_FALSE(manager->canProvideAssetFromAssetClassesFromPasteboard({"VTLTextAsset"}, &drop));

    // Image data alone: written as it came into the promises folder, removed by the clean-up.
    QMimeData pasted;
    pasted.setData("image/png", bytes(png("s.png")));
    EXPECT_TRUE(manager->canImportFromPasteboard(&pasted));
    EXPECT_EQ(manager->numImportableItemsOnPasteboard(&pasted), 1);
    // The answer is no for bare image data, although the same pasteboard can be imported. A caller
    // must not take this for a test of whether a paste would work.
    EXPECT_FALSE(manager->canProvideAssetFromAssetClassesFromPasteboard({"VTLImageAsset"}, &pasted));
    const QList<QUrl> written = manager->importableFileURLsFromPasteboard(&pasted);
    // Has to be an ASSERT, since first() below must not be called on an empty list.
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.first().toLocalFile().startsWith(manager->promisesBaseURL().toLocalFile()));
    // Byte for byte the same as the source, so the data was neither decoded nor encoded again on
    // its way to the file.
    EXPECT_EQ(bytes(written.first().toLocalFile()), bytes(dir.filePath("s.png")));
    manager->cleanUpPromisedURLs();
    EXPECT_FALSE(QFile::exists(written.first().toLocalFile()));

    QMimeData nothing;
    nothing.setText("just words");
    EXPECT_FALSE(manager->canImportFromPasteboard(&nothing));
    EXPECT_TRUE(manager->importableFileURLsFromPasteboard(&nothing).isEmpty());
}

// Files another program promises are written when the drop asks for them (checking the drag
// does not ask), taken into the promises folder (regular files only), imported from there, and
// gone after the clean-up; the source's own files stay its own.
TEST_F(VTLAssetImportTest, PromisedFilesAreReceivedOnlyAtTheDropImportedAndCleanedUp)
{
    QDir(dir.path()).mkdir(QStringLiteral("source"));
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString linked = source + QStringLiteral("/link.png");
    // The link sits in the source folder and points to a real picture outside it, so following it
    // would yield a perfectly importable file.
    ASSERT_TRUE(QFile::link(png("outside.png"), linked));
    // Entries offered beside the two promised files: a symbolic link, a folder, a device, a remote
    // address and a comment line. None is a regular local file, so exactly 2 files may be received
    // below. Reading the device would never come to an end.
    const QByteArray hostile = QUrl::fromLocalFile(linked).toEncoded() + "\n" + QUrl::fromLocalFile(source).toEncoded() + "\n"
                               + QUrl::fromLocalFile(QStringLiteral("/dev/zero")).toEncoded() + "\nhttps://example.com/x.png\n# a comment\n";
    const PromisingMimeData promised({source + QStringLiteral("/first.png"), source + QStringLiteral("/second.png")},
                                     {QStringLiteral("image/png"), QStringLiteral("image/png"), QStringLiteral("text/x-unknown")}, hostile);
    EXPECT_TRUE(manager->canImportFromPasteboard(&promised));
    // Of the three promised types two are image/png and one is unknown, which gives 2 before any
    // file has been written.
    EXPECT_EQ(manager->numImportableItemsOnPasteboard(&promised), 2);
    EXPECT_EQ(promised.writes, 0);

    const QList<QUrl> received = manager->importableFileURLsFromPasteboard(&promised);
    EXPECT_EQ(promised.writes, 1);
    ASSERT_EQ(received.size(), 2);
    const QString promises = manager->promisesBaseURL().toLocalFile();
    for (const QUrl& url : received) {
        EXPECT_TRUE(url.toLocalFile().startsWith(promises)) << url.toString().toStdString();
        // A link would leave the import dependent on the source's file still being there when it
        // is read.
        EXPECT_FALSE(QFileInfo(url.toLocalFile()).isSymLink());
    }
    EXPECT_EQ(QFileInfo(received.at(0).toLocalFile()).fileName(), QStringLiteral("first.png"));
    EXPECT_EQ(bytes(received.at(1).toLocalFile()), bytes(source + QStringLiteral("/second.png")));

    BulkReport report;
    // begin() takes paths and these are URLs already, so the task is made directly.
    const auto task = VTLAssetBulkImportTask::create(manager, received);
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
        ++report.count;
        report.assets = assets;
        report.errors = errors;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return report.count > 0; }, 30000));
    EXPECT_EQ(report.assets.size(), 2);
    EXPECT_TRUE(report.errors.isEmpty());
    // Comes after the report because the import reads its files from the promises folder; cleaning
    // up earlier would take them away under it.
    manager->cleanUpPromisedURLs();
    // Hidden and System widen the listing, so a dot file or a special file left behind would fail
    // the check as well.
    EXPECT_TRUE(QDir(promises).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFile::exists(source + QStringLiteral("/first.png")));
}

TEST_F(VTLAssetImportTest, ADropOfAPictureAFontAndAnUnknownFileReportsOnceWithTwoAssetsAndTheUnknownFileRefused)
{
    BulkReport report;
    const auto task = begin({png("drop.png"), font("drop.ttf", "VtlAssetDropOnceSans"), file("drop.xyz", "?")}, report);
    // Known as soon as the import has begun, without waiting: two of the three files have an
    // importer.
    EXPECT_EQ(task->numImportableUrls(), 2);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return report.count > 0; }, 30000));
    // Gives a second report or a late notification the chance to arrive, so that the counts of
    // exactly 1 below mean something.
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(report.count, 1);
    EXPECT_TRUE(report.onMainThread);
    // The file of no kind we import is named, with the reason, in the same report.
    ASSERT_EQ(report.errors.size(), 1);
    EXPECT_TRUE(report.errors.first().localizedDescription().contains(QLatin1String("drop.xyz")));
    EXPECT_EQ(report.errors.first().localizedFailureReason(), QStringLiteral("Files of this kind cannot be imported."));
    ASSERT_EQ(report.assets.size(), 2);
    int images = 0, fonts = 0;
    for (const VTLAssetPtr& asset : report.assets) {
        images += std::dynamic_pointer_cast<VTLImageAsset>(asset) ? 1 : 0;
        fonts += std::dynamic_pointer_cast<VTLFontAsset>(asset) ? 1 : 0;
        // Compares pointers: the collection must hold the very object that was reported, not an
        // equal one.
        EXPECT_EQ(collection->assetForIdentifier(asset->identifier()), asset);
    }
    EXPECT_EQ(images, 1);
    EXPECT_EQ(fonts, 1);
    // Compared as sets, so the test does not depend on which of the two files finishes first.
    EXPECT_EQ(setOf(collection->lastImportIdentifiers()), setOf({report.assets[0]->identifier(), report.assets[1]->identifier()}));
    EXPECT_EQ(lastImportNotifications, 1);
    EXPECT_TRUE(lastImportNotificationOnMainThread);
    EXPECT_EQ(collection->numImportingAssets(), 0);
    EXPECT_FALSE(task->isImporting());

    // The same font again: the collection's asset is reported, not a second copy.
    BulkReport again;
    begin({font("drop-again.ttf", "VtlAssetDropOnceSans")}, again);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return again.count > 0; }, 30000));
    ASSERT_EQ(again.assets.size(), 1);
    // Again a comparison of pointers, so a new asset with the same contents would fail; the total
    // stays at 2, one picture and one font.
    EXPECT_TRUE(report.assets.contains(again.assets.first()));
    EXPECT_EQ(collection->allAssets().size(), 2);
}

TEST_F(VTLAssetImportTest, ABulkImportWithAFailedFileUndoesAsOneStep)
{
    // Closes whatever step the set-up left open before the stream is emptied, so that it cannot
    // turn up in the undo count below.
    VTLContentTest::endEventLoopIteration();
    project->changeStream()->removeAllActions();
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return project->changeStream(); });
    // A shared_ptr made with a deleter calls it even for a null pointer, so this resets the
    // provider on each way out, a failed ASSERT included. The provider is shared between tests and
    // its lambda refers to this fixture, which is gone by the next test.
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });

    BulkReport report;
    // two.jpg has a JPEG's name and first bytes but no picture after them, so it passes as
    // importable and fails during the import. The space after \xd8 ends the escape; without it the
    // b of "broken" would be read as another hex digit.
    const auto task = VTLAssetBulkImportTask::create(
        manager, urls({jpeg("one.jpg"), file("two.jpg", "\xff\xd8 broken"), jpeg("three.jpg")}));
    task->storeCurrentChangeStreamForUndo();
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
        ++report.count;
        report.assets = assets;
        report.errors = errors;
        // What the report does belongs to the same step.
        EXPECT_EQ(VTLChangeStream::currentChangeStream(), project->changeStream());
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return report.count > 0; }, 30000));
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(report.count, 1);
    // The broken file is the middle one, so 2 assets show that a failure does not stop the files
    // after it.
    ASSERT_EQ(report.assets.size(), 2);
    ASSERT_FALSE(report.errors.isEmpty());
    EXPECT_TRUE(report.errors.first().localizedDescription().contains("two.jpg"));
    EXPECT_EQ(collection->allAssets().size(), 2);

    // Two assets were added but one step is counted: a single undo takes the collection from 2 to
    // 0, and a single redo brings it back to 2.
    ASSERT_EQ(project->changeStream()->undoCount(), 1);
    project->changeStream()->undo();
    VTLContentTest::endEventLoopIteration();
    EXPECT_TRUE(collection->allAssets().isEmpty());
    project->changeStream()->redo();
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(collection->allAssets().size(), 2);
}

TEST_F(VTLAssetImportTest, OverlappingImportsCommitOneLastImportAndFailedBurstsKeepIt)
{
    BulkReport first, second, third;
    // The three imports begin without a wait between them, so they overlap and their results are
    // committed together as one last import of 1 + 1 + 1 identifiers.
    begin({jpeg("x1.jpg")}, first);
    begin({png("x2.png")}, second);
    begin({font("x3.ttf", "VtlAssetOverlapSans")}, third);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return first.count && second.count && third.count; }, 30000));
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(lastImportNotifications, 1);
    const QStringList all = identifiersOf(first.assets) + identifiersOf(second.assets) + identifiersOf(third.assets);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(setOf(all), setOf(collection->lastImportIdentifiers()));
    // The sets above would hide an identifier listed twice; the size rules that out.
    EXPECT_EQ(collection->lastImportIdentifiers().size(), 3);

    // Every file failing: the notification still comes, the last import stays.
    const QStringList kept = collection->lastImportIdentifiers();
    BulkReport failed;
    // The name leads to the image importer and the content then cannot be read as a picture, so
    // this fails during the import and not at the choice of importer.
    begin({file("bad.png", "not a png")}, failed);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return failed.count > 0; }, 30000));
    EXPECT_EQ(failed.errors.size(), 1);
    // The original it copied before the working image failed is gone again.
    for (const char* folder : {"/assets/images/original", "/assets/images/working"})
        EXPECT_EQ(QDir(project->activeDocumentURL().toLocalFile() + folder).entryList(QDir::Files).size(), 2) << folder;  // the two pictures above
    // One more than after the three imports above: a burst that fails completely still notifies
    // once, so an observer cannot take the notification as a sign of new assets.
    EXPECT_EQ(lastImportNotifications, 2);
    EXPECT_EQ(collection->lastImportIdentifiers(), kept);

    // Nothing importable at all: reported at once, empty.
    BulkReport none;
    // No wait follows, because the finish block has run by the time begin() returns. Whatever such
    // a block uses must be ready before the task is begun.
    const auto empty = begin({file("only.xyz", "?")}, none);
    EXPECT_EQ(empty->numImportableUrls(), 0);
    EXPECT_EQ(none.count, 1);
    EXPECT_TRUE(none.assets.isEmpty());
}

TEST_F(VTLAssetImportTest, ImportGroupsGatherTheirAssetsInAFolderAndCommitWhenClosed)
{
    const auto root = collection->assetHierarchy();
    // Takes both the name asked for below and its first numbered variant, so the search has to go
    // on: "Images" is taken, "Images 2" is taken, "Images 3" is free.
    for (const QString& name : {QStringLiteral("Images"), QStringLiteral("Images 2")}) {
        auto folder = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
        folder->setName(name);
        root->appendChild(folder);
    }
    // Returns the identifier by which the later calls find the group; the folder's name may differ
    // from the one asked for.
    const QString group = collection->beginImportingAssetsIntoAssetGroupWithName("Images", true, nullptr);
    ASSERT_FALSE(group.isEmpty());
    const auto folder = collection->groupRepresentationForAssetGroupIdentifier(group);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name(), QStringLiteral("Images 3"));
    EXPECT_EQ(root->children().last(), folder);

    BulkReport report;
    begin({jpeg("g1.jpg"), png("g2.png")}, report);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return report.count > 0; }, 30000));
    // Importing alone does not put assets into the open group; this call does, and it returns the
    // assets it took.
    const QList<VTLAssetPtr> grouped = collection->addAssetsToImportGroupWithIdentifier(report.assets, group);
    EXPECT_EQ(grouped, report.assets);
    // Lists, not sets: the folder must keep the assets in the order of the report.
    EXPECT_EQ(folder->representedIdentifiers(), identifiersOf(report.assets));
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(lastImportNotifications, 0);  // the open group holds the commit back

    collection->finishImportOfAssetGroupWithIdentifier(group);
    // Checked without a turn of the event loop, so closing the group commits before the call
    // returns.
    EXPECT_EQ(lastImportNotifications, 1);
    EXPECT_EQ(collection->lastImportGroupIdentifier(), group);
    EXPECT_EQ(collection->groupRepresentationForAssetGroupIdentifier(group), folder);
    EXPECT_EQ(collection->lastImportIdentifiers(), identifiersOf(report.assets));
    // Unknown groups change nothing.
    EXPECT_TRUE(collection->addAssetsToImportGroupWithIdentifier(report.assets, "id-unknown").isEmpty());
    collection->finishImportOfAssetGroupWithIdentifier("id-unknown");
    EXPECT_EQ(lastImportNotifications, 1);
}

TEST_F(VTLAssetImportTest, ATaskBegunTwiceReportsOnceAndMayLeaveTheCollectionAlone)
{
    const auto task = VTLAssetBulkImportTask::create(manager, urls({jpeg("t1.jpg")}));
    // The asset is then handed over in the report alone, and the collection stays empty.
    task->setShouldAddAssetsToCollection(false);
    int reports = 0, ignored = 0;
    QList<VTLAssetPtr> assets;
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& reported, const QList<VTLError>&) {
        ++reports;
        assets = reported;
    });
    // Begun while the first run is still going: the call is ignored and its block is dropped, not
    // queued, so ignored stays at 0.
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>&, const QList<VTLError>&) { ++ignored; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return reports > 0; }, 30000));
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(ignored, 0);
    ASSERT_EQ(assets.size(), 1);
    EXPECT_TRUE(collection->allAssets().isEmpty());

    // Once reported, it can run again.
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>&, const QList<VTLError>&) { ++reports; });
    // Waits for exactly 2, the first run's report and this one's.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return reports == 2; }, 30000));
}

// A large report adds its assets in slices, the main loop turning between them, and the whole
// import still undoes as one step; the report comes once, after the last asset was added. An edit
// the user makes between two slices is a step of its own.
TEST_F(VTLAssetImportTest, AReportInSlicesLetsTheMainLoopTurnAndUndoesAsOneStep)
{
    VTLContentTest::endEventLoopIteration();
    project->changeStream()->removeAllActions();
    VTLChangeStream::setCurrentChangeStreamProvider([&] { return project->changeStream(); });
    // The slice length is a setting of the class, not of one task, so it must be put to 6 ms again
    // for the tests that follow, even when an ASSERT leaves this one early.
    const std::shared_ptr<void> reset(nullptr, [](void*) {
        VTLChangeStream::setCurrentChangeStreamProvider({});
        VTLAssetBulkImportTask::setReportSliceNanoseconds(6'000'000);
    });
    VTLAssetBulkImportTask::setReportSliceNanoseconds(0);  // one asset per slice

    BulkReport report;
    int assetsWhenReported = -1;
    QSet<int> countsSeenBetweenTurns;
    QTimer ticker;
    // With an interval of 0 the timer fires whenever the loop has dealt with its pending events,
    // which lets it look at the collection between two slices.
    ticker.setInterval(0);
    VTLTextAssetPtr edit;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const int count = int(collection->allAssets().size());
        countsSeenBetweenTurns.insert(count);
        // At 2 of the 4 pictures the import is half added. The check of edit keeps this to one
        // text, whatever counts later turns see.
        if (count == 2 && !edit)
            edit = addText(project, QStringLiteral("Typed while the import ran"));
    });
    ticker.start();
    const auto task = VTLAssetBulkImportTask::create(manager, urls({jpeg("a.jpg"), jpeg("b.jpg"), jpeg("c.jpg"), jpeg("d.jpg")}));
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
        ++report.count;
        report.assets = assets;
        report.errors = errors;
        // Taken inside the block, since a count read after the wait could not show that the last
        // asset was there before the report.
        assetsWhenReported = int(collection->allAssets().size());
    });
    // The main loop waits between events as the program's does (it commits steps then).
    {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (report.count > 0)
                loop.quit();
        });
        check.start(2);
        // Ends the loop after 30 seconds if no report comes, so the ASSERT on the count fails
        // instead of the test hanging. The loop is the timer's context object, so leaving the
        // scope cancels it.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_EQ(report.count, 1);
    ticker.stop();
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.assets.size(), 4);
    EXPECT_TRUE(report.errors.isEmpty());
    // The loop turned while the import was half added, and the edit was made then.
    ASSERT_TRUE(edit);
    // The 4 pictures and the text typed meanwhile.
    EXPECT_EQ(assetsWhenReported, 5);

    // The import is one step and the text another. Although the text was added midway, the import
    // lies on top: the first undo takes away the 4 pictures on both sides of it and leaves 1
    // asset, the second takes the text.
    ASSERT_EQ(project->changeStream()->undoCount(), 2);
    project->changeStream()->undo();
    VTLContentTest::endEventLoopIteration();
    ASSERT_EQ(collection->allAssets().size(), 1);
    EXPECT_EQ(collection->allAssets().constFirst(), edit);
    project->changeStream()->undo();
    VTLContentTest::endEventLoopIteration();
    EXPECT_TRUE(collection->allAssets().isEmpty());
    project->changeStream()->redo();
    project->changeStream()->redo();
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(collection->allAssets().size(), 5);
}

TEST_F(VTLAssetImportTest, FilesNoAssetNamesLeaveThePackageAtTheNextSaveAndARunningImportKeepsItsFile)
{
    BulkReport imported;
    begin({png("kept.png"), font("kept.ttf", "VtlAssetUnnamedFilesSans")}, imported);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return imported.count > 0; }, 30000));
    ASSERT_EQ(imported.assets.size(), 2);
    const VTLTextAssetPtr text = addText(project, QStringLiteral("A text of its own"));
    ASSERT_TRUE(text);
    const QString package = dir.filePath(QStringLiteral("unnamed.vantoloproject"));
    ASSERT_TRUE(saveAs(project, package));
    // Gives the paths relative to the document and sorted, so the lists of two documents opened at
    // different places can be compared directly.
    const auto namedFilesOf = [](const VTLDocumentPtr& document) {
        QStringList relative;
        for (const VTLAssetPtr& asset : collectionOf(document)->allAssets())
            for (const QUrl& url : asset->associatedFileURLsForKeys())
                relative << document->activeDocumentRelativePathForURL(url);
        relative.sort();
        return relative;
    };
    const QStringList named = namedFilesOf(project);
    ASSERT_GE(named.size(), 5);  // two images, a font, the text's two files
    controller.closeDocument(project);
    // The fixture's members are let go along with the document. Until collection and manager are
    // set anew below, begin() must not be used, as it goes through the manager of the closed
    // project.
    project.reset();
    collection.reset();

    // What saves killed during imports leave: files of assets that never joined the collection,
    // and a copy's part written aside.
    const QStringList orphans{QStringLiteral("assets/images/working/0F1E2D3C-orphan.png"),
                              QStringLiteral("assets/images/original/0F1E2D3C-orphan.png"),
                              QStringLiteral("assets/images/original/0F1E2D3C-other.png.part-1234"),
                              QStringLiteral("assets/fonts/0F1E2D3C-orphan.ttf"),
                              QStringLiteral("assets/text/0F1E2D3C-orphan/text-content.txt")};
    // Written into the package while it is closed, so the next open finds them there like files
    // left from earlier.
    for (const QString& orphan : orphans)
        ASSERT_TRUE(VTLTest::writeFile(package + QLatin1Char('/') + orphan, QByteArray(4096, 'x'))) << orphan.toStdString();

    VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    auto reopenedCollection = collectionOf(reopened);
    ASSERT_TRUE(reopenedCollection);

    // An import under way (its asset not in the collection yet) keeps the file it wrote: nothing of
    // the asset folders is taken away from the working copy during that save, but the save carries
    // only the files assets name.
    const QString running = QStringLiteral("assets/images/original/0F1E2D3C-running.png");
    // Marks an import as under way until the matching finishPreparationOfAssetsImport(); the save
    // in between has to respect that.
    reopenedCollection->prepareForImportOfAssets();
    // Goes into the working copy and not into the package, as the file of a running import would.
    ASSERT_TRUE(VTLTest::writeFile(workingCopyFile(reopened, running), QByteArray(2048, 'r')));
    ASSERT_TRUE(save(reopened, package));
    for (const QString& orphan : orphans + QStringList{running}) {
        EXPECT_FALSE(QFileInfo::exists(package + QLatin1Char('/') + orphan)) << orphan.toStdString();
        EXPECT_TRUE(QFileInfo::exists(workingCopyFile(reopened, orphan))) << orphan.toStdString();
    }
    // QFileInfo gives size 0 for a file that does not exist, so this one check catches both a lost
    // file and an empty one.
    for (const QString& file : named)
        EXPECT_GT(QFileInfo(package + QLatin1Char('/') + file).size(), 0) << file.toStdString();
    // Ends the import marked above. Left open, it would keep the last save of this test from
    // clearing the working copy.
    reopenedCollection->finishPreparationOfAssetsImport();

    // A real import begun right before a save: its asset's files reach the package with it.
    manager = std::make_shared<VTLAssetImportingManager>(reopenedCollection);
    collection = reopenedCollection;
    BulkReport late;
    begin({jpeg("late.jpg")}, late);
    // The loop has not been given a turn since the import began, and the report is awaited only
    // after the save has returned.
    ASSERT_TRUE(save(reopened, package));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return late.count > 0; }, 30000));
    VTLContentTest::endEventLoopIteration();
    ASSERT_EQ(late.assets.size(), 1);

    // The next save with no import running: the files no asset names leave the package (and the
    // working copy, for the trash); every named file stays.
    ASSERT_TRUE(save(reopened, package));
    for (const QString& orphan : orphans + QStringList{running}) {
        EXPECT_FALSE(QFileInfo::exists(package + QLatin1Char('/') + orphan)) << orphan.toStdString();
        EXPECT_FALSE(QFileInfo::exists(workingCopyFile(reopened, orphan))) << orphan.toStdString();
    }
    // The text asset's own folder must go too, not just the file inside it.
    EXPECT_FALSE(QFileInfo::exists(package + QStringLiteral("/assets/text/0F1E2D3C-orphan")));
    // Set aside in the working copy's trash, where a removal puts an asset's files; not destroyed.
    const QStringList kept = tree(reopened->activeDocumentURL().toLocalFile() + QStringLiteral("/_trash")).keys();
    // The orphan keeps its relative path below the trash's asset-associated folder, and exactly
    // one copy of it is there.
    EXPECT_EQ(kept.filter(QStringLiteral("/asset-associated/") + orphans.first()).size(), 1);
    const QStringList namedNow = namedFilesOf(reopened);
    EXPECT_EQ(namedNow.size(), named.size() + 2);  // the late import's two images
    for (const QString& file : namedNow)
        EXPECT_GT(QFileInfo(package + QLatin1Char('/') + file).size(), 0) << file.toStdString();
    controller.closeDocument(reopened);
    reopened.reset();
    reopenedCollection.reset();
    collection.reset();
    // The manager was built on the reopened collection, so it is let go with it before the package
    // is opened once more.
    manager.reset();

    // The package reopens whole, with every asset's files.
    const VTLDocumentPtr again = open(package);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->loadingErrorCollection()->errors().isEmpty());
    EXPECT_FALSE(again->savesOnlyToNewPackage());
    EXPECT_EQ(namedFilesOf(again), namedNow);
    for (const QString& file : namedNow)
        EXPECT_GT(QFileInfo(workingCopyFile(again, file)).size(), 0) << file.toStdString();
}

TEST_F(VTLAssetImportTest, SettingAsideFilesNoAssetNamesNeverReachesThroughALinkOutOfTheWorkingCopy)
{
    const QString package = dir.filePath(QStringLiteral("linked.vantoloproject"));
    ASSERT_TRUE(saveAs(project, package));
    // A folder above the image folders of the working copy that is a link to a folder elsewhere,
    // with a file no asset names.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    // Seen through the link made below, this file would appear as
    // assets/images/working/victim.png, just where a picture no asset names would be looked for.
    const QString victim = outside + QStringLiteral("/working/victim.png");
    ASSERT_TRUE(VTLTest::writeFile(victim, QByteArray(512, 'v')));
    const QString images = workingCopyFile(project, QStringLiteral("assets/images"));
    QDir().mkpath(QFileInfo(images).absolutePath());
    // A link cannot be created under a name that exists, so the real folder has to go first; its
    // parent is made in case it is not there yet. The ASSERT on the link catches a failure of
    // either step.
    QDir(images).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, images));
    // The result is the number of files set aside. Following the link would have found the outside
    // file and given 1.
    EXPECT_EQ(collection->setAsideFilesNoAssetNames(), 0);
    save(project, package);  // the save may refuse the link; the file outside stays either way
    EXPECT_EQ(bytes(victim), QByteArray(512, 'v'));
}
