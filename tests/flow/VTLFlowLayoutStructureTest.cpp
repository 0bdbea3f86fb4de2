// The flow structure outline without a flow editor: the rows a configuration gives (the walk
// bounded by its entries), their titles and pictures, the drag's data, and the holds the outline
// takes on its article's pages.
#include "VTLFlowArticleTestSupport.h"

#include "content/VTLContentPageThumbnailRenderer.h"
#include "platform/VTLDispatchQueue.h"
#include "content/VTLContentImageTestSupport.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLVideoURLs.h"
#include "flow/VTLFlowLayoutStructureTableCellView.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowNavigationViewController.h"
#include "flow/VTLFlowLayoutStructureLink.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "model/VTLInspectorKeys.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QTreeView>
#include <QElapsedTimer>

namespace {

using namespace VTLFlowTest;

// A row as text: "M <text>" for a main text, "B <box>" for a box, "B <box> < <text>" for a box
// inside a main text.
QStringList describeRows(const VTLFlowLayoutStructureViewController& outline)
{
    // Strings come out in the order of elementNodes(), which is the row order, so a whole outline
    // compares as one list. A box outside a main text gets no " < " part, which lets the
    // expectations tell a child from a box that merely follows the text.
    QStringList rows;
    for (const auto& node : outline.elementNodes())
        rows << (node->isBox() ? QStringLiteral("B ") + node->boxIdentifier + (node->isChild() ? QStringLiteral(" < ") + node->mainTextAssetIdentifier : QString())
                               : QStringLiteral("M ") + node->mainTextAssetIdentifier);
    return rows;
}

// The helpers hand the outline a configuration written out by the test, so identifiers such as
// "m1" or "b4" need not belong to anything in the article. Tests that look at titles, pictures or
// page holds place real boxes first.
class VTLFlowLayoutStructureTest : public ArticleFixture<2>
{
protected:
    // `mains` lists the main texts in flow order, `counts` gives the paragraphs of each by
    // identifier, and `boxes` maps a position, written as a decimal string, to a box identifier.
    // Paragraphs and boxes share one numbering: a box at "1" pushes the second paragraph to place
    // 2.
    VTLFlowLayoutArticleConfiguration::Ptr configuration(const QStringList& mains, const QVariantMap& counts, const QVariantMap& boxes)
    {
        auto config = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
        config->setDocument(project);
        config->setMainTextAssets(mains);
        config->setParagraphsPerMainTextAsset(counts);
        config->setBoxesByPositionIndex(boxes);
        return config;
    }
    // The rows are read from what was set before, so reloadData() comes last.
    void show(VTLFlowLayoutStructureViewController& outline, const VTLFlowLayoutArticleConfiguration::Ptr& config)
    {
        outline.setArticle(article);
        outline.setLayoutConfiguration(config);
        outline.reloadData();
    }
    // The leading line feed is part of the stored text, yet a title made from it is expected to
    // start with the first visible character.
    std::shared_ptr<VTLTextAsset> textAsset(const QString& text)
    {
        auto asset = VTLModelObject::create<VTLTextAsset>();
        asset->setTextContent(QLatin1Char('\n') + text);
        library.addAsset(asset);
        return asset;
    }
};

// A box is a child only while paragraphs of the same main text follow it. With m1 holding two
// paragraphs and a box at 1, the paragraphs take 0 and 2 and the box lies between them; with one
// paragraph at 0, the box at 1 is past the end and stands on its own. An empty main text takes no
// place: after b0 at 0, m0 starts and ends at 1, ahead of m1's paragraphs at 1 and 2.
TEST_F(VTLFlowLayoutStructureTest, RowsFollowTheFlowOrderWithBoxesInsideAMainTextAsItsChildren)
{
    const struct
    {
        const char* name;
        QStringList mains;
        QVariantMap counts, boxes;
        QStringList rows;
    } cases[] = {
        // Places 0, 2, 3 are m1's, 5 is m2's; the box at 4 stands after m1's last paragraph.
        {"two main texts", {"m1", "m2"}, {{"m1", 3}, {"m2", 1}}, {{"1", "b1"}, {"4", "b4"}}, {"M m1", "B b1 < m1", "B b4", "M m2"}},
        {"no boxes", {"m1", "m2"}, {{"m1", 2}, {"m2", 5}}, {}, {"M m1", "M m2"}},
        {"no main texts", {}, {}, {{"0", "b0"}, {"2", "b2"}}, {"B b0", "B b2"}},
        {"a box before the first paragraph", {"m1"}, {{"m1", 2}}, {{"0", "b0"}}, {"B b0", "M m1"}},
        // A main text without paragraphs still shows, where its range starts.
        {"no paragraphs", {"m0", "m1"}, {{"m0", 0}, {"m1", 2}}, {{"0", "b0"}}, {"B b0", "M m0", "M m1"}},
        {"no paragraphs, last", {"m1", "m0"}, {{"m1", 1}}, {{"1", "b1"}}, {"M m1", "B b1", "M m0"}},
        // The walk is bounded by the entries: a far position costs nothing.
        {"a far position", {"m1"}, {{"m1", 2}}, {{"1", "b1"}, {"999999999999999", "far"}}, {"M m1", "B b1 < m1", "B far"}},
    };
    for (const auto& c : cases) {
        VTLFlowLayoutStructureViewController outline;
        // Each case gets two seconds, which stepping through every place up to 999999999999999
        // could not meet.
        QElapsedTimer clock;
        clock.start();
        show(outline, configuration(c.mains, c.counts, c.boxes));
        EXPECT_LT(clock.elapsed(), 2000) << c.name;
        EXPECT_EQ(describeRows(outline), c.rows) << c.name;
        EXPECT_EQ(outline.rowCount(), c.rows.size()) << c.name;
    }
    // Without a configuration (or an article) the rows stay as they are.
    VTLFlowLayoutStructureViewController outline;
    // One row is loaded first, since an outline that had none would look the same whether the
    // reload kept its rows or cleared them.
    show(outline, configuration({"m1"}, {{"m1", 1}}, {}));
    outline.setLayoutConfiguration(nullptr);
    outline.reloadData();
    EXPECT_EQ(describeRows(outline), QStringList{"M m1"});
}

TEST_F(VTLFlowLayoutStructureTest, RowsShowTitlesAndPicturesOfTheirElements)
{
    const auto longText = textAsset(QStringLiteral("A headline that is much longer than thirty characters"));
    const auto text = textBox(0, QRectF(0, 0, 200, 100), VTLTextTest::TextAsset(), VTLMakeRange(0, 0));
    text->assignAssetNoChainPropagation(longText);
    const auto shape = place<VTLContentShapeBox>(0, QRectF(0, 200, 104, 52));
    const auto youtube = place<VTLContentWidgetBox>(0, QRectF(0, 300, 160, 90));
    // Both widget boxes are of one class, so their different titles can only come from this type
    // value.
    youtube->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeYoutube));
    const auto vimeo = place<VTLContentWidgetBox>(1, QRectF(0, 0, 160, 90));
    vimeo->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeVimeo));
    const auto picture = place(1, QRectF(0, 200, 300, 100));
    // The right half of the box's picture shows.
    picture->setViewport(QRectF(0.5, 0, 0.5, 1));
    const auto image = VTLModelObject::create<VTLContentTest::PictureAsset>();
    library.addAsset(image);
    picture->assignAsset(image);
    ASSERT_EQ(picture->imageAsset(), image);
    // There are no main texts, so the keys "0" to "5" make each box's row number equal its
    // position. The last identifier names no element of the article but must still give a row.
    QVariantMap boxes;
    int position = 0;
    for (const QString& identifier : {text->identifier(), shape->identifier(), youtube->identifier(), vimeo->identifier(),
                                      picture->identifier(), QStringLiteral("missing")})
        boxes.insert(QString::number(position++), identifier);

    VTLFlowLayoutStructureViewController outline;
    // A picture twice as wide as high, red on the left, blue on the right.
    QImage source(200, 100, QImage::Format_ARGB32);
    // Columns 0 to 99 stay red and 100 to 199 turn blue, so any red in the cut picture shows that
    // the viewport was ignored or misplaced.
    source.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            source.setPixelColor(x, y, Qt::blue);
    int asked = 0;
    // `done` is called before the source returns, so the pictures can be checked right after
    // show() without waiting.
    outline.setThumbnailSource([&](const VTLModelObjectPtr&, std::function<void(const QImage&)> done) {
        ++asked;
        done(source);
    });
    show(outline, configuration({}, {}, boxes));
    ASSERT_EQ(outline.rowCount(), 6);
    const auto title = [&](int row) { return outline.data(outline.index(row)).toString(); };
    const auto& nodes = outline.elementNodes();
    // The title is cut to 30 characters in all: 29 of the text and the ellipsis. The line feed
    // that textAsset() puts in front neither shows nor counts.
    EXPECT_EQ(title(0), QStringLiteral("A headline that is much longe") + QChar(0x2026));
    EXPECT_EQ(title(1), VTLContentShapeTypeHumanReadableNameFromType(shape->shapeType()));
    EXPECT_EQ(title(2), QStringLiteral("YouTube Video"));
    EXPECT_EQ(title(3), QStringLiteral("Vimeo Video"));
    EXPECT_EQ(title(4), QStringLiteral("Image"));
    // A box whose element is missing: no class, no picture, the main text's name.
    EXPECT_EQ(title(5), QStringLiteral("Main Text"));
    EXPECT_TRUE(nodes[5]->boxClassName.isEmpty());
    EXPECT_TRUE(nodes[5]->image.isNull());
    EXPECT_EQ(nodes[4]->boxClassName, QStringLiteral("VTLContentImageBox"));

    // Pictures: 52 points square; the image box's cut to its viewport.
    for (const int row : {1, 4}) {
        // Sizes are compared in points, so the result holds on any screen: at a device pixel ratio
        // of 2, a picture 104 pixels wide gives 52.
        const QImage& image = nodes[row]->image;
        ASSERT_FALSE(image.isNull()) << row;
        EXPECT_EQ((QSizeF(image.size()) / image.devicePixelRatio()).toSize(), QSize(52, 52)) << row;
    }
    EXPECT_GE(asked, 1);
    const QImage& cut = nodes[4]->image;
    // Two opposite corners are sampled, a little inside the edges. The right half of the 200 × 100
    // source is a 100 × 100 square, so it fills the picture with blue from corner to corner.
    EXPECT_EQ(cut.pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_EQ(cut.pixelColor(cut.width() - 3, cut.height() - 3), QColor(Qt::blue));
    EXPECT_FALSE(nodes[0]->image.isNull());  // the text icon

    // A drag carries only box identifiers, in row order; main texts alone carry nothing.
    show(outline, configuration({"m1"}, {{"m1", 2}}, {{"1", text->identifier()}, {"3", shape->identifier()}}));
    // m1's paragraphs take 0 and 2, so the text box at 1 is its child, and the shape at 3 comes
    // after the last paragraph.
    ASSERT_EQ(describeRows(outline), (QStringList{"M m1", "B " + text->identifier() + " < m1", "B " + shape->identifier()}));
    // The rows are passed as 2, 0, 1 on purpose: the result must be sorted by row and leave out
    // the main text in row 0. The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(outline.mimeData({outline.index(2), outline.index(0), outline.index(1)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(VTLFlowEditingDraggedIdentifiersFromMimeData(data.get()), (QStringList{text->identifier(), shape->identifier()}));
    // Null rather than an empty object matters here, because Qt's item views start no drag when
    // the model returns no data.
    EXPECT_EQ(std::unique_ptr<QMimeData>(outline.mimeData({outline.index(0)})), nullptr);
    // Main-text rows can't be selected, dragged or dropped onto.
    EXPECT_EQ(outline.flags(outline.index(0)), Qt::ItemIsEnabled);
    EXPECT_TRUE(outline.flags(outline.index(1)) & Qt::ItemIsSelectable);
}

