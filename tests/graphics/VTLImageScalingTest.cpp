// Scaling and viewport extraction: the "imageProcessingMethod" dispatch, the sizes and rounding of
// each back end, the filter chains and the context pool of the Core Image back end.
#include "VTLImageTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLCIFilterChain.h"
#include "graphics/VTLCIOffscreenContext.h"
#include "graphics/VTLImageCI.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLImageVImage.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#include <vips/vector.h>
#pragma pop_macro("signals")

using namespace VTLImageTest;

namespace {

// Sets "imageProcessingMethod" for one test and puts the default back.
class ScalingTest : public ::testing::Test
{
protected:
    // The method is a stored default shared by the whole process, not an argument, so it stays in
    // force after the test body ends unless TearDown clears it.
    void useMethod(int m) { VTLImageDefaultsSetValueForKey(kVTLImageProcessingMethodKey, m); }
    void TearDown() override { VTLImageDefaultsSetValueForKey(kVTLImageProcessingMethodKey, QVariant()); }
};

QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Left half red, right half blue.
QImage halves(int w, int h)
{
    QImage image = filled(w, h, Qt::blue);
    // The painter is a temporary, destroyed at the end of this statement, so the fill is complete
    // before the image is returned. An odd width gives the extra column to blue.
    QPainter(&image).fillRect(0, 0, w / 2, h, Qt::red);
    return image;
}

// Back ends may return different pixel formats, so both sides are converted to one before the
// exact comparison. Two null images count as the same, which is why callers assert a size first.
bool sameImage(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST_F(ScalingTest, MethodZeroSendsEachCaseToTheRightResampler)
{
    useMethod(0);
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    // Two channels are ramps and the third, x * y, changes quickly from pixel to pixel, so
    // different resamplers are unlikely to produce identical output by accident.
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1000; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));

    // One side kept, the other shrinks: the area resampler of the IPP back end.
    const QImage area = VTLImageIPPScaleAndSharpen(image, 1000, 400, 0);
    // The expected picture comes from calling the back end directly. Its size is asserted first
    // because a refusal on both paths would otherwise compare equal as two null images.
    ASSERT_EQ(area.size(), QSize(1000, 400));
    EXPECT_TRUE(sameImage(VTLImageScaleAndSharpen(image, 1000, 400, 0), area));
    // Both sides shrink, or any grows: refused there, made by the high-quality resampler.
    for (QSize target : {QSize(500, 400), QSize(2000, 1600)}) {
        // 500 x 400 halves both sides and 2000 x 1600 doubles both. The null result proves that
        // the dispatcher cannot have taken its picture from this back end.
        EXPECT_TRUE(VTLImageIPPScaleAndSharpen(image, target.width(), target.height(), 0).isNull());
        const QImage hq = VTLImageVImageScaleAndSharpen(image, target.width(), target.height(), 0);
        ASSERT_EQ(hq.size(), target);
        EXPECT_TRUE(sameImage(VTLImageScaleAndSharpen(image, target.width(), target.height(), 0), hq));
    }
}

TEST_F(ScalingTest, OtherMethodsGiveNoImage)
{
    // Any value other than 0 and 1 would do here. Both public entry points have to answer with a
    // null image instead of falling back to one of the known methods.
    useMethod(2);
    const QImage image = filled(100, 80, Qt::red);
    EXPECT_TRUE(VTLImageScaleAndSharpen(image, 50, 40, 0).isNull());
    EXPECT_TRUE(VTLImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(0, 0, 1, 1), QRectF(0, 0, 50, 40),
                                                                       QRectF(0, 0, 50, 40))
                    .isNull());
}

