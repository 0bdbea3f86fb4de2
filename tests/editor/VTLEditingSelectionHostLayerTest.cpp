/*
 * Tests the selection host layer and the UI layers it carries, from geometry to painted pixels. A
 * test makes a host with layerForRect, asks it for UI layers by class, then changes the host's
 * frame, angle or selection state and checks what reaches the children. Layout goes from the host
 * down to its UI layers, while host, identifier and project are looked up from a layer towards the
 * root. The painting tests render a layer tree into an image and probe single pixels, mostly at
 * scales 1 and 2, and the last test follows a removed layer through its fade.
 */
#include "VTLEditorTestSupport.h"

#include "editor/VTLEditingSecondarySelectionLayer.h"
#include "editor/VTLEditingSelectionHighlightLayer.h"
#include "editor/VTLEditingSelectionHostLayer.h"

#include <gtest/gtest.h>

namespace {

// A UI layer as large as the transform layer's handles need.
class HandlesLayer : public VTLEditingSelectionUILayerSubclass<HandlesLayer>
{
public:
    // The class name doubles as the name of the created layer, which the layout test compares. The
    // negative inset makes the layer larger than its host: a 100 by 50 host gives a frame of (-6,
    // -6, 112, 62).
    static QString staticClassName() { return QStringLiteral("HandlesLayer"); }
    static QPointF layerRequiresInset() { return QPointF(-6, -6); }
};

// A UI layer that places itself.
class FreeLayer : public VTLEditingSelectionUILayerSubclass<FreeLayer>
{
public:
    static QString staticClassName() { return QStringLiteral("FreeLayer"); }
    // Answering false keeps the host's layout away from this layer, so a frame set by hand
    // survives a host resize.
    static bool layerShouldBeLayoutedAutomatically() { return false; }
};

class ProjectLink : public VTLEditingViewControllerLink
{
public:
    VTLDocument* document = nullptr;
    VTLDocument* owningDocument() const override { return document; }
};

} // namespace

TEST(VTLEditingSelectionHostLayer, GeometryIsIntegralAndRotationIgnoresNoise)
{
    struct Case
    {
        QRectF given;
        QRectF frame;
    };
    // The frame grows outwards to whole numbers: 10.4 to 30.6 becomes 10 to 31, hence width 21,
    // and -0.5 to 0.5 becomes -1 to 1. A rect that is already integral stays as it is.
    for (const Case& c : {Case{QRectF(10.4, 10.6, 20.2, 20.2), QRectF(10, 10, 21, 21)},
                          Case{QRectF(-0.5, 0, 1, 1), QRectF(-1, 0, 2, 1)}, Case{QRectF(3, 4, 5, 6), QRectF(3, 4, 5, 6)}}) {
        auto host = VTLEditingSelectionHostLayer::layerForRect(c.given);
        EXPECT_EQ(host->frame(), c.frame);
        // Setting the untransformed frame must round just like the factory does. It is stored as
        // position and bounds, with the position at the centre, so a later rotation does not
        // disturb it.
        host->setUntransformedFrame(c.given);
        EXPECT_EQ(host->position(), c.frame.center());
        EXPECT_EQ(host->bounds(), QRectF(QPointF(0, 0), c.frame.size()));
    }

    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF(0, 0, 10, 10));
    // An angle this close to zero has to leave an exact identity, not a matrix with tiny
    // off-diagonal terms.
    host->setRotationAngle(1e-8);
    EXPECT_TRUE(host->affineTransform().isIdentity());
    host->setRotationAngle(M_PI / 2);
    EXPECT_NEAR(host->affineTransform().m12(), 1.0, 1e-12);
    // Resetting the transform without touching the stored angle makes the next call observable:
    // had it been applied again, the transform would no longer be identity.
    host->setAffineTransform(QTransform());
    host->setRotationAngle(M_PI / 2);  // the same angle does nothing
    EXPECT_TRUE(host->affineTransform().isIdentity());
    // NaN is rejected and the last valid angle stays.
    host->setRotationAngle(std::nan(""));
    EXPECT_EQ(host->rotationAngle(), M_PI / 2);
}

