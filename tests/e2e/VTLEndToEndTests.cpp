// The first end-to-end cases: starting, typing, dragging, the inspector, the structure list,
// saving and the windows that come up over the project (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"
#include "VTLE2EWindowsTest.h"

TEST_F(VTLEndToEndTest, StartOpensANewProjectOnItsHelloPage)
{
    const qint64 shown = startEditor();
    ASSERT_GE(shown, 0) << "no project window\n" << qPrintable(diagnostics());
    std::printf("the window showed after %lld ms (goal %d ms)\n", static_cast<long long>(shown), kWindowGoalMs);
    EXPECT_LE(shown, kWindowTimeoutMs) << "the window took " << shown << " ms";
    QElapsedTimer timer;
    timer.start();
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull()) << "the page's three text columns never showed";
    std::printf("the Hello! page showed after %lld ms (goal %d ms)\n", static_cast<long long>(shown + timer.elapsed()), kWindowGoalMs);
    EXPECT_LE(shown + timer.elapsed(), kWindowTimeoutMs) << "the Hello! page showed after " << shown + timer.elapsed() << " ms";
    const QImage image = shoot(QStringLiteral("main-window"));
    // Three boxes of text, each with ink of several lines; nothing in the page below them.
    for (const double x : {20.0, 140.0, 260.0})
        EXPECT_GT(inkPixels(image, boxInWindow(page, x)), 500) << "box at x " << x;
    EXPECT_EQ(inkPixels(image, boxInWindow(page, 20).translated(0, 240)), 0);
}

TEST_F(VTLEndToEndTest, TypingIntoTheSecondBoxFlowsOnAndIsSaved)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QImage before = shoot(QStringLiteral("before"));
    startEditingSecondBox(page);
    type(kSentence);
    // The typed text is laid out at the program's pace: the picture is taken once the overflow
    // reached the third box.
    waitFor([&] { return differingPixels(before, grab(m_window), boxInWindow(page, 260)) > 300; }, kSettleTimeoutMs);
    settle(300);
    const QImage after = shoot(QStringLiteral("typed"));
    // The second box shows other text, and so does the third: the overflow moved on.
    EXPECT_GT(differingPixels(before, after, boxInWindow(page, 140)), 300);
    EXPECT_GT(differingPixels(before, after, boxInWindow(page, 260)), 300);
    EXPECT_GT(inkPixels(after, boxInWindow(page, 260)), 500);

    const QString path = projectPath(QStringLiteral("Typed"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return readFirstPage(path).text.contains(QStringLiteral("herons")); }, kSettleTimeoutMs));
    shoot(QStringLiteral("saved"));
    expectSentenceStored(readFirstPage(path));

    // Typing on in the same box, then Save: the package holds the new words as well.
    type(QStringLiteral("zebra "));
    settle(300);
    EXPECT_TRUE(saveAndWait(path, [](const VTLE2EStoredPage& p) { return p.text.contains(QStringLiteral("zebra ")); }))
        << "Save while a text box is being edited did not store the words typed since the previous save";
    shoot(QStringLiteral("typed-on"));

    // Once the editing ends, the words stand where they were typed: right after the sentence.
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);
    ASSERT_TRUE(saveAndWait(path, [](const VTLE2EStoredPage& p) { return p.text.contains(QStringLiteral("zebra ")); }))
        << "the words typed on never reached the disk";
    const QString text = readFirstPage(path).text;
    EXPECT_TRUE(text.contains(kSentence + QStringLiteral("zebra "))) << "the words typed after the text flowed into the third box "
                                                                        "did not follow the sentence; the chain's text is:\n"
                                                                     << qPrintable(text);
}

// 200 keys into the first box of the chain as a person types them (20 ms apart, with pauses
// shorter and longer than the typing step's 0.75 s): letters, spaces, Return, Backspace and Delete,
// arrows moving the caret within what was typed, runs of Undo followed by as many Redo, and a save
// midway. Each save holds the text as it was, with exactly what the keys made of it where the caret
// stood.
TEST_F(VTLEndToEndTest, TwoHundredKeysWithPausesAreSavedExactlyAsTyped)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Keys"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QString original = readFirstPage(path).text;
    ASSERT_FALSE(original.isEmpty());

    // Into the first box, near its top: what is typed pushes the placeholder on through the chain
    // while the caret stays in boxes that show it (a key whose caret would leave the last box is
    // refused, which this comparison does not expect).
    const QPoint inside = page + QPoint(20 + 50, 20 + 30);
    click(inside);
    settle(800);
    click(inside);
    settle(500);
    // The keys from a fixed seed. The caret stays within what was typed (Backspace, Delete and the
    // arrows only reach typed characters), so the result is known without knowing where the click
    // put the caret: `typed` with the caret at `caret`.
    quint32 seed = 86;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    QString typed;
    int caret = 0;
    // The saved chain holds `typed` where the click put the caret, spaces kept visible being stored
    // as no-break spaces.
    const auto holdsTyped = [&original](const QString& saved, const QString& expected) {
        QString plain = saved;
        plain.replace(QChar(0x00A0), QLatin1Char(' '));
        for (int at = 0; at <= original.size(); ++at)
            if (plain == original.left(at) + expected + original.mid(at))
                return true;
        return false;
    };
    const auto keyAs = [&](const char* name) { key(QLatin1String(name)); };
    int keys = 0;
    bool savedMidway = false;
    bool pausedLong = false;
    while (keys < 200) {
        // Right after a pause the typing step has closed with the caret where it is: a run of Undo
        // and as many Redo gives the same text with the caret back in place.
        if (pausedLong && next(3) == 0) {
            const int run = 1 + int(next(3));
            for (int i = 0; i < run; ++i, ++keys)
                keyAs("ctrl+z");
            settle(300);
            for (int i = 0; i < run; ++i, ++keys)
                keyAs("ctrl+shift+z");
            settle(300);
        }
        if (!savedMidway && keys >= 100) {
            savedMidway = true;
            settle(300);
            const QString expected = typed;
            EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return holdsTyped(p.text, expected); }))
                << "saved midway while editing:\n" << qPrintable(readFirstPage(path).text) << "\ntyped:\n" << qPrintable(expected);
        }
        // Letters and spaces go in bursts, typed in one go; any other key first sends the burst.
        QString burst;
        const auto sendBurst = [&] {
            if (burst.isEmpty())
                return;
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), burst}, 120000);
            typed.insert(caret, burst);
            caret += int(burst.size());
            burst.clear();
        };
        const int length = 3 + int(next(12));
        for (int i = 0; i < length && keys < 200; ++i, ++keys) {
            const quint32 roll = next(100);
            const int at = caret + int(burst.size());
            const QChar before = !burst.isEmpty() ? burst.back() : caret > 0 ? typed.at(caret - 1) : QChar();
            const QChar after = caret < typed.size() ? typed.at(caret) : QChar();
            const char* special = roll < 7 && at > 0                     ? "BackSpace"
                                  : roll < 12 && caret < typed.size()    ? "Delete"
                                  : roll < 18 && at > 0                  ? "Left"
                                  : roll < 22 && caret < typed.size()    ? "Right"
                                  : roll < 26                            ? "Return"
                                                                         : nullptr;
            if (!special) {
                const bool space = roll < 42 && !before.isNull() && before != QLatin1Char(' ') && after != QLatin1Char(' ');
                burst += space ? QLatin1Char(' ') : QChar(char('a' + next(26)));
                continue;
            }
            sendBurst();
            keyAs(special);
            switch (special[0]) {
            case 'B': typed.remove(--caret, 1); break;
            case 'D': typed.remove(caret, 1); break;
            case 'L': --caret; break;
            case 'R': special[1] == 'i' ? void(++caret) : void(typed.insert(caret++, QLatin1Char('\n'))); break;
            }
        }
        sendBurst();
        pausedLong = next(3) == 0;
        settle(pausedLong ? 1000 : 20 + int(next(400)));
    }
    settle(1000);
    shoot(QStringLiteral("typed"));
    key(QStringLiteral("Escape"));
    settle(500);
    click(page + QPoint(600, 500));
    settle(500);
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return holdsTyped(p.text, typed); }))
        << "typed:\n" << qPrintable(typed) << "\nsaved:\n" << qPrintable(readFirstPage(path).text) << "\noriginal:\n"
        << qPrintable(original) << "\n" << qPrintable(diagnostics());
}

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

TEST_F(VTLEndToEndTest, APageRowDraggedAboveAnotherMovesThereAndUndoMovesItBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString path = projectPath(QStringLiteral("Reordered"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QStringList before = readFirstArticlePageIdentifiers(path);
    ASSERT_EQ(before.size(), 2);

    // The list's rows (window pixels): the article's two page rows, about 78 pixels high each
    // below the article's row at 100.
    const QPoint window = m_window.frame.topLeft();
    const QPoint from = window + QPoint(100, 215), to = window + QPoint(100, 116);
    const QImage still = grab(m_window);
    QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = from + (to - from) * step / 10;
        drag << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    }
    xdotool(drag);
    // While held: the insertion mark between the article's row and the first page's row, and
    // the dragged row's picture under the pointer. A loaded machine may lag behind the pointer:
    // the drop waits until the list shows them (the pointer nudged meanwhile, so that the drag
    // hears of it), as a person waits to see where the row would go.
    int nudge = 0;
    const bool marked = waitFor([&] {
        ++nudge;
        xdotool({QStringLiteral("mousemove"), QString::number(to.x() + nudge % 2), QString::number(to.y())});
        return differingPixels(still, grab(m_window), QRect(10, 108, 180, 8)) > 40;
    }, 8000);
    shoot(QStringLiteral("held"));
    xdotool({QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(600);
    shoot(QStringLiteral("dropped"));
    EXPECT_TRUE(marked) << "no picture of the dragged row";
    const QStringList swapped{before.value(1), before.value(0)};
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return readFirstArticlePageIdentifiers(path) == swapped; }))
        << "stored order: " << qPrintable(readFirstArticlePageIdentifiers(path).join(QLatin1Char(' ')));

    key(QStringLiteral("ctrl+z"));
    settle(500);
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return readFirstArticlePageIdentifiers(path) == before; }))
        << "stored order after Undo: " << qPrintable(readFirstArticlePageIdentifiers(path).join(QLatin1Char(' ')));
}

TEST_F(VTLEndToEndTest, ANewRessortUndoneLeavesTheListAndTheSavedStructure)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString path = projectPath(QStringLiteral("Ressorts"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const auto ressortCount = [&] {
        return readJson(path + QStringLiteral("/structure.json")).value(QStringLiteral("children")).toArray().size();
    };
    const int before = ressortCount();
    ASSERT_GE(before, 1);
    // The list's rows below the last one it shows now (window pixels): empty.
    const QRect belowTheRows(20, 296, 170, 22);
    ASSERT_EQ(inkPixels(grab(m_window), belowTheRows), 0);

    // New > Ressort from the first row's context menu.
    const QPoint row = m_window.frame.topLeft() + QPoint(90, 75);
    xdotool({QStringLiteral("mousemove"), QString::number(row.x()), QString::number(row.y()), QStringLiteral("click"), QStringLiteral("3")});
    settle(500);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Right"));
    key(QStringLiteral("Return"));
    settle(600);
    shoot(QStringLiteral("added"));
    EXPECT_GT(inkPixels(grab(m_window), belowTheRows), 0) << "no row was added";
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return ressortCount() == before + 1; })) << ressortCount();

    key(QStringLiteral("ctrl+z"));
    settle(600);
    shoot(QStringLiteral("undone"));
    EXPECT_EQ(inkPixels(grab(m_window), belowTheRows), 0) << "the undone ressort is still listed";
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return ressortCount() == before; })) << ressortCount();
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

