#include "VTLEditorTestSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentTagStore.h"
#include "content/VTLContentTextThreading.h"
#include "editor/VTLBoxBorderLayer.h"
#include "editor/VTLBoxConnectionLayer.h"
#include "editor/VTLEditingBoxBordersOverlayLayer.h"
#include "editor/VTLEditingPageBordersLayer.h"
#include "editor/VTLEditingSelectionRectangleLayer.h"
#include "editor/VTLHighlightPolygonLayer.h"
#include "editor/VTLTextHighlightingLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectPath.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A tag of the asset library, reduced to what badges and elements read.
class BordersTestTag : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLBordersTestTag"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<BordersTestTag>(); },
            {VTLKey(QStringLiteral("order"), VTLValueType::Int).stored().defaultValue(qint64(1)),
             VTLKey(QStringLiteral("name"), VTLValueType::String).stored()},
            {},
        });
        return cls;
    }
    explicit BordersTestTag(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    void prepareForPastingIntoContainer(const VTLModelObjectPtr&, const VTLModelObjectPtr&, const VTLModelDocumentContextPtr&) override {}
};

// A box of a text chain: its neighbours by path, announced like the text boxes do.
class ChainedTestBox : public VTLContentBox, public VTLContentThreadedTextBox
{
public:
    VTLModelObjectPathPtr predecessorPath() const override { return m_predecessor; }
    VTLModelObjectPathPtr successorPath() const override { return m_successor; }
    bool hasPredecessorInOtherPage() const override { return false; }
    bool hasSuccessorInOtherPage() const override { return false; }
    void connectToSucceedingTextBox(const VTLModelObjectPtr&) override {}
    void disconnectFromPrecedingTextBoxKeepingAsset() override {}
    void updateBoxTextRangesForEntireChain() override {}

    void setPredecessor(const QString& identifier)
    {
        willChangeValueForKey(QStringLiteral("predecessorPath"));
        m_predecessor = identifier.isEmpty() ? nullptr : VTLModelObjectPath::pathWithIdentifiers({identifier});
        didChangeValueForKey(QStringLiteral("predecessorPath"));
    }
    void setSuccessor(const QString& identifier)
    {
        willChangeValueForKey(QStringLiteral("successorPath"));
        m_successor = identifier.isEmpty() ? nullptr : VTLModelObjectPath::pathWithIdentifiers({identifier});
        didChangeValueForKey(QStringLiteral("successorPath"));
    }

private:
    VTLModelObjectPathPtr m_predecessor, m_successor;
};

constexpr double kOverlayWidth = 1224, kOverlayHeight = 968;
const QRectF kPage(100, 100, 1024, 768);

template <class Box = VTLContentBox>
std::shared_ptr<Box> makeBox(const QRectF& frame, qint64 zIndex, double degrees = 0)
{
    auto box = VTLModelObject::create<Box>();
    box->setFrame(frame);
    box->setValue(kVTLInspectorMetricsZIndexPropertyKey, zIndex);
    if (degrees != 0)
        box->setValue(kVTLInspectorMetricsRotationAngleKey, degrees);
    return box;
}

// A 1024 x 768 page 100 points inside an overlay of 1224 x 968, with borders shown.
struct BordersFixture : ::testing::Test
{
    VTLLayerPtr root = VTLLayer::create();
    std::shared_ptr<VTLEditingBoxBordersOverlayLayer> overlay = std::make_shared<VTLEditingBoxBordersOverlayLayer>();
    std::shared_ptr<VTLContentElementsManager> manager = VTLModelObject::create<VTLContentElementsManager>();

    void SetUp() override
    {
        VTLChangeStream::disableUndoRegistrationGlobally();
        root->setFrame(QRectF(0, 0, kOverlayWidth, kOverlayHeight));
        root->addSublayer(overlay);
        overlay->setPageRect(kPage);
    }
    void TearDown() override { VTLChangeStream::enableUndoRegistrationGlobally(); }

