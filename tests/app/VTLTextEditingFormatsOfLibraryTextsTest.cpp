// Format changes made while a box is edited in the page editor, on a story of the project's own
// asset library that is shared until written (an imported story): each change is one undo step,
// gives the chain a private copy and never changes the story in place; undo gives back exactly the
// story and the library as they stood, redo exactly the change.
#include "pageeditor/VTLTextEditingFixture.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLTextAsset.h"
#include "graphics/VTLFontManager.h"
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "inspector/VTLStylesManager.h"
#include "model/VTLChangeStream.h"
#include "model/VTLInspectorKeys.h"
#include "text/VTLContentTextStyle.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using VTLPageEditorTest::endEventLoopIteration;

// Each case of the test calls showStory(), which fills the three fields below for a new project.
// state() then turns the boxes and the library into one string, so the project before a change,
// after it and after each undo or redo can be compared as a whole.
class LibraryTextFormatsTest : public VTLPageEditorTest::TextEditingFixture
{
protected:
    void SetUp() override
    {
        TextEditingFixture::SetUp();
        VTLAssetsRegister();
        VTLAssetsInstallLibraryServices();  // the fixture's stand-in library gives way to the real one
        VTLInspectorRegister();
    }
    void TearDown() override
    {
        // Let go before the base takes down the project it was made for.
        manager.reset();
        // The styles manager is shared by the whole process, so a style left in it would reach
        // later tests.
        VTLStylesManager::sharedManager()->clearStyles();
        TextEditingFixture::TearDown();
    }

    // Three linked boxes showing an imported story of the project's library (shared until
    // written, with a paragraph run and a bold run), shown in a page editor; no undo step.
    VTLPageEditorTest::Editor& showStory()
    {
        VTLPageEditorTest::Editor& editor = newEditor();
        editor.place({});
        collection = VTLAssetCollectionOfDocument(editor.project);
        EXPECT_TRUE(collection);
        auto text = VTLModelObject::create<VTLTextAsset>();
        // The format list is built from the address of this string, so the asset gets its content
        // only afterwards, from the same variable.
        QString content = VTLPageEditorTest::textEditingParagraph(6, QStringLiteral("word"));
        VTLContentTextFormatListPtr list = VTLContentTextFormatList::defaultListForString(&content);
        // With a bold run on top of the default formats, a change or an undo that loses or
        // flattens runs shows in describe().
        list->insertFormat(VTLContentTextFormat::createFast(1, 5, {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}));
        text->setTextFormatList(list);
        text->setTextContent(content);
        text->setCopyOnWrite(true);
        // The object that the collection returns is the one kept and placed in the boxes, since
        // later checks compare by pointer.
        story = std::dynamic_pointer_cast<VTLTextAsset>(collection->addAsset(text));
        EXPECT_TRUE(story);
        placeChain(editor, story);
        EXPECT_TRUE(editor.show());
        manager = VTLInspectorMakeManagerForDocument(editor.project);
        return editor;
    }

    // Gives the text in quotes and its formats as compact JSON, so equal strings mean equal text
    // and equal runs. An object that is no text gives "(none)", a text without a format list "-".
    static std::string describe(const VTLModelObjectPtr& asset)
    {
        const VTLContentTextAsset* text = VTLContentTextAssetFromObject(asset);
        if (!text)
            return "(none)";
        const VTLContentTextFormatListPtr list = text->textFormatList();
        return ('"' + text->textContent() + "\" ").toStdString()
               + (list ? QJsonDocument(list->propertiesJSONDictionary()).toJson(QJsonDocument::Compact).toStdString() : "-");
    }
    // What each box shows, and the library's texts with their flags by identifier.
    std::string state() const
    {
        std::string out;
        for (const VTLPageEditorTest::TextBox& box : boxes) {
            const VTLModelObjectPtr shown = box->textAssetObject();
            // The story is recognised by pointer, not by content: a box showing an identical copy
            // still reads differently, so undo has to bring back the very same object.
            out += "box shows " + (shown == std::static_pointer_cast<VTLModelObject>(story) ? std::string("the story") : describe(shown)) + "\n";
        }
        QStringList texts;
        for (const VTLAssetPtr& asset : collection->allAssets())
            if (VTLContentTextAssetFromObject(asset))
                texts.append(asset->identifier() + (asset->copyOnWrite() ? QStringLiteral(" shared ") : QStringLiteral(" own "))
                               + QString::fromStdString(describe(asset)));
        // Each line begins with the identifier, so sorting makes the result independent of the
        // collection's order. A copy left behind by undo shows as an extra line, a lost flag as
        // "own" in place of "shared".
        texts.sort();
        return out + texts.join(QLatin1Char('\n')).toStdString();
    }

    std::shared_ptr<VTLAssetCollection> collection;
    VTLTextAssetPtr story;
    VTLInspectorManager::Ptr manager;
};

