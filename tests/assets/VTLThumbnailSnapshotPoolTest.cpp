// Thumbnail pages in the render helpers: hostile pages end at the deadline without a picture while
// the others render, and the main thread keeps its pace.
#include "assets/VTLThumbnailSnapshotPool.h"

#include "common/VTLTestSupport.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdio>

namespace {

struct PoolAnswer
{
    int calls = 0;
    QImage image;
};

VTLWebForeignContentPage poolPage(const QByteArray& html, const QSize& size = QSize(160, 120), double scale = 0.5)
{
    VTLWebForeignContentPage page;
    page.html = html;
    page.size = size;
    page.scale = scale;
    return page;
}

// "picture.png" of one colour in the folder.
bool writePoolPicture(const QTemporaryDir& folder, const QColor& colour)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    return folder.isValid() && picture.save(folder.filePath(QStringLiteral("picture.png")));
}

} // namespace

TEST(VTLThumbnailSnapshotPoolTest, HostilePagesEndWithoutAPictureWhileTheOthersRenderAndTheMainThreadKeepsItsPace)
{
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    VTLThumbnailSnapshotPool pool(3);
    const QList<QByteArray> pages{
        "<script>while (true) {}</script>",
        "<script>var a = []; while (true) a.push(new Array(100000).fill(1));</script>",
        // Reduced: a 320 x 240 page drawn at half size.
        "<body style='margin:0;background:#ff0000'><div style='width:160px;height:240px;background:#0000ff'></div></body>",
        "<body style='margin:0;background:#00ff00'></body>",
    };
    std::vector<PoolAnswer> answers(pages.size());
    for (int i = 0; i < pages.size(); ++i)
        pool.render(poolPage(pages[i]), [&answers, i](const QImage& image) {
            ++answers[i].calls;
            answers[i].image = image;
        });
    // A 16 ms timer on the main thread meanwhile: its longest gap.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start(16);
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        for (const PoolAnswer& answer : answers)
            if (!answer.calls)
                return false;
        return true;
    }, 60000));
    ticker.stop();
    EXPECT_TRUE(answers[0].image.isNull());
    EXPECT_TRUE(answers[1].image.isNull());
    ASSERT_EQ(answers[2].image.size(), QSize(160, 120));
    // Left half blue, right half red: the page was laid out at its own width, then reduced.
    EXPECT_EQ(QColor(answers[2].image.pixel(40, 60)), QColor(Qt::blue));
    EXPECT_EQ(QColor(answers[2].image.pixel(120, 60)), QColor(Qt::red));
    EXPECT_EQ(QColor(answers[3].image.pixel(10, 10)), QColor(Qt::green));
    // The gap is printed; the bound catches only a main thread that waited for a helper (seconds):
    // a machine running many programs delays timers by more than any goal.
    std::printf("longest main-thread gap: %lld ms\n", static_cast<long long>(longestGap));
    EXPECT_LT(longestGap, 3000);
    QTest::qWait(200);
    for (const PoolAnswer& answer : answers)
        EXPECT_EQ(answer.calls, 1);
}

TEST(VTLThumbnailSnapshotPoolTest, ThePoolsDeadlineAnswersOnceWithoutAPicture)
{
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    VTLThumbnailSnapshotPool pool(1);
    pool.setDeadlineMilliseconds(150);
    PoolAnswer looping, after;
    QElapsedTimer timer;
    timer.start();
    pool.render(poolPage("<script>while (true) {}</script>"), [&](const QImage& image) {
        ++looping.calls;
        looping.image = image;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return looping.calls > 0; }, 10000));
    EXPECT_TRUE(looping.image.isNull());
    // The helper's own deadline passes later: no second answer.
    QTest::qWait(3500);
    EXPECT_EQ(looping.calls, 1);
    // The slot is free again for the next page (which may meet a helper still starting).
    pool.setDeadlineMilliseconds(VTLThumbnailSnapshotPool::kDeadlineMilliseconds);
    pool.render(poolPage("<body style='background:#00ff00'></body>"), [&](const QImage& image) {
        ++after.calls;
        after.image = image;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return after.calls > 0; }, 30000));
    EXPECT_FALSE(after.image.isNull());
}

TEST(VTLThumbnailSnapshotPoolTest, PagesInTurnInOneHelperShowTheirOwnPicturesAndNothingOfTheOnesBefore)
{
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    QTemporaryDir folder;
    ASSERT_TRUE(writePoolPicture(folder, QColor(255, 0, 255)));
    const QUrl base = QUrl::fromLocalFile(folder.path() + QLatin1Char('/'));

    // One helper: every page after the first is loaded where the one before was drawn.
    VTLThumbnailSnapshotPool pool(1);
    struct Case
    {
        const char* name;
        QByteArray html;
        QSize size;
        QPoint probe;
        QColor expected;
    };
    const std::vector<Case> cases{
        // Drawn once its picture has loaded (a file of the page's folder), not before.
        {"picture", "<body style='margin:0;background:#ffffff'><img src='picture.png' style='width:320px;height:240px'></body>",
         QSize(160, 120), QPoint(80, 60), QColor(255, 0, 255)},
        // Smaller, with nothing of the page before.
        {"smaller", "<body style='margin:0;background:#00ff00'></body>", QSize(40, 30), QPoint(35, 25), QColor(0, 255, 0)},
        {"larger again", "<body style='margin:0;background:#0000ff'><p>text</p></body>", QSize(160, 120), QPoint(150, 110),
         QColor(0, 0, 255)},
    };
    std::vector<PoolAnswer> answers(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        VTLWebForeignContentPage page = poolPage(cases[i].html, cases[i].size);
        page.baseURL = base;
        page.readableRoots = QStringList{folder.path()};
        pool.render(page, [&answers, i](const QImage& image) {
            ++answers[i].calls;
            answers[i].image = image;
        });
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answers.back().calls > 0; }, 60000));
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(answers[i].image.size(), cases[i].size) << cases[i].name;
        EXPECT_EQ(QColor(answers[i].image.pixel(cases[i].probe)), cases[i].expected) << cases[i].name;
    }
    EXPECT_EQ(pool.pagesSentCount(), int(cases.size()));
}

TEST(VTLThumbnailSnapshotPoolTest, PreparedHelpersStartBeforeThePagesAndServeThemFromTheFoldersTheyWerePreparedFor)
{
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    QTemporaryDir folder;
    ASSERT_TRUE(writePoolPicture(folder, QColor(0, 255, 255)));

    VTLThumbnailSnapshotPool pool(2);
    pool.prepare({folder.path()});
    // Each helper gets one blank page once it has started; preparing again adds nothing.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return pool.warmUpPagesSentCount() == 2; }, 30000));
    EXPECT_EQ(pool.pagesSentCount(), 0);
    pool.prepare({folder.path()});

    VTLWebForeignContentPage page = poolPage("<body style='margin:0'><img src='picture.png' style='width:320px;height:240px'></body>");
    page.baseURL = QUrl::fromLocalFile(folder.path() + QLatin1Char('/'));
    page.readableRoots = QStringList{folder.path()};
    PoolAnswer answer;
    pool.render(page, [&](const QImage& image) {
        ++answer.calls;
        answer.image = image;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.calls > 0; }, 30000));
    ASSERT_EQ(answer.image.size(), QSize(160, 120));
    EXPECT_EQ(QColor(answer.image.pixel(80, 60)), QColor(0, 255, 255));
    QTest::qWait(100);
    EXPECT_EQ(pool.pagesSentCount(), 1);
    EXPECT_EQ(pool.warmUpPagesSentCount(), 2);
}
