// The slideshow box model: current image, viewport records and caption texts per image, removal,
// mask editing, assignment undo, conversion from an image box, paste into another project, the
// indicator box, stored form and migration, and the viewport record's stored form.
#include "VTLContentSlideShowTestSupport.h"

#include "content/VTLContentIndicatorBox.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeActionAssignAssetOperation.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// Compares the four components one by one within 1e-9, because viewports come out of divisions and
// may differ in the last bits. The tolerance is absolute, which suits viewport fractions of about
// 0 to 1. The failing component is reported on its line here, not on the caller's line.
void expectSlideShowRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

QStringList ids(const QList<VTLModelObjectPtr>& objects)
{
    return VTLModelObjectIdentifiers(objects);
}

// The shared setup of the slideshow tests. GoogleTest builds a new fixture for each test, so no
// image, text or undo step passes from one test to another. Members are destroyed in reverse
// order: the project goes before the services and the caption maker declared above it.
struct SlideShowFixture : ::testing::Test
{
    SlideShowCaptionMaker maker;
    Services services;
    Project project;

    void SetUp() override
    {
        // Runs before the body of each test, so the classes are registered by the time a test
        // places a box or reads one from its stored form.
        registerSlideShowClasses();
        services.add(project);
    }
    // Creates a picture in the library of the given project. The size is passed twice, the second
    // time ten times as large: 400 x 300 goes with 4000 x 3000. The name becomes the global
    // identifier, while the tests compare boxes by identifier(), which is a separate value. With
    // isDefault set, the picture is the one a newly placed slideshow starts with.
    std::shared_ptr<PictureAsset> picture(Project& in, const QString& name, const QSizeF& size, bool isDefault = false)
    {
        auto asset = addPicture(*in.library, size, size * 10, QUrl(), isDefault);
        asset->setValue(QStringLiteral("globalIdentifier"), name);
        return asset;
    }
    std::shared_ptr<PictureAsset> picture(const QString& name, const QSizeF& size, bool isDefault = false)
    {
        return picture(project, name, size, isDefault);
    }
    // Places a slideshow and then gives it a frame of 300 x 200 at (100, 50). The expected numbers
    // for mask editing and for the indicator are worked out from this frame, so changing it means
    // recalculating them.
    VTLContentSlideShowBox::Ptr place(Project& in)
    {
        auto box = in.place<VTLContentSlideShowBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 300, 200));
        return box;
    }
    VTLContentSlideShowBox::Ptr place() { return place(project); }
    // Returns the texts held by the caption for all images, in assignment order. It dereferences
    // the caption box without a check, so the slideshow must have one.
    static QStringList captionTexts(const VTLContentSlideShowBox::Ptr& box) { return box->captionBox()->assignedAssetIdentifiers(); }
    // Returns the one text the caption points at now, in contrast to captionTexts(), which lists
    // every assigned text. It changes when the slideshow moves to another image.
    static QString currentText(const VTLContentSlideShowBox::Ptr& box)
    {
        return VTLContentImageCaptionOf(box->captionBox())->currentTextAssetIdentifier();
    }
};

} // namespace

TEST_F(SlideShowFixture, ImagesCaptionsAndViewportsPerImage)
{
    // The default picture and the default text are added before place(), because the slideshow
    // takes its default image at the moment it is placed.
    auto placeholder = picture(QStringLiteral("placeholder"), QSizeF(100, 100), true);
    auto defaultText = addText(*project.library, QStringLiteral("default text"), true);
    auto caption = addText(*project.library, QStringLiteral("caption"));
    auto box = place();
    ASSERT_TRUE(box->captionBox());
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{placeholder->identifier()});
    EXPECT_EQ(box->imageAsset(), placeholder);
    // The default image alone does not bring an indicator box; it appears further down, with the
    // first image that is really assigned.
    EXPECT_FALSE(box->indicatorBox());
    // Assigned while just the placeholder is shown. The first real image must inherit this text
    // instead of the default one, which the mapping check below proves.
    box->captionBox()->assignAsset(caption);

    // The first image replaces the placeholder, becomes current and takes the caption's text.
    auto first = picture(QStringLiteral("first"), QSizeF(400, 300));
    box->assignAsset(first);
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{first->identifier()});
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), first->identifier());
    EXPECT_EQ(box->slideShowAssetIdToTextBoxAssetIdMapping(), (QVariantMap{{first->identifier(), caption->identifier()}}));
    EXPECT_EQ(box->imageAsset(), first);
    ASSERT_TRUE(box->indicatorBox());
    // This changes the live viewport of the first image. It is checked after the second image is
    // assigned, when the value has to come from the first image's record.
    box->setViewport(QRectF(0.1, 0.2, 0.5, 0.5));

    // A second image gets the caption's default text; becoming current it stores the first image's
    // live viewport and gets its own default viewport, stored at once.
    auto second = picture(QStringLiteral("second"), QSizeF(100, 400));
    // Assigning an image makes it current, so this one call both stores the state of the image
    // being left and sets up the new one.
    box->assignAsset(second);
    EXPECT_EQ(box->assignedAssetIdentifiers(), (QStringList{first->identifier(), second->identifier()}));
    EXPECT_EQ(box->slideShowAssetIdToTextBoxAssetIdMapping().value(second->identifier()).toString(), defaultText->identifier());
    EXPECT_EQ(captionTexts(box), (QStringList{caption->identifier(), defaultText->identifier()}));
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), second->identifier());
    expectSlideShowRect(box->slideShowImageViewports().value(first->identifier()).inlineViewPort(), QRectF(0.1, 0.2, 0.5, 0.5));
    // The default is read from the box and not spelled out. The check is that the record already
    // agrees with the live viewport before any edit or switch.
    const QRectF secondDefault = box->viewport();
    expectSlideShowRect(box->slideShowImageViewports().value(second->identifier()).inlineViewPort(), secondDefault);
    EXPECT_GT(box->slideShowImageViewports().value(second->identifier()).scale(), 0);
    // viewportForAssetIdentifier() must answer for an image that is not current, so here it cannot
    // return the live viewport, which belongs to the second image.
    expectSlideShowRect(box->viewportForAssetIdentifier(first->identifier()), QRectF(0.1, 0.2, 0.5, 0.5));

    // Switching back applies the first image's record and points the caption at its text.
    box->setViewport(QRectF(0, 0.25, 1, 0.5));
    box->previousImage();
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), first->identifier());
    expectSlideShowRect(box->viewport(), QRectF(0.1, 0.2, 0.5, 0.5));
    EXPECT_EQ(currentText(box), caption->identifier());
    expectSlideShowRect(box->slideShowImageViewports().value(second->identifier()).inlineViewPort(), QRectF(0, 0.25, 1, 0.5));
    box->nextImage();
    expectSlideShowRect(box->viewport(), QRectF(0, 0.25, 1, 0.5));
    EXPECT_EQ(currentText(box), defaultText->identifier());

    // Each row joins an image with the text mapped to it, in the order of the assigned images: row
    // 0 is the first image with the caption text, row 1 the second with the default text.
    const QList<VTLImageTextAssetContainer> rows = box->slideshowAssets();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].imageAsset, first);
    EXPECT_EQ(rows[0].textAsset, caption);
    EXPECT_EQ(rows[1].textAsset, defaultText);
    // The inspector shows the slideshow tab in place of the image tab.
    EXPECT_EQ(box->tabItems().value(0), kVTLInspectorItemTypeSlideshowBox);
    EXPECT_FALSE(box->tabItems().contains(kVTLInspectorItemTypeImageBox));
    EXPECT_EQ(box->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeSlideshowBox).size(), 7);
    EXPECT_TRUE(box->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeImageBox).isEmpty());

    // An image already assigned changes nothing.
    box->assignAsset(first);
    EXPECT_EQ(box->assignedAssetIdentifiers().size(), 2);
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), second->identifier());
}

