// Choosing tags: the drawing rules of tag popup buttons and badges, and the tag strip of asset
// grid items.
#include "assets/VTLAssetBoxTagLayer.h"
#include "assets/VTLAsset.h"
#include "assets/VTLAssetServices.h"
#include "VTLAssetTestSupport.h"
#include "assets/VTLAssetsCollectionViewItemTagViewPopoverViewController.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLAssetsCollectionViewItemTagView.h"
#include "assets/VTLTagsPopupButtonCell.h"
#include "content/VTLContentServices.h"
#include "editor/VTLBoxBorderLayer.h"
#include "editor/VTLEditingBoxBordersOverlayLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Checks how a tag is drawn, laid out, chosen and stored, from single functions up to a whole
// project. The first tests call static drawing and layout functions directly; the next drive a
// strip, a chooser and a badge over a tag store in a temporary folder. The last two click widgets
// in a real project and follow the choice from the strip to the asset and from a badge to the
// boxes. They end the event loop iteration before counting undo steps, because that closes the
// step under way.
TEST(VTLTagsPopupButtonCellTest, TitleColourFollowsLuminanceAndSizesWidenBySixteen)
{
    // The switch to black text includes the threshold: 0.6 is black while 0.59 is white. A
    // disabled title keeps that choice and lowers the alpha to qRound(0.35 * 255) = 89.
    struct Case { double luminance; bool disabled; QColor expected; };
    const Case cases[] = {
        {0.6, false, Qt::black},
        {0.59, false, Qt::white},
        {1.0, true, QColor(0, 0, 0, qRound(0.35 * 255))},
        {0.0, true, QColor(255, 255, 255, qRound(0.35 * 255))},
    };
    // The comparison goes through rgba() because QColor's == also compares the colour model and
    // 16-bit components, where an alpha given as 0.35 and one given as 89 differ.
    for (const Case& c : cases)
        EXPECT_EQ(VTLTagsPopupButtonCell::foregroundColorForLuminance(c.luminance, c.disabled).rgba(), c.expected.rgba()) << c.luminance;
    EXPECT_EQ(VTLTagsPopupButtonCell::foregroundColorForTintColor(Qt::white, false), QColor(Qt::black));
    EXPECT_EQ(VTLTagsPopupButtonCell::foregroundColorForTintColor(Qt::black, false), QColor(Qt::white));

    // The expected sizes are measured with the same font at run time, as glyph widths differ
    // between machines. The 16 extra points are 8 on either side, so text in a frame at x 10
    // begins at 18.
    const QFont font = VTLTagsPopupButtonCell::defaultFont();
    const QSizeF text = QFontMetricsF(font).size(Qt::TextSingleLine, QStringLiteral("Teaser 2"));
    EXPECT_EQ(VTLTagsPopupButtonCell::minimumFrameSizeForFont(font, QStringLiteral("Teaser 2")), QSizeF(text.width() + 16, text.height()));
    EXPECT_EQ(VTLTagsPopupButtonCell::textRectForFrame(QRectF(10, 0, 200, 30), font, QStringLiteral("x")).x(), 18.0);

    // A disabled bar is lighter than an enabled one of the same tint.
    QImage enabled(60, 24, QImage::Format_ARGB32), disabled(60, 24, QImage::Format_ARGB32);
    // The last argument is the one difference between the two passes, so a difference in pixels
    // comes from the disabled state. The fill is needed because a new QImage holds undefined
    // pixels, and the painter ends with its pass, before the pixels are read.
    for (auto [image, off] : {std::pair{&enabled, false}, std::pair{&disabled, true}}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        VTLTagsPopupButtonCell::drawBezel(painter, QColor(40, 90, 200), QRectF(0, 0, 60, 24), true, false, false, off);
    }
    EXPECT_GT(qGray(disabled.pixel(20, 8)), qGray(enabled.pixel(20, 8)));
    EXPECT_LT(qGray(enabled.pixel(20, 18)), qGray(enabled.pixel(20, 8))) << "the lower half is darker";
}

