// The image box model: viewport and scale, assignment, fullscreen settings, caption, stored form
// and mask editing; copy and paste of the box with its caption.
#include "VTLContentImageTestSupport.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Tests the image box as a model object, without a page or an image file. Setup places a 200 x 200
// box in a project, and most checks assign a picture that consists of sizes alone, change a value
// and read viewport, scale or stored form. Storage is tested by writing a box to a pasteboard
// dictionary, altering it and reading it back. Captions appear while a caption maker is alive, so
// the later tests control its lifetime, and then follow the caption through deletion, undo,
// copying and pasting.
struct ImageBoxFixture : ::testing::Test
{
    Services services;
    Project project;
    VTLContentImageBox::Ptr box;

    void SetUp() override
    {
        registerImageClasses();
        services.add(project);
        box = project.place<VTLContentImageBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 200));
    }
    // The two sizes play different parts: the covering viewport follows from proportions, while
    // the scale is measured against the original size. The URL is empty, so nothing here depends
    // on a file.
    std::shared_ptr<PictureAsset> picture(const QSizeF& working, const QSizeF& original, bool isDefault = false)
    {
        return addPicture(*project.library, working, original, QUrl(), isDefault);
    }
};

QJsonObject imageBoxStoredForm(const VTLModelObjectPtr& object)
{
    return object->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
}

// Gives null when the dictionary yields an object of another class, so callers assert the result
// before using it.
template <class T>
std::shared_ptr<T> readBack(const QJsonObject& dictionary)
{
    return std::dynamic_pointer_cast<T>(VTLModelObject::modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType));
}