// The current image's viewports and scale are stored only in its record: an edit of them reaches
// the stored form at once, without switching images, and reads back.
TEST_F(SlideShowFixture, EditsOfTheCurrentImageAreInItsStoredRecordAtOnce)
{
    picture(QStringLiteral("placeholder"), QSizeF(100, 100), true);
    auto box = place();
    auto first = picture(QStringLiteral("first"), QSizeF(400, 300));
    auto second = picture(QStringLiteral("second"), QSizeF(400, 300));
    box->assignAsset(first);
    box->assignAsset(second);
    ASSERT_EQ(box->slideShowCurrentImageIdentifier(), second->identifier());
    // A copy of the first image's record, taken before the edits. They are all made on the second
    // image, so at the end the first record must still equal this copy.
    const VTLContentImageViewport firstRecord = box->slideShowImageViewports().value(first->identifier());

    box->setViewport(QRectF(0.25, 0, 0.5, 0.5));
    // The fullscreen result is compared with the box's own getter further down and not with this
    // rectangle, so the test does not depend on how the setter turns its argument into the stored
    // viewport.
    box->setFullscreenViewportForCurrentBoxViewport(QRectF(0.125, 0.25, 0.75, 0.5));
    box->setValue(kVTLContentImageBoxScaleKey, 1.5);
    // Taken straight after the edits, with no image switch in between. A switch would store the
    // live values and hide a setter that fails to write the record.
    const QJsonObject stored = box->propertiesJSONDictionary();
    const auto record = VTLContentImageViewport::fromStorageDictionary(
        stored.value(QStringLiteral("slideShowImageViewports")).toObject().value(second->identifier()));
    ASSERT_TRUE(record);
    expectSlideShowRect(record->inlineViewPort(), QRectF(0.25, 0, 0.5, 0.5));
    expectSlideShowRect(record->fullscreenViewPort(), box->fullscreenViewport());
    EXPECT_EQ(record->scale(), 1.5);
    EXPECT_EQ(box->slideShowImageViewports().value(first->identifier()), firstRecord);

    // A box read back has to fill its live viewport, fullscreen viewport and scale from the record
    // of the current image.
    const auto reread = VTLStorageObjectFromDictionary<VTLContentSlideShowBox>(stored);
    ASSERT_TRUE(reread);
    expectSlideShowRect(reread->viewport(), QRectF(0.25, 0, 0.5, 0.5));
    expectSlideShowRect(reread->fullscreenViewport(), box->fullscreenViewport());
    EXPECT_EQ(reread->scale(), 1.5);
    // Reading applies the record without writing it again.
    EXPECT_EQ(reread->propertiesJSONDictionary().value(QStringLiteral("slideShowImageViewports")),
              stored.value(QStringLiteral("slideShowImageViewports")));
}

// A new slideshow shows the image it received as its first: the document's default image.
TEST_F(SlideShowFixture, ANewSlideShowShowsItsFirstImage)
{
    auto placeholder = picture(QStringLiteral("placeholder"), QSizeF(100, 100), true);
    addText(*project.library, QStringLiteral("default text"), true);
    auto box = place();
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{placeholder->identifier()});
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), placeholder->identifier());

    // Given back its default image after losing all, it shows that image again.
    box->setSlideShowCurrentImageIdentifier(QString());
    box->assignDefaultAsset();
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), placeholder->identifier());
}