    template <class Box = VTLContentBox>
    std::shared_ptr<Box> place(const QRectF& frame, qint64 zIndex, double degrees = 0)
    {
        auto box = makeBox<Box>(frame, zIndex, degrees);
        manager->appendChild(box);
        return box;
    }
    void show()
    {
        overlay->contentElementsManagerDidChange(manager.get());
        overlay->setVisible(true);
        root->layoutIfNeeded();
    }
    std::shared_ptr<VTLBoxBorderLayer> border(const VTLModelObjectPtr& box) const
    {
        return overlay->borderLayerForIdentifier(box->identifier());
    }
    // Border layers of the host, bottom to top, by box.
    QStringList borderOrder() const
    {
        QStringList order;
        for (const VTLLayerPtr& layer : overlay->bordersHostLayer()->sublayers())
            for (const auto& box : manager->children())
                if (border(box) == layer)
                    order << box->identifier();
        return order;
    }
    // A corner of a box's border in page coordinates (y down), through the layer tree.
    QPointF pagePointOf(const std::shared_ptr<VTLBoxBorderLayer>& layer, const QPointF& inLayer) const
    {
        const QPointF host = overlay->bordersHostLayer()->convertPointFromLayer(inLayer, layer.get());
        return QPointF(host.x(), kPage.height() - host.y());
    }
};

void expectNear(const QPointF& actual, const QPointF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << "y";
}

} // namespace

TEST_F(BordersFixture, BordersSitOnTheirBoxesAndFollowFrameZIndexAndHiddenLive)
{
    auto a = place(QRectF(0, 0, 100, 50), 2);
    auto b = place(QRectF(300, 200, 200, 100), 0, 90);
    auto c = place(QRectF(600, 400, 50, 50), 1);
    show();
    // The host lies on the page (y up: 968 - 100 - 768 from the bottom).
    EXPECT_EQ(overlay->bordersHostLayer()->frame(), QRectF(100, 100, 1024, 768));
    EXPECT_EQ(borderOrder(), QStringList({b->identifier(), c->identifier(), a->identifier()}));
    // A box at the top of the page: its top-left corner (y up: 0, height) is at the page's top.
    expectNear(pagePointOf(border(a), QPointF(0, 50)), QPointF(0, 0));
    expectNear(pagePointOf(border(a), QPointF(100, 0)), QPointF(100, 50));
    // A turned box turns about its centre.
    expectNear(pagePointOf(border(b), QPointF(100, 50)), QPointF(400, 250));
    const QPointF turnedCorner = pagePointOf(border(b), QPointF(0, 100));
    EXPECT_NEAR(std::hypot(turnedCorner.x() - 400, turnedCorner.y() - 250), std::hypot(100, 50), 1e-6);
    EXPECT_GT(turnedCorner.x(), 400);  // the unturned top-left corner went to the right

    a->setFrame(QRectF(10, 10, 100, 50));
    a->setVtlRectFrame(VTLRect{QPointF(20, 30), QSizeF(40, 60), 0});
    expectNear(pagePointOf(border(a), QPointF(0, 60)), QPointF(20, 30));
    EXPECT_EQ(border(a)->bounds(), QRectF(0, 0, 40, 60));

    // A zIndex beyond the number of boxes puts the border on top; a negative one too (unsigned).
    b->setValue(kVTLInspectorMetricsZIndexPropertyKey, 50);
    EXPECT_EQ(borderOrder().last(), b->identifier());
    c->setValue(kVTLInspectorMetricsZIndexPropertyKey, -1);
    EXPECT_EQ(borderOrder().last(), c->identifier());
    a->setValue(kVTLInspectorMetricsZIndexPropertyKey, 0);
    EXPECT_EQ(borderOrder().first(), a->identifier());

    c->setValue(kVTLInspectorMetricsHiddenKey, true);
    c->setValue(kVTLInspectorMetricsHiddenKey, true);
    EXPECT_EQ(VTLLayerHiddenCount(border(c).get()), 1u);
    c->setValue(kVTLInspectorMetricsHiddenKey, false);
    EXPECT_EQ(VTLLayerHiddenCount(border(c).get()), 0u);

    // Inserted boxes go on top until a rebuild sorts by zIndex; removed ones lose their border.
    auto d = place(QRectF(5, 5, 10, 10), -5);
    ASSERT_TRUE(border(d));
    EXPECT_EQ(borderOrder().last(), d->identifier());
    manager->removeChild(a);
    EXPECT_FALSE(border(a));
    EXPECT_FALSE(borderOrder().contains(a->identifier()));
    a->setVtlRectFrame(VTLRect{QPointF(1, 1), QSizeF(5, 5), 0});  // no longer observed
    EXPECT_FALSE(border(a));
}

