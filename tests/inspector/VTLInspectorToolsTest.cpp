// The line and shape tabs: line preview pictures (lengths, marks, bounded project values), the
// settings shown per line style and shape type, and the shape preview's debounced drawing; the
// Arrange tab's tag popup.
#include "inspector/VTLInspectorTestSupport.h"

#include "assets/VTLAssetTag.h"
#include "assets/VTLTagsManager.h"
#include "content/VTLContentLineBox.h"
#include "inspector/VTLInspectorTagsPopupButton.h"
#include "inspector/VTLInspectorLineToolViewElementController.h"
#include "inspector/VTLInspectorShapeToolViewElementController.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "ui/VTLLayerImageView.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>

using namespace VTLInspectorTest;

namespace {

// Runs the real pane controller, in a visible host widget, against the project and manager that
// the base fixture sets up. A test places boxes, calls select to bind them and open a tab, then
// changes values through the manager or the model and reads the result from the tool controllers
// or the host's child widgets.
class ToolPaneTest : public InspectorFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because it creates the manager that the pane
        // controller is built for.
        InspectorFixture::SetUp();
        realPane = VTLInspectorViewController::createForManager(manager);
        // The host pointer takes ownership of the pane's view, so the widget is deleted by the
        // fixture and not through a parent.
        host.reset(realPane->view());
        // The widgets need a laid-out size: the line preview test compares the picture's width
        // with that of its label.
        host->resize(270, 700);
        host->show();
    }
    void TearDown() override
    {
        // Tears down in the reverse order of set-up: the view, then its controller, then the
        // manager, which the base class releases.
        host.reset();
        realPane.reset();
        InspectorFixture::TearDown();
    }
    // Replaces the whole selection. The pending tab choice and the pane's pending update are
    // carried out here, in that order, so the tab bar is up to date when the tab is selected and
    // callers need not turn the event loop.
    void select(const QList<VTLModelObjectPtr>& models, quint64 tab)
    {
        manager->unbindAllModelsFromDocument(project);
        for (const VTLModelObjectPtr& model : models)
            manager->bindModelToInspector(model, project);
        manager->choosePendingTabsNow();
        realPane->applyPendingUpdateNow();
        realPane->viewSelector()->selectorBar()->selectItemWithIdentifier(VTLInspectorItemKeyForItemType(qint32(tab)));
    }
    VTLInspectorLineToolViewElementController* line() { return realPane->lineToolViewController(); }
    VTLInspectorShapeToolViewElementController* shape() { return realPane->shapeToolViewController(); }

    std::shared_ptr<VTLInspectorViewController> realPane;
    std::unique_ptr<QWidget> host;
};

// The lengths of the opaque runs and the gaps between them along the image's middle row.
QPair<QList<int>, QList<int>> runsAndGaps(const QImage& image)
{
    // A run is stored when the first clear pixel ends it, and a gap when the next opaque pixel
    // ends it. Clear pixels before the first run or after the last are therefore dropped. Pixels
    // of 3 opaque, 2 clear, 3 opaque, 1 clear give runs 3, 3 and the single gap 2.
    QList<int> runs, gaps;
    const int y = image.height() / 2;
    int run = 0, gap = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 127) {
            if (gap && !runs.isEmpty())
                gaps << gap;
            gap = 0;
            ++run;
        } else {
            if (run)
                runs << run;
            run = 0;
            ++gap;
        }
    }
    // A run that touches the right edge has no clear pixel after it to end it, so it is stored
    // here.
    if (run)
        runs << run;
    return {runs, gaps};
}

} // namespace