TEST(VTLAssetTagStripTest, NamesCarryTheirOrderAndNarrowItemsShortenThenLeaveOut)
{
    VTLAssetsRegister();
    const QFont font = VTLAssetsCollectionViewItemTagView::stripFont();
    // Order 3 is appended to the name, while order 1 and an order that was not set leave it bare:
    // "Interview 3" against "Body" and "Caption long". The invalid colour of "Body" does not keep
    // its name out.
    const auto third = VTLAssetTag::create(QStringLiteral("Interview"), Qt::red);
    third->setOrder(3);
    const auto plain = VTLAssetTag::create(QStringLiteral("Body"), QColor());
    plain->setOrder(1);
    const auto second = VTLAssetTag::create(QStringLiteral("Caption long"), Qt::blue);
    auto texts = [&](double width) {
        QStringList result;
        for (const auto& label : VTLAssetsCollectionViewItemTagView::layoutTags({third, second}, QSizeF(width, 20), font, 1))
            result << label.text;
        return result;
    };
    EXPECT_EQ(texts(1000), (QStringList{"Interview 3", "Caption long"}));
    EXPECT_EQ(VTLAssetsCollectionViewItemTagView::layoutTags({plain}, QSizeF(1000, 20), font, 1).first().text, QStringLiteral("Body"));

    // Narrowing the item: the second tag is shortened with "…", then left out.
    const auto wide = VTLAssetsCollectionViewItemTagView::layoutTags({third, second}, QSizeF(1000, 20), font, 1);
    // The second dot's left edge marks where the second label starts, so a width beyond it is the
    // room that label gets.
    const double firstEnd = wide.at(1).dot.left();
    const double secondWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Caption long"));
    // 60 % of the name's width plus 20 points for the dot and the gap cannot hold the whole name
    // but can hold some letters, which forces the shortened form.
    const QStringList shortened = texts(firstEnd + secondWidth * 0.6 + 20);
    ASSERT_EQ(shortened.size(), 2);
    EXPECT_TRUE(shortened.at(1).endsWith(QChar(0x2026))) << qPrintable(shortened.at(1));
    EXPECT_TRUE(QStringLiteral("Caption long").startsWith(shortened.at(1).chopped(1)));
    // Five points are too few even for a shortened name, so the tag is dropped whole instead of
    // leaving a lone dot.
    EXPECT_EQ(texts(firstEnd + 5), (QStringList{"Interview 3"}));
    for (const auto& label : VTLAssetsCollectionViewItemTagView::layoutTags({third, second}, QSizeF(firstEnd + secondWidth * 0.6 + 20, 20), font, 1))
        EXPECT_LE(label.textFrame.right(), firstEnd + secondWidth * 0.6 + 20);
}

TEST(VTLAssetTagStripTest, AClickAsksForTheChooserOnlyWhenTheHostAllowsAndTheChoiceIsReportedOnClose)
{
    VTLAssetsRegister();
    QTemporaryDir dir;
    VTLTagsManager store(dir.filePath(QStringLiteral("tags.json")));
    VTLAssetsCollectionViewItemTagView strip;
    strip.setTagStore(&store);
    strip.resize(160, 20);
    const auto headline = VTLAssetTag::create(QStringLiteral("<b>A & B</b>"), Qt::green);
    strip.setRepresentedTags({headline});
    bool selected = false;
    // The callback reads `selected` through a reference at the time of the click, so the same
    // click has another outcome once the variable is true.
    strip.setShouldShowTagSelection([&] { return selected; });
    QSignalSpy requests(&strip, &VTLAssetsCollectionViewItemTagView::tagSelectionRequested);
    QSignalSpy updates(&strip, &VTLAssetsCollectionViewItemTagView::representedTagsDidUpdate);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(requests.count(), 0) << "the click that selects the item opens nothing";
    selected = true;
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().first().value<VTLAssetTagPtr>(), headline);

    strip.chooserDidSelectTag(nullptr);
    strip.chooserDidClose();
    ASSERT_EQ(updates.count(), 1);
    EXPECT_TRUE(updates.first().first().value<QList<VTLAssetTagPtr>>().isEmpty());

    // The name's characters are drawn, not markup: the text is wider than "A & B" alone.
    strip.setRepresentedTags({headline});
    const auto labels = VTLAssetsCollectionViewItemTagView::layoutTags({headline}, QSizeF(400, 20), VTLAssetsCollectionViewItemTagView::stripFont(), 1);
    EXPECT_EQ(labels.first().text, headline->name());
    if (qEnvironmentVariableIsSet("VTL_KEEP_TAG_PNG_DIR"))
        strip.grab().save(qEnvironmentVariable("VTL_KEEP_TAG_PNG_DIR") + QStringLiteral("/strip.png"));
}

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and a
// store of default tags, and changes to the store do not reach the next test.
class VTLTagChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLAssetsRegister();
        ASSERT_TRUE(m_dir.isValid());
    }
    QTemporaryDir m_dir;
    // Must stay declared after m_dir, because members are built in order of declaration and the
    // path is taken from the folder.
    VTLTagsManager m_store{m_dir.filePath(QStringLiteral("tags.json"))};
};

