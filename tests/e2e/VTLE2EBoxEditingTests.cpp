// Editing a page's boxes through the program: dragging a box, typing into the inspector's fields
// (X, font size, a line's width), a guide pulled from the ruler, a new box in a scrolled page, the
// handles and rulers after the window changes, the flow layout, and a selected box's alignment set
// and undone (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

TEST_F(VTLEndToEndTest, DraggingABoxMovesItAndUndoBringsItBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Dragged"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QRectF original = readFirstPage(path).boxes.value(0).frame;
    ASSERT_EQ(original, QRectF(20, 20, 100, 200));

    // Select the first box, then drag it by its inside 50 pixels to the right in small steps.
    const QPoint grip = page + QPoint(20 + 50, 20 + 100);
    click(grip);
    settle(600);
    pressDragRelease(grip, grip + QPoint(50, 0));
    settle(800);
    shoot(QStringLiteral("dragged"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame == original.translated(50, 0); }))
        << "stored frame after the drag: " << readFirstPage(path).boxes.value(0).frame.x();

    key(QStringLiteral("ctrl+z"));
    settle(500);
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame == original; }))
        << "stored frame after Undo: " << readFirstPage(path).boxes.value(0).frame.x();
}

// Selects the first box, types a new X into the inspector's Arrange tab (its X field sits at a
// fixed place below the tab bar), then undoes with the keyboard; the page and the saved frame
// follow each step.
TEST_F(VTLEndToEndTest, TypingANewXIntoTheInspectorMovesTheBoxAndUndoBringsItBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Inspected"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QRectF original = readFirstPage(path).boxes.value(0).frame;
    ASSERT_EQ(original, QRectF(20, 20, 100, 200));
    const int barTop = findInspectorTabBarTop(shoot(QStringLiteral("unselected")));
    ASSERT_GE(barTop, 0) << "no inspector tab bar on the right";

    click(page + QPoint(20 + 50, 20 + 100));
    settle(800);
    // A text box shows its own tab and Arrange, the last one, selected.
    const QPoint window = m_window.frame.topLeft();
    ASSERT_TRUE(clickInspectorTab(barTop, kInspectorArrangeTab)) << "no Arrange tab came\n" << qPrintable(diagnostics());
    settle(400);
    const QImage before = shoot(QStringLiteral("arrange"));
    const QRect firstColumn = boxInWindow(page, 20);
    ASSERT_GT(inkPixels(before, firstColumn), 200);

    click(window + QPoint(m_window.frame.width() - 240, barTop + 28 + 39));
    settle(300);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("300"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return inkPixels(grab(m_window), firstColumn) < 20; }, kSettleTimeoutMs))
        << "the first box's text is still at x 20";
    shoot(QStringLiteral("moved"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame == original.translated(280, 0); }))
        << "stored frame after typing 300: " << readFirstPage(path).boxes.value(0).frame.x();

    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return inkPixels(grab(m_window), firstColumn) > 200; }, kSettleTimeoutMs))
        << "Undo did not bring the first box's text back";
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame == original; }))
        << "stored frame after Undo: " << readFirstPage(path).boxes.value(0).frame.x();
}

TEST_F(VTLEndToEndTest, AGuidePulledFromTheTopRulerIsSavedAtThePageCoordinateOfItsRelease)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Guided"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());

    // The top ruler: its border line (grey 120) is the first such row above the page.
    const QImage before = grab(m_window);
    const QPoint inWindow = page - m_window.frame.topLeft();
    const int x = inWindow.x() + 400;
    int border = -1;
    for (int y = inWindow.y() - 1; y > 0 && y > inWindow.y() - 200 && border < 0; --y) {
        const QRgb pixel = before.pixel(x, y);
        if (std::abs(qRed(pixel) - 120) <= 3 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
            border = y;
    }
    ASSERT_GE(border, 0) << "no ruler above the page";
    // The page's top edge: the first white row below the ruler (the ground around it is grey).
    int pageTop = -1;
    for (int y = border + 1; y < before.height() && pageTop < 0; ++y)
        if (before.pixel(x, y) == qRgb(255, 255, 255))
            pageTop = y;
    ASSERT_GE(pageTop, 0);
    const QPoint onRuler = m_window.frame.topLeft() + QPoint(x, border - 8);
    const QPoint target = m_window.frame.topLeft() + QPoint(x, pageTop + 300);
    pressDragRelease(onRuler, QPoint(onRuler.x(), target.y()), QStringLiteral("0.4"));
    settle(600);
    shoot(QStringLiteral("guide"));
    const auto guideAt300 = [&](const VTLE2EStoredPage&) {
        const QJsonArray lines = readFirstPageNode(path).value(QStringLiteral("guideLines")).toArray();
        return lines.size() == 1 && lines.first().toObject().value(QStringLiteral("position")).toDouble() == 300
               && lines.first().toObject().value(QStringLiteral("orientation")).toInt() == 0;
    };
    EXPECT_TRUE(saveAndWait(path, guideAt300)) << "stored guides: "
                                               << QJsonDocument(readFirstPageNode(path).value(QStringLiteral("guideLines")).toArray()).toJson().constData();
}