TEST(VTLEditingSelectionHostLayer, UILayersAreMadeOncePerClassAndLaidOutByTheirInsets)
{
    VTLLayerPtr root = VTLLayer::create();
    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF(10, 10, 100, 50));
    root->addSublayer(host);
    EXPECT_EQ(host->name(), "hostLayer");
    EXPECT_EQ(host->selectionState(), 1);

    struct Case
    {
        VTLLayerPtr layer;
        QString name;
        QRectF frame;
    };
    // The braced list is evaluated in order, so the three layers are created in this order too.
    // Negative insets widen a frame on both sides, as in 100 + 2 * 4 = 108 for the highlight; the
    // secondary layer has no inset and matches the host's bounds.
    const QList<Case> cases = {
        {host->visualizationLayerOfClass<VTLEditingSelectionHighlightLayer>(), "VTLEditingSelectionHighlightLayer",
         QRectF(-4, -4, 108, 58)},
        {host->visualizationLayerOfClass<HandlesLayer>(), "HandlesLayer", QRectF(-6, -6, 112, 62)},
        {host->visualizationLayerOfClass<VTLEditingSecondarySelectionLayer>(), "VTLEditingSecondarySelectionLayer",
         QRectF(0, 0, 100, 50)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.layer->name(), c.name);
        EXPECT_EQ(c.layer->frame(), c.frame) << c.name.toStdString();
    }
    // Asking again for a class returns the existing layer, and the count of three below confirms
    // that no second one was added.
    EXPECT_EQ(host->visualizationLayerOfClass<HandlesLayer>(), cases[1].layer);
    EXPECT_EQ(host->sublayers().size(), 3u);
    EXPECT_EQ(host->sublayers().back(), cases[2].layer);  // topmost

    auto free = host->visualizationLayerOfClass<FreeLayer>();
    free->setFrame(QRectF(1, 2, 3, 4));
    // A plain layer has no inset to ask for, so layout stretches it over the host's whole bounds.
    VTLLayerPtr plain = VTLLayer::create();
    host->addSublayer(plain);
    host->setUntransformedFrame(QRectF(0, 0, 200, 80));
    // The new frames are computed in the layout pass, so it has to run before the frames are read.
    host->layoutIfNeeded();
    EXPECT_EQ(cases[0].layer->frame(), QRectF(-4, -4, 208, 88));
    EXPECT_EQ(cases[1].layer->frame(), QRectF(-6, -6, 212, 92));
    EXPECT_EQ(free->frame(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(plain->frame(), QRectF(0, 0, 200, 80));
}

TEST(VTLEditingSelectionHostLayer, UILayersFindTheirHostAndState)
{
    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF(0, 0, 40, 40));
    host->setRepresentedIdentifier("id-box");
    auto direct = host->visualizationLayerOfClass<VTLEditingSelectionHighlightLayer>();
    VTLLayerPtr between = VTLLayer::create();
    host->addSublayer(between);
    // Made directly and not through the host, so that it can sit one level deeper, below a plain
    // layer.
    auto nested = std::make_shared<VTLEditingSecondarySelectionLayer>();
    between->addSublayer(nested);

    host->setSelectionState(16);
    EXPECT_EQ(direct->selectionState(), 16);
    EXPECT_EQ(direct->representedIdentifier(), "id-box");
    // Found by name through a plain layer, but the state is read from the direct superlayer only.
    EXPECT_EQ(nested->hostingLayer(), host.get());
    EXPECT_EQ(nested->representedIdentifier(), "id-box");
    // The direct superlayer is a plain layer without a state, so the answer is 1 although the host
    // is at 16.
    EXPECT_EQ(nested->selectionState(), 1);
    EXPECT_EQ(std::make_shared<VTLEditingSecondarySelectionLayer>()->hostingLayer(), nullptr);

    // A state change redraws the whole subtree; an unchanged one nothing.
    for (VTLLayer* layer : {static_cast<VTLLayer*>(host.get()), static_cast<VTLLayer*>(direct.get()), between.get(),
                            static_cast<VTLLayer*>(nested.get())})
        layer->markDisplayed();
    // The display flags were just cleared, so a flag found set after this call could only come
    // from it.
    host->setSelectionState(16);
    EXPECT_FALSE(nested->needsDisplay());
    host->setSelectionState(1);
    EXPECT_TRUE(host->needsDisplay());
    EXPECT_TRUE(direct->needsDisplay());
    EXPECT_TRUE(between->needsDisplay());
    EXPECT_TRUE(nested->needsDisplay());

    EXPECT_EQ(direct->mouseDown(QPointF(1, 1), nullptr), 3);
    EXPECT_FALSE(direct->layerCapturesMouseExclusivelyAtPoint(QPointF(1, 1)));

    // The project comes from the controller's link up the tree.
    VTLLayerPtr root = VTLLayer::create();
    root->addSublayer(host);
    EXPECT_EQ(host->owningProject(), nullptr);
    ProjectLink link;
    // The pointer is only compared, so any distinct non-null address will do. It is no real
    // document and must not be dereferenced.
    link.document = reinterpret_cast<VTLDocument*>(&link);
    // The link is stored on the root, not on the host, so the lookup has to climb the tree to find
    // it.
    root->setValueForKey(QVariant::fromValue<VTLEditingViewControllerLink*>(&link), kVTLWebkitEditingViewControllerKey);
    EXPECT_EQ(host->owningProject(), link.document);
}