// Copies by way of the pasteboard form, which gives a separate object with the same identifier.
// Tests set orders on the copy so that the store's tag keeps its own; a copy of another class
// would give null through the cast.
VTLAssetTagPtr copyOf(const VTLAssetTagPtr& tag)
{
    return std::dynamic_pointer_cast<VTLAssetTag>(tag->copyByPasteboardingIntoContainer(nullptr, nullptr));
}

} // namespace

TEST_F(VTLTagChooserTest, OrdersStartAtOneAndStayWithinTheBoundsOfTagNames)
{
    // Orders 0 and 1 both come out as 1, and the chooser writes the 1 back into the tag. Index 4
    // is "No Tag" and a separator, then position 2 in the store: 2 + 2.
    for (const quint64 order : {0u, 1u}) {
        VTLAssetsCollectionViewItemTagViewPopoverViewController chooser(m_store);
        const auto tag = copyOf(m_store.assetTagCollection()->tags().at(2));
        tag->setOrder(order);
        chooser.setRepresentedObject(tag);
        EXPECT_EQ(chooser.orderCount(), 1u);
        EXPECT_EQ(tag->order(), 1u);
        EXPECT_EQ(chooser.selectedIndex(), 4) << "the third tag of the store";
    }
    VTLAssetsCollectionViewItemTagViewPopoverViewController chooser(m_store);
    const auto tag = copyOf(m_store.assetTagCollection()->tags().first());
    chooser.setRepresentedObject(tag);
    QList<quint64> reported;
    chooser.setDelegate([&](const VTLAssetTagPtr& t, quint64 order) {
        EXPECT_EQ(t, tag);
        reported << order;
    });
    // Typed numbers are brought into 1 to 9999 before they are reported: 2 stays, 0 becomes 1,
    // 2^40 becomes 9999. The last value changes nothing and is reported all the same. The cast
    // before << 40 matters, since a 32-bit int cannot be shifted that far.
    for (const quint64 typed : {quint64(2), quint64(0), quint64(1) << 40, quint64(9999)})
        chooser.setOrderCount(typed);
    EXPECT_EQ(reported, (QList<quint64>{2, 1, 9999, 9999}));
    EXPECT_EQ(tag->order(), 9999u);
}