// Viewports are computed in floating point, hence the tolerance; a NaN fails too, because it is
// near nothing.
void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST_F(ImageBoxFixture, ModelCases)
{
    struct Case
    {
        const char* name;
        std::function<void(ImageBoxFixture&)> run;
    };
    const QList<Case> cases{
        {"cover viewport and scale",
         [](ImageBoxFixture& f) {
             f.box->assignAsset(f.picture(QSizeF(400, 300), QSizeF(4000, 3000)));
             // To cover the square box, the 400 x 300 picture shows its full height and 300 / 400
             // = 0.75 of its width, centred at (1 - 0.75) / 2 = 0.125.
             expectRect(f.box->viewport(), QRectF(0.125, 0, 0.75, 1));
             // The scale is in points per original pixel: 200 points show 3000 pixels of height.
             EXPECT_NEAR(f.box->scale(), 200.0 / 3000.0, 1e-12);
             // The fullscreen viewport covers the page (1024 x 768 has the image's 4:3).
             expectRect(f.box->fullscreenViewport(), QRectF(0, 0, 1, 1));
             EXPECT_EQ(f.box->value(kVTLInspectorCanEditImageMaskKey).toString(), f.box->identifier());
             EXPECT_EQ(f.box->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toInt(), 1);
         }},
        {"the same asset again changes nothing",
         [](ImageBoxFixture& f) {
             auto asset = f.picture(QSizeF(400, 300), QSizeF(4000, 3000));
             f.box->assignAsset(asset);
             // Viewport and scale are moved away from what an assignment computes, (0.125, 0,
             // 0.75, 1) and 200 / 3000, so that a recomputation would show up.
             f.box->setViewport(QRectF(0.2, 0.1, 0.5, 0.5));
             f.box->setValue(kVTLContentImageBoxScaleKey, 0.3);
             f.box->assignAsset(asset);
             expectRect(f.box->viewport(), QRectF(0.2, 0.1, 0.5, 0.5));
             EXPECT_EQ(f.box->scale(), 0.3);
         }},
        {"keepBoxState keeps viewports and scale",
         [](ImageBoxFixture& f) {
             f.box->assignAsset(f.picture(QSizeF(400, 300), QSizeF(4000, 3000)));
             f.box->setViewport(QRectF(0.2, 0.1, 0.5, 0.5));
             const QRectF fullscreen = f.box->fullscreenViewport();
             // Covering the box with this tall picture would give the viewport (0, 0.375, 1, 0.25)
             // and the scale 200 / 100 = 2, so the old values can survive just through the option.
             auto other = f.picture(QSizeF(100, 400), QSizeF(100, 400));
             f.box->assignAsset(other, {{kVTLContentElementAssignAssetOptionKeepBoxState, true}});
             EXPECT_EQ(f.box->imageAsset(), other);
             expectRect(f.box->viewport(), QRectF(0.2, 0.1, 0.5, 0.5));
             expectRect(f.box->fullscreenViewport(), fullscreen);
             EXPECT_NEAR(f.box->scale(), 200.0 / 3000.0, 1e-12);
         }},
        {"the default asset does not constrain proportions",
         [](ImageBoxFixture& f) {
             f.box->assignAsset(f.picture(QSizeF(400, 300), QSizeF(400, 300), true));
             EXPECT_EQ(f.box->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toInt(), 0);
         }},
        {"pinch zoom off turns fullscreen off",
         [](ImageBoxFixture& f) {
             f.box->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
             f.box->setValue(kVTLInspectorPropertiesFullscreenImageKey, true);
             // Switching pinch zoom on again must leave fullscreen alone; the change to off is
             // what clears it.
             f.box->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
             EXPECT_TRUE(f.box->value(kVTLInspectorPropertiesFullscreenImageKey).toBool());
             EXPECT_TRUE(f.box->hasFullscreen());
             f.box->setValue(kVTLInspectorPropertiesPinchZoomableKey, false);
             EXPECT_FALSE(f.box->value(kVTLInspectorPropertiesFullscreenImageKey).toBool());
         }},
        {"resizing recomputes the scale, not the viewport",
         [](ImageBoxFixture& f) {
             f.box->assignAsset(f.picture(QSizeF(400, 300), QSizeF(4000, 3000)));
             f.box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 400));
             expectRect(f.box->viewport(), QRectF(0.125, 0, 0.75, 1));
             // The height gives 400 / 3000, whereas the width would give 200 / (0.75 * 4000) = 200
             // / 3000. The two differ now, because the kept viewport no longer has the proportions
             // of the frame.
             EXPECT_NEAR(f.box->scale(), 400.0 / 3000.0, 1e-12);
         }},
        {"zero sides keep viewport and scale and store nothing infinite",
         [](ImageBoxFixture& f) {
             f.box->assignAsset(f.picture(QSizeF(400, 300), QSizeF(4000, 3000)));
             f.box->setViewport(QRectF(0.5, 0.5, 0, 0.5));  // zero width
             // The resize would recompute the scale by dividing by the viewport's width of 0, so
             // the previous scale has to stay.
             f.box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 300, 300));
             EXPECT_NEAR(f.box->scale(), 200.0 / 3000.0, 1e-12);
             f.box->setViewport(QRectF(0.125, 0, 0.75, 1));
             // Without a working size there are no proportions to cover the box with, and the
             // original width of 0 cannot serve as a divisor either.
             f.box->assignAsset(f.picture(QSizeF(0, 0), QSizeF(0, 300)));  // no working size
             expectRect(f.box->viewport(), QRectF(0.125, 0, 0.75, 1));
             EXPECT_NEAR(f.box->scale(), 200.0 / 3000.0, 1e-12);
             f.box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 0));  // no area
             // Rectangles are stored as text, so an infinite origin that got through would appear
             // as letters in the JSON searched below.
             f.box->setViewport(QRectF(qInf(), 0, 1, 1));
             const QByteArray json = QJsonDocument(imageBoxStoredForm(f.box)).toJson();
             EXPECT_FALSE(json.contains("nan") || json.contains("inf")) << json.constData();
             EXPECT_TRUE(std::isfinite(f.box->scale()));
         }},
        {"mask editing: widening a rotated box widens the viewport",
         [](ImageBoxFixture& f) {
             f.box->assignAsset(f.picture(QSizeF(400, 300), QSizeF(4000, 3000)));
             f.box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 100, 200, 100));
             f.box->setValue(kVTLInspectorMetricsRotationAngleKey, 90.0);
             f.box->setViewport(QRectF(0.1, 0.2, 0.6, 0.5));
             // Remembered before mask editing starts, since the resize that follows would
             // otherwise recompute it.
             const double scale = f.box->scale();
             f.box->setValue(kVTLContentImageBoxMaskEditingEnabledKey, true);
             EXPECT_TRUE(f.box->maskEditingEnabled());
             // Rotated by 90 degrees, the right edge grows downwards on the page: the centre moves 5
             // points down and the unrotated frame is 210 wide about it.
             f.box->setValue(kVTLInspectorMetricsFrameKey, QRectF(95, 105, 210, 100));
             // The left edge stays in place, so the origin does not move. 200 points showed 0.6 of
             // the image, so 10 more show 0.03 and the width becomes 0.63.
             expectRect(f.box->viewport(), QRectF(0.1, 0.2, 0.6 + 10 * 0.6 / 200, 0.5));
             EXPECT_EQ(f.box->scale(), scale);
             f.box->setValue(kVTLContentImageBoxMaskEditingEnabledKey, false);
             // Once mask editing ends, the proportions are those of the new frame, 210 / 100.
             EXPECT_NEAR(f.box->value(kVTLInspectorMetricsProportionsXYKey).toDouble(), 2.1, 1e-12);
             // Mask editing is a passing state of the editor and must not be written with the box.
             EXPECT_FALSE(imageBoxStoredForm(f.box).contains(kVTLContentImageBoxMaskEditingEnabledKey));
         }},
        {"stored forms",
         [](ImageBoxFixture& f) {
             f.box->setViewport(QRectF(0.125, 0, 0.75, 1));
             f.box->setValue(kVTLInspectorPropertiesFullscreenOpacityKey, 0.5);
             QJsonObject stored = imageBoxStoredForm(f.box);
             EXPECT_EQ(stored.value(kVTLInspectorPropertiesInlineViewportKey).toString(), QStringLiteral("{{0.125, 0}, {0.75, 1}}"));
             EXPECT_EQ(stored.value(kVTLInspectorPropertiesFullscreenViewportKey).toString(), QStringLiteral("{{0, 0}, {1, 1}}"));
             EXPECT_EQ(stored.value(kVTLInspectorPropertiesFullscreenOpacityKey).toString(), QStringLiteral("0.50"));
             EXPECT_EQ(stored.value(kVTLInspectorPropertiesFullscreenBackgroundColorKey).toString(),
                       QStringLiteral("rgba(255,255,255,1.00)"));
             // The flat form with four numbers in one pair of braces is accepted as well as the
             // nested one.
             stored.insert(kVTLInspectorPropertiesFullscreenViewportKey, QStringLiteral("{0,0.5,1,0.25}"));
             // 1e999 is beyond the range of a double, which makes the whole rectangle count as
             // damaged.
             stored.insert(kVTLInspectorPropertiesInlineViewportKey, QStringLiteral("{{1e999, 0}, {1, 1}}"));
             const auto read = readBack<VTLContentImageBox>(stored);
             ASSERT_TRUE(read);
             // The value remains the text that was read; the accessor checked next turns it into a
             // number.
             EXPECT_EQ(read->value(kVTLInspectorPropertiesFullscreenOpacityKey), QVariant(QStringLiteral("0.50")));
             EXPECT_EQ(read->fullscreenImageOpacity(), 0.5);
             expectRect(read->fullscreenViewport(), QRectF(0, 0.5, 1, 0.25));
             expectRect(read->viewport(), QRectF(0, 0, 1, 1));  // damaged: the default
             EXPECT_FALSE(read->maskEditingEnabled());
         }},
        {"inspector and undo declarations",
         [](ImageBoxFixture& f) {
             EXPECT_EQ(f.box->tabItems(), (QList<quint64>{kVTLInspectorItemTypeImageBox, kVTLInspectorItemTypeArrange}));
             const VTLInspectorViewElementList layout = f.box->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeImageBox);
             // Asserted, because the entries below are reached by position.
             ASSERT_EQ(layout.size(), 6);
             EXPECT_EQ(layout.first().first, QStringLiteral("viewElementImagePreview"));
             EXPECT_EQ(layout.at(2).second.value(QStringLiteral("viewElementOptionCheckboxTableViewData")).toList().size(), 3);
             EXPECT_EQ(layout.last().first, QStringLiteral("viewElementLink"));
             // The fallback is true, so a missing key fails: the binding must be present and
             // switched off.
             EXPECT_FALSE(f.box->possibleInspectorBindings().value(QStringLiteral("textContentPadding"), true).toBool());
             EXPECT_TRUE(f.box->possibleInspectorBindings().value(kVTLInspectorCanEditImageMaskKey).toBool());
             // Assigning a picture recomputes the fullscreen viewport, so undoing an assignment
             // has to bring that back too.
             EXPECT_TRUE(f.box->assetAssignmentUndoAffectedKeys().value(kVTLInspectorPropertiesFullscreenViewportKey).toBool());
             EXPECT_TRUE(f.box->acceptsAsset(f.picture(QSizeF(1, 1), QSizeF(1, 1))));
             EXPECT_FALSE(f.box->acceptsAsset(f.project.library->addImage(QStringLiteral("not-a-picture"))));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh box of the same project.
        box = project.place<VTLContentImageBox>();
        // The expected values in the cases are worked out for this 200 x 200 frame.
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 200));
        c.run(*this);
    }
}