TEST_F(VTLEndToEndTest, SaveAsThenQuitReopensTheProjectAsMostRecent)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    startEditingSecondBox(page);
    type(kSentence);
    key(QStringLiteral("Escape"));
    settle(500);
    const QPoint grip = page + QPoint(20 + 50, 20 + 100);
    click(grip);
    settle(600);
    xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
             QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"), QString::number(grip.x() + 25), QString::number(grip.y()),
             QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"), QString::number(grip.x() + 50), QString::number(grip.y()),
             QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(500);

    const QString path = projectPath(QStringLiteral("Reopened"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+shift+s"), path)) << qPrintable(diagnostics());
    const VTLE2EStoredPage saved = readFirstPage(path);
    EXPECT_EQ(saved.boxes.value(0).frame.x(), 70);
    EXPECT_TRUE(saved.text.contains(QStringLiteral("herons")));

    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());

    ASSERT_GE(startEditor(QStringLiteral("Reopened")), 0) << "the saved project did not reopen as the most recent\n" << qPrintable(diagnostics());
    // The first box shows 50 points right of where a new project has it, left of the second.
    EXPECT_TRUE(waitForInk(page, {QRect(70, 20, 65, 200), QRect(260, 20, 100, 200)})) << "the moved first box or the third shows no text";
    // The window may still be drawing the page for a moment after opening (grey where the page
    // is not drawn yet): the picture is taken once the old place is clear and the text shows.
    const QRect oldPlace(page - m_window.frame.topLeft() + QPoint(15, 20), QSize(50, 200));
    EXPECT_TRUE(waitFor([&] {
        const QImage shown = grab(m_window);
        return inkPixels(shown, oldPlace) == 0 && inkPixels(shown, boxInWindow(page, 260)) > 500;
    }, kSettleTimeoutMs));
    const QImage image = shoot(QStringLiteral("reopened"));
    EXPECT_EQ(inkPixels(image, oldPlace), 0) << "text where the first box stood before the move";
    EXPECT_GT(inkPixels(image, boxInWindow(page, 260)), 500);
    const VTLE2EStoredPage reopened = readFirstPage(path);
    EXPECT_EQ(reopened.boxes.value(0).frame.x(), 70);
    EXPECT_TRUE(reopened.text.contains(QStringLiteral("herons")));
}

TEST_F(VTLEndToEndTest, KilledDuringASaveLoopTheNextStartOpensTheProjectWhole)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Killed"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    // The first box selected, each round nudges it a point to the right (Right arrow) and saves;
    // the stored frame tells which saves finished. The program is killed right after the
    // thirteenth Ctrl+S of twenty, while that save runs.
    click(page + QPoint(20 + 50, 20 + 100));
    settle(600);
    constexpr int kKilledAt = 12;
    for (int i = 0; i < 20; ++i) {
        key(QStringLiteral("Right"));
        settle(100);
        if (i == kKilledAt) {
            key(QStringLiteral("ctrl+s"));
            settle(5);
            break;
        }
        const bool saved = saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame.x() == 21 + i; });
        if (!saved)
            shoot(QStringLiteral("save-%1").arg(i));
        ASSERT_TRUE(saved) << "save " << i << " never reached the disk (stored x " << readFirstPage(path).boxes.value(0).frame.x() << ")\n"
                           << qPrintable(diagnostics());
    }
    m_editor.kill();  // SIGKILL while it runs; a gone process has pid 0, which would be our whole group
    m_editor.waitForFinished(5000);

    const VTLE2EStoredPage killed = readFirstPage(path);
    EXPECT_TRUE(killed.whole) << "the package is damaged after the kill";
    ASSERT_GE(startEditor(QStringLiteral("Killed")), 0) << "the project did not reopen after the kill\n" << qPrintable(diagnostics());
    // The working copy the kill left behind is offered first, over the window; Escape is "Later".
    const VTLE2EWindow offer = waitForWindow(QStringLiteral("^Vantolo"), kSettleTimeoutMs);
    ASSERT_NE(offer.id, 0u) << "the working copy left by the kill was not offered";
    // The key goes to the question once the question has the keyboard (given, then checked), and
    // the answer is that window gone, whatever other window carries the program's name meanwhile.
    // A loaded machine may take the program a while to answer; a key that went elsewhere is sent
    // again with the focus given again.
    const QString question = QString::number(offer.id);
    const auto questionShown = [&] { return visibleWindowIds(QStringLiteral("^Vantolo")).contains(question); };
    const auto focus = [] { return xdotool({QStringLiteral("getwindowfocus")}, 5000).trimmed(); };
    // The question can be unmapped for a moment while it is placed over the window that shows meanwhile
    // (seen on a loaded machine: gone when first looked at, back a moment later): it counts as
    // answered once it stays gone.
    const auto goneForGood = [&] {
        if (questionShown())
            return false;
        settle(500);
        return !questionShown();
    };
    for (int attempt = 0; attempt < 3 && !goneForGood(); ++attempt) {
        waitFor([&] {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question}, 5000);
            return focus() == question || !questionShown();
        }, kSettleTimeoutMs);
        if (!questionShown())
            break;
        key(QStringLiteral("Escape"));
        waitFor([&] { return !questionShown(); }, kSettleTimeoutMs);
    }
    ASSERT_FALSE(questionShown()) << "Escape did not answer the question " << qPrintable(question) << " (focus on " << qPrintable(focus())
                                  << ", windows named Vantolo: " << qPrintable(visibleWindowIds(QStringLiteral("^Vantolo")).join(QLatin1Char(' ')))
                                  << ")\n" << qPrintable(diagnostics());
    refocus();
    const VTLE2EStoredPage stored = readFirstPage(path);
    // Found again: the reopened window may show the page scrolled otherwise than the first start.
    const QPoint reopenedPage = waitForHelloPage(kSettleTimeoutMs, int(stored.boxes.value(0).frame.x()));
    ASSERT_FALSE(reopenedPage.isNull()) << "the reopened page does not show its three boxes of text";
    EXPECT_TRUE(waitForInk(reopenedPage, {QRect(int(stored.boxes.value(0).frame.x()), 20, 100, 200), QRect(140, 20, 100, 200), QRect(260, 20, 100, 200)}))
        << "the reopened page does not show its three boxes of text";
    // The page may be shown a second time once the structure list restores its selection a turn
    // after opening (a moment of grey between): the picture is taken once the text shows again.
    const QList<QRect> boxesOfText{QRect(140, 20, 100, 200), QRect(260, 20, 100, 200)};
    EXPECT_TRUE(waitForInk(reopenedPage, boxesOfText));
    const QImage image = shoot(QStringLiteral("after-kill"));
    for (const double x : {140.0, 260.0})
        EXPECT_GT(inkPixels(image, boxInWindow(reopenedPage, x)), 500) << "box at x " << x;
    EXPECT_TRUE(stored.whole);
    // The killed save either finished or left the previous one whole.
    const double x = stored.boxes.value(0).frame.x();
    EXPECT_TRUE(x == 20 + kKilledAt || x == 21 + kKilledAt) << "stored x " << x;
    EXPECT_TRUE(stored.text.trimmed().startsWith(QStringLiteral("Welcome"))) << qPrintable(stored.text);
    for (int i = 1; i < stored.boxes.size(); ++i)
        EXPECT_EQ(stored.boxes[i].textStart, stored.boxes[i - 1].textStart + stored.boxes[i - 1].textLength);
}

// The windows a project window opens come up over it, with and without a window manager, and
// close with Escape; an ending by SIGTERM keeps the unsaved edit for the next start.
TEST_P(VTLEndToEndWindowsTest, QuestionsAndPreferencesComeUpOverTheWindowAndSIGTERMKeepsTheEdit)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    startEditingSecondBox(page);
    type(QStringLiteral("zebra herons "));
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);

    // Ctrl+W with an unsaved edit: the question, over the window; Escape is Cancel.
    key(QStringLiteral("ctrl+w"));
    const QString questionTitle = QStringLiteral("^Vantolo");
    const VTLE2EWindow question = waitForWindow(questionTitle, kSettleTimeoutMs);
    expectOverProjectWindow(question, "the close question");
    EXPECT_TRUE(m_window.frame.intersects(question.frame)) << "the close question is away from its window";
    shoot(QStringLiteral("close-question"));
    closeWithEscape(question, questionTitle, "the close question");
    EXPECT_NE(findWindow(QStringLiteral("^Untitled Project")).id, 0u) << "Cancel closed the window";

    // Preferences: over or beside the window, not in the corner over the menu bar.
    key(QStringLiteral("ctrl+comma"));
    const QString preferencesTitle = QStringLiteral("^Preferences");
    const VTLE2EWindow preferences = waitForWindow(preferencesTitle, kSettleTimeoutMs);
    expectOverProjectWindow(preferences, "Preferences");
    EXPECT_GE(preferences.frame.width(), 400);
    EXPECT_GE(preferences.frame.height(), 200);
    closeWithEscape(preferences, preferencesTitle, "Preferences");

    // SIGTERM (a session's logout): no question, and the edit waits for the next start.
    m_editor.terminate();
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "SIGTERM did not end the program\n" << qPrintable(diagnostics());
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const VTLE2EWindow offer = waitForWindow(questionTitle, kSettleTimeoutMs);
    expectOverProjectWindow(offer, "the recovered projects dialog");
    shoot(QStringLiteral("recovery"));
    closeWithEscape(offer, questionTitle, "the recovered projects dialog");
    const QString recoveredFolder = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/Recovered Projects");
    const QStringList recovered = QDir(recoveredFolder).entryList({QStringLiteral("*.vantoloproject")}, QDir::Dirs);
    ASSERT_EQ(recovered.size(), 1) << qPrintable(recovered.join(QLatin1Char(' ')));
    EXPECT_TRUE(readFirstPage(QDir(recoveredFolder).filePath(recovered.first())).text.contains(QStringLiteral("zebra herons")))
        << "the recovered project lacks the edit";
}

// The Accounts pane of Preferences against a stand-in of the publishing service on 127.0.0.1
// (its CA given through SSL_CERT_FILE, its address in the fresh home's preferences): the login
// typed into the pane is verified, the user and publishers are shown, and the password is in no
// file of the home.
TEST_F(VTLEndToEndTest, AccountsPaneVerifiesTheLoginAgainstTheService)
{
    VTLServiceTestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << qPrintable(certificates.error());
    VTLServiceTestServer service(certificates.certificate(QStringLiteral("good")), certificates.key(QStringLiteral("good")));
    ASSERT_TRUE(service.start());
    service.script("POST /api-token-auth/", {200, R"({"token": "e2e-token-42"})"});
    service.script("GET /api/v1/user/", {200, R"({"id": 7, "first_name": "Ada", "last_name": "Lovelace",
        "publishers": [{"id": 3, "name": "Harbour Weekly"}, {"id": 4, "name": "Marsh Review"}]})"});
    useServiceStandIn(certificates, service);
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    const VTLE2EWindow preferences = logInThroughAccountsPane(service, QStringLiteral("ada"), QStringLiteral("e2e-pass-word"));
    ASSERT_NE(preferences.id, 0u) << "the login was not checked\n" << qPrintable(diagnostics());
    const auto logins = service.requestsTo("/api-token-auth/");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].field(QStringLiteral("username")), QStringLiteral("ada"));
    EXPECT_EQ(logins[0].field(QStringLiteral("password")), QStringLiteral("e2e-pass-word"));
    EXPECT_EQ(service.requestsTo("/api/v1/user/").last().headers.value("authorization"), "Token e2e-token-42");

    // Verified: the green light and the user's area with the publishers.
    QImage shown;
    const bool verified = waitFor([&] {
        shown = grab(preferences);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                green += qGreen(p) > 150 && qRed(p) < 110 && qBlue(p) < 130;
            }
        return green > 20 && shown.height() > preferences.frame.height();
    }, kSettleTimeoutMs);
    // The user area slides open in 0.65 s.
    settle(1000);
    shown = grab(preferences);
    shown.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AccountsPaneVerifiesTheLoginAgainstTheService-verified.png"));
    EXPECT_TRUE(verified) << "no verified state on screen";
    const QString cache = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/quillmere-api");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(cache + QStringLiteral("/users/user_7.json")); }, kSettleTimeoutMs));
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("/publishers/publisher_3.json")));

    stopEditor();
    // Neither the password nor the token in any file of the home (no keyring here: the login
    // lasted the run).
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("-e"), QStringLiteral("e2e-pass-word"),
                                        QStringLiteral("-e"), QStringLiteral("e2e-token-42"), m_root.path()});
    grep.waitForFinished();
    EXPECT_TRUE(grep.readAll().trimmed().isEmpty());
    EXPECT_FALSE(m_output.contains("e2e-pass-word"));
    EXPECT_FALSE(m_output.contains("e2e-token-42"));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, VTLEndToEndWindowsTest, ::testing::Values("none", "openbox"));

