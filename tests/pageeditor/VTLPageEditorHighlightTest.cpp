// The project's highlighted text is outlined over the text boxes that show it, in the overlay's
// root layer, and a press clears it.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLContentTestSupport.h"
#include "editor/VTLEditingHighlightOverlays.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLHighlightedText.h"

#include <QWebElement>
#include <QWebFrame>

using namespace VTLPageEditorTest;

namespace {

// The text highlighting overlay as far as this test goes: it keeps what it is given.
class RecordingTextHighlightLayer : public VTLEditingPageOverlayLayer, public VTLEditingTextHighlighting
{
public:
    void setHighlightVertexLists(const QList<QPolygonF>& lists) override
    {
        // Each call replaces the lists instead of adding to them, so an empty call leaves this
        // empty, which is how the test sees a cleared outline.
        received = lists;
        ++calls;
    }
    QList<QPolygonF> received;
    int calls = 0;
};

// Holds the class registration for one scope. The registry is reached through a static call, so it
// would otherwise carry the recorder into later tests of the same process.
struct RecordingTextHighlightLayerClass
{
    RecordingTextHighlightLayerClass()
    {
        VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLTextHighlightingLayer"),
                                                                [] { return std::make_shared<RecordingTextHighlightLayer>(); });
    }
    ~RecordingTextHighlightLayerClass()
    {
        VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLTextHighlightingLayer"), nullptr);
    }
};

} // namespace

TEST_F(PageEditorFixture, TheHighlightedTextIsOutlinedOverItsBoxesAndAPressClearsIt)
{
    // Registered before the editor exists, so its overlay cannot look the class up too early.
    RecordingTextHighlightLayerClass overlayClass;
    VTLContentTest::Services services;
    Editor& editor = newEditor();
    auto library = std::make_shared<VTLContentTest::Library>(editor.project);
    services.libraries[editor.project->identifier()] = library;
    editor.place({});
    //                                                 0 12345 6789012345678 901234
    const auto asset = VTLInMemoryTextAsset::assetWithText(QStringLiteral("\nHello highlighted world"));
    asset->setDocument(editor.project);
    library->assets.insert(asset->identifier(), asset);
    auto box = VTLModelObject::create<VTLContentTextBox>();
    // A global switch: nothing between here and the enabling call may return early, so no ASSERT
    // belongs in this block.
    VTLChangeStream::disableUndoRegistrationGlobally();
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 100, 300, 200));
    editor.manager->appendChild(box);
    box->assignAsset(asset);
    // The range covers all 24 characters, counting the leading newline at index 0.
    box->setTextRange(VTLRange{0, asset->textContent().size()});
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    // The cast gives null for a missing layer as well as for one of another class.
    auto recorder = std::dynamic_pointer_cast<RecordingTextHighlightLayer>(
        editor.overlay()->pageOverlayLayerForClass(QStringLiteral("VTLTextHighlightingLayer")));
    ASSERT_TRUE(recorder);

    // Start 7 and length 11 cover indexes 7 to 17, the word "highlighted". No event loop turn
    // follows before the check, so the outline has to reach the layer within this call.
    editor.project->setHighlightedText(VTLHighlightedText::highlightedTextForAsset(asset, {VTLRange{7, 11}}, QStringLiteral("test")));
    ASSERT_EQ(recorder->received.size(), 1);
    const QRectF outline = recorder->received.first().boundingRect();
    // The outline is in root layer coordinates, so the box's page frame is converted before the
    // two are compared.
    const QRectF boxInRoot = editor.controller->convertDOMRectToOverlayLayer(QRectF(100, 100, 300, 200));
    EXPECT_FALSE(outline.isEmpty());
    EXPECT_TRUE(boxInRoot.contains(outline));
    // The measuring copy is gone again: one element of the box's id is left.
    EXPECT_EQ(editor.controller->webView()->page()->mainFrame()->findAllElements(QStringLiteral("[id='%1']").arg(box->identifier())).count(), 1);

    // The box spans x 100 to 400 and y 100 to 300, so this press lands well outside it.
    editor.click(QPointF(700, 600));
    EXPECT_FALSE(editor.project->highlightedText());
    EXPECT_TRUE(recorder->received.isEmpty());
}