TEST_F(VTLEndToEndTest, InsertTextBoxWithThePageScrolledPutsTheNewBoxInView)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Inserted"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());

    // A window smaller than the page, the page scrolled down by the wheel over it.
    xdotool({QStringLiteral("windowsize"), QString::number(m_window.id), QStringLiteral("900"), QStringLiteral("560")});
    settle(800);
    m_window = findWindow(QStringLiteral("^Inserted$"));
    const QPoint over = m_window.frame.topLeft() + QPoint(m_window.frame.width() / 3, m_window.frame.height() / 2);
    xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("12"), QStringLiteral("5")});
    settle(600);
    const QImage scrolled = shoot(QStringLiteral("scrolled"));

    key(QStringLiteral("alt+i"));
    settle(400);
    key(QStringLiteral("Return"));
    settle(800);
    const QImage inserted = shoot(QStringLiteral("inserted"));
    VTLE2EStoredPage stored;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        stored = p;
        return p.boxes.size() == 4;
    })) << "boxes stored: " << stored.boxes.size();
    // The new box (text boxes 100 x 200 at the visible part's top-left plus 10) is not at the
    // page's corner, and where it is the window changed.
    ASSERT_EQ(stored.boxes.size(), 4);
    QRectF added;
    for (const VTLE2EStoredBox& box : stored.boxes)
        if (box.frame.size() == QSizeF(100, 200) && box.frame.topLeft() != QPointF(20, 20) && box.frame.topLeft() != QPointF(140, 20)
            && box.frame.topLeft() != QPointF(260, 20))
            added = box.frame;
    ASSERT_FALSE(added.isNull());
    EXPECT_GT(added.y(), 10) << "the box went to the page's top although it was scrolled";
    EXPECT_GT(differingPixels(scrolled, inserted, QRect(QPoint(), scrolled.size()).intersected(QRect(QPoint(), inserted.size()))), 200);
}

TEST_F(VTLEndToEndTest, AfterAWindowResizeTheSelectedBoxsHandlesAreDrawnOnTheBox)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    click(page + QPoint(20 + 50, 20 + 100));
    settle(600);
    const QRect before = m_window.frame;
    const QImage unresized = grab(m_window);
    xdotool({QStringLiteral("windowsize"), QString::number(m_window.id), QString::number(before.width() + 160),
             QString::number(before.height() + 120)});
    // The layout follows the new size at the program's pace: the panels at the right move away
    // from the strip where their left edge stood.
    const QRect panelsEdge(before.width() - 300, 150, 40, 200);
    EXPECT_TRUE(waitFor([&] {
        m_window = findWindow(QStringLiteral("^Untitled Project$"));
        return m_window.frame.height() > before.height() && differingPixels(unresized, grab(m_window), panelsEdge) > 400;
    }, kSettleTimeoutMs)) << "the layout did not follow the new size";
    settle(500);
    ASSERT_GT(m_window.frame.height(), before.height());
    const QImage selected = shoot(QStringLiteral("selected"));
    // Deselected by a click on the empty page near the column's lower right corner (the page
    // or the overlay beyond it), the handles go: they were where the pictures differ. The page,
    // moved with the larger column, is found again without them.
    click(m_window.frame.topLeft() + QPoint(m_window.frame.width() - 320, m_window.frame.height() - 90));
    settle(600);
    page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QImage plain = shoot(QStringLiteral("deselected"));
    const QPoint box = page - m_window.frame.topLeft() + QPoint(20, 20);
    const QRect area(QPoint(), selected.size());
    for (const QPoint corner : {box, box + QPoint(100, 0), box + QPoint(0, 200), box + QPoint(100, 200)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y()).toStdString());
        EXPECT_GT(differingPixels(selected, plain, QRect(corner - QPoint(5, 5), QSize(11, 11)).intersected(area)), 10);
    }
    // Nothing changed far from the box, where handles left behind would show.
    EXPECT_EQ(differingPixels(selected, plain, QRect(box + QPoint(160, 240), QSize(60, 60)).intersected(area)), 0);
}

