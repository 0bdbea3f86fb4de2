// The inspector's pictures and lists through the program: the Layout tab's page preview, the Line
// tab's preview and style, the Shape tab's preview and settings, the slideshow's image list with a
// dropped file, and the fullscreen chooser its "Edit Fullscreen" button opens (harness:
// VTLE2EHarness.h).
#include "VTLE2EHarness.h"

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

// Pixels of the test pictures' green (30, 160, 30) and blue (30, 30, 200).
int greenPixels(const QImage& image, const QRect& rect)
{
    return pixelsWhere(image, rect, [](QRgb pixel) { return qGreen(pixel) > 120 && qRed(pixel) < 90 && qBlue(pixel) < 90; });
}

int bluePixels(const QImage& image, const QRect& rect)
{
    return pixelsWhere(image, rect, [](QRgb pixel) { return qBlue(pixel) > 150 && qRed(pixel) < 90 && qGreen(pixel) < 90; });
}

// The test picture whose colour fills most of `rect`: 'r', 'g', 'b', or '-' for none of them.
char dominantPicture(const QImage& image, const QRect& rect)
{
    const int r = redPixels(image, rect), g = greenPixels(image, rect), b = bluePixels(image, rect);
    const int most = std::max({r, g, b});
    if (most < 200)
        return '-';
    return most == r ? 'r' : most == g ? 'g' : 'b';
}

// The bounds of the test picture's red in `rect`, also where the chooser's overlay darkens it.
QRect reddishBounds(const QImage& image, const QRect& rect)
{
    QRect bounds;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 50 && qRed(pixel) > 2 * qGreen(pixel) + 10 && qRed(pixel) > 2 * qBlue(pixel) + 10)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// The chooser's page-sized hole: the bounds of what its overlay leaves undarkened, the white
