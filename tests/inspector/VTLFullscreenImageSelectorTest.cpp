// The fullscreen viewport chooser, opened on an image box of a project's page as the page editor
// opens it: zoom by field, slider and edges; fill and fit; Apply as one step, Cancel as nothing.
#include "VTLInspectorTestSupport.h"

#include "content/VTLContentImageTestSupport.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "inspector/VTLFullscreenImageSelectorWindowController.h"
#include "model/VTLChangeStream.h"
#include "operations/VTLContentOperationStore.h"
#include "ui/VTLHighlightOverlays.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>

#include <cmath>

using namespace VTLInspectorTest;

namespace {

// False if any of the four numbers is infinite or NaN.
bool isFiniteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Lets the service lookup ask which document the library belongs to. The reference held here is
// weak, so it doesn't keep the document alive, and document() returns null once that is gone.
class ChooserLibrary : public VTLContentTest::Library
{
public:
    explicit ChooserLibrary(const VTLModelDocumentContextPtr& document) : Library(document), m_owner(document) {}
    VTLModelDocumentContextPtr document() const { return m_owner.lock(); }

private:
    std::weak_ptr<VTLModelDocumentContext> m_owner;
};

// Puts a 400 by 300 picture into an image box on the page and starts each test with an empty undo
// history, so that steps() counts only what the test itself does.
class FullscreenChooser : public InspectorFixture
{
protected:
    void SetUp() override
    {
        // The base fixture must come first, as the project and the editor are used below.
        InspectorFixture::SetUp();
        VTLContentTest::PictureAsset::staticClass();
        ASSERT_TRUE(pictures.isValid());
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(pictures.filePath(QStringLiteral("picture.png"))));
        library = std::make_shared<ChooserLibrary>(project);
        // Answers only for this test's project. The lambda captures the fixture, so the services
        // must be unset before the fixture goes away.
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr& document) -> VTLContentAssetLibrary* {
                                   return library && library->document() == document ? library.get() : nullptr;
                               },
                               nullptr});
        auto asset = VTLContentTest::addPicture(*library, QSizeF(400, 300), QSizeF(400, 300),
                                                QUrl::fromLocalFile(pictures.filePath(QStringLiteral("picture.png"))));
        box = VTLModelObject::create<VTLContentImageBox>();
        // Building the page is not an editing step, so nothing is registered for undo until the
        // box is complete.
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(200, 200, 100, 100));
        editor->manager->appendChild(box);
        box->assignAsset(asset);
        box->setValue(kVTLInspectorPropertiesInlineViewportKey, QRectF(0, 0, 1, 1));
        VTLChangeStream::enableUndoRegistrationGlobally();
        ASSERT_TRUE(editor->show());
        endEventLoopIteration();
        // Comes last, so that anything recorded while the editor was being shown is cleared as
        // well.
        project->changeStream()->removeAllActions();
    }
    void TearDown() override
    {
        box.reset();
        // Takes back the lookup that points into this fixture before the base class takes down its
        // part.
        VTLContentSetServices({});
        InspectorFixture::TearDown();
    }

    // Opens the chooser on the box the way the page editor does (Option's double click).
    VTLFullscreenImageSelectorWindowController* open()
    {
        // The action is sent without a sender, so the box has to be highlighted first to be the
        // one it works on.
        editor->controller->highlightDomElementWithIdentifier(box->identifier(), editor->controller->currentSelectionState());
        editor->controller->performAction(QStringLiteral("initiateImageFullscreenEditing:"), nullptr);
        // Lets pending events run, so that the new chooser is visible when it is looked for.
        QCoreApplication::processEvents();
        // Each editing has a chooser of its own; an earlier one may still be going.
        for (auto* chooser : editor->window.findChildren<VTLFullscreenImageSelectorWindowController*>())
            if (chooser->isVisible())
                return chooser;
        // No visible chooser gives null, which callers must check before going on.
        return nullptr;
    }
    int steps() const { return project->changeStream()->changes().size(); }
    // Sends press, one move and release straight to the view, without waiting for the event loop.
    // The global position is worked out once, before the press, so it stays right even if the view
    // moves or changes size during the drag.
    void drag(QWidget* view, const QPoint& from, const QPoint& by, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF global = view->mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view, &press);
        // A move names no button of its own and reports the left one as held; the release does the
        // reverse.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), global + by, Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from + by), global + by, Qt::LeftButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(view, &release);
    }

    QTemporaryDir pictures;
    std::shared_ptr<ChooserLibrary> library;
    std::shared_ptr<VTLContentImageBox> box;
};

} // namespace

