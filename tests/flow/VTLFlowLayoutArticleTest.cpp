// The flow configuration with the pages of a real project: the default order derived from the
// pages, following the article as its pages change, the user's changes as undo steps, and the
// configuration kept in the article's data.
#include "VTLFlowArticleTestSupport.h"

#include "content/VTLArticleData.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLIssueTreeTestSupport.h"
#include "flow/VTLFlowClasses.h"
#include "foundation/VTLErrorCollection.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowLayoutEditing.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelStorage.h"
#include "text/VTLContentCaptionTextBox.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextBoxTestSupport.h"
#include "text/VTLTextClasses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using namespace VTLIssueTreeTest;
using Config = VTLFlowLayoutArticleConfiguration;
using Box = VTLContentTextBox::Ptr;

// Boxes are placed on three pages by frame, and the configuration derives its order from them.
// Most tests build the pages first, take an initialized configuration, change pages or order, and
// call updateFromArticle, since in these tests a page change reaches the configuration through
// that call.
class VTLFlowLayoutArticleTest : public VTLFlowTest::ArticleFixture<3>
{
protected:
    // A text asset of paragraphs (each one run), `lengths` characters each.
    VTLTextTest::TextAsset text(const QList<int>& lengths, const QString& fill = QStringLiteral("Lorem ipsum dolor sit amet "))
    {
        QStringList contents;
        // One character of each length is left for the paragraph's end, so text({100, 100}) spans
        // 200 characters, as the chain in the text parameters test expects. The fill must not be
        // empty, or the inner loop would never end.
        for (int length : lengths) {
            QString paragraph;
            while (paragraph.size() < length - 1)
                paragraph += fill;
            contents << paragraph.left(length - 1);
        }
        // The counter goes up with each text, not with each paragraph, so two texts of one test
        // get different prefixes, "p-1" and "p-2".
        return mainText(contents, QStringLiteral("p-%1").arg(++paragraphs));
    }
    // Builds the expected dictionary in the form the configuration keeps: the position as decimal
    // text, the box's identifier as value. The boxes must exist, as their identifiers are read
    // here.
    static QVariantMap positions(const QList<QPair<int, VTLModelObjectPtr>>& boxes)
    {
        QVariantMap map;
        for (const auto& [position, box] : boxes)
            map.insert(QString::number(position), box->identifier());
        return map;
    }

    int paragraphs = 0;
};