TEST_F(ScalingTest, CoreImageSizesAreRoundedUpAndColoursKept)
{
    useMethod(1);
    const QImage image = filled(1000, 500, QColor(200, 100, 50));
    // The width tells rounding up from rounding to nearest: 333.2 becomes 334, where the nearest
    // integer is 333. The height, 166.6 to 167, would be the same either way.
    const QImage scaled = VTLImageScaleAndSharpen(image, 333.2, 166.6, 0);
    ASSERT_EQ(scaled.size(), QSize(334, 167));
    // Clamped edges: no dark or transparent border from the kernel.
    for (QPoint p : {QPoint(0, 0), QPoint(333, 166), QPoint(167, 83)})
        EXPECT_TRUE(near(scaled.pixel(p), qRgb(200, 100, 50), 2)) << p.x() << "," << p.y();

    // The frame is in points and the second argument is pixels per point, so 200 x 100 at scale 2
    // gives 400 x 200 pixels.
    const QImage viewport = VTLImageExtractContentsOfStandardizedViewportFromImage(
        image, 2, QRectF(0, 0, 1, 1), QRectF(0, 0, 200, 100), QRectF(0, 0, 200, 100));
    ASSERT_EQ(viewport.size(), QSize(400, 200));
    EXPECT_TRUE(near(viewport.pixel(0, 199), qRgb(200, 100, 50), 2));
    // The description is built from sizes alone, without rendering. Its fourth step carries the
    // scale: 200 points * 2 / 1000 source pixels = 0.4, and the height agrees with 100 * 2 / 500.
    const QVariantList chain = VTLImageCIViewportFilterDescription(QSizeF(1000, 500), 2, QRectF(0, 0, 1, 1), QRectF(0, 0, 200, 100));
    // Asserted, not expected, because the next line indexes into the list.
    ASSERT_EQ(chain.size(), 6);
    EXPECT_DOUBLE_EQ(chain[3].toMap().value("inputScale").toDouble(), 0.4);
}

TEST_F(ScalingTest, ViewportsFollowTheVisiblePart)
{
    // Both methods must meet the same expectations. The picture and the frame are both 2:1, so
    // keeping proportions and stretching give the same result here.
    for (int method : {0, 1}) {
        useMethod(method);
        const QImage image = halves(400, 200);
        // 400 x 200 into 100 x 50 is a reduction by 4, which puts the colour boundary at column
        // 50. The samples at columns 10 and 90 lie 40 pixels away from it, out of reach of the
        // blur at the edge.
        const QRectF frame(0, 0, 100, 50);
        const QImage whole = VTLImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(0, 0, 1, 1), frame, frame);
        ASSERT_EQ(whole.size(), QSize(100, 50)) << method;
        EXPECT_TRUE(near(whole.pixel(10, 25), qRgb(255, 0, 0), 3));
        EXPECT_TRUE(near(whole.pixel(90, 25), qRgb(0, 0, 255), 3));
        const QImage left = VTLImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(0, 0, 1, 1), frame,
                                                                                   QRectF(0, 0, 50, 50));
        // The output takes the size of the visible rectangle while the scale still follows the
        // frame. Column 45 therefore shows source column 180, which is red; squeezing the whole
        // picture into 50 pixels would put source column 360 there, which is blue.
        ASSERT_EQ(left.size(), QSize(50, 50)) << method;
        EXPECT_TRUE(near(left.pixel(45, 25), qRgb(255, 0, 0), 3)) << method;
    }
    // Viewports have their origin at the lower left: the lower half of a top-red image is blue.
    useMethod(0);
    QImage topRed = filled(100, 100, Qt::blue);
    QPainter(&topRed).fillRect(0, 0, 100, 50, Qt::red);
    // No scaling is involved: 100 x 50 source pixels go to 100 x 50. Read from a lower-left origin
    // the viewport covers image rows 50 to 99; from an upper-left origin it would cover the red
    // rows.
    const QImage lower = VTLImageExtractContentsOfStandardizedViewportFromImage(topRed, 1, QRectF(0, 0, 1, 0.5),
                                                                                QRectF(0, 0, 100, 50), QRectF(0, 0, 100, 50));
    EXPECT_TRUE(near(lower.pixel(50, 25), qRgb(0, 0, 255), 3));
}

