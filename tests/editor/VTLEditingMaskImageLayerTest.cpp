// The mask image layer: its frame and mask rectangle from the viewport and the box, a resize and a
// scale change, the image it shows, and the drag and double click it takes inside the mask.
#include "editor/VTLEditingMaskImageLayer.h"

#include "VTLEditorTestSupport.h"
#include "content/VTLContentImageBox.h"
#include "editor/VTLMouseMoveConstrainer.h"

#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stands in for the image box selection host: it records what the layer hands it.
class RecordingMaskHost : public VTLLayer, public VTLEditingImageMaskEditingHost
{
public:
    struct Update
    {
        QVariant value;
        QString key;
        bool continuous;
    };
    bool isEditingMask() const override { return editing; }
    void setEditingMask(bool on) override { editing = on; }
    bool canFinishMaskEditing() const override { return true; }
    void updateModelWithValue(const QVariant& value, const QString& key, bool continuous) override
    {
        updates.push_back({value, key, continuous});
    }
    void resetUserChanges() override {}
    void recalculateMaskImagesTransforms() override {}

    bool editing = true;
    std::vector<Update> updates;
};

struct MaskLayerOnHost
{
    std::shared_ptr<RecordingMaskHost> host = std::make_shared<RecordingMaskHost>();
    std::shared_ptr<VTLEditingMaskImageLayer> layer = std::make_shared<VTLEditingMaskImageLayer>();

    MaskLayerOnHost(const QRectF& viewport, const QSizeF& box)
    {
        host->setBounds(QRectF(QPointF(0, 0), box));
        host->addSublayer(layer);
        layer->setMaskTransformFrame(QRectF(QPointF(6, 6), box));
        layer->setMaskViewport(viewport);
        layer->updateFrameForImage();
    }
};

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

TEST(VTLEditingMaskImageLayer, FrameAndMaskFollowTheViewportAndTheBox)
{
    struct Case
    {
        QRectF viewport;
        QSizeF box;
        QRectF frame;
        QRectF mask;
    };
    const Case cases[] = {
        // The whole image exactly covers the box.
        {QRectF(0, 0, 1, 1), QSizeF(100, 100), QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100)},
        // The middle quarter: the image is twice the box, its top left 50 above and left of the box.
        {QRectF(0.25, 0.25, 0.5, 0.5), QSizeF(100, 100), QRectF(-50, -50, 200, 200), QRectF(50, 50, 100, 100)},
        // The top right of a wide box: y up, so the image reaches below the box.
        {QRectF(0.5, 0, 0.5, 0.5), QSizeF(200, 100), QRectF(-200, -100, 400, 200), QRectF(200, 100, 200, 100)},
    };
    for (const Case& c : cases) {
        MaskLayerOnHost fixture(c.viewport, c.box);
        EXPECT_EQ(fixture.layer->frame(), c.frame) << c.viewport.x() << "," << c.viewport.width();
        EXPECT_EQ(fixture.layer->rectForMask(), c.mask);
    }
}

TEST(VTLEditingMaskImageLayer, AResizeKeepsTheImageAndAScaleChangeShrinksTheViewportAboutItsCentre)
{
    MaskLayerOnHost fixture(QRectF(0.25, 0.25, 0.5, 0.5), QSizeF(100, 100));
    VTLEditingMaskImageLayer& layer = *fixture.layer;

    // The box grows 20 points to the right and 10 up: the displayed image keeps its size and place.
    layer.setMaskTransformFrame(QRectF(6, 6, 120, 110));
    layer.applyMaskedImageFrameDelta(QRectF(0, 0, 20, 10));
    EXPECT_EQ(layer.maskSize(), QSizeF(200, 200));
    EXPECT_EQ(layer.frame(), QRectF(-50, -50, 200, 200));

    layer.setMaskTransformFrame(QRectF(6, 6, 100, 100));
    layer.setMaskViewport(QRectF(0.25, 0.25, 0.5, 0.5));
    fixture.host->updates.clear();
    layer.updateMaskScaleToNewScale(2, 1);
    EXPECT_EQ(layer.maskViewport(), QRectF(0.375, 0.375, 0.25, 0.25));
    ASSERT_EQ(fixture.host->updates.size(), 1u);
    EXPECT_EQ(fixture.host->updates[0].key, kVTLInspectorPropertiesInlineViewportKey);
    EXPECT_TRUE(fixture.host->updates[0].continuous);
    EXPECT_EQ(fixture.host->updates[0].value.toRectF(), QRectF(0.375, 0.375, 0.25, 0.25));
    // A scale of zero (or one that is no number) changes nothing.
    layer.updateMaskScaleToNewScale(0, 1);
    layer.updateMaskScaleToNewScale(std::nan(""), 1);
    EXPECT_EQ(layer.maskViewport(), QRectF(0.375, 0.375, 0.25, 0.25));
    EXPECT_EQ(fixture.host->updates.size(), 1u);
}

