// The image box's export: release attributes and rule as exact strings (also for damaged
// viewports), the pixel window, the renderers on a fixture JPEG and the exported file extension.
#include "VTLContentDOMTestSupport.h"
#include "VTLContentImageTestSupport.h"

#include "model/VTLUUIDMap.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Checks what an image box writes when its page is exported: data attributes, a CSS rule, rendered
// images and their file type. Setup registers the classes and the export services, then places a
// 200 x 100 box in the project. The helpers build on that box in order: an asset is assigned with
// a centred half-size viewport, fullscreen settings are added where a test wants them, and the
// attributes or the rule are then read back. The expected numbers follow from that frame and that
// viewport.
struct ImageExportFixture : ::testing::Test
{
    ExportServices exportServices;
    Services services;
    Project project;
    VTLContentImageBox::Ptr box;
    QTemporaryDir temporary;

    void SetUp() override
    {
        registerImageClasses();
        VTLHTMLExportServices::registerServices(&exportServices);
        services.add(project);
        box = project.place<VTLContentImageBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 100));
        ASSERT_TRUE(temporary.isValid());
    }
    // The registered pointer is to a member of the fixture, so it is cleared before the fixture
    // goes; otherwise the registry would keep pointing to a destroyed object.
    void TearDown() override { VTLHTMLExportServices::registerServices(nullptr); }

    // The viewport is set after the assignment, because assigning a new asset computes a covering
    // viewport of its own. With (0.25, 0.25, 0.5, 0.5) the 200 x 100 box shows half of the image
    // in each direction, so the whole image measures 400 x 200 at the inline scale.
    std::shared_ptr<PictureAsset> assign(const QUrl& url = {}, const QSizeF& size = QSizeF(400, 200))
    {
        auto asset = addPicture(*project.library, size, size, url);
        box->assignAsset(asset);
        box->setViewport(QRectF(0.25, 0.25, 0.5, 0.5));
        return asset;
    }
    void fullscreen(const QRectF& viewport)
    {
        // Pinch zoom goes on together with fullscreen, since the model ties the two: switching
        // pinch zoom off clears the fullscreen flag.
        box->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
        box->setValue(kVTLInspectorPropertiesFullscreenImageKey, true);
        box->setValue(kVTLInspectorPropertiesFullscreenViewportKey, viewport);
    }
    QMap<QString, QString> releaseAttributes(const QVariantMap& more = {}) const
    {
        // The map drops the order of the attributes. Looking up a name that was not written gives
        // a null string, which compares equal to the "" that the cases use for an absent
        // attribute.
        QMap<QString, QString> map;
        for (const auto& [name, value] : box->extraHtmlAttributesForReleaseWithAttributes(attributes(3, more)))
            map.insert(name, value);
        return map;
    }
    QString releaseRule() const
    {
        const QList<VTLCSSRuleRef> rules = box->releaseCssRulesWithAttributes(attributes(3));
        // With no rule or several, the text carries the count, such as "<0 rules>", so a failing
        // comparison shows what went wrong.
        return rules.size() == 1 ? rules.first()->style : QStringLiteral("<%1 rules>").arg(rules.size());
    }
    QString fixtureCopy(const QString& name)
    {
        const QString path = temporary.filePath(name);
        QFile::copy(VTLTest::fixturePath(QStringLiteral("content/quadrants.jpg")), path);
        return path;
    }
};

// A colour within a JPEG's tolerance.
bool near(QRgb a, QRgb b)
{
    // Channels are compared separately and alpha is ignored; a difference of 39 still passes, 40
    // does not.
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 && std::abs(qBlue(a) - qBlue(b)) < 40;
}

} // namespace

