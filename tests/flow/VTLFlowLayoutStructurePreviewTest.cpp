// The preview beside the flow structure outline: sized to the box and scaled into 400 × 300, the
// main text cut at 2,000 characters, what is asked before the skeleton loaded shown once it has,
// nothing rendered twice for the same object, widget code never run here, and the titles.
#include "VTLFlowArticleTestSupport.h"

#include "assets/VTLTextAsset.h"
#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLVideoURLs.h"
#include "flow/VTLFlowLayoutStructureBoxPreviewPopoverViewController.h"
#include "flow/VTLFlowLayoutStructureTableCellView.h"
#include "flow/VTLFlowLayoutStructureViewController.h"
#include "model/VTLInspectorKeys.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QWebFrame>

namespace {

using namespace VTLFlowTest;

class VTLFlowStructurePreviewTest : public ArticleFixture<2>
{
protected:
    // A library text of `length` characters (the leading line feed counted), one paragraph.
    std::shared_ptr<VTLTextAsset> longText(int length)
    {
        QString text(QStringLiteral("\n"));
        while (text.size() < length)
            text += QStringLiteral("word ");
        text.truncate(length);
        auto asset = VTLModelObject::create<VTLTextAsset>();
        asset->setTextContent(text);
        asset->setTextFormatList(VTLContentTextFormatList::create(
            {VTLContentTextFormat::createFast(0, quint64(text.size()), {{kVTLContentTextFormatParagraphWrapped, QStringLiteral("preview-para")}})}));
        library.addAsset(asset);
        return asset;
    }
    static bool waitForTemplate(VTLFlowLayoutStructureBoxPreviewPopoverViewController& preview)
    {
        return VTLTest::waitUntil([&] { return preview.templateLoaded(); }, 20000);
    }
    static QString shownText(VTLFlowLayoutStructureBoxPreviewPopoverViewController& preview)
    {
        return VTLDOMElementForIdentifier(preview.webView()->domDocument(), QStringLiteral("asset-content")).textContent();
    }
};

TEST_F(VTLFlowStructurePreviewTest, ABoxIsShownAtItsSizeScaledIntoTheLimit)
{
    const auto wide = place<VTLContentShapeBox>(0, QRectF(200, 300, 600, 300));
    const auto small = place<VTLContentShapeBox>(0, QRectF(50, 50, 300, 100));
    VTLFlowLayoutStructureBoxPreviewPopoverViewController preview;
    // Asked before the skeleton loaded: shown once it has.
    preview.setContentElement(wide);
    EXPECT_EQ(preview.renderCount(), 0);
    ASSERT_TRUE(waitForTemplate(preview));
    EXPECT_EQ(preview.renderCount(), 1);
    EXPECT_EQ(preview.previewSize(), QSize(400, 200));
    EXPECT_NEAR(preview.webView()->contentZoomFactor(), 2.0 / 3.0, 1e-6);
    // The whole box is in view: the zoom scales the page, not its text alone.
    const QString viewport = preview.webView()->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("window.innerWidth + 'x' + window.innerHeight")).toString();
    EXPECT_EQ(viewport, QStringLiteral("600x300"));
    EXPECT_FALSE(VTLDOMElementForIdentifier(preview.webView()->domDocument(), wide->identifier()).isNull());
    EXPECT_EQ(preview.titleLabel()->text(), QStringLiteral("Shape"));
    preview.setContentElement(small);
    EXPECT_EQ(preview.previewSize(), QSize(300, 100));
    EXPECT_DOUBLE_EQ(preview.webView()->contentZoomFactor(), 1.0);
    // It is drawn, not clipped by the page's root (the shape is filled).
    const QImage shot = preview.webView()->imageOfSize(preview.previewSize(), false);
    EXPECT_EQ(shot.pixelColor(150, 50).alpha(), 255);
    // Only one box at a time.
    EXPECT_TRUE(VTLDOMElementForIdentifier(preview.webView()->domDocument(), wide->identifier()).isNull());
    // The same box again renders nothing; text, box, the text again render each time.
    preview.setContentElement(small);
    EXPECT_EQ(preview.renderCount(), 2);
    const auto text = longText(100);
    preview.setMainTextAsset(text, {});
    preview.setContentElement(small);
    preview.setMainTextAsset(text, {});
    EXPECT_EQ(preview.renderCount(), 5);
}

