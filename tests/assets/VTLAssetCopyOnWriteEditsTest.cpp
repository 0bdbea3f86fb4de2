// Edits of texts that are shared until written (the placeholder, an imported story) in a real
// project with the asset library's own assets: the edit gives the box a private copy that joins
// the library, the shared text never changes, the edit is one undo step, and undo and redo bring
// back exactly the state recorded, the copy's own content included.
#include "VTLAssetTestSupport.h"

#include "content/VTLContentTestSupport.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLModelObjectPath.h"
#include "text/VTLContentTextFormatKeys.h"

#include <gtest/gtest.h>

namespace {

using namespace VTLAssetTest;
using CopyOnWriteTextBox = std::shared_ptr<VTLContentTextBox>;

class VTLAssetCopyOnWriteEditsTest : public AssetProjectFixture
{
protected:
    // A new project with two boxes on its first page, the first showing an imported story (its own
    // text with `ownStory`), the second the placeholder; no undo step.
    void prepare(bool ownStory)
    {
        if (project)
            controller.closeDocument(project);
        boxes.clear();
        project = newProject();
        ASSERT_TRUE(project);
        const VTLPage::Ptr page = pageAt(project, 0);
        ASSERT_TRUE(page);
        textBoxesOf(page);  // the page's elements stay loaded
        // An imported story: shared until written, with a bold run naming its face.
        auto story = VTLModelObject::create<VTLTextAsset>();
        QString content = QStringLiteral("Plain and bold words");
        VTLContentTextFormatListPtr list = VTLContentTextFormatList::defaultListForString(&content);
        list->insertFormat(VTLContentTextFormat::createFast(11, 15,
                                                            {{kVTLContentTextFormatFontFace, QStringLiteral("DejaVuSans-Bold")},
                                                             {kVTLContentTextFormatFontWeight, QStringLiteral("bold")},
                                                             {QStringLiteral("fFontSize"), 20.0}}));
        story->setTextFormatList(list);
        story->setTextContent(content);
        story->setCopyOnWrite(!ownStory);
        shared = std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(project)->addAsset(story));
        ASSERT_TRUE(shared);
        for (int i = 0; i < 2; ++i) {
            auto box = VTLModelObject::create<VTLContentTextBox>();
            box->setValue(kVTLInspectorMetricsFrameKey, QRectF(20, 20 + 250 * i, 300, 200));
            page->addContentElement(box);
            boxes.append(box);
        }
        boxes[0]->assignAsset(shared);
        VTLContentTest::endEventLoopIteration();
        ASSERT_TRUE(isDefaultText(boxes[1]->textAssetObject()));
        project->changeStream()->removeAllActions();
        sharedBefore = describeText(shared);
        placeholderBefore = describeText(defaultText(project));
    }
    void TearDown() override
    {
        if (project)
            controller.closeDocument(project);
        AssetProjectFixture::TearDown();
    }

    bool isDefaultText(const VTLModelObjectPtr& asset) const
    {
        return asset && asset == std::static_pointer_cast<VTLModelObject>(defaultText(project));
    }

    static std::string describeText(const VTLModelObjectPtr& asset)
    {
        const VTLContentTextAsset* text = VTLContentTextAssetFromObject(asset);
        if (!text)
            return "(none)";
        QStringList runs;
        if (const VTLContentTextFormatListPtr list = text->textFormatList())
            for (const VTLContentTextFormatPtr& format : list->formats()) {
                QStringList keys = format->formatAttributes().keys();
                keys.removeAll(kVTLContentTextFormatParagraphWrapped);  // a random paragraph mark
                runs.append(QStringLiteral("%1-%2:%3").arg(format->startIdx()).arg(format->endIdx()).arg(keys.join(QLatin1Char(','))));
            }
        return (QLatin1Char('"') + text->textContent() + QStringLiteral("\" {") + runs.join(QLatin1Char(' ')) + QLatin1Char('}'))
            .toStdString();
    }

    static std::string fontName(const CopyOnWriteTextBox& box)
    {
        const QVariantMap font = box->value(kVTLInspectorTextFontKey).toMap();
        return QStringLiteral("%1 %2").arg(font.value("font-name").toString()).arg(font.value("font-size").toDouble()).toStdString();
    }