TEST_F(VTLFlowLayoutArticleTest, DefaultOrderFromThePages)
{
    // A main text of seven paragraphs over a chain on three pages; the seventh is not shown.
    const auto main = text({300, 300, 300, 300, 300, 300, 300});
    // The chain shows paragraphs 0 to 2 on the first page, 3 and 4 on the second and 5 on the
    // third. Where a box stands beside or around these frames decides between which paragraphs it
    // goes.
    const Box first = textBox(0, QRectF(100, 200, 300, 300), main, paragraphRange(main, 0, 2));
    const Box second = textBox(1, QRectF(100, 100, 300, 400), main, paragraphRange(main, 3, 4), first);
    textBox(2, QRectF(100, 100, 300, 400), main, paragraphRange(main, 5, 5), second);
    const auto above = place(0, QRectF(50, 50, 100, 100));       // over the box's left half
    const auto below = place(0, QRectF(100, 600, 100, 100));     // below it
    const auto right = place(0, QRectF(300, 250, 150, 50));      // right of its middle, above its bottom
    const auto rowRight = place(1, QRectF(300, 610, 100, 100));  // a row below the second box:
    const auto rowLeft = place(1, QRectF(100, 620, 100, 100));   // tops 10 points apart, read left to right

    // The order is derived from the pages and the given main texts alone, without a configuration,
    // so it can be compared with what setting up stores.
    const QVariantMap order = Config::defaultBoxByPositionsDictionaryForArticle(*article, {main->identifier()});
    // The whole sequence is: above at 0, paragraphs 0 to 2 at 1 to 3, below at 4, right at 5,
    // paragraphs 3 and 4 at 6 and 7, the row at 8 and 9, paragraph 5 at 10. The dictionary names
    // just the boxes; paragraphs take the numbers left free.
    EXPECT_EQ(order, positions({{0, above}, {4, below}, {5, right}, {8, rowLeft}, {9, rowRight}}));

    const auto config = initialized();
    EXPECT_EQ(config->mainTextAssets(), QStringList{main->identifier()});
    // The text has seven paragraphs, but the chain ends after index 5, so six are counted.
    EXPECT_EQ(config->paragraphsPerMainTextAsset()->objectForKey(main->identifier()).toULongLong(), 6u);
    EXPECT_EQ(config->boxesByPositionIndex()->dict(), order);
    EXPECT_TRUE(config->initialized());
    // Every box and every counted paragraph has its parameters; the main text's boxes none.
    EXPECT_EQ(config->boxParametersByIdentifier()->count(), 5 + 6);
    // The main text is represented by its paragraphs, so the text boxes that show it have no
    // parameters of their own.
    EXPECT_EQ(config->parametersForBoxIdentifier(first->identifier()), nullptr);
    EXPECT_EQ(config->parametersForBoxIdentifier(above->identifier())->flowBoxMaxWidth(), 100);
    // A paragraph's parameters are kept under the block identifier of its format, in the same
    // dictionary as those of the boxes.
    EXPECT_TRUE(std::dynamic_pointer_cast<VTLFlowLayoutMainParagraphBoxParameters>(
        config->parametersForBoxIdentifier(main->textFormatList()->formats().first()->blockIdentifier())));
    const auto counted = config->paragraphFormatsByTextAssetIdentifier().value(main->identifier());
    ASSERT_EQ(counted.size(), 6);
    // Paragraph 0 stands at 1, behind the image at 0, and paragraph 3 at 6, behind the image at 5.
    // Paragraph 1 stands at 2 and follows a paragraph.
    EXPECT_TRUE(config->paragraphFollowsAfterSupplementalBox(counted[0]));   // behind the image at 0
    EXPECT_FALSE(config->paragraphFollowsAfterSupplementalBox(counted[1]));
    EXPECT_TRUE(config->paragraphFollowsAfterSupplementalBox(counted[3]));   // behind the images at 4 and 5
    // An empty page identifier asks for the boxes of the whole chain, a page's identifier for
    // those on that page. An identifier that no page has gives an empty list.
    EXPECT_EQ(config->textBoxesForMainTextAssetWithIdentifier(main->identifier(), QString()).size(), 3);
    EXPECT_EQ(config->textBoxesForMainTextAssetWithIdentifier(main->identifier(), pages[1]->identifier()).size(), 1);
    EXPECT_TRUE(config->textBoxesForAllMainTextAssetsForPageIdentifier(QStringLiteral("elsewhere")).isEmpty());
}

TEST_F(VTLFlowLayoutArticleTest, DefaultOrderOfTwoMainTextsAndBoxesBeforeTheFirst)
{
    const auto a = text({100, 100});
    const auto b = text({100});
    textBox(1, QRectF(100, 100, 300, 300), a, paragraphRange(a, 0, 1));
    textBox(2, QRectF(100, 300, 300, 300), b, paragraphRange(b, 0, 0));
    const auto early = place(0, QRectF(500, 500, 50, 50));     // on a page before the first main text box
    const auto beforeB = place(2, QRectF(0, 0, 100, 100));     // over the left half of B's box
    // The order of the main texts in this list fits their order on the pages. A takes 1 and 2,
    // behind early at 0; beforeB takes 3 and B's paragraph 4.
    const QVariantMap order = Config::defaultBoxByPositionsDictionaryForArticle(*article, {a->identifier(), b->identifier()});
    // early, A, A, beforeB, B: the second text goes on numbering after the first.
    EXPECT_EQ(order, positions({{0, early}, {3, beforeB}}));
}

TEST_F(VTLFlowLayoutArticleTest, WithoutMainTextEveryBoxFollowsPageByPage)
{
    // The boxes are made in another order than expected, so the order of creation cannot pass for
    // the right result. Pages count first, then the place on the page: c at the top of the first
    // page, a below it, then b.
    const auto b = place(1, QRectF(10, 10, 50, 50));
    const auto a = place(0, QRectF(200, 300, 50, 50));
    const auto c = place(0, QRectF(10, 10, 50, 50));
    const auto config = initialized();
    EXPECT_TRUE(config->mainTextAssets().isEmpty());
    EXPECT_EQ(config->boxesByPositionIndex()->dict(), positions({{0, c}, {1, a}, {2, b}}));
}