TEST(VTLEditingMaskImageLayer, ZeroViewportsAndBoxesLeaveNothingNonFinite)
{
    for (const QRectF& viewport : {QRectF(), QRectF(0, 0, 0, 1), QRectF(0, 0, std::nan(""), 1), QRectF(0, 0, 1e-320, 1e-320)}) {
        MaskLayerOnHost fixture(viewport, QSizeF(100, 100));
        EXPECT_TRUE(finiteRect(fixture.layer->frame()));
        EXPECT_TRUE(finiteRect(fixture.layer->rectForMask()));
        fixture.layer->dragImageByScreenDifference(QPointF(10, 10));
        fixture.layer->updateMaskScaleToNewScale(2, 1);
        EXPECT_TRUE(finiteRect(fixture.layer->maskViewport()));
        for (const auto& update : fixture.host->updates)
            EXPECT_TRUE(finiteRect(update.value.toRectF()));
    }
    MaskLayerOnHost emptyBox(QRectF(0, 0, 1, 1), QSizeF(0, 0));
    EXPECT_TRUE(finiteRect(emptyBox.layer->frame()));
}

TEST(VTLEditingMaskImageLayer, ShowsTheImageTranslucentlyAndKeepsItWhenTheFileIsBad)
{
    QTemporaryDir dir;
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(path));
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG not really");
    file.close();

    VTLEditingMaskImageLayer layer;
    EXPECT_DOUBLE_EQ(layer.opacity(), 0.25);
    layer.setImageURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(layer.imageSize(), QSizeF(40, 20));
    EXPECT_EQ(layer.contents().size(), QSize(40, 20));
    for (const QUrl& bad : {QUrl(), QUrl::fromLocalFile(broken), QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png")))}) {
        layer.setImageURL(bad);
        EXPECT_EQ(layer.imageSize(), QSizeF(40, 20));
        EXPECT_EQ(layer.contents().size(), QSize(40, 20));
    }

    MaskLayerOnHost fixture(QRectF(0.25, 0.25, 0.5, 0.5), QSizeF(20, 10));
    fixture.layer->setImageURL(QUrl::fromLocalFile(path));
    const QImage painted = VTLEditorTest::render(fixture.layer.get(), 1);
    ASSERT_EQ(painted.size(), QSize(40, 20));
    const QColor pixel = painted.pixelColor(20, 10);
    EXPECT_NEAR(pixel.alphaF(), 0.25, 0.02);
    EXPECT_GT(pixel.red(), 200);
}

TEST(VTLEditingMaskImageLayer, DragsInsideTheMaskAndEndsMaskEditingOnADoubleClick)
{
    bool shift = false;
    VTLMouseMoveConstrainer::setShiftKeyStateProvider([&] { return shift; });
    MaskLayerOnHost fixture(QRectF(0.25, 0.25, 0.5, 0.5), QSizeF(100, 100));
    VTLEditingMaskImageLayer& layer = *fixture.layer;
    RecordingMaskHost& host = *fixture.host;

    // Outside the mask: not taken; inside: a drag begins.
    EXPECT_EQ(layer.mouseDown(QPointF(10, 10), nullptr), 0);
    EXPECT_FALSE(layer.isDragging());
    EXPECT_EQ(layer.mouseDown(QPointF(100, 100), nullptr), 1);
    EXPECT_TRUE(layer.isDragging());

    // 20 points right and 10 down on the screen, Shift held: only the horizontal part counts.
    shift = true;
    layer.dragImageByScreenDifference(QPointF(20, 10));
    layer.dragImageByScreenDifference(QPointF(20, 30));
    EXPECT_EQ(layer.maskViewport(), QRectF(0.05, 0.25, 0.5, 0.5));
    ASSERT_EQ(host.updates.size(), 2u);
    EXPECT_TRUE(host.updates[0].continuous && host.updates[1].continuous);
    layer.mouseUp(QPointF(), nullptr);
    ASSERT_EQ(host.updates.size(), 3u);
    EXPECT_FALSE(host.updates[2].continuous);
    EXPECT_EQ(host.updates[2].key, kVTLInspectorPropertiesInlineViewportKey);
    EXPECT_EQ(host.updates[2].value.toRectF(), QRectF(0.05, 0.25, 0.5, 0.5));
    EXPECT_EQ(layer.frame(), QRectF(-10, -50, 200, 200));
    // A release without a drag hands nothing over.
    layer.mouseUp(QPointF(), nullptr);
    EXPECT_EQ(host.updates.size(), 3u);

    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(layer.mouseDown(QPointF(1, 1), &doubleClick), 0);
    EXPECT_TRUE(host.editing);
    EXPECT_EQ(layer.mouseDown(QPointF(100, 100), &doubleClick), 0);
    EXPECT_FALSE(host.editing);
    EXPECT_FALSE(layer.isDragging());

    // The open hand over the mask only.
    layer.mouseDidMove(QPointF(100, 100), nullptr);
    EXPECT_EQ(layer.currentCursor(), VTLEditingMaskImageLayer::Cursor::OpenHand);
    layer.mouseDidLeave(QPointF(100, 100), nullptr);
    EXPECT_EQ(layer.currentCursor(), VTLEditingMaskImageLayer::Cursor::Arrow);
    VTLMouseMoveConstrainer::setShiftKeyStateProvider({});
}
