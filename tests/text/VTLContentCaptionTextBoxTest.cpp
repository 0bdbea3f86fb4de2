// The caption text box: its fixed answers and one text for an image box, the release block of a
// slideshow's captions (one element per image with a text, the first only for a thumbnail) that
// leaves the saved project byte-identical, editor updates held back during an export also for a
// caption read from storage, paste into the same project, and the pasteboard writing the image box.
#include "content/VTLContentEditorPageTestSupport.h"
#include "content/VTLContentSlideShowTestSupport.h"

#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLStoredValue.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentCaptionTextBox.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLTextClasses.h"

#include <QRandomGenerator>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

struct CaptionFixture : EditorPageFixture
{
    // The flow layout stands in: a caption shows all of its current text.
    int layouts = 0;

    void SetUp() override
    {
        EditorPageFixture::SetUp();
        // The real caption under its stored class name (the content tests' double is not registered).
        VTLTextRegisterClasses();
        PictureAsset::staticClass();
        TextAsset::staticClass();
        VTLContentTextBoxSetChainReflowHandler([this](VTLContentTextBox& box, bool) {
            ++layouts;
            const VTLContentTextAsset* text = box.contentTextAsset();
            box.setTextRange(text ? VTLRange{0, text->textLength()} : VTLRange{VTLNotFound, 0});
        });
    }
    void TearDown() override
    {
        VTLContentTextBoxSetChainReflowHandler(nullptr);
        EditorPageFixture::TearDown();
    }
    std::shared_ptr<VTLInMemoryTextAsset> text(const QString& content)
    {
        auto asset = VTLInMemoryTextAsset::assetWithText(content);
        project.library->assets.insert(asset->identifier(), asset);
        asset->setDocument(project.document);
        return asset;
    }
    static VTLContentCaptionTextBox::Ptr captionOf(const std::shared_ptr<VTLContentImageBox>& box)
    {
        return std::dynamic_pointer_cast<VTLContentCaptionTextBox>(box->captionBox());
    }
    // A slideshow of three images; the first two have a text of their own.
    std::shared_ptr<VTLContentSlideShowBox> slideShowWithTwoCaptions()
    {
        auto box = add<VTLContentSlideShowBox>(QRectF(10, 10, 300, 200));
        const auto caption = captionOf(box);
        const QList<std::shared_ptr<VTLInMemoryTextAsset>> texts{text("First caption"), text("The second, longer caption")};
        for (int i = 0; i < 3; ++i) {
            box->assignAsset(addPicture(*project.library, QSizeF(400, 300), QSizeF(4000, 3000)));
            if (i < 2)
                caption->assignAsset(texts[i]);
        }
        return box;
    }
};

QVariantMap release(const QVariantMap& more = {})
{
    return attributes(3, more);
}

} // namespace

TEST_F(CaptionFixture, AnImageCaptionHoldsOneTextAndAnswersAsACaption)
{
    auto box = add<VTLContentImageBox>(QRectF(10, 10, 200, 100));
    const auto caption = captionOf(box);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->secondaryBox(), box);
    EXPECT_TRUE(caption->isSecondaryBox());
    EXPECT_FALSE(caption->hasSecondaryBox());
    EXPECT_FALSE(caption->canBeConnected());
    EXPECT_EQ(caption->assetBehaviorWhenCopying(), 34u);
    EXPECT_FALSE(caption->acceptsMultipleAssets());

    const auto first = text("One");
    const auto second = text("Two");
    caption->assignAsset(first);
    caption->assignAsset(second);
    EXPECT_EQ(caption->assignedAssetIdentifiers(), QStringList{second->identifier()});
    EXPECT_EQ(caption->contentTextAsset(), second.get());

    // A slideshow's caption takes several.
    auto slideShow = add<VTLContentSlideShowBox>(QRectF(10, 200, 200, 100));
    EXPECT_TRUE(captionOf(slideShow)->acceptsMultipleAssets());
}