TEST_F(VTLFlowLayoutArticleTest, MainTextIsTheLongestTextAndOnlyFirstBoxesOfOtherChainsTakePart)
{
    // The main text is chosen by length: 1200 characters against 800. The shorter one is spread
    // over two boxes, so the number of boxes does not decide.
    const auto longer = text({600, 600});
    const auto shorter = text({400, 400});
    const Box s1 = textBox(0, QRectF(0, 0, 100, 100), shorter, paragraphRange(shorter, 0, 0));
    const Box s2 = textBox(1, QRectF(0, 0, 100, 100), shorter, paragraphRange(shorter, 1, 1), s1);
    textBox(0, QRectF(200, 0, 100, 100), longer, paragraphRange(longer, 0, 1));
    auto config = initialized();
    EXPECT_EQ(config->mainTextAssets(), QStringList{longer->identifier()});
    // The second box of a chain continues the first one's text. Placing both would bring that text
    // twice, so the first stands for the whole chain.
    EXPECT_NE(config->boxPositionForIdentifier(s1->identifier()), kVTLFlowPositionNotFound);
    EXPECT_EQ(config->boxPositionForIdentifier(s2->identifier()), kVTLFlowPositionNotFound);
    EXPECT_TRUE(std::dynamic_pointer_cast<VTLFlowLayoutTextBoxParameters>(config->parametersForBoxIdentifier(s1->identifier())));

    // Equal lengths: the text whose box comes first.
    const auto other = text({1500});
    // Both texts have 1500 characters and are longer than the former main text of 1200, so the
    // update has to choose anew. Both boxes are on the last page, and the one at the top wins.
    const auto same = text({1500});
    const Box winner = textBox(2, QRectF(0, 0, 100, 100), other, paragraphRange(other, 0, 0));
    textBox(2, QRectF(0, 200, 100, 100), same, paragraphRange(same, 0, 0));
    config->updateFromArticle(article.get());
    EXPECT_EQ(config->mainTextAssets(), QStringList{other->identifier()});
    // The former main text's box is no longer in this list after the change.
    EXPECT_EQ(config->textBoxesForAllMainTextAssetsForPageIdentifier(QString()), QList<VTLModelObjectPtr>{winner});
}

TEST_F(VTLFlowLayoutArticleTest, FollowingTheArticle)
{
    const auto main = text({100, 100, 100, 100, 100});
    const Box box = textBox(0, QRectF(100, 100, 300, 300), main, paragraphRange(main, 0, 4));
    // Set up while the article holds nothing but the main text, so each box placed later reaches
    // the configuration through an update.
    auto config = initialized();
    EXPECT_TRUE(config->boxesByPositionIndex()->dict().isEmpty());

    // A new image box: its frame width as maximum and the place behind the five paragraphs.
    const auto first = place(1, QRectF(0, 0, 240, 100));
    config->updateFromArticle(article.get());
    // Five paragraphs take 0 to 4, which makes 5 the first place behind them.
    EXPECT_EQ(config->boxPositionForIdentifier(first->identifier()), 5u);
    EXPECT_EQ(config->parametersForBoxIdentifier(first->identifier())->flowBoxMaxWidth(), 240);
    // Behind the last placed box when that lies further.
    const auto second = place(1, QRectF(0, 200, 100, 100));
    // This replaces the whole dictionary. With the last box at 7 the new one goes to 8, because
    // that lies further than the place 5 given by the paragraph count.
    config->setBoxesByPositionIndex(positions({{0, first}, {7, second}}));
    const auto third = place(1, QRectF(0, 400, 100, 100));
    config->updateFromArticle(article.get());
    EXPECT_EQ(config->boxPositionForIdentifier(third->identifier()), 8u);
    // Captions, lines and the like get nothing.
    const auto line = place<VTLContentLineBox>(2, QRectF(0, 0, 100, 2));
    const auto caption = place<VTLContentCaptionTextBox>(2, QRectF(0, 10, 100, 20));
    // Lines and captions are seen by the update but get neither a place nor parameters.
    config->updateFromArticle(article.get());
    for (const VTLModelObjectPtr& nothing : {VTLModelObjectPtr(line), VTLModelObjectPtr(caption)}) {
        EXPECT_EQ(config->boxPositionForIdentifier(nothing->identifier()), kVTLFlowPositionNotFound);
        EXPECT_EQ(config->parametersForBoxIdentifier(nothing->identifier()), nullptr);
    }
    // The user's order survives any number of updates.
    config->updateBoxPositionsByMovingIdentifier(third->identifier(), 0);
    config->setBoxIsHidden(true, second->identifier());
    // The move to 0 pushed the others up: third is at 0, first at 1, second at 8. The dictionary
    // is copied here and has to be the same after ten more updates.
    const QVariantMap users = config->boxesByPositionIndex()->dict();
    for (int i = 0; i < 10; ++i)
        config->updateFromArticle(article.get());
    EXPECT_EQ(config->boxesByPositionIndex()->dict(), users);
    // A deleted box takes its parameters, hidden flag and place along; later boxes move down.
    pages[1]->deleteElementWithIdentifier(second->identifier());
    config->updateFromArticle(article.get());
    EXPECT_EQ(config->parametersForBoxIdentifier(second->identifier()), nullptr);
    EXPECT_FALSE(config->boxIsHiddenForIdentifier(second->identifier()));
    // Second stood last, at 8, so its removal leaves 0 and 1 as they were.
    EXPECT_EQ(config->boxesByPositionIndex()->dict(), positions({{0, third}, {1, first}}));
    // Text past the last box is not counted.
    box->setTextRange(paragraphRange(main, 0, 2));
    // The box now ends after paragraph index 2. Two paragraphs still exist in the text but are
    // shown nowhere, so the count falls from 5 to 3.
    config->updateFromArticle(article.get());
    EXPECT_EQ(config->paragraphsPerMainTextAsset()->objectForKey(main->identifier()).toULongLong(), 3u);
    // A longer text elsewhere becomes the main text: the order is derived again.
    textBox(2, QRectF(0, 100, 300, 300), text({900}), VTLMakeRange(0, 900));
    // 900 characters beat the 500 of the former main text. With a new main text the old positions
    // refer to other paragraphs, so the order is derived anew and the user's moves are given up.
    config->updateFromArticle(article.get());
    EXPECT_NE(config->mainTextAssets(), QStringList{main->identifier()});
    EXPECT_EQ(config->boxesByPositionIndex()->dict(),
              Config::defaultBoxByPositionsDictionaryForArticle(*article, config->mainTextAssets()));
}