TEST_F(BordersFixture, SwitchingBordersOffAndOnRebuildsFromThePageWithSelectedBordersRemoved)
{
    auto a = place(QRectF(0, 0, 100, 50), 0);
    auto b = place(QRectF(200, 0, 100, 50), 1);
    auto hidden = place(QRectF(400, 0, 100, 50), 2);
    hidden->setValue(kVTLInspectorMetricsHiddenKey, true);
    overlay->setBoxColor(QColor(0, 0, 0x73));
    show();
    EXPECT_EQ(border(a)->borderColor(), QColor(0, 0, 0x73));
    EXPECT_EQ(VTLLayerHiddenCount(border(hidden).get()), 1u);

    overlay->selectedModelObjectsDidChange({VTLVariantFromObject(a)});
    EXPECT_EQ(border(a)->borderWidth(), 0.0);
    // The border goes over 0.2 s; the badge stays.
    const VTLAnimationPtr fade = border(a)->animationForKey(QStringLiteral("borderWidth"));
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.2);
    ASSERT_TRUE(border(a)->tagLayer());
    EXPECT_EQ(border(a)->tagLayer()->superlayer(), border(a).get());

    overlay->setVisible(false);
    EXPECT_FALSE(overlay->bordersHostLayer());
    EXPECT_TRUE(overlay->sublayers().empty());
    b->setVtlRectFrame(VTLRect{QPointF(250, 0), QSizeF(10, 10), 0});  // while hidden: nothing to lay out

    overlay->setVisible(true);
    root->layoutIfNeeded();
    EXPECT_EQ(border(a)->borderWidth(), 0.0);
    EXPECT_EQ(border(b)->borderWidth(), 1.0);
    EXPECT_EQ(border(b)->bounds(), QRectF(0, 0, 10, 10));
    EXPECT_EQ(VTLLayerHiddenCount(border(hidden).get()), 1u);

    // Deselecting restores the border; secondary selection removes it as well.
    overlay->selectedModelObjectsDidChange({});
    EXPECT_EQ(border(a)->borderWidth(), 1.0);
    overlay->secondarySelectedModelObjectsDidChange({VTLVariantFromObject(b)});
    EXPECT_EQ(border(b)->borderWidth(), 0.0);

    // A new manager: observation moves to it, and the old page's boxes lose their borders.
    auto other = VTLModelObject::create<VTLContentElementsManager>();
    overlay->contentElementsManagerDidChange(other.get());
    EXPECT_FALSE(border(a));
    EXPECT_TRUE(overlay->bordersHostLayer()->sublayers().empty());
    manager->appendChild(makeBox(QRectF(0, 0, 5, 5), 0));
    EXPECT_TRUE(overlay->bordersHostLayer()->sublayers().empty());
}