TEST_F(CaptionFixture, ReleaseBlockHasOneCaptionPerImageWithTextAndLeavesTheProjectAsSaved)
{
    const auto box = slideShowWithTwoCaptions();
    const auto caption = captionOf(box);
    ASSERT_EQ(caption->assignedAssetIdentifiers().size(), 2);
    ASSERT_TRUE(render());
    caption->setTextRange({0, 5});
    const QByteArray before = box->propertiesJSONData();
    const QString shown = caption->currentTextAssetIdentifier();

    layouts = 0;
    const VTLDOMElement container = VTLDOMCreateElementInDocument(view.domDocument(), QStringLiteral("div"));
    const QList<VTLDOMNode> nodes = caption->contentNodesForDocument(view.domDocument(), container, release());
    ASSERT_EQ(nodes.size(), 1);
    const VTLDOMElement block = VTLDOMElement(nodes.first());
    EXPECT_EQ(block.identifier(), box->identifier() + QStringLiteral("_captions"));
    EXPECT_EQ(block.attribute(QStringLiteral("class")), QStringLiteral("multiple"));
    EXPECT_EQ(container.attribute(QStringLiteral("class")), QStringLiteral("VTLText VTLCaption"));
    const QList<VTLDOMElement> captions = block.querySelectorAll(QStringLiteral("div.caption"));
    ASSERT_EQ(captions.size(), 2);
    EXPECT_TRUE(captions[0].textContent().contains(QStringLiteral("First caption")));
    EXPECT_TRUE(captions[1].textContent().contains(QStringLiteral("second, longer")));
    EXPECT_EQ(layouts, 3);  // once per image

    // Shown text, range and the whole stored form are as they were.
    EXPECT_EQ(caption->currentTextAssetIdentifier(), shown);
    EXPECT_EQ(caption->textRange(), (VTLRange{0, 5}));
    EXPECT_EQ(box->propertiesJSONData(), before);

    // A thumbnail shows the first image's caption only.
    const QList<VTLDOMNode> thumbnail = caption->contentNodesForDocument(
        view.domDocument(), container, release({{QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2}}));
    ASSERT_EQ(thumbnail.size(), 1);
    EXPECT_EQ(VTLDOMElement(thumbnail.first()).querySelectorAll(QStringLiteral("div.caption")).size(), 1);
    EXPECT_EQ(box->propertiesJSONData(), before);

    // The editor gets the caption's text element, not the block.
    const QList<VTLDOMNode> editor = caption->contentNodesForDocument(view.domDocument(), container, attributes(1));
    ASSERT_EQ(editor.size(), 1);
    EXPECT_EQ(VTLDOMElement(editor.first()).identifier(), caption->containerIdentifier());
}

TEST_F(CaptionFixture, RenderingACaptionWithoutTextsGivesItNone)
{
    auto box = add<VTLContentSlideShowBox>(QRectF(10, 10, 300, 200));
    box->assignAsset(addPicture(*project.library, QSizeF(400, 300), QSizeF(4000, 3000)));
    const auto caption = captionOf(box);
    ASSERT_TRUE(caption->assignedAssetIdentifiers().isEmpty());
    addText(*project.library, QStringLiteral("default text"), true);
    ASSERT_TRUE(caption->defaultAsset());
    ASSERT_TRUE(render());
    const QByteArray before = box->propertiesJSONData();

    const VTLDOMElement container = VTLDOMCreateElementInDocument(view.domDocument(), QStringLiteral("div"));
    const QList<VTLDOMNode> nodes = caption->contentNodesForDocument(view.domDocument(), container, release());
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes.first().childNodes().size(), 1);
    EXPECT_TRUE(caption->assignedAssetIdentifiers().isEmpty());
    EXPECT_EQ(box->propertiesJSONData(), before);
}

