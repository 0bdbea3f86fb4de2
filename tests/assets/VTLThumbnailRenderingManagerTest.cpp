// The thumbnail manager's rules, through a manager whose render step draws a counted picture.
#include "assets/VTLThumbnailRenderingManager.h"

#include "common/VTLTestSupport.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "graphics/VTLImageLimits.h"
#include "assets/VTLThumbnailRenderer.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLUserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>

namespace {

// Replaces only the drawing step of the manager, so that caching, collating, files and
// notifications are the real ones. The picture is finished inside the call, and the number of
// drawings tells whether an answer came from a cache.
class CountingManager : public VTLThumbnailRenderingManager
{
public:
    // Atomic, as the drawing need not happen on the thread on which a test reads the number.
    std::atomic<int> renderings{0};
    void renderObject(const VTLModelObjectPtr&, const QString&, const QVariantMap&, RenderFinishBlock finish) override
    {
        // The number is also the colour: the first drawing has hue 47, the second 94, the eighth
        // 376 - 360 = 16. Since 47 and 360 have no common factor, a hue comes back only after 360
        // drawings.
        const int number = ++renderings;
        QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
        // Each rendering its own colour, so that a picture tells which rendering made it.
        image.fill(QColor::fromHsv((number * 47) % 360, 200, 200));
        finish(image);
    }
};

// Draws when the test says so: its object may change meanwhile.
class HeldManager : public CountingManager
{
public:
    // Guards held, which the manager sets and the test takes, possibly on different threads.
    std::mutex lock;
    // Room for one drawing: a second request that reaches renderObject() before draw() would
    // replace the first, which would then never be finished. The tests therefore call
    // waitForDrawing() and draw() in turn.
    std::function<void()> held;
    void renderObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options, RenderFinishBlock finish) override
    {
        std::lock_guard guard(lock);
        // Keeps copies of the arguments, as the call is over long before the drawing happens. The
        // base class is named outright, so that the drawing is counted there and does not come
        // back to this override.
        held = [this, object, identifier, options, finish] { CountingManager::renderObject(object, identifier, options, finish); };
    }
    bool waitForDrawing() { return VTLTest::waitUntil([&] { std::lock_guard guard(lock); return bool(held); }, 10000); }
    // Needs a waitForDrawing() that has succeeded. Without a held drawing the function is empty,
    // and calling it throws std::bad_function_call.
    void draw()
    {
        std::function<void()> drawing;
        {
            // The lock covers only the taking. The drawing runs after it is released, because its
            // finish block goes back into the manager, and a renderObject() reached from there
            // would wait for this same mutex forever.
            std::lock_guard guard(lock);
            drawing = std::exchange(held, nullptr);
        }
        drawing();
    }
};

struct Answer
{
    QImage image;
    // The number of requests that one pending task stands for. It is 0 when there was no such
    // task: for a picture from memory, and for a drawing asked for with timeout 0 and no collation
    // key.
    quint64 count = 0;
};

class VTLThumbnailManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLAssetsRegister();
        ASSERT_TRUE(dir.isValid());
        // One object serves for all requests, since the identifier and not the object names the
        // cache entry. The cases keep apart by using identifiers of their own.
        object = VTLModelObject::create<VTLTextAsset>();
        savedObserver = VTLNotificationCenter::defaultCenter().addObserver(VTLThumbnailWasSavedToDiskNotification, nullptr,
                                                                           [this](const VTLNotification&) { ++saved; });
        renderedObserver = VTLNotificationCenter::defaultCenter().addObserver(
            VTLThumbnailWasRenderedNotification, nullptr, [this](const VTLNotification& notification) {
                // The notification may be posted on a worker, while the test reads the list on its
                // own thread.
                std::lock_guard lock(mutex);
                renderedCounts << notification.userInfo.value(VTLThumbnailWasRenderedNotificationCollationCountKey).toULongLong();
            });
    }
    // A new manager has nothing in memory but shares the folder with the earlier ones. What it
    // knows without drawing therefore comes from disk.
    std::shared_ptr<CountingManager> makeManager()
    {
        auto manager = std::make_shared<CountingManager>();
        manager->setCacheDirectoryURL(QUrl::fromLocalFile(cache()));
        return manager;
    }
    // Only a path: the folder does not exist until a manager writes there. Cases that put a file
    // into it first make it themselves.
    QString cache() const { return dir.filePath("project/cache/page-rendering"); }
    // Asks and collects the answers (on whichever thread they come).
    void fetch(const std::shared_ptr<CountingManager>& manager, const QString& identifier, const QVariantMap& options = {},
               double timeout = 0, const QString& collated = QString())
    {
        // A cached picture is answered inside this call, so the block may run before fetch()
        // returns. A caller must not hold the mutex when it calls fetch(), or the block would wait
        // for it forever.
        manager->fetchThumbnailForObject(object, identifier, options, timeout, collated, [this](const QImage& image, quint64 count) {
            std::lock_guard lock(mutex);
            answers.push_back({image, count});
        });
    }
    size_t answerCount()
    {
        std::lock_guard lock(mutex);
        return answers.size();
    }
    // Is content with more answers than asked for. A case that allows no surplus looks at the
    // exact number afterwards.
    bool waitForAnswers(size_t count) { return VTLTest::waitUntil([&] { return answerCount() >= count; }, 10000); }
    // The file is written after the answer has been given, so an answer alone does not mean that
    // it is there.
    bool waitForFile(const QString& identifier)
    {
        return VTLTest::waitUntil([&] { return QFile::exists(QDir(cache()).filePath(identifier + ".jpg")); }, 10000);
    }

    QTemporaryDir dir;
    VTLModelObjectPtr object;
    std::mutex mutex;
    std::vector<Answer> answers;
    QList<quint64> renderedCounts;
    std::atomic<int> saved{0};
    // Declared last and so destroyed first, while the counters and the mutex that their blocks use
    // still exist.
    VTLObserverToken savedObserver, renderedObserver;
};

} // namespace