TEST_F(VTLEndToEndTest, WithTheSourceListHiddenTheTopRulerSpansTheWiderColumn)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    key(QStringLiteral("alt+v"));
    settle(400);
    key(QStringLiteral("Return"));  // "Hide Source List"
    settle(1500);
    const QImage image = shoot(QStringLiteral("hidden"));
    // The page's visible right end, on a row across its empty lower part.
    const QPoint page = findHelloPage(image);
    ASSERT_FALSE(page.isNull());
    const int row = page.y() + 500;
    int pageRight = -1;
    for (int x = image.width() - 1; x > page.x() && pageRight < 0; --x)
        if (image.pixel(x, row) == qRgb(255, 255, 255))
            pageRight = x;
    ASSERT_GT(pageRight, page.x() + 800);
    // The ruler's border line (grey 120) and its marks (grey 170) reach that far.
    const auto isGrey = [](QRgb pixel, int level) {
        return std::abs(qRed(pixel) - level) <= 3 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
    };
    int border = -1;
    for (int y = page.y() - 1; y > 0 && border < 0; --y)
        if (isGrey(image.pixel(page.x() + 400, y), 120))
            border = y;
    ASSERT_GE(border, 0);
    EXPECT_TRUE(isGrey(image.pixel(pageRight - 2, border), 120)) << "the ruler ends before the column";
    int marks = 0;
    for (int x = pageRight - 30; x <= pageRight; ++x)
        for (int y = border - 10; y < border; ++y)
            marks += isGrey(image.pixel(x, y), 170);
    EXPECT_GE(marks, 2) << "no marks at the column's end";
}

// The inspector edits the first box twice, a new X in the Arrange tab and 24 in the typography's
// size field of its own tab, each with Return: the box moves, its text grows and flows on through
// the chain. Ctrl+Z takes the size back alone, a second Ctrl+Z the move; a save after each step
// stores what the page shows then.
TEST_F(VTLEndToEndTest, AnXAndAFontSizeTypedIntoTheInspectorAreUndoneOneByOne)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Typed"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QRectF original = readFirstPage(path).boxes.value(0).frame;
    ASSERT_EQ(original, QRectF(20, 20, 100, 200));
    const double originalSize = storedFirstBoxFontSize(path);
    ASSERT_GT(originalSize, 0);
    ASSERT_NE(originalSize, 24);
    const int barTop = findInspectorTabBarTop(shoot(QStringLiteral("unselected")));
    ASSERT_GE(barTop, 0) << "no inspector tab bar on the right";

    click(page + QPoint(20 + 50, 20 + 100));
    settle(800);
    ASSERT_TRUE(clickInspectorTab(barTop, kInspectorArrangeTab)) << "no Arrange tab came\n" << qPrintable(diagnostics());
    typeIntoInspectorField(barTop, kInspectorXField, QStringLiteral("300"));
    const QRect firstColumn = boxInWindow(page, 20);
    const QRect movedColumn = boxInWindow(page, 300);
    EXPECT_TRUE(waitFor([&] { return inkPixels(grab(m_window), firstColumn) < 20; }, kSettleTimeoutMs)) << "the first box's text is still at x 20";
    const QImage moved = shoot(QStringLiteral("moved"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame == original.translated(280, 0); }))
        << "stored frame after typing 300: " << readFirstPage(path).boxes.value(0).frame.x();

    // The box's own tab, the first: 24 in the typography's size field (right of bold and italic
    // on the typography group's second row).
    clickInspectorTab(barTop, kInspectorOwnTab);
    shoot(QStringLiteral("text-tab"));
    const QRect secondColumn = boxInWindow(page, 140);
    typeIntoInspectorField(barTop, kInspectorFontSizeField, QStringLiteral("24"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(moved, grab(m_window), movedColumn) > 500; }, kSettleTimeoutMs))
        << "the first box's text did not change its size";
    // Larger text leaves more of the story to the next boxes of the chain, which a loaded machine
    // may draw a moment after the first box.
    EXPECT_TRUE(waitFor([&] { return differingPixels(moved, grab(m_window), secondColumn) > 200; }, kSettleTimeoutMs))
        << "the chain did not flow on";
    shoot(QStringLiteral("grown"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        return p.boxes.value(0).frame == original.translated(280, 0) && storedFirstBoxFontSize(path) == 24;
    })) << "stored size after typing 24: " << storedFirstBoxFontSize(path);

    // The first undo takes the size back alone.
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(moved, grab(m_window), movedColumn) < 200; }, kSettleTimeoutMs))
        << "Undo did not bring the first box's size back";
    shoot(QStringLiteral("size-undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        return p.boxes.value(0).frame == original.translated(280, 0) && storedFirstBoxFontSize(path) == originalSize;
    })) << "stored after the first Undo: size " << storedFirstBoxFontSize(path) << ", x " << readFirstPage(path).boxes.value(0).frame.x();

    // The second the move.
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return inkPixels(grab(m_window), firstColumn) > 200; }, kSettleTimeoutMs))
        << "the second Undo did not bring the first box back";
    shoot(QStringLiteral("move-undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        return p.boxes.value(0).frame == original && storedFirstBoxFontSize(path) == originalSize;
    })) << "stored after the second Undo: x " << readFirstPage(path).boxes.value(0).frame.x();
}