TEST(VTLFlowStructureCells, ChildrenAreIndentedMainTextsKeepRoomForTheirMarkAndTheButtonFollowsTheHiddenFlag)
{
    using Cell = VTLFlowLayoutStructureTableCellView;
    const QRect row(0, 0, 260, Cell::kRowHeight);
    VTLFlowLayoutStructureNode outside, child, mainText;
    // Which identifiers are filled in decides the kind of node: a box alone stands outside, a box
    // with a main text is its child, and a main text alone is the main text's own row.
    outside.boxIdentifier = child.boxIdentifier = QStringLiteral("box");
    child.mainTextAssetIdentifier = mainText.mainTextAssetIdentifier = QStringLiteral("text");
    EXPECT_EQ(Cell::typeImageRect(row, child).left() - Cell::typeImageRect(row, outside).left(), Cell::kSpacing + Cell::kChildMarkWidth);
    EXPECT_EQ(Cell::titleRect(row, child).left() - Cell::titleRect(row, outside).left(), Cell::kSpacing + Cell::kChildMarkWidth);
    EXPECT_LT(Cell::titleRect(row, mainText).right(), Cell::titleRect(row, outside).right());
    // Together with the next check this fixes the order from left to right without overlap: title,
    // colour, then the show/hide button.
    EXPECT_LT(Cell::titleRect(row, outside).right(), Cell::colorRect(row).left());
    EXPECT_LT(Cell::colorRect(row).right(), Cell::showHideButtonRect(row).left());
    // Kind names by the exact class; a subclass shows none.
    VTLFlowLayoutStructureNode caption = outside;
    caption.boxClassName = QStringLiteral("VTLContentCaptionTextBox");
    EXPECT_TRUE(Cell::titleForNode(caption).isEmpty());
    caption.boxClassName = QStringLiteral("VTLContentSlideShowBox");
    EXPECT_EQ(Cell::titleForNode(caption), QStringLiteral("Slideshow"));
    EXPECT_EQ(Cell::titleForNode(mainText), QStringLiteral("Main Text"));
    EXPECT_NE(Cell::showHideImage(true), Cell::showHideImage(false));
    EXPECT_NE(Cell::showHideToolTip(true), Cell::showHideToolTip(false));
    EXPECT_EQ(Cell::tagToolTip(outside), QStringLiteral("No tag set"));
}