TEST_F(VTLThumbnailManagerTest, RequestsAreAnsweredFromMemoryDiskOrOneRenderingAsTheRulesSay)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    // A failed ASSERT inside a case returns from its lambda only, so the cases after it still run.
    // Their order matters little, as the answers and counts are cleared before each one.
    const std::vector<Case> cases = {
        {"a cached image answers at once with count 0; forceRendering renders anew and replaces it",
         [&] {
             auto manager = makeManager();
             fetch(manager, "p1");
             ASSERT_TRUE(waitForAnswers(1));
             EXPECT_EQ(answers[0].count, 0u);
             fetch(manager, "p1");
             // Synchronous: no wait.
             ASSERT_EQ(answerCount(), 2u);
             EXPECT_EQ(answers[1].count, 0u);
             EXPECT_EQ(answers[1].image, answers[0].image);
             EXPECT_EQ(manager->renderings.load(), 1);
             // Forcing goes past the cached picture but not past the cache: the new picture takes
             // the old one's place, which the last check of this case shows.
             fetch(manager, "p1", {{kVTLThumbnailRenderingManagerOptionForceRenderingKey, true}});
             ASSERT_TRUE(waitForAnswers(3));
             EXPECT_EQ(manager->renderings.load(), 2);
             EXPECT_NE(answers[2].image, answers[0].image);
             EXPECT_EQ(manager->cachedImageForIdentifier("p1"), answers[2].image);
         }},
        {"doNotCache keeps nothing, writes nothing, posts nothing",
         [&] {
             auto manager = makeManager();
             fetch(manager, "p2", {{kVTLThumbnailRenderingManagerDoNotCacheKey, true}});
             ASSERT_TRUE(waitForAnswers(1));
             EXPECT_FALSE(answers[0].image.isNull());
             EXPECT_TRUE(manager->cachedImageForIdentifier("p2").isNull());
             fetch(manager, "p2", {{kVTLThumbnailRenderingManagerDoNotCacheKey, true}});
             ASSERT_TRUE(waitForAnswers(2));
             // The second request draws again, because the first one left nothing to answer from.
             EXPECT_EQ(manager->renderings.load(), 2);
             EXPECT_FALSE(QFile::exists(QDir(cache()).filePath("p2.jpg")));
             EXPECT_TRUE(renderedCounts.isEmpty());
             EXPECT_EQ(saved.load(), 0);
         }},
        {"three collated requests render once, the last one is called back with count 3",
         [&] {
             auto manager = makeManager();
             for (int i = 0; i < 3; ++i)
                 fetch(manager, "p3", {}, 0.3, "list");
             ASSERT_TRUE(waitForAnswers(1));
             // The two requests that were merged must stay silent, so there is a moment for a
             // surplus answer to show itself.
             QTest::qWait(50);
             EXPECT_EQ(answerCount(), 1u);
             EXPECT_EQ(answers[0].count, 3u);
             EXPECT_EQ(manager->renderings.load(), 1);
             // The notification is posted once for the one drawing and carries the same count as
             // the answer.
             EXPECT_EQ(renderedCounts, QList<quint64>{3});
         }},
        {"three uncollated requests are each called back with count 1",
         [&] {
             auto manager = makeManager();
             // No collation key, so the requests are not merged even though they share the
             // identifier. Forcing keeps the first picture from answering the later ones out of
             // memory.
             for (int i = 0; i < 3; ++i)
                 fetch(manager, "p4", {{kVTLThumbnailRenderingManagerOptionForceRenderingKey, true}}, 0.3);
             ASSERT_TRUE(waitForAnswers(3));
             for (const Answer& answer : answers)
                 EXPECT_EQ(answer.count, 1u);
         }},
        {"timeout 0 joins the pending task and makes it fire at once",
         [&] {
             auto manager = makeManager();
             // Its 30 s are longer than the 10 s that waitForAnswers() allows, so an answer in
             // time can come only from the second request. That one joins the task, giving a count
             // of 1 + 1 = 2.
             fetch(manager, "p5", {}, 30, "list");
             fetch(manager, "p5", {}, 0, "list");
             // Well before the 30 s of the first request.
             ASSERT_TRUE(waitForAnswers(1));
             EXPECT_EQ(answers[0].count, 2u);
             EXPECT_EQ(manager->renderings.load(), 1);
         }},
        {"a new manager on the same folder answers from disk without rendering",
         [&] {
             auto first = makeManager();
             fetch(first, "p6");
             ASSERT_TRUE(waitForFile("p6"));
             // The announcement is awaited besides the file, so that the second manager does not
             // start reading while the first is still at work on it.
             ASSERT_TRUE(VTLTest::waitUntil([&] { return saved.load() >= 1; }, 10000));
             auto second = makeManager();
             fetch(second, "p6");
             ASSERT_TRUE(waitForAnswers(2));
             EXPECT_EQ(second->renderings.load(), 0);
             EXPECT_EQ(answers[1].image.size(), QSize(40, 30));
             // Taken into memory: the next answer is at once.
             EXPECT_FALSE(second->cachedImageForIdentifier("p6").isNull());
         }},
        {"a garbage or torn JPEG in the cache is rendered anew",
         [&] {
             QDir().mkpath(cache());
             QFile garbage(QDir(cache()).filePath("p7.jpg"));
             ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
             // It begins as a JPEG does and then breaks off. A look at the first bytes would
             // accept it; only decoding shows that there is no picture.
             garbage.write(QByteArray("\xff\xd8\xff\xe0 not a picture"));
             garbage.close();
             auto manager = makeManager();
             fetch(manager, "p7");
             ASSERT_TRUE(waitForAnswers(1));
             EXPECT_EQ(manager->renderings.load(), 1);
             EXPECT_EQ(answers[0].image.size(), QSize(40, 30));
         }},
        {"a pipe under a cached picture's name is rendered anew, never opened (it would block a worker)",
         [&] {
             QDir().mkpath(cache());
             // The pipe has no writer, so opening it for reading would block. A check for mere
             // existence is not enough here, since the name does exist.
             ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(cache()).filePath("p9.jpg")).constData(), 0600), 0);
             auto manager = makeManager();
             fetch(manager, "p9");
             ASSERT_TRUE(waitForAnswers(1));
             EXPECT_EQ(manager->renderings.load(), 1);
             EXPECT_EQ(answers[0].image.size(), QSize(40, 30));
         }},
        {"an identifier that is no single safe name stays in memory and writes nothing outside",
         [&] {
             // Lies where "../../decoy" with ".jpg" would lead from project/cache/page-rendering,
             // so a picture written under that identifier would replace this file.
             const QString decoy = dir.filePath("project/decoy.jpg");
             QDir().mkpath(dir.filePath("project"));
             QFile file(decoy);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("decoy");
             file.close();
             const QByteArray before = QCryptographicHash::hash("decoy", QCryptographicHash::Sha256);
             // Lists hidden files as well, so a leftover temporary file would be noticed. Sorted,
             // because the iterator promises no order and the two lists are compared as they
             // stand.
             const auto everyFile = [&] {
                 QStringList files;
                 QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                 while (it.hasNext())
                     files << it.next();
                 files.sort();
                 return files;
             };
             const QStringList filesBefore = everyFile();
             auto manager = makeManager();
             // An empty URL means that there is no place on disk for this identifier.
             EXPECT_TRUE(manager->cacheStorageURLForIdentifier("../../decoy").isEmpty());
             fetch(manager, "../../decoy");
             // Would stay inside the cache folder, but in a folder below it; a separator alone is
             // enough to keep the picture in memory only.
             fetch(manager, "sub/page");
             ASSERT_TRUE(waitForAnswers(2));
             QTest::qWait(100);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
             EXPECT_EQ(everyFile(), filesBefore);
             EXPECT_FALSE(manager->cachedImageForIdentifier("../../decoy").isNull());
             EXPECT_EQ(saved.load(), 0);
         }},
        {"invalidation forgets the memory entry and the file",
         [&] {
             auto manager = makeManager();
             fetch(manager, "p8");
             ASSERT_TRUE(waitForFile("p8"));
             // The file was waited for, so its absence below is the work of this call. It is gone
             // on return: the check does not wait.
             manager->invalidateCacheItemWithIdentifier("p8");
             EXPECT_TRUE(manager->cachedImageForIdentifier("p8").isNull());
             EXPECT_FALSE(QFile::exists(QDir(cache()).filePath("p8.jpg")));
         }},
        {"a picture whose object changed while it was drawn, or before its file landed, is neither kept nor announced",
         [&] {
             auto manager = std::make_shared<HeldManager>();
             manager->setCacheDirectoryURL(QUrl::fromLocalFile(cache()));
             fetch(manager, "p11");
             ASSERT_TRUE(manager->waitForDrawing());
             // Comes after the request and before the drawing, as when an object is edited while
             // its picture is being made.
             manager->invalidateCacheItemWithIdentifier("p11");
             manager->draw();
             ASSERT_TRUE(waitForAnswers(1));
             // The request is still answered, but with a null picture, so that nobody waits in
             // vain or shows the outdated one.
             EXPECT_TRUE(answers[0].image.isNull());
             EXPECT_TRUE(manager->cachedImageForIdentifier("p11").isNull());
             // The change's own request draws the page again, and that picture is kept.
             fetch(manager, "p11");
             ASSERT_TRUE(manager->waitForDrawing());
             manager->draw();
             ASSERT_TRUE(waitForAnswers(2));
             EXPECT_FALSE(answers[1].image.isNull());
             ASSERT_TRUE(waitForFile("p11"));
             // Two drawings were made and one was announced: the first, overtaken by the change,
             // posted nothing.
             EXPECT_EQ(renderedCounts.size(), 1);

             // The file of a picture is written on the manager's queue: held there by a block
             // ahead of it, it comes after an invalidation and must not land.
             auto queue = VTLManagedDispatchQueue::create(QString(), kVTLDispatchQueuePriorityDefault, false);
             // The manager gets a queue that the test can fill, so that the moment at which the
             // file is written is under its control.
             manager->setManagedQueue(queue);
             // Shared with the block, which may still be running when this case returns early.
             auto release = std::make_shared<std::promise<void>>();
             auto blocking = std::make_shared<std::atomic<bool>>(false);
             fetch(manager, "p12");
             ASSERT_TRUE(manager->waitForDrawing());
             // The wait ends after 10 s by itself, so a failed ASSERT further down does not leave
             // the queue's worker blocked for good.
             queue->enqueueBlock([blocking, released = release->get_future().share()](VTLManagedDispatchQueue&) {
                 *blocking = true;
                 released.wait_for(std::chrono::seconds(10));
             });
             // The block must already be running when the picture is drawn; only then does the
             // write surely line up behind it.
             ASSERT_TRUE(VTLTest::waitUntil([&] { return blocking->load(); }, 10000));
             const int savedBefore = saved.load();
             manager->draw();
             ASSERT_TRUE(waitForAnswers(3));
             // The answer has come and the write still waits behind the block. Only this order,
             // invalidating before the release, tests a file that is overtaken on its way to disk.
             manager->invalidateCacheItemWithIdentifier("p12");
             release->set_value();
             ASSERT_TRUE(VTLTest::waitUntil([&] { return saved.load() > savedBefore; }, 10000));
             EXPECT_FALSE(QFile::exists(QDir(cache()).filePath("p12.jpg")));
             // Hidden names ending in ".part" are checked too, so that a write given up halfway
             // leaves nothing behind.
             EXPECT_TRUE(QDir(cache()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty());
             manager->setManagedQueue(nullptr);
         }},
        {"cleaning the disk cache empties its folder",
         [&] {
             auto manager = makeManager();
             fetch(manager, "p10");
             ASSERT_TRUE(waitForFile("p10"));
             manager->cleanDiskCache();
             // The folder is emptied some time after the call, hence the wait, and hidden files
             // count as well.
             EXPECT_TRUE(VTLTest::waitUntil([&] { return QDir(cache()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 10000));
         }},
        {"a null object or an empty identifier is never called back",
         [&] {
             auto manager = makeManager();
             // Neither request may start a drawing or reach its block; a block that ran would
             // report the failure itself.
             manager->fetchThumbnailForObject(nullptr, "p9", [&](const QImage&, quint64) { ADD_FAILURE(); });
             manager->fetchThumbnailForObject(object, QString(), [&](const QImage&, quint64) { ADD_FAILURE(); });
             QTest::qWait(50);
             EXPECT_EQ(manager->renderings.load(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            answers.clear();
            renderedCounts.clear();
        }
        // Together with the clearing above this lets a case count from zero. The pause after the
        // run keeps a late save of one case from being counted in the next.
        saved = 0;
        c.run();
        // Writes of this case end before the next one counts.
        QTest::qWait(100);
    }
}

TEST_F(VTLThumbnailManagerTest, TheMemoryCacheSizeComesFromThePreferenceInMegabytesAndFallsBackToTheShippedDefault)
{
    // A settings file in the temporary folder, so that the test neither reads nor changes the
    // user's own settings.
    VTLUserDefaults::standardUserDefaults().useSettingsFile(dir.filePath("settings.ini"));
    const QString key = QStringLiteral("pageMemoryCacheSize");
    const quint64 shipped = quint64(VTLThumbnailShippedDefaultForKey(key)) * VTLThumbnailRenderingManager::kPreferenceUnitBytes;
    // Otherwise the comparisons below could be satisfied by a size of 0.
    ASSERT_GT(shipped, 0u);
    auto manager = std::make_shared<CountingManager>();
    manager->setCacheSizePreferenceKey(key);
    EXPECT_EQ(manager->memoryCacheSize(), shipped);
    // Zero, a negative number and a text that is no number all count as no setting, so a spoiled
    // preference cannot switch the memory cache off.
    for (const QVariant& value : {QVariant(0), QVariant(-5), QVariant(QStringLiteral("lots"))}) {
        VTLUserDefaults::standardUserDefaults().setObject(value, key);
        EXPECT_EQ(manager->memoryCacheSize(), shipped) << value.toString().toStdString();
    }
    // A change while the program runs applies at once.
    VTLUserDefaults::standardUserDefaults().setObject(12, key);
    EXPECT_EQ(manager->memoryCacheSize(), 12u * VTLThumbnailRenderingManager::kPreferenceUnitBytes);
    // Without a stored value the shipped default holds again, and the same manager follows without
    // being told.
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(key);
    EXPECT_EQ(manager->memoryCacheSize(), shipped);
}

TEST_F(VTLThumbnailManagerTest, RequestedSizesAreBoundedBeforeAnythingIsAllocated)
{
    // The limit of 1e12 for a side does not apply to sides of 1e9 and 5e8, so it is the limit on
    // the pixel count that has to cut down these 5e17 pixels. Both sides shrink by one factor,
    // which keeps the ratio of 2.
    const QSizeF huge = VTLThumbnailBoundedRenderingSize(QSizeF(1e9, 5e8), 1e12);
    EXPECT_LE(huge.width() * huge.height(), double(VTLImageMaximumPixelCount()));
    EXPECT_NEAR(huge.width() / huge.height(), 2.0, 0.01);
    // Here the longer side meets the limit: the factor is 4096 / 9000, and 3000 * 4096 / 9000 =
    // 4096 / 3, about 1365.3. The result is not rounded to whole pixels.
    EXPECT_EQ(VTLThumbnailBoundedRenderingSize(QSizeF(9000, 3000), 4096), QSizeF(4096, 4096.0 / 3));
    // An infinite or negative side cannot be scaled into range, so the answer is an empty size,
    // which callers have to expect.
    EXPECT_TRUE(VTLThumbnailBoundedRenderingSize(QSizeF(qInf(), 10), 4096).isEmpty());
    EXPECT_TRUE(VTLThumbnailBoundedRenderingSize(QSizeF(-1, 10), 4096).isEmpty());
}
