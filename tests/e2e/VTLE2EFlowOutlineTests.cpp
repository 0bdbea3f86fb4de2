// Flow mode's left pane: below the article list, the structure outline of the article shown: the
// Hello! page's one main text, and the row of an image box inserted there until Ctrl+Z in flow mode
// takes the insertion back; the article's Text Size in the inspector, typed and undone, and a
// paragraph's, typed and slid to either end; on a magazine article of two pages (main text, picture, the second
// page's text, picture) the pictures of its rows, the preview while the pointer rests on one, the
// row's button hiding a box, a row's click scrolling the flow to its box, rows dragged to another
// place, onto another box and into the flow editor, each undone by Ctrl+Z (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

namespace {

// Pixels darker than the light greys of the pane (pictures in their tint count too).
int flowMarkedPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y)) < 600;
    return count;
}

bool isFlowOutlineColourful(QRgb pixel)
{
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}), low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high - low > 40;
}

int flowOutlineColourfulPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += isFlowOutlineColourful(image.pixel(x, y));
    return count;
}

// Whether two pictures of the same size look the same (a few pixels may differ by a little).
bool flowOutlinePicturesAlike(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB)
{
    int differing = 0;
    for (int y = 0; y < inA.height(); ++y)
        for (int x = 0; x < inA.width(); ++x) {
            const QRgb p = a.pixel(inA.topLeft() + QPoint(x, y)), q = b.pixel(inB.topLeft() + QPoint(x, y));
            differing += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24;
        }
    return differing < inA.width() * inA.height() / 20;
}

} // namespace

// Flow mode on a magazine article of two pages. Rows of the outline: 0 the main text (the first
// page's text), 1 the first picture, 2 the second page's text, 3 the second picture.
class VTLE2EFlowOutlineTest : public VTLEndToEndTest
{
protected:
    // Makes and opens the project, switches to flow mode and waits for the rows with their
    // pictures; NO when they did not come.
    bool openMagazineInFlowMode()
    {
        const QString path = projectPath(QStringLiteral("FlowOutline"));
        QProcess maker;
        maker.setProcessChannelMode(QProcess::MergedChannels);
        maker.start(QStringLiteral(VTL_E2E_PROJECT_MAKER), {path, QStringLiteral("2")});
        if (!maker.waitForFinished(180000) || maker.exitCode() != 0) {
            ADD_FAILURE() << maker.readAll().constData();
            return false;
        }
        if (startEditor(QStringLiteral("FlowOutline"), {path}) < 0)
            return false;
        // The window is up before the program takes keys on a loaded machine: View > Flow Layout
        // only shows the mode, so it is pressed again while the outline has not come.
        for (int press = 0; press < 4; ++press) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
            key(QStringLiteral("ctrl+alt+2"));
            if (waitFor(
                    [&] {
                        if (!findFlowOutline())
                            return false;
                        const int area = 22 * 22;
                        return flowOutlineColourfulPixels(m_shown, picture(1)) > area / 2 && flowOutlineColourfulPixels(m_shown, picture(3)) > area / 2
                            && flowOutlineColourfulPixels(m_shown, picture(0)) < area / 10 && flowOutlineColourfulPixels(m_shown, picture(2)) < area / 10
                            && flowOutlineColourfulPixels(m_shown, flowPane()) > 20000;
                    },
                    kSettleTimeoutMs / 2))
                return true;
        }
        return false;
    }
    // The row showing the picture that row `row` showed in `before`; -1 when none does.
    int rowShowing(const QImage& now, const QImage& before, int row) const
    {
        for (int candidate = 0; candidate < 4; ++candidate)
            if (flowOutlinePicturesAlike(now, picture(candidate), before, picture(row)))
                return candidate;
        return -1;
    }
    // Waits until the first picture shows at row `first` and the second at row `second`.
    bool waitForPictureRows(int first, int second)
    {
        return waitFor(
            [&] {
                const QImage now = grab(m_window);
                return rowShowing(now, m_shown, 1) == first && rowShowing(now, m_shown, 3) == second;
            },
            kSettleTimeoutMs);
    }

};

