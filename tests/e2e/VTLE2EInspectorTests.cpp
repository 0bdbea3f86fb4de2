// The inspector's pictures and lists through the program: the Layout tab's page preview, the Line
// tab's preview and style, the Shape tab's preview and settings, the slideshow's image list with a
// dropped file, and the fullscreen chooser its "Edit Fullscreen" button opens (harness:
// VTLE2EHarness.h).
#include "VTLE2EHarness.h"

// The inspector's tab bar's top row in window pixels, or -1 (VTLEndToEndTests.cpp).
int findInspectorTabBarTop(const QImage& image);

namespace {

// Pixels of `rect` for which `counts` holds.
int pixelsWhere(const QImage& image, const QRect& rect, const std::function<bool(QRgb)>& counts)
{
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += counts(image.pixel(x, y));
    return count;
}

// Pixels of the test picture's red (200, 30, 30), as the program may scale and blend it.
int redPixels(const QImage& image, const QRect& rect)
{
    return pixelsWhere(image, rect, [](QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90; });
}

// Pixels that are not (nearly) white: what a picture puts into a white preview.
int markedPixels(const QImage& image, const QRect& rect)
{
    return pixelsWhere(image, rect, [](QRgb pixel) { return qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 720; });
}

// The stored element of the first page whose class is `className` (empty when none).
QJsonObject storedElementOfClass(const QString& package, const QString& className)
{
    const QJsonObject pageNode = readFirstPageNode(package);
    const QString elementsPath = package + QStringLiteral("/page-elements/") +
                                 pageNode.value(QStringLiteral("elementsFileIdentifier")).toString() + QStringLiteral("/elements.json");
    for (const QJsonValue& child : readJson(elementsPath).value(QStringLiteral("children")).toArray())
        if (child.toObject().value(QStringLiteral("___objc_cls_name")).toString() == className)
            return child.toObject();
    return {};
}

class VTLEndToEndInspectorTest : public VTLEndToEndTest
{
protected:
    // Starts the program on its Hello page, saves it as `name` and finds the inspector's tab bar.
    bool startSaved(const QString& name)
    {
        if (startEditor() < 0 || waitForHelloPage().isNull())
            return false;
        m_path = projectPath(name);
        if (!saveThroughDialog(QStringLiteral("ctrl+s"), m_path))
            return false;
        m_barTop = findInspectorTabBarTop(grab(m_window));
        return m_barTop >= 0;
    }
    // Insert > the menu's item `index` (0 Text Box, 1 Image Box, 2 Slideshow, 3 Line, 4 Shape).
    void insert(int index)
    {
        key(QStringLiteral("alt+i"));
        settle(400);
        for (int step = 0; step < index; ++step)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        settle(800);
    }
    // A point of the inspector, from its right edge and the tab bar's top, on screen.
    QPoint inspectorPoint(int fromRight, int belowBar) const
    {
        return m_window.frame.topLeft() + QPoint(m_window.frame.width() - fromRight, m_barTop + belowBar);
    }
    // A rectangle of the inspector in window pixels, from its left edge (270 wide) and the bar's top.
    QRect inspectorRect(int x, int belowBar, int width, int height) const
    {
        return QRect(m_window.frame.width() - 270 + x, m_barTop + belowBar, width, height);
    }
    // Opens the popup at `at` and chooses the entry after the current one.
    static void chooseNextEntryOfPopup(const QPoint& at)
    {
        click(at);
        settle(500);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }
    // Saves and waits until the stored element of the class satisfies `done`.
    bool saveUntilStored(const QString& className, const std::function<bool(const QJsonObject&)>& done)
    {
        return saveAndWait(m_path, [&](const VTLE2EStoredPage&) { return done(storedElementOfClass(m_path, className)); });
    }

    QString m_path;
    int m_barTop = -1;
};

const QString kSlideshowClass = QStringLiteral("VTLContentSlideShowBox");
const QString kLineClass = QStringLiteral("VTLContentLineBox");

} // namespace

