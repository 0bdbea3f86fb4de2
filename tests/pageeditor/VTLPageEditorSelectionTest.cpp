// The selection's host layers: the secondary frame of an image box's caption, the caption switch of
// the inspector, and where a new host goes among the hosts already shown.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLContentImageBox.h"

using namespace VTLPageEditorTest;

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST_F(PageEditorFixture, AnImageBoxAndItsCaptionFrameEachOtherButNeverBoth)
{
    Editor& editor = newEditor();
    editor.place({});
    auto image = VTLModelObject::create<VTLContentImageBox>();
    ASSERT_TRUE(image->captionBox());
    VTLChangeStream::disableUndoRegistrationGlobally();
    image->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 100, 200, 100));
    image->setValue(kVTLInspectorContentImageBoxCaptionsVisibleKey, true);
    editor.manager->appendChild(image);
    VTLChangeStream::enableUndoRegistrationGlobally();
    const QString caption = image->captionBox()->identifier();
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    ASSERT_TRUE(controller.hasSelectableFrameForIdentifier(caption));

    controller.highlightDomElementWithIdentifier(image->identifier(), controller.currentSelectionState());
    EXPECT_EQ(controller.secondarySelectionKeys(), QStringList({caption}));
    EXPECT_EQ(controller.secondarySelectedModelObjects().keys(), QStringList({caption}));
    // The caption selected too leaves the secondary selection.
    controller.highlightDomElementWithIdentifier(caption, controller.currentSelectionState());
    EXPECT_TRUE(controller.secondarySelectionKeys().isEmpty());
    EXPECT_EQ(sorted(controller.allSelectionKeys()), sorted({image->identifier(), caption}));
    // The image deselected: the caption alone frames the image as its partner.
    controller.deselectDomElementWithId(image->identifier());
    controller.deselectDomElementWithId(caption);
    controller.highlightDomElementWithIdentifier(caption, controller.currentSelectionState());
    EXPECT_EQ(controller.secondarySelectionKeys(), QStringList({image->identifier()}));
    controller.deselectAllDomElements();
    EXPECT_TRUE(controller.secondarySelectionKeys().isEmpty());
    EXPECT_EQ(editor.overlay()->rootLayer()->sublayers().size(), 0u);
}

TEST_F(PageEditorFixture, TheInspectorsCaptionSwitchAddsAndRemovesTheCaptionFrames)
{
    Editor& editor = newEditor();
    editor.place({});
    auto image = VTLModelObject::create<VTLContentImageBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    image->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 100, 200, 100));
    editor.manager->appendChild(image);
    VTLChangeStream::enableUndoRegistrationGlobally();
    const QString caption = image->captionBox()->identifier();
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    EXPECT_FALSE(controller.hasSelectableFrameForIdentifier(caption));
    editor.click(QPointF(200, 150));
    ASSERT_EQ(editor.selected(), QSet<QString>({image->identifier()}));
    const auto inspector = inspectors.byDocument[editor.project.get()];

    // Shown: the caption becomes selectable at once and framed before the next turn.
    inspector->setValue(QStringLiteral("imageCaptionsVisible"), true);
    EXPECT_TRUE(controller.hasSelectableFrameForIdentifier(caption));
    endEventLoopIteration();
    EXPECT_EQ(controller.secondarySelectionKeys(), QStringList({caption}));

    // Hidden: every secondary frame goes and the caption is no longer selectable.
    inspector->setValue(QStringLiteral("imageCaptionsVisible"), false);
    EXPECT_TRUE(controller.secondarySelectionKeys().isEmpty());
    EXPECT_FALSE(controller.hasSelectableFrameForIdentifier(caption));
    EXPECT_EQ(editor.selected(), QSet<QString>({image->identifier()}));
}

