// The image mask editing operation: inline editing driven by its host's "editingMask" reports and
// ending in one step of the project holding only the changed keys; steps made meanwhile kept in
// its own stream; fullscreen editing through the chooser.
#include "VTLOperationsTestSupport.h"

#include "content/VTLContentImageTestSupport.h"
#include "content/VTLContentSlideShowBox.h"
#include "editor/VTLEditingMaskImageLayer.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "operations/VTLContentOperationFrameTransform.h"
#include "operations/VTLContentOperationImageMaskEditing.h"

#include <QTemporaryDir>
#include <QWidget>

using namespace VTLOperationsTest;

namespace {

// An image box host that reports "editingMask" as the real one does.
class MaskHost : public VTLLayer, public VTLEditingImageMaskEditingHost
{
public:
    bool isEditingMask() const override { return editing; }
    void setEditingMask(bool on) override
    {
        // The old value is read before the flag changes because the report carries it. A report is
        // sent even when the value stays the same, which a test below uses to send "on" twice.
        const bool old = editing;
        editing = on;
        didChangeValueForKey(kVTLEditingImageSelectionHostLayerEditingMaskKey, old);
    }
    bool canFinishMaskEditing() const override { return true; }
    // This and the other empty overrides only satisfy the interface. The tests change the box
    // directly, so the host has to supply nothing but its editing flag.
    void updateModelWithValue(const QVariant&, const QString&, bool) override {}
    void resetUserChanges() override {}
    void recalculateMaskImagesTransforms() override {}

    bool editing = false;

protected:
    // Makes the flag readable under the same key that setEditingMask reports; every other key goes
    // to the base layer.
    bool valueForOwnKey(const QString& key, QVariant* value) const override
    {
        if (key != kVTLEditingImageSelectionHostLayerEditingMaskKey)
            return VTLLayer::valueForOwnKey(key, value);
        *value = editing;
        return true;
    }
};

class Panel : public VTLImageMaskEditingPanel
{
public:
    // The detached window and the view are the same widget. The panel owns it, so these raw
    // pointers are valid only as long as the panel lives.
    QWidget* detachedWindow() const override { return window.get(); }
    QWidget* view() const override { return window.get(); }
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

class Chooser : public VTLFullscreenImageSelector
{
public:
    void prepareWindowForPresentation(const QImage& image, const QSizeF&, const QRectF&, const QSizeF&, const QRectF&,
                                      const std::shared_ptr<VTLContentImageBox>&) override
    {
        preparedImageSize = image.size();
    }
    // Shows nothing and keeps the callback, so a test decides when and how the user answers. An
    // empty callback means the chooser was never presented.
    void presentModalWindowInWindow(QWidget*, Finished done) override { finished = std::move(done); }
    QSize preparedImageSize;
    Finished finished;
};

// The page editor's part: finishes and unregisters the operation when told it ended.
struct Delegate : VTLContentOperationImageMaskEditingDelegate
{
    std::function<void(VTLContentOperationImageMaskEditing&, bool)> end;
    // Holds one entry per finish report, so comparing the whole vector checks the result and also
    // that the operation ended exactly once.
    std::vector<bool> finishes;
    int windows = 0;
    void contentOperationRequestedDetachedWindow(VTLContentOperationImageMaskEditing&, QWidget* window,
                                                 const VTLImageMaskEditingPanelPtr& panel) override
    {
        // Counts a request only when both the window and the panel are present.
        windows += window && panel ? 1 : 0;
    }
    void contentOperationFinished(VTLContentOperationImageMaskEditing& operation, bool success) override
    {
        finishes.push_back(success);
        if (end)
            end(operation, success);
    }
};

class MaskEditingOperation : public OperationsFixture
{
protected:
    void SetUp() override
    {
        OperationsFixture::SetUp();
        VTLContentTest::PictureAsset::staticClass();
        services.add(project);
        ASSERT_TRUE(dir.isValid());
        // The file has the same 400 by 200 pixels that are declared for the asset below, and the
        // box has the same 2:1 proportions.
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(picture.save(path));
        asset = VTLContentTest::addPicture(*project.library, QSizeF(400, 200), QSizeF(400, 200), QUrl::fromLocalFile(path));
        box = place<VTLContentImageBox>(QRectF(100, 100, 200, 100));
        // Assigning the picture is preparation and must not be undoable. Together with the removal
        // of all actions below, each test starts with an empty stream, so the tests can compare
        // absolute step counts.
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->assignAsset(asset);
        VTLChangeStream::enableUndoRegistrationGlobally();
        VTLContentTest::endEventLoopIteration();
        stream()->removeAllActions();
        // The makers are set globally and capture this fixture, so they have to be reset in
        // TearDown before the fixture is destroyed.
        VTLContentOperationImageMaskEditingSetPanelMaker([this](VTLContentOperationImageMaskEditing&, const std::shared_ptr<VTLContentImageBox>&,
                                                                const VTLLayerPtr&) { return panel; });
        VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker([this] { return chooser; });
        delegate.end = [this](VTLContentOperationImageMaskEditing& operation, bool success) {
            // Passing a shared pointer keeps the operation alive while it is being unregistered
            // from within its own callback.
            end(operation.shared_from_this(), success);
        };
    }
    void TearDown() override
    {
        // Replaces the makers with empty ones, so no later test can call into a destroyed fixture.
        VTLContentOperationImageMaskEditingSetPanelMaker({});
        VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker({});
        OperationsFixture::TearDown();
    }
    VTLContentOperationImageMaskEditing::Ptr startMaskEditing(bool fullscreen)
    {
        // Uses whatever box holds at the time of the call, so a test can put another box there
        // first. The delegate is passed as a plain pointer and has to outlive the operation.
        auto operation = std::make_shared<VTLContentOperationImageMaskEditing>(box, host, fullscreen, &delegate);
        return start(operation, {box});
    }