TEST(InspectorLinePictureTest, MarkedLinesFillAWholeNumberOfMarksAndStayBounded)
{
    using Line = VTLInspectorLineToolViewElementController;
    struct Case
    {
        quint64 style;
        double width, spacing, segment;
        // The fitted length expected for 100 points, and the expected size of one mark along the
        // line: the width for dots, the segment for dashes.
        int length, mark;
    };
    // Over 100 points: dots of 4 with spacing 4 fill 100 (13 dots), with spacing 5 only 94
    // (11 dots); dashes of 10 with gaps 6 fill 90.
    const QList<Case> cases{{Line::DottedSquare, 4, 4, 0, 100, 4},
                            {Line::DottedSquare, 4, 5, 0, 94, 4},
                            {Line::DottedRound, 4, 4, 0, 100, 4},
                            {Line::Dashed, 4, 6, 10, 90, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " spacing " << c.spacing);
        // Only whole marks count, with no gap after the last. With spacing 5, 11 dots take 11 * 4
        // + 10 * 5 = 94, and a twelfth would need 103. Six dashes take 6 * 10 + 5 * 6 = 90, and a
        // seventh would need 106.
        EXPECT_EQ(Line::fittedLength(100, c.width, c.spacing, c.segment, c.style), c.length);
        const QImage image = c.style == Line::Dashed ? Line::dashedLineImage(100, c.width, Qt::black, c.spacing, c.segment)
                             : c.style == Line::DottedRound ? Line::dottedLineImage(100, c.width, Qt::black, c.spacing)
                                                            : Line::squareDottedLineImage(100, c.width, Qt::black, c.spacing);
        ASSERT_EQ(image.size(), QSize(c.length, int(c.width)));
        if (c.style == Line::DottedRound)
            continue;  // round dots are antialiased: their count is what the length shows
        const auto [runs, gaps] = runsAndGaps(image);
        // The expected list is built as long as the one found, so this checks the size of each run
        // and not how many there are; the count is checked separately below.
        EXPECT_EQ(runs, QVector<int>(runs.size(), c.mark).toList());
        EXPECT_EQ(gaps, QVector<int>(gaps.size(), int(c.spacing)).toList());
        // There is one gap fewer than there are marks, so adding one spacing to the length makes
        // it divide evenly: (94 + 5) / (4 + 5) = 11 dots, (90 + 6) / (10 + 6) = 6 dashes.
        EXPECT_EQ(runs.size(), (c.length + int(c.spacing)) / (c.mark + int(c.spacing)));
    }
    // Values no preview can show: a huge width, a negative spacing, nothing to draw.
    const QImage huge = Line::dottedLineImage(1e9, 1e9, Qt::black, -4);
    EXPECT_LE(huge.width(), Line::kMaximumImageSide);
    EXPECT_LE(huge.height(), Line::kMaximumImageSide);
    EXPECT_TRUE(Line::solidLineImage(100, 0, Qt::black).isNull());
    // With both spacing and segment 0 the pattern would never advance along the line, so a null
    // image is expected.
    EXPECT_TRUE(Line::dashedLineImage(100, 4, Qt::black, 0, 0).isNull());
    EXPECT_EQ(Line::solidLineImage(100, 3, Qt::black).size(), QSize(100, 3));
}