TEST_F(VTLEndToEndTest, FlowModeShowsTheShownArticlesMainTextInTheOutlineBelowTheArticleList)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    key(QStringLiteral("ctrl+alt+2"));
    // Two headers at the pane's left edge: the article list's, then the outline's; the outline's
    // first row (its main text) has the text's picture and its name.
    QImage flow;
    int rowTop = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            flow = grab(m_window);
            const QList<int> tops = flowHeaderTops(flow, 4);
            if (tops.size() < 2)
                return false;
            rowTop = tops[1] + 24;
            return flowMarkedPixels(flow, QRect(6, rowTop + 3, 22, 22)) > 10 && inkPixels(flow, QRect(34, rowTop + 4, 120, 20)) > 40;
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());
    shoot(QStringLiteral("flow-outline"));
    // One main text and no box: nothing in the next row.
    if (rowTop >= 0)
        EXPECT_EQ(inkPixels(flow, QRect(34, rowTop + 32, 120, 20)), 0);
}

// Insert > Image Box on the Hello! page, then flow mode: the outline has two rows, the box's and
// the main text's. Ctrl+Z there takes the insertion back, and the box's row goes at once, in flow
// mode (one row is left).
TEST_F(VTLEndToEndTest, AnImageBoxInsertedAndUndoneInFlowModeLeavesTheOutlineAtOnce)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    insert(1);
    key(QStringLiteral("ctrl+alt+2"));
    // Ink of the outline's second row (its title); -1 while the outline is not shown.
    const auto secondRowInk = [&] {
        const QImage flow = grab(m_window);
        const QList<int> tops = flowHeaderTops(flow, 4);
        return tops.size() < 2 ? -1 : inkPixels(flow, QRect(34, tops[1] + 24 + 32, 120, 20));
    };
    EXPECT_TRUE(waitFor([&] { return secondRowInk() > 40; }, kSettleTimeoutMs)) << "no row for the box\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("flow-outline-inserted-box"));
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return secondRowInk() == 0; }, kSettleTimeoutMs)) << "the box's row stayed\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("flow-outline-insertion-undone"));
}

// Flow mode on the Hello! page, nothing selected: the inspector shows the article's tab, whose
// Text Size shows "100.00%"; 120 typed there shows "120.00%", and one Ctrl+Z gives "100.00%" back.
TEST_F(VTLEndToEndTest, TheArticlesTextSizeTypedInFlowModeIsShownAndUndoneByOneCtrlZ)
{
    const int barTop = showHelloPageInFlowModeWithInspector();
    ASSERT_GE(barTop, 0) << qPrintable(diagnostics());
    const QPoint textSize(95, 375);
    const auto fieldShows = [&](const QString& text) {
        return waitFor(
            [&] {
                click(inspectorPoint(barTop, textSize));
                return focusedFieldHolds(text, kSettleTimeoutMs / 4);
            },
            kSettleTimeoutMs);
    };
    EXPECT_TRUE(fieldShows(QStringLiteral("100.00%"))) << "the field shows " << qPrintable(QGuiApplication::clipboard()->text());
    typeIntoInspectorField(barTop, textSize, QStringLiteral("120"));
    EXPECT_TRUE(focusedFieldHolds(QStringLiteral("120.00%"), kSettleTimeoutMs))
        << "the field shows " << qPrintable(QGuiApplication::clipboard()->text());
    shoot(QStringLiteral("flow-article-text-size-120"));
    // The keyboard away from the field (onto the outline), then one Ctrl+Z.
    click(onScreen(QPoint(100, 700)));
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(fieldShows(QStringLiteral("100.00%"))) << "after Ctrl+Z the field shows " << qPrintable(QGuiApplication::clipboard()->text());
    shoot(QStringLiteral("flow-article-text-size-undone"));
}