TEST_F(VTLFlowLayoutArticleTest, ThreeParagraphsAndTwoPlacedBoxesPutANewBoxBetweenParagraphs)
{
    const auto main = text({100, 100, 100});
    textBox(0, QRectF(100, 100, 300, 300), main, paragraphRange(main, 0, 2));
    const auto a = place(1, QRectF(0, 0, 50, 50));
    const auto b = place(1, QRectF(0, 100, 50, 50));
    auto config = initialized();
    config->setBoxesByPositionIndex(positions({{0, a}, {1, b}}));
    const auto c = place(1, QRectF(0, 200, 50, 50));
    // The new place is the larger of the paragraph count, 3, and the place behind the last box, 1
    // + 1 = 2. With a and b at 0 and 1 the paragraphs start at 2, so c at 3 stands behind the
    // first of them and not at the end.
    config->updateFromArticle(article.get());
    EXPECT_EQ(config->boxPositionForIdentifier(c->identifier()), 3u);
}

TEST_F(VTLFlowLayoutArticleTest, UpdateDropsWhatNamesNothingWithOneNote)
{
    const auto a = place(0, QRectF(0, 0, 50, 50));
    auto config = initialized();
    config->setBoxesByPositionIndex(positions({{0, a}}));
    // The entry for the real box at 0 stays, and 100,000 identifiers that no page has follow at 1
    // to 100000. One valid entry among them shows that the update sorts out entries and does not
    // just empty the dictionary.
    QVariantMap damaged = config->boxesByPositionIndex()->dict();
    for (int i = 1; i <= 100000; ++i)
        damaged.insert(QString::number(i), QStringLiteral("ghost-%1").arg(i));
    config->setBoxesByPositionIndex(damaged);
    config->setBoxIsHidden(true, QStringLiteral("phantom"));
    config->setParagraphsPerMainTextAsset({{QStringLiteral("lost-text"), 4}});
    // Opened after the damage is done, so the scope holds what the update itself reports.
    VTLStorageLoadingErrorScope scope;
    QElapsedTimer timer;
    timer.start();
    config->updateFromArticle(article.get());
    // A bound against work that grows with the square of the input (minutes at these sizes), not
    // a speed goal: a loaded test machine took just over a second.
    EXPECT_LT(timer.elapsed(), 20000);
    // One note covers the ghosts, the hidden identifier and the lost text together. A note for
    // each would be more than 100,000.
    EXPECT_EQ(scope.errors().size(), 1);
    EXPECT_EQ(config->boxesByPositionIndex()->dict(), positions({{0, a}}));
    EXPECT_EQ(config->hiddenBoxesIdentifiers()->count(), 0);
    EXPECT_EQ(config->paragraphsPerMainTextAsset()->count(), 0);
}