// Pixels of a small picture's text: greyer than the paper, lighter than ink at full size.
int pictureInkPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qGray(image.pixel(x, y)) < 200;
    return count;
}

// Pixels of `rect` that are a picture's ink in one image and not in the other (JPEG noise and
// frame lines aside).
int pictureInkDifference(const QImage& a, const QImage& b, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += (qGray(a.pixel(x, y)) < 200) != (qGray(b.pixel(x, y)) < 200);
    return count;
}

TEST_F(VTLEndToEndTest, TheStructureListRowShowsThePagesPictureWhichFollowsTypingAndComesBackFromDiskAfterARestart)
{
    ASSERT_GE(startEditor(), 0) << "no project window\n" << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull()) << "the page's three text columns never showed";
    // The first page's row: its picture right of the page number, below the article's row.
    const QRect row(75, 117, 90, 66);
    const bool shown = waitFor([&] { return pictureInkPixels(grab(m_window), row) > 40; }, kSettleTimeoutMs);
    const QImage first = shoot(QStringLiteral("list"));
    ASSERT_TRUE(shown) << "the first page's row never showed the page's text (" << pictureInkPixels(first, row) << " pixels)";
    // The second page is empty: its row stays blank.
    EXPECT_LT(pictureInkPixels(first, row.translated(0, 78)), 10);

    startEditingSecondBox(page);
    type(QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(first, grab(m_window), row) > 40; }, kSettleTimeoutMs))
        << "the row's picture did not follow the typing";
    // Pictures of the typing's earlier states may still come: the last one is the one kept.
    const auto rowSettles = [&] {
        QImage lastRow;
        QElapsedTimer unchanged;
        unchanged.start();
        return waitFor([&] {
            const QImage now = grab(m_window).copy(row);
            if (now != lastRow) {
                lastRow = now;
                unchanged.restart();
            }
            return pictureInkPixels(now, now.rect()) > 40 && unchanged.elapsed() > 1500;
        }, kSettleTimeoutMs);
    };
    EXPECT_TRUE(rowSettles()) << "the row's picture kept changing";
    const QImage typed = shoot(QStringLiteral("list-typed"));

    const QString path = projectPath(QStringLiteral("Pictures"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    EXPECT_TRUE(waitFor([&] { return !QDir(path + QStringLiteral("/cache/page-rendering")).entryList({QStringLiteral("*.jpg")}).isEmpty()
                                     || !QDir(path).entryList({QStringLiteral("cache")}).isEmpty(); }, kSettleTimeoutMs));
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());

    ASSERT_GE(startEditor(QStringLiteral("Pictures")), 0) << qPrintable(diagnostics());
    // From the page manager's disk cache: no rendering helper is started for it.
    ASSERT_TRUE(rowSettles()) << "the reopened project's row shows no picture, or one that kept changing";
    const QImage reopened = shoot(QStringLiteral("list-reopened"));
    const QRect inside = row.adjusted(2, 2, -2, -2);
    EXPECT_LT(pictureInkDifference(typed, reopened, inside), pictureInkDifference(first, reopened, inside))
        << "the reopened row shows another picture than the one last made";
    QProcess children;
    children.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(m_editor.processId()), QStringLiteral("-f"), QStringLiteral("vantolo-render")});
    children.waitForFinished(5000);
    EXPECT_TRUE(children.readAllStandardOutput().trimmed().isEmpty()) << "a rendering helper was started for pictures kept on disk";
}

// A user's project of twelve magazine pages (texts, photographs, shapes, each page its own): every
// row the structure list shows gets the picture of its page, unlike a blank row and unlike its
// neighbours; opened again, the pictures come from the project's cache without a helper.
TEST_F(VTLEndToEndTest, ATwelvePageProjectShowsEveryVisiblePagesOwnPictureAndKeepsThem)
{
    const QString path = projectPath(QStringLiteral("Magazine"));
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QStringLiteral(VTL_E2E_PROJECT_MAKER), {path, QStringLiteral("12")});
    ASSERT_TRUE(maker.waitForFinished(180000) && maker.exitCode() == 0) << maker.readAll().constData();

    ASSERT_GE(startEditor(QStringLiteral("Magazine"), {path}), 0) << qPrintable(diagnostics());
    // The page rows of the first article, one under the other below the article's row, as far as
    // the window shows them.
    QList<QRect> rows;
    for (QRect row(75, 117, 90, 66); row.bottom() < m_window.frame.height() - 40 && rows.size() < 10; row.translate(0, 78))
        rows << row;
    ASSERT_GE(rows.size(), 4);
    // A page's picture is coloured (its background, photograph and shape); a blank row is white and grey.
    const auto colouredPixels = [](const QImage& image, const QRect& rect) {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                count += std::max({colour.red(), colour.green(), colour.blue()}) - std::min({colour.red(), colour.green(), colour.blue()}) > 25;
            }
        return count;
    };
    const auto allShown = [&](const QImage& window) {
        return std::all_of(rows.begin(), rows.end(), [&](const QRect& row) { return colouredPixels(window, row) > row.width() * row.height() / 3; });
    };
    QImage list;
    const bool shown = waitFor([&] { return allShown(list = grab(m_window)); }, kSettleTimeoutMs);
    list.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ATwelvePageProject-list.png"));
    ASSERT_TRUE(shown) << "not every visible page row showed its picture";
    for (int i = 1; i < rows.size(); ++i) {
        int differing = 0;
        for (int y = 2; y < rows[i].height() - 2; ++y)
            for (int x = 2; x < rows[i].width() - 2; ++x)
                differing += list.pixel(rows[i].topLeft() + QPoint(x, y)) != list.pixel(rows[i - 1].topLeft() + QPoint(x, y));
        EXPECT_GT(differing, rows[i].width() * rows[i].height() / 2) << "rows " << i - 1 << " and " << i << " show the same picture";
    }

    // Typing into the first page changes its row's picture.
    const QPoint window = m_window.frame.topLeft();
    click(window + rows[0].center());
    // The editor shows the page (its tinted background, not the grey around pages).
    ASSERT_TRUE(waitFor([&] { return colouredPixels(grab(m_window), QRect(650, 560, 1, 1)) == 1; }, kSettleTimeoutMs))
        << "the first page did not open in the editor";
    settle(500);
    // Into the first column of text (the page's origin lies at the rulers' zero, 1:1).
    const QPoint column = window + QPoint(380, 400);
    click(column);
    settle(800);
    click(column);
    settle(500);
    type(QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return pictureInkDifference(list, grab(m_window), rows[0].adjusted(2, 2, -2, -2)) > 40; }, kSettleTimeoutMs))
        << "the row's picture did not follow the typing";
    grab(m_window).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ATwelvePageProject-list-typed.png"));

    // Saved, the pictures of the rows shown go into the package with the project.
    key(QStringLiteral("ctrl+s"));
    const QString cache = path + QStringLiteral("/cache/page-rendering");
    EXPECT_TRUE(waitFor([&] { return QDir(cache).entryList({QStringLiteral("*.jpg")}).size() >= rows.size(); }, kSettleTimeoutMs))
        << QDir(cache).entryList().join(QLatin1Char(' ')).toStdString();
    refocus();
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());

    ASSERT_GE(startEditor(QStringLiteral("Magazine"), {path}), 0) << qPrintable(diagnostics());
    QImage reopened;
    ASSERT_TRUE(waitFor([&] { return allShown(reopened = grab(m_window)); }, kSettleTimeoutMs)) << "the reopened project's rows show no pictures";
    reopened.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ATwelvePageProject-list-reopened.png"));
    QProcess children;
    children.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(m_editor.processId()), QStringLiteral("-f"), QStringLiteral("vantolo-render")});
    children.waitForFinished(5000);
    EXPECT_TRUE(children.readAllStandardOutput().trimmed().isEmpty()) << "a rendering helper was started for pictures kept on disk";
}

TEST_F(VTLEndToEndTest, WindowTagsOpensTheTagsWindowAndANewTagIsKept)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    key(QStringLiteral("alt+w"));
    settle(400);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    VTLE2EWindow tags;
    ASSERT_TRUE(waitFor([&] { return (tags = findWindow(QStringLiteral("^Tags$"))).id != 0; }, kSettleTimeoutMs))
        << qPrintable(diagnostics());
    grab(tags).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/WindowTags-tags-window.png"));
    // The plus button is the first of the bottom row.
    click(tags.frame.bottomLeft() + QPoint(30, -18));
    settle(400);
    type(QStringLiteral("Sidebar"));
    key(QStringLiteral("Return"));
    const QString file = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/tags/tags.json");
    EXPECT_TRUE(waitFor(
        [&] {
            QFile stored(file);
            return stored.open(QIODevice::ReadOnly) && stored.readAll().contains("\"name\":\"Sidebar\"");
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());

    // Plus then Escape adds nothing: the file ends with the five default tags and Sidebar.
    click(tags.frame.bottomLeft() + QPoint(30, -18));
    settle(400);
    key(QStringLiteral("Escape"));
    settle(800);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(stored.readAll()).object().value(QStringLiteral("children")).toArray().size(), 6);
}

// ---- The tags window ----

namespace {

// The tag names "tags.json" holds, in order (empty when it is missing or unreadable).
QStringList storedTagNames(const QString& file)
{
    QStringList names;
    for (const QJsonValue& tag : readJson(file).value(QStringLiteral("children")).toArray())
        names << tag.toObject().value(QStringLiteral("name")).toString();
    return names;
}

QString tagsFileOf(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/tags/tags.json");
}

} // namespace

class VTLEndToEndTagsTest : public VTLEndToEndTest
{
protected:
    // Window > Tags from the project window.
    VTLE2EWindow openTagsWindow()
    {
        key(QStringLiteral("alt+w"));
        settle(400);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        VTLE2EWindow tags;
        waitFor([&] { return (tags = findWindow(QStringLiteral("^Tags$"))).id != 0; }, kSettleTimeoutMs);
        settle(300);
        return tags;
    }
    // The middle of a row of the list (rows are 45 pixels high from the window's top).
    static QPoint row(const VTLE2EWindow& tags, int index, int below = 0) { return tags.frame.topLeft() + QPoint(80, 30 + 45 * index + 22 + below); }
    bool waitForStoredNames(const QStringList& names)
    {
        return waitFor([&] { return storedTagNames(tagsFileOf(m_environment)) == names; }, kSettleTimeoutMs);
    }
    QString storedNames() const { return storedTagNames(tagsFileOf(m_environment)).join(QStringLiteral(", ")); }
    static void hoverAndClick(const QPoint& at)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x() - 4), QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                 QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                 QStringLiteral("click"), QStringLiteral("1")});
    }
};

