// End-to-end cases of flow mode's editor: the width presets of the rulers' corner menu on the
// "Hello!" project, and a picture box selected and hidden in the flow of a magazine project and
// shown again by undo. The rulers' corner button is found by its blue mark (lit while the width is a
// preset's, as it is at first); the flow pane's clip area by its grey around the white column.
#include "VTLE2EHarness.h"

namespace {

constexpr QRgb kFlowClipGrey = 0xffd0d3d8;
constexpr int kFlowRulerThickness = 28;

bool isFlowClipGrey(QRgb pixel) { return (pixel | 0xff000000) == kFlowClipGrey; }

// The flow pane's clip area in window pixels: the bounding box of its grey; null when none shows.
QRect flowClipAreaIn(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isFlowClipGrey(image.pixel(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The flow's column on the clip area's middle row: the run without grey through its middle.
QPair<int, int> flowColumnSpanIn(const QImage& image, const QRect& clip)
{
    const int y = clip.center().y(), middle = clip.center().x();
    int left = middle, right = middle;
    while (left - 1 >= clip.left() && !isFlowClipGrey(image.pixel(left - 1, y)))
        --left;
    while (right + 1 <= clip.right() && !isFlowClipGrey(image.pixel(right + 1, y)))
        ++right;
    return {left, right};
}

// Text lines of the column within the clip area (bands of rows with ink), and the widest span of
// ink on one row.
struct FlowColumnInk
{
    int lines = 0;
    int widest = 0;
};

FlowColumnInk flowColumnInkIn(const QImage& image, const QRect& clip, const QPair<int, int>& column)
{
    FlowColumnInk ink;
    bool inLine = false;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        int first = -1, last = -1;
        for (int x = column.first; x <= column.second; ++x)
            if (isInk(image.pixel(x, y))) {
                first = first < 0 ? x : first;
                last = x;
            }
        if (first >= 0) {
            ink.widest = std::max(ink.widest, last - first + 1);
            if (!inLine)
                ++ink.lines;
        }
        inLine = first >= 0;
    }
    return ink;
}

// The centre of the lit corner button's blue mark in the window's upper left; null when none.
QPoint litFlowCornerIn(const QImage& image)
{
    QRect mark;
    for (int y = 40; y < std::min(image.height(), 240); ++y)
        for (int x = 0; x < image.width() / 2; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - 0x1e) < 12 && std::abs(qGreen(pixel) - 0x6f) < 12 && std::abs(qBlue(pixel) - 0xe0) < 12)
                mark = mark.united(QRect(x, y, 1, 1));
        }
    return mark.isNull() || mark.width() > kFlowRulerThickness ? QPoint() : mark.center();
}

bool isColourful(QRgb pixel)
{
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}), low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high - low > 25;
}

// The bounding box of the colourful pixels of a rectangle, and how many there are.
QRect colourfulAreaIn(const QImage& image, const QRect& rect, int* count)
{
    QRect area;
    *count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (isColourful(image.pixel(x, y))) {
                ++*count;
                area = area.united(QRect(x, y, 1, 1));
            }
    return area;
}

} // namespace

class VTLE2EFlowEditorTest : public VTLEndToEndTest
{
protected:
    // Switches to flow mode and waits for the lit corner button; then chooses the Phone preset
    // and answers the clip area, found by its grey beside the narrow column.
    QRect switchToFlowModeAtPhoneWidth()
    {
        key(QStringLiteral("ctrl+alt+2"));
        waitFor([&] { return !(m_corner = litFlowCornerIn(grab(m_window))).isNull(); }, kSettleTimeoutMs);
        if (m_corner.isNull())
            return {};
        choosePresetFromTheEnd(4);
        QRect clip;
        waitFor(
            [&] {
                const QImage image = grab(m_window);
                clip = flowClipAreaIn(image);
                if (clip.width() < 200 || clip.height() < 200)
                    return false;
                const auto column = flowColumnSpanIn(image, clip);
                return std::abs(column.second - column.first + 1 - 375) <= 1 && flowColumnInkIn(image, clip, column).lines > 0;
            },
            kSettleTimeoutMs);
        return clip;
    }
    // Opens the corner menu and picks the item `upPresses` up from its end.
    void choosePresetFromTheEnd(int upPresses)
    {
        click(m_window.frame.topLeft() + m_corner);
        QStringList keys{QStringLiteral("sleep"), QStringLiteral("0.6"), QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
        for (int i = 0; i < upPresses; ++i)
            keys << QStringLiteral("Up");
        keys << QStringLiteral("Return");
        xdotool(keys);
    }
    void wheelDown(const QRect& clip, int notches)
    {
        const QPoint at = m_window.frame.topLeft() + clip.center();
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QString::number(notches), QStringLiteral("5")});
    }
    void wheelUp(const QRect& clip, int notches)
    {
        const QPoint at = m_window.frame.topLeft() + clip.center();
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QString::number(notches), QStringLiteral("4")});
    }
    // Scrolls down by the wheel until a picture more than 60 pixels high shows in `rect`.
    bool scrollDownUntilColourful(const QRect& clip, const QRect& rect, QRect* picture)
    {
        return waitFor(
            [&] {
                int count = 0;
                *picture = colourfulAreaIn(grab(m_window), rect, &count);
                if (count > 2000 && picture->height() > 60)
                    return true;
                wheelDown(clip, 5);
                return false;
            },
            kSettleTimeoutMs);
    }

    QPoint m_corner;
};