TEST_F(BordersFixture, ChainLinksRunFromEndToStartOnceAndArrowsPointOffThePage)
{
    // a -> b on the page (both report the link), b -> a box on another page, and c after one.
    auto a = place<ChainedTestBox>(QRectF(100, 100, 200, 100), 0);
    auto b = place<ChainedTestBox>(QRectF(500, 400, 200, 100), 1);
    auto c = place<ChainedTestBox>(QRectF(100, 600, 100, 100), 2);
    a->setSuccessor(b->identifier());
    b->setPredecessor(a->identifier());
    b->setSuccessor(QStringLiteral("elsewhere"));
    c->setPredecessor(QStringLiteral("before"));
    show();
    EXPECT_EQ(overlay->connectedBoxes(),
              (QList<QPair<QString, QString>>{{a->identifier(), b->identifier()},
                                              {b->identifier(), QStringLiteral("elsewhere")},
                                              {QStringLiteral("before"), c->identifier()}}));
    // Links lie below every border.
    const auto& sublayers = overlay->bordersHostLayer()->sublayers();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::dynamic_pointer_cast<VTLBoxConnectionLayer>(sublayers[i])) << i;

    const auto host = overlay->bordersHostLayer();
    const auto toPage = [&](const QPointF& p) { return QPointF(p.x(), kPage.height() - p.y()); };
    const auto line = overlay->connectionLayerForLink(a->identifier(), b->identifier());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->type(), 0u);
    // From a's bottom-right (300, 200) to b's top-left (500, 400), page y down: in y-up terms the
    // line falls to the right, so it takes the (minX, maxY) - (maxX, minY) diagonal.
    EXPECT_EQ(line->frame(), QRectF(300, 768 - 400, 200, 200));
    EXPECT_TRUE(line->flippedLine());
    EXPECT_FALSE(line->containsPoint(QPointF(100, 100)));
    EXPECT_NE(host->hitTest(host->convertPointToLayer(QPointF(400, 768 - 300), host->superlayer())), line);

    const auto after = overlay->connectionLayerForLink(b->identifier(), QStringLiteral("elsewhere"));
    EXPECT_EQ(after->type(), 1u);
    expectNear(toPage(after->frame().topLeft()), QPointF(700, 505));  // right of b's bottom-right, 5 below
    EXPECT_EQ(after->frame().size(), QSizeF(20, 20));
    const auto before = overlay->connectionLayerForLink(QStringLiteral("before"), c->identifier());
    EXPECT_EQ(before->type(), 2u);
    expectNear(toPage(QPointF(before->frame().left(), before->frame().bottom())), QPointF(80, 595));

    // Moving b lays out only its border and its two links, once however often the model reports
    // the change; corners on one x still make a line one point wide.
    const quint64 links = overlay->connectionLayoutCount(), borders = overlay->borderLayoutCount();
    b->setVtlRectFrame(VTLRect{QPointF(300, 300), QSizeF(200, 100), 0});
    EXPECT_EQ(overlay->borderLayoutCount() - borders, 1u);
    EXPECT_EQ(overlay->connectionLayoutCount() - links, 2u);
    EXPECT_EQ(line->frame(), QRectF(300, 768 - 300, 1, 100));

    // Breaking the chain rebuilds the links; the freed layer leaves the host.
    b->setPredecessor(QString());
    a->setSuccessor(QString());
    EXPECT_EQ(overlay->connectedBoxes().size(), 2);
    int connectionLayers = 0;
    for (const VTLLayerPtr& layer : overlay->bordersHostLayer()->sublayers())
        connectionLayers += std::dynamic_pointer_cast<VTLBoxConnectionLayer>(layer) ? 1 : 0;
    EXPECT_EQ(connectionLayers, 2);

    overlay->setBoxColor(Qt::red);
    EXPECT_EQ(overlay->connectionLayerForLink(b->identifier(), QStringLiteral("elsewhere"))->lineColor(), QColor(Qt::red));
}