TEST_F(VTLEndToEndTagsTest, TheTagsWindowRenamesUniquelyDeletesUndoesDragsAndKeepsItsOrder)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    VTLE2EWindow tags = openTagsWindow();
    ASSERT_NE(tags.id, 0u) << qPrintable(diagnostics());

    // A double click renames in place; another tag's name in other case gets " 2".
    xdotool({QStringLiteral("mousemove"), QString::number(row(tags, 0).x()), QString::number(row(tags, 0).y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    settle(500);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("body"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitForStoredNames({"body 2", "Teaser", "Body", "Image", "Caption"})) << qPrintable(storedNames());

    // Delete removes the selected tag; Ctrl+Z in the window brings it back.
    click(row(tags, 0));
    settle(300);
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitForStoredNames({"Teaser", "Body", "Image", "Caption"})) << qPrintable(storedNames());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitForStoredNames({"body 2", "Teaser", "Body", "Image", "Caption"})) << qPrintable(storedNames());

    // Dragged below the middle of the third row, the first tag follows it.
    pressDragRelease(row(tags, 0), row(tags, 2, 12), QStringLiteral("0.3"));
    EXPECT_TRUE(waitForStoredNames({"Teaser", "Body", "body 2", "Image", "Caption"})) << qPrintable(storedNames());
    grab(tags).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TagsWindow-dragged.png"));

    // Quit and start again: the same tags in the same order, and a new tag goes on top of them.
    refocus();
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    tags = openTagsWindow();
    ASSERT_NE(tags.id, 0u);
    const QImage reopened = grab(tags);
    reopened.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TagsWindow-reopened.png"));
    click(tags.frame.bottomLeft() + QPoint(30, -18));
    settle(400);
    type(QStringLiteral("Zed"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitForStoredNames({"Zed", "Teaser", "Body", "body 2", "Image", "Caption"})) << qPrintable(storedNames());
}

TEST_F(VTLEndToEndTagsTest, ATagSetExportedThroughTheWindowsMenuIsImportedWhenOpenedInAFreshHome)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow tags = openTagsWindow();
    ASSERT_NE(tags.id, 0u) << qPrintable(diagnostics());
    click(tags.frame.bottomLeft() + QPoint(30, -18));
    settle(400);
    type(QStringLiteral("Sidebar"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForStoredNames({"Sidebar", "Headline", "Teaser", "Body", "Image", "Caption"})) << qPrintable(storedNames());

    // The import/export button at the bar's right end; its third item exports the tag set.
    click(tags.frame.bottomRight() + QPoint(-18, -18));
    settle(500);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    const VTLE2EWindow dialog = waitForWindow(QStringLiteral("^Export for quillmere$"), kSettleTimeoutMs);
    ASSERT_NE(dialog.id, 0u) << qPrintable(diagnostics());
    settle(300);
    const QString set = m_root.filePath(QStringLiteral("Exported.quillmere-tagset"));
    key(QStringLiteral("ctrl+a"));
    type(set);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(set).size() > 0; }, kSettleTimeoutMs)) << qPrintable(diagnostics());
    stopEditor();

    // A fresh home: the set opened with the program is imported into its tags.
    const QString fresh = m_root.filePath(QStringLiteral("fresh"));
    m_environment.insert(QStringLiteral("HOME"), fresh);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), fresh + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), fresh + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), fresh + QStringLiteral("/.cache"));
    m_output.clear();
    m_editor.setProcessEnvironment(m_environment);
    m_editor.start(QStringLiteral(VTL_E2E_PROGRAM), {set});
    ASSERT_NE(waitForWindow(QStringLiteral("^Tags$"), kSettleTimeoutMs).id, 0u) << qPrintable(diagnostics());
    EXPECT_TRUE(waitForStoredNames({"Headline", "Teaser", "Body", "Image", "Caption", "Sidebar"})) << qPrintable(storedNames());
}

// ---- The asset library's window

// Pixels of a strong red (the imported picture's thumbnail) in the image.
int redPixels(const QImage& image)
{
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            count += c.red() > 170 && c.green() < 90 && c.blue() < 90;
        }
    return count;
}

TEST_F(VTLEndToEndTest, AssetLibraryImportsAPictureMakesAFolderResizesItsItemsAndClosesWithTheProject)
{
    const QString picture = m_root.filePath(QStringLiteral("Sunset.jpg"));
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(picture, "JPEG", 95));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    // Window > Asset Library: titled with the project's name.
    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Untitled Project"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-opened.png"));

    // Import… from the add button's menu, the path typed into the dialog.
    ASSERT_TRUE(importThroughAssetLibrary(assets, picture)) << qPrintable(diagnostics());
    int before = 0;
    ASSERT_TRUE(waitFor([&] { return (before = redPixels(grab(assets))) > 300; }, kSettleTimeoutMs))
        << "the picture's thumbnail never showed\n" << qPrintable(diagnostics());
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-imported.png"));

    // The slider's knob dragged to the right: the items, and so the thumbnail, grow.
    const QPoint sliderLeft = assets.frame.bottomRight() + QPoint(-8 - 120, -17);
    pressDragRelease(sliderLeft + QPoint(30, 0), sliderLeft + QPoint(112, 0));
    EXPECT_TRUE(waitFor([&] { return redPixels(grab(assets)) > before * 2; }, kSettleTimeoutMs)) << "the items kept their size";
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-larger-items.png"));

    // Saved, the project is unchanged; a folder made from the folder list's context menu (on All
    // Assets) and named by typing is a change that makes closing ask, and is saved with it.
    refocus();
    const QString path = projectPath(QStringLiteral("Library"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return (assets = findWindow(QStringLiteral("^Assets of Library$"))).id != 0; }, kSettleTimeoutMs))
        << "the window's title did not follow the save";
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(assets.id)});
    xdotool({QStringLiteral("mousemove"), QString::number(assets.frame.left() + 60), QString::number(assets.frame.top() + 63),
             QStringLiteral("click"), QStringLiteral("3")});
    settle(500);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    settle(600);
    type(QStringLiteral("Stories"));
    key(QStringLiteral("Return"));
    settle(500);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-folder.png"));

    refocus();
    key(QStringLiteral("ctrl+w"));
    const VTLE2EWindow question = waitForWindow(QStringLiteral("^Vantolo"), kSettleTimeoutMs);
    ASSERT_NE(question.id, 0u) << "closing did not ask after the folder was made\n" << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(question.id)});
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Vantolo")).id == 0; }, kSettleTimeoutMs));
    refocus();
    key(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitFor([&] {
        QFile stored(path + QStringLiteral("/assets-hierarchy.json"));
        return stored.open(QIODevice::ReadOnly) && stored.readAll().contains("\"Stories\"");
    }, kSettleTimeoutMs)) << "the folder was not saved with the project";
    refocus();

    // Closing the project closes its asset window.
    key(QStringLiteral("ctrl+w"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Assets of")).id == 0; }, kSettleTimeoutMs))
        << "the asset window outlived its project";
}

TEST_F(VTLEndToEndTest, APictureDraggedFromTheAssetLibraryOntoAnImageBoxFillsItAndUndoEmptiesIt)
{
    const QString picture = m_root.filePath(QStringLiteral("Poppy.jpg"));
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(picture, "JPEG", 95));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());

    // Insert > Image Box: a new box at the page's visible top-left.
    insert(1);
    const QImage before = shoot(QStringLiteral("image-box"));
    EXPECT_LT(redPixels(before), 100);

    // The library beside the project window, the picture imported through Import….
    VTLE2EWindow assets = openAssetLibrary();
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowmove"), QString::number(assets.id), QStringLiteral("700"), QStringLiteral("400")});
    settle(600);
    assets = findWindow(QStringLiteral("^Assets of "));
    ASSERT_TRUE(importThroughAssetLibrary(assets, picture)) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return redPixels(grab(assets)) > 300; }, kSettleTimeoutMs)) << qPrintable(diagnostics());

    // The tile (first of the grid) dragged onto the new box.
    const QPoint tile = assets.frame.topLeft() + QPoint(180 + 10 + 24, 30 + 8 + 24);
    const QPoint box = page + QPoint(60, 60);
    dragGridTileOntoPage(tile, box);
    const bool filled = waitFor([&] { return redPixels(grab(m_window)) > 2000; }, kSettleTimeoutMs);
    shoot(QStringLiteral("filled"));
    ASSERT_TRUE(filled) << "the box did not show the picture\n" << qPrintable(diagnostics());

    // Ctrl+Z in the project window empties the box again.
    refocus();
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return redPixels(grab(m_window)) < 500; }, kSettleTimeoutMs)) << "undo left the picture";
    shoot(QStringLiteral("undone"));
}

// Preferences > Servers against pure-ftpd on 127.0.0.1: plus, the form filled for the server,
// Save: the success image in the sheet, then the favourite in the list; the password in no file.
TEST_F(VTLEndToEndTest, ServersPaneSavesAVerifiedFavorite)
{
    QTemporaryDir ftpDir;
    ASSERT_TRUE(QDir().mkpath(ftpDir.filePath(QStringLiteral("root"))));
    QProcess ftp;
    int port = 0;
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(ftp, ftpDir.path(), ftpDir.filePath(QStringLiteral("root")),
                                                    QStringLiteral("ann"), QStringLiteral("e2e-ftp-Pa55"), &port));
    ASSERT_TRUE(VTLUploadTestServers::allowClearFTPLogin(m_environment.value(QStringLiteral("XDG_DATA_HOME")), port));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    key(QStringLiteral("ctrl+comma"));
    const VTLE2EWindow preferences = waitForWindow(QStringLiteral("^Preferences"), kSettleTimeoutMs);
    ASSERT_NE(preferences.id, 0u);
    // The toolbar's last item, "Servers".
    const QList<int> starts = toolbarItemStarts(preferences, 3);
    ASSERT_GE(starts.size(), 3) << "no Servers item in the toolbar";
    click(preferences.frame.topLeft() + QPoint(starts.last() + 20, 30));
    settle(500);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(preferences.id)});
    settle(300);
    // The plus button has the focus.
    key(QStringLiteral("space"));
    const VTLE2EWindow sheet = waitForWindow(QStringLiteral("^New Server"), kSettleTimeoutMs);
    ASSERT_NE(sheet.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(sheet.id)});
    settle(300);
    // Name, type (stays FTP), server, user, password, port; Return saves.
    type(QStringLiteral("E2E server"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("127.0.0.1"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("ann"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("e2e-ftp-Pa55"));
    key(QStringLiteral("Tab"));
    type(QString::number(port));
    key(QStringLiteral("Return"));
    QImage shown;
    const bool verified = waitFor([&] {
        shown = grab(sheet);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                green += qGreen(p) > 140 && qRed(p) < 100 && qBlue(p) < 110;
            }
        return green > 40;
    }, kSettleTimeoutMs);
    shown.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ServersPaneSavesAVerifiedFavorite-verified.png"));
    EXPECT_TRUE(verified) << "no success image in the sheet\n" << qPrintable(diagnostics());
    // The sheet closes after a moment; the list shows the favourite (selected: a coloured row).
    settle(2500);
    const QImage list = grab(preferences);
    list.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ServersPaneSavesAVerifiedFavorite-list.png"));
    int selectedRow = 0;
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x) {
            const QRgb p = list.pixel(x, y);
            selectedRow += qBlue(p) > 150 && qRed(p) < 120;
        }
    EXPECT_GT(selectedRow, 200) << "no selected favourite in the list";
    const QString favs = m_environment.value(QStringLiteral("XDG_DATA_HOME"));
    stopEditor();
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("e2e-ftp-Pa55"), m_root.path()});
    grep.waitForFinished();
    EXPECT_TRUE(grep.readAll().trimmed().isEmpty());
    EXPECT_FALSE(m_output.contains("e2e-ftp-Pa55"));
    QProcess find;
    find.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("E2E server"), m_root.path()});
    find.waitForFinished();
    EXPECT_TRUE(find.readAll().contains("favs.json")) << "the favourite was not written";
    ftp.terminate();
    ftp.waitForFinished(5000);
}

