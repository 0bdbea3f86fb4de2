// The slideshow option icons follow the mouse: shown over an unselected slideshow, kept while the
// mouse stays on it, gone over other boxes, and hidden when another box covers the icons' own row.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentImageTestSupport.h"
#include "operations/VTLContentOperationTextEditing.h"
#include "pageeditor/VTLPageEditorOptionIcons.h"
#include "text/VTLContentCaptionTextBox.h"

#include <tuple>

using namespace VTLPageEditorTest;

namespace {

template <class Box>
std::shared_ptr<Box> addBox(Editor& editor, const QRectF& frame, qint64 zIndex)
{
    auto box = VTLModelObject::create<Box>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    box->setValue(kVTLInspectorMetricsFrameKey, frame);
    box->setValue(kVTLInspectorMetricsZIndexPropertyKey, zIndex);
    editor.manager->appendChild(box);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return box;
}

// A slideshow at (100, 100, 200, 150) showing the second of its two pictures; the library
// serves the content while the test runs.
std::tuple<std::shared_ptr<VTLContentSlideShowBox>, VTLModelObjectPtr, VTLModelObjectPtr>
addSlideshowOfTwoPictures(Editor& editor, VTLContentTest::Library& library)
{
    VTLContentSetServices({[&library](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
    const auto slideshow = addBox<VTLContentSlideShowBox>(editor, QRectF(100, 100, 200, 150), 0);
    const VTLModelObjectPtr first = VTLContentTest::addPicture(library, QSizeF(400, 300), QSizeF(400, 300));
    const VTLModelObjectPtr second = VTLContentTest::addPicture(library, QSizeF(400, 300), QSizeF(400, 300));
    VTLChangeStream::disableUndoRegistrationGlobally();
    slideshow->assignAsset(first);
    slideshow->assignAsset(second);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return {slideshow, first, second};
}

// From an empty spot first: a move to where the pointer already is reaches no one.
void moveMouse(Editor& editor, const QPointF& point)
{
    QTest::mouseMove(editor.window.windowHandle(), QPoint(1000, 740));
    QTest::mouseMove(editor.window.windowHandle(), point.toPoint());
}

// The text box host while its text is edited in place; counts the hosts made.
class CaptionEditingHost : public VTLEditingSelectionHostLayer, public VTLTextEditingHostLayer
{
public:
    CaptionEditingHost() { ++made(); }
    static int& made()
    {
        static int count = 0;
        return count;
    }
    void beginTextEditing() override {}
    void endTextEditing() override {}
    bool isTextEditing() const override { return true; }
    bool jumpToTextBoxForTextEditing(VTLContentOperationTextEditing&, const VTLModelObjectPathPtr&, const VTLDOMTextRange&) override
    {
        return false;
    }
};

} // namespace

TEST_F(PageEditorFixture, TheOptionIconsFollowTheMouseOverSlideshows)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto slideshow = addBox<VTLContentSlideShowBox>(editor, QRectF(100, 100, 200, 150), 0);
    const auto image = addBox<VTLContentImageBox>(editor, QRectF(500, 100, 100, 100), 1);
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;

    moveMouse(editor, QPointF(150, 150));
    ASSERT_EQ(controller.currentMouseOverOptionsIdentifier(), slideshow->identifier());
    const auto layer = controller.boxOptionIconsLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->superlayer(), editor.overlay()->rootLayer().get());
    EXPECT_EQ(layer->iconNames(1), QStringList({"right", "left"}));
    EXPECT_EQ(layer->representedIdentifier(), slideshow->identifier());
    // Within the same slideshow nothing is rebuilt.
    EXPECT_FALSE(controller.updateInteractionIconOverlayLayerForWebViewPosition(QPointF(160, 160)));

    moveMouse(editor, QPointF(550, 150));
    EXPECT_TRUE(controller.currentMouseOverOptionsIdentifier().isEmpty());
    EXPECT_EQ(layer->superlayer(), nullptr);
}

TEST_F(PageEditorFixture, OnlyABoxOverTheIconsRowHidesTheIconsOfAnUnselectedSlideshow)
{
    Editor& editor = newEditor();
    editor.place({});
    const auto slideshow = addBox<VTLContentSlideShowBox>(editor, QRectF(100, 100, 200, 150), 0);
    // Over the bottom-right corner only: the icons (top right) stay visible.
    const auto lower = addBox<VTLContentBox>(editor, QRectF(280, 230, 60, 60), 1);
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    EXPECT_TRUE(controller.updateInteractionIconOverlayLayerForWebViewPosition(QPointF(150, 150)));
    EXPECT_EQ(controller.currentMouseOverOptionsIdentifier(), slideshow->identifier());

    // Over the icons' row: hidden, unless the slideshow is selected.
    lower->setValue(kVTLInspectorMetricsFrameKey, QRectF(280, 90, 60, 30));
    EXPECT_TRUE(controller.updateInteractionIconOverlayLayerForWebViewPosition(QPointF(150, 150)));
    EXPECT_TRUE(controller.currentMouseOverOptionsIdentifier().isEmpty());
    controller.highlightDomElementWithIdentifier(slideshow->identifier(), controller.currentSelectionState());
    EXPECT_TRUE(controller.updateInteractionIconOverlayLayerForWebViewPosition(QPointF(150, 150)));
    EXPECT_EQ(controller.currentMouseOverOptionsIdentifier(), slideshow->identifier());
}

// The icons are the editing layer's buttons with the application's arrow pictures; a click on one
// changes the slideshow's image and nothing else.
TEST_F(PageEditorFixture, ClickingTheOptionIconsShowsTheNextAndThePreviousImage)
{
    Editor& editor = newEditor();
    editor.place({});
    VTLContentTest::Library library(editor.project);
    const auto [slideshow, first, second] = addSlideshowOfTwoPictures(editor, library);
    ASSERT_EQ(slideshow->slideShowCurrentImageIdentifier(), second->identifier());
    ASSERT_TRUE(editor.show());

    moveMouse(editor, QPointF(150, 150));
    const auto layer = editor.controller->boxOptionIconsLayer();
    ASSERT_TRUE(layer);
    const auto buttons = layer->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->icon(), VTLPageEditorOptionIconsLayer::iconImageNamed(QStringLiteral("right")));
    EXPECT_EQ(buttons[1]->icon(), VTLPageEditorOptionIconsLayer::iconImageNamed(QStringLiteral("left")));
    EXPECT_FALSE(buttons[0]->icon().isNull());
    EXPECT_FALSE(buttons[1]->icon().isNull());
    if (const QByteArray out = qgetenv("VTL_TEST_IMAGE_DIR"); !out.isEmpty())
        editor.window.grab(QRect(80, 80, 240, 190)).save(QString::fromLocal8Bit(out) + QStringLiteral("/slideshow-option-icons.png"));

