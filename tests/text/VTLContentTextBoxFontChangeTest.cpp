// A change of the box font annotates the asset's list once, in the step of the font change, however
// many editor pages show the box; undo and redo replay that step without recording a new one.
#include "VTLTextBoxEditorPageTestSupport.h"

#include "text/VTLContentTextFormatKeys.h"

#include <gtest/gtest.h>

using namespace VTLTextBoxTest;

namespace {

// True if at least one run carries the inherit key. The font change is expected to add that key,
// so it tells an annotated list from the original one.
bool hasInheritingRun(const VTLContentTextFormatListPtr& list)
{
    for (const auto& format : list->formats())
        if (format->formatAttributes().contains(kVTLContentTextFormatTempInheritBoxFontTraits))
            return true;
    return false;
}

} // namespace

TEST_F(TextBoxPageFixture, AFontChangeAnnotatesTheListOnceInTheFontChangesUndoStep)
{
    // Not const because defaultListForString takes a pointer to it; the asset is made from the
    // string as it stands after that call.
    QString text = QStringLiteral("\nFirst one\nSecond one");
    const VTLContentTextFormatListPtr list = VTLContentTextFormatList::defaultListForString(&text);
    // The end index is exclusive: 1 to 6 covers "First", which gets a bold face of its own while
    // the rest has only the default formats.
    list->addFormatSorted(VTLContentTextFormat::createFast(
        1, 6, QVariantMap{{kVTLContentTextFormatFontFace, "DejaVuSans-Bold"}, {kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}));
    const auto original = CopyOnWriteTextAsset::make(text, list, *project.library, project.document);
    // A second list with the same entries, kept for the comparison after undo. Comparing with the
    // asset's own list would miss a change made to it in place.
    const VTLContentTextFormatListPtr originalList = VTLContentTextFormatList::create();
    for (const auto& format : list->formats())
        originalList->addFormatSorted(format);
    assignTextAsset(original);
    ASSERT_TRUE(render());
    // A second editor page with the same box. If each page annotated the list for itself, two
    // copies would be counted below.
    VTLEditingWebView second{QRect(0, 0, 400, 300)};
    const QVariantMap editor = attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
    ASSERT_TRUE(load(second, emitPage(manager, editor), VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(editor)));
    second.associateWithProject(project.document);
    endEventLoopIteration();
    const VTLChangeStreamPtr stream = project.stream();
    // Setup may have recorded actions and copied the asset. Both counts start from zero here, so
    // what is counted later belongs to the font change.
    stream->removeAllActions();
    CopyOnWriteTextAsset::copiesMade = 0;

    stream->beginDefaultActionWithLabel(QStringLiteral("Font"));
    box->beginRecordingValueChangesIntoChangeStream(stream);
    box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 20.0}});
    box->finishRecordingValueChangesIntoChangeStream();
    auto fontSizeShown = [&](VTLEditingWebView& view, const QString& size) {
        return VTLDOMElementForIdentifier(view.domDocument(), box->containerIdentifier()).styleProperty(QStringLiteral("font-size")) == size;
    };
    // Both pages must show the new size before anything is counted; otherwise a copy caused by the
    // slower page could come too late to be noticed.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return fontSizeShown(view, "20px") && fontSizeShown(second, "20px"); }));
    endEventLoopIteration();

    EXPECT_EQ(CopyOnWriteTextAsset::copiesMade, 1);
    EXPECT_EQ(stream->undoCount(), 1);
    const VTLModelObjectPtr annotated = box->textAssetObject();
    ASSERT_NE(annotated, nullptr);
    // The annotation went into a copy, so the original asset is still there for undo to put back.
    EXPECT_NE(annotated, original);
    EXPECT_TRUE(hasInheritingRun(box->contentTextAsset()->textFormatList()));

    stream->undo();
    endEventLoopIteration();
    EXPECT_EQ(box->boxFontSize(), 16.0);
    // Compares pointers: undo brings back the very same asset object, not an equal one.
    EXPECT_EQ(box->textAssetObject(), original);
    EXPECT_TRUE(*box->contentTextAsset()->textFormatList() == *originalList);
    EXPECT_EQ(stream->undoCount(), 0);
    EXPECT_EQ(stream->redoCount(), 1);  // nothing recorded while the step ran

    stream->redo();
    endEventLoopIteration();
    EXPECT_EQ(box->boxFontSize(), 20.0);
    // Redo puts back the copy made the first time. Annotating again would give a different object
    // and raise copiesMade to 2.
    EXPECT_EQ(box->textAssetObject(), annotated);
    EXPECT_EQ(stream->undoCount(), 1);
    EXPECT_EQ(CopyOnWriteTextAsset::copiesMade, 1);

    // Setting the same font again changes nothing.
    box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 20.0}});
    endEventLoopIteration();
    EXPECT_EQ(CopyOnWriteTextAsset::copiesMade, 1);
}