TEST_F(SlideShowFixture, RemovingAndWrapping)
{
    auto box = place();
    // This project has no default picture, so the slideshow starts empty. The test needs that
    // state for the calls on an empty box and for its counts of images below.
    ASSERT_TRUE(box->assignedAssetIdentifiers().isEmpty());
    // Without images next and previous do nothing.
    box->nextImage();
    box->previousImage();
    EXPECT_TRUE(box->slideShowCurrentImageIdentifier().isEmpty());

    auto a = picture(QStringLiteral("a"), QSizeF(400, 300));
    auto b = picture(QStringLiteral("b"), QSizeF(400, 300));
    auto c = picture(QStringLiteral("c"), QSizeF(400, 300));
    // Each assigned image becomes the current one, so after the loop the order is a, b, c and the
    // last, c, is shown.
    for (const auto& image : {a, b, c})
        box->assignAsset(image);
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), c->identifier());
    box->nextImage();
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), a->identifier());  // from the last to the first
    box->previousImage();
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), c->identifier());  // and back
    box->previousImage();
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), b->identifier());

    // A drop of as many items as there are images shows the first; other drops leave it.
    VTLContentElementDraggingInfo drop;
    // Two dropped items against three assigned images: the numbers differ, so b stays current.
    // With three against three the slideshow goes back to a, the first.
    drop.numberOfValidItemsForDrop = 2;
    box->contentElementHandleDragOperationForDraggingInfo(drop, nullptr);
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), b->identifier());
    drop.numberOfValidItemsForDrop = 3;
    box->contentElementHandleDragOperationForDraggingInfo(drop, nullptr);
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), a->identifier());
    // Returns to the middle image, so that the removals below start with one that has neighbours
    // on both sides.
    box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, b->identifier());

    // The neighbour becomes current: the next, else the previous; none once no image is left.
    box->unassignAsset(b);
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), c->identifier());
    EXPECT_FALSE(box->slideShowImageViewports().contains(b->identifier()));
    box->unassignAsset(c);
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), a->identifier());
    // One remaining image is still enough for an indicator. Asserting it here makes its absence
    // after the last removal meaningful.
    ASSERT_TRUE(box->indicatorBox());
    box->unassignAsset(a);
    EXPECT_TRUE(box->slideShowCurrentImageIdentifier().isEmpty());
    EXPECT_FALSE(box->indicatorBox());
    EXPECT_EQ(project.page->manager->numChildren(), 1);  // the indicator left the page too
}

TEST_F(SlideShowFixture, MaskEditingMovesTheOtherImagesViewports)
{
    auto box = place();
    // The pictures are 300 x 200 like the frame, so the default viewport is the whole image, (0,
    // 0, 1, 1), and the frame changes below translate directly into simple fractions.
    auto a = picture(QStringLiteral("a"), QSizeF(300, 200));
    auto b = picture(QStringLiteral("b"), QSizeF(300, 200));
    box->assignAsset(a);
    box->assignAsset(b);
    // Image b is current by now, so this comes from a's record in the table and not from a live
    // viewport.
    const QRectF aViewport = box->slideShowImageViewports().value(a->identifier()).inlineViewPort();
    expectSlideShowRect(aViewport, QRectF(0, 0, 1, 1));

    // Outside mask editing a frame change leaves the table alone.
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 150, 100));
    expectSlideShowRect(box->slideShowImageViewports().value(a->identifier()).inlineViewPort(), aViewport);
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 300, 200));

    // In mask editing the frame moves over each image: its right half in a frame half as wide,
    // moved by half its width.
    box->setMaskEditingEnabled(true);
    // The old frame spans x 100 to 400 and the new one 250 to 400. The offset is (250 - 100) / 300
    // = 0.5 and the width 150 / 300 = 0.5, while the height stays 200 / 200 = 1. That gives (0.5,
    // 0, 0.5, 1) for an image that was fully visible.
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(250, 50, 150, 200));
    expectSlideShowRect(box->slideShowImageViewports().value(a->identifier()).inlineViewPort(), QRectF(0.5, 0, 0.5, 1));
    box->setMaskEditingEnabled(false);
    // Leaving mask editing stores the current image's live viewport.
    expectSlideShowRect(box->slideShowImageViewports().value(b->identifier()).inlineViewPort(), box->viewport());
    // The current image ends with the same numbers as a, since both pictures have the same size
    // and started from the whole image. One is moved through the live viewport, the other through
    // the table.
    expectSlideShowRect(box->viewport(), QRectF(0.5, 0, 0.5, 1));
}

