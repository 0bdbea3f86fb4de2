// Bringing files into the asset library through the program: a font's preview on the space bar,
// and pictures another program promises, dropped on the grid.
#include "VTLE2EHarness.h"

#include <QDir>
#include <QFile>
#include <QProcess>

// Pixels of a strong red in the image (VTLE2EAssetLibraryTests.cpp).
int redPixels(const QImage& image);

namespace {

// The bounds of the pixels that differ between two pictures of a window inside `area`.
QRect changedArea(const QImage& before, const QImage& after, const QRect& area)
{
    QRect changed;
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

} // namespace

// Import… a font, select its tile, press the space bar: the preview shows the font's page, its
// sample drawn in the font; the space bar closes it again.
TEST_F(VTLEndToEndTest, AFontImportedIntoTheAssetLibraryPreviewsOnTheSpaceBarInItsOwnFace)
{
    const QString font = m_root.filePath(QStringLiteral("Chancery.otf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"), font)) << "no Z003 to import";
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow assets = openAssetLibraryBeside(QStringLiteral("Untitled Project"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    const QRect grid(190, 30, assets.frame.width() - 200, assets.frame.height() - 80);
    const QImage before = grab(assets);
    ASSERT_TRUE(importThroughAssetLibrary(assets, font)) << qPrintable(diagnostics());
    QRect tile;
    const bool shown = waitFor([&] {
        const QImage now = grab(assets);
        tile = changedArea(before, now, grid);
        // The tile's name (about 130 pixels of ink): its thumbnail, the name set in a thin
        // script face, adds few more.
        return inkPixels(now, grid) > inkPixels(before, grid) + 100;
    }, kSettleTimeoutMs);
    ASSERT_TRUE(shown && !tile.isEmpty()) << "no font tile\n" << qPrintable(diagnostics());
    // The run's progress overlay gone: the window looks the same for a second.
    QImage settled = grab(assets);
    waitFor([&] {
        settle(1000);
        const QImage now = grab(assets);
        const bool same = differingPixels(settled, now, now.rect()) == 0;
        settled = now;
        return same;
    }, kSettleTimeoutMs);

    // No window manager: the window gets the keyboard as a manager would give it, then the
    // tile is clicked.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(assets.id)});
    settle(300);
    click(assets.frame.topLeft() + tile.center());
    settle(600);
    key(QStringLiteral("space"));
    const VTLE2EWindow preview = waitForWindow(QStringLiteral("^Z003"), kSettleTimeoutMs);
    QStringList shownWindows;
    if (!preview.id)
        for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral(".")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            shownWindows << xdotool({QStringLiteral("getwindowname"), id}).trimmed() + QLatin1Char(' ')
                                + xdotool({QStringLiteral("getwindowgeometry"), id}).simplified();
    ASSERT_NE(preview.id, 0u) << "no preview window among " << qPrintable(shownWindows.join(QStringLiteral(" | "))) << "\n" << qPrintable(diagnostics());
    QImage page;
    const bool drawn = waitFor([&] {
        page = grab(preview);
        return inkPixels(page, page.rect()) > 3000;
    }, kSettleTimeoutMs);
    page.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-font-preview.png"));
    EXPECT_TRUE(drawn) << "the preview showed no sample";

    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(preview.id)});
    settle(300);
    key(QStringLiteral("space"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Z003")).id == 0; }, kSettleTimeoutMs))
        << "the space bar did not close the preview";
}

// Two pictures another program promises (written only when the drop asks for them) become two
// assets with their thumbnails.
TEST_F(VTLEndToEndTest, TwoPicturesAnotherProgramPromisesBecomeAssetsWhenDroppedOnTheGrid)
{
    QDir(m_root.path()).mkdir(QStringLiteral("made"));
    QStringList pictures;
    for (const char* name : {"Poppies.png", "Tulips.png"}) {
        pictures << m_root.filePath(QStringLiteral("made/") + QLatin1String(name));
        QImage red(200, 150, QImage::Format_RGB32);
        red.fill(QColor(220, 30, 30));
        ASSERT_TRUE(red.save(pictures.last(), "PNG"));
    }
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow assets = openAssetLibraryBeside(QStringLiteral("Untitled Project"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    EXPECT_LT(redPixels(grab(assets)), 100);

    QProcess source;
    source.setProcessEnvironment(m_environment);
    source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), QStringList{QStringLiteral("--promise")} + pictures);
    const VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
    ASSERT_NE(from.id, 0u) << "the drag source did not show";
    EXPECT_TRUE(dragFromSourceOntoGrid(from, assets)) << "the grid showed no drop highlight, or the drag was not taken";
    // Two red tiles.
    const bool imported = waitFor([&] { return redPixels(grab(assets)) > 2 * 300 + 200; }, kSettleTimeoutMs);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AssetLibrary-promised-pictures.png"));
    source.terminate();
    source.waitForFinished(5000);
    EXPECT_TRUE(imported) << "the promised pictures' thumbnails never showed\n" << qPrintable(diagnostics());
    EXPECT_TRUE(QFile::exists(m_root.filePath(QStringLiteral("made/promised-Poppies.png")))) << "the source was never asked for its files";
}