TEST(VTLBoxConnectionLayer, DrawsItsDiagonalOrAnArrowOneDevicePixelWide)
{
    auto layer = VTLBoxConnectionLayer::create();
    layer->setFrame(QRectF(0, 0, 40, 20));
    layer->setLineColor(Qt::black);
    const QImage falling = VTLEditorTest::render(layer.get(), 2);
    layer->setFlippedLine(true);
    const QImage rising = VTLEditorTest::render(layer.get(), 2);
    // Images are y down: unflipped runs from (minX, minY) to (maxX, maxY) in y up, so a quarter of
    // the way across it lies in the image's lower half; flipped, in its upper half.
    const std::set<int> low = VTLEditorTest::paintedRows(falling, 20), high = VTLEditorTest::paintedRows(rising, 20);
    ASSERT_FALSE(low.empty());
    ASSERT_FALSE(high.empty());
    EXPECT_GT(*low.begin(), 25);
    EXPECT_LT(*high.rbegin(), 15);

    layer->setType(VTLBoxConnectionLayer::ArrowAfterBox);
    const QImage arrow = VTLEditorTest::render(layer.get(), 2);
    const std::set<int> shaft = VTLEditorTest::paintedRows(arrow, 10);
    EXPECT_EQ(shaft.size(), 1u);  // one device pixel
    EXPECT_FALSE(VTLEditorTest::paintedRows(arrow, 70).empty());  // the head, near the tip
    EXPECT_GT(VTLEditorTest::paintedRows(arrow, 70).size(), 2u);
}

TEST(VTLEditingPageBordersLayer, SnapsEdgesToTheNearestPageEdgeKeepingTheFirstOnTies)
{
    VTLEditingPageBordersLayer borders;
    borders.setPageRect(QRectF(100, 100, 768, 1024));
    const QVariantMap rect = borders.linesVTLRectCanSnapTo(QRectF(10, 20, 100, 1000));
    EXPECT_EQ(rect.value(kVTLSnapToLineMinX).toList(), QVariantList({0.0, 10.0}));
    EXPECT_EQ(rect.value(kVTLSnapToLineMaxX).toList(), QVariantList({0.0, 110.0}));
    EXPECT_EQ(rect.value(kVTLSnapToLineMinY).toList(), QVariantList({0.0, 20.0}));
    EXPECT_EQ(rect.value(kVTLSnapToLineMaxY).toList(), QVariantList({1024.0, -4.0}));
    EXPECT_EQ(borders.linesVTLRectCanSnapTo(QRectF(384, 0, 1, 1)).value(kVTLSnapToLineMinX).toList(),
              QVariantList({0.0, 384.0}));
    const QVariantMap point = borders.linesPointCanSnapTo(QPointF(760, 3));
    EXPECT_EQ(point.keys(), QStringList({kVTLSnapToLineMinX, kVTLSnapToLineMinY}));
    EXPECT_EQ(point.value(kVTLSnapToLineMinX).toList(), QVariantList({768.0, -8.0}));
}

namespace {

// The overlay view of a shown window with a page 1024 x 768 at its top-left, borders shown, and the
// popover replaced by one that records what it is given.
struct BadgeFixture : BordersFixture
{
    QWidget window;
    VTLWebkitEditingUIOverlayView* view = nullptr;
    std::shared_ptr<VTLEditingBoxBordersOverlayLayer> viewBorders;
    int popovers = 0;
    VTLBoxTagPopoverClient* client = nullptr;
    VTLKeyValueObjectPtr shownTag;
    std::shared_ptr<VTLContentTagStore> store;