TEST_F(VTLE2EFlowEditorTest, ThePhoneTabletAnd1024PresetsOfTheCornerMenuSetTheColumnsWidth)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull()) << qPrintable(diagnostics());
    const QRect clip = switchToFlowModeAtPhoneWidth();
    ASSERT_FALSE(clip.isNull()) << qPrintable(diagnostics());

    // The default presets by name: Phone 375, Phone (large) 414, Tablet (landscape) 1024, Tablet
    // (portrait) 768; counted up from the menu's end.
    const struct
    {
        int upPresses;
        int width;
        const char* name;
    } presets[] = {{4, 375, "phone"}, {1, 768, "tablet"}, {2, 1024, "wide"}};
    QList<FlowColumnInk> inks;
    for (const auto& preset : presets) {
        choosePresetFromTheEnd(preset.upPresses);
        const int expected = std::min(preset.width, clip.width());
        QImage image;
        QPair<int, int> column;
        // The column at its width, and drawn: a picture the same as the one before (a slow program
        // shows the column at its new width a while before its text is laid out again).
        EXPECT_TRUE(waitFor(
            [&] {
                const QImage before = image;
                image = grab(m_window);
                column = flowColumnSpanIn(image, clip);
                return std::abs(column.second - column.first + 1 - expected) <= 1 && before.size() == image.size()
                       && differingPixels(before, image, clip) == 0;
            },
            kSettleTimeoutMs))
            << preset.name << ": the column is " << column.second - column.first + 1 << " wide, not " << expected << "\n"
            << qPrintable(diagnostics());
        shoot(QStringLiteral("flow-preset-%1").arg(QLatin1String(preset.name)));
        const FlowColumnInk ink = flowColumnInkIn(image, clip, column);
        // The text fills the column less its margins, and stays inside it.
        EXPECT_GT(ink.widest, expected * 6 / 10) << preset.name;
        EXPECT_LT(ink.widest, expected) << preset.name;
        inks << ink;
    }
    ASSERT_EQ(inks.size(), 3);
    // The narrower, the more lines.
    EXPECT_GT(inks[0].lines, inks[1].lines);
    EXPECT_GE(inks[1].lines, inks[2].lines);
}

TEST_F(VTLE2EFlowEditorTest, APictureClickedInTheFlowIsSelectedAndHiddenByDelete)
{
    const QString path = projectPath(QStringLiteral("FlowMagazine"));
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QStringLiteral(VTL_E2E_PROJECT_MAKER), {path, QStringLiteral("1")});
    ASSERT_TRUE(maker.waitForFinished(180000) && maker.exitCode() == 0) << maker.readAll().constData();
    ASSERT_GE(startEditor(QStringLiteral("FlowMagazine"), {path}), 0) << qPrintable(diagnostics());

    const QRect clip = switchToFlowModeAtPhoneWidth();
    ASSERT_FALSE(clip.isNull()) << qPrintable(diagnostics());
    // The page's picture stands in the column after the text: the wheel scrolls down to it.
    const auto column = flowColumnSpanIn(grab(m_window), clip);
    const QRect columnRect(QPoint(column.first, clip.top()), QPoint(column.second, clip.bottom()));
    QRect picture;
    const bool pictureShown = scrollDownUntilColourful(clip, columnRect, &picture);
    if (!pictureShown)
        shoot(QStringLiteral("flow-no-picture"));
    ASSERT_TRUE(pictureShown) << qPrintable(diagnostics());
    const QImage shown = shoot(QStringLiteral("flow-picture-shown"));

    // A click selects it: its highlight frame shows around it.
    click(m_window.frame.topLeft() + picture.center());
    EXPECT_TRUE(waitFor([&] { return differingPixels(shown, grab(m_window), picture.adjusted(-6, -6, 6, 6)) > 100; }, kSettleTimeoutMs))
        << "no highlight appeared\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("flow-picture-selected"));

    // Delete hides it: down to the flow's end the column has no picture left.
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitFor(
        [&] {
            wheelDown(clip, 10);
            int left = 0;
            colourfulAreaIn(grab(m_window), columnRect, &left);
            return left < 200;
        },
        kSettleTimeoutMs))
        << "the picture stayed\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("flow-picture-hidden"));

    // Undo shows it again after the text, where it was, as large as it was; the wheel scrolls down
    // to it and back up the flow.
    key(QStringLiteral("ctrl+z"));
    QRect again;
    const bool shownAgain = scrollDownUntilColourful(clip, columnRect, &again);
    const QImage undone = shoot(QStringLiteral("flow-picture-shown-again"));
    ASSERT_TRUE(shownAgain) << "the picture did not come back\n" << qPrintable(diagnostics());
    EXPECT_LE(std::abs(again.left() - picture.left()), 2);
    EXPECT_LE(std::abs(again.width() - picture.width()), 2);
    wheelUp(clip, 10);
    EXPECT_TRUE(waitFor([&] { return differingPixels(undone, grab(m_window), columnRect) > 100; }, kSettleTimeoutMs))
        << "the wheel did not scroll the flow\n" << qPrintable(diagnostics());
}