TEST_F(VTLFlowLayoutArticleTest, ChainInACycleStillSetsUp)
{
    const auto main = text({200, 200});
    const Box a = textBox(0, QRectF(0, 0, 100, 100), main, paragraphRange(main, 0, 0));
    // b names a as its predecessor. With a naming b below, neither box is the first of the chain,
    // and a walk that just follows predecessors would not end.
    const Box b = textBox(1, QRectF(0, 0, 100, 100), main, paragraphRange(main, 1, 1), a);
    // b leads back to a: a damaged file's loop.
    a->setPredecessorPath(VTLConnectedTextBoxPath::pathWithModelObjectPath(*b->modelObjectPath()));
    place(0, QRectF(0, 200, 50, 50));
    QElapsedTimer timer;
    timer.start();
    // Setting up and updating both have to follow the chain, so both run inside the time limit. No
    // order is checked, just that they finish and the configuration counts as initialized.
    const auto config = initialized();
    config->updateFromArticle(article.get());
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(config->initialized());
}

TEST_F(VTLFlowLayoutArticleTest, TextParametersTrimBlankParagraphsAndTakeTheChainsFormats)
{
    const QString content = QStringLiteral("\n   \nHello\nWorld\n  \n");
    auto asset = library.add(content);
    VTLContentTextFormatList::FormatArray runs;
    // Each pair of neighbours bounds one paragraph with its line break: 0 to 1 empty, 1 to 5 three
    // spaces, 5 to 11 Hello, 11 to 17 World, 17 to 20 two spaces.
    const int bounds[] = {0, 1, 5, 11, 17, 20};
    for (int i = 0; i < 5; ++i)
        runs.append(VTLContentTextFormat::createFast(quint64(bounds[i]), quint64(bounds[i + 1]),
                                                     {{kVTLContentTextFormatParagraphWrapped, QStringLiteral("q%1").arg(i)}}));
    asset->setTextFormatList(VTLContentTextFormatList::create(runs));
    const Box alone = textBox(0, QRectF(0, 0, 100, 100), asset, VTLMakeRange(0, 20));
    const auto parameters = VTLModelObject::create<VTLFlowLayoutTextBoxParameters>();
    parameters->updateOverrideRangeFromTextBox(alone.get());
    parameters->updateBaseFormatListFromTextBox(alone.get());
    // Blank paragraphs at both ends are cut off. The range starts at Hello, at 5, and ends at 17
    // with World's line break still inside, which gives the length 12.
    EXPECT_EQ(parameters->flowTextBoxOverrideTextRange(), VTLMakeRange(5, 12));
    // A box outside a chain gets no base format list, so callers have to expect null.
    EXPECT_EQ(parameters->flowTextBoxBaseFormatList(), nullptr);

    // A chain: the range of the whole chain, and one base run per box marked unrelated to a box.
    const auto main = text({100, 100});
    const Box first = textBox(1, QRectF(0, 0, 100, 100), main, paragraphRange(main, 0, 0));
    const Box second = textBox(2, QRectF(0, 0, 100, 100), main, paragraphRange(main, 1, 1), first);
    const auto chained = VTLModelObject::create<VTLFlowLayoutTextBoxParameters>();
    // Just the first box is handed over. The range of 200 characters and the two runs show that
    // the chain is followed from there to its second box.
    chained->updateOverrideRangeFromTextBox(first.get());
    chained->updateBaseFormatListFromTextBox(first.get());
    EXPECT_EQ(chained->flowTextBoxOverrideTextRange(), VTLMakeRange(0, 200));
    ASSERT_TRUE(chained->flowTextBoxBaseFormatList());
    const auto base = chained->flowTextBoxBaseFormatList()->formats();
    ASSERT_EQ(base.size(), 2);
    for (const auto& run : base)
        EXPECT_TRUE(run->formatAttributes().value(kVTLContentTextFormatTempFaceUnrelatedToBox).toBool());
    (void)second;
}