    void SetUp() override
    {
        BordersFixture::SetUp();
        BordersTestTag::staticClass();
        VTLEditingBoxBordersOverlayLayer::setTagPopoverPresenter(
            [this](VTLBoxTagPopoverClient* c, const VTLKeyValueObjectPtr& tag, unsigned, QWidget*, const QRectF&) {
                ++popovers;
                client = c;
                shownTag = tag;
            });
        window.resize(1024, 768);
        view = new VTLWebkitEditingUIOverlayView(QRect(0, 0, 1024, 768), &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view->setContentRect(QRectF(0, 0, 1024, 768));
        view->setContentElementsManager(manager.get());
        viewBorders = std::dynamic_pointer_cast<VTLEditingBoxBordersOverlayLayer>(
            view->pageOverlayLayerForClass(QStringLiteral("VTLEditingBoxBordersOverlayLayer")));
        ASSERT_TRUE(viewBorders);
    }
    void TearDown() override
    {
        VTLEditingBoxBordersOverlayLayer::setTagPopoverPresenter(nullptr);
        BordersFixture::TearDown();
    }
    // The middle of a box's badge in the view.
    QPoint badgeCentre(const VTLModelObjectPtr& box)
    {
        view->hostingLayer()->layoutIfNeeded();
        const auto badge = viewBorders->borderLayerForIdentifier(box->identifier())->tagLayer();
        badge->layoutIfNeeded();
        return view->convertRectFromLayer(badge->visibleBounds(), badge.get()).center().toPoint();
    }
};

} // namespace

TEST_F(BadgeFixture, ASingleClickOnABadgeOpensThePopoverAndItsCloseWritesTheTagOnce)
{
    auto tag = VTLModelObject::create<BordersTestTag>();
    tag->setValue(QStringLiteral("name"), QStringLiteral("red"));
    auto box = place(QRectF(100, 100, 300, 200), 0);
    box->setElementTag(tag);
    viewBorders->setVisible(true);
    const QPoint badge = badgeCentre(box);

    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, badge);
    EXPECT_EQ(popovers, 0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));  // inside the box, off the badge
    EXPECT_EQ(popovers, 0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, badge);
    ASSERT_EQ(popovers, 1);
    ASSERT_TRUE(client);
    EXPECT_TRUE(viewBorders->isTagPopoverOpen());
    ASSERT_TRUE(shownTag);
    EXPECT_NE(shownTag, tag);  // a copy
    EXPECT_EQ(shownTag->value(QStringLiteral("name")), "red");

    int written = 0;
    auto observation = box->observe(kVTLContentElementAssetTagKey, [&](const VTLKeyValueChange&) { ++written; });
    auto blue = VTLModelObject::create<BordersTestTag>();
    blue->setValue(QStringLiteral("name"), QStringLiteral("blue"));
    client->tagPopoverDidUpdateSelectedTag(nullptr, 0);
    client->tagPopoverDidUpdateSelectedTag(blue, 4);
    const auto border = viewBorders->borderLayerForIdentifier(box->identifier());
    EXPECT_EQ(border->tagLayer()->tag(), blue);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(box->elementTag(), tag);

    // One write on close, reported once.
    client->tagPopoverDidClose();
    EXPECT_EQ(written, 1);
    const int afterClose = written;
    client->tagPopoverDidClose();
    EXPECT_EQ(written, afterClose);
    ASSERT_TRUE(box->elementTag());
    EXPECT_EQ(box->elementTag()->identifier(), blue->identifier());
    EXPECT_EQ(box->elementTag()->value(QStringLiteral("name")), "blue");
    EXPECT_FALSE(viewBorders->isTagPopoverOpen());
    EXPECT_EQ(border->tagLayer()->tagOrder(), box->value(kVTLContentElementAssetTagOrderKey).toUInt());
}

// A box without a tag shows a "No Tag" badge, which a click opens like any other.
TEST_F(BadgeFixture, ABoxWithoutATagGetsItsFirstTagThroughItsBadge)
{
    auto box = place(QRectF(100, 100, 300, 200), 0);
    viewBorders->setVisible(true);
    const QPoint badge = badgeCentre(box);
    EXPECT_TRUE(QRect(100, 100, 300, 200).contains(badge));
    if (const QByteArray out = qgetenv("VTL_TEST_IMAGE_DIR"); !out.isEmpty())
        window.grab(QRect(90, 90, 320, 220)).save(QString::fromLocal8Bit(out) + QStringLiteral("/badge-without-tag.png"));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, badge);
    ASSERT_EQ(popovers, 1);
    EXPECT_FALSE(shownTag);
    auto green = VTLModelObject::create<BordersTestTag>();
    green->setValue(QStringLiteral("name"), QStringLiteral("green"));
    client->tagPopoverDidUpdateSelectedTag(green, 1);
    client->tagPopoverDidClose();
    ASSERT_TRUE(box->elementTag());
    EXPECT_EQ(box->elementTag()->value(QStringLiteral("name")), "green");
}