TEST_F(VTLFlowStructurePreviewTest, AMainTextShowsItsFirstTwoThousandCharacters)
{
    VTLFlowLayoutStructureBoxPreviewPopoverViewController preview;
    ASSERT_TRUE(waitForTemplate(preview));
    const auto longer = longText(2500);
    preview.setMainTextAsset(longer, {});
    const QString shown = shownText(preview);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.right(20).toStdString();
    EXPECT_LE(shown.size(), 2000 + 3);
    EXPECT_GE(shown.size(), 1990);
    EXPECT_EQ(preview.titleLabel()->text(), longer->abbreviation());
    EXPECT_LE(preview.previewSize().width(), 400);
    EXPECT_LE(preview.previewSize().height(), 300);
    preview.setMainTextAsset(longText(2000), {});
    EXPECT_FALSE(shownText(preview).endsWith(QStringLiteral("...")));
}

TEST_F(VTLFlowStructurePreviewTest, AWidgetShowsAsItsSnapshotAndItsCodeNeverRunsHere)
{
    const auto widget = place<VTLContentWidgetBox>(0, QRectF(0, 0, 300, 200));
    widget->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeCustomCode));
    widget->setValue(kVTLInspectorWidgetCustomCodeKey,
                     QStringLiteral("<script>window.vtlPreviewMarker = 1; document.title = 'ran';</script>"
                                    "<img src=x onerror=\"window.vtlPreviewMarker = 2\">"));
    VTLFlowLayoutStructureBoxPreviewPopoverViewController preview;
    ASSERT_TRUE(waitForTemplate(preview));
    preview.setContentElement(widget);
    QWebFrame* frame = preview.webView()->page()->mainFrame();
    // The container says what it shows (the snapshot, or that it waits for or lacks one).
    const QString html = frame->toHtml();
    EXPECT_TRUE(html.contains(kVTLContentWidgetBoxSnapshotStateAttribute)) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("vtlPreviewMarker")));
    // The code is nowhere in this process's page, so nothing of it ran here.
    EXPECT_FALSE(frame->evaluateJavaScript(QStringLiteral("typeof window.vtlPreviewMarker !== 'undefined'")).toBool());
    EXPECT_NE(frame->title(), QStringLiteral("ran"));
}

