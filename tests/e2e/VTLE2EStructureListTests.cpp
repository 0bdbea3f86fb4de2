// The structure list through the program: pages dragged and ressorts added and undone, and the
// pictures of the pages its rows show, kept across a restart (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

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