TEST_F(BadgeFixture, APopoverWhoseBadgeLostItsBorderWritesNothing)
{
    auto box = place(QRectF(100, 100, 300, 200), 0);
    const auto tag = VTLModelObject::create<BordersTestTag>();
    tag->setValue(QStringLiteral("name"), QStringLiteral("red"));
    box->setElementTag(tag);
    viewBorders->setVisible(true);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, badgeCentre(box));
    ASSERT_EQ(popovers, 1);
    manager->removeChild(box);
    client->tagPopoverDidUpdateSelectedTag(VTLModelObject::create<BordersTestTag>(), 1);
    client->tagPopoverDidClose();
    EXPECT_EQ(box->elementTag(), tag);
    EXPECT_FALSE(viewBorders->isTagPopoverOpen());
}

// Each update pops the areas in: the hole grows to 1.25 times its size by 0.2 s and is back by 0.5 s,
// on every update.
TEST(VTLTextHighlightingLayer, NewAreasPopInAndSettle)
{
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 200, 100));
    auto overlay = std::make_shared<VTLTextHighlightingLayer>();
    root->addSublayer(overlay);
    overlay->setPageRect(QRectF(0, 0, 200, 100));
    const QPolygonF outline({QPointF(20, 40), QPointF(60, 40), QPointF(60, 60), QPointF(20, 60)});
    for (int update = 0; update < 2; ++update) {
        overlay->setHighlightVertexLists({outline});
        ASSERT_EQ(overlay->highlightLayers().size(), 1);
        const auto area = overlay->highlightLayers()[0];
        const VTLAnimationPtr popIn = area->animationForKey(kVTLOnOrderIn);
        ASSERT_TRUE(popIn) << update;
        const double begin = popIn->beginTime;
        EXPECT_EQ(popIn->duration, 0.5);
        // Rows 39-61 are the hole at rest; 1.25 times about its centre reaches rows 36-63.
        struct Moment { double at; int alphaAbove; double scale; };
        const Moment moments[] = {{0.2, 0, 1.25}, {0.5, 153, 1.0}, {0.6, 153, 1.0}};
        for (const Moment& m : moments) {
            EXPECT_NEAR(area->presentationValueForKey(QStringLiteral("transform"), begin + m.at).value<QTransform>().m11(), m.scale, 1e-9)
                << m.at;
            EXPECT_EQ(qAlpha(VTLEditorTest::render(root.get(), 1, begin + m.at).pixel(40, 37)), m.alphaAbove) << m.at;
        }
        if (const QByteArray dir = qgetenv("VTL_TEST_SNAPSHOTS"); !dir.isEmpty() && update == 0) {
            VTLEditorTest::render(root.get(), 1, begin + 0.2).save(QString::fromLocal8Bit(dir) + QStringLiteral("/highlight-pop-in.png"));
            VTLEditorTest::render(root.get(), 1, begin + 0.6).save(QString::fromLocal8Bit(dir) + QStringLiteral("/highlight-settled.png"));
        }
        // Halfway up it has grown by some but not all of the way (ease out).
        const double early = area->presentationValueForKey(QStringLiteral("transform"), begin + 0.1).value<QTransform>().m11();
        EXPECT_GT(early, 1.125);
        EXPECT_LT(early, 1.25);
    }
}