// Each step keeps the record of its own image only (steps stay small however many images the
// box holds): the redo restores that record, and leaves the others as they are.
TEST_F(SlideShowFixture, OneAssignmentUndoneAndRedoneRestoresItsImageRecord)
{
    // Makes the project's stream the current one until the matching unlock at the end, so that the
    // assignments in between can be undone and redone through it.
    VTLChangeStream::lockCurrentChangeStream(project.stream());
    auto box = place();
    auto a = picture(QStringLiteral("a"), QSizeF(400, 300));
    auto b = picture(QStringLiteral("b"), QSizeF(100, 400));
    box->assignAsset(a);
    box->assignAsset(b);
    // Ending the event loop iteration closes the undo step. Without it, the assignment of c
    // further down would share a step with these two, and one undo would take back more than c.
    endEventLoopIteration();
    // Goes back to a, gives it a viewport of its own and leaves it again. From here on a's record
    // differs from the one it got on assignment, so a wrong restore can be recognised.
    box->previousImage();
    box->setViewport(QRectF(0.25, 0.25, 0.5, 0.5));
    box->nextImage();  // stores a's record
    endEventLoopIteration();
    // This key gives the records of all images as one map, keyed by image identifier: two entries
    // now, three once c is assigned.
    const QVariant before = box->value(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey);
    ASSERT_EQ(before.toMap().size(), 2);

    auto c = picture(QStringLiteral("c"), QSizeF(200, 200));
    box->assignAsset(c);
    endEventLoopIteration();
    const QVariant after = box->value(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey);
    ASSERT_EQ(after.toMap().size(), 3);

    project.stream()->undo();
    EXPECT_FALSE(box->assignedAssetIdentifiers().contains(c->identifier()));
    EXPECT_EQ(box->slideShowImageViewports().size(), 2);
    // Meanwhile a's record changes; the redo brings back c's record of the assignment.
    box->setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, a->identifier());
    // a's record is changed between the undo and the redo. The box is not recording at this point,
    // so the edit and the moves around it leave the undone step of c available for redo.
    box->setViewport(QRectF(0, 0, 0.1, 0.1));
    box->nextImage();
    expectSlideShowRect(box->slideShowImageViewports().value(a->identifier()).inlineViewPort(), QRectF(0, 0, 0.1, 0.1));
    endEventLoopIteration();
    // If the step held the whole table, this redo would set a back to (0.25, 0.25, 0.5, 0.5). The
    // later (0, 0, 0.1, 0.1) has to survive, while c gets exactly the record it had after its
    // assignment.
    project.stream()->redo();
    EXPECT_TRUE(box->assignedAssetIdentifiers().contains(c->identifier()));
    EXPECT_EQ(box->value(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey).toMap().value(c->identifier()),
              after.toMap().value(c->identifier()));
    expectSlideShowRect(box->slideShowImageViewports().value(a->identifier()).inlineViewPort(), QRectF(0, 0, 0.1, 0.1));
    // The step holds c's record alone.
    int found = 0;
    // Looks through every operation in the stream for the assignment of c. The counter matters:
    // without it the check inside the loop would also pass if no such operation were found.
    for (const VTLChangeActionPtr& action : project.stream()->changes())
        for (const VTLChangeActionOperationPtr& operation : action->operations())
            if (const auto* assign = dynamic_cast<const VTLChangeActionAssignAssetOperation*>(operation.get());
                assign && assign->assetIdentifier() == c->identifier()) {
                ++found;
                // The keys of the map are compared, not its size, so the single entry must belong
                // to c itself.
                EXPECT_EQ(assign->affectedKeys().value(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey).toMap().keys(),
                          QStringList{c->identifier()});
            }
    EXPECT_EQ(found, 1);
    // The indicator came and went with the images, once.
    EXPECT_EQ(project.page->manager->numChildren(), 2);
    // Moving to another image is recorded while the box records (the editor's option icons).
    const QString shown = box->slideShowCurrentImageIdentifier();
    // Recording has to start before the move and finish after it, because a plain nextImage()
    // leaves no step, as the moves above show. The identifier remembered in "shown" is what the
    // undo must bring back.
    box->beginRecordingValueChangesIntoChangeStream(project.stream());
    project.stream()->beginDefaultActionWithLabel(QStringLiteral("next image"));
    box->nextImage();
    box->finishRecordingValueChangesIntoChangeStream();
    endEventLoopIteration();
    EXPECT_NE(box->slideShowCurrentImageIdentifier(), shown);
    project.stream()->undo();
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), shown);
    // A virtual value that is not a map is ignored.
    box->setValue(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey, QStringLiteral("damaged"));
    EXPECT_EQ(box->slideShowImageViewports().size(), 3);
    VTLChangeStream::unlockCurrentChangeStream();
}

// An image added at the end is announced as the insertion of its identifier alone (observers,
// the document's notification, a recording box's step), and undo and redo restore the list exactly,
// also when the box records its value changes beside the assignment's own step.
TEST_F(SlideShowFixture, AnAppendedImageIsAnnouncedAsAnInsertionAndUndoesExactly)
{
    VTLChangeStream::lockCurrentChangeStream(project.stream());
    auto box = place();
    QList<std::shared_ptr<PictureAsset>> images;
    for (const char* name : {"a", "b", "c", "d", "e"})
        images << picture(QString::fromLatin1(name), QSizeF(400, 300));
    // Assigns just a, b and c. The pictures d and e are created already but held back, one for the
    // observed assignment and one for the recorded assignment.
    for (int i = 0; i < 3; ++i)
        box->assignAsset(images.at(i));
    endEventLoopIteration();
    const QStringList three = box->assignedAssetIdentifiers();
    ASSERT_EQ(three.size(), 3);

    QList<VTLKeyValueChange> observed;
    // Observation starts after three images are in place, so the first change collected is that of
    // the fourth. The sizes are checked before the undo below, because undo changes the same key
    // again.
    const VTLKeyValueObservation observation = box->observe(
        kVTLContentElementAssignedAssetIdentifiersKey, [&](const VTLKeyValueChange& change) { observed << change; });
    QList<QVariantMap> posted;
    VTLObserverToken token = project.document->notificationCenter()->addObserver(
        VTLModelObjectDidChangeValueForKeyPathNotification, box.get(), [&](const VTLNotification& n) {
            // The notification is posted for changes of different key paths and names the path in
            // its user info, so other values that change with an assignment are filtered out here.
            if (n.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey) == kVTLContentElementAssignedAssetIdentifiersKey)
                posted << n.userInfo;
        });
    box->assignAsset(images.at(3));
    endEventLoopIteration();
    const QStringList four = three + QStringList{images.at(3)->identifier()};
    EXPECT_EQ(box->assignedAssetIdentifiers(), four);
    ASSERT_EQ(observed.size(), 1);
    EXPECT_EQ(observed.first().kind, VTLKeyValueChange::Kind::Insertion);
    // Three images occupy the indexes 0 to 2, so the appended one is announced at index 3. The new
    // value is a list with that one identifier, not the full list of four.
    EXPECT_EQ(observed.first().indexes, QList<int>{3});
    EXPECT_EQ(observed.first().newValue, QVariant(QVariantList{images.at(3)->identifier()}));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().value(VTLModelObjectDidChangeValueForKeyPathNotificationKindKey), QVariant("insertion"));
    EXPECT_EQ(posted.first().value(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey),
              QVariant(QVariantList{images.at(3)->identifier()}));
    // An insertion replaces nothing, so the notification must leave out the old value key
    // altogether.
    EXPECT_FALSE(posted.first().contains(VTLModelObjectDidChangeValueForKeyPathNotificationOldValueKey));
    // The announcement is partial, but the stored form still has to hold the complete list.
    EXPECT_EQ(box->propertiesJSONDictionary().value(kVTLContentElementAssignedAssetIdentifiersKey).toVariant().toStringList(), four);

    project.stream()->undo();
    EXPECT_EQ(box->assignedAssetIdentifiers(), three);
    project.stream()->redo();
    EXPECT_EQ(box->assignedAssetIdentifiers(), four);

    // Recorded twice (the box records its values, the assignment its own operation): still once.
    box->beginRecordingValueChangesIntoChangeStream(project.stream());
    box->assignAsset(images.at(4));
    box->finishRecordingValueChangesIntoChangeStream();
    endEventLoopIteration();
    const QStringList five = four + QStringList{images.at(4)->identifier()};
    EXPECT_EQ(box->assignedAssetIdentifiers(), five);
    project.stream()->undo();
    EXPECT_EQ(box->assignedAssetIdentifiers(), four);
    project.stream()->redo();
    EXPECT_EQ(box->assignedAssetIdentifiers(), five);
    // Two undos lead from five images over four to three, so each assignment is exactly one step.
    // The records must shrink along with the list, which leaves three of them.
    project.stream()->undo();
    project.stream()->undo();
    EXPECT_EQ(box->assignedAssetIdentifiers(), three);
    EXPECT_EQ(box->slideShowImageViewports().size(), 3);
    VTLChangeStream::unlockCurrentChangeStream();
}