TEST_F(ScalingTest, CoreImageKeepsProportionsWhereTheOthersStretch)
{
    // Top half red, bottom half blue, into a square frame.
    QImage image = filled(400, 200, Qt::blue);
    QPainter(&image).fillRect(0, 0, 400, 100, Qt::red);
    // A 2:1 picture in a square frame is what makes the two methods differ.
    const QRectF frame(0, 0, 100, 100);
    useMethod(1);
    const QImage kept = VTLImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(0, 0, 1, 1), frame, frame);
    useMethod(0);
    const QImage stretched = VTLImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(0, 0, 1, 1), frame, frame);
    ASSERT_EQ(kept.size(), QSize(100, 100));
    ASSERT_EQ(stretched.size(), QSize(100, 100));
    // Kept: the 100 x 50 picture sits at the bottom, the top edge repeated above it.
    EXPECT_TRUE(near(kept.pixel(50, 10), qRgb(255, 0, 0), 3));
    // Row 60 decides between the two behaviours. Kept, the scale is 100 / 400 = 0.25, the picture
    // fills rows 50 to 99 and row 60 shows source row 40, red. Stretched, the vertical factor is
    // 0.5 and row 60 shows source row 120, blue.
    EXPECT_TRUE(near(kept.pixel(50, 60), qRgb(255, 0, 0), 3));
    EXPECT_TRUE(near(kept.pixel(50, 90), qRgb(0, 0, 255), 3));
    EXPECT_TRUE(near(stretched.pixel(50, 60), qRgb(0, 0, 255), 3));
}

TEST(ImageIPPTest, ResizesSetUpOnManyThreadsAtOnceUseNoGeneratedCode)
{
    // libvips' generated vector code comes from liborc, whose code memory is handed out and freed
    // without its lock: twelve threads setting up small reductions at once crashed within seconds.
    VTLImageIPPInitialize();
    // Checked before any worker starts, since the setting belongs to the library as a whole and
    // not to one thread.
    EXPECT_FALSE(vips_vector_isenabled());
    // The workers only count mismatches, and the single expectation runs on the main thread after
    // the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([t, &wrong] {
            // Widths run from 40 to 51 and the colour differs too, so no two threads work on the
            // same source picture.
            QImage source(40 + t, 30, QImage::Format_ARGB32_Premultiplied);
            source.fill(qRgba(10 * t, 80, 160, 255));
            const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBuffer(source);
            // Target widths cycle through 11 to 17, so consecutive calls need a differently sized
            // reduction. The twelve threads make 12 * 150 = 1800 resizes in total.
            for (int i = 0; i < 150; ++i)
                if (VTLImageIPPResampleRegionLanczos(buffer, QRect(0, 0, 40 + t, 30), 11 + i % 7, 9).size() != QSize(11 + i % 7, 9))
                    ++wrong;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ImageIPPTest, OneFileLoadedReducedOnManyThreadsAtOnceGivesEachItsWholePicture)
{
    // Each load reads the file in order, once: loads of the same file at once must not share one.
    QTemporaryDir dir;
    // The directory is removed when dir goes out of scope, so the workers have to be joined before
    // the test returns.
    const QString path = dir.filePath(QStringLiteral("shared.png"));
    QImage picture(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    ASSERT_TRUE(picture.save(path, "PNG"));
    // One load on its own, before the threads exist, supplies the reference. 600 x 400 to 150 x
    // 100 is a reduction by 4 on both sides.
    const QImage expected = VTLImageIPPLoadSequentialPNGReducedToSize(QUrl::fromLocalFile(path), QSize(150, 100));
    ASSERT_EQ(expected.size(), QSize(150, 100));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads make 40 loads each, 320 in all. The comparison covers size and pixels,
            // so a null or partly filled picture counts as wrong as well.
            for (int i = 0; i < 40; ++i)
                if (VTLImageIPPLoadSequentialPNGReducedToSize(QUrl::fromLocalFile(path), QSize(150, 100)) != expected)
                    ++wrong;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ImageVImageTest, SizesAndClipping)
{
    const QImage image = halves(400, 200);
    // 202 and not 201: the frame's 100.4 points are rounded up to 101 before the scale of 2 is
    // applied. Scaling first would give 200.8, rounded up to 201.
    EXPECT_EQ(VTLImageVImageExtractContentsOfStandardizedViewportFromImage(image, 2, QRectF(0, 0, 1, 1), QRectF(0, 0, 100.4, 50)).size(),
              QSize(202, 100));
    // A target below one pixel still yields one pixel per side, not an empty image.
    EXPECT_EQ(VTLImageVImageScaleAndSharpen(image, 0.5, 0.5, 0).size(), QSize(1, 1));
    // The viewport overhangs the picture by a tenth of its width on the left and on the right. The
    // result keeps the full frame size instead of shrinking to the covered part.
    const QImage outside = VTLImageVImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(-0.1, 0, 1.2, 1),
                                                                                        QRectF(0, 0, 120, 60));
    EXPECT_EQ(outside.size(), QSize(120, 60));
    // This viewport begins at twice the picture's size, so it shares no pixel with it and there is
    // nothing to extract.
    EXPECT_TRUE(VTLImageVImageExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(2, 2, 1, 1), QRectF(0, 0, 10, 10)).isNull());
    // Half of 400 columns is 200, equal to the target width, while 200 rows shrink to 100. That is
    // the one-side-kept case which this back end accepts.
    EXPECT_EQ(VTLImageIPPExtractContentsOfStandardizedViewportFromImage(image, 1, QRectF(0, 0, 0.5, 1), QRectF(0, 0, 200, 100)).size(),
              QSize(200, 100));
}