// ---- Box borders and the tag badges of boxes ----

namespace {

// The stored tag ("elementTag") of the first page's text box whose frame starts at x (empty when
// it has none or the package is unreadable).
QJsonObject storedBoxTag(const QString& package, double x)
{
    const QJsonObject pageNode = readFirstPageNode(package);
    const QString elementsPath = package + QStringLiteral("/page-elements/") + pageNode.value(QStringLiteral("elementsFileIdentifier")).toString() +
                                 QStringLiteral("/elements.json");
    for (const QJsonValue& child : readJson(elementsPath).value(QStringLiteral("children")).toArray()) {
        const QJsonObject box = child.toObject();
        if (parseFrame(box.value(QStringLiteral("frame")).toString()).x() == x)
            return box.value(QStringLiteral("elementTag")).toObject();
    }
    return {};
}

bool storedBoxBordersVisible(const QString& package)
{
    return readJson(package + QStringLiteral("/metadata.json")).value(QStringLiteral("documentBoxBordersVisible")).toBool();
}

} // namespace

// Starts the program on a saved project, switches box borders on through View > Box Borders and
// tags the first box "Teaser", order 2, through its badge's chooser.
class VTLEndToEndBoxBadgesTest : public VTLEndToEndTagsTest
{
protected:
    void tagFirstBoxThroughItsBadge()
    {
        ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
        m_page = waitForHelloPage();
        ASSERT_FALSE(m_page.isNull());
        QPoint page = m_page;
        m_path = projectPath(QStringLiteral("Badges"));
        const QString& path = m_path;
        ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
        ASSERT_FALSE(storedBoxBordersVisible(path));

        // The first box's badge: 3 points inside its sides, from 23 to 3 points above its bottom.
        const QRect badge = QRect(page - m_window.frame.topLeft() + QPoint(20 + 3, 20 + 200 - 23), QSize(94, 20));
        const QImage before = grab(m_window);
        // View > Box Borders, the menu's last item.
        key(QStringLiteral("alt+v"));
        settle(400);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitFor([&] { return differingPixels(before, grab(m_window), badge) > 300; }, kSettleTimeoutMs))
            << "no badge showed on the first box";
        const QImage bordered = shoot(QStringLiteral("borders"));
        // The page may stand a few pixels off where its text was first found (the view settles
        // after the first paint): the grey placeholder bar of the first badge says where it is.
        QRect bar;
        const QRect around = badge.adjusted(-10, -20, 10, 20).intersected(bordered.rect());
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor c = bordered.pixelColor(x, y);
                if (c.red() >= 205 && c.red() <= 230 && qAbs(c.red() - c.green()) < 6 && qAbs(c.green() - c.blue()) < 6
                    && bordered.pixel(x, y) != before.pixel(x, y))
                    bar |= QRect(x, y, 1, 1);
            }
        ASSERT_TRUE(bar.height() >= 10 && bar.width() >= 20) << "no placeholder badge found";
        // Its bar runs from 23 to 3 points above the box's bottom.
        page.ry() += bar.center().y() - (page.y() - m_window.frame.top() + 20 + 200 - 13);
        m_page = page;
        ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return storedBoxBordersVisible(path); }))
            << "the box borders setting was not stored";

        // A click on the badge opens the chooser below it: its tag button's menu, "Teaser", then
        // order 2 typed into its order field; Escape closes it and the box takes the tag.
        const QImage closed = grab(m_window);
        const QRect chooser(page - m_window.frame.topLeft() + QPoint(70, 222), QSize(200, 40));
        // A save's progress sheet may still take the first click. A loaded machine may take
        // seconds to show the chooser: a second click while it comes would close it again (and,
        // on the box the first click selected, start editing its text), so each wait is long.
        bool opened = false;
        for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
            // The placeholder badge is a short bar at the box's right end.
            hoverAndClick(page + QPoint(20 + 73, 20 + 200 - 13));
            opened = waitFor([&] { return differingPixels(closed, grab(m_window), chooser) > 1000; }, kSettleTimeoutMs / 2);
        }
        if (!opened)
            shoot(QStringLiteral("chooser-missing"));
        ASSERT_TRUE(opened) << "the badge's chooser did not open" << qPrintable(diagnostics());
        settle(300);
        shoot(QStringLiteral("chooser"));
        hoverAndClick(page + QPoint(136, 239));
        settle(500);
        shoot(QStringLiteral("chooser-menu"));
        // The menu takes an item only after the pointer rested on it.
        hoverAndClick(page + QPoint(138, 315));
        settle(400);
        click(page + QPoint(226, 240));
        key(QStringLiteral("ctrl+a"));
        type(QStringLiteral("2"));
        settle(300);
        shoot(QStringLiteral("chooser-chosen"));
        key(QStringLiteral("Escape"));
        settle(500);
        refocus();
        shoot(QStringLiteral("tagged"));
        ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) {
            const QJsonObject tag = storedBoxTag(path, 20);
            return tag.value(QStringLiteral("name")).toString() == QLatin1String("Teaser") && tag.value(QStringLiteral("order")).toInt() == 2;
        })) << "stored tag: " << qPrintable(QJsonDocument(storedBoxTag(path, 20)).toJson(QJsonDocument::Compact));
    }
    QPoint m_page;
    QString m_path;
};

TEST_F(VTLEndToEndBoxBadgesTest, ViewBoxBordersShowsBadgesAndABadgesChooserTagsTheBoxAndItsChain)
{
    ASSERT_NO_FATAL_FAILURE(tagFirstBoxThroughItsBadge());
    // Every box of a text chain carries the chain's tag, numbered after the chosen box.
    EXPECT_EQ(storedBoxTag(m_path, 140).value(QStringLiteral("name")).toString(), QStringLiteral("Teaser"));
    EXPECT_EQ(storedBoxTag(m_path, 260).value(QStringLiteral("name")).toString(), QStringLiteral("Teaser"));
    const QImage tagged = shoot(QStringLiteral("tagged-saved"));
    // Switched off again, the badges go.
    key(QStringLiteral("alt+v"));
    settle(400);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    const QRect badge = QRect(m_page - m_window.frame.topLeft() + QPoint(20 + 3, 20 + 200 - 23), QSize(94, 20));
    EXPECT_TRUE(waitFor([&] { return differingPixels(tagged, grab(m_window), badge) > 150; }, kSettleTimeoutMs)) << "the badge stayed";
    EXPECT_TRUE(saveAndWait(m_path, [&](const VTLE2EStoredPage&) { return !storedBoxBordersVisible(m_path); }));
}

TEST_F(VTLEndToEndBoxBadgesTest, CtrlZInTheProjectWindowTakesTheBoxsTagBack)
{
    ASSERT_NO_FATAL_FAILURE(tagFirstBoxThroughItsBadge());
    key(QStringLiteral("ctrl+z"));
    settle(500);
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveAndWait(m_path, [&](const VTLE2EStoredPage&) {
        return storedBoxTag(m_path, 20).isEmpty() && storedBoxTag(m_path, 140).isEmpty() && storedBoxTag(m_path, 260).isEmpty();
    })) << "stored tags after Undo: " << qPrintable(QJsonDocument(storedBoxTag(m_path, 20)).toJson(QJsonDocument::Compact))
        << qPrintable(QJsonDocument(storedBoxTag(m_path, 140)).toJson(QJsonDocument::Compact))
        << qPrintable(QJsonDocument(storedBoxTag(m_path, 260)).toJson(QJsonDocument::Compact));
}

// ---- The local preview and File > Export… ----

TEST_F(VTLEndToEndTest, WindowPreviewServesTheProjectShownAsAQRCodeAndFileExportWritesTheBundle)
{
    // The preview listens on the loopback address here; the exports land in a folder of the test.
    const QString exports = m_root.filePath(QStringLiteral("exports"));
    usePreviewAndExportFolder(exports);
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    const QUrl link = openPreviewAndReadQRCode(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Preview-dialog-with-QR-code.png"));
    ASSERT_TRUE(link.isValid() && link.port() > 0) << qPrintable(link.toString()) << qPrintable(diagnostics());
    EXPECT_EQ(link.scheme(), QStringLiteral("http"));
    EXPECT_TRUE(link.path().endsWith(QLatin1String("/temp-export"))) << qPrintable(link.toString());
    const QByteArray first = VTLTest::httpGet(link.port(), link.path().toUtf8() + "/");
    EXPECT_EQ(VTLTest::httpStatusOf(first), 200) << first.left(300).constData() << "\n" << qPrintable(servedPreviewFiles(link))
                                                  << "\n" << qPrintable(diagnostics());
    EXPECT_TRUE(VTLTest::httpBodyOf(first).contains("<html")) << first.left(300).constData();

    // Cancel ends the preview: the port closes.
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Preview on Your Devices")).id == 0; }, kSettleTimeoutMs));
    EXPECT_TRUE(waitFor([&] { return VTLTest::httpGet(link.port(), "/").isEmpty(); }, kSettleTimeoutMs));

    // File > Export… into a new folder.
    const QString bundle = exports + QStringLiteral("/E2E Export");
    EXPECT_TRUE(exportThroughPanel(bundle)) << qPrintable(diagnostics());
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/pages")).isDir());
}

// Templates: the Hello page made a template through Window > Make Template…, shown with its
// thumbnail in Window > Template Manager, dragged onto the structure list as a new page, and
// still in the store after quitting and starting again.
TEST_F(VTLEndToEndTest, AHelloPageTemplateIsListedWithItsThumbnailAndDraggedBackAsANewPage)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString path = projectPath(QStringLiteral("Templated"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    ASSERT_EQ(readFirstArticlePageIdentifiers(path).size(), 2);

    // Window > Make Template…, then Window > Template Manager: "Cover" with the page's picture.
    ASSERT_TRUE(makeTemplateThroughMenu(QStringLiteral("Cover"))) << qPrintable(storedTemplateTitles().join(QLatin1Char(',')));
    EXPECT_EQ(storedTemplateTitles(), QStringList{QStringLiteral("Cover")});
    // Over the project's page, clear of its structure list, so that both can be seen and dragged between.
    const VTLE2EWindow manager = openTemplateManagerAt(QPoint(420, 300));
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    const QRect thumbnail = kTemplateManagerFirstThumbnail;
    // The grey placeholder gives way to the page's picture: white with the text's ink.
    const auto drawn = [&] {
        const QImage image = grab(manager);
        int placeholder = 0, white = 0, text = 0;
        for (int y = thumbnail.top(); y <= thumbnail.bottom(); ++y)
            for (int x = thumbnail.left(); x <= thumbnail.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                placeholder += qRed(pixel) == 235 && qGreen(pixel) == 235 && qBlue(pixel) == 235;
                white += qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250;
                // The page's text, drawn small: grey strokes.
                text += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 600;
            }
        return placeholder < 100 && white > 2000 && text > 20;
    };
    const bool thumbnailDrawn = waitFor(drawn, kSettleTimeoutMs);
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-cover.png"));
    ASSERT_TRUE(thumbnailDrawn) << "no thumbnail; stored: " << qPrintable(storedTemplateTitles().join(QLatin1Char(',')));
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-cover.png"));

    // Dragged onto the lower half of the article's last page row: a third page after it.
    const QPoint from = manager.frame.topLeft() + thumbnail.center();
    const QPoint to = m_window.frame.topLeft() + QPoint(100, 250);
    pressDragRelease(from, to, QStringLiteral("0.4"));
    settle(800);
    shoot(QStringLiteral("dropped"));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
    QStringList pages;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (pages = readFirstArticlePageIdentifiers(path)).size() == 3; }))
        << "pages: " << qPrintable(pages.join(QLatin1Char(' ')));
    if (pages.size() == 3) {
        // The new page holds the Hello page's three boxes and its text.
        const QJsonObject elements = readJson(path + QStringLiteral("/page-elements/") + pages.last() + QStringLiteral("/elements.json"));
        EXPECT_EQ(elements.value(QStringLiteral("children")).toArray().size(), 3) << qPrintable(QJsonDocument(elements).toJson().left(400));
    }

    // After quitting (cleanly) and starting again, the template is in the store.
    stopEditor();
    EXPECT_EQ(m_editor.exitStatus(), QProcess::NormalExit) << qPrintable(diagnostics());
    ASSERT_GE(startEditor(QStringLiteral("Templated")), 0) << qPrintable(diagnostics());
    EXPECT_EQ(storedTemplateTitles(), QStringList{QStringLiteral("Cover")});
}

