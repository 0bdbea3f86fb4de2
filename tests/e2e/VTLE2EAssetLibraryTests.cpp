// The asset library through the program: pictures imported, foldered and dragged onto image boxes,
// an IDML document's stories, a font beside a picture, and a picture dragged in from another
// program (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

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