// Inserts a line through the Insert menu (the new line is selected), types a new width into the
// inspector's Line tab (its Width field sits at a fixed place below the tab bar), then undoes with
// the keyboard; the saved line's height is its width at each step.
// The frame of the first line box stored on the first page (null when none).
QRectF storedLineFrame(const QString& package)
{
    const QJsonObject pageNode = readFirstPageNode(package);
    const QString elementsPath = package + QStringLiteral("/page-elements/") +
                                 pageNode.value(QStringLiteral("elementsFileIdentifier")).toString() + QStringLiteral("/elements.json");
    for (const QJsonValue& child : readJson(elementsPath).value(QStringLiteral("children")).toArray())
        if (child.toObject().value(QStringLiteral("___objc_cls_name")).toString() == QLatin1String("VTLContentLineBox"))
            return parseFrame(child.toObject().value(QStringLiteral("frame")).toString());
    return {};
}

TEST_F(VTLEndToEndTest, ALinesWidthTypedIntoTheLineTabIsSavedAndUndoTakesItBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Lined"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const int barTop = findInspectorTabBarTop(shoot(QStringLiteral("unselected")));
    ASSERT_GE(barTop, 0) << "no inspector tab bar on the right";

    key(QStringLiteral("alt+i"));
    settle(400);
    for (int step = 0; step < 3; ++step)  // Text Box, Image Box, Slideshow, Line
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    settle(800);
    shoot(QStringLiteral("inserted"));
    QRectF line;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) {
        line = storedLineFrame(path);
        return !line.isNull();
    })) << "no line stored after Insert > Line";

    // The new line is selected, its Line tab shown.
    const QPoint window = m_window.frame.topLeft();
    const QImage before = shoot(QStringLiteral("line-tab"));
    click(window + QPoint(m_window.frame.width() - 60, barTop + 197));
    settle(300);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("12"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return storedLineFrame(path).height() == 12; }))
        << "stored line after typing 12: " << storedLineFrame(path).height();
    const QImage widened = shoot(QStringLiteral("widened"));
    EXPECT_GT(differingPixels(before, widened, QRect(QPoint(), before.size()).intersected(QRect(QPoint(), widened.size()))), 200);

    key(QStringLiteral("ctrl+z"));
    settle(400);
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return storedLineFrame(path).height() == line.height(); }))
        << "stored line after Undo: " << storedLineFrame(path).height();
}

namespace {

// The widest run of ink along one pixel row of `rect` (gaps up to `gap` pixels inside a run):
// a line of text in a column is as wide as the column, a line of a Hello box at most 100.
int widestInkRun(const QImage& image, const QRect& rect, int gap = 16)
{
    int widest = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        int start = -1, last = -1;
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!isInk(image.pixel(x, y)))
                continue;
            if (start < 0 || x - last > gap)
                start = x;
            last = x;
            widest = std::max(widest, last - start);
        }
    }
    return widest;
}

} // namespace