TEST_F(CaptionFixture, ACaptionReadFromStorageIgnoresEditorUpdatesDuringAnExport)
{
    // An image box with a shown caption, written and read back as a document reads it.
    auto written = VTLModelObject::create<VTLContentImageBox>();
    written->setValue(kVTLInspectorContentImageBoxCaptionsVisibleKey, true);
    const VTLStoredDocument stored(QJsonDocument::fromJson(written->propertiesJSONData()).object());
    const VTLStoredValue root = stored.root();
    auto box = std::dynamic_pointer_cast<VTLContentImageBox>(std::make_shared<VTLContentImageBox>()->initWithStorageDictionary(&root));
    ASSERT_TRUE(box);
    const auto caption = captionOf(box);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->identifier(), captionOf(written)->identifier());
    manager->appendChild(box);
    ASSERT_TRUE(render());
    const VTLDOMElement textElement = element(caption->containerIdentifier());
    ASSERT_FALSE(textElement.isNull());

    VTLPostDocumentExportStartedNotification(&VTLNotificationCenter::defaultCenter(), nullptr);
    EXPECT_TRUE(caption->exportRunning());
    caption->setValueWithoutSideEffects(kVTLInspectorTextAlignmentKey, 2);
    caption->updateEditingWebView(&view, kVTLInspectorTextAlignmentKey, {});
    EXPECT_NE(textElement.styleProperty(QStringLiteral("text-align")), QStringLiteral("right"));

    // A second project's export ends first: this one still runs.
    VTLPostDocumentExportStartedNotification(&VTLNotificationCenter::defaultCenter(), nullptr);
    VTLPostDocumentExportFinishedNotification(&VTLNotificationCenter::defaultCenter(), nullptr);
    EXPECT_TRUE(caption->exportRunning());
    VTLPostDocumentExportFinishedNotification(&VTLNotificationCenter::defaultCenter(), nullptr);
    EXPECT_FALSE(caption->exportRunning());
    caption->updateEditingWebView(&view, kVTLInspectorTextAlignmentKey, {});
    EXPECT_EQ(textElement.styleProperty(QStringLiteral("text-align")), QStringLiteral("right"));
}

TEST_F(CaptionFixture, ASlideshowCaptionPastedIntoTheSameProjectMapsEachImageToTheNewTextAtItsPosition)
{
    auto box = project.place<VTLContentSlideShowBox>();
    const auto caption = captionOf(box);
    ASSERT_TRUE(caption);
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        box->assignAsset(addPicture(*project.library, QSizeF(400, 300), QSizeF(4000, 3000)));
        // No global identifier: the library keeps a pasted copy as a text of its own.
        const auto captionText = addText(*project.library, QString());
        caption->assignAsset(captionText);
        texts.append(captionText->identifier());
    }
    ASSERT_EQ(caption->assignedAssetIdentifiers(), texts);

    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    const VTLModelObjectsPBoardManager writer;
    // Copying the caption writes its image box, once.
    writer.writeModelItems({caption, box}, pasteboard.get(), kVTLPasteboardContentElementsPBoardType);
    const QJsonArray list = pasteboard->propertyListForType(kVTLPasteboardContentElementsPBoardType).toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toObject().value(QStringLiteral("identifier")).toString(), box->identifier());

    const QList<VTLModelObjectPtr> objects = writer.readModelsFromPasteboard(pasteboard.get(), {kVTLPasteboardContentElementsPBoardType});
    ASSERT_EQ(objects.size(), 1);
    const VTLModelObjectPtr pasted = objects.first();
    project.paste(pasted, project.document);

    const auto copy = std::dynamic_pointer_cast<VTLContentSlideShowBox>(pasted);
    ASSERT_TRUE(copy);
    const auto pastedCaption = captionOf(copy);
    ASSERT_TRUE(pastedCaption);
    const QStringList images = copy->assignedAssetIdentifiers();
    const QStringList pastedTexts = pastedCaption->assignedAssetIdentifiers();
    ASSERT_EQ(images.size(), 3);
    ASSERT_EQ(pastedTexts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(texts.contains(pastedTexts[i]));  // copies of the texts
        EXPECT_EQ(copy->slideShowAssetIdToTextBoxAssetIdMapping().value(images[i]).toString(), pastedTexts[i]);
    }
}