TEST(VTLTextHighlightingLayer, TheVeilHasRoundedHolesAtTheAreasTurnedAboutTheirBoxesCentre)
{
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 200, 100));
    auto overlay = std::make_shared<VTLTextHighlightingLayer>();
    root->addSublayer(overlay);
    overlay->setPageRect(QRectF(0, 0, 200, 100));
    EXPECT_FALSE(overlay->hostedLayer());

    // An outline 40 x 20 at (20, 40) (y up) in a box with no turn: a hole grown by 3 and 1.
    const QPolygonF outline({QPointF(20, 40), QPointF(60, 40), QPointF(60, 60), QPointF(20, 60)});
    overlay->setHighlightVertexLists({outline});
    ASSERT_TRUE(overlay->hostedLayer());
    EXPECT_FALSE(overlay->hostedLayer()->animationForKey(QStringLiteral("animFadeIn")));
    ASSERT_EQ(overlay->highlightLayers().size(), 1);
    EXPECT_EQ(overlay->highlightLayers()[0]->frame(), QRectF(17, 39, 46, 22));
    const QImage image = VTLEditorTest::render(root.get(), 1);
    // Images are y down: the hole spans rows 100 - 61 .. 100 - 39.
    EXPECT_EQ(qAlpha(image.pixel(40, 50)), 0);      // inside the hole
    EXPECT_EQ(qAlpha(image.pixel(18, 50)), 0);      // inside the grown edge
    EXPECT_EQ(qAlpha(image.pixel(150, 50)), 153);   // veiled: black at 0.6
    EXPECT_GT(qAlpha(image.pixel(17, 39)), 120);    // the rounded corner leaves the veil (mostly)
    EXPECT_EQ(qAlpha(image.pixel(40, 37)), 153);    // above the hole
    EXPECT_EQ(qAlpha(image.pixel(17, 63)), 153);    // no spike below the first corner

    // The same outline in a box turned by 90 degrees about the box's centre (100, 50).
    const auto layer = overlay->highlightLayers()[0];
    overlay->setHighlightAreas({{outline, VTLRect{QPointF(60, 10), QSizeF(80, 80), M_PI / 2}}});
    EXPECT_EQ(overlay->highlightLayers()[0], layer);  // reused
    const QImage turned = VTLEditorTest::render(root.get(), 1);
    if (const QByteArray dir = qgetenv("VTL_TEST_SNAPSHOTS"); !dir.isEmpty()) {
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/highlight.png"));
        turned.save(QString::fromLocal8Bit(dir) + QStringLiteral("/highlight-turned.png"));
    }
    // A quarter turn clockwise on screen (y up: by -90 degrees) takes the outline's centre
    // (40, 50), 60 left of the box's centre (100, 50), to 60 above it: (100, 110).
    EXPECT_EQ(qAlpha(turned.pixel(40, 50)), 153);  // no longer a hole at the unturned place
    const QPointF centre = layer->convertPointToLayer(QPointF(23, 11), root.get());
    EXPECT_NEAR(centre.x(), 100, 1e-6);
    EXPECT_NEAR(centre.y(), 110, 1e-6);

    overlay->setHighlightVertexLists({});
    EXPECT_FALSE(overlay->hostedLayer());
    EXPECT_TRUE(overlay->highlightLayers().isEmpty());
    EXPECT_EQ(qAlpha(VTLEditorTest::render(root.get(), 1).pixel(150, 50)), 0);
    overlay->setHighlightVertexLists({outline});
    EXPECT_TRUE(overlay->veilLayer());
}

TEST(VTLEditingSelectionRectangleLayer, FillsAndOutlinesHalfAPointInsideTheRectangle)
{
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 40, 40));
    auto band = std::make_shared<VTLEditingSelectionRectangleLayer>();
    root->addSublayer(band);
    EXPECT_TRUE(VTLEditorTest::paintedRows(VTLEditorTest::render(root.get(), 1), 20).empty());
    band->setSelectionRectangle(QRectF(10, 10, 20, 20));
    const QImage image = VTLEditorTest::render(root.get(), 1);
    // The outline (0.8 over the 0.3 fill) on the first and last pixel inside the rectangle, the
    // fill alone between, nothing outside.
    EXPECT_GE(qAlpha(image.pixel(10, 20)), 204);
    EXPECT_GE(qAlpha(image.pixel(29, 20)), 204);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 77);
    EXPECT_EQ(qAlpha(image.pixel(9, 20)), 0);
    EXPECT_EQ(qAlpha(image.pixel(30, 20)), 0);
}