// Undoing the deletion of a slideshow brings it back with every image it held when it was
// deleted, also those assigned after it was made, and their records.
TEST_F(SlideShowFixture, UndoingADeletionBringsBackImagesAssignedAfterTheSlideshowWasMade)
{
    VTLChangeStream::lockCurrentChangeStream(project.stream());
    auto box = place();
    for (int i = 0; i < 6; ++i) {
        // The widths run from 400 to 405, so no two pictures have the same size. Ending the
        // iteration inside the loop gives each assignment its own step and keeps the deletion
        // below separate from all six.
        box->assignAsset(picture(QStringLiteral("image %1").arg(i), QSizeF(400 + i, 300)));
        endEventLoopIteration();
    }
    const QStringList assigned = box->assignedAssetIdentifiers();
    // The list and the records are saved before the deletion as the reference for the restored
    // box.
    const QVariant records = box->value(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey);
    ASSERT_EQ(assigned.size(), 6);
    // After the undo the slideshow is looked up by identifier, because the test asks what the page
    // holds then and not what the old pointer still shows.
    const QString identifier = box->identifier();
    project.page->manager->removeChild(box);
    endEventLoopIteration();
    ASSERT_FALSE(project.page->manager->childForIdentifier(identifier));
    project.stream()->undo();
    const auto back = std::dynamic_pointer_cast<VTLContentSlideShowBox>(project.page->manager->childForIdentifier(identifier));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->assignedAssetIdentifiers(), assigned);
    EXPECT_EQ(back->value(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey), records);
    // The second round checks that a redone deletion can be undone again with the same images, so
    // the images must not be lost when the step is replayed.
    project.stream()->redo();
    EXPECT_FALSE(project.page->manager->childForIdentifier(identifier));
    project.stream()->undo();
    const auto again = std::dynamic_pointer_cast<VTLContentSlideShowBox>(project.page->manager->childForIdentifier(identifier));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->assignedAssetIdentifiers(), assigned);
    VTLChangeStream::unlockCurrentChangeStream();
}

// Both the undo step and the slideshow itself deal with the indicator when the first image comes
// or goes. The page's child count shows whether they do so once: 2 with the indicator, 1 without
// it, and 3 if the redo were to add a second one.
TEST_F(SlideShowFixture, TheFirstImageUndoneAndRedoneKeepsOneIndicator)
{
    VTLChangeStream::lockCurrentChangeStream(project.stream());
    picture(QStringLiteral("placeholder"), QSizeF(100, 100), true);
    auto box = place();
    // Closes the step of the placement, so the undo below takes back the first image and leaves
    // the slideshow on the page.
    endEventLoopIteration();
    box->assignAsset(picture(QStringLiteral("a"), QSizeF(400, 300)));
    endEventLoopIteration();
    EXPECT_EQ(project.page->manager->numChildren(), 2);
    project.stream()->undo();
    EXPECT_FALSE(box->indicatorBox());
    EXPECT_EQ(project.page->manager->numChildren(), 1);
    project.stream()->redo();
    ASSERT_TRUE(box->indicatorBox());
    EXPECT_EQ(project.page->manager->numChildren(), 2);
    VTLChangeStream::unlockCurrentChangeStream();
}

TEST_F(SlideShowFixture, ConvertingAnImageBox)
{
    auto text = addText(*project.library, QStringLiteral("caption"));
    auto image = project.place<VTLContentImageBox>();
    image->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 100));
    auto asset = picture(QStringLiteral("photo"), QSizeF(400, 300));
    image->assignAsset(asset);
    image->captionBox()->assignAsset(text);
    // The viewport, whose shape is not a default, and the scale of 0.75 are set after the image is
    // assigned. They can reach the new slideshow only by being carried over from the image box.
    image->setViewport(QRectF(0.125, 0.25, 0.5, 0.25));
    image->setValue(kVTLContentImageBoxScaleKey, 0.75);

    const auto box = VTLContentSlideShowBox::slideShowWithContentImageBox(image);
    ASSERT_TRUE(box);
    // The result is a new element with its own identifier, while the image, the frame and the
    // viewport values come from the source box.
    EXPECT_NE(box->identifier(), image->identifier());
    EXPECT_EQ(box->assignedAssetIdentifiers(), QStringList{asset->identifier()});
    EXPECT_EQ(box->frame(), QRectF(10, 10, 200, 100));
    EXPECT_EQ(box->slideShowCurrentImageIdentifier(), asset->identifier());
    ASSERT_TRUE(box->captionBox());
    // The mapped text is compared with the first text of the new caption, not with the source
    // text. What counts is that the mapping and the caption agree with each other.
    EXPECT_EQ(box->slideShowAssetIdToTextBoxAssetIdMapping(), (QVariantMap{{asset->identifier(), captionTexts(box).value(0)}}));
    // The values are checked twice, in the record of the image and as the live viewport and scale
    // below. If only one side were filled, the first switch of images or the first save would lose
    // them.
    const VTLContentImageViewport record = box->slideShowImageViewports().value(asset->identifier());
    expectSlideShowRect(record.inlineViewPort(), QRectF(0.125, 0.25, 0.5, 0.25));
    expectSlideShowRect(record.fullscreenViewPort(), image->fullscreenViewport());
    EXPECT_EQ(record.scale(), 0.75);
    expectSlideShowRect(box->viewport(), QRectF(0.125, 0.25, 0.5, 0.25));
    EXPECT_EQ(box->scale(), 0.75);
    EXPECT_FALSE(VTLContentSlideShowBox::slideShowWithContentImageBox(nullptr));
}