// A hold is one count in a page's contentElementsReferenceCount(). The outline takes one on each
// page of its article and must return exactly those, both when the article is replaced and when
// the outline is destroyed.
TEST_F(VTLFlowLayoutStructureTest, TheOutlineGivesBackItsHoldsOnThePagesWhenTheArticleChangesAndWhenItGoes)
{
    // The header shows the article's title as it stands, markup included.
    article->setValue(QStringLiteral("title"), QStringLiteral("<b>Bold</b> & <img src=x>"));
    {
        VTLFlowLayoutStructureViewController outline;
        outline.setArticle(article);
        // The format needs its own check: QLabel's text() returns the string as it was set, even
        // when the label would draw it as rich text.
        EXPECT_EQ(outline.headerView()->textFormat(), Qt::PlainText);
        EXPECT_EQ(outline.headerView()->text(), article->title());
    }
    place(0, QRectF(0, 0, 100, 100));
    // The counts are compared with this baseline, not with zero, so holds that others already have
    // on the pages do not matter.
    const int before[2] = {pages[0]->contentElementsReferenceCount(), pages[1]->contentElementsReferenceCount()};
    {
        VTLFlowLayoutStructureViewController outline;
        outline.setArticle(article);
        EXPECT_EQ(pages[0]->contentElementsReferenceCount(), before[0] + 1);
        EXPECT_EQ(pages[1]->contentElementsReferenceCount(), before[1] + 1);
        EXPECT_EQ(outline.articleContentElements().size(), 1);
        // Reading again keeps exactly one hold.
        outline.reloadArticleData();
        // If a reading kept the hold of the one before, the count would now be three above the
        // baseline: one from setArticle() and two from the readings.
        outline.reloadArticleData();
        EXPECT_EQ(pages[0]->contentElementsReferenceCount(), before[0] + 1);
        // A page added since the read: the hold goes back to the pages that were read.
        article->appendChild(VTLModelObject::create<VTLPage>());
        // The added page was not held by the outline. Releasing by the article's present list of
        // pages would take a count from it that the outline had not added.
        outline.setArticle(nullptr);
        EXPECT_EQ(pages[0]->contentElementsReferenceCount(), before[0]);
        EXPECT_EQ(pages[1]->contentElementsReferenceCount(), before[1]);
        // Set once more so that the end of the block has holds to give back; the checks after it
        // cover destruction.
        outline.setArticle(article);
        EXPECT_EQ(pages[1]->contentElementsReferenceCount(), before[1] + 1);
    }
    EXPECT_EQ(pages[0]->contentElementsReferenceCount(), before[0]);
    EXPECT_EQ(pages[1]->contentElementsReferenceCount(), before[1]);
}