TEST_F(VTLEndToEndTest, ViewFlowLayoutShowsTheHelloTextAsOneColumnAndPageLayoutBringsThePageBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    // The page is found in the very picture the page coming back is compared with, once two
    // pictures in a row show it in the same place (a page just shown may still scroll a little).
    QImage layout;
    QPoint page;
    waitFor(
        [&] {
            const QImage earlier = layout;
            const QPoint before = page;
            layout = grab(m_window);
            page = findHelloPage(layout);
            return !page.isNull() && page == before && layout == earlier;
        },
        kSettleTimeoutMs);
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());
    page += m_window.frame.topLeft();
    layout.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/%1-layout.png").arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));

    // View > Flow Layout: the three boxes' text shows as one column wider than any of the boxes.
    key(QStringLiteral("ctrl+alt+2"));
    QImage flow;
    EXPECT_TRUE(waitFor(
        [&] {
            flow = grab(m_window);
            return findHelloPage(flow).isNull() && widestInkRun(flow, QRect(0, 60, flow.width(), std::min(flow.height() - 60, 500))) > 200;
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());
    shoot(QStringLiteral("flow"));

    // View > Page Layout: the page is back as it was.
    key(QStringLiteral("ctrl+alt+1"));
    // Coming back scrolls to the page being read, which may move it a few points while the
    // picture is taken: the page is found and compared in one and the same picture.
    QPoint back;
    QImage again;
    const auto boxDifference = [&](double x) {
        const QRect before = boxInWindow(page, x), after = boxInWindow(back, x);
        return differingPixels(layout.copy(before), again.copy(after), QRect(QPoint(0, 0), before.size()));
    };
    waitFor(
        [&] {
            again = grab(m_window);
            back = findHelloPage(again);
            if (back.isNull())
                return false;
            back += m_window.frame.topLeft();
            for (const double x : {20.0, 140.0, 260.0})
                if (boxDifference(x) >= 50)
                    return false;
            return true;
        },
        kSettleTimeoutMs);
    again.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/%1-layout-again.png").arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    ASSERT_FALSE(back.isNull()) << qPrintable(diagnostics());
    EXPECT_EQ(back.x(), page.x());
    EXPECT_LE(std::abs(back.y() - page.y()), 20);
    for (const double x : {20.0, 140.0, 260.0})
        EXPECT_LT(boxDifference(x), 50) << "box at x " << x;

    // Saved, the article's data holds the flow configuration with the chain's text as main text.
    const QString path = projectPath(QStringLiteral("Flow"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    EXPECT_TRUE(waitFor(
        [&] {
            QDirIterator it(path, {QStringLiteral("article-data.json")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                static const QRegularExpression mainText(QStringLiteral("\"mainTextAssets\"\\s*:\\s*\\[\\s*\""));
                if (file.open(QIODevice::ReadOnly) && mainText.match(QString::fromUtf8(file.readAll())).hasMatch())
                    return true;
            }
            return false;
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());
}

// The Hello! page's second box selected (not edited), its Text Box tab: Center centres its text and
// the alignment control shows Center; Left puts it back and shows Left; each Ctrl+Z takes one of
// them back, text and control.
TEST_F(VTLEndToEndTest, ABoxsAlignmentCenterThenLeftShowsAndUndoesEach)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());
    click(page + QPoint(140 + 50, 20 + 60));
    // The box's own tab (Text Box) shows first.
    int barTop = -1;
    ASSERT_TRUE(waitFor([&] { return (barTop = findInspectorTabBarTop(grab(m_window))) >= 0; }, kSettleTimeoutMs));
    const QRect box = boxInWindow(page, 140);
    const QPoint left(142, 234), center(106, 234);
    // A segment of the alignment control is shown chosen: its blue fills it.
    const auto chosen = [&](const QImage& image, const QPoint& segment) {
        const QPoint at = inspectorPoint(barTop, segment) - m_window.frame.topLeft();
        int blue = 0;
        for (int y = at.y() - 6; y <= at.y() + 6; ++y)
            for (int x = at.x() - 12; x <= at.x() + 12; ++x)
                blue += qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 60;
        return blue > 100;
    };
    QImage leftAligned;
    ASSERT_TRUE(waitFor([&] { return chosen(leftAligned = grab(m_window), left) && inkPixels(leftAligned, box) > 500; }, kSettleTimeoutMs))
        << qPrintable(diagnostics());
    // Each state: the text as left-aligned or not, and the control's chosen segment.
    const auto shows = [&](bool isLeft, const char* what) {
        QImage now;
        const bool shown = waitFor(
            [&] {
                now = grab(m_window);
                const int moved = differingPixels(leftAligned, now, box);
                return (isLeft ? moved < 20 : moved > 200) && chosen(now, isLeft ? left : center) && !chosen(now, isLeft ? center : left);
            },
            kSettleTimeoutMs);
        shoot(QStringLiteral("alignment-%1").arg(QLatin1String(what)));
        return shown;
    };
    click(inspectorPoint(barTop, center));
    EXPECT_TRUE(shows(false, "center")) << "Center\n" << qPrintable(diagnostics());
    click(inspectorPoint(barTop, left));
    EXPECT_TRUE(shows(true, "left")) << "Left\n" << qPrintable(diagnostics());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(shows(false, "left-undone")) << "Ctrl+Z of Left\n" << qPrintable(diagnostics());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(shows(true, "center-undone")) << "Ctrl+Z of Center\n" << qPrintable(diagnostics());
}