TEST_F(LibraryTextFormatsTest, AFormatChangeWhileEditingASharedStoryIsOneStepOnACopyThatUndoAndRedoRestoreExactly)
{
    const auto fontPanel = fontPanelChange;
    // The inspector bound to the edited box, as selecting it binds it.
    const auto inspector = [this](const QString& key, const QVariant& value) {
        // The key and value are captured by copy because the change runs long after this call
        // returns; boxes[0] is looked up only then, as each case fills the boxes anew.
        return [this, key, value](VTLPageEditorTest::Editor& editor) {
            manager->bindModelToInspector(boxes[0], editor.project);
            endEventLoopIteration();
            manager->setValue(key, value);
        };
    };
    // Each entry reaches the formats by another way in, and must really alter them: the loop waits
    // for state() to differ.
    const struct
    {
        const char* name;
        std::function<void(VTLPageEditorTest::Editor&)> change;
    } cases[] = {
        {"bold by its key", [this](VTLPageEditorTest::Editor& e) { key(e, Qt::Key_B, Qt::ControlModifier); }},
        {"italic by its key", [this](VTLPageEditorTest::Editor& e) { key(e, Qt::Key_I, Qt::ControlModifier); }},
        {"underline by its key", [this](VTLPageEditorTest::Editor& e) { key(e, Qt::Key_U, Qt::ControlModifier); }},
        {"a size from the font panel", fontPanel([](QFont& f) { f.setPointSizeF(f.pointSizeF() + 9); })},
        {"a face from the font panel", fontPanel([](QFont& f) { f.setFamily(QStringLiteral("DejaVu Serif")); })},
        {"a colour from the inspector", inspector(kVTLInspectorTextColorKey, QColor(Qt::red))},
        {"a size from the inspector's typography",
         [this](VTLPageEditorTest::Editor& e) {
             manager->bindModelToInspector(boxes[0], e.project);
             endEventLoopIteration();
             // The font manager is shared between cases, so it is given this box's font before the
             // controls are made.
             VTLFontManager::sharedFontManager().setSelectedFont(boxes[0]->boxFont());
             std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(kVTLInspectorViewElementTypography, {}, manager));
             auto* controls = qobject_cast<VTLInspectorTypographyControls*>(element.get());
             ASSERT_TRUE(controls);
             controls->fontSizeChanged(30);
         }},
        {"a text style", [this](VTLPageEditorTest::Editor&) {
             // Two attributes in one style: the step count below also checks that they are not
             // recorded separately.
             auto style = VTLContentTextStyle::create();
             style->setName(QStringLiteral("italic big"));
             style->setFormatAttributes({{kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic},
                                         {kVTLContentTextFormatFontSize, 18.0}});
             VTLStylesManager::sharedManager()->applyTextStyle(style, *boxes[0]);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's chain, so that boxes[0] and state() see only the new one.
        boxes.clear();
        VTLPageEditorTest::Editor& editor = showStory();
        ASSERT_TRUE(story);
        const std::string storyBefore = describe(story);
        const auto operation = startEditing(editor, boxes.first());
        ASSERT_TRUE(operation);
        // The first and the bold word selected: the change is the story's first write.
        operation->placeInsertionCaretAtEndOfContent();
        key(editor, Qt::Key_Home, Qt::ControlModifier);
        // From offset 0, ten steps select characters 0 to 9, which takes in the whole bold run
        // inserted at 1 and text outside it.
        for (int i = 0; i < 10; ++i)
            key(editor, Qt::Key_Right, Qt::ShiftModifier);
        endEventLoopIteration();
        const auto stream = operation->changeStream();
        ASSERT_TRUE(stream);
        // Taken with editing under way but nothing written, so the boxes still show the story
        // itself. The step count is compared relative to this point.
        const std::string before = state();
        const int steps = stream->undoCount();

        c.change(editor);
        // An ASSERT inside a change returns only from its lambda, so the failure has to be picked
        // up here to stop the test.
        ASSERT_FALSE(HasFatalFailure());
        // The change may arrive through later events or be held as pending typing, so every poll
        // commits before it compares.
        const bool changed = VTLTest::waitUntil([&] {
            operation->commitPendingTyping();
            return state() != before;
        });
        ASSERT_TRUE(changed) << "the change reached the model";
        const std::string after = state();
        // Making the copy, pointing the boxes to it and changing the format count together: with
        // two steps, one undo would leave the chain on a copy.
        EXPECT_EQ(stream->undoCount(), steps + 1) << "the change is one step";
        const VTLModelObjectPtr copy = boxes[0]->textAssetObject();
        EXPECT_NE(copy, std::static_pointer_cast<VTLModelObject>(story)) << "the chain shows a copy";
        for (const VTLPageEditorTest::TextBox& box : boxes)
            EXPECT_EQ(box->textAssetObject(), copy) << "the whole chain shows the copy";
        EXPECT_EQ(describe(story), storyBefore) << "the story changed in place";

        // The second round shows that a redo leaves the step fit to be undone again: before,
        // after, before, after.
        for (int round = 0; round < 2; ++round) {
            key(editor, Qt::Key_Z, Qt::ControlModifier);
            endEventLoopIteration();
            EXPECT_EQ(state(), before) << "undo, round " << round;
            key(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            endEventLoopIteration();
            EXPECT_EQ(state(), after) << "redo, round " << round;
        }
        // Checked again, as undo and redo could also have written to the story in place.
        EXPECT_EQ(describe(story), storyBefore);
        key(editor, Qt::Key_Escape);
        // The manager goes before the editors, and both before the next case builds its own.
        manager.reset();
        editors.clear();
    }
}

} // namespace