TEST(VTLEditingSelectionHighlightLayer, RingWhenActiveGreyFrameWhenInactive)
{
    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF(0, 0, 60, 40));
    auto highlight = host->visualizationLayerOfClass<VTLEditingSelectionHighlightLayer>();
    // Paint the host inside a margin so that the ring outside the element shows.
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 80, 60));
    host->setFrame(QRectF(10, 10, 60, 40));
    root->addSublayer(host);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Probe positions are in points and multiplied by this to get device pixels: point 8 is
        // pixel 16 at scale 2.
        const int s = int(scale);
        host->setSelectionState(1);
        QImage image = VTLEditorTest::render(root.get(), scale);
        // Element edges at x = 10 and 70; the ring lies in the 3 points outside them.
        EXPECT_EQ(QColor(image.pixel(8 * s, 30 * s)), VTLEditingSelectionHighlightLayer::ringColor());
        EXPECT_EQ(qAlpha(image.pixel(6 * s, 30 * s)), 0);
        EXPECT_EQ(qAlpha(image.pixel(12 * s, 30 * s)), 0);  // nothing inside the element
        host->setSelectionState(16);
        image = VTLEditorTest::render(root.get(), scale);
        // The inactive frame starts at the element's own edge, x = 10, so where the ring was at x
        // = 8 nothing may remain.
        EXPECT_EQ(QColor(image.pixel(10 * s, 30 * s)), VTLEditingSelectionHighlightLayer::inactiveFrameColor());
        EXPECT_EQ(qAlpha(image.pixel(8 * s, 30 * s)), 0);
    }
}

TEST(VTLEditingSecondarySelectionLayer, TranslucentBandInsideTheBox)
{
    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF(0, 0, 40, 30));
    host->visualizationLayerOfClass<VTLEditingSecondarySelectionLayer>();
    for (double scale : {1.0, 2.0}) {
        const QImage image = VTLEditorTest::render(host.get(), scale);
        // The middle row crosses just the left and right bands, so 3 or 4 columns on each side add
        // up to 6 to 8.
        const std::set<int> band = VTLEditorTest::paintedColumns(image, image.height() / 2);
        // 3.5 device pixels inside each edge (3 or 4 whole pixels), half transparent blue.
        EXPECT_GE(band.size(), 6u) << scale;
        EXPECT_LE(band.size(), 8u) << scale;
        EXPECT_EQ(*band.begin(), 0);
        EXPECT_NEAR(qAlpha(image.pixel(0, image.height() / 2)), 128, 2);
        EXPECT_GT(qBlue(image.pixel(0, image.height() / 2)), qRed(image.pixel(0, image.height() / 2)));
    }
    // A rotated host has no pixel grid to snap to; its band still shows along the rotated edges.
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 80, 80));
    root->addSublayer(host);
    // The centre of this rect is (40, 40), which a rotation about the centre leaves in place. That
    // makes row 40 cross the band and pixel (40, 40) the middle of the box at any angle.
    host->setUntransformedFrame(QRectF(20, 25, 40, 30));
    host->setRotationAngle(0.2);
    const QImage rotated = VTLEditorTest::render(root.get(), 1.0);
    EXPECT_FALSE(VTLEditorTest::paintedColumns(rotated, 40).empty());
    EXPECT_EQ(qAlpha(rotated.pixel(40, 40)), 0);  // the inside stays clear
}

TEST(VTLEditingSelectionUILayer, RemovedUILayerFadesOutOnTheTreesClock)
{
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 20, 20));
    auto host = VTLEditingSelectionHostLayer::layerForRect(QRectF(0, 0, 20, 20));
    root->addSublayer(host);
    auto ui = host->visualizationLayerOfClass<FreeLayer>();
    ui->setBackgroundColor(Qt::black);
    ASSERT_TRUE(ui->animationForKey(kVTLTransitionKey));  // faded in
    // Dropping the fade-in first ensures that the transition found after the removal is the
    // fade-out.
    ui->removeAllAnimations();

    ui->removeFromSuperlayer();
    // The layer leaves the sublayers at once, yet the host goes on painting it until the fade is
    // over.
    EXPECT_TRUE(host->sublayers().empty());
    ASSERT_TRUE(ui->animationForKey(kVTLTransitionKey));
    const double begin = ui->animationForKey(kVTLTransitionKey)->beginTime;
    EXPECT_EQ(ui->animationForKey(kVTLTransitionKey)->duration, 0.15);
    // Halfway through 0.15 seconds, opaque black has dropped to about half of 255.
    EXPECT_NEAR(qAlpha(VTLEditorTest::render(root.get(), 1.0, begin + 0.075).pixel(10, 10)), 128, 2);
    // Advancing the root to the end of the fade is what releases the layer from the host's fading
    // list.
    root->advanceAnimations(begin + 0.15);
    EXPECT_EQ(qAlpha(VTLEditorTest::render(root.get(), 1.0, begin + 0.16).pixel(10, 10)), 0);
    EXPECT_TRUE(host->fadingSublayers().empty());
}