TEST_F(VTLFlowLayoutArticleTest, MovesHidesAndSwapsAreUndoSteps)
{
    const auto a = place(0, QRectF(0, 0, 50, 50));
    const auto b = place(0, QRectF(0, 100, 50, 50));
    const auto c = place(0, QRectF(0, 200, 50, 50));
    const auto config = initialized();
    const VTLChangeStreamPtr stream = project->changeStream();
    // Setting up may leave actions and a change count behind. Both are cleared so that what
    // follows comes from the user's steps.
    stream->removeAllActions();
    project->updateChangeCount(VTLDocumentChangeKind::Cleared);
    const QVariantMap start = config->boxesByPositionIndex()->dict();

    struct Step
    {
        const char* name;
        std::function<bool()> act;
        QString key;
    };
    // The steps build on each other. The default order is a, b, c; moving c to 0 gives c, a, b;
    // the swap of 0 and 2 then gives b, a, c. Each step names the dictionary it changes, and that
    // one is compared.
    const Step steps[] = {
        {"move", [&] { return VTLFlowLayoutMoveBox(*config, c->identifier(), 0); }, kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey},
        {"hide", [&] { return VTLFlowLayoutSetBoxHidden(*config, true, b->identifier()); }, kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey},
        {"swap", [&] { return VTLFlowLayoutSwapBoxes(*config, 0, 2); }, kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey},
    };
    for (const Step& step : steps) {
        // The dictionary is asked for by key each time and its content copied, so a copy taken
        // earlier does not change with undo and redo.
        const auto dictionary = [&] { return VTLObjectFromVariant<VTLObservableDictionary>(config->value(step.key))->dict(); };
        const QVariantMap before = dictionary();
        // Cleared before each step, so that after a single undo the stream must be empty. A step
        // that recorded two actions would still be undoable there.
        stream->removeAllActions();
        project->updateChangeCount(VTLDocumentChangeKind::Cleared);
        ASSERT_TRUE(step.act()) << step.name;
        const QVariantMap after = dictionary();
        EXPECT_NE(after, before) << step.name;
        EXPECT_TRUE(stream->canUndo()) << step.name;
        EXPECT_TRUE(project->isDocumentEdited()) << step.name;
        stream->undo();  // one step gives the whole dictionary back
        EXPECT_EQ(dictionary(), before) << step.name;
        EXPECT_FALSE(stream->canUndo()) << step.name;
        // The redo also leaves the step in effect, which the next one needs as its start.
        stream->redo();
        EXPECT_EQ(dictionary(), after) << step.name;
    }
    // A box without a place cannot be moved, and the call says so with false.
    EXPECT_FALSE(VTLFlowLayoutMoveBox(*config, QStringLiteral("nobody"), 0));
    // Each step was redone, so the order is now b, a, c and differs from the a, b, c of the start.
    EXPECT_NE(config->boxesByPositionIndex()->dict(), start);
    (void)a;
}

// ---- the configuration in the article's data ----

QByteArray articleDataJSON(const QByteArray& configuration)
{
    // The configuration is put in as raw text, so order, repeated keys and odd numbers reach the
    // reader as written. It has to be one complete JSON value.
    return "{\"___objc_cls_name\":\"VTLArticleData\",\"flowLayoutConfiguration\":" + configuration + "}";
}

QJsonObject storedConfiguration(const VTLArticleData& data)
{
    return data.propertiesJSONDictionary().value(kVTLArticleDataFlowLayoutConfigurationKey).toObject();
}