// A paste gives the images and texts new identifiers, so everything keyed by identifier has to be
// rebuilt: the current image, the caption mapping and the viewport records. The test matches old
// and new entries by their position in the list.
TEST_F(SlideShowFixture, PastedIntoAnotherProjectEachImageKeepsItsRecordAndCaptionByPosition)
{
    Project other;
    services.add(other);
    auto box = place();
    auto texts = QList{addText(*project.library, QStringLiteral("t1")), addText(*project.library, QStringLiteral("t2")),
                       addText(*project.library, QStringLiteral("t3"))};
    auto images = QList{picture(QStringLiteral("p1"), QSizeF(400, 300)), picture(QStringLiteral("p2"), QSizeF(400, 300)),
                        picture(QStringLiteral("p3"), QSizeF(400, 300))};
    // Three different viewports, one for each image, so that records attached to the wrong
    // position cannot pass unnoticed.
    const QList<QRectF> viewports{QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5)};
    for (int i = 0; i < 3; ++i) {
        box->assignAsset(images[i]);
        // The caption takes the text for the image that is current, and assigning an image makes
        // it current. Image, text and viewport therefore have to be set in this order within each
        // pass.
        box->captionBox()->assignAsset(texts[i]);  // the current image's text
        box->setViewport(viewports[i]);
    }
    // Leaving the third image stores its viewport. The second being current also tests the
    // identifier translation better than the first would, since a reset to the first image would
    // be noticed.
    box->previousImage();  // the second is current; the third's record is stored
    ASSERT_EQ(box->slideShowAssetIdToTextBoxAssetIdMapping().size(), 3);

    // A pasteboard with a unique name keeps the test apart from the general pasteboard and from
    // other tests.
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    const VTLModelObjectsPBoardManager manager;
    manager.writeModelItems({box}, pasteboard.get(), kVTLPasteboardContentElementsPBoardType);
    const QList<VTLModelObjectPtr> objects = manager.readModelsFromPasteboard(pasteboard.get(), {kVTLPasteboardContentElementsPBoardType});
    ASSERT_EQ(objects.size(), 1);
    // The context links the source document with the target and has to be current before the
    // objects are prepared. The paste then runs in a fixed order: prepare, append to the page,
    // finish, wait for the tasks, and drop the context last.
    auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, project.document, other.document);
    const VTLModelObjectPtr pasted = objects.first();
    pasted->prepareForPastingIntoContainer(other.page, pasted, other.document);
    other.page->manager->appendChild(pasted);
    pasted->finishPastingIntoContainer(other.page, pasted, other.document);
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();

    const auto copy = std::dynamic_pointer_cast<VTLContentSlideShowBox>(pasted);
    ASSERT_TRUE(copy && copy->captionBox());
    const QStringList pastedImages = copy->assignedAssetIdentifiers();
    ASSERT_EQ(pastedImages.size(), 3);
    const QStringList pastedTexts = captionTexts(copy);
    ASSERT_EQ(pastedTexts.size(), 3);
    EXPECT_EQ(copy->slideShowCurrentImageIdentifier(), pastedImages[1]);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The helper list holds one identifier here, so this compares the old and the new
        // identifier at the same position.
        EXPECT_FALSE(ids({images[i]}).contains(pastedImages[i]));  // imported under new identifiers
        EXPECT_TRUE(other.library->assets.contains(pastedImages[i]));
        EXPECT_EQ(copy->slideShowAssetIdToTextBoxAssetIdMapping().value(pastedImages[i]).toString(), pastedTexts[i]);
        // The text has a new identifier in the other library, so it is recognised by its global
        // identifier, which the import keeps.
        EXPECT_EQ(dynamic_cast<Asset*>(other.library->assets.value(pastedTexts[i]).get())->globalIdentifier(),
                  texts[i]->globalIdentifier());
        expectSlideShowRect(copy->viewportForAssetIdentifier(pastedImages[i]), viewports[i]);
    }
    // Exactly three entries: none may remain under the identifiers of the source project.
    EXPECT_EQ(copy->slideShowAssetIdToTextBoxAssetIdMapping().size(), 3);
}

TEST_F(SlideShowFixture, TheIndicatorFollowsTheImagesAndIsNeverStored)
{
    auto box = place();
    box->assignAsset(picture(QStringLiteral("a"), QSizeF(400, 300)));
    auto indicator = box->indicatorBox();
    ASSERT_TRUE(indicator);
    // One dot, no gap, centred (the frame setter then encloses x 247.5 in whole points).
    EXPECT_EQ(indicator->relativePositionForPassiveBoxFromMainBoxRect(box->frame()), QRectF(247.5, 254, 5, 11));
    EXPECT_EQ(indicator->frame(), QRectF(247, 254, 6, 11));
    box->assignAsset(picture(QStringLiteral("b"), QSizeF(400, 300)));
    box->assignAsset(picture(QStringLiteral("c"), QSizeF(400, 300)));
    // More images resize the existing indicator box; it is not replaced by a new one.
    EXPECT_EQ(box->indicatorBox(), indicator);
    // With three dots the frame runs from 240 to 260, still centred on 250, with the height and
    // vertical position unchanged.
    EXPECT_EQ(indicator->frame(), QRectF(240, 254, 20, 11));
    EXPECT_EQ(indicator->containerIdentifier(), indicator->identifier() + QStringLiteral("-indicator"));
    EXPECT_FALSE(indicator->isSelectableFrame());
    EXPECT_TRUE(indicator->isPassiveBox());
    EXPECT_EQ(indicator->mainBox(), box);
    ASSERT_EQ(project.page->manager->numChildren(), 2);
    EXPECT_EQ(project.page->manager->children().value(1), indicator);  // right after its slideshow

    // Visibility is set on the slideshow and passed on to the indicator. The indicator stays on
    // the page and, as the next check shows, keeps following the frame while hidden.
    box->setValue(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, false);
    EXPECT_FALSE(indicator->visible());
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 100, 100));
    // For the new frame the centre is 50, so a width of 20 starts at 40, and the lower edge at 100
    // plus the distance of 4 gives 104.
    EXPECT_EQ(indicator->frame(), QRectF(40, 104, 20, 11));

    // The page's elements are written without the indicator and read with a new one after the box.
    const QJsonObject stored = project.page->manager->propertiesJSONDictionary();
    const QJsonArray children = stored.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(children.size(), 1);
    // Reads the whole tree, because the indicator is a sibling of the slideshow on the page and
    // not one of its children.
    const auto read = VTLStorageObjectFromDictionary<VTLTreeModelObject>(stored);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->numChildren(), 2);
    const auto readBox = std::dynamic_pointer_cast<VTLContentSlideShowBox>(read->children().value(0));
    const auto readIndicator = std::dynamic_pointer_cast<VTLContentIndicatorBox>(read->children().value(1));
    ASSERT_TRUE(readBox && readIndicator);
    EXPECT_EQ(readIndicator->mainBox(), readBox);
    EXPECT_EQ(readBox->indicatorBox(), readIndicator);
    // The indicator itself was not stored, so its hidden state can only come from the value stored
    // with the slideshow.
    EXPECT_FALSE(readIndicator->visible());
}

