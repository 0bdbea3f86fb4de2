// Image mask editing in a shown page: entered by a double click on the selected image box, the
// image dragged inside the mask with the mouse (one step at the release, undone inside mask
// editing), Escape going back to the entry values; the panel's slider, number field, Cancel and
// Apply; a slideshow's image switch; a box without viewport and image size; the commands' gates;
// leaving the page; Option's double click for the fullscreen viewport.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLContentImageTestSupport.h"
#include "content/VTLContentSlideShowBox.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "operations/VTLContentOperationImageMaskEditing.h"
#include "operations/VTLContentOperationStore.h"
#include "pageeditor/VTLEditingImageBoxSelectionHostLayer.h"
#include "pageeditor/VTLEditingSelectionTransformLayer.h"
#include "pageeditor/VTLMaskEditingPanel.h"
#include "ui/VTLDetachedPopoverWindow.h"
#include "ui/VTLSliders.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionSlider>

using namespace VTLPageEditorTest;

namespace {

// Labels are compared through the same string table the undo steps use, so the checks hold in
// whatever language the tests run.
QString undoLabel(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("UndoLocalizable"));
}

// Operations of other kinds fail the cast and are skipped. Keys keep the order in which they were
// recorded and repeats stay in, so comparing the whole list also checks order and count.
QStringList changedKeys(const VTLChangeActionPtr& action)
{
    QStringList keys;
    for (const auto& change : action->operations())
        if (auto value = std::dynamic_pointer_cast<VTLChangeActionChangeValueOperation>(change))
            keys << value->property();
    return keys;
}

// Each test gets a picture on disk and an asset library that is created with the first image box.
// Tests watch two change streams: the project's, and the one the mask editing operation owns while
// it runs.
class PageEditorMaskEditing : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        VTLContentTest::PictureAsset::staticClass();
        // The lookup hands out a raw pointer while the fixture keeps ownership, and answers null
        // for any document but the one the library was made for. It captures the fixture, so
        // TearDown has to replace it before the fixture is destroyed.
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr& document) -> VTLContentAssetLibrary* {
                                   if (!library || library->document() != document)
                                       return nullptr;
                                   return library.get();
                               },
                               nullptr});
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without its picture file.
        ASSERT_TRUE(pictures.isValid());
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(pictures.filePath(QStringLiteral("picture.png"))));
    }
    void TearDown() override
    {
        // The base fixture is torn down first, while the library lookup is still installed; the
        // global hooks are cleared after that.
        PageEditorFixture::TearDown();
        // The maker is kept outside the fixture and may hold a test's own selector, so it is
        // emptied here to keep it from reaching the next test.
        VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker({});
        VTLContentSetServices({});
    }
    QUrl pictureURL() const { return QUrl::fromLocalFile(pictures.filePath(QStringLiteral("picture.png"))); }

    // An image box at (200, 200, 100, 100) showing a 200 x 200 picture through the viewport.
    template <class Box = VTLContentImageBox>
    std::shared_ptr<Box> addImageBox(Editor& editor, const QRectF& viewport, const QSizeF& pictureSize = QSizeF(200, 200))
    {
        // Boxes of one project share a library. For another project, or once the old one is gone
        // and document() gives null, a new library replaces it.
        if (!library || library->document() != editor.project)
            library = std::make_shared<ProjectLibrary>(editor.project);
        auto asset = VTLContentTest::addPicture(*library, pictureSize, pictureSize, pictureURL());
        auto box = VTLModelObject::create<Box>();
        // Undo registration is off while the box is built, so that the set-up is not a step the
        // tests would count. The switch is global: every disable needs its enable on the way out.
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(200, 200, 100, 100));
        editor.manager->appendChild(box);
        box->assignAsset(asset);
        // Written after the asset is assigned, so the viewport the test asked for is the last one
        // set.
        box->setValue(kVTLInspectorPropertiesInlineViewportKey, viewport);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
    // Null when the box has no selection host or one of another type. Tests that may meet this
    // state check the pointer before asking it anything.
    std::shared_ptr<VTLEditingImageSelectionHostLayer> host(Editor& editor, const VTLModelObjectPtr& box) const
    {
        return std::dynamic_pointer_cast<VTLEditingImageSelectionHostLayer>(
            editor.controller->selectionHostingLayerForIdentifier(box->identifier()));
    }
    // Null when no panel is open, or when the open popover belongs to another kind of editing.
    std::shared_ptr<VTLContentImageMaskEditingPopoverViewController> panel(Editor& editor) const
    {
        return std::dynamic_pointer_cast<VTLContentImageMaskEditingPopoverViewController>(
            editor.controller->boxEditingPopoverController());
    }
    // Starts mask editing from the page editor's command with the box selected.
    void beginMaskEditing(Editor& editor, const VTLModelObjectPtr& box)
    {
        // The command works on the current selection and does nothing without one, so the box has
        // to be selected first.
        editor.controller->highlightDomElementWithIdentifier(box->identifier(), editor.controller->currentSelectionState());
        editor.controller->performAction(QStringLiteral("initiateImageMaskEditing:"), nullptr);
    }
    // The project's stream must not grow while a mask is edited; the steps made meanwhile belong
    // to the operation's own stream.
    VTLChangeStreamPtr projectStream(Editor& editor) const { return editor.project->changeStream(); }

    class ProjectLibrary : public VTLContentTest::Library
    {
    public:
        explicit ProjectLibrary(const VTLModelDocumentContextPtr& document) : Library(document), m_owner(document) {}
        VTLModelDocumentContextPtr document() const { return m_owner.lock(); }

    private:
        // A weak reference, so this member does not keep a closed project alive. document() then
        // returns null, which addImageBox takes as a reason to build a new library.
        std::weak_ptr<VTLModelDocumentContext> m_owner;
    };
    std::shared_ptr<ProjectLibrary> library;
    // The directory is deleted together with the fixture, so pictureURL() stays valid for the
    // whole test, TearDown included.
    QTemporaryDir pictures;
};

} // namespace