    VTLContentTest::Services services;
    QTemporaryDir dir;
    std::shared_ptr<VTLContentTest::PictureAsset> asset;
    std::shared_ptr<VTLContentImageBox> box;
    std::shared_ptr<MaskHost> host = std::make_shared<MaskHost>();
    std::shared_ptr<Panel> panel = std::make_shared<Panel>();
    std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
    Delegate delegate;
};

} // namespace

TEST_F(MaskEditingOperation, InlineEditingEndsInOneStepOfTheProjectWithOnlyTheChangedKeys)
{
    struct Case
    {
        const char* name;
        std::function<void(VTLContentImageBox&)> edit;
        // The properties expected in the recorded step, in order. An empty list means that no step
        // may be recorded at all.
        QStringList recordedKeys;
    };
    const Case cases[] = {
        {"nothing changed (a cancel restored everything)", [](VTLContentImageBox&) {}, {}},
        {"only the scale", [](VTLContentImageBox& b) { b.setValue(kVTLContentImageBoxScaleKey, 2.0); }, {"scale"}},
        {"only the viewport",
         [](VTLContentImageBox& b) { b.setValue(kVTLInspectorPropertiesInlineViewportKey, QRectF(0.1, 0.1, 0.5, 0.5)); },
         {"propertiesImageInlineViewport"}},
        {"all three, in their order",
         [](VTLContentImageBox& b) {
             // The edits run as scale, viewport, frame, while the step lists frame, viewport,
             // scale. The recorded order is thus fixed and does not follow the order of editing.
             b.setValue(kVTLContentImageBoxScaleKey, 2.0);
             b.setValue(kVTLInspectorPropertiesInlineViewportKey, QRectF(0.1, 0.1, 0.5, 0.5));
             b.setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 100, 150, 100));
         },
         {"frame", "propertiesImageInlineViewport", "scale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.finishes.clear();
        delegate.windows = 0;
        // Taken anew for each case. The undo at the end of a case has to bring back these values,
        // so the next case starts from the same box.
        const QVariantMap before{{"frame", box->value("frame")}, {"viewport", box->viewport()}, {"scale", box->scale()}};

        const int steps = stream()->changes().size();
        const auto operation = startMaskEditing(false);
        // Starting the operation switches the host on. That makes the later switch to off a report
        // with the old value on, which ends the editing.
        EXPECT_TRUE(host->editing);
        EXPECT_EQ(delegate.windows, 1);
        // While the inline operation runs, it and the store answer with the same undo manager.
        EXPECT_EQ(operation->undoManager(), store()->undoManager());
        c.edit(*box);
        host->setEditingMask(false);
        ASSERT_EQ(delegate.finishes, std::vector<bool>{true});
        // The delegate unregisters the operation inside its finish callback, so it is already gone
        // when setEditingMask returns.
        EXPECT_TRUE(store()->activeOperations().isEmpty());

        if (c.recordedKeys.isEmpty()) {
            EXPECT_EQ(stream()->changes().size(), steps);
        } else {
            ASSERT_EQ(stream()->changes().size(), steps + 1);
            const VTLChangeActionPtr step = stream()->changes().last();
            EXPECT_EQ(step->label(), VTLLocalizedString(QStringLiteral("imageMaskEditingFinalUndo"), QStringLiteral("UndoLocalizable")));
            QStringList keys;
            for (const auto& change : step->operations()) {
                keys << std::static_pointer_cast<VTLChangeActionChangeValueOperation>(change)->property();
                // The bit is tested with a mask, so a change may carry other traits as well.
                EXPECT_EQ(change->traits() & 2, 2u);
            }
            EXPECT_EQ(keys, c.recordedKeys);
            // A single undo has to restore every changed key, because all of them were recorded in
            // one step.
            stream()->undo();
            EXPECT_EQ(box->value("frame"), before.value("frame"));
            EXPECT_EQ(box->viewport(), before.value("viewport").toRectF());
            EXPECT_DOUBLE_EQ(box->scale(), before.value("scale").toDouble());
        }
    }
}

TEST_F(MaskEditingOperation, AReportWhoseOldValueIsOnEndsItOnceAndAHostWithoutMasksLeavesItRunning)
{
    const auto operation = startMaskEditing(false);
    // Without a real change there would be nothing to record, and the count of one step below
    // would prove nothing.
    box->setValue(kVTLContentImageBoxScaleKey, 3.0);
    // The host is already on, so the report has on as its old value. The operation goes by that
    // old value and ends, although the new value is on too.
    host->setEditingMask(true);  // on -> on
    EXPECT_EQ(delegate.finishes, std::vector<bool>{true});
    // The later "off" report finds the step recorded already: no second one.
    host->setEditingMask(false);
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(stream()->changes().size(), 1);

    // A plain layer cannot edit masks: no panel, the operation stays registered.
    delegate.finishes.clear();
    // A plain VTLLayer does not implement the mask editing host interface, which the operation
    // needs in order to switch editing on.
    auto plain = std::make_shared<VTLContentOperationImageMaskEditing>(box, VTLLayer::create(), false, &delegate);
    start(plain, {box});
    // The first operation was unregistered when it finished, so the one counted here is the plain
    // one.
    EXPECT_EQ(store()->activeOperations().size(), 1);
    EXPECT_TRUE(delegate.finishes.empty());
    // No report will ever end this operation, so the test has to do it.
    end(plain, false);
}

TEST_F(MaskEditingOperation, StepsInsideMaskEditingStayInItsOwnStreamAndCarryTheNoScrollingTrait)
{
    const auto operation = startMaskEditing(false);
    // Inline editing keeps its intermediate steps here, apart from the stream of the project,
    // which receives at most the one final step.
    const VTLChangeStreamPtr own = operation->changeStream();
    // A resize of the mask records where the mask editing operation keeps its steps.
    auto resize = std::make_shared<VTLContentOperationMove>();
    start(resize, {box});
    EXPECT_EQ(resize->recordingChangeStream(), own);
    end(resize, false);

    const QRectF viewport = box->viewport();
    // The operation only describes the change from the old to the new viewport. The value itself
    // is set separately on the box, and both are needed for the undo below to have something to
    // put back.
    own->beginDefaultActionWithLabel(QStringLiteral("move"));
    own->appendOperationToDefaultAction(std::make_shared<VTLChangeActionChangeValueOperation>(
        *box->modelObjectPath(), project.document, kVTLInspectorPropertiesInlineViewportKey, viewport, QRectF(0, 0, 0.5, 0.5)));
    box->setValue(kVTLInspectorPropertiesInlineViewportKey, QRectF(0, 0, 0.5, 0.5));
    // Closes the default action; only then does it count as a change of the stream.
    VTLContentTest::endEventLoopIteration();
    ASSERT_EQ(own->changes().size(), 1);
    for (const auto& change : own->changes().last()->operations())
        EXPECT_EQ(change->traits() & 1, 1u);
    own->undo();
    EXPECT_EQ(box->viewport(), viewport);
    // Neither the step nor its undo may show up in the project's stream while mask editing is
    // still running.
    EXPECT_TRUE(stream()->changes().isEmpty());
    host->setEditingMask(false);
    VTLContentTest::endEventLoopIteration();
    // Undone inside mask editing: nothing left to record.
    EXPECT_TRUE(stream()->changes().isEmpty());
}

TEST_F(MaskEditingOperation, FullscreenEditingGoesThroughTheChooserOnlyWhenThereIsAnImage)
{
    // No readable original: the chooser is never shown and the operation ends without success.
    asset->original = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png")));
    // The operation ends within the start call itself, so the result can be checked right away.
    startMaskEditing(true);
    EXPECT_EQ(delegate.finishes, std::vector<bool>{false});
    EXPECT_FALSE(chooser->finished);
    EXPECT_TRUE(store()->activeOperations().isEmpty());
    // Points the original at the readable picture again, so the runs below get as far as the
    // chooser.
    asset->original = asset->working;

    struct Case
    {
        // The three cases are a cancelled choice, a confirmed choice equal to the current
        // viewport, and a confirmed new viewport. Only the last one may record a step.
        bool cancelled;
        bool sameViewport;
        bool recorded;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
        const QRectF chosen = c.sameViewport ? QRectF(0.1, 0.1, 0.5, 0.5) : QRectF(0.2, 0.2, 0.4, 0.4);
        if (c.sameViewport)
            box->setFullscreenViewportForCurrentBoxViewport(chosen);  // the answer will change nothing
        VTLContentTest::endEventLoopIteration();
        // Presetting the viewport may itself have left a step, so the stream is emptied before the
        // run to be measured.
        stream()->removeAllActions();
        delegate.finishes.clear();
        // Cleared for each case; otherwise the callback of the previous run would pass the check
        // that the chooser was presented.
        chooser->finished = nullptr;
        // Read after the presetting, so the case with the same viewport compares the answer with
        // the value already in place.
        const QVariant before = box->value(kVTLInspectorPropertiesFullscreenViewportKey);
        startMaskEditing(true);
        EXPECT_EQ(chooser->preparedImageSize, QSize(400, 200));
        ASSERT_TRUE(chooser->finished);
        chooser->finished(chosen, c.cancelled);
        VTLContentTest::endEventLoopIteration();
        // Success only says that the choice was not cancelled. Confirming an unchanged viewport
        // finishes with true and still records nothing.
        EXPECT_EQ(delegate.finishes, std::vector<bool>{!c.cancelled});
        EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenViewportKey) != before, c.recorded);
        ASSERT_EQ(stream()->changes().size(), c.recorded ? 1 : 0);
        if (c.recorded) {
            const auto changes = stream()->changes().last()->operations();
            ASSERT_EQ(changes.size(), 1);
            EXPECT_EQ(std::static_pointer_cast<VTLChangeActionChangeValueOperation>(changes.first())->property(),
                      kVTLInspectorPropertiesFullscreenViewportKey);
        }
    }
}