// File > Publish… after logging in through Preferences > Accounts against the service's stand-in:
// the publisher chosen, the rights confirmed, Upload; the project's export arrives at the storage
// article by article, the results panel shows, and Done removes the temporary export.
TEST_F(VTLEndToEndTest, FilePublishSendsTheProjectToThePublishingService)
{
    VTLServiceTestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << qPrintable(certificates.error());
    VTLServiceTestServer service(certificates.certificate(QStringLiteral("good")), certificates.key(QStringLiteral("good")));
    ASSERT_TRUE(service.start());
    const QByteArray storage = service.baseURL().toUtf8() + "/storage/";
    service.script("POST /api-token-auth/", {200, R"({"token": "e2e-token-43"})"});
    service.script("GET /api/v1/user/", {200, R"({"id": 7, "first_name": "Ada", "last_name": "Lovelace",
        "publishers": [{"id": 3, "name": "Harbour Weekly"}]})"});
    service.script("GET /api/v1/publishers/3/", {200, R"({"id": 3, "name": "Harbour Weekly", "aws_form_fields": {"action": ")" + storage
                                                          + R"(", "fields": [{"name": "key", "value": "shared/3/${filename}"}]}})"});
    service.script("POST /api/v1/publishers/3/articles/", {200, R"({"id": "art-1", "title": "Hello!", "publisher": 3})"});
    service.script("POST /api/v1/articles/art-1/uploads/", {200, R"({"id": "up-1", "article": "art-1", "status": "created",
        "aws_form_fields": {"action": ")" + storage + R"(", "fields": [{"name": "key", "value": "a/art-1/${filename}"}]}})"});
    service.script("PUT /api/v1/articles/art-1/uploads/up-1/", {200, R"({"id": "up-1", "article": "art-1", "status": "finished"})"});
    service.script("POST /storage/", {204, QByteArray(), "text/plain"});
    useServiceStandIn(certificates, service);
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow preferences = logInThroughAccountsPane(service, QStringLiteral("ada"), QStringLiteral("e2e-pass-word"));
    ASSERT_NE(preferences.id, 0u) << "the login was not checked\n" << qPrintable(diagnostics());
    const QString cache = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/quillmere-api");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(cache + QStringLiteral("/publishers/publisher_3.json")); }, kSettleTimeoutMs));
    key(QStringLiteral("ctrl+w"));
    settle(500);

    // File > Publish…
    ASSERT_TRUE(publishThroughSheet(QStringLiteral("FilePublish-sheet"))) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return !service.requestsTo("/api/v1/articles/art-1/uploads/up-1/").isEmpty(); }, 60000))
        << "the upload did not finish\n" << qPrintable(diagnostics());
    settle(1000);
    const VTLE2EWindow results = findWindow(QStringLiteral("^Publish"));
    grab(results.id ? results : m_window).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/FilePublish-results.png"));
    QStringList keys;
    for (const auto& request : service.requestsTo("/storage/"))
        keys << request.field(QStringLiteral("key"));
    EXPECT_FALSE(keys.filter(QStringLiteral("a/art-1/pages/")).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
    EXPECT_FALSE(keys.filter(QStringLiteral("shared/3/")).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
    const QList<VTLServiceTestRequest> articles = service.requestsTo("/api/v1/publishers/3/articles/");
    ASSERT_EQ(articles.size(), 1);
    // The new project's article, under the name the structure list shows.
    EXPECT_EQ(articles[0].field(QStringLiteral("title")), QStringLiteral("Untitled Article"));
}

// ---- The text styles panel ----

TEST_F(VTLEndToEndTest, ViewTextStylesOpensThePanelWithTheSelectedBoxsStylesAndClosesAgain)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    click(page + QPoint(20 + 50, 20 + 60));
    settle(800);
    key(QStringLiteral("ctrl+alt+t"));
    VTLE2EWindow styles;
    ASSERT_TRUE(waitFor([&] { return (styles = findWindow(QStringLiteral("^Text Styles$"))).id != 0; }, kSettleTimeoutMs))
        << qPrintable(diagnostics());
    // The list fills once its page has loaded and the box's styles have arrived.
    QImage image;
    EXPECT_TRUE(waitFor(
        [&] {
            image = grab(styles);
            return inkPixels(image, QRect(0, 40, image.width(), image.height() - 40)) > 200;
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());
    image.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ViewTextStyles-panel.png"));

    // The same command from the project window closes it (a click on the empty page makes the
    // window key).
    click(page + QPoint(60, 400));
    settle(600);
    key(QStringLiteral("ctrl+alt+t"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Text Styles$")).id == 0; }, kSettleTimeoutMs)) << qPrintable(diagnostics());
}

TEST_F(VTLEndToEndTest, AnIDMLDocumentImportedThroughTheAssetLibraryBecomesAFolderOfItsStories)
{
    const QByteArray document = e2eStyledStoryIDML();
    const QString idml = m_root.filePath(QStringLiteral("Spring Issue.idml"));
    QFile file(idml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    file.close();
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Imported"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+shift+s"), path)) << qPrintable(diagnostics());

    // Window > Asset Library, then Import… from the add button's menu with the document's path.
    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Imported"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    ASSERT_TRUE(importThroughAssetLibrary(assets, idml)) << qPrintable(diagnostics());
    settle(1500);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-idml.png"));

    // The story (the grid's first tile) dragged onto the Hello page's second box, with the library
    // moved clear of the page: the chain shows the story, centred and underlined as the document
    // has it (the box keeps its own face, size and colour until its IDML styles are switched on).
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(assets.id), QStringLiteral("700"), QStringLiteral("400")});
    settle(600);
    assets = findWindow(QStringLiteral("^Assets of Imported$"));
    const QImage before = shoot(QStringLiteral("idml-before-drop"));
    const QPoint tile = assets.frame.topLeft() + QPoint(180 + 10 + 24, 30 + 8 + 24);
    dragGridTileOntoPage(tile, page + QPoint(140 + 50, 20 + 100));
    const bool shown = waitFor([&] { return differingPixels(before, grab(m_window), boxInWindow(page, 20)) > 300; }, kSettleTimeoutMs);
    shoot(QStringLiteral("idml-dropped"));
    EXPECT_TRUE(shown) << "the box did not change after the story was dropped on it\n" << qPrintable(diagnostics());
    refocus();
    VTLE2EStoredPage stored;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return (stored = p).text == QStringLiteral("\nHerons over the spring marsh"); }))
        << "the page's chain holds: " << qPrintable(stored.text);
    QString placed;
    const QString elements = path + QStringLiteral("/page-elements/") + readFirstPageNode(path).value(QStringLiteral("elementsFileIdentifier")).toString()
                             + QStringLiteral("/elements.json");
    for (const QJsonValue& box : readJson(elements).value(QStringLiteral("children")).toArray())
        if (box.toObject().value(QStringLiteral("___objc_cls_name")).toString() == QLatin1String("VTLContentTextBox"))
            placed = box.toObject().value(QStringLiteral("assignedAssetIdentifiers")).toArray().first().toString();
    QFile formats(path + QStringLiteral("/assets/text/") + placed + QStringLiteral("/format-list.json"));
    ASSERT_TRUE(formats.open(QIODevice::ReadOnly)) << qPrintable(formats.fileName());
    const QByteArray runs = formats.readAll();
    EXPECT_TRUE(runs.contains("\"fAlignment\" : \"center\"") || runs.contains("\"fAlignment\":\"center\"")) << runs.left(600).constData();
    EXPECT_TRUE(runs.contains("\"fDecoration\" : \"underline\"") || runs.contains("\"fDecoration\":\"underline\"")) << runs.left(600).constData();

    // Saved, the project holds a folder named after the document and the story's text.
    auto storyIsSaved = [&] {
        refocus();
        key(QStringLiteral("ctrl+s"));
        settle(500);
        QFile hierarchy(path + QStringLiteral("/assets-hierarchy.json"));
        if (!hierarchy.open(QIODevice::ReadOnly) || !hierarchy.readAll().contains("\"Spring Issue\""))
            return false;
        QDirIterator texts(path + QStringLiteral("/assets/text"), {QStringLiteral("text-content.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (texts.hasNext()) {
            QFile text(texts.next());
            if (text.open(QIODevice::ReadOnly) && text.readAll() == "\nHerons over the spring marsh")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(storyIsSaved, kSettleTimeoutMs)) << "the document's folder or story was not saved\n" << qPrintable(diagnostics());
}

// File > Upload via FTP… against pure-ftpd on 127.0.0.1: the typed server, the rights box,
// Upload; in the chooser the first folder; the project is exported and lands there whole, with
// nothing left beside it, and the success panel shows.
// The upload sheet's cases: File > Upload via FTP… or via SFTP… with a typed server.
class VTLEndToEndUploadTest : public VTLEndToEndTest
{
protected:
    // The target chooser (the whole screen kept when it does not come).
    static VTLE2EWindow waitForChooser(const QString& name)
    {
        const VTLE2EWindow chooser = waitForWindow(QStringLiteral("^Where on 127.0.0.1"), kSettleTimeoutMs);
        if (!chooser.id)
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + name + QStringLiteral("-no-chooser.png"));
        return chooser;
    }
};

TEST_F(VTLEndToEndUploadTest, UploadViaFTPPutsTheExportedProjectIntoTheChosenFolder)
{
    QTemporaryDir ftpDir;
    const QString root = ftpDir.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/site")));
    QProcess ftp;
    int port = 0;
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(ftp, ftpDir.path(), root, QStringLiteral("ann"), QStringLiteral("e2e-ftp-Pa55"), &port));
    ASSERT_TRUE(VTLUploadTestServers::allowClearFTPLogin(m_environment.value(QStringLiteral("XDG_DATA_HOME")), port));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    const VTLE2EWindow sheet = openUploadSheetWithTypedServer(false, QStringLiteral("ann"), QStringLiteral("e2e-ftp-Pa55"), port,
                                                              QStringLiteral("UploadViaFTP"));
    ASSERT_NE(sheet.id, 0u) << qPrintable(diagnostics());
    key(QStringLiteral("alt+u"));
    const VTLE2EWindow chooser = waitForChooser(QStringLiteral("UploadViaFTP"));
    ASSERT_NE(chooser.id, 0u) << qPrintable(diagnostics());
    settle(500);
    // The first folder of the first column, then the button below the columns.
    click(chooser.frame.topLeft() + QPoint(60, 47));
    settle(500);
    grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaFTP-chooser.png"));
    click(chooser.frame.bottomRight() + QPoint(-170, -24));
    // The export arrives whole in the folder, nothing is left beside it.
    auto filesBelow = [](const QString& folder) {
        QProcess find;
        find.start(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f")});
        find.waitForFinished();
        return QString::fromUtf8(find.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const bool arrived = waitFor(
        [&] {
            return !filesBelow(root + QStringLiteral("/site")).filter(QStringLiteral(".html")).isEmpty()
                && QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("site")};
        },
        120000);
    settle(1500);
    QImage done;
    if (const VTLE2EWindow result = findWindow(QStringLiteral("^Uploaded|^Uploading")); result.id)
        done = grab(result);
    else
        done = grab(sheet);
    done.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaFTP-result.png"));
    EXPECT_TRUE(arrived) << qPrintable(diagnostics());
    EXPECT_GT(filesBelow(root + QStringLiteral("/site")).size(), 3);
    stopEditor();
    EXPECT_FALSE(m_output.contains("e2e-ftp-Pa55"));
    ftp.terminate();
    ftp.waitForFinished(5000);
}

// The template manager's own commands through the program: its plus button adds a pack (stored at
// once), the Delete key on the default pack is refused with an alert and the pack stays, and
// Ctrl+Z in the window takes the new pack back; after quitting, the store holds the default pack.
TEST_F(VTLEndToEndTest, TheTemplateManagersPlusButtonAddsAPackItsUndoTakesItBackAndTheDefaultPackCannotBeDeleted)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString store = m_root.filePath(QStringLiteral("home/.local/share/quillmere/TemplatePacks"));
    const auto packTitles = [&] {
        QStringList titles;
        for (const QString& pack : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            titles << readJson(store + QLatin1Char('/') + pack + QStringLiteral("/template-info.json")).value(QStringLiteral("title")).toString();
        titles.sort();
        return titles;
    };
    const auto managerWindows = [] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Template Manager$")}, 5000)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };

    // Window > Template Manager (the third item).
    key(QStringLiteral("alt+w"));
    settle(400);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    VTLE2EWindow manager = waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return packTitles() == QStringList{QStringLiteral("My Templates")}; }, kSettleTimeoutMs))
        << qPrintable(packTitles().join(QLatin1Char(',')));

    // The plus button (bottom left) with all templates chosen: a new pack, stored under its title.
    click(manager.frame.topLeft() + QPoint(20, manager.frame.height() - 17));
    ASSERT_TRUE(waitFor([&] { return packTitles() == QStringList{QStringLiteral("My Templates"), QStringLiteral("Untitled Template Pack")}; },
                        kSettleTimeoutMs))
        << qPrintable(packTitles().join(QLatin1Char(',')));
    settle(300);
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-new-pack.png"));

    // The default pack's row (below the header and all templates), then Delete: an alert, no deletion.
    click(manager.frame.topLeft() + QPoint(80, 30 + 56));
    settle(300);
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitFor([&] { return managerWindows() >= 2; }, kSettleTimeoutMs)) << "no alert";
    shoot(QStringLiteral("default-pack-alert"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return managerWindows() == 1; }, kSettleTimeoutMs));
    EXPECT_EQ(packTitles(), (QStringList{QStringLiteral("My Templates"), QStringLiteral("Untitled Template Pack")}));

    // Undo in the window takes the new pack back (its folder leaves the store).
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(manager.id)});
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return packTitles() == QStringList{QStringLiteral("My Templates")}; }, kSettleTimeoutMs))
        << qPrintable(packTitles().join(QLatin1Char(',')));

    stopEditor();
    EXPECT_EQ(m_editor.exitStatus(), QProcess::NormalExit) << qPrintable(diagnostics());
    EXPECT_EQ(packTitles(), QStringList{QStringLiteral("My Templates")});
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