// background and the picture's full red.
QRect chooserHole(const QImage& image, const QRect& rect)
{
    QRect bounds;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool white = qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
            const bool red = qRed(pixel) > 180 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
            if (white || red)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// A window's picture once it has stopped changing (a grab may catch a paint half done).
QImage settledGrab(const VTLE2EWindow& window)
{
    QImage last = grab(window), now;
    waitFor([&] {
        now = grab(window);
        const bool same = now == last;
        last = now;
        return same;
    }, 3000);
    return last;
}

// A plain picture of one colour, saved as PNG.
bool savePicture(const QString& path, const QColor& color, const QSize& size = QSize(400, 300))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    return picture.save(path, "PNG");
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
        // The window draws itself anew once the save dialog has gone, a slow program a while later.
        return waitFor([&] { return (m_barTop = findInspectorTabBarTop(grab(m_window))) >= 0; }, kSettleTimeoutMs);
    }
    // A point of the inspector, from its right edge and the tab bar's top, on screen.
    QPoint inspectorPoint(int fromRight, int belowBar) const
    {
        return m_window.frame.topLeft() + QPoint(m_window.frame.width() - fromRight, m_barTop + belowBar);
    }
    // Whether a picture of the window shows a box's own tabs, its first one selected: the bar's
    // left end selected (blue) and its right end, Arrange, not. The Layout tab alone, which shows
    // while nothing is selected, fills the bar; its page preview lies where a box's own preview
    // does.
    bool showsOwnTabSelected(const QImage& window) const
    {
        const auto selected = [&](int fromRight) {
            const QRgb pixel = window.pixel(window.width() - fromRight, m_barTop + 14);
            return qBlue(pixel) > qRed(pixel) + 60;
        };
        return selected(250) && !selected(10);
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
    // Waits until a picture shows the selected box's own tab whose preview's marked pixels in
    // `preview` satisfy `done` (under the sanitizer the Layout tab's page preview may draw there
    // first); that picture into `shown`.
    bool waitForOwnPreview(const QRect& preview, const std::function<bool(int)>& done, QImage* shown = nullptr)
    {
        QImage image;
        const bool came = waitFor([&] {
            image = grab(m_window);
            return showsOwnTabSelected(image) && done(markedPixels(image, preview));
        }, kSettleTimeoutMs);
        if (shown)
            *shown = image;
        return came;
    }
    // Saves and waits until the stored element of the class satisfies `done`.
    bool saveUntilStored(const QString& className, const std::function<bool(const QJsonObject&)>& done)
    {
        return saveAndWait(m_path, [&](const VTLE2EStoredPage&) { return done(storedElementOfClass(m_path, className)); });
    }

    // Drags the files from another program (the drag source) onto the inspector at `at`, once it
    // shows the selected box's own tab, and waits until `landed` holds. The source stands 150
    // pixels below `at`, over the inspector's settings, which take no drop: on the way up nothing
    // else can take the drag (from the source's own place the way crossed the page, and a lagging
    // program that had answered for the page got the drop there). The program asks the source for
    // the files after the drop, a slow program late: the source ends only once they have landed.
    // Answers whether the inspector took the drag and they landed.
    bool dropFilesOntoInspector(const QStringList& files, const QPoint& at, const std::function<bool()>& landed)
    {
        if (!waitFor([&] { return showsOwnTabSelected(grab(m_window)); }, kSettleTimeoutMs))
            return false;
        QProcess source;
        source.setProcessEnvironment(m_environment);
        source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), files);
        VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
        if (from.id == 0)
            return false;
        const QPoint place = at + QPoint(0, 150) - QPoint(from.frame.width() / 2, from.frame.height() / 2);
        xdotool({QStringLiteral("windowmove"), QString::number(from.id), QString::number(place.x()), QString::number(place.y())});
        if (!waitFor([&] { return (from = findWindow(QStringLiteral("^Drag Source$"))).frame.topLeft() == place; }, kSettleTimeoutMs))
            return false;
        const bool taken = dragFromSourceOntoGrid(from, m_window, at - m_window.frame.topLeft());
        const bool came = waitFor(landed, kSettleTimeoutMs);
        source.kill();
        source.waitForFinished(5000);
        refocus();
        return taken && came;
    }
    // Presses at `from`, waits for the drag to start, moves to `to` in steps and releases after a
    // rest there: a drag inside the program, slow enough for a loaded machine.
    static void slowDrag(const QPoint& from, const QPoint& to, const QStringList& modifiers = {})
    {
        QStringList drag;
        for (const QString& modifier : modifiers)
            drag << QStringLiteral("keydown") << modifier;
        drag << QStringLiteral("mousemove") << QString::number(from.x()) << QString::number(from.y()) << QStringLiteral("mousedown")
             << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.2");
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = from + (to - from) * step / 10;
            drag << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y()) << QStringLiteral("sleep")
                 << QStringLiteral("0.08");
        }
        drag << QStringLiteral("mousemove") << QString::number(to.x()) << QString::number(to.y() + 1) << QStringLiteral("sleep")
             << QStringLiteral("0.4") << QStringLiteral("mouseup") << QStringLiteral("1");
        for (const QString& modifier : modifiers)
            drag << QStringLiteral("keyup") << modifier;
        xdotool(drag);
    }

    // The slideshow tab's "Edit Fullscreen": the chooser, or a null window.
    VTLE2EWindow openChooser()
    {
        click(inspectorPoint(73, 476));
        const VTLE2EWindow chooser = waitForWindow(QStringLiteral("^Fullscreen Image$"), kSettleTimeoutMs);
        settle(800);
        return chooser;
    }
    // Types `zoom` into the chooser's zoom field and leaves it.
    static void typeChooserZoom(const VTLE2EWindow& chooser, const QString& zoom)
    {
        click(chooser.frame.topLeft() + QPoint(479, 534));
        key(QStringLiteral("ctrl+a"));
        type(zoom);
        key(QStringLiteral("Tab"));
        settle(500);
    }
    // Apply or Cancel; answers whether the chooser closed.
    bool closeChooser(const VTLE2EWindow& chooser, bool apply)
    {
        click(chooser.frame.topLeft() + QPoint(apply ? 668 : 583, 597));
        const bool closed = waitFor([&] { return findWindow(QStringLiteral("^Fullscreen Image$")).id == 0; }, kSettleTimeoutMs);
        refocus();
        return closed;
    }
    // Where the chooser shows its image, in chooser pixels.
    static constexpr QRect kChooserImageArea{10, 10, 700, 480};
    // The x of the chooser's Fill and Fit buttons, in its zoom row.
    static constexpr int kFillX = 583;
    static constexpr int kFitX = 669;
    // The line tab's Spacing field (shown for the dotted styles) below the tab bar.
    static constexpr int kSpacingBelowBar = 232;
    // The distance between the asset library's tiles.
    static constexpr int kTileStep = 110;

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
    ASSERT_TRUE(waitForOwnPreview(linePreview, [&](int marked) { return (thin = marked) > 400; })) << "no line preview: " << thin;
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

    const bool listed = dropFilesOntoInspector({file}, inspectorPoint(135, 300), [&] { return redPixels(grab(m_window), list) > 500; });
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
    const QRect imageArea = kChooserImageArea;
    const auto typeZoom = [&](const VTLE2EWindow& chooser, const QString& zoom) {
        typeChooserZoom(chooser, zoom);
        return redPixels(grab(chooser), imageArea);
    };
    VTLE2EWindow chooser = openChooser();
    ASSERT_NE(chooser.id, 0u) << "Edit Fullscreen opened no chooser\n" << qPrintable(diagnostics());
    const int first = redPixels(grab(chooser), imageArea);
    const int at150 = typeZoom(chooser, QStringLiteral("150"));
    shoot(QStringLiteral("chooser"));
    grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + QStringLiteral("-chooser-150.png"));
    EXPECT_GT(at150, 1000);
    EXPECT_LT(at150, first) << "the picture at 150% is not smaller than at the first zoom";
    ASSERT_TRUE(closeChooser(chooser, true)) << "Apply did not close the chooser";
    const auto near = [](int a, int b) { return std::abs(a - b) <= b / 20; };
    chooser = openChooser();
    ASSERT_NE(chooser.id, 0u);
    int shown = redPixels(grab(chooser), imageArea);
    EXPECT_TRUE(near(shown, at150)) << "after Apply the chooser opens with " << shown << " red pixels, at 150% it had " << at150;
    const int at60 = typeZoom(chooser, QStringLiteral("60"));
    EXPECT_FALSE(near(at60, at150));
    ASSERT_TRUE(closeChooser(chooser, false)) << "Cancel did not close the chooser";
    chooser = openChooser();
    ASSERT_NE(chooser.id, 0u);
    shown = redPixels(grab(chooser), imageArea);
    EXPECT_TRUE(near(shown, at150)) << "after Cancel the chooser opens with " << shown << " red pixels, at 150% it had " << at150;
    ASSERT_TRUE(closeChooser(chooser, false));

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