TEST_F(PageEditorFixture, ANewHostLiesDirectlyAboveTheHostOfTheHighestLowerSelectedBox)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 50, 50}, 0, 1}, {{200, 100, 50, 50}, 0, 5}, {{300, 100, 50, 50}, 0, 9},
                                     {{400, 100, 50, 50}, 0, 3}});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    const int state = controller.currentSelectionState();
    const auto host = [&](int i) { return std::static_pointer_cast<VTLLayer>(controller.selectionHostingLayerForIdentifier(boxes[i]->identifier())); };
    const auto& sublayers = [&]() -> const std::vector<VTLLayerPtr>& { return editor.overlay()->rootLayer()->sublayers(); };

    controller.highlightDomElementWithIdentifier(boxes[1]->identifier(), state);  // z 5
    controller.highlightDomElementWithIdentifier(boxes[0]->identifier(), state);  // z 1: nothing lower, index 0
    EXPECT_EQ(sublayers(), std::vector<VTLLayerPtr>({host(0), host(1)}));
    controller.highlightDomElementWithIdentifier(boxes[2]->identifier(), state);  // z 9: above z 5
    controller.highlightDomElementWithIdentifier(boxes[3]->identifier(), state);  // z 3: above z 1, below z 5
    EXPECT_EQ(sublayers(), std::vector<VTLLayerPtr>({host(0), host(3), host(1), host(2)}));

    // Hosts are laid out for their frames: centred on the box, its size, y upwards.
    const QRectF frame = host(2)->frame();
    EXPECT_EQ(frame.size(), QSizeF(50, 50));
    EXPECT_EQ(editor.overlay()->rootLayer()->convertRectToLayer(frame, editor.overlay()->hostingLayer().get()),
              editor.overlay()->convertRectToLayerRect(QRectF(300, 100, 50, 50)));

    // A host follows its box's frame unless a running operation holds it; the table follows always.
    const auto held = controller.selectionHostingLayerForIdentifier(boxes[2]->identifier());
    held->setDisableAutomaticFrameUpdates(true);
    boxes[2]->setValue(kVTLInspectorMetricsFrameKey, QRectF(320, 140, 50, 50));
    EXPECT_EQ(held->frame(), frame);
    EXPECT_EQ(controller.selectableFrameForIdentifier(boxes[2]->identifier()).origin, QPointF(320, 140));
    held->setDisableAutomaticFrameUpdates(false);
    boxes[2]->setValue(kVTLInspectorMetricsRotationAngleKey, 90.0);
    EXPECT_EQ(held->frame().center(), frame.center() + QPointF(20, -40));
    EXPECT_NEAR(held->rotationAngle(), -M_PI / 2, 1e-9);
}

TEST_F(PageEditorFixture, TheControllerAnswersInTheCommandRouterBehindItsOverlayAndInsertsByCommand)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 50, 50}, 0, 0}, {{200, 100, 50, 50}, 0, 1}});
    VTLPageEditorController& controller = *editor.controller;
    EXPECT_FALSE(controller.canPerformWebViewAction(QStringLiteral("selectAll:")));
    ASSERT_TRUE(editor.show());
    EXPECT_TRUE(controller.canPerformWebViewAction(QStringLiteral("selectAll:")));

    VTLCommandRouter* router = VTLCommandRouter::shared();
    EXPECT_TRUE(router->validateAction(QStringLiteral("selectAll:"), nullptr, editor.overlay()).enabled);
    EXPECT_TRUE(router->sendAction(QStringLiteral("selectAll:"), nullptr, nullptr, editor.overlay()));
    EXPECT_EQ(editor.selected(), QSet<QString>({boxes[0]->identifier(), boxes[1]->identifier()}));
    // Everything selected: nothing left to select.
    EXPECT_FALSE(router->validateAction(QStringLiteral("selectAll:"), nullptr, editor.overlay()).enabled);

    // A new box replaces the selection, or joins it when the selection is kept.
    auto inserted = VTLModelObject::create<VTLContentBox>();
    inserted->setValue(kVTLInspectorMetricsFrameKey, QRectF(300, 100, 50, 50));
    controller.insertContentElement(inserted);
    EXPECT_EQ(editor.selected(), QSet<QString>({inserted->identifier()}));
    EXPECT_EQ(inserted->zIndex(), 2);
    auto joined = VTLModelObject::create<VTLContentBox>();
    controller.insertContentElement(joined, true);
    EXPECT_EQ(editor.selected(), QSet<QString>({inserted->identifier(), joined->identifier()}));
    endEventLoopIteration();
    EXPECT_FALSE(editor.domElement(joined->identifier()).isNull());

    // Out of its window, the controller leaves the chain.
    editor.overlay()->setParent(nullptr);
    EXPECT_EQ(router->injectedTarget(editor.overlay()), nullptr);
}