// Adding and removing slideshow images and giving an image a caption of its own, each undone and
// redone: every image shows again the caption text it had, and the caption holds the same texts.
TEST_F(CaptionFixture, UndoAndRedoOfSlideshowImagesRestoreEachImagesCaption)
{
    VTLChangeStream::lockCurrentChangeStream(project.stream());
    // As in a project: a new slideshow shows the placeholder image with the placeholder text.
    addText(*project.library, QStringLiteral("placeholder caption"), true);
    addPicture(*project.library, QSizeF(100, 100), QSizeF(100, 100), QUrl(), true);
    auto box = project.place<VTLContentSlideShowBox>();
    const auto caption = captionOf(box);
    ASSERT_TRUE(caption);
    // The library finds an undo step's image again by its global identifier.
    const auto picture = [&](const QString& name) {
        auto image = addPicture(*project.library, QSizeF(400, 300), QSizeF(4000, 3000));
        image->setValue(QStringLiteral("globalIdentifier"), name);
        return image;
    };
    QList<std::shared_ptr<PictureAsset>> images;
    const QStringList captions{QStringLiteral("Caption of A"), QStringLiteral("Caption of B")};
    for (const QString& content : captions) {
        images.append(picture(QStringLiteral("image of ") + content));
        box->assignAsset(images.last());
        caption->assignAsset(addText(*project.library, content));
    }
    endEventLoopIteration();
    project.stream()->removeAllActions();

    // Each image with the text its caption shows for it, then the caption's texts.
    const auto state = [&] {
        QStringList lines;
        const QVariantMap mapping = box->slideShowAssetIdToTextBoxAssetIdMapping();
        for (const QString& image : box->assignedAssetIdentifiers()) {
            const QString mapped = mapping.value(image).toString();
            // The texts' global identifiers stand for their contents.
            const VTLModelObjectPtr shown = caption->assetForIdentifier(mapped);
            lines.append(image + QStringLiteral(" -> ") + (shown ? shown->value(QStringLiteral("globalIdentifier")).toString() : QStringLiteral("(none) ") + mapped));
        }
        lines.append(QStringLiteral("caption holds %1 texts").arg(caption->assignedAssetIdentifiers().size()));
        for (const QString& identifier : caption->assignedAssetIdentifiers())
            if (!mapping.values().contains(identifier))
                lines.append(QStringLiteral("unmapped text ") + identifier + (project.library->isDefaultAssetIdentifier(identifier) ? QStringLiteral(" (placeholder)") : QString()));
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    const std::string initial = state();
    ASSERT_NE(initial.find("Caption of A"), std::string::npos);
    ASSERT_NE(initial.find("Caption of B"), std::string::npos);

    struct Step
    {
        const char* name;
        std::function<void()> apply;
    };
    const QList<Step> steps{
        {"add an image", [&] { box->assignAsset(picture(QStringLiteral("image C"))); }},
        {"remove the first image", [&] { box->unassignAsset(images[0]); }},
        {"remove the shown image", [&] { box->unassignAsset(images[1]); }},
        {"give the shown image a new caption", [&] { caption->assignAsset(addText(*project.library, QStringLiteral("A new caption"))); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string before = state();
        step.apply();
        endEventLoopIteration();
        const std::string after = state();
        ASSERT_NE(after, before);
        project.stream()->undo();
        EXPECT_EQ(state(), before) << "undone";
        project.stream()->redo();
        EXPECT_EQ(state(), after) << "redone";
        project.stream()->undo();
        EXPECT_EQ(state(), before) << "undone again";
    }
    EXPECT_EQ(state(), initial);

    // Images without captions share the placeholder text, one entry each: undoing their
    // assignments and redoing them brings every entry back.
    std::vector<std::string> states{state()};
    const qsizetype textsBefore = caption->assignedAssetIdentifiers().size();
    for (const char* name : {"image D", "image E", "image F"}) {
        box->assignAsset(picture(QString::fromLatin1(name)));
        endEventLoopIteration();
        states.push_back(state());
    }
    EXPECT_EQ(caption->assignedAssetIdentifiers().size(), textsBefore + 3) << states.back();
    for (int i = 3; i > 0; --i) {
        project.stream()->undo();
        EXPECT_EQ(state(), states[size_t(i - 1)]) << "undone to " << i - 1;
    }
    for (int i = 1; i <= 3; ++i) {
        project.stream()->redo();
        EXPECT_EQ(state(), states[size_t(i)]) << "redone to " << i;
    }
    VTLChangeStream::unlockCurrentChangeStream();
}

// Random sequences of image and caption edits on a slideshow in each of two open projects, undone
// and redone at random from fixed seeds, the first project being the frontmost: after every undo
// and redo the project's slideshow (its images, each image's caption text, the caption's texts)
// equals the state recorded when that step was made or undone, and the other project is as it was.
TEST_F(CaptionFixture, RandomUndoAndRedoOfSlideshowEditsInTwoProjectsRestoreTheRecordedStates)
{
    Project second;
    services.add(second);
    Project* const projects[] = {&project, &second};
    for (Project* p : projects) {
        addText(*p->library, QStringLiteral("placeholder caption"), true);
        addPicture(*p->library, QSizeF(100, 100), QSizeF(100, 100), QUrl(), true);
    }
    VTLChangeStream::setCurrentChangeStreamProvider([this] { return project.stream(); });
    const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });
    struct Side
    {
        Project* project = nullptr;
        std::shared_ptr<VTLContentSlideShowBox> box;
        std::shared_ptr<VTLContentBox> caption;
        std::vector<std::string> done;    // the state after each step still done
        std::vector<std::string> undone;  // the states the redo stack brings back
    };
    const auto state = [](const Side& side) {
        QStringList lines;
        const QVariantMap mapping = side.box->slideShowAssetIdToTextBoxAssetIdMapping();
        for (const QString& image : side.box->assignedAssetIdentifiers()) {
            const VTLModelObjectPtr shown = side.caption->assetForIdentifier(mapping.value(image).toString());
            lines.append(image + QStringLiteral(" -> ") + (shown ? shown->value(QStringLiteral("globalIdentifier")).toString() : QStringLiteral("(none)")));
        }
        lines.append(QStringLiteral("texts %1").arg(side.caption->assignedAssetIdentifiers().size()));
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        Side sides[2];
        for (int i = 0; i < 2; ++i) {
            sides[i].project = projects[i];
            sides[i].box = projects[i]->place<VTLContentSlideShowBox>();
            sides[i].caption = captionOf(sides[i].box);
            ASSERT_TRUE(sides[i].caption);
        }
        endEventLoopIteration();
        for (Side& side : sides) {
            side.project->stream()->removeAllActions();
            side.done = {state(side)};
        }
        int made = 0;
        for (int step = 0; step < 200; ++step) {
            Side& side = sides[random.bounded(2)];
            const Side& other = &side == &sides[0] ? sides[1] : sides[0];
            const std::string otherBefore = state(other);
            const int kind = random.bounded(10);
            // Within the levels the undo manager keeps.
            if ((kind < 2 || side.done.size() > 80) && side.done.size() > 1) {
                side.project->stream()->undo();
                side.undone.push_back(side.done.back());
                side.done.pop_back();
                ASSERT_EQ(state(side), side.done.back()) << "undo at step " << step;
                ASSERT_EQ(state(other), otherBefore) << "undo at step " << step << " changed the other project";
                continue;
            }
            if (kind < 4 && !side.undone.empty()) {
                side.project->stream()->redo();
                side.done.push_back(side.undone.back());
                side.undone.pop_back();
                ASSERT_EQ(state(side), side.done.back()) << "redo at step " << step;
                ASSERT_EQ(state(other), otherBefore) << "redo at step " << step << " changed the other project";
                continue;
            }
            const std::string before = state(side);
            const QStringList images = side.box->assignedAssetIdentifiers();
            Library& library = *side.project->library;
            if (kind < 7 || images.size() < 2) {
                auto image = addPicture(library, QSizeF(400, 300), QSizeF(4000, 3000));
                image->setValue(QStringLiteral("globalIdentifier"), QStringLiteral("image %1-%2").arg(seed).arg(++made));
                side.box->assignAsset(image);
            } else if (kind < 9) {
                side.box->unassignAsset(side.box->assetForIdentifier(images.at(random.bounded(int(images.size())))));
            } else {
                side.caption->assignAsset(addText(library, QStringLiteral("caption %1-%2").arg(seed).arg(++made)));
            }
            endEventLoopIteration();
            ASSERT_EQ(state(other), otherBefore) << "step " << step << " changed the other project";
            const std::string after = state(side);
            if (after == before)
                continue;  // nothing changed, no step
            side.done.push_back(after);
            side.undone.clear();
        }
        // Everything undone brings back the empty slideshow, everything redone the furthest state
        // the redo stack holds.
        for (Side& side : sides) {
            const std::string last = side.undone.empty() ? side.done.back() : side.undone.front();
            while (side.done.size() > 1) {
                side.project->stream()->undo();
                side.undone.push_back(side.done.back());
                side.done.pop_back();
                ASSERT_EQ(state(side), side.done.back()) << "final undo";
            }
            while (!side.undone.empty()) {
                side.project->stream()->redo();
                side.done.push_back(side.undone.back());
                side.undone.pop_back();
                ASSERT_EQ(state(side), side.done.back()) << "final redo";
            }
            EXPECT_EQ(state(side), last);
            side.project->page->manager->removeChild(side.box);
            endEventLoopIteration();
            side.project->stream()->removeAllActions();
        }
    }
}