// A picture dropped onto a slideshow's list, then a PNG and a JPEG dropped together: three rows in
// drop order, the first of the two current. A click on the last row shows its picture in the
// preview although the box has others. The first row, not selected, dragged below the last moves
// its image there (one Ctrl+Z takes it back); the last of three rows removed by Delete selects
// and shows the new last (one Ctrl+Z brings it back). The saved box holds each order.
TEST_F(VTLEndToEndInspectorTest, SlideshowRowsShowTheCurrentImageReorderByDragAndLoseTheLastEachUndoneByCtrlZ)
{
    ASSERT_TRUE(startSaved(QStringLiteral("Slideshow"))) << qPrintable(diagnostics());
    // Red and green pictures as PNG, the blue one as JPEG.
    QStringList files;
    for (const auto& [name, colour] : QList<QPair<QString, QColor>>{{QStringLiteral("red.png"), QColor(200, 30, 30)},
                                                                    {QStringLiteral("green.png"), QColor(30, 160, 30)},
                                                                    {QStringLiteral("blue.jpg"), QColor(30, 30, 200)}}) {
        files << m_root.filePath(name);
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(files.last()));
    }
    insert(2);
    const QRect preview = inspectorRect(15, 36, 240, 150);
    const QRect list = inspectorRect(12, 200, 246, 3 * 56);
    const auto rowRect = [&](int row) { return inspectorRect(12, 200 + 56 * row + 6, 246, 44); };
    const auto rowPoint = [&](int row) { return inspectorPoint(135, 200 + 56 * row + 28); };
    // A picture of the inspector in words: the rows' pictures ('r', 'g', 'b', '-' for none), the
    // selected rows' numbers (drawn on blue left of the picture) and the preview's picture, as
    // "rows rgb, selected 3, preview b".
    const auto described = [&](const QImage& image) {
        QString rows, selected;
        for (int row = 0; row < 3; ++row) {
            rows += QLatin1Char(dominantPicture(image, rowRect(row)));
            const QRect ground = rowRect(row).adjusted(0, 0, -110, 0);
            if (pixelsWhere(image, ground, [](QRgb pixel) { return qBlue(pixel) > qRed(pixel) + 60; }) > ground.width() * ground.height() / 2)
                selected += QString::number(row + 1);
        }
        return QStringLiteral("rows %1, selected %2, preview %3")
            .arg(rows, selected.isEmpty() ? QStringLiteral("-") : selected, QString(QLatin1Char(dominantPicture(image, preview))));
    };
    // Whether the inspector shows what `expected` matches (a pattern of the words above) in a
    // picture that the one before confirms: an import's veil fades out over the rows and the list
    // is drawn anew after each change, and a half-drawn list is no answer. `shown` keeps what it
    // showed last.
    QString shown;
    QImage last;
    const auto shows = [&](const QString& expected) {
        const QImage now = grab(m_window);
        const bool settled = !last.isNull() && differingPixels(last, now, list) == 0 && differingPixels(last, now, preview) == 0;
        last = now;
        shown = described(now);
        return settled && QRegularExpression(QRegularExpression::anchoredPattern(expected)).match(shown).hasMatch();
    };
    // Keeps the last picture looked at when what a step waited for did not come.
    int misses = 0;
    const auto kept = [&](bool came) {
        if (!came)
            last.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/%1-not-shown-%2.png")
                          .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
                          .arg(++misses));
        return came;
    };
    const auto waitUntilShown = [&](const QString& expected) { return kept(waitFor([&] { return shows(expected); }, kSettleTimeoutMs)); };
    // The stored box in the same words, its images by the dropped files' letters.
    QJsonArray dropped;
    const auto storedBox = [&] {
        const QJsonObject box = storedElementOfClass(m_path, kSlideshowClass);
        if (dropped.size() != 3)
            return QString::fromUtf8(QJsonDocument(box).toJson());
        const auto letter = [&](const QJsonValue& identifier) {
            const int index = int(dropped.toVariantList().indexOf(identifier.toVariant()));
            return QString(QLatin1Char(index < 0 ? '?' : "rgb"[index]));
        };
        QString images;
        for (const QJsonValue& identifier : box.value(QStringLiteral("assignedAssetIdentifiers")).toArray())
            images += letter(identifier);
        return QStringLiteral("images %1, current %2").arg(images, letter(box.value(QStringLiteral("slideShowCurrentImageIdentifier"))));
    };
    // Saves until the stored box is `images` (in the letters above) with `current` current.
    const auto storedAs = [&](const QString& images, const QString& current) {
        return saveUntilStored(kSlideshowClass, [&](const QJsonObject&) { return storedBox() == QStringLiteral("images %1, current %2").arg(images, current); });
    };

    // Dropped below the rows there are: the red picture, then the green PNG and the blue JPEG
    // together, added in their order.
    ASSERT_TRUE(kept(dropFilesOntoInspector({files[0]}, inspectorPoint(135, 410), [&] { return shows(QStringLiteral("rows r--, .*")); })))
        << "after the first drop the inspector shows " << qPrintable(shown) << "\n" << qPrintable(diagnostics());
    ASSERT_TRUE(kept(dropFilesOntoInspector({files[1], files[2]}, inspectorPoint(135, 410), [&] { return shows(QStringLiteral("rows rgb, .*")); })))
        << "after the PNG and the JPEG were dropped the inspector shows " << qPrintable(shown) << "\n" << qPrintable(diagnostics());
    shoot(QStringLiteral("three"));
    ASSERT_TRUE(saveUntilStored(kSlideshowClass, [&](const QJsonObject& box) {
        dropped = box.value(QStringLiteral("assignedAssetIdentifiers")).toArray();
        return dropped.size() == 3;
    })) << "stored after the drops: " << qPrintable(storedBox());
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows rgb, selected 2, preview g")))
        << "the first picture of the last drop is not current: the inspector shows " << qPrintable(shown);

    // The last row: current, and the preview shows it among the others.
    click(rowPoint(2));
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows rgb, selected 3, preview b")))
        << "after the third row was clicked the inspector shows " << qPrintable(shown);
    EXPECT_TRUE(storedAs(QStringLiteral("rgb"), QStringLiteral("b"))) << "stored after the click on the third row: " << qPrintable(storedBox());
    shoot(QStringLiteral("third-current"));

    // The first row dragged below the middle of the last, released once the list shows the drag
    // there.
    dragWithin(rowPoint(0) - m_window.frame.topLeft(), rowPoint(2) + QPoint(0, 18) - m_window.frame.topLeft());
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows gbr, .*"))) << "after the drag the inspector shows " << qPrintable(shown);
    shoot(QStringLiteral("reordered"));
    EXPECT_TRUE(saveUntilStored(kSlideshowClass, [&](const QJsonObject&) { return storedBox().startsWith(QStringLiteral("images gbr,")); }))
        << "stored after the drag: " << qPrintable(storedBox());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows rgb, selected 3, preview b"))) << "after Ctrl+Z of the drag the inspector shows " << qPrintable(shown);
    EXPECT_TRUE(storedAs(QStringLiteral("rgb"), QStringLiteral("b"))) << "stored after Ctrl+Z of the drag: " << qPrintable(storedBox());

    // The last row removed: the new last row is selected and its picture shown.
    click(rowPoint(2));
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows rgb, selected 3, preview b"))) << "after a click on the third row the inspector shows " << qPrintable(shown);
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows rg-, selected 2, preview g"))) << "after Delete the inspector shows " << qPrintable(shown);
    shoot(QStringLiteral("removed"));
    EXPECT_TRUE(storedAs(QStringLiteral("rg"), QStringLiteral("g"))) << "stored after Delete: " << qPrintable(storedBox());
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitUntilShown(QStringLiteral("rows rgb, selected 3, preview b"))) << "after Ctrl+Z of Delete the inspector shows " << qPrintable(shown);
    EXPECT_TRUE(storedAs(QStringLiteral("rgb"), QStringLiteral("b"))) << "stored after Ctrl+Z of Delete: " << qPrintable(storedBox());
    shoot(QStringLiteral("restored"));
}

