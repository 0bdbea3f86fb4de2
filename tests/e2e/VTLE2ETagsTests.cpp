// Tags through the program: the Tags window (renaming, deleting, order, export and import), the tag
// badges of boxes under View > Box Borders, a tag dragged onto a box and the asset window's tag
// strip (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

// Pixels of a strong red in the image (VTLE2EAssetLibraryTests.cpp).
int redPixels(const QImage& image);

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
        // The menu takes an item only after the pointer rested on it. Its store tags are a list
        // below "No Tag" and the filter field: "Teaser" is the second row.
        hoverAndClick(page + QPoint(138, 341));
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
    // "Headline", the first row of the store's tags, below "No Tag" and the filter field.
    hoverAndClick(chooserOrigin + QPoint(72, 22 + 83));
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