// The menu here reads: 0 "No Tag", 1 separator, 2 "Gone", 3 separator, 4 "Headline", 5 "Teaser". A
// tag whose identifier the store lacks gets the section in the middle instead of falling back to
// "No Tag".
TEST_F(VTLTagChooserTest, ADeletedTagStaysAsItsOwnEntryAndChoicesAreCopies)
{
    const auto gone = VTLAssetTag::create(QStringLiteral("Gone"), QColor(10, 200, 30));
    VTLAssetsCollectionViewItemTagViewPopoverViewController chooser(m_store);
    chooser.setRepresentedObject(gone);
    EXPECT_EQ(chooser.selectedIndex(), 2);
    EXPECT_EQ(chooser.tagPopupButton()->tintColor(), gone->color());
    EXPECT_EQ(chooser.tagPopupButton()->text(), QStringLiteral("Gone"));

    VTLAssetTagPtr reportedTag;
    quint64 reportedOrder = 0;
    int reports = 0;
    chooser.setDelegate([&](const VTLAssetTagPtr& t, quint64 order) {
        reportedTag = t;
        reportedOrder = order;
        ++reports;
    });
    // The order belongs to the chooser, not to one tag: the 3 set on "Gone" is passed on to the
    // tag chosen next.
    chooser.setOrderCount(3);
    // The store's second tag: after "No Tag", separator, "Gone", separator and the first tag.
    chooser.chooseMenuItemAtIndex(5);
    const auto teaser = m_store.assetTagCollection()->tagForIdentifier(QStringLiteral("teaser"));
    ASSERT_TRUE(reportedTag);
    EXPECT_NE(reportedTag, teaser) << "a copy, never the store's tag";
    EXPECT_EQ(reportedTag->identifier(), QStringLiteral("teaser"));
    EXPECT_EQ(reportedOrder, 3u);
    // Still 5, so "Gone" keeps its entry after another tag is chosen; without it "Teaser" would
    // stand at 3.
    EXPECT_EQ(chooser.selectedIndex(), 1 + 4);
    chooser.setOrderCount(7);
    EXPECT_EQ(reportedTag->order(), 7u);
    EXPECT_EQ(teaser->order(), 1u);
    EXPECT_EQ(chooser.tagPopupButton()->tintColor(), teaser->color());

    // While the menu is open the button is neutral; closed, it takes the tag's colour again.
    emit chooser.tagMenu()->aboutToShow();
    EXPECT_EQ(chooser.tagPopupButton()->tintColor(), QColor::fromRgbF(0.9, 0.9, 0.9));
    // The menu is not really shown, so its two events are supplied by hand: opening is the
    // aboutToShow signal, closing a notification with the menu as its object.
    VTLNotificationCenter::defaultCenter().post(kVTLTagManagerPopupMenuDidCloseNotification, chooser.tagMenu());
    EXPECT_EQ(chooser.tagPopupButton()->tintColor(), teaser->color());

    if (qEnvironmentVariableIsSet("VTL_KEEP_TAG_PNG_DIR"))
        chooser.grab().save(qEnvironmentVariable("VTL_KEEP_TAG_PNG_DIR") + QStringLiteral("/chooser.png"));

    // "No Tag" reports nothing with the current order.
    chooser.chooseMenuItemAtIndex(0);
    EXPECT_EQ(reportedTag, nullptr);
    EXPECT_EQ(reportedOrder, 7u);
    EXPECT_EQ(chooser.selectedIndex(), 0);
}