// Two words of the second box made bold show as a style in the styles panel; while the box is
// edited, that style dragged with the mouse onto another selected line of it makes that line bold
// in one step, and Ctrl+Z takes it back.
TEST_F(VTLEndToEndTest, AStyleDraggedFromTheStylesPanelOntoSelectedTextRestylesItAndUndoTakesItBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Styled"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());

    startEditingSecondBox(page);
    key(QStringLiteral("ctrl+shift+Right"));
    key(QStringLiteral("ctrl+shift+Right"));
    key(QStringLiteral("ctrl+b"));
    settle(600);
    QList<int> entries;
    const VTLE2EWindow styles = openStylesPanelBeside(page, QStringLiteral("StyleDrag-panel.png"), &entries);
    ASSERT_NE(styles.id, 0u) << qPrintable(diagnostics());
    ASSERT_GE(entries.size(), 2) << "the panel lists no style besides the box's own";

    // The eighth line of the second box ("text flows") selected in the edited box.
    const QPoint line = selectLineOfSecondBox(page, 7);
    const QRect lineRect(line - m_window.frame.topLeft() - QPoint(30, 9), QSize(100, 19));
    int boldBefore = 0;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (boldBefore = storedBoldRuns(path)) > 0; }))
        << "the bold words were not stored";
    const QImage selected = shoot(QStringLiteral("selected"));

    // The bold style, the last entry (its text the last run of ink), dragged onto the selection.
    pressDragRelease(styles.frame.topLeft() + QPoint(60, entries.last() + 6), line, QStringLiteral("0.4"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(selected, grab(m_window), lineRect) > 100; }, kSettleTimeoutMs))
        << "the selected line did not change";
    shoot(QStringLiteral("dropped"));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
    int bold = 0;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (bold = storedBoldRuns(path)) > boldBefore; }))
        << "bold runs stored after the drop: " << bold << ", before: " << boldBefore;

    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(selected, grab(m_window), lineRect) < 100; }, kSettleTimeoutMs))
        << "Undo did not take the style back";
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (bold = storedBoldRuns(path)) == boldBefore; }))
        << "bold runs stored after Undo: " << bold << ", before: " << boldBefore;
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

// ---- Choosing tags: a tag dragged from the Tags window, and the asset window's tag strip ----

namespace {

// The tags "assets.json" gives the asset titled `title` (their names), or nullopt when the file or
// the asset is missing.
std::optional<QStringList> storedAssetTagNames(const QString& package, const QString& title)
{
    for (const QJsonValue& child : readJson(package + QStringLiteral("/assets.json")).value(QStringLiteral("children")).toArray()) {
        const QJsonObject asset = child.toObject();
        if (asset.value(QStringLiteral("title")).toString() != title)
            continue;
        QStringList names;
        for (const QJsonValue& tag : asset.value(QStringLiteral("tags")).toArray())
            names << tag.toObject().value(QStringLiteral("name")).toString();
        return names;
    }
    return std::nullopt;
}

} // namespace

TEST_F(VTLEndToEndBoxBadgesTest, BodyDraggedFromTheTagsWindowTagsTheBoxAndTheTagsAreThereAfterReopening)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Dragged"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    // View > Box Borders shows the badges.
    key(QStringLiteral("alt+v"));
    settle(400);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    settle(800);

    // The Tags window beside the page; "Body", its third row, dragged onto the first box.
    VTLE2EWindow tags = openTagsWindow();
    ASSERT_NE(tags.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowmove"), QString::number(tags.id), QStringLiteral("760"), QStringLiteral("420")});
    settle(600);
    tags = findWindow(QStringLiteral("^Tags$"));
    const QImage before = grab(m_window);
    pressDragRelease(row(tags, 2), page + QPoint(20 + 50, 20 + 100), QStringLiteral("0.5"));
    ASSERT_TRUE(waitFor([&] { return differingPixels(before, grab(m_window), boxInWindow(page, 20)) > 100; }, kSettleTimeoutMs))
        << "the box showed no new badge\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("dropped"));
    refocus();
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) {
        return storedBoxTag(path, 20).value(QStringLiteral("name")).toString() == QLatin1String("Body");
    })) << "stored tag: " << qPrintable(QJsonDocument(storedBoxTag(path, 20)).toJson(QJsonDocument::Compact));
    // The chain shares its tag.
    EXPECT_EQ(storedBoxTag(path, 140).value(QStringLiteral("name")).toString(), QStringLiteral("Body"));

    // Quit and open the project again: the boxes keep the tag, and the badges show it.
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());
    ASSERT_GE(startEditor(QStringLiteral("Dragged"), {path}), 0) << qPrintable(diagnostics());
    // The window keeps its frame, so the page stands where it stood; its borders hide the text's
    // columns from the page finder.
    const QPoint reopened = page;
    ASSERT_TRUE(waitForInk(reopened, {QRect(25, 25, 80, 60)})) << qPrintable(diagnostics());
    EXPECT_EQ(storedBoxTag(path, 20).value(QStringLiteral("name")).toString(), QStringLiteral("Body"));
    // The badge: a coloured bar along the box's bottom (no grey placeholder). The page may be shown
    // a second time a turn after opening (a moment of grey between): the badge is waited for.
    const QRect badge(reopened - m_window.frame.topLeft() + QPoint(20 + 3, 20 + 200 - 23), QSize(94, 20));
    const auto colouredIn = [&](const QImage& shown) {
        int coloured = 0;
        for (int y = badge.top(); y <= badge.bottom(); ++y)
            for (int x = badge.left(); x <= badge.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                coloured += qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue())) > 60;
            }
        return coloured;
    };
    waitFor([&] { return colouredIn(grab(m_window)) > 150; }, kSettleTimeoutMs);
    EXPECT_GT(colouredIn(shoot(QStringLiteral("reopened"))), 150) << "no coloured badge on the reopened box";
}

TEST_F(VTLEndToEndTagsTest, ASecondClickOnAnAssetsTagStripChoosesHeadlineAndTheStripShowsItsDot)
{
    const QString picture = m_root.filePath(QStringLiteral("Tagged.jpg"));
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(picture, "JPEG", 95));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString path = projectPath(QStringLiteral("Strip"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Strip"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    ASSERT_TRUE(importThroughAssetLibrary(assets, picture)) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return redPixels(grab(assets)) > 300; }, kSettleTimeoutMs)) << qPrintable(diagnostics());
    settle(800);

    // The tile is where its selection shows: found by what a click on its thumbnail changes, once
    // a click on the grid's empty space took the import's selection away.
    click(assets.frame.topLeft() + QPoint(assets.frame.width() - 80, assets.frame.height() - 120));
    settle(800);
    QImage shown = grab(assets);
    QRect thumbnail;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 180; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 90 && c.blue() < 90)
                thumbnail |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(thumbnail.isEmpty());
    click(assets.frame.topLeft() + thumbnail.center());
    settle(800);
    const QImage selected = grab(assets);
    QRect tile;
    for (int y = 0; y < selected.height(); ++y)
        for (int x = 180; x < selected.width(); ++x)
            if (selected.pixel(x, y) != shown.pixel(x, y))
                tile |= QRect(x, y, 1, 1);
    shown.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetStrip-unselected.png"));
    selected.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetStrip-selected.png"));
    ASSERT_GT(tile.width(), tile.height()) << "the tile showed no selection";
    // The strip: right of the square thumbnail, along the tile's bottom.
    // (The backdrop's last rows are the strip's lower half.)
    const QPoint strip(tile.left() + tile.height() + 6 + 12, tile.bottom() - 5);
    const QRect stripArea(strip - QPoint(10, 6), QSize(60, 12));

    // A click on the selected item's strip opens the chooser below it; its tag button's menu,
    // "Headline" (the first tag), and Escape closes it.
    // The chooser is a window of its own: it is looked for on the whole screen.
    const auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage screenBefore = screen();
    hoverAndClick(assets.frame.topLeft() + strip);
    const QPoint chooserOrigin = assets.frame.topLeft() + QPoint(tile.left() + qRound(tile.width() * 0.4) + 5, tile.bottom() + 1);
    ASSERT_TRUE(waitFor([&] { return differingPixels(screenBefore, screen(), QRect(chooserOrigin, QSize(180, 36))) > 800; }, kSettleTimeoutMs))
        << "the strip's chooser did not open\n" << qPrintable(diagnostics());
    settle(300);
    screen().save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetStrip-chooser.png"));
    hoverAndClick(chooserOrigin + QPoint(70, 22));
    settle(500);
    screen().save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetStrip-menu.png"));
    hoverAndClick(chooserOrigin + QPoint(72, 22 + 52));
    settle(400);
    key(QStringLiteral("Escape"));
    settle(600);
    const QImage tagged = grab(assets);
    tagged.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetStrip-tagged.png"));
    EXPECT_GT(differingPixels(selected, tagged, stripArea), 20) << "the strip shows no dot";
    refocus();
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) {
        return storedAssetTagNames(path, QStringLiteral("Tagged")) == QStringList{QStringLiteral("Headline")};
    })) << qPrintable(storedAssetTagNames(path, QStringLiteral("Tagged")).value_or(QStringList{QStringLiteral("<none>")}).join(QLatin1Char(',')));
}