TEST_F(FullscreenChooser, TypedZoomSliderAndEdgeDragsMoveAndScaleTheImage)
{
    auto* chooser = open();
    ASSERT_NE(chooser, nullptr);
    auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("zoomFactorTextField"));
    auto* slider = chooser->findChild<QSlider*>(QStringLiteral("zoomFactorSlider"));
    VTLResizableImageView* image = chooser->imageView();
    ASSERT_TRUE(field && slider);
    // The page's hole and the image scale together with the dialog.
    const double s = image->scaleFactor();
    EXPECT_NEAR(chooser->stencilView()->scaleFactor(), s, 1e-9);

    field->setText(QStringLiteral("150"));
    // setText() doesn't emit editingFinished, so it is emitted by hand, as leaving the field would
    // do.
    emit field->editingFinished();
    EXPECT_EQ(field->text(), QStringLiteral("150.00%"));
    EXPECT_EQ(slider->value(), 150);
    EXPECT_DOUBLE_EQ(image->zoomFactor(), 1.5);
    // The widget's width is in whole screen pixels and includes the dialog's scale, hence the
    // tolerance of 1. imageSize() below is in page points without that scale: 400 * 1.5 by 300 *
    // 1.5.
    EXPECT_NEAR(image->width(), 400 * 1.5 * s, 1.0);
    EXPECT_EQ(image->imageSize(), QSizeF(600, 450));
    // Saves a picture of the dialog for looking at when the variable names a folder; it checks
    // nothing.
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        chooser->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/fullscreen-chooser.png"));

    // The right edge by 10 screen points at half scale: 20 page points wider, centre 10 to the
    // right; with Ctrl about the centre: 40 wider, the centre stays.
    image->setScaleFactor(0.5);
    // Two pixels inside the right edge at half height, so that the press takes hold of the edge
    // and not of a corner or the inside.
    const QPoint rightEdge(image->width() - 2, image->height() / 2);
    const QPointF offset = image->centerOffset();
    drag(image, rightEdge, QPoint(10, 0));
    EXPECT_NEAR(image->imageSize().width(), 620, 1e-6);
    EXPECT_NEAR(image->centerOffset().x(), offset.x() + 10, 1e-6);
    // The grip is worked out again because the first drag made the image wider.
    drag(image, QPoint(image->width() - 2, image->height() / 2), QPoint(10, 0), Qt::ControlModifier);
    EXPECT_NEAR(image->imageSize().width(), 660, 1e-6);
    // Still only the first drag's 10: the drag with Ctrl adds 20 on each side and leaves the
    // centre alone.
    EXPECT_NEAR(image->centerOffset().x(), offset.x() + 10, 1e-6);
    // The zoom follows the dragged width: 660 / 400 = 1.65, which the field shows as a percentage.
    EXPECT_NEAR(image->zoomFactor(), 660.0 / 400, 1e-9);
    EXPECT_EQ(field->text(), QStringLiteral("165.00%"));

    // A double click inside recentres it.
    QTest::mouseDClick(image, Qt::LeftButton, {}, image->rect().center());
    EXPECT_EQ(image->centerOffset(), QPointF(0, 0));
    chooser->reject();
}