// Nothing selected: the Layout tab's preview shows the page. A line: its tab's preview is a line
// as wide as the Width field says, and a dotted style shows gaps and is stored; undo takes it back.
TEST_F(VTLEndToEndInspectorTest, TheLayoutPreviewShowsThePageAndTheLinePreviewFollowsWidthAndStyle)
{
    ASSERT_TRUE(startSaved(QStringLiteral("Previewed"))) << qPrintable(diagnostics());
    const QRect preview = inspectorRect(15, 36, 240, 150);
    EXPECT_TRUE(waitFor([&] { return markedPixels(grab(m_window), preview) > 200; }, kSettleTimeoutMs))
        << "the Layout tab's preview shows no page\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("layout"));

    insert(3);
    // The line preview: a band below the tab bar; a 4 px line across it.
    const QRect linePreview = inspectorRect(15, 36, 240, 40);
    int thin = 0;
    ASSERT_TRUE(waitFor([&] { return (thin = markedPixels(grab(m_window), linePreview)) > 400; }, kSettleTimeoutMs))
        << "no line preview: " << thin;
    shoot(QStringLiteral("line"));
    click(inspectorPoint(60, 197));
    settle(300);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("12"));
    key(QStringLiteral("Return"));
    int thick = 0;
    EXPECT_TRUE(waitFor([&] { return (thick = markedPixels(grab(m_window), linePreview)) > thin * 2; }, kSettleTimeoutMs))
        << "the preview of a 12 px line has " << thick << " marked pixels, the 4 px one " << thin;
    shoot(QStringLiteral("wide"));

    // The style popup's second entry, Dotted Round.
    chooseNextEntryOfPopup(inspectorPoint(120, 141));
    int dotted = 0;
    EXPECT_TRUE(waitFor([&] { return (dotted = markedPixels(grab(m_window), linePreview)) < thick * 9 / 10; }, kSettleTimeoutMs))
        << "the dotted preview has " << dotted << " marked pixels, the solid one " << thick;
    shoot(QStringLiteral("dotted"));
    EXPECT_TRUE(saveUntilStored(kLineClass, [](const QJsonObject& line) { return line.value(QStringLiteral("lineBoxStyle")).toInt() == 1; }))
        << qPrintable(QJsonDocument(storedElementOfClass(m_path, kLineClass)).toJson());

    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return markedPixels(grab(m_window), linePreview) > thick * 9 / 10; }, kSettleTimeoutMs))
        << "Undo did not bring the solid preview back";
    EXPECT_TRUE(saveUntilStored(kLineClass, [](const QJsonObject& line) { return line.value(QStringLiteral("lineBoxStyle")).toInt() == 0; }));
}

// A shape: its tab previews it; Polygon chosen in the type popup previews a polygon (less ink than
// the square), shows the polygon's settings and is stored; undo takes the square back.
TEST_F(VTLEndToEndInspectorTest, TheShapePreviewAndSettingsFollowTheChosenType)
{
    ASSERT_TRUE(startSaved(QStringLiteral("Shaped"))) << qPrintable(diagnostics());
    insert(4);
    const QRect preview = inspectorRect(15, 36, 240, 120);
    int square = 0;
    ASSERT_TRUE(waitFor([&] { return (square = markedPixels(grab(m_window), preview)) > 3000; }, kSettleTimeoutMs))
        << "no shape preview: " << square;
    const QImage before = shoot(QStringLiteral("rectangle"));

    // The type popup's next entry after Rectangle: Polygon.
    chooseNextEntryOfPopup(inspectorPoint(120, 217));
    int polygon = 0;
    EXPECT_TRUE(waitFor([&] { return (polygon = markedPixels(grab(m_window), preview)) < square * 9 / 10 && polygon > 1000; }, kSettleTimeoutMs))
        << "the polygon's preview has " << polygon << " marked pixels, the square's " << square;
    const QImage after = shoot(QStringLiteral("polygon"));
    EXPECT_GT(differingPixels(before, after, inspectorRect(5, 240, 260, 60)), 100) << "the polygon's settings did not show";
    const QString shapeClass = QStringLiteral("VTLContentShapeBox");
    EXPECT_TRUE(saveUntilStored(shapeClass, [](const QJsonObject& box) { return box.value(QStringLiteral("shapeType")).toInt() == 2; }))
        << qPrintable(QJsonDocument(storedElementOfClass(m_path, shapeClass)).toJson());

    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return markedPixels(grab(m_window), preview) > square * 9 / 10; }, kSettleTimeoutMs))
        << "Undo did not bring the square's preview back";
    EXPECT_TRUE(saveUntilStored(shapeClass, [](const QJsonObject& box) { return box.value(QStringLiteral("shapeType")).toInt() == 1; }));
}