TEST_F(ToolPaneTest, TheLinePreviewFollowsTheSelectionAndShowsOnlyTheStylesSettings)
{
    auto first = place<VTLContentLineBox>(QRectF(10, 10, 200, 4));
    auto second = place<VTLContentLineBox>(QRectF(10, 50, 200, 8));
    select({first}, kVTLInspectorItemTypeLineBox);
    QLabel* preview = line()->linePreviewView();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(line()->linesPopupButton());
    EXPECT_EQ(line()->linesPopupButton()->count(), 4);
    // The line's width is the height of its box's frame, here 4.
    EXPECT_EQ(line()->previewImage().height(), 4);
    EXPECT_EQ(line()->previewImage().width(), preview->width() - VTLInspectorLineToolViewElementController::kPreviewHorizontalMargin);
    EXPECT_TRUE(line()->shownSubElements().isEmpty());

    struct Case
    {
        quint64 style;
        QStringList shown;
    };
    // The styles are ordered so that the settings shrink from two to one to none, which means each
    // change has to take away what the style before it showed.
    for (const Case& c : QList<Case>{{3, {kVTLInspectorViewElementLineSpacing, kVTLInspectorViewElementLineSize}},
                                     {1, {kVTLInspectorViewElementLineSpacing}},
                                     {0, {}}}) {
        manager->setValue(kVTLInspectorLineStyleKey, QVariant::fromValue(c.style));
        EXPECT_EQ(line()->shownSubElements(), c.shown) << c.style;
    }

    // A width of 0 (a project's line of no height; the Width field refuses 0) previews as 4;
    // project values no preview can show stay inside its area.
    first->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 0));
    // Confirms that the zero height really reached the width value, so the 4 checked next is the
    // preview's substitute for it.
    ASSERT_EQ(manager->value(kVTLInspectorLineWidthKey).toDouble(), 0);
    EXPECT_EQ(line()->previewImage().height(), 4);
    // The loop above ended on style 0, which has no spacing setting. Style 1 has one, so the
    // negative spacing set below belongs to the style being drawn.
    manager->setValue(kVTLInspectorLineStyleKey, QVariant::fromValue(quint64(1)));
    first->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 200, 1e9));
    ASSERT_EQ(manager->value(kVTLInspectorLineWidthKey).toDouble(), 1e9);
    manager->setValue(kVTLInspectorLineSegmentSpacingKey, -4.0);
    // The limits below would also hold for a null image, so the picture has to exist first.
    EXPECT_FALSE(line()->previewImage().isNull());
    EXPECT_LE(line()->previewImage().width(), preview->width());
    EXPECT_LE(line()->previewImage().height(), preview->height());

    // Two lines of different widths: no preview.
    select({first, second}, kVTLInspectorItemTypeLineBox);
    EXPECT_TRUE(line()->previewImage().isNull());
}

TEST_F(ToolPaneTest, TheShapeTabShowsTheTypesSettingsAndDrawsOnceAfterABurst)
{
    auto polygon = place<VTLContentShapeBox>(QRectF(10, 10, 100, 60));
    auto other = place<VTLContentShapeBox>(QRectF(200, 10, 50, 50));
    polygon->setValue(kVTLInspectorShapeTypeKey, quint64(2));
    select({polygon}, kVTLInspectorItemTypeShapeBox);
    VTLSimpleCAImageView* preview = shape()->shapePreviewView();
    ASSERT_TRUE(preview);
    EXPECT_EQ(shape()->shownSubElements(), QStringList{kVTLInspectorViewElementShapePolygonSettings});
    // The first picture is there without waiting.
    EXPECT_FALSE(preview->image().isNull());
    // The first picture did not come through the timer, so no further drawing is waiting.
    EXPECT_FALSE(shape()->updateTimer()->isActive());

    manager->setValue(kVTLInspectorShapeTypeKey, QVariant::fromValue(quint64(0)));
    EXPECT_TRUE(shape()->shownSubElements().isEmpty());
    manager->setValue(kVTLInspectorShapeTypeKey, QVariant::fromValue(quint64(3)));
    EXPECT_EQ(shape()->shownSubElements(), QStringList{kVTLInspectorViewElementShapeStarSettings});

    // A slider's burst draws once, 0.25 s after its last change.
    shape()->updateTimer()->stop();
    // The type changes above may have left the timer running. It is stopped before the count is
    // read, so that only the burst can account for a later drawing.
    const int before = shape()->previewUpdates();
    for (int step = 0; step < 20; ++step)
        manager->setValue(kVTLInspectorShapeStarNumPeaksKey, QVariant::fromValue(quint64(5 + step)));
    EXPECT_EQ(shape()->previewUpdates(), before);
    EXPECT_TRUE(shape()->updateTimer()->isActive());
    EXPECT_EQ(shape()->updateTimer()->interval(), 250);
    // Fires the timer's signal by name, since QTimer::timeout is a private signal that other code
    // cannot emit. The connected drawing runs at once and the test need not wait out the interval.
    ASSERT_TRUE(QMetaObject::invokeMethod(shape()->updateTimer(), "timeout"));
    EXPECT_EQ(shape()->previewUpdates(), before + 1);

    // Two shapes fade the picture out; none removes it at once.
    select({polygon, other}, kVTLInspectorItemTypeShapeBox);
    shape()->updatePreviewImage();
    // The view already reports no image while the old picture is still fading out.
    EXPECT_TRUE(preview->image().isNull());
    EXPECT_TRUE(preview->runningFade());
    select({polygon}, kVTLInspectorItemTypeShapeBox);
    shape()->updatePreviewImage();
    // The picture has to be back before the next case, otherwise finding it empty there would
    // prove nothing.
    EXPECT_FALSE(preview->image().isNull());
    // Unbinds directly instead of calling select with an empty list, which would go on to pick a
    // tab.
    manager->unbindAllModelsFromDocument(project);
    shape()->updatePreviewImage();
    EXPECT_TRUE(preview->image().isNull());
    EXPECT_FALSE(preview->runningFade());
}

