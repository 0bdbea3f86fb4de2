// The hidden camera window with pictures as the camera. face.jpg is the public-domain portrait
// that Debian's scikit-image data ships as astronaut.png, made smaller.
#include "app/VTLHiddenCameraWindow.h"

#include "common/VTLTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

// A camera that hands out one picture whenever asked (and, started, on every turn of the loop).
class VTLStillFrameSource : public VTLCameraFrameSource
{
public:
    VTLStillFrameSource(QImage picture, bool device)
        : m_picture(std::move(picture))
        , m_device(device)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { emit frameAvailable(m_picture); });
    }
    bool hasDevice() const override { return m_device; }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    void setPicture(const QImage& picture) { m_picture = picture; }

private:
    QImage m_picture;
    bool m_device;
    QTimer m_timer;
};

QImage facePicture()
{
    return QImage(VTLTest::fixturePath(QStringLiteral("app/face.jpg")));
}

} // namespace

TEST(VTLHiddenCameraWindow, FindsAFaceWithEyesAndLaysTheGlassesOverThem)
{
    const QImage face = facePicture();
    ASSERT_FALSE(face.isNull());
    VTLCameraFaceDetector detector;
    ASSERT_TRUE(detector.isLoaded());
    const auto faces = detector.detect(face);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_TRUE(faces[0].hasLeftEye && faces[0].hasRightEye);
    EXPECT_TRUE(faces[0].bounds.contains(faces[0].leftEye));
    EXPECT_LT(faces[0].leftEye.x(), faces[0].rightEye.x());
    // The same face in the next frame keeps its identifier.
    EXPECT_EQ(detector.detect(face)[0].trackingID, faces[0].trackingID);

    auto* source = new VTLStillFrameSource(face, true);
    VTLQuillmereManWindowController controller{std::unique_ptr<VTLCameraFrameSource>(source)};
    controller.setShowFace(true);
    controller.showWindow();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return controller.framesShown() >= 3; }, 20000));
    const QString id = QString::number(faces[0].trackingID);
    ASSERT_TRUE(controller.itemLayer().contains("glasses-" + id));
    const VTLCameraOverlayItem glasses = controller.itemLayer().value("glasses-" + id);
    EXPECT_NEAR(glasses.position.x(), (faces[0].leftEye.x() + faces[0].rightEye.x()) / 2, 1.0);
    EXPECT_EQ(glasses.frame.size(), faces[0].bounds.size());
    EXPECT_DOUBLE_EQ(glasses.opacity, 0.9);
    EXPECT_TRUE(controller.itemLayer().contains("leftEye-" + id));
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        controller.window()->grab().save(QString::fromLocal8Bit(dir) + "/hidden-camera-window.png");

    // The face leaves the picture: all its items go in the same frame.
    QImage empty(face.size(), QImage::Format_RGB32);
    empty.fill(Qt::gray);
    source->setPicture(empty);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return controller.itemLayer().isEmpty(); }, 20000));

    // Closing stops the camera without waiting for the frame being looked at.
    source->setPicture(face);
    controller.window()->close();
    const int shown = controller.framesShown();
    QCoreApplication::processEvents();
    EXPECT_LE(controller.framesShown(), shown + 1);
}

TEST(VTLHiddenCameraWindow, ItemsFollowTheRulesWithoutACamera)
{
    // Without a device the window opens, says so, and closes.
    {
        VTLQuillmereManWindowController controller{std::make_unique<VTLStillFrameSource>(QImage(), false)};
        EXPECT_FALSE(controller.hasCamera());
        controller.showWindow();
        EXPECT_TRUE(controller.window()->isVisible());
        controller.window()->close();
        EXPECT_FALSE(controller.window()->isVisible());
    }

    VTLQuillmereManWindowController controller{std::make_unique<VTLStillFrameSource>(QImage(), false)};
    VTLCameraFace one;
    one.trackingID = 7;
    one.bounds = QRectF(100, 100, 80, 80);
    one.hasLeftEye = true;
    one.leftEye = QPointF(120, 130);
    VTLCameraFace two;
    two.trackingID = 9;
    two.bounds = QRectF(300, 100, 80, 80);
    two.hasLeftEye = two.hasRightEye = two.hasMouth = true;
    two.leftEye = QPointF(320, 130);
    two.rightEye = QPointF(360, 130);
    two.mouth = QPointF(340, 160);

    // showFace off: only glasses; a face with one eye gets none.
    controller.applyFaces({one, two});
    EXPECT_EQ(controller.itemLayer().keys().size(), 1);
    EXPECT_TRUE(controller.itemLayer().contains("glasses-9"));
    controller.setShowFace(true);
    controller.applyFaces({one, two});
    QStringList names = controller.itemLayer().keys();
    names.sort();
    EXPECT_EQ(names, QStringList({"glasses-9", "leftEye-7", "leftEye-9", "mouth-9", "rightEye-9"}));
    EXPECT_EQ(controller.itemLayer().value("mouth-9").frame, QRectF(320, 150, 40, 20));
    EXPECT_EQ(controller.itemLayer().value("leftEye-7").frame, QRectF(115, 125, 10, 10));
    // The glasses turn with the eye line plus 80 degrees (in radians).
    EXPECT_NEAR(controller.itemLayer().value("glasses-9").rotation, 80 * M_PI / 180, 1e-6);
    EXPECT_NEAR(VTLQuillmereManWindowController::glassesRotation(QPointF(0, 0), QPointF(1, 1)),
                (45 + 80) * M_PI / 180, 1e-6);
    // Face 7 leaves: only its items go.
    controller.applyFaces({two});
    EXPECT_FALSE(controller.itemLayer().contains("leftEye-7"));
    EXPECT_TRUE(controller.itemLayer().contains("glasses-9"));
}