// Flow mode on the Hello! page, its paragraph clicked: the inspector shows the paragraph's tab. 120
// typed into its Text Size shows "120.00%"; its slider dragged to either end gives "50.00%" and
// "200.00%".
TEST_F(VTLEndToEndTest, AParagraphsTextSizeTypedOrSlidInFlowModeShowsWhatTheUserMeant)
{
    const int barTop = showHelloPageInFlowModeWithInspector();
    ASSERT_GE(barTop, 0) << qPrintable(diagnostics());
    // The article's tab until the click: its title changes with the paragraph's.
    const QImage article = grab(m_window);
    const QRect title(m_window.frame.width() - 270, barTop, 270, 26);
    ASSERT_TRUE(waitFor(
        [&] {
            click(onScreen(QPoint(600, 455)));
            return waitFor([&] { return differingPixels(article, grab(m_window), title) > 50; }, kSettleTimeoutMs / 4);
        },
        kSettleTimeoutMs))
        << "the paragraph's tab did not show\n" << qPrintable(diagnostics());
    const QPoint textSize(95, 375);
    typeIntoInspectorField(barTop, textSize, QStringLiteral("120"));
    EXPECT_TRUE(focusedFieldHolds(QStringLiteral("120.00%"), kSettleTimeoutMs))
        << "the field shows " << qPrintable(QGuiApplication::clipboard()->text());
    shoot(QStringLiteral("flow-paragraph-text-size-120"));
    // The slider's knob (its centre moves 70 pixels from 50 % to 200 %) dragged past either end.
    const auto knobAt = [&](double percent) { return inspectorPoint(barTop, QPoint(251, 0)).x() + int((percent - 50) * 70 / 150); };
    const int sliderY = inspectorPoint(barTop, textSize).y();
    pressDragRelease(QPoint(knobAt(120), sliderY), QPoint(knobAt(50) - 30, sliderY));
    click(inspectorPoint(barTop, textSize));
    EXPECT_TRUE(focusedFieldHolds(QStringLiteral("50.00%"), kSettleTimeoutMs))
        << "at the slider's left end the field shows " << qPrintable(QGuiApplication::clipboard()->text());
    pressDragRelease(QPoint(knobAt(50), sliderY), QPoint(knobAt(200) + 30, sliderY));
    click(inspectorPoint(barTop, textSize));
    EXPECT_TRUE(focusedFieldHolds(QStringLiteral("200.00%"), kSettleTimeoutMs))
        << "at the slider's right end the field shows " << qPrintable(QGuiApplication::clipboard()->text());
    shoot(QStringLiteral("flow-paragraph-text-size-200"));
}

TEST_F(VTLE2EFlowOutlineTest, APicturesRowPreviewsItsBoxItsButtonHidesTheBoxUntilUndoAndItsClickScrollsTheFlowToIt)
{
    ASSERT_TRUE(openMagazineInFlowMode()) << qPrintable(diagnostics());
    shoot(QStringLiteral("rows"));
    // Each picture box its own picture: the two rows differ.
    EXPECT_FALSE(flowOutlinePicturesAlike(m_shown, picture(1), m_shown, picture(3)));

    // The pointer resting on the first picture's row picture: the preview shows the picture beside it,
    // over the panes (a window of its own).
    const QRect beside(onScreen(QPoint(60, picture(1).center().y() - 100)), QSize(300, 200));
    const auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); };
    EXPECT_LT(flowOutlineColourfulPixels(screen(), beside), 500);
    const QPoint onPicture = onScreen(picture(1).center());
    QImage previewed;
    EXPECT_TRUE(waitFor(
        [&] {
            xdotool({QStringLiteral("mousemove"), QString::number(onPicture.x()), QString::number(onPicture.y())});
            previewed = screen();
            return flowOutlineColourfulPixels(previewed, beside) > 30000;
        },
        kSettleTimeoutMs))
        << "no preview\n" << qPrintable(diagnostics());
    previewed.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/APicturesRowPreviewsItsBox-preview.png"));
    // Away from the picture (onto the row's title) it closes.
    const QPoint away = onScreen(title(0));
    xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())});
    EXPECT_TRUE(waitFor([&] { return flowOutlineColourfulPixels(screen(), beside) < 500; }, kSettleTimeoutMs)) << "the preview stayed";
    // The main text's row previews the start of its text: text beside the row where none was.
    const QRect besideText(onScreen(QPoint(40, picture(0).center().y() - 20)), QSize(150, 100));
    const QImage withoutText = screen();
    const QPoint onMainText = onScreen(picture(0).center());
    EXPECT_TRUE(waitFor(
        [&] {
            xdotool({QStringLiteral("mousemove"), QString::number(onMainText.x()), QString::number(onMainText.y())});
            return differingPixels(withoutText, screen(), besideText) > 2000;
        },
        kSettleTimeoutMs))
        << "no preview of the main text\n" << qPrintable(diagnostics());
    screen().save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/APicturesRowPreviewsItsBox-main-text-preview.png"));
    xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())});
    EXPECT_TRUE(waitFor([&] { return differingPixels(withoutText, screen(), besideText) < 50; }, kSettleTimeoutMs)) << "the preview stayed";

    // The row's button hides the box: the flow shows no picture where it stood, and the button
    // shows that the box is hidden; Ctrl+Z shows it again.
    const QRect buttonRect(button(1) - QPoint(9, 9), QSize(18, 18));
    click(onScreen(button(1)));
    QImage hidden;
    EXPECT_TRUE(waitFor(
        [&] {
            hidden = grab(m_window);
            return flowOutlineColourfulPixels(hidden, flowPane()) < 2000 && differingPixels(m_shown, hidden, buttonRect) > 10;
        },
        kSettleTimeoutMs))
        << "the picture stayed\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("hidden"));
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor(
        [&] {
            const QImage again = grab(m_window);
            return flowOutlineColourfulPixels(again, flowPane()) > 20000 && differingPixels(m_shown, again, buttonRect) < 10;
        },
        kSettleTimeoutMs))
        << "the picture did not come back\n" << qPrintable(diagnostics());
    const QImage again = shoot(QStringLiteral("shown-again"));

    // A click on the second picture's row selects its box in the flow, which scrolls down to it.
    click(onScreen(title(3)));
    EXPECT_TRUE(waitFor(
        [&] {
            const QImage now = grab(m_window);
            return differingPixels(again, now, flowPane()) > 20000 && flowOutlineColourfulPixels(now, flowPane()) > 20000;
        },
        kSettleTimeoutMs))
        << "the flow did not scroll to the box\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("selected-from-outline"));
}