TEST_F(ImageBoxFixture, Captions)
{
    // Without a maker: no caption, and a stored caption child stays as it was read.
    EXPECT_FALSE(box->captionBox());
    {
        // Boxes created while this object lives get a caption; the inner scope ends it before the
        // last part of the test.
        CaptionMaker maker;
        auto made = VTLModelObject::create<VTLContentImageBox>();
        ASSERT_TRUE(made->captionBox());
        EXPECT_EQ(made->children().value(0), made->captionBox());
        EXPECT_EQ(made->captionBox()->frame(), QRectF());
        EXPECT_TRUE(made->captionBox()->isHidden());
        EXPECT_FALSE(made->shouldDisplaySelectionSecondaryBox());
        // The caption leads back to its box, which lets copying treat the two as one item.
        EXPECT_EQ(std::static_pointer_cast<VTLModelObjectsPBoardSecondaryBox>(made->captionBox())->secondaryBox(), made);

        // Two stored captions give one new one at index 0, placed when captions are shown.
        QJsonObject stored = imageBoxStoredForm(made);
        QJsonArray children = stored.value(QStringLiteral("children")).toArray();
        ASSERT_EQ(children.size(), 1);
        // The stored caption is doubled, as in a damaged file.
        children.append(children.first());
        stored.insert(QStringLiteral("children"), children);
        stored.insert(kVTLInspectorContentImageBoxCaptionsVisibleKey, true);
        stored.insert(kVTLInspectorMetricsFrameKey, QStringLiteral("{{10, 20}, {200, 100}}"));
        const auto read = readBack<VTLContentImageBox>(stored);
        ASSERT_TRUE(read && read->captionBox());
        EXPECT_EQ(read->numChildren(), 1);
        EXPECT_EQ(read->children().value(0), read->captionBox());
        // The caption takes the box's left edge and width and sits 10 points below it: 20 + 100 +
        // 10 = 130.
        EXPECT_EQ(read->captionBox()->frame(), QRectF(10, 130, 200, 45));
        EXPECT_TRUE(read->shouldDisplaySelectionSecondaryBox());

        // Switching captions on places a caption with no frame; a placed caption keeps its frame.
        made->setValue(kVTLInspectorContentImageBoxCaptionsVisibleKey, true);
        // No frame was set on this box, so the position comes from its default one; with the same
        // gap of 10 that frame ends at y = 210.
        EXPECT_EQ(made->captionBox()->frame(), QRectF(10, 220, 200, 45));
        EXPECT_FALSE(made->captionBox()->isHidden());
        made->setValue(kVTLInspectorContentImageBoxCaptionsVisibleKey, false);
        made->captionBox()->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 50, 20));
        made->setValue(kVTLInspectorContentImageBoxCaptionsVisibleKey, true);
        EXPECT_EQ(made->captionBox()->frame(), QRectF(0, 0, 50, 20));
    }
    // Declared outside the scope so that the dictionary is written with a maker and read without
    // one.
    QJsonObject stored;
    {
        CaptionMaker maker;
        stored = imageBoxStoredForm(VTLModelObject::create<VTLContentImageBox>());
    }
    // The caption's class is unknown to this reader: kept and written back unchanged.
    QJsonArray children = stored.value(QStringLiteral("children")).toArray();
    QJsonObject unknown = children.first().toObject();
    unknown.insert(QStringLiteral("___objc_cls_name"), QStringLiteral("VTLNotYetKnownCaption"));
    stored.insert(QStringLiteral("children"), QJsonArray{unknown});
    const auto read = readBack<VTLContentImageBox>(stored);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->captionBox());
    // The whole array is compared, so a dropped, changed or added child would be noticed.
    EXPECT_EQ(imageBoxStoredForm(read).value(QStringLiteral("children")).toArray(), QJsonArray{unknown});
}