// The chooser on a slideshow's wide picture (2:1 on a page of another shape), each time applied
// and saved: Fill crops the picture to the page, centred; Fit shows all of it, and one Ctrl+Z
// takes that step back. At 150 % the right edge dragged 10 pixels widens the picture to the right
// only, with Ctrl on both sides, and the stored part is the page's hole as it stood in the
// picture. A zoom of 0 or -5 shows the picture at the smallest zoom, an edge dragged past the
// opposite one leaves a picture of some size, and what is stored then is finite.
TEST_F(VTLEndToEndInspectorTest, TheFullscreenChoosersFillFitEdgesAndBadZoomsAreAppliedAndSaved)
{
    ASSERT_TRUE(startSaved(QStringLiteral("Fullscreen"))) << qPrintable(diagnostics());
    const QString file = m_root.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(savePicture(file, QColor(200, 30, 30), QSize(400, 200)));
    insert(2);
    ASSERT_TRUE(dropFilesOntoInspector({file}, inspectorPoint(135, 300), [&] { return redPixels(grab(m_window), inspectorRect(12, 200, 246, 226)) > 500; }))
        << "the dropped picture has no row\n" << qPrintable(diagnostics());

    // A slideshow keeps each image's fullscreen part in its record of the image.
    const auto fullscreenPart = [](const QJsonObject& box) {
        const QString current = box.value(QStringLiteral("slideShowCurrentImageIdentifier")).toString();
        return box.value(QStringLiteral("slideShowImageViewports")).toObject().value(current).toObject().value(QStringLiteral("fullscreenViewPort")).toString();
    };
    QString stored = fullscreenPart(storedElementOfClass(m_path, kSlideshowClass));
    // Opens the chooser, acts in it, applies and saves: the part stored then (null when nothing new
    // was stored).
    const auto applyAndSave = [&](const QString& name, const std::function<void(const VTLE2EWindow&)>& act) {
        const VTLE2EWindow chooser = openChooser();
        if (chooser.id == 0)
            return QRectF();
        act(chooser);
        grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TheFullscreenChoosersFillFitEdgesAndBadZoomsAreAppliedAndSaved-%1.png").arg(name));
        if (!closeChooser(chooser, true))
            return QRectF();
        QString now;
        saveUntilStored(kSlideshowClass, [&](const QJsonObject& box) {
            now = fullscreenPart(box);
            return !now.isEmpty() && now != stored;
        });
        EXPECT_FALSE(now.contains(QStringLiteral("nan"), Qt::CaseInsensitive) || now.contains(QStringLiteral("inf"), Qt::CaseInsensitive))
            << qPrintable(name) << ": " << qPrintable(now);
        if (now == stored)
            return QRectF();
        stored = now;
        return parseFrame(now);
    };
    const auto clickButton = [](const VTLE2EWindow& chooser, int x) {
        click(chooser.frame.topLeft() + QPoint(x, 534));
        settle(500);
    };
    const QRect area = kChooserImageArea;

    const QRectF filled = applyAndSave(QStringLiteral("fill"), [&](const VTLE2EWindow& chooser) { clickButton(chooser, kFillX); });
    EXPECT_NEAR(filled.y(), 0, 0.01);
    EXPECT_NEAR(filled.height(), 1, 0.01);
    EXPECT_NEAR(filled.center().x(), 0.5, 0.01);
    EXPECT_LT(filled.width(), 0.95) << "Fill did not crop the wide picture";
    const QString afterFill = stored;
    const QRectF fitted = applyAndSave(QStringLiteral("fit"), [&](const VTLE2EWindow& chooser) { clickButton(chooser, kFitX); });
    EXPECT_NEAR(fitted.x(), 0, 0.01);
    EXPECT_NEAR(fitted.width(), 1, 0.01);
    EXPECT_NEAR(fitted.center().y(), 0.5, 0.01);
    EXPECT_GT(fitted.height(), 1.05) << "Fit did not show the whole picture";
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(saveUntilStored(kSlideshowClass, [&](const QJsonObject& box) {
        return fullscreenPart(box) == afterFill;
    })) << "one Ctrl+Z did not bring Fill's part back";
    stored = afterFill;

    // The edges at 150 %: the picture lies inside the page's hole.
    QRect before, plain, both, hole;
    const QRectF edged = applyAndSave(QStringLiteral("edges"), [&](const VTLE2EWindow& chooser) {
        typeChooserZoom(chooser, QStringLiteral("150"));
        before = reddishBounds(settledGrab(chooser), area);
        const QPoint right = chooser.frame.topLeft() + QPoint(before.right() - 1, before.center().y());
        slowDrag(right, right + QPoint(10, 0));
        plain = reddishBounds(settledGrab(chooser), area);
        const QPoint moved = chooser.frame.topLeft() + QPoint(plain.right() - 1, plain.center().y());
        slowDrag(moved, moved + QPoint(10, 0), {QStringLiteral("ctrl")});
        const QImage image = settledGrab(chooser);
        both = reddishBounds(image, area);
        hole = chooserHole(image, QRect(0, 0, image.width(), 515));
    });
    EXPECT_NEAR(plain.right() - before.right(), 10, 2) << "the right edge did not follow the pointer";
    EXPECT_NEAR(plain.left(), before.left(), 2) << "a plain edge drag moved the left edge";
    EXPECT_NEAR(both.right() - plain.right(), 10, 2) << "with Ctrl the right edge did not follow the pointer";
    EXPECT_NEAR(plain.left() - both.left(), 10, 2) << "with Ctrl the left edge did not move the other way";
    // The stored part is the hole in the picture's own units.
    ASSERT_FALSE(hole.isEmpty());
    EXPECT_NEAR(edged.x(), double(hole.left() - both.left()) / both.width(), 0.02);
    EXPECT_NEAR(edged.y(), double(hole.top() - both.top()) / both.height(), 0.02);
    EXPECT_NEAR(edged.width(), double(hole.width()) / both.width(), 0.02);
    EXPECT_NEAR(edged.height(), double(hole.height()) / both.height(), 0.02);

    // No zoom and a negative one: the smallest zoom, a finite part.
    QRect zero, negative;
    const QRectF tiny = applyAndSave(QStringLiteral("zero-and-negative"), [&](const VTLE2EWindow& chooser) {
        typeChooserZoom(chooser, QStringLiteral("0"));
        zero = reddishBounds(grab(chooser), area);
        typeChooserZoom(chooser, QStringLiteral("-5"));
        negative = reddishBounds(grab(chooser), area);
    });
    EXPECT_TRUE(!zero.isEmpty() && zero.width() <= 6) << "at zoom 0 the picture is " << zero.width() << " pixels wide";
    EXPECT_EQ(negative.size(), zero.size());
    EXPECT_TRUE(tiny.width() > 10 && tiny.height() > 10) << "stored: " << qPrintable(stored);

    // The right edge dragged past the left one: the drag stops at the smallest zoom.
    QRect past;
    const QRectF dragged = applyAndSave(QStringLiteral("past-zero"), [&](const VTLE2EWindow& chooser) {
        typeChooserZoom(chooser, QStringLiteral("100"));
        const QRect shown = reddishBounds(grab(chooser), area);
        const QPoint right = chooser.frame.topLeft() + QPoint(shown.right() - 1, shown.center().y());
        slowDrag(right, right - QPoint(shown.width() + 60, 0));
        settle(300);
        past = reddishBounds(grab(chooser), area);
    });
    EXPECT_FALSE(past.isEmpty()) << "the picture vanished";
    EXPECT_TRUE(dragged.width() > 0 && dragged.height() > 0) << "stored: " << qPrintable(stored);
    EXPECT_EQ(m_editor.state(), QProcess::Running);
}