// The width decides the form: 200 gives the bar with the name, 30 a dot with the number, 15
// nothing. The badge holds a copy of the tag, so the colour change below must reach it through the
// identifier.
TEST_F(VTLTagChooserTest, BadgesShowBarDotOrNothingAndFollowTheStoresColour)
{
    auto badge = std::make_shared<VTLAssetBoxTagLayer>();
    auto host = std::make_shared<VTLLayer>();
    host->addSublayer(badge);
    const auto teaser = copyOf(m_store.assetTagCollection()->tagForIdentifier(QStringLiteral("teaser")));
    badge->setTag(teaser);
    badge->setTagOrder(1);
    badge->setBounds(QRectF(0, 0, 200, 20));
    EXPECT_EQ(badge->form(), VTLAssetBoxTagLayer::Form::Bar);
    EXPECT_EQ(badge->title(), QStringLiteral("Teaser"));
    badge->setTagOrder(2);
    EXPECT_EQ(badge->title(), QStringLiteral("Teaser 2"));
    const QRectF bar = badge->visibleBounds();
    EXPECT_DOUBLE_EQ(bar.right(), 200.0);
    EXPECT_FALSE(badge->containsPoint(QPointF(bar.left() - 4, 10))) << "a point beside the badge";
    EXPECT_TRUE(badge->containsPoint(bar.center()));

    if (qEnvironmentVariableIsSet("VTL_KEEP_TAG_PNG_DIR")) {
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, 20);
        painter.scale(1, -1);  // the layer's space grows upwards
        badge->drawInContext(painter);
        painter.end();
        image.save(qEnvironmentVariable("VTL_KEEP_TAG_PNG_DIR") + QStringLiteral("/badge.png"));
    }
    badge->setBounds(QRectF(0, 0, 30, 20));
    EXPECT_EQ(badge->form(), VTLAssetBoxTagLayer::Form::Dot);
    EXPECT_EQ(badge->dotText(), QStringLiteral("2"));
    // The dot shows a number even where the bar shows none, and order 0 is shown as 1.
    badge->setTagOrder(0);
    EXPECT_EQ(badge->dotText(), QStringLiteral("1"));
    badge->setBounds(QRectF(0, 0, 15, 20));
    EXPECT_EQ(badge->form(), VTLAssetBoxTagLayer::Form::None);
    EXPECT_FALSE(badge->containsPoint(QPointF(7, 10)));

    // A colour changed in the store recolours every badge of that identifier.
    m_store.assetTagCollection()->tagForIdentifier(QStringLiteral("teaser"))->setColor(Qt::darkRed);
    EXPECT_EQ(badge->tagColor(), QColor(Qt::darkRed));
    m_store.assetTagCollection()->tagForIdentifier(QStringLiteral("body"))->setColor(Qt::yellow);
    EXPECT_EQ(badge->tagColor(), QColor(Qt::darkRed));

    // Without a tag: the placeholder in the oblique face on white 0.85.
    badge->setTag(nullptr);
    badge->setBounds(QRectF(0, 0, 200, 20));
    EXPECT_TRUE(badge->currentFont().italic());
    EXPECT_EQ(badge->currentColor(), QColor::fromRgbF(0.85, 0.85, 0.85));
    EXPECT_EQ(badge->title(), QStringLiteral("No Tag"));
    EXPECT_EQ(badge->dotText(), QString());
}

namespace {
class VTLAssetTagStripProjectTest : public VTLAssetTest::AssetProjectFixture
{
};
} // namespace

TEST_F(VTLAssetTagStripProjectTest, TheChosenTagIsStoredOnTheAssetWhenTheChooserClosesAsOneUndoStep)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const VTLTextAssetPtr asset = addText(project, QStringLiteral("Tagged"));
    // Closes the step that added the text before the history is emptied, so the count of 1 below
    // is the tag's step alone.
    VTLContentTest::endEventLoopIteration();
    project->changeStream()->removeAllActions();

    QTemporaryDir dir;
    VTLTagsManager store(dir.filePath(QStringLiteral("tags.json")));
    VTLAssetsCollectionViewItemTagView strip;
    strip.setTagStore(&store);
    strip.resize(160, 20);
    QList<VTLAssetTagPtr> applied;
    // The strip reports the choice but does not write to the asset; this listener does, and
    // records the undo.
    QObject::connect(&strip, &VTLAssetsCollectionViewItemTagView::representedTagsDidUpdate, &strip,
                     [&](const QList<VTLAssetTagPtr>& tags) { applied = tags; VTLAssetSetTagsRecordingUndo(asset, tags); });
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 10));
    auto* chooser = qobject_cast<VTLAssetsCollectionViewItemTagViewPopoverViewController*>(strip.tagChooser());
    ASSERT_NE(chooser, nullptr);
    chooser->chooseMenuItemAtIndex(2);  // "Headline"
    EXPECT_TRUE(VTLAssetTagsOfAsset(*asset).isEmpty()) << "the asset changes only when the chooser closes";
    chooser->close();
    ASSERT_EQ(applied.size(), 1);
    const QList<VTLAssetTagPtr> stored = VTLAssetTagsOfAsset(*asset);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->identifier(), QStringLiteral("headline"));
    EXPECT_NE(stored.first(), store.assetTagCollection()->tagForIdentifier(QStringLiteral("headline")));

    VTLContentTest::endEventLoopIteration();
    ASSERT_EQ(project->changeStream()->undoCount(), 1);
    project->changeStream()->undo();
    EXPECT_TRUE(VTLAssetTagsOfAsset(*asset).isEmpty());
    controller.closeDocument(project);
}

