// Video URL recognition and id extraction as one table, and the preview fetches against a local
// server standing in for both services.
#include "common/VTLLoopbackFileServer.h"
#include "common/VTLTestSupport.h"

#include "content/VTLVideoURLs.h"

#include <QBuffer>
#include <QImage>
#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>

namespace {

// One row of the table. Where no id can be found in the string, the expected code is the whole
// input, because both extractors hand back unchanged what they cannot parse.
struct VideoURLCase {
    const char* string;
    // The rows expect 1 for youtube.com links, 2 for vimeo.com links and 3 for strings in which
    // neither host is recognised.
    unsigned type;
    const char* youtubeCode;
    const char* vimeoCode;
};

TEST(VTLVideoURLs, RecognitionAndIdsFollowTheTable)
{
    // Recognition and extraction are separate: the upper-case host gives type 3, yet its id is
    // still found. With both hosts in one string YouTube wins, even when Vimeo comes first. An
    // overlong id is cut, not refused: the 16 letters after v= come back as the first 12.
    const VideoURLCase cases[] = {
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ", 1, "dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ" },
        { "http://www.youtube.com/v/dQw4w9WgXcQ?fs=1", 1, "dQw4w9WgXcQ", "http://www.youtube.com/v/dQw4w9WgXcQ?fs=1" },
        { "dQw4w9WgXcQ", 3, "dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        { "https://vimeo.com/76979871", 2, "https://vimeo.com/76979871", "76979871" },
        { "https://vimeo.com/2019/76979871", 2, "https://vimeo.com/2019/76979871", "76979871" },
        { "https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ", 3, "dQw4w9WgXcQ", "https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ" },
        { "https://vimeo.com/ see https://youtube.com/x", 1, "https://vimeo.com/ see https://youtube.com/x", "https://vimeo.com/ see https://youtube.com/x" },
        { "https://youtube.com/watch?v=abcdefghijklmnop", 1, "abcdefghijkl", "https://youtube.com/watch?v=abcdefghijklmnop" },
        { "word", 3, "word", "word" },
    };
    for (const VideoURLCase& c : cases) {
        // A failed EXPECT does not stop the loop, so the trace is what tells which row it came
        // from.
        SCOPED_TRACE(c.string);
        EXPECT_EQ(VTLGetWidgetTypeFromVideoURL(QString::fromUtf8(c.string)), c.type);
        EXPECT_EQ(VTLGetVideoCodeYoutube(QString::fromUtf8(c.string)), QString::fromUtf8(c.youtubeCode));
        EXPECT_EQ(VTLGetVideoCodeVimeo(QString::fromUtf8(c.string)), QString::fromUtf8(c.vimeoCode));
    }
}

TEST(VTLVideoURLs, OnlyIdsOfTheServicesOwnFormAreValid)
{
    EXPECT_TRUE(VTLVideoCodeIsValidYoutube(QStringLiteral("dQw4w9WgXcQ")));
    // This string has 11 characters, as many as the valid id above, so a length check alone would
    // let it through.
    EXPECT_FALSE(VTLVideoCodeIsValidYoutube(QStringLiteral("../../etc/x")));
    EXPECT_FALSE(VTLVideoCodeIsValidYoutube(QStringLiteral("https://example.org/watch")));
    EXPECT_TRUE(VTLVideoCodeIsValidVimeo(QStringLiteral("12345")));
    // Four digits are too few and the eleven below too many, while five are enough.
    EXPECT_FALSE(VTLVideoCodeIsValidVimeo(QStringLiteral("1234")));
    EXPECT_FALSE(VTLVideoCodeIsValidVimeo(QStringLiteral("12345678901")));
}

// The side length doubles as a marker: tests serve images of different sizes and tell from the
// size which one arrived.
QByteArray pngOfColor(Qt::GlobalColor color, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The fetches block their thread, so they run on a worker while this thread serves.
QImage fetchInBackground(const std::function<QImage()>& fetch)
{
    QFuture<QImage> future = QtConcurrent::run(fetch);
    // This wait has to come before result(), which blocks the calling thread and would keep it
    // from serving the request the worker is waiting for.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return future.isFinished(); }, 10000));
    return future.result();
}

struct VideoThumbnailFixture : ::testing::Test
{
    VTLLoopbackFileServer server;
    // Initialised when the fixture is constructed, so it holds the configuration from before SetUp
    // replaces it.
    VTLVideoServicesConfiguration saved = VTLVideoServicesCurrentConfiguration();

    void SetUp() override
    {
        VTLVideoServicesConfiguration configuration;
        configuration.youtubeThumbnailEndpoint = server.url();
        configuration.vimeoDescriptionEndpoint = server.url();
        configuration.vimeoThumbnailHost = server.host();
        VTLVideoServicesSetConfiguration(configuration);
    }
    void TearDown() override { VTLVideoServicesSetConfiguration(saved); }
};

TEST_F(VideoThumbnailFixture, AMissingHighQualityYoutubeImageFallsBackToTheDefaultOne)
{
    // Only default.jpg is served, so the request for hqdefault.jpg fails and the 6x6 result can
    // only come from the second request.
    server.serve(QStringLiteral("/vi/dQw4w9WgXcQ/default.jpg"), pngOfColor(Qt::red, 6), "image/png");
    const QImage image = fetchInBackground([] { return VTLFetchVideoThumbnailYoutube(QStringLiteral("dQw4w9WgXcQ")); });
    EXPECT_EQ(image.size(), QSize(6, 6));
    EXPECT_EQ(server.log(), QStringList({ QStringLiteral("/vi/dQw4w9WgXcQ/hqdefault.jpg"), QStringLiteral("/vi/dQw4w9WgXcQ/default.jpg") }));
}

TEST_F(VideoThumbnailFixture, AVimeoDescriptionYieldsItsLargeThumbnail)
{
    // The description must be an array whose object holds an absolute image address, here on the
    // same server, so one fetch makes two requests in this order.
    server.serve(QStringLiteral("/api/v2/video/76979871.json"),
                 "[{\"id\":76979871,\"thumbnail_large\":\"" + server.url(QStringLiteral("/thumb/large.png")).toString().toUtf8() + "\"}]",
                 "application/json");
    server.serve(QStringLiteral("/thumb/large.png"), pngOfColor(Qt::green, 8), "image/png");
    const QImage image = fetchInBackground([] { return VTLFetchVideoThumbnailVimeo(QStringLiteral("76979871")); });
    EXPECT_EQ(image.size(), QSize(8, 8));
    EXPECT_EQ(server.log(), QStringList({ QStringLiteral("/api/v2/video/76979871.json"), QStringLiteral("/thumb/large.png") }));
}

TEST_F(VideoThumbnailFixture, DamagedOrHostileDescriptionsGiveNoPreview)
{
    // Same port and path as the good address, so only the host name gives a reason to refuse it.
    const QByteArray otherHost = "[{\"thumbnail_large\":\"http://localhost:"
        + QByteArray::number(server.url().port()) + "/thumb/large.png\"}]";
    // The first entry has a usable address but lacks the enclosing array.
    const QByteArray descriptions[] = {
        "{\"thumbnail_large\":\"" + server.url(QStringLiteral("/thumb/large.png")).toString().toUtf8() + "\"}",
        "[{\"thumbnail_large\":\"file:///etc/hostname\"}]",
        otherHost,
        "[]",
        "not json",
    };
    // The image is really available, so a null result cannot be put down to a missing file.
    server.serve(QStringLiteral("/thumb/large.png"), pngOfColor(Qt::green, 8), "image/png");
    for (const QByteArray& description : descriptions) {
        SCOPED_TRACE(description.constData());
        server.serve(QStringLiteral("/api/v2/video/12345.json"), description, "application/json");
        EXPECT_TRUE(fetchInBackground([] { return VTLFetchVideoThumbnailVimeo(QStringLiteral("12345")); }).isNull());
    }
    // One request per description and none for the image: each is rejected before its address is
    // followed. The 5 must match the number of descriptions.
    EXPECT_EQ(server.log(), QStringList(QVector<QString>(5, QStringLiteral("/api/v2/video/12345.json")).toList()));
}

TEST_F(VideoThumbnailFixture, AServerThatNeverAnswersTimesOutAndInvalidIdsAreNeverRequested)
{
    // Answered fetches keep the services' own time-out (a busy machine may serve them slowly);
    // this one is given a second.
    server.setSilent(true);
    // Starting from the current configuration keeps the local endpoints set by SetUp; TearDown
    // undoes the shorter time-out.
    VTLVideoServicesConfiguration configuration = VTLVideoServicesCurrentConfiguration();
    configuration.timeoutMs = 1000;
    VTLVideoServicesSetConfiguration(configuration);
    EXPECT_TRUE(fetchInBackground([] { return VTLFetchVideoThumbnailVimeo(QStringLiteral("12345")); }).isNull());
    EXPECT_TRUE(fetchInBackground([] { return VTLFetchVideoThumbnailYoutube(QStringLiteral("https://example.org/not-an-id")); }).isNull());
    EXPECT_TRUE(fetchInBackground([] { return VTLFetchVideoThumbnailVimeo(QString()); }).isNull());
    // The unanswered request is still logged, so a single entry proves that the malformed and the
    // empty id caused no traffic.
    EXPECT_EQ(server.log(), QStringList({ QStringLiteral("/api/v2/video/12345.json") }));
}

} // namespace