// The caption's assets are given up with the box and come back with its restore.
TEST_F(ImageBoxFixture, DeletingTheBoxReleasesTheCaptionsAssets)
{
    CaptionMaker maker;
    VTLChangeStream::lockCurrentChangeStream(project.stream());
    // A shared pointer runs its deleter even for a null pointer, so the stream is unlocked however
    // the test ends, including when an assertion returns early.
    const std::shared_ptr<void> unlock(nullptr, [](void*) { VTLChangeStream::unlockCurrentChangeStream(); });
    auto deleted = project.place<VTLContentImageBox>();
    ASSERT_TRUE(deleted->captionBox());
    const auto text = project.library->addImage(QStringLiteral("caption text"));
    deleted->captionBox()->assignAsset(text);
    // Closes the undo step that creates the box and assigns the asset; the undo below then takes
    // back the deletion alone.
    endEventLoopIteration();
    // Taken while the caption is still in the tree, to compare with after the box has been removed
    // and restored.
    const QStringList captionPath = deleted->captionBox()->modelObjectPath()->identifierPath();
    ASSERT_EQ(text->paths, QList<QStringList>{captionPath});

    project.page->manager->removeChild(deleted);
    endEventLoopIteration();
    EXPECT_TRUE(text->paths.isEmpty());

    project.stream()->undo();
    // Looked up by identifier, since the restored box need not be the object that was deleted.
    auto restored = std::dynamic_pointer_cast<VTLContentImageBox>(project.page->manager->childForIdentifier(deleted->identifier()));
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->captionBox());
    EXPECT_EQ(text->paths, QList<QStringList>{captionPath});
    EXPECT_EQ(restored->captionBox()->assignedAssetIdentifiers(), QStringList{text->identifier()});

    project.stream()->redo();
    // Redo gives the asset up at once, without another event loop iteration.
    EXPECT_TRUE(text->paths.isEmpty());
}