TEST(ImageCropTest, SquareAndQuickCrops)
{
    // Red and green together encode x and blue encodes y, so each pixel has a unique colour and
    // one comparison pins down the exact source position.
    QImage image(300, 200, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 200; ++y)
            image.setPixel(x, y, qRgb(x % 256, x / 256, y));
    const QImage square = VTLImageExtractSquareImageFromImage(image);
    ASSERT_EQ(square.size(), QSize(200, 200));
    // The square is cut from the middle: (300 - 200) / 2 = 50 columns are dropped on each side,
    // leaving columns 50 to 249.
    EXPECT_EQ(square.pixel(0, 0), image.pixel(50, 0));
    EXPECT_EQ(square.pixel(199, 0), image.pixel(249, 0));
    // Quick crops take an upper-left origin.
    const QImage top = VTLImageQuickExtractContentsOfStandardizedViewportFromImage(image, QRectF(0, 0, 0.5, 0.25));
    // 0.5 * 300 = 150 and 0.25 * 200 = 50. The first pixel must be the image's own top-left one; a
    // lower-left origin would start at row 150.
    ASSERT_EQ(top.size(), QSize(150, 50));
    EXPECT_EQ(top.pixel(0, 0), image.pixel(0, 0));
    EXPECT_TRUE(VTLImageExtractSquareImageFromImage(QImage()).isNull());
}

TEST(ImageMultiRepresentationTest, DocumentsAreDrawnAtTheOutputSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("halves.pdf");
    writePDF(path, QSizeF(200, 100), [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 100, 100), Qt::red);
        p.fillRect(QRectF(100, 0, 100, 100), Qt::blue);
    });
    const VTLDrawableImage pdf = VTLDrawableImage::imageWithContentsOfURL(QUrl::fromLocalFile(path));
    ASSERT_TRUE(pdf.isPDF());
    // The right half of the page is 100 x 100 points, and the output is 50 points at scale 2, so
    // 100 x 100 pixels. Only blue can appear if the viewport picks the correct half.
    const QImage right = VTLImageExtractContentsOfStandardizedViewportFromMultiRepresentationImage(
        pdf, 2, QRectF(0.5, 0, 0.5, 1), QRectF(0, 0, 50, 50), QRectF(0, 0, 50, 50));
    ASSERT_EQ(right.size(), QSize(100, 100));
    EXPECT_TRUE(near(right.pixel(50, 50), qRgb(0, 0, 255), 10));
}