TEST_F(FullscreenChooser, ApplyIsOneStepWithOpacityAndColourAndCancelLeavesTheBoxAsItWas)
{
    // The raw values are kept, so that Cancel and undo can be checked against exactly what the box
    // held before.
    const QVariant viewportBefore = box->value(kVTLInspectorPropertiesFullscreenViewportKey);
    const QVariant opacityBefore = box->value(kVTLInspectorPropertiesFullscreenOpacityKey);
    const QVariant colourBefore = box->value(kVTLInspectorPropertiesFullscreenBackgroundColorKey);

    // Cancel after changing everything: the box is as it was and no step is recorded.
    auto* chooser = open();
    ASSERT_NE(chooser, nullptr);
    chooser->fill();
    chooser->setImageOpacity(0.4, VTLFullscreenImageSelectorWindowController::Sender::Slider);
    chooser->setBackgroundColor(QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(box->fullscreenImageOpacity(), 0.4); // shown in the box while open
    chooser->reject();
    EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenViewportKey), viewportBefore);
    EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenOpacityKey), opacityBefore);
    EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenBackgroundColorKey), colourBefore);
    // Zero is meaningful because SetUp cleared the history: neither the changes shown while open
    // nor taking them back may leave a step.
    EXPECT_EQ(steps(), 0);

    // Fill, fit: Apply answers the viewport that crops, or shows all of, the picture in the page,
    // in one step with the opacity and colour set meanwhile.
    const QSizeF page = box->sizeOfContentElementContainer();
    // The order matters for the undo checks at the end: fill is applied first and fit on top of
    // it, giving two steps.
    for (const bool filling : {true, false}) {
        SCOPED_TRACE(filling ? "fill" : "fit");
        chooser = open();
        ASSERT_NE(chooser, nullptr);
        filling ? chooser->fill() : chooser->contain();
        const QRectF expected = filling ? VTLGeometryStandardizedViewportForImageToFillBox(QSizeF(400, 300), page)
                                        : VTLGeometryStandardizedViewportForImageToFitBox(QSizeF(400, 300), page);
        const QRectF answered = chooser->effectiveViewport();
        EXPECT_NEAR(answered.x(), expected.x(), 0.01);
        EXPECT_NEAR(answered.y(), expected.y(), 0.01);
        EXPECT_NEAR(answered.width(), expected.width(), 0.01);
        EXPECT_NEAR(answered.height(), expected.height(), 0.01);
        // Opacity and colour are changed only in the second round, so they belong to the fit step
        // alone and undoing that step must bring both back.
        if (!filling) {
            chooser->setImageOpacity(0.5, VTLFullscreenImageSelectorWindowController::Sender::Slider);
            chooser->setBackgroundColor(QColor(0, 0, 255));
        }
        const int before = steps();
        chooser->accept();
        // The step is counted only after the event loop iteration has ended.
        endEventLoopIteration();
        ASSERT_EQ(steps(), before + 1);
        const VTLChangeActionPtr step = project->changeStream()->changes().last();
        EXPECT_EQ(step->label(), VTLLocalizedString(QStringLiteral("imageMaskEditingFinalUndo"), QStringLiteral("UndoLocalizable")));
        EXPECT_NE(box->value(kVTLInspectorPropertiesFullscreenViewportKey), viewportBefore);
    }
    EXPECT_EQ(box->fullscreenBackgroundColor(), QStringLiteral("rgba(0,0,255,1.00)"));
    EXPECT_DOUBLE_EQ(box->fullscreenImageOpacity(), 0.5);
    // The first undo takes back the fit step and with it opacity and colour; the second takes back
    // the fill step, and only then is the viewport the one from the start.
    project->changeStream()->undo();
    EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenOpacityKey), opacityBefore);
    EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenBackgroundColorKey), colourBefore);
    project->changeStream()->undo();
    EXPECT_EQ(box->value(kVTLInspectorPropertiesFullscreenViewportKey), viewportBefore);
}

// Whatever zoom is asked for, the image must keep a positive size, and what Apply stores in the
// box must be finite.
TEST_F(FullscreenChooser, ZoomsOfNothingOrLessAndEdgesDraggedPastZeroStoreOnlyFiniteViewports)
{
    using Sender = VTLFullscreenImageSelectorWindowController::Sender;
    struct Case {
        const char* name;
        std::function<void(VTLFullscreenImageSelectorWindowController&)> act;
    };
    const QList<Case> cases{
        {"zoom typed 0", [](auto& c) { c.setZoomFactor(0, Sender::TextField); }},
        {"zoom typed -5", [](auto& c) { c.setZoomFactor(-5, Sender::TextField); }},
        {"zoom not a number", [](auto& c) { c.setZoomFactor(std::nan(""), Sender::TextField); }},
        {"left edge dragged past the right",
         [this](auto& c) {
             VTLResizableImageView* image = c.imageView();
             // Takes the left edge 2 pixels inside and pulls it three widths to the right, far
             // past the opposite edge, where a plain subtraction would make the width negative.
             drag(image, QPoint(2, image->height() / 2), QPoint(image->width() * 3, 0));
         }},
    };
    // The box is not reset between cases, so each chooser opens on the viewport that the case
    // before it stored.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto* chooser = open();
        ASSERT_NE(chooser, nullptr);
        test.act(*chooser);
        EXPECT_GT(chooser->imageView()->zoomFactor(), 0.0);
        EXPECT_GT(chooser->imageView()->width(), 0);
        // Apply, not Cancel, because the point is what gets written to the box.
        chooser->accept();
        endEventLoopIteration();
        EXPECT_TRUE(isFiniteRect(box->fullscreenViewport()));
        EXPECT_TRUE(std::isfinite(box->fullscreenImageOpacity()));
    }
}