// ---- Bringing files in: a font beside a picture, and the picture kept in its box ----

TEST_F(VTLEndToEndTest, AFontImportedBesideAPictureShowsItsThumbnailAndTheFilledBoxIsThereAfterReopening)
{
    const QString picture = m_root.filePath(QStringLiteral("Poppy.jpg"));
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(picture, "JPEG", 95));
    const QString font = m_root.filePath(QStringLiteral("Serif.ttf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"), font)) << "no DejaVu Serif to import";
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Brought"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());

    // Insert > Image Box, then the library beside the project window with the picture imported.
    key(QStringLiteral("alt+i"));
    settle(400);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    settle(800);
    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Brought"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowmove"), QString::number(assets.id), QStringLiteral("700"), QStringLiteral("400")});
    settle(600);
    assets = findWindow(QStringLiteral("^Assets of "));
    ASSERT_TRUE(importThroughAssetLibrary(assets, picture)) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return redPixels(grab(assets)) > 300; }, kSettleTimeoutMs)) << qPrintable(diagnostics());

    // The picture dragged onto the new box fills it.
    dragGridTileOntoPage(assets.frame.topLeft() + QPoint(180 + 10 + 24, 30 + 8 + 24), page + QPoint(60, 60));
    const bool filled = waitFor([&] { return redPixels(grab(m_window)) > 2000; }, kSettleTimeoutMs);
    shoot(QStringLiteral("filled"));
    ASSERT_TRUE(filled) << "the box did not show the picture\n" << qPrintable(diagnostics());

    // The font through Import… too: a second tile with its thumbnail. The drop brought the
    // project window to the front: the library comes forward again.
    assets = findWindow(QStringLiteral("^Assets of "));
    xdotool({QStringLiteral("windowraise"), QString::number(assets.id)});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(assets.id)});
    settle(600);
    const QImage oneTile = grab(assets);
    const QRect grid(190, 30, assets.frame.width() - 200, 120);
    ASSERT_TRUE(importThroughAssetLibrary(assets, font)) << qPrintable(diagnostics());
    const bool shown = waitFor([&] {
        const QImage now = grab(assets);
        return inkPixels(now, grid.intersected(now.rect())) > inkPixels(oneTile, grid.intersected(oneTile.rect())) + 150;
    }, kSettleTimeoutMs);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-font.png"));
    EXPECT_TRUE(shown) << "no font tile with its thumbnail\n" << qPrintable(diagnostics());

    // Saved, quit and opened again: the box still shows the picture. Quit once the save is on disk
    // (a quit during the save asks about the changes).
    refocus();
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return !storedImageBoxAssets(path).isEmpty(); }))
        << "no image box with a picture stored\n" << qPrintable(diagnostics());
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());
    ASSERT_GE(startEditor(QStringLiteral("Brought"), {path}), 0) << qPrintable(diagnostics());
    const bool kept = waitFor([&] { return redPixels(grab(m_window)) > 2000; }, kSettleTimeoutMs);
    shoot(QStringLiteral("reopened"));
    EXPECT_TRUE(kept) << "the reopened box lost its picture\n" << qPrintable(diagnostics());
}

TEST_F(VTLEndToEndTest, APictureDraggedInFromAnotherProgramBecomesAnAssetWithItsThumbnail)
{
    const QString picture = m_root.filePath(QStringLiteral("Meadow.png"));
    QImage red(200, 150, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(picture, "PNG"));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow assets = openAssetLibraryBeside(QStringLiteral("Untitled Project"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    EXPECT_LT(redPixels(grab(assets)), 100);

    // The other program: a window that drags the file's URL when pressed and moved.
    QProcess source;
    source.setProcessEnvironment(m_environment);
    source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), {picture});
    const VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
    ASSERT_NE(from.id, 0u) << "the drag source did not show";
    // The grid names what the drop brings: its highlight is waited for.
    EXPECT_TRUE(dragFromSourceOntoGrid(from, assets)) << "the grid showed no drop highlight, or the drag was not taken";
    const bool imported = waitFor([&] { return redPixels(grab(assets)) > 300; }, kSettleTimeoutMs);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-dropped-from-another-program.png"));
    source.terminate();
    source.waitForFinished(5000);
    EXPECT_TRUE(imported) << "the dropped picture's thumbnail never showed\n" << qPrintable(diagnostics());
}

// File > Upload via SFTP… against sshd on 127.0.0.1: the typed server with the key in the home
// folder (its pass phrase typed as the password), the rights box, Upload; the server's key is
// accepted; in the chooser "issues.json", in its editor a new entry with a cover, Save and
// Upload. The success panel shows; the server holds "issues/1" with the export, the cover and
// the index with the entry, the other issue untouched.
TEST_F(VTLEndToEndUploadTest, UploadViaSFTPToANewEntryOfTheIssuesIndex)
{
    QTemporaryDir sshDir;
    const QString remote = sshDir.filePath(QStringLiteral("remote"));
    const QString home = m_environment.value(QStringLiteral("HOME"));
    const QString passPhrase = QStringLiteral("e2e-sftp-Pa55");
    ASSERT_TRUE(QDir().mkpath(remote + QStringLiteral("/issues/3")) && QDir().mkpath(home + QStringLiteral("/.ssh")));
    auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    };
    ASSERT_TRUE(write(remote + QStringLiteral("/issues/3/index.html"), "other issue"));
    ASSERT_TRUE(write(remote + QStringLiteral("/issues.json"),
                      R"({"version": "1.0", "issues": [{"issue_identifier": "3", "issue_order": 1, "issue_title": "Winter", "issue_download_url": "issues/3"}]})"));
    QImage photo(1600, 900, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QString cover = sshDir.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(photo.save(cover));
    ASSERT_TRUE(VTLUploadTestServers::makeKey(home + QStringLiteral("/.ssh/id_ed25519"), passPhrase));
    ASSERT_TRUE(QFile::copy(home + QStringLiteral("/.ssh/id_ed25519.pub"), sshDir.filePath(QStringLiteral("authorized_keys"))));
    ASSERT_TRUE(VTLUploadTestServers::makeKey(sshDir.filePath(QStringLiteral("hostkey"))));
    QProcess sshd;
    const int port = VTLUploadTestServers::freePort();
    const QString user = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));
    // The login lands in the test's folder, as a user's account lands in its home.
    ASSERT_TRUE(VTLUploadTestServers::startSSHD(sshd, sshDir.path(), sshDir.filePath(QStringLiteral("hostkey")),
                                                sshDir.filePath(QStringLiteral("authorized_keys")),
                                                "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nMatch User "
                                                    + user.toUtf8() + "\n  ForceCommand internal-sftp -d " + QFile::encodeName(remote) + "\n",
                                                QString(), port));
    m_environment.remove(QStringLiteral("SSH_AUTH_SOCK"));
    const auto other = [&] {
        QFile file(remote + QStringLiteral("/issues/3/index.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    // The pass phrase as the password.
    const VTLE2EWindow sheet = openUploadSheetWithTypedServer(true, user, passPhrase, port, QStringLiteral("UploadViaSFTP"));
    ASSERT_NE(sheet.id, 0u) << qPrintable(diagnostics());
    key(QStringLiteral("alt+u"));
    // The server's key is new: accepted.
    const VTLE2EWindow question = waitForWindow(QStringLiteral("^Unknown server key"), kSettleTimeoutMs);
    if (!question.id)
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-no-question.png"));
    ASSERT_NE(question.id, 0u) << qPrintable(diagnostics());
    settle(300);
    key(QStringLiteral("alt+y"));
    const VTLE2EWindow chooser = waitForChooser(QStringLiteral("UploadViaSFTP"));
    ASSERT_NE(chooser.id, 0u) << qPrintable(diagnostics());
    settle(500);
    // The first column lists "issues" and "issues.json": the first row, then the next.
    click(chooser.frame.topLeft() + QPoint(60, 47));
    settle(300);
    key(QStringLiteral("Down"));
    settle(500);
    grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-chooser.png"));
    click(chooser.frame.bottomRight() + QPoint(-170, -24));
    const VTLE2EWindow editor = waitForWindow(QStringLiteral("^Issues in"), kSettleTimeoutMs);
    if (!editor.id)
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-no-editor.png"));
    ASSERT_NE(editor.id, 0u) << qPrintable(diagnostics());
    settle(500);
    // "+" (after the list), then the new entry's panel: title, description, Choose Cover….
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    const VTLE2EWindow panel = waitForWindow(QStringLiteral("^New Issue"), kSettleTimeoutMs);
    ASSERT_NE(panel.id, 0u) << qPrintable(diagnostics());
    settle(400);
    type(QStringLiteral("Spring"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    const VTLE2EWindow files = waitForWindow(QStringLiteral("^Choose Cover"), kSettleTimeoutMs);
    ASSERT_NE(files.id, 0u) << qPrintable(diagnostics());
    settle(500);
    type(cover);
    key(QStringLiteral("Return"));
    // The panel's Save once the chooser has gone and the panel shows the cover (a slow program
    // takes seconds to read it, and a click meanwhile is lost).
    const auto coverShown = [&] {
        const QImage shown = grab(panel);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                green += shown.pixel(x, y) == QColor(Qt::darkGreen).rgb();
        return green > 5000;
    };
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Choose Cover")).id == 0 && coverShown(); }, kSettleTimeoutMs))
        << "the panel shows no cover";
    grab(panel).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-entry.png"));
    // The panel's Save, then the editor's Save and Upload (each left of Cancel at the bottom right).
    click(panel.frame.bottomRight() + QPoint(-137, -25));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^New Issue")).id == 0; }, kSettleTimeoutMs));
    settle(500);
    grab(editor).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-editor.png"));
    click(editor.frame.bottomRight() + QPoint(-167, -24));

    const auto landed = [&] {
        QFile index(remote + QStringLiteral("/issues.json"));
        return QFileInfo(remote + QStringLiteral("/issues/1/index.html")).isFile() && index.open(QIODevice::ReadOnly)
            && index.readAll().contains("Spring");
    };
    const bool arrived = waitFor(landed, 120000 * kSanitizerSlowdown);
    settle(1500);
    if (const VTLE2EWindow result = findWindow(QStringLiteral("^Uploaded|^Uploading")); result.id)
        grab(result).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-result.png"));
    else
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-result.png"));
    EXPECT_TRUE(arrived) << qPrintable(diagnostics());
    // The progress sheet (titled by its last step) stays as the results panel.
    EXPECT_NE(findWindow(QStringLiteral("^Uploaded|^Uploading")).id, 0u) << qPrintable(diagnostics());
    QFile index(remote + QStringLiteral("/issues.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("issues")).toArray();
    ASSERT_EQ(entries.size(), 2);
    QStringList folders;
    for (const QJsonValue& entry : entries)
        folders << entry.toObject().value(QStringLiteral("issue_download_url")).toString();
    folders.sort();
    EXPECT_EQ(folders, (QStringList{QStringLiteral("issues/1"), QStringLiteral("issues/3")}));
    EXPECT_EQ(QImage(remote + QStringLiteral("/covers/1.jpg")).size(), QSize(500, 383));
    EXPECT_GT(QDir(remote + QStringLiteral("/issues/1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(other(), QByteArray("other issue"));
    stopEditor();
    EXPECT_FALSE(m_output.contains(passPhrase.toUtf8()));
    sshd.terminate();
    sshd.waitForFinished(5000);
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