// Line widths and spacings out of the ordinary. Typed, a width of 0 and a spacing of -4 are refused,
// 10^9 becomes the field's largest width and previews no higher than the preview. Read from a
// project whose line is 10^9 high with a spacing of -4: the preview draws dots no higher than
// itself, touching, and the program goes on.
TEST_F(VTLEndToEndInspectorTest, LinePreviewsOfZeroHugeAndNegativeSettingsStayWithinThePreview)
{
    ASSERT_TRUE(startSaved(QStringLiteral("Lines"))) << qPrintable(diagnostics());
    insert(3);
    const QRect linePreview = inspectorRect(15, 36, 240, 40);
    int thin = 0;
    ASSERT_TRUE(waitForOwnPreview(linePreview, [&](int marked) { return (thin = marked) > 400; })) << "no line preview: " << thin;
    const auto typeInto = [&](const QPoint& field, const QString& text) {
        click(field);
        settle(300);
        key(QStringLiteral("ctrl+a"));
        type(text);
        key(QStringLiteral("Return"));
        settle(500);
    };
    const auto storedLine = [&] { return storedElementOfClass(m_path, kLineClass); };
    const auto storedHeight = [&](const QJsonObject& line) { return parseFrame(line.value(QStringLiteral("frame")).toString()).height(); };

    // A width of 0 would leave the line no frame: refused, the preview stays.
    const QPoint width = inspectorPoint(60, 197);
    typeInto(width, QStringLiteral("0"));
    shoot(QStringLiteral("zero"));
    int shown = 0;
    EXPECT_TRUE(waitFor([&] { return std::abs((shown = markedPixels(grab(m_window), linePreview)) - thin) <= thin / 10; }, kSettleTimeoutMs))
        << "after width 0 the preview has " << shown << " marked pixels, at first " << thin;
    // 10^9: the field's largest width, the line keeps its place and length; its preview fills
    // the preview's height and no more.
    typeInto(width, QStringLiteral("1000000000"));
    EXPECT_TRUE(saveUntilStored(kLineClass, [&](const QJsonObject& line) {
        const QRectF frame = parseFrame(line.value(QStringLiteral("frame")).toString());
        return frame.height() == 1000 && frame.width() == 200;
    })) << qPrintable(QJsonDocument(storedLine()).toJson());
    int huge = 0;
    EXPECT_TRUE(waitFor([&] { return (huge = markedPixels(grab(m_window), linePreview)) > thin * 5; }, kSettleTimeoutMs))
        << "the widest line previews with " << huge << " marked pixels";
    shoot(QStringLiteral("huge"));
    chooseNextEntryOfPopup(inspectorPoint(120, 141));
    int dotted = 0;
    EXPECT_TRUE(waitFor([&] { return (dotted = markedPixels(grab(m_window), linePreview)) < huge * 9 / 10 && dotted > thin; }, kSettleTimeoutMs))
        << "the dotted preview has " << dotted << " marked pixels, the solid one " << huge;
    typeInto(inspectorPoint(60, kSpacingBelowBar), QStringLiteral("-4"));
    shoot(QStringLiteral("negative-spacing"));
    EXPECT_TRUE(saveUntilStored(kLineClass, [&](const QJsonObject& line) {
        return line.value(QStringLiteral("lineBoxStyle")).toInt() == 1 && line.value(QStringLiteral("lineBoxSegmentSpacing")).toDouble() == 6;
    })) << "spacing -4: " << qPrintable(QJsonDocument(storedLine()).toJson());

    // The project's own numbers: the line 10^9 high, its spacing -4.
    stopEditor();
    const QJsonObject pageNode = readFirstPageNode(m_path);
    const QString elementsPath = m_path + QStringLiteral("/page-elements/") + pageNode.value(QStringLiteral("elementsFileIdentifier")).toString() +
                                 QStringLiteral("/elements.json");
    QJsonObject elements = readJson(elementsPath);
    QJsonArray children = elements.value(QStringLiteral("children")).toArray();
    bool edited = false;
    for (int index = 0; index < children.size(); ++index) {
        QJsonObject child = children.at(index).toObject();
        if (child.value(QStringLiteral("___objc_cls_name")).toString() != kLineClass)
            continue;
        child.insert(QStringLiteral("frame"), QStringLiteral("{{400, 300}, {200, 1000000000}}"));
        child.insert(QStringLiteral("lineBoxSegmentSpacing"), -4);
        children.replace(index, child);
        edited = true;
    }
    ASSERT_TRUE(edited);
    elements.insert(QStringLiteral("children"), children);
    QFile file(elementsPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(elements).toJson());
    file.close();

    ASSERT_GE(startEditor(QStringLiteral("Lines"), {m_path}), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());
    click(page + QPoint(500, 400));
    int hostile = 0;
    QImage read;
    EXPECT_TRUE(waitForOwnPreview(linePreview, [&](int marked) { return (hostile = marked) > thin; }, &read))
        << "no preview of the project's line: " << hostile << "\n" << qPrintable(diagnostics());
    read.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/LinePreviewsOfZeroHugeAndNegativeSettingsStayWithinThePreview-read.png"));
    // Dots as high as the preview (not 10^9), touching (spacing 0): the middle row is mostly ink.
    const QRect middleRow = inspectorRect(15, 36 + 22, 240, 1);
    EXPECT_GT(pixelsWhere(read, middleRow, isInk), 200) << "the dots of the project's line do not touch";
    EXPECT_EQ(m_editor.state(), QProcess::Running);
}