TEST_F(PageEditorMaskEditing, TheMouseEntersMaskEditingDragsTheImageAsOneStepAndEscapeGoesBack)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addImageBox(editor, QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_TRUE(editor.show());
    endEventLoopIteration();
    // The stream is emptied and then counted, so the later comparisons see only what mask editing
    // adds.
    projectStream(editor)->removeAllActions();
    const int projectSteps = projectStream(editor)->changes().size();

    // A double click on the box selects it and starts mask editing.
    editor.click(QPointF(250, 250));
    ASSERT_TRUE(host(editor, box));
    // Sent to the native window rather than to a widget, so the event takes the normal route
    // through the window to whatever lies under the point.
    QTest::mouseDClick(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 250));
    const auto imageHost = host(editor, box);
    ASSERT_TRUE(imageHost->isEditingMask());
    const auto store = VTLContentOperationStore::operationStoreForDocument(editor.project);
    ASSERT_EQ(store->activeOperations().size(), 1);
    const auto operation = std::dynamic_pointer_cast<VTLContentOperationImageMaskEditing>(store->activeOperations().first());
    ASSERT_TRUE(operation);
    // While the mask is edited the controller hands out the operation's undo manager, so Undo acts
    // on the steps made inside mask editing and not on the project's.
    EXPECT_EQ(editor.controller->undoManager(), operation->undoManager());
    ASSERT_TRUE(editor.controller->boxEditingPopoverDetachedWindow());
    EXPECT_TRUE(editor.controller->boxEditingPopoverDetachedWindow()->isVisible());
    // The panel lies 20 points under the box, centred on it.
    const QRect panelFrame = qobject_cast<VTLDetachedPopoverWindow*>(editor.controller->boxEditingPopoverDetachedWindow())->frame();
    // The box ends at 200 + 100 = 300, and 20 points more give 320. Its centre is at 200 + 50 =
    // 250; one point of tolerance covers the rounding of an integer rectangle's centre.
    EXPECT_EQ(panelFrame.top(), editor.window.mapToGlobal(QPoint(0, 320)).y());
    EXPECT_NEAR(panelFrame.center().x(), editor.window.mapToGlobal(QPoint(250, 0)).x(), 1);

    const auto mask = imageHost->maskLayer();
    ASSERT_TRUE(mask);
    // The mask layer shows the whole picture in the box's coordinates. Half of the picture fills
    // 100 points, so all of it is 100 / 0.5 = 200 wide, and it starts at -0.25 * 200 = -50.
    EXPECT_EQ(mask->frame(), QRectF(-50, -50, 200, 200));
    const auto transform = std::dynamic_pointer_cast<VTLEditingSelectionTransformLayer>(imageHost->activeLayer());
    EXPECT_EQ(transform->transformLayerStyle(), 1);
    // Presses inside the box must get past the transform layer, otherwise the drag below would
    // move the box instead of the image in it.
    EXPECT_TRUE(transform->mousePassThroughForInterior());

    // Drag the image 20 points to the right: the viewport follows live, one step at the release.
    editor.activate();
    editor.drag(QPointF(250, 250), QPointF(270, 250));
    // 20 points are 20 / 200 = 0.1 of the picture. Moving the image to the right uncovers more of
    // its left side, so x falls from 0.25 to 0.15, and the layer starts at -0.15 * 200 = -30.
    EXPECT_EQ(box->viewport(), QRectF(0.15, 0.25, 0.5, 0.5));
    EXPECT_EQ(mask->frame(), QRectF(-30, -50, 200, 200));
    const VTLChangeStreamPtr own = operation->changeStream();
    EXPECT_TRUE(own->changes().isEmpty());  // committed when the event is over
    endEventLoopIteration();
    ASSERT_EQ(own->changes().size(), 1);
    EXPECT_EQ(own->changes().last()->label(), undoLabel(QStringLiteral("imageMaskEditingUndo_propertiesImageInlineViewport")));
    // The drag is a step of the operation's stream only; the project's count stays where it was at
    // the entry.
    EXPECT_EQ(projectStream(editor)->changes().size(), projectSteps);

    // Undone inside mask editing: the translucent image goes back too.
    own->undo();
    EXPECT_EQ(box->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
    // The model is back at once, but the layer may follow in a later turn of the event loop, so
    // its frame is waited for.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return mask->frame() == QRectF(-50, -50, 200, 200); }));
    own->redo();
    endEventLoopIteration();
    EXPECT_EQ(box->viewport(), QRectF(0.15, 0.25, 0.5, 0.5));

    // Escape: the values of the entry come back and mask editing ends with nothing recorded.
    editor.activate();
    // Key events are handled by the overlay here, and the open panel may have taken the focus.
    editor.overlay()->setFocus();
    QTest::keyClick(editor.overlay(), Qt::Key_Escape);
    EXPECT_EQ(box->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_FALSE(imageHost->isEditingMask());
    EXPECT_FALSE(imageHost->maskLayer());
    EXPECT_EQ(transform->transformLayerStyle(), 0);
    EXPECT_TRUE(store->activeOperations().isEmpty());
    EXPECT_FALSE(editor.controller->boxEditingPopoverController());
    // Steps are committed when the event is over, so the project's count proves something only
    // after a turn of the loop.
    endEventLoopIteration();
    EXPECT_EQ(projectStream(editor)->changes().size(), projectSteps);
    // Escape outside mask editing changes nothing of the box.
    QTest::keyClick(editor.overlay(), Qt::Key_Escape);
    EXPECT_EQ(box->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_EQ(box->frame(), QRectF(200, 200, 100, 100));
}

TEST_F(PageEditorMaskEditing, ThePanelsSliderFieldCancelAndApply)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addImageBox(editor, QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_TRUE(editor.show());
    endEventLoopIteration();
    // The stored value is kept, not the number from scale(), so Cancel and undo are checked
    // against exactly what the box held before.
    const QVariant entryScale = box->value(kVTLContentImageBoxScaleKey);
    const int projectSteps = projectStream(editor)->changes().size();

    beginMaskEditing(editor, box);
    auto maskPanel = panel(editor);
    ASSERT_TRUE(maskPanel);
    // value(0) yields a null pointer for an empty list, so a missing operation fails the assertion
    // below instead of reading out of range.
    const auto operation = std::dynamic_pointer_cast<VTLContentOperationImageMaskEditing>(
        VTLContentOperationStore::operationStoreForDocument(editor.project)->activeOperations().value(0));
    ASSERT_TRUE(operation);
    const VTLChangeStreamPtr own = operation->changeStream();

    // A slider drag: live changes, one step at the release.
    VTLBlockOnReleaseMouseExecutingSlider* slider = maskPanel->scaleSlider();
    // The option is filled by hand because a slider's own initialiser for it is protected. The
    // style then tells where the handle is: the press has to grab it, as a press on the groove
    // would not start a drag.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const double before = box->scale();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    // Moves with the button held (QTest's own moves carry no button for widgets).
    for (int dx = 5; dx <= 30; dx += 5) {
        QMouseEvent move(QEvent::MouseMove, handle.center() + QPoint(dx, 0), slider->mapToGlobal(handle.center() + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    // The box already has to follow during the moves, before the button is released.
    EXPECT_GT(box->scale(), before);
    const double dragged = box->scale();
    // Released at the point of the last move, so the scale must stay at the value the drag had
    // reached.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle.center() + QPoint(30, 0));
    // The release completes the change before the next turn of the loop; the step is committed
    // when that turn is over.
    for (int turn = 0; turn < 20 && own->changes().isEmpty(); ++turn)
        endEventLoopIteration();
    ASSERT_EQ(own->changes().size(), 1);
    EXPECT_EQ(own->changes().last()->label(), undoLabel(QStringLiteral("imageMaskEditingUndo_scale")));
    EXPECT_EQ(changedKeys(own->changes().last()), QStringList{"scale"});
    EXPECT_DOUBLE_EQ(box->scale(), dragged);
    // The field shows four significant digits, so a scale of 1.23456 reads 1.235 while the box
    // keeps the full value.
    EXPECT_EQ(maskPanel->scaleLabel()->text(), QString::number(dragged, 'g', 4));

    // A typed scale: one step, and the slider follows.
    QLineEdit* field = maskPanel->scaleLabel();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1.5"));
    QTest::keyClick(field, Qt::Key_Return);
    endEventLoopIteration();
    EXPECT_DOUBLE_EQ(box->scale(), 1.5);
    EXPECT_EQ(own->changes().size(), 2);
    // The slider has whole-number positions and may not hit 1.5 exactly. The tolerance grows with
    // the scale and is about 3 / 1000 = 0.003 here.
    EXPECT_NEAR(maskPanel->sliderScale(), 1.5, (maskPanel->sliderScale() + 1.5) / 1000);
    // Words and zero are refused.
    for (const char* bad : {"abc", "0", "-2", "nan", "1e999"}) {
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(bad));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(box->scale(), 1.5) << bad;
    }
    endEventLoopIteration();
    // Still the slider's step and the typed one: refused entries leave no empty steps behind.
    EXPECT_EQ(own->changes().size(), 2);

    // Cancel: the entry values, no step of the project, the panel gone and mask editing over.
    QTest::mouseClick(maskPanel->cancelButton(), Qt::LeftButton);
    endEventLoopIteration();
    EXPECT_EQ(box->value(kVTLContentImageBoxScaleKey), entryScale);
    EXPECT_EQ(box->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_FALSE(host(editor, box)->isEditingMask());
    // Either outcome will do: the panel has no window left, or the window is hidden.
    EXPECT_FALSE(maskPanel->detachedWindow() && maskPanel->detachedWindow()->isVisible());
    EXPECT_EQ(projectStream(editor)->changes().size(), projectSteps);
    // Lets go of the closed panel, so that what is fetched after the second start is the new one.
    maskPanel.reset();

    // Apply keeps what the field changed: one step of the project with only the changed keys.
    beginMaskEditing(editor, box);
    maskPanel = panel(editor);
    ASSERT_TRUE(maskPanel);
    maskPanel->scaleLabel()->setFocus();
    maskPanel->scaleLabel()->selectAll();
    QTest::keyClicks(maskPanel->scaleLabel(), QStringLiteral("2"));
    // Return is not pressed, so the typed 2 is still pending in the field when Apply is clicked,
    // and Apply has to take it over.
    QTest::mouseClick(maskPanel->applyButton(), Qt::LeftButton);
    endEventLoopIteration();
    EXPECT_FALSE(host(editor, box)->isEditingMask());
    EXPECT_DOUBLE_EQ(box->scale(), 2.0);
    ASSERT_EQ(projectStream(editor)->changes().size(), projectSteps + 1);
    const VTLChangeActionPtr step = projectStream(editor)->changes().last();
    EXPECT_EQ(step->label(), undoLabel(QStringLiteral("imageMaskEditingFinalUndo")));
    // An ordered comparison: the viewport is expected before the scale, although only a scale was
    // typed. One undo of the project must therefore bring both back.
    EXPECT_EQ(changedKeys(step), QStringList({"propertiesImageInlineViewport", "scale"}));
    projectStream(editor)->undo();
    EXPECT_EQ(box->value(kVTLContentImageBoxScaleKey), entryScale);
    EXPECT_EQ(box->viewport(), QRectF(0.25, 0.25, 0.5, 0.5));
}

TEST_F(PageEditorMaskEditing, ASlideshowShowingAnotherImageClosesThePanel)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto slideshow = addImageBox<VTLContentSlideShowBox>(editor, QRectF(0, 0, 1, 1));
    VTLChangeStream::disableUndoRegistrationGlobally();
    // A wide second picture: its own viewport differs from the first one's.
    slideshow->assignAsset(VTLContentTest::addPicture(*library, QSizeF(400, 200), QSizeF(400, 200), pictureURL()));
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    beginMaskEditing(editor, slideshow);
    ASSERT_TRUE(host(editor, slideshow)->isEditingMask());
    // Closing the panel may delete its window. The guarded pointer then turns null, and the check
    // after the switch accepts a window that is gone as well as one that is hidden.
    QPointer<QWidget> window = editor.controller->boxEditingPopoverDetachedWindow();
    ASSERT_TRUE(window);
    // Anything still waiting to be committed is let through before the steps are counted.
    endEventLoopIteration();
    const int projectSteps = projectStream(editor)->changes().size();
    // A viewport is written to the first image before the switch, so there is an edit that could
    // wrongly be recorded against the second one.
    host(editor, slideshow)->updateModelWithValue(QRectF(0.1, 0.1, 0.5, 0.5), kVTLInspectorPropertiesInlineViewportKey, false);
    slideshow->nextImage();
    EXPECT_FALSE(host(editor, slideshow)->isEditingMask());
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(VTLContentOperationStore::operationStoreForDocument(editor.project)->activeOperations().isEmpty());
    // The live keys describe the other image now: they are not recorded as this edit.
    endEventLoopIteration();
    EXPECT_EQ(projectStream(editor)->changes().size(), projectSteps);
}

TEST_F(PageEditorMaskEditing, ABoxWithoutViewportOrImageSizeEntersWithFiniteValuesAndTheProjectSaves)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addImageBox(editor, QRectF(), QSizeF(0, 0));
    box->setValue(kVTLInspectorPropertiesInlineViewportKey, QRectF());
    // The asset has to count as valid despite its size of 0 x 0, or mask editing would be refused
    // and the test would check nothing.
    ASSERT_TRUE(box->hasValidImageAsset());
    ASSERT_TRUE(editor.show());
    beginMaskEditing(editor, box);
    const auto imageHost = host(editor, box);
    ASSERT_TRUE(imageHost->isEditingMask());
    const QRectF viewport = box->viewport();
    // Both the viewport and the scale come from ratios, and a zero size could make those infinite
    // or undefined. Entering has to leave a usable viewport with a positive size.
    EXPECT_TRUE(viewport.width() > 0 && viewport.height() > 0 && std::isfinite(viewport.x()) && std::isfinite(viewport.width()));
    const QRectF frame = imageHost->maskLayer()->frame();
    EXPECT_TRUE(std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width()) && std::isfinite(frame.height()));
    // The panel's Reset has no default scale to give: nothing non-finite or negative is written.
    panel(editor)->resetButtonWasPressed();
    // Zero is accepted here; only negative and non-finite scales are ruled out.
    EXPECT_TRUE(std::isfinite(box->scale()) && box->scale() >= 0);
    QTest::mouseClick(panel(editor)->applyButton(), Qt::LeftButton);
    endEventLoopIteration();
    EXPECT_FALSE(imageHost->isEditingMask());

    const QString path = dir.filePath(QStringLiteral("Mask.vantoloproject"));
    bool saved = false, done = false;
    // Saving finishes through the callback, so the test waits for it. It comes after Apply, so the
    // values mask editing left in the box are written along with the project.
    editor.project->saveDocumentToURL(QUrl::fromLocalFile(path), VTLSaveOperation::SaveAs, [&](bool ok) {
        saved = ok;
        done = true;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    EXPECT_TRUE(saved);
}

TEST_F(PageEditorMaskEditing, OnlyOneSelectedImageBoxWithAnImageStartsMaskEditingAndMenusLeaveItAlone)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto first = addImageBox(editor, QRectF(0, 0, 1, 1));
    const auto second = addImageBox(editor, QRectF(0, 0, 1, 1));
    // Both boxes were made at the same place; the second is moved to x 500 so that it can be
    // clicked on its own further down.
    second->setValue(kVTLInspectorMetricsFrameKey, QRectF(500, 200, 100, 100));
    auto missing = VTLContentTest::addPicture(*library, QSizeF(200, 200), QSizeF(200, 200), pictureURL());
    // This box has an asset assigned, but the asset is not available, which must count as having
    // no image.
    missing->available = false;
    const auto withoutImage = VTLModelObject::create<VTLContentImageBox>();
    const auto plain = VTLModelObject::create<VTLContentBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    withoutImage->setValue(kVTLInspectorMetricsFrameKey, QRectF(200, 400, 100, 100));
    editor.manager->appendChild(withoutImage);
    withoutImage->assignAsset(missing);
    plain->setValue(kVTLInspectorMetricsFrameKey, QRectF(500, 400, 100, 100));
    editor.manager->appendChild(plain);
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    const auto store = VTLContentOperationStore::operationStoreForDocument(editor.project);

    // Two image boxes together, an image box whose picture is unavailable, a box that is not an
    // image box, and no selection at all.
    const QList<QList<VTLModelObjectPtr>> refused{{first, second}, {withoutImage}, {plain}, {}};
    for (const auto& selection : refused) {
        // Highlighting adds to the selection, so each round starts from an empty one.
        controller.deselectAllDomElements();
        for (const auto& model : selection)
            controller.highlightDomElementWithIdentifier(model->identifier(), controller.currentSelectionState());
        controller.performAction(QStringLiteral("initiateImageMaskEditing:"), nullptr);
        controller.performAction(QStringLiteral("initiateImageFullscreenEditing:"), nullptr);
        EXPECT_TRUE(store->activeOperations().isEmpty()) << selection.size();
    }

    // The commands come from buttons and double clicks: a menu item sending them stays disabled.
    controller.deselectAllDomElements();
    controller.highlightDomElementWithIdentifier(first->identifier(), controller.currentSelectionState());
    VTLActionState state;
    // Validation answers for menu items only. The same command, sent directly a few lines below
    // with the same selection, does start mask editing.
    controller.validateAction(QStringLiteral("initiateImageMaskEditing:"), state);
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(controller.handlesAction(QStringLiteral("initiateImageFullscreenEditing:")));
    controller.performAction(QStringLiteral("initiateImageMaskEditing:"), nullptr);
    ASSERT_EQ(store->activeOperations().size(), 1);
    // A second start while the mask is edited is refused.
    controller.performAction(QStringLiteral("initiateImageMaskEditing:"), nullptr);
    EXPECT_EQ(store->activeOperations().size(), 1);
    const auto firstHost = host(editor, first);
    ASSERT_TRUE(firstHost && firstHost->isEditingMask());
    // While the mask is edited the selection cannot be extended to other boxes.
    EXPECT_FALSE(firstHost->selectionLayerAllowsSelectionOfAdditionalLayers());

    // A press elsewhere ends mask editing, keeping what was done.
    editor.click(QPointF(550, 250));
    EXPECT_FALSE(firstHost->isEditingMask());
    EXPECT_FALSE(firstHost->maskLayer());
    EXPECT_TRUE(store->activeOperations().isEmpty());
    EXPECT_FALSE(controller.boxEditingPopoverController());
}

TEST_F(PageEditorMaskEditing, LeavingThePageKeepsTheMaskEdits)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addImageBox(editor, QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_TRUE(editor.show());
    endEventLoopIteration();
    const int projectSteps = projectStream(editor)->changes().size();
    beginMaskEditing(editor, box);
    const auto store = VTLContentOperationStore::operationStoreForDocument(editor.project);
    const auto operation = store->activeOperations().value(0);
    ASSERT_TRUE(operation);
    // A live edit written straight to the model, with no step committed for it yet.
    host(editor, box)->updateModelWithValue(1.25, kVTLContentImageBoxScaleKey, false);

    // As the content view does before it shows another page: running operations end without
    // success (nothing recorded), then everything is deselected and the panel closed.
    editor.controller->finishContentOperation(operation, nullptr, false);
    endEventLoopIteration();
    EXPECT_EQ(projectStream(editor)->changes().size(), projectSteps);
    editor.controller->deselectEverythingBeforeChangingContent();
    endEventLoopIteration();
    EXPECT_FALSE(host(editor, box) && host(editor, box)->isEditingMask());
    EXPECT_FALSE(editor.controller->boxEditingPopoverDetachedWindow());
    ASSERT_EQ(projectStream(editor)->changes().size(), projectSteps + 1);
    // Only the scale is looked for, as the step may hold the viewport's key too.
    EXPECT_TRUE(changedKeys(projectStream(editor)->changes().last()).contains(QStringLiteral("scale")));
    EXPECT_DOUBLE_EQ(box->scale(), 1.25);
}

TEST_F(PageEditorMaskEditing, ADoubleClickWithOptionChoosesTheFullscreenViewport)
{
    // Stands in for the modal sheet: it ignores the preparation and keeps the window and the
    // callback, so the test decides when the choice is finished and nothing blocks.
    struct Chooser : VTLFullscreenImageSelector
    {
        void prepareWindowForPresentation(const QImage&, const QSizeF&, const QRectF&, const QSizeF&, const QRectF&,
                                          const std::shared_ptr<VTLContentImageBox>&) override
        {
        }
        void presentModalWindowInWindow(QWidget* window, Finished done) override
        {
            sheetWindow = window;
            finished = std::move(done);
        }
        QWidget* sheetWindow = nullptr;
        Finished finished;
    };
    const auto chooser = std::make_shared<Chooser>();
    // The maker returns the same object each time, so the test can look at what the operation
    // handed to it.
    VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker([chooser] { return chooser; });
    Editor& editor = newEditor();
    editor.place({});
    const auto box = addImageBox(editor, QRectF(0, 0, 1, 1));
    ASSERT_TRUE(editor.show());
    editor.click(QPointF(250, 250));
    // Alt is the Option key on a Mac. The click before it has selected the box, so its host exists
    // for the check that follows.
    QTest::mouseDClick(editor.window.windowHandle(), Qt::LeftButton, Qt::AltModifier, QPoint(250, 250));
    EXPECT_FALSE(host(editor, box)->isEditingMask());
    ASSERT_TRUE(chooser->finished);
    EXPECT_EQ(chooser->sheetWindow, &editor.window);
    const auto store = VTLContentOperationStore::operationStoreForDocument(editor.project);
    // Presenting the sheet does not end the operation; it stays active until the callback is
    // called.
    EXPECT_EQ(store->activeOperations().size(), 1);
    chooser->finished(QRectF(0.1, 0.1, 0.5, 0.5), false);
    EXPECT_TRUE(store->activeOperations().isEmpty());
}