TEST(ImageFilterChainTest, BuildsAndEvaluatesDescriptions)
{
    const QImage image = halves(40, 20);
    // One step of a description is a map holding the filter's name beside its parameters. The map
    // is taken by value, so adding the name leaves the caller's copy alone.
    auto name = [](const char* n, QVariantMap m = {}) {
        m.insert(kVTLCIFilterChainFilterNameKey, QString::fromLatin1(n));
        return QVariant(m);
    };
    // An unknown filter and a nameless step are skipped.
    VTLCIFilterChain skipping({name("CINoSuchFilter"), QVariantMap{{"inputScale", 2}},
                               name("CICrop", {{"inputRectangle", QRectF(0, 0, 10, 10)}})});
    // Of the three steps only the crop survives, and its 10 x 10 result below shows that the chain
    // still runs past the skipped ones.
    EXPECT_EQ(skipping.count(), 1);
    skipping.setInputCIImage(VTLCIImage::imageWithCGImage(image));
    EXPECT_EQ(skipping.outputCGImage().size(), QSize(10, 10));

    // Moving the extent to the origin first makes the crop relative to the moved image.
    const VTLCIImage moved = VTLCIImage::imageWithCGImage(image).imageByApplyingTransform(QTransform::fromTranslate(100, 50));
    // The moved image occupies x 100 to 140, where a crop at 30 to 40 would miss it. After the
    // move back to the origin the same rectangle lies in the right, blue half.
    VTLCIFilterChain zero({name("vtlCIFilterZeroExtents"), name("CICrop", {{"inputRectangle", QRectF(30, 0, 10, 20)}})});
    zero.setInputCIImage(moved);
    const QImage cut = zero.outputCGImage();
    ASSERT_EQ(cut.size(), QSize(10, 20));
    EXPECT_TRUE(near(cut.pixel(5, 10), qRgb(0, 0, 255), 2));
    // The same kind of steps in the opposite order: the crop rectangle at the origin does not
    // touch the image, which still starts at (100, 50), and the chain's output is null.
    VTLCIFilterChain pseudoLast({name("CICrop", {{"inputRectangle", QRectF(0, 0, 5, 5)}}), name("vtlCIFilterZeroExtents")});
    pseudoLast.setInputCIImage(moved);
    EXPECT_TRUE(pseudoLast.outputCIImage().isNull());

    // A description's own "inputImage" never replaces the chain's input.
    VTLCIFilterChain ignoring({name("CICrop", {{"inputRectangle", QRectF(0, 0, 40, 20)},
                                               {"inputImage", QVariant::fromValue(VTLCIImage::imageWithColor(Qt::green))}})});
    // Red at (5, 5) is the left half of the chain's own input; green would mean that the
    // description's image had been used.
    ignoring.setInputCIImage(VTLCIImage::imageWithCGImage(image));
    EXPECT_TRUE(near(ignoring.outputCGImage().pixel(5, 5), qRgb(255, 0, 0), 2));
}

TEST(ImageFilterChainTest, OtherFiltersWork)
{
    const VTLCIImage red = VTLCIImage::imageWithCGImage(filled(20, 20, QColor(255, 0, 0)));
    // A filter's output is an image still to be evaluated; pixels can be read only after a context
    // has rendered it.
    auto render = [](const VTLCIImage& i) {
        return VTLCIOffscreenContext::contextWithColorSpace(QColorSpace())->CGImageByEvaluatingCIImage(i);
    };
    VTLCIFilterRef saturation = VTLCIFilter::filterWithName("CIColorControls");
    // Defaults go in before the explicit values, so that the value chosen by the test is the one
    // left in force.
    saturation->setDefaults();
    saturation->setValue(0.0, "inputSaturation");
    saturation->setValue(QVariant::fromValue(red), "inputImage");
    // With no saturation the three channels must be exactly equal. The grey level itself is left
    // open.
    const QRgb grey = render(saturation->outputImage()).pixel(10, 10);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));

    VTLCIFilterRef blur = VTLCIFilter::filterWithName("CIBoxBlur");
    blur->setDefaults();
    blur->setValue(2.0, "inputRadius");
    blur->setValue(QVariant::fromValue(red), "inputImage");
    const QImage blurred = render(blur->outputImage());
    // A radius of 2 lets the blur spread two pixels past each side: 20 + 2 * 2 = 24. At the rim
    // the box also averages transparent surroundings, so alpha drops below 255; in the centre it
    // sees opaque pixels alone.
    EXPECT_EQ(blurred.size(), QSize(24, 24));
    EXPECT_LT(qAlpha(blurred.pixel(0, 12)), 255);
    EXPECT_EQ(qAlpha(blurred.pixel(12, 12)), 255);

    VTLCIFilterRef out = VTLCIFilter::filterWithName("CISourceOutCompositing");
    out->setValue(QVariant::fromValue(red), "inputImage");
    out->setValue(QVariant::fromValue(VTLCIImage::imageWithCGImage(filled(10, 20, Qt::black))), "inputBackgroundImage");
    const QImage punched = render(out->outputImage());
    // Source-out keeps the source where the background is transparent. The background covers
    // columns 0 to 9, so column 5 is erased and column 15 stays opaque.
    EXPECT_EQ(qAlpha(punched.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(punched.pixel(15, 5)), 255);
    EXPECT_FALSE(VTLCIFilter::filterWithName("CINoSuchFilter"));
    // Nothing is returned to check; the call only has to complete.
    VTLCIFilterPreloaderPreloadFilterWithName("CIBoxBlur");
}