TEST_F(ImageBoxFixture, CopiedWithItsCaptionAndPastedAsOne)
{
    CaptionMaker maker;
    auto source = project.place<VTLContentImageBox>();
    ASSERT_TRUE(source->captionBox());
    // A pasteboard with its own name keeps the test apart from the system clipboard and from other
    // tests.
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    const VTLModelObjectsPBoardManager manager;
    // Box and caption are both handed over, as if both were selected. The caption belongs to the
    // box and is written inside it, so a single item results.
    manager.writeModelItems({source, source->captionBox()}, pasteboard.get(), kVTLPasteboardContentElementsPBoardType);
    const QJsonArray written = pasteboard->propertyListForType(kVTLPasteboardContentElementsPBoardType).toArray();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().toObject().value(QStringLiteral("identifier")).toString(), source->identifier());

    const QList<VTLModelObjectPtr> objects = manager.readModelsFromPasteboard(pasteboard.get(), {kVTLPasteboardContentElementsPBoardType});
    ASSERT_EQ(objects.size(), 1);
    // The context is current from before the preparation until its tasks have finished. Within it
    // the order is prepare, insert into the page, finish; the checks wait until the context has
    // been unset.
    auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, objects.first()->document(), project.document);
    const VTLModelObjectPtr pasted = objects.first();
    pasted->prepareForPastingIntoContainer(project.page, pasted, project.document);
    project.page->manager->appendChild(pasted);
    pasted->finishPastingIntoContainer(project.page, pasted, project.document);
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();

    const auto image = std::dynamic_pointer_cast<VTLContentImageBox>(pasted);
    ASSERT_TRUE(image && image->captionBox());
    // A count of one shows that pasting kept the copied caption without adding a second one beside
    // it.
    EXPECT_EQ(image->numChildren(), 1);
    EXPECT_EQ(std::static_pointer_cast<VTLModelObjectsPBoardSecondaryBox>(image->captionBox())->secondaryBox(), image);
}