TEST_F(ImageExportFixture, ReleaseAttributesAndRule)
{
    const QString zero15 = QStringLiteral("0.000000000000000");
    struct Case
    {
        const char* name;
        std::function<void(ImageExportFixture&)> setUp;
        QMap<QString, QString> expected;  // the attributes checked ("" = absent)
        QString rule;                     // the release rule's declarations
    };
    // Without fullscreen the exported image is already cut to the visible part, so it fills the
    // 200 x 100 box from its origin although the viewport starts at 0.25.
    const QString plainRule = QStringLiteral("background-position: 0px 0px;background-size: 200px 100px;background-repeat: no-repeat;");
    const QList<Case> cases{
        {"no fullscreen", [](ImageExportFixture& f) { f.assign(); },
         {{"data-inlineOffsets", zero15 + "," + zero15},
          {"data-inlineSizes", "200.000000000000000,100.000000000000000"},
          {"data-fullscreenViewports", ""}},
         plainRule},
        {"fullscreen (0, 0, 1, 1)",
         [](ImageExportFixture& f) {
             // With fullscreen the inline image is the larger cut-off, here the whole image: 200 /
             // 0.5 by 100 / 0.5 gives 400 x 200, moved by -0.25 * 400 = -100 and -0.25 * 200 =
             // -50. The fullscreen viewport is written relative to the inline one: (0 - 0.25) /
             // 0.5 = -0.5 and 1 / 0.5 = 2.
             f.assign();
             f.fullscreen(QRectF(0, 0, 1, 1));
         },
         {{"data-fullscreenViewports", "-0.500000,-0.500000,2.000000,2.000000"},
          {"data-inlineOffsets", "-100.000000000000000,-50.000000000000000"},
          {"data-inlineSizes", "400.000000000000000,200.000000000000000"},
          {"data-fullscreenOffsets", zero15 + "," + zero15},
          {"data-fullscreenSizes", "1024.000000000000000,768.000000000000000"},
          {"data-fullscreenBackgroundColor", "rgba(255,255,255,1.00)"}},
         "background-position: -100px -50px;background-size: 400px 200px;background-repeat: no-repeat;"},
        {"no fullscreen colour",
         [](ImageExportFixture& f) {
             f.assign();
             f.fullscreen(QRectF(0, 0, 1, 1));
             // A null colour is written as "transparent" instead of leaving the attribute out.
             f.box->setValue(kVTLInspectorPropertiesFullscreenBackgroundColorKey, QString());
         },
         {{"data-fullscreenBackgroundColor", "transparent"}},
         {}},
        {"zero-sided fullscreen viewport counts as none",
         [](ImageExportFixture& f) {
             f.assign();
             f.fullscreen(QRectF(0.5, 0, 0, 1));
         },
         {{"data-fullscreenViewports", ""}, {"data-fullscreenUrls", ""}, {"data-inlineSizes", "200.000000000000000,100.000000000000000"}},
         plainRule},
        {"zero-sided inline viewport writes no image",
         [](ImageExportFixture& f) {
             f.assign();
             f.fullscreen(QRectF(0, 0, 1, 1));
             // This must follow the assignment, which sets a viewport itself. A height of 0 would
             // turn the image height into 100 / 0, so the image and its numbers are left out and
             // the rule keeps just its repeat declaration.
             f.box->setViewport(QRectF(0.25, 0.25, 0.5, 0));
         },
         {{"data-urls", ""}, {"data-inlineOffsets", ""}, {"data-fullscreenViewports", ""}},
         "background-repeat: no-repeat;"},
        {"default asset only", [](ImageExportFixture& f) { f.box->assignAsset(addPicture(*f.project.library, {400, 200}, {400, 200}, {}, true)); },
         {{"data-urls", ""}},
         "background-repeat: no-repeat;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new box per case keeps fullscreen settings and viewports of one case out of the next.
        box = project.place<VTLContentImageBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 100));
        c.setUp(*this);
        const QMap<QString, QString> written = releaseAttributes();
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(written.value(it.key()), it.value()) << qPrintable(it.key());
        // This looks at the attributes a case does not list too, so a division by a zero side
        // cannot slip through unnoticed.
        for (const QString& value : written)
            EXPECT_FALSE(value.contains(QLatin1String("inf")) || value.contains(QLatin1String("nan"))) << qPrintable(value);
        // A null rule means that the case does not check it. Where the expected text starts at the
        // position, the image declaration before it is cut off, because its path holds an
        // identifier that differs per box; otherwise the whole rule must match, so an unexpected
        // image would show.
        if (!c.rule.isNull()) {
            const QString rule = releaseRule();
            const int start = rule.indexOf(QLatin1String("background-position"));
            EXPECT_EQ(c.rule.startsWith(QLatin1String("background-position")) ? rule.mid(start) : rule, c.rule);
        }
    }

    // The image's path: "images/" without a folder attribute, the page, the asset slot's DOM id.
    box = project.place<VTLContentImageBox>();
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 100));
    assign();
    fullscreen(QRectF(0, 0, 1, 1));
    const QString slot = box->uniqueIdentifierForAssignedAsset(box->imageAsset());
    const QMap<QString, QString> written = releaseAttributes({{QLatin1String(kVTLWebkitContentPageIdentifierKey), QStringLiteral("page1")}});
    EXPECT_EQ(written.value(QStringLiteral("data-urls")), QStringLiteral("images/page1/%1.jpg").arg(slot));
    EXPECT_EQ(written.value(QStringLiteral("data-fullscreenUrls")), QStringLiteral("images/page1/fscreen_%1.jpg").arg(slot));
    // The rule is asked for without a page identifier, which leaves the page folder empty and
    // gives the double slash.
    EXPECT_EQ(releaseRule().section(QLatin1Char(';'), 0, 0), QStringLiteral("background-image: url('images//%1.jpg')").arg(slot));
    // A page identifier from a damaged file stays one folder below the images folder.
    const QMap<QString, QString> hostile = releaseAttributes({{QLatin1String(kVTLWebkitContentPageIdentifierKey), QStringLiteral("..")}});
    EXPECT_EQ(hostile.value(QStringLiteral("data-urls")), QStringLiteral("images/_/%1.jpg").arg(slot));
    // The reader puts the paths into url() values and splits lists at ':': a name can end neither.
    const QMap<QString, QString> quoted = releaseAttributes(
        {{QLatin1String(kVTLWebkitContentPageIdentifierKey), QStringLiteral("p:1') url(http://127.0.0.1/x\" y")}});
    for (const char* name : {"data-urls", "data-fullscreenUrls"}) {
        const QString path = quoted.value(QLatin1String(name));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^images/p%3A1%27%29%20url%28http%3A__127\\.0\\.0\\.1_x%22%20y/[A-Za-z0-9_.-]+\\.jpg$"))
                        .match(path).hasMatch()) << name << " " << path.toStdString();
    }

    // Release classes.
    EXPECT_EQ(box->extraCssClassesForReleaseWithAttributes(attributes(3)), (QStringList{"velk_imageBox", "pinchable"}));
    // This box never got an asset, which is what the empty class marks.
    auto empty = project.place<VTLContentImageBox>();
    EXPECT_EQ(empty->extraCssClassesForReleaseWithAttributes(attributes(3)), (QStringList{"velk_imageBox", "VTLEmpty"}));
}