TEST_F(VTLFlowStructurePreviewTest, TitlesFollowTheKindOfObject)
{
    const auto text = longText(40);
    const auto box = textBox(0, QRectF(0, 0, 200, 100), VTLTextTest::TextAsset(), VTLMakeRange(0, 0));
    box->assignAssetNoChainPropagation(text);
    const struct
    {
        VTLModelObjectPtr object;
        QString title;
    } cases[] = {
        {box, text->abbreviation()},
        {text, text->abbreviation()},
        {place<VTLContentShapeBox>(0, QRectF(0, 0, 10, 10)), QStringLiteral("Shape")},
        {place<VTLContentLineBox>(0, QRectF(0, 0, 10, 10)), QStringLiteral("Line")},
        {nullptr, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLFlowLayoutStructureBoxPreviewPopoverViewController::titleForObject(c.object), c.title);
    EXPECT_EQ(text->abbreviation().size(), 15);
}

TEST_F(VTLFlowStructurePreviewTest, ThePointerOnARowsPictureShowsThePreviewAndLeavingItClosesIt)
{
    const auto shape = place<VTLContentShapeBox>(0, QRectF(0, 0, 120, 60));
    auto config = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    config->setDocument(project);
    config->setBoxesByPositionIndex({{"0", shape->identifier()}});
    VTLFlowLayoutStructureViewController outline;
    outline.view()->resize(300, 300);
    outline.view()->show();
    outline.setArticle(article);
    outline.setLayoutConfiguration(config);
    outline.reloadData();
    ASSERT_TRUE(waitForTemplate(*outline.previewPopoverController()));
    QWidget* viewport = outline.outlineView()->viewport();
    const QRect row = outline.outlineView()->visualRect(outline.index(0));
    const auto move = [&](const QPoint& at) {
        QMouseEvent event(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(viewport, &event);
    };
    const QPoint picture = VTLFlowLayoutStructureTableCellView::typeImageRect(row, *outline.elementNodes()[0]).center();
    // Tool tips: the button's, none over the picture (the preview shows there).
    const auto tip = [&](const QPoint& at) {
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::text();
    };
    EXPECT_TRUE(tip(picture).isEmpty());
    EXPECT_EQ(tip(VTLFlowLayoutStructureTableCellView::showHideButtonRect(row).center()), VTLFlowLayoutStructureTableCellView::showHideToolTip(false));
    tip(picture);
    EXPECT_TRUE(VTLTest::waitUntil([] { return !QToolTip::isVisible(); }, 5000));
    move(picture);
    ASSERT_TRUE(outline.previewPopover());
    EXPECT_TRUE(outline.previewPopover()->isVisible());
    EXPECT_EQ(outline.previewPopoverController()->currentContentElement(), shape);
    EXPECT_EQ(outline.previewPopoverController()->renderCount(), 1);
    move(picture + QPoint(1, 0));
    move(VTLFlowLayoutStructureTableCellView::titleRect(row, *outline.elementNodes()[0]).center());
    EXPECT_FALSE(outline.previewPopover()->isVisible());
    // Back on the same picture: shown again, not rendered again.
    move(picture);
    EXPECT_TRUE(outline.previewPopover()->isVisible());
    EXPECT_EQ(outline.previewPopoverController()->renderCount(), 1);
    // The window takes the size of what it shows: a small box after a wide one.
    const QSize wide = outline.previewPopover()->size();
    const auto small = place<VTLContentShapeBox>(0, QRectF(0, 0, 40, 20));
    config->setBoxesByPositionIndex({{"0", shape->identifier()}, {"1", small->identifier()}});
    outline.reloadArticleData();
    outline.reloadData();
    outline.showPreviewForRow(1, QRect(6, 31, 22, 22));
    EXPECT_EQ(outline.previewPopoverController()->previewSize(), QSize(40, 20));
    EXPECT_LT(outline.previewPopover()->width(), wide.width());
    EXPECT_LT(outline.previewPopover()->height(), wide.height());
    // A drag of the row closes it and selects the row without publishing it.
    int published = 0;
    outline.setSelectionHandler([&](const QStringList&) { ++published; });
    outline.prepareDragOfRows({outline.index(0)});
    EXPECT_FALSE(outline.previewPopover()->isVisible());
    EXPECT_EQ(outline.outlineView()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(published, 0);
}

} // namespace

namespace {

// A main text that is no text asset of the library's own class (the test library's stand-in
// text) is previewed as well.
TEST_F(VTLFlowStructurePreviewTest, AMainTextOfAnotherTextClassIsPreviewedToo)
{
    const auto main = mainText({"First paragraph of our own.", "Second one."});
    ASSERT_FALSE(std::dynamic_pointer_cast<VTLTextAsset>(VTLModelObjectPtr(main)));
    textBox(0, QRectF(40, 40, 400, 300), main, VTLMakeRange(0, main->textContent().size()));
    VTLFlowLayoutStructureViewController outline;
    outline.view()->resize(300, 300);
    outline.view()->show();
    outline.setArticle(article);
    outline.setLayoutConfiguration(initialized());
    outline.reloadData();
    ASSERT_EQ(outline.rowCount(), 1);
    ASSERT_TRUE(waitForTemplate(*outline.previewPopoverController()));
    outline.showPreviewForRow(0, QRect(6, 3, 22, 22));
    VTLFlowLayoutStructureBoxPreviewPopoverViewController& preview = *outline.previewPopoverController();
    EXPECT_EQ(preview.currentTextAsset(), main);
    EXPECT_EQ(preview.renderCount(), 1);
    EXPECT_TRUE(shownText(preview).contains(QStringLiteral("First paragraph of our own."))) << shownText(preview).toStdString();
    EXPECT_GT(preview.previewSize().height(), 10);
}

} // namespace