    // Each box's text, and the library's texts with their flags, by identifier.
    std::string state() const
    {
        std::string out;
        for (const CopyOnWriteTextBox& box : boxes) {
            const VTLModelObjectPtr asset = box->textAssetObject();
            out += "box " + box->identifier().toStdString() + " shows "
                   + (isDefaultText(asset) ? std::string("the placeholder") : (asset ? asset->identifier().toStdString() : "-")) + " "
                   + describeText(asset) + " font " + fontName(box) + "\n";
        }
        QStringList library;
        for (const VTLAssetPtr& asset : collectionOf(project)->allAssets())
            if (VTLContentTextAssetFromObject(asset))
                library.append(asset->identifier() + (asset->copyOnWrite() ? QStringLiteral(" shared ") : QStringLiteral(" own "))
                               + QString::fromStdString(describeText(asset)));
        library.sort();
        return out + library.join(QLatin1Char('\n')).toStdString();
    }

    // As the inspector writes a key: the model's own follow-ups first, then the value's operation
    // in the turn's step.
    void inspectorSets(const CopyOnWriteTextBox& box, const QString& key, const QVariant& value)
    {
        const VTLChangeStreamPtr stream = project->changeStream();
        const QVariant old = box->value(key);
        box->setValue(key, value);
        auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*box->modelObjectPath(), project, key, old, box->value(key));
        stream->beginDefaultActionWithLabel(QStringLiteral("Inspector"));
        stream->appendOperationToDefaultAction(operation);
    }

    VTLMagazineDocumentPtr project;
    VTLTextAssetPtr shared;
    QList<CopyOnWriteTextBox> boxes;
    std::string sharedBefore, placeholderBefore;
};

TEST_F(VTLAssetCopyOnWriteEditsTest, AnEditOfASharedTextIsOneStepOnAPrivateCopyThatUndoAndRedoRestoreExactly)
{
    const QVariantMap otherFont{{"font-name", "DejaVuSerif"}, {"font-size", 18.0}};
    const struct
    {
        const char* name;
        int box;
        std::function<void()> edit;
        bool ownStory = false;
    } cases[] = {
        {"typing into the story", 0, [&] { typeAsTheEditorRecords(project->changeStream(), boxes[0], 6, QStringLiteral("typed ")); }},
        {"typing into the placeholder", 1, [&] { typeAsTheEditorRecords(project->changeStream(), boxes[1], 3, QStringLiteral("typed ")); }},
        // The box's font takes the face off the story's bold run.
        {"a font for the story's box", 0, [&] { inspectorSets(boxes[0], kVTLInspectorTextFontKey, otherFont); }},
        {"a font for a box with a text of its own", 0, [&] { inspectorSets(boxes[0], kVTLInspectorTextFontKey, otherFont); }, true},
        // A story dropped with the box's own styles on: the story's styles are left out.
        {"the story dropped on the placeholder's box", 1,
         [&] { boxes[1]->assignAsset(shared, {{kVTLContentElementAssignAssetOptionShouldStripFormats, true}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.ownStory);
        ASSERT_FALSE(HasFatalFailure());
        const VTLChangeStreamPtr stream = project->changeStream();
        const std::string before = state();
        const int steps = stream->undoCount();
        c.edit();
        VTLContentTest::endEventLoopIteration();
        const std::string after = state();
        ASSERT_EQ(stream->undoCount(), steps + 1) << after;
        const VTLModelObjectPtr copy = boxes[c.box]->textAssetObject();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy == std::static_pointer_cast<VTLModelObject>(shared), !c.ownStory);
        EXPECT_FALSE(isDefaultText(copy));
        EXPECT_EQ(collectionOf(project)->assetForIdentifier(copy->identifier()), copy) << "the copy is in the library";
        if (!c.ownStory)
            EXPECT_EQ(describeText(shared), sharedBefore) << "the shared story changed";
        EXPECT_EQ(describeText(defaultText(project)), placeholderBefore) << "the placeholder changed";
        for (int round = 0; round < 2; ++round) {
            stream->undo();
            VTLContentTest::endEventLoopIteration();
            EXPECT_EQ(state(), before) << "undo, round " << round;
            stream->redo();
            VTLContentTest::endEventLoopIteration();
            EXPECT_EQ(state(), after) << "redo, round " << round;
        }
        if (!c.ownStory)
            EXPECT_EQ(describeText(shared), sharedBefore);
        EXPECT_EQ(describeText(defaultText(project)), placeholderBefore);
    }
}

} // namespace