TEST_F(ImageExportFixture, PixelsViewport)
{
    // The image starts 100 pixels into the 1024 wide page, which leaves 1024 - 100 = 924 pixels
    // for it; its height of 500 fits.
    EXPECT_EQ(VTLContentImageBox::pixelsViewport(QRectF(-0.1, 0, 1, 1), QSizeF(1000, 500), QSizeF(1024, 768)), QRectF(-100, 0, 924, 500));
    // From x = 500 the image has 500 pixels left, fewer than the page; from y = 1000 it has 1000
    // left, which the page cuts to 768.
    EXPECT_EQ(VTLContentImageBox::pixelsViewport(QRectF(0.5, 0.5, 1, 1), QSizeF(1000, 2000), QSizeF(1024, 768)), QRectF(500, 1000, 500, 768));
}

TEST_F(ImageExportFixture, RenderersCutTheVisiblePartAndScaleIt)
{
    const QString path = fixtureCopy(QStringLiteral("quadrants.jpg"));
    const QImage original(path);
    ASSERT_FALSE(original.isNull());
    const QUrl url = QUrl::fromLocalFile(path);
    // The asset's stated size need not be the file's pixel size, so expected colours are looked up
    // by unit coordinates.
    assign(url, QSizeF(400, 300));
    // The colour of the original at a unit point.
    auto at = [&](double x, double y) { return original.pixel(int(x * original.width()), int(y * original.height())); };

    // Plain: the visible rectangle (the right half of the box) at scale 2.
    const QImage plain = box->generateImageWithScale(2, box->viewport(), QRectF(100, 0, 100, 100), url);
    ASSERT_EQ(plain.size(), QSize(200, 200));
    // The box's right half shows viewport x 0.5 ... 0.75, y 0.25 ... 0.75 of the original.
    EXPECT_TRUE(near(plain.pixel(20, 20), at(0.525, 0.275)));
    // Column 180 of 200 lies nine tenths along the quarter shown: 0.5 + 0.9 * 0.25 = 0.725.
    EXPECT_TRUE(near(plain.pixel(180, 180), at(0.725, 0.725)));

    // Extended: the cut-off of a fullscreen viewport (0, 0, 1, 1) is the whole image at the inline scale.
    fullscreen(QRectF(0, 0, 1, 1));
    const QRectF cutOff = box->fullscreenCutOff();
    EXPECT_EQ(cutOff, QRectF(0, 0, 400, 200));
    // The cut-off is in box points, so scale 0.5 makes 400 x 200 into 200 x 100 pixels.
    const QImage extended = box->generateExtendedImageWithScale(0.5, box->viewport(), cutOff, url);
    ASSERT_EQ(extended.size(), QSize(200, 100));
    for (const QPointF unit : {QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.1, 0.9), QPointF(0.9, 0.9)})
        EXPECT_TRUE(near(extended.pixel(int(unit.x() * 200), int(unit.y() * 100)), at(unit.x(), unit.y())));

    // Fullscreen: the page-sized window of the image scaled so the fullscreen viewport (the left
    // half) fills a 200 x 150 page.
    const QImage full = box->generateFullscreenImageWithScale(1, QSizeF(200, 150), QRectF(0, 0, 0.5, 1), url);
    ASSERT_EQ(full.size(), QSize(200, 150));
    EXPECT_TRUE(near(full.pixel(20, 20), at(0.05, 0.1)));
    // Column 180 of 200 is 0.9 * 0.5 = 0.45 of the image, still in its left half, so the
    // right-hand colours must not appear here.
    EXPECT_TRUE(near(full.pixel(180, 130), at(0.45, 0.9)));

    // An output beyond the pixel limit is refused, not allocated.
    EXPECT_TRUE(box->generateImageWithScale(1e6, box->viewport(), QRectF(0, 0, 200, 100), url).isNull());
    // A side of 200 * 1e12 does not fit an int, so the limit has to hold before the size is
    // converted.
    EXPECT_TRUE(box->generateImageWithScale(1e12, box->viewport(), QRectF(0, 0, 200, 100), url).isNull());  // past int
    // Unreadable files give no image.
    EXPECT_TRUE(box->generateImageWithScale(1, box->viewport(), QRectF(0, 0, 200, 100), QUrl::fromLocalFile(temporary.filePath("none.jpg"))).isNull());
}