// The badge's chooser writes the box's tag as one step of the box's own project: Undo takes it back
// from the box and every box of its chain.
TEST_F(VTLAssetTagStripProjectTest, ABoxTaggedThroughItsBadgeIsOneUndoStepThatTakesTheChainsTagBack)
{
    QTemporaryDir dir;
    VTLTagsManager store(dir.filePath(QStringLiteral("tags.json")));
    // The services are global to the program, so the old ones are kept and put back. The new ones
    // capture the local store by reference.
    const VTLContentServices services = VTLContentGetServices();
    VTLContentServices withStore = services;
    withStore.tagStore = [&store]() -> VTLContentTagStore* { return &store; };
    VTLContentSetServices(withStore);
    VTLBoxTagPopoverClient* client = nullptr;
    VTLEditingBoxBordersOverlayLayer::setTagPopoverPresenter(
        [&client](VTLBoxTagPopoverClient* c, const VTLKeyValueObjectPtr&, unsigned, QWidget*, const QRectF&) { client = c; });
    // Runs also when an ASSERT leaves the test early. Being declared after `store` and `client`,
    // it resets the globals before those two are destroyed.
    const auto restore = qScopeGuard([&] {
        VTLEditingBoxBordersOverlayLayer::setTagPopoverPresenter(nullptr);
        VTLContentSetServices(services);
    });

    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const VTLPage::Ptr page = pageAt(project, 0);
    const auto boxes = textBoxesOf(page);
    ASSERT_EQ(boxes.size(), 3);
    QWidget window;
    window.resize(1024, 768);
    auto* view = new VTLWebkitEditingUIOverlayView(QRect(0, 0, 1024, 768), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->setContentRect(QRectF(0, 0, 1024, 768));
    // The acquire is paired with the unref below. The view gets a raw pointer, so the view is
    // deleted at the end before the project closes.
    const auto manager = page->acquireContentElementsManager();
    view->setContentElementsManager(manager.get());
    page->unrefContentElementsManager();
    const auto overlay = std::dynamic_pointer_cast<VTLEditingBoxBordersOverlayLayer>(
        view->pageOverlayLayerForClass(QStringLiteral("VTLEditingBoxBordersOverlayLayer")));
    ASSERT_TRUE(overlay);
    overlay->setVisible(true);
    VTLContentTest::endEventLoopIteration();
    project->changeStream()->removeAllActions();

    // The click point is computed from the badge's visible bounds, which have to be laid out
    // first. The conversion also turns the layer's upward axis into the widget's downward one.
    view->hostingLayer()->layoutIfNeeded();
    const auto badge = overlay->borderLayerForIdentifier(boxes.first()->identifier())->tagLayer();
    badge->layoutIfNeeded();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->convertRectFromLayer(badge->visibleBounds(), badge.get()).center().toPoint());
    ASSERT_TRUE(client) << "the badge opened no chooser";
    const auto teaser = std::dynamic_pointer_cast<VTLAssetTag>(
        store.assetTagCollection()->tagForIdentifier(QStringLiteral("teaser"))->copyByPasteboardingIntoContainer(nullptr, nullptr));
    ASSERT_TRUE(teaser);
    client->tagPopoverDidUpdateSelectedTag(teaser, 2);
    client->tagPopoverDidClose();
    for (const auto& box : boxes)
        EXPECT_EQ(box->value(kVTLContentElementAssetTagIdentifierKey).toString(), QStringLiteral("teaser"));

    VTLContentTest::endEventLoopIteration();
    ASSERT_EQ(project->changeStream()->undoCount(), 1);
    EXPECT_TRUE(project->isDocumentEdited());
    project->changeStream()->undo();
    for (const auto& box : boxes) {
        EXPECT_FALSE(box->elementTag()) << qPrintable(box->identifier());
        EXPECT_TRUE(box->value(kVTLContentElementAssetTagIdentifierKey).toString().isEmpty());
    }
    EXPECT_EQ(badge->tag(), nullptr) << "the badge follows the undone tag";
    project->changeStream()->redo();
    for (const auto& box : boxes)
        EXPECT_EQ(box->value(kVTLContentElementAssetTagIdentifierKey).toString(), QStringLiteral("teaser"));
    delete view;
    controller.closeDocument(project);
}