TEST_F(VTLFlowLayoutStructureTest, ADropAfterALastMainTextGoesBehindItsLastParagraph)
{
    VTLFlowLayoutStructureViewController outline;
    // b0 is at 0 and m1's paragraphs are at 1 and 2.
    show(outline, configuration({"m1"}, {{"m1", 2}}, {{"0", "b0"}}));
    ASSERT_EQ(describeRows(outline), (QStringList{"B b0", "M m1"}));
    QMimeData data;
    data.setData(outline.mimeTypes().first(), R"(["b0"])");
    // Row 2 under the root is the place behind the last row. Taking b0 out moves m1's paragraphs
    // to 0 and 1, so b0 lands at 2.
    EXPECT_TRUE(outline.dropMimeData(&data, Qt::MoveAction, 2, 0, QModelIndex()));
    EXPECT_EQ(describeRows(outline), (QStringList{"M m1", "B b0"}));
    EXPECT_EQ(outline.layoutConfiguration()->boxPositionForIdentifier("b0"), 2u);
    // Copies and hostile data are refused.
    EXPECT_FALSE(outline.canDropMimeData(&data, Qt::CopyAction, 0, 0, QModelIndex()));
    // The copy above was refused with a valid list still in place, so the action alone decided it.
    // Here the action is right and the content is not: 2 << 20 gives 2,097,152 opening brackets
    // that are never closed.
    data.setData(outline.mimeTypes().first(), QByteArray(2 << 20, '['));
    EXPECT_FALSE(outline.canDropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
}

TEST_F(VTLFlowLayoutStructureTest, TheNavigationPaneStopsItsDividerAtWholePointsAndReadsTheOutlineAgainWhenShown)
{
    // Page pictures from a stand-in renderer, answering on the main thread as the real one does.
    struct Covers : VTLContentPageThumbnailRenderer
    {
        // The picture is delivered through the main queue after this call has returned, so the
        // block holds its own copies of the callback, picture and object. It does not touch the
        // renderer itself.
        void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap&, double,
                                     const QString& collation, FinishBlock finish) override
        {
            asked << identifier + QLatin1Char(' ') + collation;
            QImage picture(30, 40, QImage::Format_ARGB32);
            picture.fill(Qt::green);
            VTLDispatchQueue::main().async([finish, picture, object] { finish(object ? picture : QImage()); });
        }
        QStringList asked;
    } covers;
    VTLContentSetPageThumbnailRendererLookup([&](const VTLModelDocumentContextPtr&) -> VTLContentPageThumbnailRenderer* { return &covers; });
    // A shared_ptr runs its deleter even when it holds null, so the lookup is removed at the end
    // of the test, also when an ASSERT leaves early. Declared after `covers`, it goes first, and
    // no lookup is left pointing to a destroyed renderer.
    const std::shared_ptr<void> removeCovers(nullptr, [](void*) { VTLContentSetPageThumbnailRendererLookup({}); });
    VTLFlowNavigationViewController pane(project);
    QSplitter* split = pane.splitView();
    // The splitter needs a size and a layout before its handle has a position to drag from.
    split->resize(300, 600);
    split->show();
    const struct
    {
        double to;
        int expected;
    } drags[] = {{120.4, 120}, {120.5, 121}, {200.0, 200}};
    QSplitterHandle* handle = split->handle(1);
    for (const auto& drag : drags) {
        // The handle's own coordinates: it starts where the first pane ends.
        const double from = handle->y();
        // Pressing at y 0 of the handle leaves no offset between the pointer and the handle's top,
        // so the local y of the move is exactly the distance to travel.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 0), QPointF(5, from), QPointF(5, from), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &press);
        // Each drag starts where the last one stopped: from 120 the second moves by 0.5 and must
        // end at 121, and from there the third moves by 79 to 200.
        const QPointF local(5, drag.to - from);
        QMouseEvent move(QEvent::MouseMove, local, local + QPointF(0, from), local + QPointF(0, from), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local, local + QPointF(0, from), local + QPointF(0, from), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(handle, &release);
        EXPECT_EQ(split->sizes().value(0), drag.expected) << drag.to;
    }
    // The rounding is also checked directly, so a failure in the drags alone points to the mouse
    // handling or its connection to this function.
    EXPECT_EQ(VTLFlowNavigationViewController::constrainSplitPosition(120.4), 120);
    EXPECT_EQ(VTLFlowNavigationViewController::constrainSplitPosition(120.5), 121);

    // Shown again: the list is read, then the outline's elements (a box placed meanwhile shows up).
    VTLFlowLayoutStructureViewController& outline = pane.layoutStructureController();
    // The outline reads the article while it has no boxes. The box placed below can therefore
    // appear only if prepareForBeingShown() reads the elements again.
    outline.setArticle(article);
    EXPECT_TRUE(outline.articleContentElements().isEmpty());
    const auto box = place(0, QRectF(0, 0, 50, 50));
    pane.prepareForBeingShown();
    EXPECT_TRUE(outline.articleContentElements().contains(box->identifier()));
    EXPECT_EQ(pane.articleSelectionController().articles().value(0), article);
    // The article's row shows its first page.
    auto* list = qobject_cast<QListWidget*>(pane.articleSelectionController().view());
    ASSERT_TRUE(list && list->count() >= 1);
    // The icon arrives later through the main queue, so the event loop has to run before it can be
    // seen.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !list->item(0)->icon().isNull(); }, 20000));
    EXPECT_TRUE(covers.asked.contains(pages[0]->identifier() + " articleCoverView." + pages[0]->identifier())) << covers.asked.join("; ").toStdString();
    // Nothing chosen in the list keeps the outline on its article.
    pane.ensureSelectedObjectRepresentsModel(project->selectedStructureRoot());
    EXPECT_EQ(outline.article(), article);
}

TEST_F(VTLFlowLayoutStructureTest, FlowModesPanesShowTheShownArticlesRowsAndTheOutlineLeavesNoHoldBehind)
{
    const auto main = mainText({"One paragraph.", "Another one."});
    // The range covers the whole text, so both paragraphs are laid out in this one box.
    textBox(0, QRectF(40, 300, 400, 300), main, VTLMakeRange(0, main->textContent().size()));
    const auto box = place(1, QRectF(40, 40, 200, 100));
    const int before[2] = {pages[0]->contentElementsReferenceCount(), pages[1]->contentElementsReferenceCount()};
    {
        // The outline belongs to `left`, which is declared first and so destroyed last. The counts
        // after the block therefore include its release of the pages.
        VTLFlowNavigationViewController left(project);
        VTLFlowContentPane centre(project);
        VTLFlowLinkStructureOutlineWithContentPane(left.layoutStructureController(), centre);
        centre.view()->resize(900, 700);
        centre.view()->show();
        bool shown = false;
        // The second page is passed, but the article it belongs to is expected, including the main
        // text placed on the first page.
        centre.showArticleForModel(pages[1], [&] { shown = true; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return shown; }, 20000));
        VTLFlowLayoutStructureViewController& outline = left.layoutStructureController();
        EXPECT_EQ(outline.article(), article);
        // The two must share one configuration object, not equal copies, so that the outline and
        // the content pane work on the same order.
        EXPECT_EQ(outline.layoutConfiguration(), centre.configuration());
        // The text box that carries the main text gets no row of its own; the "M" row stands for
        // it.
        EXPECT_EQ(describeRows(outline), (QStringList{"M " + main->identifier(), "B " + box->identifier()}));
        // Leaving flow mode keeps the outline on its article until the pane goes.
        centre.clear();
        EXPECT_EQ(outline.article(), article);
        // One above the baseline is the outline's own hold; a hold still kept by the cleared
        // content pane would make it two.
        EXPECT_EQ(pages[1]->contentElementsReferenceCount(), before[1] + 1);
    }
    EXPECT_EQ(pages[0]->contentElementsReferenceCount(), before[0]);
    EXPECT_EQ(pages[1]->contentElementsReferenceCount(), before[1]);
}

} // namespace