TEST_F(VTLFlowLayoutArticleTest, ArticleDataHoldsTheConfigurationAndWritesAnUntouchedOneBackAsRead)
{
    // The forms are an empty one, one with the number margin and an unknown key, one with absurd
    // numbers, and one whose class is not a configuration.
    const QByteArray forms[] = {
        "{}",
        "{\"flowStripMargin\":5,\"boxesByPositionIndex\":{\"12\":\"B\",\"0\":\"A\"},\"futureKey\":[1,2]}",
        "{\"___objc_cls_name\":\"VTLFlowLayoutArticleConfiguration\",\"flowStripMargin\":\"cssbox(nan,inf,1,1)\","
        "\"flowStripTextSize\":1e300,\"initialized\":true,\"mainTextAssets\":[\"t\"],\"paragraphsPerMainTextAsset\":{\"t\":3}}",
        "{\"___objc_cls_name\":\"VTLContentImageBox\",\"identifier\":\"x\"}",
    };
    for (const QByteArray& form : forms) {
        QList<VTLError> notes;
        // A new scope for each form keeps the notes of one reading out of the count of the next.
        VTLStorageLoadingErrorScope scope;
        const auto data = std::dynamic_pointer_cast<VTLArticleData>(VTLStorageObjectFromData(articleDataJSON(form), QStringLiteral("test")));
        ASSERT_TRUE(data) << form.constData();
        const bool otherKind = form.contains("VTLContentImageBox");
        // An object of another class is not handed out as a configuration and gives one note. Its
        // stored form is still written back like the others, so opening and saving does not lose
        // it.
        EXPECT_EQ(data->flowLayoutArticleConfiguration() == nullptr, otherKind) << form.constData();
        EXPECT_EQ(scope.errors().size(), otherKind ? 1 : 0) << form.constData();
        // The objects are compared, not the texts, so the order of keys does not matter. The
        // margin stored as 5 has to come back as 5 as long as nothing was changed.
        EXPECT_EQ(storedConfiguration(*data), QJsonDocument::fromJson(form).object()) << form.constData();
    }
    // Changed, the configuration writes its own form.
    const auto data = std::dynamic_pointer_cast<VTLArticleData>(VTLStorageObjectFromData(articleDataJSON(forms[1]), QStringLiteral("test")));
    const auto config = std::dynamic_pointer_cast<Config>(data->flowLayoutArticleConfiguration());
    ASSERT_TRUE(config);
    const quint64 changes = data->storedFormChangeCount();
    config->setBoxIsHidden(true, QStringLiteral("A"));
    EXPECT_GT(data->storedFormChangeCount() + VTLModelUnplacedChangeCount(), changes);
    const QJsonObject written = storedConfiguration(*data);
    EXPECT_EQ(written.value(QStringLiteral("hiddenBoxesIdentifiers")).toObject().value(QStringLiteral("A")), QJsonValue(true));
    // The same 5 that an untouched configuration gives back is now written as text, since after a
    // change the configuration writes its own form.
    EXPECT_EQ(written.value(QStringLiteral("flowStripMargin")).toString(), QStringLiteral("cssbox(1.00,0.05,0.00,0.05)"));
    EXPECT_EQ(written.value(QStringLiteral("futureKey")), QJsonValue(QJsonArray{1, 2}));  // kept for a newer version
    // A new article data holds a new configuration.
    const auto fresh = VTLModelObject::create<VTLArticleData>();
    const auto made = std::dynamic_pointer_cast<Config>(fresh->flowLayoutArticleConfiguration());
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->initialized());
}