TEST_F(ToolPaneTest, TheTagPopupListsTheSharedTagsAndWritesTheChosenOneAsOneStep)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The path is set before the shared manager is fetched, so the tag added below is kept in the
    // temporary folder.
    VTLTagsManager::setSharedPersistencePath(home.filePath(QStringLiteral("tags.json")));
    VTLTagsManager& tags = VTLTagsManager::sharedManager();
    const VTLAssetTagPtr interview = VTLAssetTag::create(QStringLiteral("Interview Popup"), Qt::red);
    tags.assetTagCollection()->addAssetTag(interview, 0);
    auto first = place<VTLContentTextBox>(QRectF(10, 10, 100, 80));
    auto second = place<VTLContentTextBox>(QRectF(200, 10, 100, 80));
    select({first}, kVTLInspectorItemTypeArrange);
    auto* popup = host->findChild<VTLInspectorTagsPopupButton*>(QStringLiteral("tagPopupButton"));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isEnabled());
    EXPECT_EQ(popup->text(), QStringLiteral("No Tag"));

    std::unique_ptr<QMenu> menu(popup->buildMenu());
    // The store's tags are the menu's list: choosing one there triggers the item carrying it.
    QAction* chosen = nullptr;
    // Catches the action while the list's signal is being handled. The menu is never opened; the
    // action is passed to the popup by hand further down.
    QObject::connect(menu.get(), &QMenu::triggered, [&chosen](QAction* item) { chosen = item; });
    QListView* list = VTLTagsManager::menuTagList(menu.get());
    ASSERT_TRUE(list);
    // Finds the row by the tag's name, because the shared store may hold other tags and the row's
    // position is not known.
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == interview->name())
            emit list->activated(list->model()->index(row, 0));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(VTLTagsManager::tagForMenuItem(chosen), interview);
    const int before = int(steps().size());
    popup->choose(chosen);
    endEventLoopIteration();
    // The box stores the tag's identifier, not its name or colour. That is why the recolouring
    // below shows in the popup without another write to the box.
    EXPECT_EQ(first->value(kVTLContentElementAssetTagIdentifierKey).toString(), interview->identifier());
    EXPECT_EQ(int(steps().size()), before + 1);
    EXPECT_EQ(popup->text(), QStringLiteral("Interview Popup"));
    EXPECT_EQ(popup->tint(), QColor(Qt::red));
    interview->setColor(Qt::blue);
    endEventLoopIteration();
    EXPECT_EQ(popup->tint(), QColor(Qt::blue));

    // Two elements with different tags: nothing to choose from.
    select({first, second}, kVTLInspectorItemTypeArrange);
    // Looks the button up again after the new selection instead of relying on the earlier pointer,
    // as the tab's elements may have been rebuilt.
    popup = host->findChild<VTLInspectorTagsPopupButton*>(QStringLiteral("tagPopupButton"));
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->isEnabled());
    // The shared manager outlives this test, so the tag is taken out again. Waiting for the writes
    // keeps them from running after the temporary folder is deleted at the end of the test.
    tags.assetTagCollection()->removeChild(interview);
    tags.waitForBackgroundWrites();
}