// Two image boxes filled from the asset library with a red and a blue picture: the inspector's
// preview shows each box's own picture when it is selected, also when the selection switches from
// one to the other quickly; both selected, it shows neither.
TEST_F(VTLEndToEndInspectorTest, TwoImageBoxesPreviewTheirOwnPicturesAlsoWhenSwitchedQuickly)
{
    QDir(m_root.path()).mkdir(QStringLiteral("made"));
    const QStringList pictures{m_root.filePath(QStringLiteral("made/Red.png")), m_root.filePath(QStringLiteral("made/Blue.png"))};
    ASSERT_TRUE(savePicture(pictures[0], QColor(200, 30, 30)));
    ASSERT_TRUE(savePicture(pictures[1], QColor(30, 30, 200)));
    ASSERT_TRUE(startSaved(QStringLiteral("Pictures"))) << qPrintable(diagnostics());
    const QPoint page = findHelloPage(grab(m_window)) + m_window.frame.topLeft();
    insert(1);
    shoot(QStringLiteral("first-box"));
    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Pictures"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowmove"), QString::number(assets.id), QStringLiteral("500"), QStringLiteral("400")});
    settle(600);
    assets = findWindow(QStringLiteral("^Assets of "));
    QProcess source;
    source.setProcessEnvironment(m_environment);
    source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), QStringList{QStringLiteral("--promise")} + pictures);
    const VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
    ASSERT_NE(from.id, 0u) << "the drag source did not show";
    dragFromSourceOntoGrid(from, assets);
    const QRect grid(QPoint(180, 30), assets.frame.size() - QSize(180, 60));
    const bool imported = waitFor([&] { return redPixels(grab(assets), grid) > 300 && bluePixels(grab(assets), grid) > 300; }, kSettleTimeoutMs);
    source.terminate();
    source.waitForFinished(5000);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TwoImageBoxesPreviewTheirOwnPicturesAlsoWhenSwitchedQuickly-assets.png"));
    ASSERT_TRUE(imported) << "the pictures did not become assets\n" << qPrintable(diagnostics());
    const QPoint firstTile = assets.frame.topLeft() + QPoint(180 + 10 + 24, 30 + 8 + 24);
    const QPoint secondTile = firstTile + QPoint(kTileStep, 0);
    const bool redFirst = redPixels(grab(assets), QRect(firstTile - assets.frame.topLeft() - QPoint(20, 20), QSize(40, 40))) > 200;

    // Two boxes, each filled and the first moved out of the way of the second.
    const QPoint inserted = page + QPoint(60, 60), moved = page + QPoint(460, 60);
    // The import selected both new assets: a click on the grid's empty part leaves one tile to drag.
    const QPoint emptyGrid = assets.frame.topLeft() + QPoint(600, 300);
    click(emptyGrid);
    settle(500);
    dragGridTileOntoPage(redFirst ? firstTile : secondTile, inserted);
    ASSERT_TRUE(waitFor([&] { return redPixels(grab(m_window), QRect(inserted - m_window.frame.topLeft() - QPoint(40, 40), QSize(80, 80))) > 2000; },
                        kSettleTimeoutMs))
        << "the first box did not show the red picture\n" << qPrintable(diagnostics());
    refocus();
    click(inserted);
    settle(600);
    pressDragRelease(inserted, moved);
    settle(800);
    insert(1);
    // The clicks on the page raised the project window over the library.
    xdotool({QStringLiteral("windowraise"), QString::number(assets.id)});
    settle(300);
    click(emptyGrid);
    settle(500);
    dragGridTileOntoPage(redFirst ? secondTile : firstTile, inserted);
    const bool secondFilled = waitFor([&] { return bluePixels(grab(m_window), QRect(inserted - m_window.frame.topLeft() - QPoint(40, 40), QSize(80, 80))) > 2000; },
                        kSettleTimeoutMs);
    shoot(QStringLiteral("second-filled"));
    ASSERT_TRUE(secondFilled) << "the second box did not show the blue picture\n" << qPrintable(diagnostics());
    refocus();
    shoot(QStringLiteral("two-boxes"));

    const QRect preview = inspectorRect(15, 36, 240, 150);
    const auto previewShows = [&](char picture) { return waitFor([&] { return dominantPicture(grab(m_window), preview) == picture; }, kSettleTimeoutMs); };
    click(moved);
    EXPECT_TRUE(previewShows('r')) << "the red box's preview";
    click(inserted);
    EXPECT_TRUE(previewShows('b')) << "the blue box's preview";
    // Quickly: red, then blue a moment later; the preview stays with blue.
    xdotool({QStringLiteral("mousemove"), QString::number(moved.x()), QString::number(moved.y()), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("sleep"), QStringLiteral("0.15"), QStringLiteral("mousemove"), QString::number(inserted.x()), QString::number(inserted.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(previewShows('b')) << "after a quick switch the preview does not show the blue box's picture";
    settle(1500);
    EXPECT_EQ(dominantPicture(grab(m_window), preview), 'b') << "the red picture came back after the switch";
    shoot(QStringLiteral("switched"));
    // Both (Ctrl adds to the selection): the preview shows neither picture, also once it settled.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("mousemove"), QString::number(moved.x()), QString::number(moved.y()),
             QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl")});
    const auto neither = [&] {
        const QImage image = grab(m_window);
        return redPixels(image, preview) < 100 && bluePixels(image, preview) < 100;
    };
    EXPECT_TRUE(waitFor(neither, kSettleTimeoutMs)) << "two boxes with different pictures still preview one";
    settle(1000);
    EXPECT_TRUE(neither()) << "a picture came back into the preview of two boxes";
    shoot(QStringLiteral("both"));
}