TEST_F(MaskEditingOperation, ASlideshowThatShowsAnotherImageRecordsNoStepOfThatImagesValues)
{
    auto slideshow = place<VTLContentSlideShowBox>(QRectF(100, 100, 200, 100));
    // Uses the same file but declares 800 by 200, so the two pictures differ in their proportions,
    // 4:1 against 2:1.
    const auto wide = VTLContentTest::addPicture(*project.library, QSizeF(800, 200), QSizeF(800, 200), asset->working);
    VTLChangeStream::disableUndoRegistrationGlobally();
    slideshow->assignAsset(asset);
    slideshow->assignAsset(wide);
    VTLChangeStream::enableUndoRegistrationGlobally();
    VTLContentTest::endEventLoopIteration();
    // Placing the slideshow may have recorded something, so the final check is relative to this
    // count.
    const int steps = stream()->changes().size();
    // startMaskEditing reads this member, so the slideshow has to be put here before the start.
    box = slideshow;
    startMaskEditing(false);
    slideshow->setValue(kVTLInspectorPropertiesInlineViewportKey, QRectF(0.1, 0.1, 0.5, 0.5));
    // Switching before the editing ends means the box now holds the values of another picture.
    // Comparing them with those from the start would record a change the user never made.
    slideshow->nextImage();
    host->setEditingMask(false);
    VTLContentTest::endEventLoopIteration();
    // The editing still counts as successful; only the step is left out.
    ASSERT_EQ(delegate.finishes, std::vector<bool>{true});
    EXPECT_EQ(stream()->changes().size(), steps);
}