    // "right" spans x 275-293 and "left" x 250-268 of the page, both y 107-125.
    editor.click(QPointF(284, 116));
    EXPECT_EQ(slideshow->slideShowCurrentImageIdentifier(), first->identifier());  // wrapped to the first
    moveMouse(editor, QPointF(150, 150));
    editor.click(QPointF(259, 116));
    EXPECT_EQ(slideshow->slideShowCurrentImageIdentifier(), second->identifier());
    // Between the buttons the click reaches the box: it is selected, the image stays.
    moveMouse(editor, QPointF(150, 150));
    editor.click(QPointF(271, 116));
    EXPECT_EQ(slideshow->slideShowCurrentImageIdentifier(), second->identifier());
    EXPECT_TRUE(editor.controller->isObjectWithIdentifierSelected(slideshow->identifier()));

    editor.controller.reset();
    EXPECT_EQ(layer->superlayer(), nullptr);
    EXPECT_EQ(layer->optionIconsDelegate(), nullptr);
    VTLContentSetServices({});
}

TEST_F(PageEditorFixture, AnIconClickedWhileTheCaptionIsEditedEndsTheEditingAndSelectsTheCaptionAgain)
{
    VTLPageEditorRegisterSelectionHostLayerClass(QStringLiteral("VTLEditingTextBoxSelectionHostLayer"),
                                                 [] { return std::make_shared<CaptionEditingHost>(); });
    CaptionEditingHost::made() = 0;
    Editor& editor = newEditor();
    editor.place({});
    VTLContentTest::Library library(editor.project);
    const auto [slideshow, first, second] = addSlideshowOfTwoPictures(editor, library);
    const auto caption = addBox<VTLContentCaptionTextBox>(editor, QRectF(100, 400, 200, 40), 1);
    ASSERT_TRUE(editor.show());

    ASSERT_TRUE(editor.controller->highlightContentElement(caption, editor.controller->currentSelectionState()));
    ASSERT_EQ(CaptionEditingHost::made(), 1);
    moveMouse(editor, QPointF(150, 150));
    ASSERT_TRUE(editor.controller->boxOptionIconsLayer());
    editor.click(QPointF(284, 116));  // "right"
    EXPECT_EQ(slideshow->slideShowCurrentImageIdentifier(), first->identifier());
    // The editing host went with the deselection; the caption is selected again in a new one.
    EXPECT_EQ(CaptionEditingHost::made(), 2);
    EXPECT_EQ(editor.selected(), QSet<QString>{caption->identifier()});

    editor.controller.reset();
    VTLPageEditorRegisterSelectionHostLayerClass(QStringLiteral("VTLEditingTextBoxSelectionHostLayer"), nullptr);
    VTLContentSetServices({});
}