TEST_F(SlideShowFixture, ObservesImportsUntilDeletedAndAgainAfterUndo)
{
    auto box = place();
    auto a = picture(QStringLiteral("a"), QSizeF(400, 300));
    auto b = picture(QStringLiteral("b"), QSizeF(400, 300));
    box->assignAsset(a);
    box->assignAsset(b);
    // Maps the current image to a text identifier directly. The caption does not point at it yet;
    // the notification below has to bring that about.
    box->mapImageId(b->identifier(), QStringLiteral("text-b"));
    const auto post = [] {
        VTLPostAssetCollectionDidUpdateLastImportedIdentifiersNotification(&VTLNotificationCenter::defaultCenter(), nullptr);
    };
    post();
    EXPECT_EQ(currentText(box), QStringLiteral("text-b"));  // the current image is set again
    // Clears the caption's current text, so that a value found there later must have been set by a
    // notification.
    box->captionBox()->setValue(kVTLContentSlideshowCaptionCurrentAssetIdentifierKey, QVariant());

    // Calls the deletion hook alone, with the box still alive, so the test can see that a further
    // notification no longer changes the caption. The restore hook must make the box react again.
    box->modelObjectWillBeDeleted();
    post();
    EXPECT_TRUE(currentText(box).isEmpty());
    box->modelObjectHasBeenRestored();
    post();
    EXPECT_EQ(currentText(box), QStringLiteral("text-b"));
}

// ---- stored form ----------------------------------------------------------------------------

namespace {

// Builds a stored slideshow in which the version and the caption's class can vary. Image id-B is
// current and has a record and a mapped text, while id-A has neither. A plain box stands before
// the caption among the children, so the caption cannot be found by taking the first child.
QJsonObject storedFixture(const QString& version, const QString& captionClass)
{
    // 0.30000000000000004 is a different double from 0.3. A writer that rounds to fewer digits
    // would change this text, which the comparison of the written records would reveal.
    const QJsonObject record{{QStringLiteral("inlineViewPort"), QStringLiteral("{{0.1, 0.2}, {0.30000000000000004, 0.5}}")},
                             {QStringLiteral("fullscreenViewPort"), QStringLiteral("{{0, 0}, {1, 1}}")},
                             {QStringLiteral("scale"), 0.1},
                             {QStringLiteral("___objc_cls_name"), QStringLiteral("VTLContentImageViewport")}};
    const QJsonObject caption{{QStringLiteral("___objc_cls_name"), captionClass},
                              {QStringLiteral("identifier"), QStringLiteral("id-CAPTION")},
                              {QStringLiteral("assignedAssetIdentifiers"), QJsonArray{QStringLiteral("id-TEXT")}}};
    const QJsonObject stray{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLContentBox")},
                            {QStringLiteral("identifier"), QStringLiteral("id-STRAY")}};
    return {
        {QStringLiteral("___objc_cls_name"), QStringLiteral("VTLContentSlideShowBox")},
        {QStringLiteral("identifier"), QStringLiteral("id-SLIDESHOW")},
        {QStringLiteral("modelVersion"), version},
        {QStringLiteral("assignedAssetIdentifiers"), QJsonArray{QStringLiteral("id-A"), QStringLiteral("id-B")}},
        {QStringLiteral("slideShowCurrentImageIdentifier"), QStringLiteral("id-B")},
        {QStringLiteral("slideShowImageViewports"), QJsonObject{{QStringLiteral("id-B"), record}}},
        {QStringLiteral("slideShowAssetIdToTextBoxAssetIdMapping"), QJsonObject{{QStringLiteral("id-B"), QStringLiteral("id-TEXT")}}},
        {QStringLiteral("boundContentElementIdentifiers"), QJsonArray{QStringLiteral("id-OLD")}},
        {QStringLiteral("children"), QJsonArray{stray, caption}},
    };
}

} // namespace