TEST(ImageOffscreenContextTest, PoolLendsAtMostTwelveContexts)
{
    VTLCIOffscreenContextCache& pool = VTLCIOffscreenContextCache::sharedCache();
    EXPECT_GE(pool.numberOfObjects(), 4);
    std::vector<VTLCIOffscreenContextRef> lent;
    // None of these twelve calls may block, since nothing is handed back until the loop is over.
    // With a lower limit the test would hang here.
    for (int i = 0; i < 12; ++i)
        lent.push_back(pool.deqeueObjectOrWait());
    std::atomic<bool> got{false};
    // The thirteenth request comes from another thread, because it is expected to wait and would
    // otherwise stop the test itself.
    std::thread waiter([&] {
        VTLCIOffscreenContextRef c = pool.deqeueObjectOrWait();
        got = true;
        pool.enqueueObject(c);
    });
    // Here the timeout is the wanted outcome: for 200 ms the waiter must not obtain a context.
    EXPECT_FALSE(VTLTest::waitUntil([&] { return got.load(); }, 200));
    // Handing one context back has to wake the waiter. It is then dropped from the list, so that
    // the last loop does not return it a second time.
    pool.enqueueObject(lent.back());
    lent.pop_back();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return got.load(); }));
    // The waiter sets its flag before it returns its context, so the flag alone does not mean the
    // pool is complete. Joining first makes the count below reliable: eleven from the list and one
    // from the waiter.
    waiter.join();
    for (auto& c : lent)
        pool.enqueueObject(c);
    EXPECT_EQ(pool.numberOfObjects(), 12);
}

namespace {

// A picture with smooth gradients, edges and fine lines, as photographs have.
QImage photographLike(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x / 37 + y / 53) % 2 ? 200 : 40));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 3));
    // Each line runs from (i, 0) to (w - i, h), so all of them cross at the centre. This gives
    // edges at many angles and very dense detail in the middle.
    for (int i = 0; i < w; i += 90)
        painter.drawLine(i, 0, w - i, h);
    return image;
}

} // namespace