TEST_F(VTLFlowLayoutArticleTest, HostileArticleDataFileOpensWithOneNoteAndKeepsItsValidParts)
{
    // The damaged configuration comes from a file in the project's working copy this time, so the
    // way through the article and the project's error collection is tested as well.
    const QString file = workingCopyFile(project, QStringLiteral("article-data/%1/article-data.json").arg(article->identifier()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QByteArray positions = "\"abc\":\"x\",\"-1\":\"x\",\"1e30\":\"x\",\"4000000000\":\"far\",\"2\":\"near\",\"3\":\"near\"";
    // The boxes lie 7 apart from 5000000 up to 5699993. Together with the entries before them they
    // mix unreadable, far, repeated and merely scattered positions in one dictionary.
    for (int i = 0; i < 100000; ++i)
        positions += ",\"" + QByteArray::number(5000000 + i * 7) + "\":\"b" + QByteArray::number(i) + "\"";
    const QByteArray configuration =
        "{\"___objc_cls_name\":\"VTLFlowLayoutArticleConfiguration\",\"boxesByPositionIndex\":{" + positions + "},"
        "\"boxParametersByIdentifier\":{\"img\":{\"___objc_cls_name\":\"VTLContentImageBox\"},"
        "\"p\":{\"___objc_cls_name\":\"VTLFlowLayoutMainParagraphBoxParameters\",\"flowBoxTextSize\":1e300,"
        "\"flowTextBoxOverrideTextRange\":\"{1000000000000, 5}\",\"flowBoxMargin\":\"cssbox(nan,inf,1,1)\"}},"
        "\"flowStripTextSize\":-1,\"mainTextAssets\":[\"t\",7]}";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(articleDataJSON(configuration));
    // Closing writes out what is still buffered. The article reads the file further down and would
    // otherwise find it incomplete.
    out.close();
    // The collection an opened project has for what reading found.
    if (!project->loadingErrorCollection())
        project->createErrorCollectionForLoading();
    // The collection may already hold notes of the project, so the check below counts from here.
    const int notesBefore = project->loadingErrorCollection()->errors().size();
    QElapsedTimer timer;
    timer.start();
    // The file is read in this call, so it has to be in place before, and the time limit is about
    // this call.
    const auto data = article->referenceArticleData();
    EXPECT_LT(timer.elapsed(), 20000);
    ASSERT_TRUE(data);
    const auto config = std::dynamic_pointer_cast<Config>(data->flowLayoutArticleConfiguration());
    ASSERT_TRUE(config);
    ASSERT_TRUE(project->loadingErrorCollection());
    // Bad positions, a repeated box, a wrong class among the parameters and a number among the
    // main texts add one note together.
    EXPECT_EQ(project->loadingErrorCollection()->errors().size(), notesBefore + 1);
    EXPECT_EQ(config->boxPositionForIdentifier(QStringLiteral("near")), 2u);
    // The 100,000 scattered boxes, near and far make 100002. The three unreadable positions are
    // gone and near counts once, at its lower place 2.
    EXPECT_EQ(config->sortedBoxPositions().size(), 100002u);
    // Absurd numbers do not cost an entry, a wrong class does: p stays and img is dropped, without
    // harm to its neighbours.
    EXPECT_TRUE(config->parametersForBoxIdentifier(QStringLiteral("p")));
    EXPECT_FALSE(config->parametersForBoxIdentifier(QStringLiteral("img")));
    EXPECT_EQ(config->usableFlowStripTextSize(), 0.5);
    // Gives back the reference taken above; each referenceArticleData in these tests is paired
    // with one such call.
    article->unreferenceArticleData();
}

TEST_F(VTLFlowLayoutArticleTest, TheUsersOrderIsWrittenWithTheArticleData)
{
    const auto a = place(0, QRectF(0, 0, 50, 50));
    const auto b = place(0, QRectF(0, 100, 50, 50));
    const QString file = workingCopyFile(project, QStringLiteral("article-data/%1/article-data.json").arg(article->identifier()));
    {
        // The block ends the life of data and config, so neither pointer keeps the old objects
        // alive when the article data is asked for again.
        const auto data = article->referenceArticleData();
        ASSERT_TRUE(data);
        const auto config = std::dynamic_pointer_cast<Config>(data->flowLayoutArticleConfiguration());
        ASSERT_TRUE(config);
        EXPECT_EQ(config->document(), project);
        // Gives a the place 0 and b the place 1. The move and the hidden flag below then make a
        // state that differs from the default order.
        config->initializeWithArticle(*article);
        ASSERT_TRUE(VTLFlowLayoutMoveBox(*config, b->identifier(), 0));
        ASSERT_TRUE(VTLFlowLayoutSetBoxHidden(*config, true, a->identifier()));
        // Giving back the reference is the last thing done before the file is expected to exist;
        // the test makes no call of its own to save it.
        article->unreferenceArticleData();
    }
    ASSERT_TRUE(QFile::exists(file));
    const auto reloaded = article->referenceArticleData();
    ASSERT_TRUE(reloaded);
    const auto config = std::dynamic_pointer_cast<Config>(reloaded->flowLayoutArticleConfiguration());
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->initialized());
    // The default order would be a, b. Finding b first shows that the stored order was taken and
    // not derived again from the pages.
    EXPECT_EQ(config->boxesByPositionIndex()->dict(), positions({{0, b}, {1, a}}));
    EXPECT_TRUE(config->boxIsHiddenForIdentifier(a->identifier()));
    article->unreferenceArticleData();
}

TEST_F(VTLFlowLayoutArticleTest, ConfigurationIsFoundInItsDocumentAndGivesItsParametersTheDocument)
{
    const auto a = place(0, QRectF(0, 0, 50, 50));
    auto config = VTLModelObject::create<Config>();
    // Setting up works before the configuration has a document, so the parameters made here have
    // none either.
    config->initializeWithArticle(*article);
    const auto parameters = config->parametersForBoxIdentifier(a->identifier());
    ASSERT_TRUE(parameters);
    EXPECT_FALSE(parameters->hasDocument());
    // The configuration hands the document on to parameters it already holds, and from then on the
    // document's model manager finds it by its identifier.
    config->setDocument(project);
    EXPECT_EQ(parameters->document(), project);
    EXPECT_EQ(project->modelManager()->objectWithIdentifier(config->identifier()), config);
}

} // namespace