TEST_F(SlideShowFixture, StoredFormsOfBothVersions)
{
    // The name comes from the registered class of the caption double, so the reader can create
    // that class from the stored dictionary.
    const QString captionClass = SlideShowCaptionDouble::staticClass().name();
    const QJsonObject current = storedFixture(QStringLiteral("1.0.1"), captionClass);
    // Version 1.0.1 is the form that is written today, so its values have to come back unchanged,
    // including the bound identifiers that the migration from 1.0.0 drops.
    const auto box = VTLStorageObjectFromDictionary<VTLContentSlideShowBox>(current);
    ASSERT_TRUE(box);
    // The current image's record is applied; the live keys are not stored.
    expectSlideShowRect(box->viewport(), QRectF(0.1, 0.2, 0.30000000000000004, 0.5));
    EXPECT_EQ(box->scale(), 0.1);
    const QJsonObject written = box->propertiesJSONDictionary();
    // These values live in the record of the current image. Written a second time at the top
    // level, they could contradict that record.
    for (const char* key : {"scale", "propertiesImageInlineViewport", "propertiesFullscreenViewport"})
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;
    for (const char* key : {"slideShowImageViewports", "slideShowAssetIdToTextBoxAssetIdMapping", "slideShowCurrentImageIdentifier",
                            "boundContentElementIdentifiers", "modelVersion"})
        EXPECT_EQ(written.value(QLatin1String(key)), current.value(QLatin1String(key))) << key;
    // The fixture has neither of these two keys, so the values written are the defaults:
    // indicators visible and an interval of 5.
    EXPECT_EQ(written.value(QStringLiteral("slideshowIndicatorsVisible")), QJsonValue(true));
    EXPECT_EQ(written.value(QStringLiteral("slideShowAutorunInterval")).toDouble(), 5);
    // Viewport records round-trip byte for byte.
    EXPECT_EQ(QJsonDocument(written.value(QStringLiteral("slideShowImageViewports")).toObject()).toJson(QJsonDocument::Compact),
              QJsonDocument(current.value(QStringLiteral("slideShowImageViewports")).toObject()).toJson(QJsonDocument::Compact));

    // "1.0.0": without "boundContentElementIdentifiers"; the stored caption stays with its text.
    const auto migrated = VTLStorageObjectFromDictionary<VTLContentSlideShowBox>(storedFixture(QStringLiteral("1.0.0"), captionClass));
    ASSERT_TRUE(migrated && migrated->captionBox());
    const QJsonObject rewritten = migrated->propertiesJSONDictionary();
    EXPECT_FALSE(rewritten.contains(QStringLiteral("boundContentElementIdentifiers")));
    EXPECT_EQ(rewritten.value(QStringLiteral("modelVersion")).toString(), QStringLiteral("1.0.1"));
    // The stored form has two children. The stray box is dropped in the migration, and the caption
    // remains with its identifier, its text and its place in the mapping.
    EXPECT_EQ(migrated->numChildren(), 1);
    EXPECT_EQ(migrated->captionBox()->identifier(), QStringLiteral("id-CAPTION"));
    EXPECT_EQ(migrated->captionBox()->assignedAssetIdentifiers(), QStringList{QStringLiteral("id-TEXT")});
    EXPECT_EQ(migrated->slideShowAssetIdToTextBoxAssetIdMapping().value(QStringLiteral("id-B")).toString(), QStringLiteral("id-TEXT"));
    // Without a stored caption the children are a new slideshow's.
    QJsonObject noCaption = storedFixture(QStringLiteral("1.0.0"), captionClass);
    // Replaces the children set by the fixture with an empty list. The slideshow must then create
    // a caption of its own, since other code relies on captionBox() being there.
    noCaption.insert(QStringLiteral("children"), QJsonArray{});
    const auto fresh = VTLStorageObjectFromDictionary<VTLContentSlideShowBox>(noCaption);
    ASSERT_TRUE(fresh && fresh->captionBox());
    EXPECT_EQ(fresh->numChildren(), 1);
}

// Uses TEST without the fixture, since a viewport record is a plain value that needs neither a
// project nor services.
TEST(ContentImageViewport, StoredFormReadsBackExactly)
{
    VTLContentImageViewport record;
    record.setInlineViewPort(QRectF(0, 0, 1, 1));
    record.setFullscreenViewPort(QRectF(0.25, 0.5, 0.5, 0.25));
    record.setScale(1.5);
    const QJsonObject stored = record.storageDictionary();
    // The rectangle is written as {{x, y}, {width, height}}, and whole numbers appear without a
    // decimal point.
    EXPECT_EQ(stored.value(QStringLiteral("inlineViewPort")).toString(), QStringLiteral("{{0, 0}, {1, 1}}"));
    EXPECT_EQ(stored.value(QStringLiteral("fullscreenViewPort")).toString(), QStringLiteral("{{0.25, 0.5}, {0.5, 0.25}}"));
    EXPECT_EQ(stored.value(QStringLiteral("scale")), QJsonValue(1.5));
    EXPECT_EQ(stored.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLContentImageViewport"));
    EXPECT_EQ(VTLContentImageViewport::fromStorageDictionary(stored), record);

    // Shortest numbers that read back, and damaged values read as zero.
    const QList<double> numbers{0.1, 1.0 / 3.0, 1e-300, -2.5, 123456789.125};
    for (double n : numbers) {
        VTLContentImageViewport r;
        r.setInlineViewPort(QRectF(n, -n, n * 2, n / 3));
        EXPECT_EQ(VTLContentImageViewport::fromStorageDictionary(r.storageDictionary())->inlineViewPort(), r.inlineViewPort()) << n;
    }
    // 0.1 and 0.2 are written short because the short text already reads back to the same double.
    // 0.30000000000000004 needs all its digits, since "0.3" would read back as a different number.
    EXPECT_EQ(VTLContentImageViewport::stringFromRect(QRectF(0.1, 0, 0.2, 0.30000000000000004)),
              QStringLiteral("{{0.1, 0}, {0.2, 0.30000000000000004}}"));
    // Each field is damaged in its own way: a number in place of a string, a string that is no
    // rectangle, and a string in place of a number. The record is still returned, equal to a
    // default one.
    const auto damaged = VTLContentImageViewport::fromStorageDictionary(QJsonObject{
        {QStringLiteral("inlineViewPort"), 5}, {QStringLiteral("fullscreenViewPort"), QStringLiteral("{{a}}")},
        {QStringLiteral("scale"), QStringLiteral("x")}});
    ASSERT_TRUE(damaged);
    EXPECT_EQ(*damaged, VTLContentImageViewport());
    // A value that is not a dictionary gives no record at all, unlike a dictionary with damaged
    // fields, so callers have to check the result before using it.
    EXPECT_FALSE(VTLContentImageViewport::fromStorageDictionary(QJsonValue(3)));
}