TEST_F(ScalingTest, AnExtractionSourceDecodesOnceAsReducedAsItsLargestExtractionAllowsAndMatchesTheFullDecoding)
{
    useMethod(0);
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("photo.jpg"), png = dir.filePath("photo.png");
    const QImage photo = photographLike(1600, 1200);
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpegData(photo));
    file.close();
    ASSERT_TRUE(photo.save(png));

    struct Extraction
    {
        double scale;
        QRectF viewport, frame, visible;
        int reduction;  // allowed alone
    };
    // The reduction follows from source pixels per output pixel. The second entry has 1600 / 100 =
    // 16 and gets 8. The third takes 800 of the columns for 300 pixels, about 2.7, and gets 2. The
    // fourth has 1600 / 400 = 4, again without margin, and gets 2. The last needs every pixel.
    const QList<Extraction> extractions{
        {1, QRectF(0, 0, 1, 1), QRectF(0, 0, 200, 150), QRectF(0, 0, 200, 150), 4},   // 1600 / 8 leaves no margin
        {0.5, QRectF(0, 0, 1, 1), QRectF(0, 0, 200, 150), QRectF(0, 0, 200, 150), 8},
        {2, QRectF(0.25, 0.25, 0.5, 0.5), QRectF(0, 0, 150, 100), QRectF(0, 0, 150, 100), 2},
        {1, QRectF(0, 0, 1, 1), QRectF(0, 0, 400, 300), QRectF(100, 0, 200, 300), 2},  // the visible middle
        {1, QRectF(0, 0, 1, 1), QRectF(0, 0, 1600, 1200), QRectF(0, 0, 1600, 1200), 1},
    };
    const QImage full = VTLImageLoadCGImageFromURL(QUrl::fromLocalFile(jpeg));
    ASSERT_FALSE(full.isNull());
    for (const Extraction& e : extractions)
        EXPECT_EQ(VTLImageExtractionSource::reductionForExtraction(full.size(), e.scale, e.viewport, e.frame, e.visible), e.reduction)
            << e.scale << " " << e.frame.width();

    // Planned over the first four: one decoding at 1/2 serves them all, each within a few levels
    // of the same extraction from the full decoding.
    VTLImageExtractionSource source(QUrl::fromLocalFile(jpeg));
    // While planning, extract() only notes what each call would need and returns a null image; the
    // decoding count of 0 below confirms that the pixels are left undecoded.
    source.setPlanning(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(source.extract(extractions[i].scale, extractions[i].viewport, extractions[i].frame, extractions[i].visible).isNull());
    source.setPlanning(false);
    // The smallest of the four allowed reductions 4, 8, 2 and 2, since one decoding has to hold
    // enough detail for the most demanding extraction.
    EXPECT_EQ(source.reduction(), 2);
    EXPECT_EQ(source.decodingCount(), 0);
    // Run in the reverse of the planned order, so the single decoding cannot depend on extractions
    // arriving as announced.
    for (int i = 3; i >= 0; --i) {
        const Extraction& e = extractions[i];
        const QImage reduced = source.extract(e.scale, e.viewport, e.frame, e.visible);
        const QImage expected = VTLImageExtractContentsOfStandardizedViewportFromImage(full, e.scale, e.viewport, e.frame, e.visible);
        ASSERT_EQ(reduced.size(), expected.size()) << i;
        // Averaging while decoding and averaging afterwards round differently, so the comparison
        // allows a small mean difference instead of demanding equality.
        EXPECT_LT(VTLTest::meanChannelDifference(reduced, expected), 2.5) << i;
    }
    EXPECT_EQ(source.decodingCount(), 1);

    // Unplanned, a later extraction needing more pixels decodes anew; a PNG is decoded whole once.
    VTLImageExtractionSource unplanned(QUrl::fromLocalFile(jpeg));
    // This extraction alone allows a reduction of 8. The next needs full resolution, which those
    // pixels cannot supply, hence the second decoding.
    EXPECT_FALSE(unplanned.extract(0.5, QRectF(0, 0, 1, 1), QRectF(0, 0, 200, 150), QRectF(0, 0, 200, 150)).isNull());
    EXPECT_FALSE(unplanned.extract(1, QRectF(0, 0, 1, 1), QRectF(0, 0, 1600, 1200), QRectF(0, 0, 1600, 1200)).isNull());
    EXPECT_EQ(unplanned.decodingCount(), 2);
    VTLImageExtractionSource lossless(QUrl::fromLocalFile(png));
    // The table goes from small outputs up to full size, yet the count stays at 1 because the
    // first decoding already holds all the pixels.
    for (const Extraction& e : extractions)
        EXPECT_EQ(lossless.extract(e.scale, e.viewport, e.frame, e.visible).size(),
                  VTLImageExtractContentsOfStandardizedViewportFromImage(photo, e.scale, e.viewport, e.frame, e.visible).size());
    EXPECT_EQ(lossless.decodingCount(), 1);

    // A missing or damaged file gives nothing, once.
    VTLImageExtractionSource missing(QUrl::fromLocalFile(dir.filePath("none.jpg")));
    EXPECT_TRUE(missing.extract(1, QRectF(0, 0, 1, 1), QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10)).isNull());
    EXPECT_TRUE(missing.extract(1, QRectF(0, 0, 1, 1), QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10)).isNull());
    // The failed attempt counts as a decoding and its outcome is remembered, so the second call
    // does not try the file again.
    EXPECT_EQ(missing.decodingCount(), 1);
}