TEST_F(ImageExportFixture, ExportedFileExtension)
{
    QImage opaque(8, 8, QImage::Format_ARGB32);
    opaque.fill(QColor(10, 20, 30));
    QImage transparent = opaque;
    // A single clear pixel is enough to count as transparent when the file is decoded.
    transparent.setPixel(1, 1, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(opaque.save(temporary.filePath("opaque.png")));
    ASSERT_TRUE(transparent.save(temporary.filePath("transparent.png")));
    struct Case
    {
        QString file;
        int transparencyType;
        const char* extension;
    } const cases[]{
        {fixtureCopy(QStringLiteral("photo.jpg")), 2, "jpg"},          // JPEGs have no transparency
        {temporary.filePath("transparent.png"), 1, "jpg"},              // the asset says opaque
        {temporary.filePath("opaque.png"), 2, "png"},                    // the asset says transparent
        {temporary.filePath("opaque.png"), 0, "jpg"},                    // unknown: decoded
        {temporary.filePath("transparent.png"), 0, "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " " + std::to_string(c.transparencyType));
        box = project.place<VTLContentImageBox>();
        auto asset = assign(QUrl::fromLocalFile(c.file), QSizeF(8, 8));
        // The type is set after the assignment, so the box has to take it from the asset when the
        // extension is asked for.
        asset->transparency = c.transparencyType;
        EXPECT_EQ(box->pathExtensionForExportedImage(), QLatin1String(c.extension));
    }
}