// A PNG file dropped from another program onto a new slideshow's image list is imported and added:
// its row and the preview show it, the box stores it, undo takes it away. Its "Edit Fullscreen"
// opens the chooser: 150 typed shows the picture smaller than the first zoom, Apply keeps that
// part and Cancel after another zoom does not change it.
TEST_F(VTLEndToEndInspectorTest, AFileDroppedOnTheSlideshowListIsAddedAndTheFullscreenChooserAppliesOrCancels)
{
    ASSERT_TRUE(startSaved(QStringLiteral("Slides"))) << qPrintable(diagnostics());
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    const QString file = m_root.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(picture.save(file));

    insert(2);
    ASSERT_TRUE(saveUntilStored(kSlideshowClass, [](const QJsonObject& box) { return !box.isEmpty(); }));
    const QJsonArray before = storedElementOfClass(m_path, kSlideshowClass).value(QStringLiteral("assignedAssetIdentifiers")).toArray();
    const QRect list = inspectorRect(12, 200, 246, 226);
    const QRect preview = inspectorRect(15, 36, 240, 150);
    EXPECT_LT(redPixels(grab(m_window), list), 50);

    QProcess source;
    source.setProcessEnvironment(m_environment);
    source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), {file});
    const VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
    ASSERT_NE(from.id, 0u) << "the drag source did not show";
    dragFromSourceOntoGrid(from, m_window, inspectorPoint(135, 300) - m_window.frame.topLeft());
    const bool listed = waitFor([&] { return redPixels(grab(m_window), list) > 500; }, kSettleTimeoutMs);
    source.kill();
    source.waitForFinished(5000);
    refocus();
    shoot(QStringLiteral("dropped"));
    ASSERT_TRUE(listed) << "the dropped picture has no row\n" << qPrintable(diagnostics());
    EXPECT_TRUE(waitFor([&] { return redPixels(grab(m_window), preview) > 500; }, kSettleTimeoutMs))
        << "the preview does not show the slideshow's current image\n" << qPrintable(diagnostics());
    QJsonObject stored;
    ASSERT_TRUE(saveUntilStored(kSlideshowClass, [&](const QJsonObject& box) {
        stored = box;
        return box.value(QStringLiteral("assignedAssetIdentifiers")).toArray() != before;
    })) << qPrintable(QJsonDocument(stored).toJson());
    const QJsonArray dropped = stored.value(QStringLiteral("assignedAssetIdentifiers")).toArray();

    // The chooser over the project window: 150 typed into the zoom field shows the picture
    // smaller than the zoom it opened with; Apply keeps that part, so the chooser opens with it
    // again; 60 and Cancel keep it too.
    const QRect imageArea(10, 10, 700, 480);
    const auto openChooser = [&] {
        click(inspectorPoint(73, 476));
        const VTLE2EWindow chooser = waitForWindow(QStringLiteral("^Fullscreen Image$"), kSettleTimeoutMs);
        settle(800);
        return chooser;
    };
    const auto typeZoom = [&](const VTLE2EWindow& chooser, const QString& zoom) {
        click(chooser.frame.topLeft() + QPoint(479, 534));
        key(QStringLiteral("ctrl+a"));
        type(zoom);
        key(QStringLiteral("Tab"));
        settle(500);
        return redPixels(grab(chooser), imageArea);
    };
    const auto closeWith = [&](const VTLE2EWindow& chooser, bool apply) {
        click(chooser.frame.topLeft() + QPoint(apply ? 668 : 583, 597));
        const bool closed = waitFor([&] { return findWindow(QStringLiteral("^Fullscreen Image$")).id == 0; }, kSettleTimeoutMs);
        refocus();
        return closed;
    };
    VTLE2EWindow chooser = openChooser();
    ASSERT_NE(chooser.id, 0u) << "Edit Fullscreen opened no chooser\n" << qPrintable(diagnostics());
    const int first = redPixels(grab(chooser), imageArea);
    const int at150 = typeZoom(chooser, QStringLiteral("150"));
    shoot(QStringLiteral("chooser"));
    grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + QStringLiteral("-chooser-150.png"));
    EXPECT_GT(at150, 1000);
    EXPECT_LT(at150, first) << "the picture at 150% is not smaller than at the first zoom";
    ASSERT_TRUE(closeWith(chooser, true)) << "Apply did not close the chooser";
    const auto near = [](int a, int b) { return std::abs(a - b) <= b / 20; };
    chooser = openChooser();
    ASSERT_NE(chooser.id, 0u);
    int shown = redPixels(grab(chooser), imageArea);
    EXPECT_TRUE(near(shown, at150)) << "after Apply the chooser opens with " << shown << " red pixels, at 150% it had " << at150;
    const int at60 = typeZoom(chooser, QStringLiteral("60"));
    EXPECT_FALSE(near(at60, at150));
    ASSERT_TRUE(closeWith(chooser, false)) << "Cancel did not close the chooser";
    chooser = openChooser();
    ASSERT_NE(chooser.id, 0u);
    shown = redPixels(grab(chooser), imageArea);
    EXPECT_TRUE(near(shown, at150)) << "after Cancel the chooser opens with " << shown << " red pixels, at 150% it had " << at150;
    ASSERT_TRUE(closeWith(chooser, false));

    // Undo twice: the fullscreen part, then the dropped image.
    key(QStringLiteral("ctrl+z"));
    settle(300);
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return redPixels(grab(m_window), list) < 50; }, kSettleTimeoutMs)) << "Undo left the dropped row";
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveUntilStored(kSlideshowClass, [&](const QJsonObject& box) {
        stored = box;
        return box.value(QStringLiteral("assignedAssetIdentifiers")).toArray() == before;
    })) << "stored after Undo: " << qPrintable(QJsonDocument(stored).toJson()) << " dropped: " << dropped.size();
}