TEST_F(VTLE2EFlowOutlineTest, RowsDraggedBetweenRowsMoveAndOntoABoxSwapEachUndoneByCtrlZ)
{
    ASSERT_TRUE(openMagazineInFlowMode()) << qPrintable(diagnostics());
    const QRect flowPicture = flowPane();

    // The second picture's row dragged to just above the first picture's row: it stands before it,
    // in the outline and in the flow, where the first picture stood.
    dragWithin(title(3), QPoint(title(1).x(), m_firstRowTop + kRowHeight + 2));
    EXPECT_TRUE(waitForPictureRows(2, 1)) << "the row did not move\n" << qPrintable(diagnostics());
    const QImage moved = shoot(QStringLiteral("moved"));
    EXPECT_GT(differingPixels(m_shown, moved, flowPicture), 20000) << "the flow kept its order";

    // The second page's text (now the last row) dropped onto the second picture's row: the two swap.
    dragWithin(title(3), title(1));
    EXPECT_TRUE(waitForPictureRows(2, 3)) << "the rows did not swap\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("swapped"));

    // Each is one step: Ctrl+Z takes back the swap, then the move.
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitForPictureRows(2, 1)) << "the swap stayed\n" << qPrintable(diagnostics());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitForPictureRows(1, 3)) << "the move stayed\n" << qPrintable(diagnostics());
}

TEST_F(VTLE2EFlowOutlineTest, ARowDraggedIntoTheFlowEditorMovesItsBoxThereUntilUndo)
{
    ASSERT_TRUE(openMagazineInFlowMode()) << qPrintable(diagnostics());
    // The flow's top shows text only; the first picture's row dropped on the first line puts the
    // picture before it, and the outline's first row becomes the picture's.
    const QRect top(flowPane().left(), flowPane().top(), flowPane().width(), 250);
    ASSERT_LT(flowOutlineColourfulPixels(m_shown, top), 500);
    dragWithin(title(1), QPoint(flowPane().center().x(), flowPane().top() + 14));
    const bool atTop = waitFor([&] { return flowOutlineColourfulPixels(grab(m_window), top) > 20000; }, kSettleTimeoutMs);
    shoot(QStringLiteral("dropped-in-flow"));
    EXPECT_TRUE(atTop) << "the picture did not come to the top\n" << qPrintable(diagnostics());
    EXPECT_TRUE(waitForPictureRows(0, 3)) << "the outline did not follow\n" << qPrintable(diagnostics());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitForPictureRows(1, 3)) << "the move stayed\n" << qPrintable(diagnostics());
    EXPECT_TRUE(waitFor([&] { return flowOutlineColourfulPixels(grab(m_window), top) < 500; }, kSettleTimeoutMs))
        << "the picture stayed at the top\n" << qPrintable(diagnostics());
}
