// One user's working day through the program, each step its own case: a project's issue exported
// and read in a browser as on a tablet, and previewed on the devices of the local network.
#include "VTLE2ERoad.h"

#include <QRegularExpression>

namespace {

class VTLE2ERoadTest : public VTLEndToEndTest
{
protected:
    // A project of `pages` magazine pages (text chains, photographs, shapes) written by the
    // project maker; answers its package.
    QString makeMagazineProject(const QString& name, int pages)
    {
        const QString path = projectPath(name);
        QProcess maker;
        maker.setProcessChannelMode(QProcess::MergedChannels);
        maker.start(QStringLiteral(VTL_E2E_PROJECT_MAKER), {path, QString::number(pages)});
        if (!maker.waitForFinished(180000) || maker.exitCode() != 0) {
            ADD_FAILURE() << maker.readAll().constData();
            return {};
        }
        return path;
    }
    // Waits until the project window shows more than `inkPixels` of ink (its page drawn).
    bool waitForDrawnPage(int ink)
    {
        return waitFor([&] {
            const QImage image = grab(m_window);
            return inkPixels(image, image.rect().adjusted(200, 60, -200, -40)) > ink;
        }, kSettleTimeoutMs);
    }
};

// Every URL a page refers to lies inside the bundle and is there.
void expectInsideBundle(const QJsonObject& measured, const QString& bundle, const QString& page)
{
    const QString inside = QUrl::fromLocalFile(bundle).toString(QUrl::FullyEncoded) + QLatin1Char('/');
    for (const QJsonValue& value : measured.value(QStringLiteral("urls")).toArray()) {
        const QUrl url(value.toString());
        EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith(inside)) << qPrintable(page) << " refers to " << qPrintable(value.toString());
        if (url.isLocalFile())
            EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << qPrintable(page) << " refers to the missing " << qPrintable(url.toLocalFile());
    }
}

// The bounds of an image's pixels that `is` picks.
QRect boundsOf(const QImage& image, const std::function<bool(const QColor&)>& is)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (is(image.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

// File > Export… with the bundled template into a new folder, read by chromium as a tablet would:
// the index and every page at the iPad's sizes break each text box's lines where the editor broke
// them, show every picture, and the flow page fits phones, tablets and desktops; nothing is asked
// of the network (every request outside the folder would go to the test's proxy).
TEST_F(VTLE2ERoadTest, AnExportedIssueReadsInChromiumWithTheEditorsLinesAndPicturesAndAskNothingOfTheNetwork)
{
    QElapsedTimer timer;
    timer.start();
    const QString path = makeMagazineProject(QStringLiteral("Road"), 2);
    ASSERT_FALSE(path.isEmpty());
    const QString exports = m_root.filePath(QStringLiteral("exports"));
    usePreviewAndExportFolder(exports);
    ASSERT_GE(startEditor(QStringLiteral("Road"), {path}), 0) << qPrintable(diagnostics());
    ASSERT_TRUE(waitForDrawnPage(5000)) << qPrintable(diagnostics());
    shoot(QStringLiteral("editor"));
    const QString bundle = exports + QStringLiteral("/Road Issue");
    ASSERT_TRUE(exportThroughPanel(bundle, 120000)) << qPrintable(diagnostics());
    const qint64 exported = timer.elapsed();

    VTLLoopbackFileServer proxy;
    const QString hosts = m_root.filePath(QStringLiteral("hosts"));
    ASSERT_TRUE(QDir().mkpath(hosts));
    QStringList pages, flows;
    for (QDirIterator it(bundle, {QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (file.contains(QStringLiteral("/pages/")) && !file.contains(QStringLiteral("/subarticles/")))
            pages << file;
        else if (file.contains(QStringLiteral("/flow/")))
            flows << file;
    }
    pages.sort();
    EXPECT_EQ(pages.size(), 2) << qPrintable(pages.join(QLatin1Char(' ')));
    EXPECT_EQ(flows.size(), 1) << "one flow page per article";

    // The index: its links lead to pages of the bundle.
    const QJsonObject index = measurePageInChromium(QUrl::fromLocalFile(bundle + QStringLiteral("/index.html")), QSize(1024, 768), hosts, proxy.url().port());
    ASSERT_FALSE(index.isEmpty()) << "chromium measured nothing of the index";
    expectInsideBundle(index, bundle, QStringLiteral("index.html"));

    int lines = 0;
    for (const QString& page : pages) {
        const QSize iPad = page.contains(QStringLiteral("/portrait/")) ? QSize(768, 1024) : QSize(1024, 768);
        const QJsonObject measured = measurePageInChromium(QUrl::fromLocalFile(page), iPad, hosts, proxy.url().port());
        ASSERT_FALSE(measured.isEmpty()) << "chromium measured nothing of " << qPrintable(page);
        const QJsonArray boxes = measured.value(QStringLiteral("boxes")).toArray();
        EXPECT_EQ(boxes.size(), 2) << qPrintable(page);
        for (const QJsonValue& value : boxes) {
            const QJsonObject box = value.toObject();
            EXPECT_GT(box.value(QStringLiteral("lines")).toInt(), 0) << qPrintable(page);
            EXPECT_EQ(box.value(QStringLiteral("unexpected")).toInt(), 0) << qPrintable(page) << ": lines broken where the editor did not, in the box starting "
                                                                         << qPrintable(box.value(QStringLiteral("start")).toString());
            EXPECT_EQ(box.value(QStringLiteral("missed")).toInt(), 0) << qPrintable(page) << ": editor's line ends run on, in the box starting "
                                                                     << qPrintable(box.value(QStringLiteral("start")).toString());
            EXPECT_EQ(box.value(QStringLiteral("wide")).toInt(), 0) << qPrintable(page) << ": characters right of the box starting "
                                                                   << qPrintable(box.value(QStringLiteral("start")).toString());
            lines += box.value(QStringLiteral("lines")).toInt();
        }
        EXPECT_TRUE(measured.value(QStringLiteral("broken")).toArray().isEmpty()) << qPrintable(page) << " shows broken pictures: "
                                                                                  << QJsonDocument(measured.value(QStringLiteral("broken")).toArray()).toJson().constData();
        expectInsideBundle(measured, bundle, page);
    }
    for (const QString& flow : flows)
        for (const int width : {375, 768, 1024}) {
            const QJsonObject measured = measurePageInChromium(QUrl::fromLocalFile(flow), QSize(width, 900), hosts, proxy.url().port());
            ASSERT_FALSE(measured.isEmpty()) << "chromium measured nothing of " << qPrintable(flow) << " at " << width;
            EXPECT_GT(measured.value(QStringLiteral("flowItems")).toInt(), 1) << width;
            EXPECT_FALSE(measured.value(QStringLiteral("overflow")).toBool()) << "the flow page is wider than " << width << " px";
            EXPECT_TRUE(measured.value(QStringLiteral("broken")).toArray().isEmpty()) << width;
            expectInsideBundle(measured, bundle, flow);
        }
    EXPECT_TRUE(requestsOfPages(proxy).isEmpty()) << "requests left the export: " << qPrintable(requestsOfPages(proxy).join(QLatin1Char(' ')));
    // A failed reading keeps the bundle to look at.
    if (HasFailure()) {
        QDir(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-export")).removeRecursively();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), bundle, QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-export")});
        QFile output(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-export-program-output.txt"));
        if (output.open(QIODevice::WriteOnly))
            output.write(m_output);
    }
    std::printf("export %lld ms (project made, program started, exported), %d lines compared, all %lld ms\n", exported, lines, timer.elapsed());
}

// Window > Preview: the address of the dialog's QR code, read from a screenshot, serves the
// issue's index and pages to chromium from the loopback address; closing the dialog closes the
// port.
TEST_F(VTLE2ERoadTest, ThePreviewsQRCodeAddressServesThePagesToChromiumUntilTheDialogCloses)
{
    usePreviewAndExportFolder(m_root.filePath(QStringLiteral("exports")));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QUrl link = openPreviewAndReadQRCode(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-preview-QR-code.png"));
    ASSERT_TRUE(link.isValid() && link.port() > 0) << qPrintable(link.toString()) << qPrintable(diagnostics());
    QUrl local = link;
    local.setHost(QStringLiteral("127.0.0.1"));
    local.setPath(link.path() + QStringLiteral("/"));

    const QString index = runChromiumDumpingDOM(local, QSize(1024, 768));
    EXPECT_TRUE(index.contains(QStringLiteral("pages/landscape/page0.htm"))) << qPrintable(index.left(2000)) << "\n"
                                                                             << qPrintable(servedPreviewFiles(link)) << "\n"
                                                                             << qPrintable(diagnostics());
    local.setPath(link.path() + QStringLiteral("/pages/landscape/page0.htm"));
    const QString page = runChromiumDumpingDOM(local, QSize(1024, 768));
    EXPECT_EQ(page.count(QStringLiteral("class=\"VTLBox VTLText\"")), 3) << qPrintable(page.left(3000));
    // The editor's line ends are hard breaks after the line's text (an empty paragraph's lone
    // break follows its tag).
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("[^>\\s]\\s*<br>")))) << "no line ends of the editor in the served page: "
                                                                                    << qPrintable(page.left(3000));

    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Preview on Your Devices")).id == 0; }, kSettleTimeoutMs));
    EXPECT_TRUE(waitFor([&] { return VTLTest::httpGet(link.port(), "/").isEmpty(); }, kSettleTimeoutMs)) << "the port is still open";
}

// A new project from a template: a magazine page made a template (Window > Make Template…), a new
// project (File > New Project), the template dragged from Window > Template Manager onto its
// structure list: the new page holds the template's boxes, and its photograph is in the project's
// library.
TEST_F(VTLE2ERoadTest, ATemplatesPageInANewProjectBringsItsBoxesAndItsPhotographIntoTheLibrary)
{
    const QString magazine = makeMagazineProject(QStringLiteral("Road"), 1);
    ASSERT_FALSE(magazine.isEmpty());
    ASSERT_GE(startEditor(QStringLiteral("Road"), {magazine}), 0) << qPrintable(diagnostics());
    ASSERT_TRUE(waitForDrawnPage(5000)) << qPrintable(diagnostics());
    ASSERT_TRUE(makeTemplateThroughMenu(QStringLiteral("Photo Page"))) << qPrintable(storedTemplateTitles().join(QLatin1Char(',')));

    // File > New Project, saved at once so that what it holds can be read.
    key(QStringLiteral("ctrl+n"));
    m_window = waitForWindow(QStringLiteral("^Untitled Project$"), kSettleTimeoutMs);
    ASSERT_NE(m_window.id, 0u) << qPrintable(diagnostics());
    refocus();
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString path = projectPath(QStringLiteral("FromTemplate"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QString pictures = path + QStringLiteral("/assets/images/original");
    ASSERT_TRUE(QDir(pictures).entryList(QDir::Files).isEmpty());

    const VTLE2EWindow manager = openTemplateManagerAt(QPoint(420, 300));
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    const QRect thumbnail = kTemplateManagerFirstThumbnail;
    // The grey placeholder gives way to the page's picture.
    const bool drawn = waitFor([&] {
        const QImage image = grab(manager);
        int placeholder = 0;
        for (int y = thumbnail.top(); y <= thumbnail.bottom(); ++y)
            for (int x = thumbnail.left(); x <= thumbnail.right(); ++x)
                placeholder += image.pixel(x, y) == qRgb(235, 235, 235);
        return placeholder < 100;
    }, kSettleTimeoutMs);
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-template-manager.png"));
    ASSERT_TRUE(drawn) << "the template's thumbnail never showed";

    // Dragged onto the lower half of the article's last page row: a third page after it.
    const QImage structure = grab(m_window);
    pressDragRelease(manager.frame.topLeft() + thumbnail.center(), m_window.frame.topLeft() + QPoint(100, 250), QStringLiteral("0.4"));
    // The new page's row in the structure list, then the save.
    EXPECT_TRUE(waitFor([&] { return differingPixels(structure, grab(m_window), QRect(0, 90, 200, 400)) > 200; }, kSettleTimeoutMs))
        << "the structure list did not change after the drop";
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
    QStringList pages;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (pages = readFirstArticlePageIdentifiers(path)).size() == 3; }))
        << "pages: " << qPrintable(pages.join(QLatin1Char(' ')));
    shoot(QStringLiteral("new-page"));
    // The magazine page's two text columns, its photograph and its shape.
    const QJsonArray elements = readJson(path + QStringLiteral("/page-elements/") + pages.last() + QStringLiteral("/elements.json"))
                                    .value(QStringLiteral("children")).toArray();
    QStringList kinds;
    for (const QJsonValue& element : elements)
        kinds << element.toObject().value(QStringLiteral("___objc_cls_name")).toString();
    kinds.sort();
    EXPECT_EQ(kinds.size(), 4) << qPrintable(kinds.join(QLatin1Char(' ')));
    EXPECT_EQ(kinds.count(QStringLiteral("VTLContentTextBox")), 2) << qPrintable(kinds.join(QLatin1Char(' ')));
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 1) << "the photograph is not among the project's pictures";

    // The library shows it: a colourful tile.
    const VTLE2EWindow assets = openAssetLibraryBeside(QStringLiteral("FromTemplate"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    const auto colourful = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 190; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 120;
            }
        return count;
    };
    const bool tile = waitFor([&] { return colourful(grab(assets)) > 300; }, kSettleTimeoutMs);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-template-assets.png"));
    EXPECT_TRUE(tile) << "no picture tile in the library";
}

// Window > Asset Library: a photograph by a drop from another program, another, a font and an
// IDML document by Import…; the document's story dragged onto the text chain fills the chain with
// its text, and the JPEG photograph dragged from the library's grid of all its assets onto a new
// image box fills the box.
TEST_F(VTLE2ERoadTest, PhotosAFontAndAnIDMLStoryComeThroughTheLibraryTheStoryFillsTheChainAndAPhotoAnImageBox)
{
    const auto picture = [&](const char* name, const QColor& colour) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = m_root.filePath(QString::fromLatin1(name));
        return image.save(file) ? file : QString();
    };
    const QString poppy = picture("Poppy.jpg", QColor(220, 30, 30)), sky = picture("Sky.png", QColor(30, 60, 220));
    const QString font = m_root.filePath(QStringLiteral("Chancery.otf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"), font)) << "no Z003 to import";
    // An IDML document of one centred, underlined story.
    const QString idml = m_root.filePath(QStringLiteral("Spring Issue.idml"));
    {
        const QByteArray document = e2eStyledStoryIDML();
        QFile file(idml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    }
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Library"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+shift+s"), path)) << qPrintable(diagnostics());
    const auto pixelsOf = [](const QImage& image, const std::function<bool(const QColor&)>& is) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += is(image.pixelColor(x, y));
        return count;
    };
    const auto red = [](const QColor& c) { return c.red() > 170 && c.green() < 90 && c.blue() < 90; };
    const auto blue = [](const QColor& c) { return c.blue() > 170 && c.red() < 90 && c.green() < 120; };

    VTLE2EWindow assets = openAssetLibrary(QStringLiteral("Library"));
    ASSERT_NE(assets.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(assets.id), QStringLiteral("700"), QStringLiteral("400")});
    ASSERT_TRUE(waitFor([&] { return (assets = findWindow(QStringLiteral("^Assets of Library$"))).frame.topLeft() == QPoint(700, 400); },
                        kSettleTimeoutMs)) << "the library stays at " << assets.frame.x() << ", " << assets.frame.y();
    // A photograph dropped from another program.
    QProcess source;
    source.setProcessEnvironment(m_environment);
    source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), {sky});
    const VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
    ASSERT_NE(from.id, 0u) << "the drag source did not show";
    EXPECT_TRUE(dragFromSourceOntoGrid(from, assets, QPoint(assets.frame.width() / 2 + 60, assets.frame.height() / 2)));
    const bool dropped = waitFor([&] { return pixelsOf(grab(assets), blue) > 300; }, kSettleTimeoutMs);
    source.terminate();
    source.waitForFinished(5000);
    EXPECT_TRUE(dropped) << "no tile of the dropped photograph\n" << qPrintable(diagnostics());
    // The other photograph and the font by Import…
    ASSERT_TRUE(importThroughAssetLibrary(assets, poppy)) << qPrintable(diagnostics());
    const bool imported = waitFor([&] { return pixelsOf(grab(assets), red) > 300; }, kSettleTimeoutMs);
    EXPECT_TRUE(imported) << "no tile of the imported photograph";
    ASSERT_TRUE(importThroughAssetLibrary(assets, font)) << qPrintable(diagnostics());
    // The font's tile, third in the grid's first row, before the next Import… (the add button
    // takes no click while an import's dialog is up).
    const bool fontShown = waitFor([&] {
        return findWindow(QStringLiteral("^Import Assets")).id == 0 && inkPixels(grab(assets), QRect(425, 32, 110, 40)) > 20;
    }, kSettleTimeoutMs);
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-library.png"));
    EXPECT_TRUE(fontShown) << "no tile of the imported font";

    // The document by Import…: the library shows its folder, the story its first tile; onto the
    // chain's second box.
    ASSERT_TRUE(importThroughAssetLibrary(assets, idml)) << qPrintable(diagnostics());
    const QPoint firstTile = assets.frame.topLeft() + QPoint(180 + 10 + 24, 30 + 8 + 24);
    ASSERT_TRUE(waitFor([&] { return inkPixels(grab(assets), QRect(230, 35, 80, 20)) > 20; }, kSettleTimeoutMs)) << "no story tile";
    // A drag the program never took (no drop highlight, and the chain unchanged long after the
    // release) is made again; one it took late is not.
    bool shown = false;
    for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
        const QImage before = grab(m_window);
        const bool over = dragGridTileOntoPage(firstTile, page + QPoint(140 + 50, 20 + 100));
        shown = waitFor([&] { return differingPixels(before, grab(m_window), boxInWindow(page, 140)) > 300; }, kSettleTimeoutMs);
        if (over)
            break;
    }
    shoot(QStringLiteral("story-in-chain"));
    EXPECT_TRUE(shown) << "the chain did not change after the story was dropped on it";

    refocus();
    VTLE2EStoredPage stored;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return (stored = p).text == QStringLiteral("\nHerons over the spring marsh"); }))
        << "the chain holds: " << qPrintable(stored.text);
    // Two photographs and the font among the project's files.
    EXPECT_EQ(QDir(path + QStringLiteral("/assets/images/original")).entryList(QDir::Files).size(), 2);
    QStringList fonts;
    for (QDirIterator it(path + QStringLiteral("/assets"), {QStringLiteral("*.otf")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        fonts << it.next();
    EXPECT_EQ(fonts.size(), 1) << qPrintable(fonts.join(QLatin1Char(' ')));

    // The red photograph onto an image box (Insert > Image Box: a new box at the page's visible
    // top-left), from the library's "All Assets" (the source list's first black row, below its
    // grey header); its tile is found by its colour.
    insert(1);
    const QImage empty = shoot(QStringLiteral("image-box"));
    EXPECT_LT(pixelsOf(empty, red), 100);
    // The insert raised the project window over the library, as a drop onto the page does: the
    // library is brought back to the front as a window manager does for a click on what shows of it.
    bringToFront(assets);
    // The list is drawn again once the raised window shows.
    QImage library;
    QList<int> rows;
    waitFor([&] {
        library = grab(assets);
        rows = inkRowRuns(library, QRect(10, 50, 160, library.height() - 50));
        return rows.size() >= 3;
    }, kSettleTimeoutMs);
    library.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-library-story.png"));
    ASSERT_GE(rows.size(), 3) << "no rows in the library's source list";
    click(assets.frame.topLeft() + QPoint(60, rows[0] + 6));
    QRect poppyTile;
    ASSERT_TRUE(waitFor([&] { return (poppyTile = boundsOf(grab(assets), red)).width() > 20; }, kSettleTimeoutMs)) << "no red tile among all assets";
    dragGridTileOntoPage(assets.frame.topLeft() + poppyTile.center(), page + QPoint(60, 60));
    const bool filled = waitFor([&] { return pixelsOf(grab(m_window), red) > 2000; }, kSettleTimeoutMs);
    shoot(QStringLiteral("photo-in-box"));
    grab(assets).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-library-after-drag.png"));
    EXPECT_TRUE(filled) << "the image box did not show the photograph\n" << qPrintable(diagnostics());
    refocus();
    QStringList boxAssets;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return !(boxAssets = storedImageBoxAssets(path)).isEmpty(); }))
        << "no image box with a picture stored: " << QJsonDocument(storedFirstPageChildren(path)).toJson().constData();
    // The photograph imported as Poppy.jpg (the dropped one is a PNG).
    EXPECT_TRUE(boxAssets.size() == 1 && QFileInfo::exists(path + QStringLiteral("/assets/images/original/") + boxAssets.value(0) + QStringLiteral(".jpg")))
        << "the image box shows " << qPrintable(boxAssets.join(QLatin1Char(' ')));
}

namespace {

// What the inspector's and the styles panel's edits of the Hello! page leave in the saved project:
// the first box's frame, font size and text colour, and the formats of the chain's text (their
// ranges and attributes; identifiers, which each edit makes anew, left out), all of one save. Empty
// while unreadable.
QString storedInspectorEditsOfOneRead(const QString& package)
{
    QString textColour;
    for (const QJsonValue& child : storedFirstPageChildren(package))
        if (child.toObject().value(QStringLiteral("textRange")).toString().startsWith(QStringLiteral("{0,")))
            textColour = child.toObject().value(QStringLiteral("textColor")).toString();
    QStringList formats;
    const QJsonObject list = readJson(package + QStringLiteral("/assets/text/") + storedTextAssetIdentifier(package) + QStringLiteral("/format-list.json"));
    for (const QJsonValue& value : list.value(QStringLiteral("children")).toArray()) {
        const QJsonObject format = value.toObject();
        QJsonObject attributes = format.value(QStringLiteral("formatAttributes")).toObject();
        if (attributes.contains(QStringLiteral("paragraph-wrapped")))
            attributes.insert(QStringLiteral("paragraph-wrapped"), true);
        formats << QStringLiteral("%1-%2 %3").arg(format.value(QStringLiteral("startIdx")).toInt()).arg(format.value(QStringLiteral("endIdx")).toInt())
                       .arg(QString::fromUtf8(QJsonDocument(attributes).toJson(QJsonDocument::Compact)));
    }
    formats.sort();
    const QRectF frame = readFirstPage(package).boxes.value(0).frame;
    // A project read while it is being written.
    if (frame.isEmpty() || formats.isEmpty() || textColour.isEmpty())
        return {};
    return QStringLiteral("x %1 width %2 size %3 colour %4 formats %5")
        .arg(frame.x())
        .arg(frame.width())
        .arg(storedFirstBoxFontSize(package))
        .arg(textColour, formats.join(QLatin1String(", ")));
}

QString storedInspectorEdits(const QString& package)
{
    return readOneSavedState(package, [&] { return storedInspectorEditsOfOneRead(package); });
}

// The flow form's configuration the saved project holds (the first found among its files'
// objects: the object holding "hiddenBoxesIdentifiers"); empty when none.
QJsonObject storedFlowConfiguration(const QString& package)
{
    const std::function<QJsonObject(const QJsonValue&)> find = [&](const QJsonValue& value) -> QJsonObject {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            if (object.contains(QStringLiteral("hiddenBoxesIdentifiers")))
                return object;
            for (const QJsonValue& member : object)
                if (const QJsonObject found = find(member); !found.isEmpty())
                    return found;
        } else if (value.isArray()) {
            for (const QJsonValue& member : value.toArray())
                if (const QJsonObject found = find(member); !found.isEmpty())
                    return found;
        }
        return {};
    };
    for (QDirIterator it(package, {QStringLiteral("*.json"), QStringLiteral("*.plist")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QJsonObject found = find(readJson(it.next())); !found.isEmpty())
            return found;
    return {};
}

} // namespace

// The Hello! page edited through the inspector and the styles panel: two words of the second box
// made bold and the bold style dragged from the styles panel onto another line; the first box
// given a new X and width in the Arrange tab, a font size in its own tab and red from the colour
// panel's swatches. Each edit is one Ctrl+Z step: undos bring back each saved state before it in
// turn, redos each state after it (the text's two while the box is being edited). Then the flow
// form hides one of two new image boxes and its outline puts the other after it; the saved
// project holds each state.
TEST_F(VTLE2ERoadTest, InspectorAndStylesPanelEditsAreEachOneUndoStepAndTheFlowFormHidesAndReordersBoxes)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Inspected"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const int barTop = findInspectorTabBarTop(shoot(QStringLiteral("unselected")));
    ASSERT_GE(barTop, 0) << "no inspector tab bar on the right";
    QStringList states{storedInspectorEdits(path)};
    // Saves until the project holds a state of its own after an edit; keeps a picture of it.
    const auto saveStep = [&](const QString& name) {
        QString now;
        const bool saved = saveAndWait(path, [&](const VTLE2EStoredPage&) {
            now = storedInspectorEdits(path);
            return !now.isEmpty() && !states.contains(now);
        });
        shoot(name);
        states << now;
        return saved;
    };
    // Ctrl+Z from the state `to` back to `from`, each step bringing back the state before it; then
    // redo up to `to` again, each step the state after it.
    const auto undoAndRedoSteps = [&](int from, int to, const QString& name) {
        for (int step = to - 1; step >= from; --step) {
            key(QStringLiteral("ctrl+z"));
            EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return storedInspectorEdits(path) == states[step]; }))
                << "after undo to step " << step << ": " << qPrintable(storedInspectorEdits(path)) << ", expected " << qPrintable(states[step]);
        }
        shoot(name + QStringLiteral("-undone"));
        for (int step = from + 1; step <= to; ++step) {
            key(QStringLiteral("ctrl+shift+z"));
            EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return storedInspectorEdits(path) == states[step]; }))
                << "after redo to step " << step << ": " << qPrintable(storedInspectorEdits(path)) << ", expected " << qPrintable(states[step]);
        }
        shoot(name + QStringLiteral("-redone"));
    };

    // Bold, then the bold style dragged onto the eighth line of the second box.
    startEditingSecondBox(page);
    key(QStringLiteral("ctrl+shift+Right"));
    key(QStringLiteral("ctrl+shift+Right"));
    key(QStringLiteral("ctrl+b"));
    settle(600);
    EXPECT_TRUE(saveStep(QStringLiteral("bold"))) << qPrintable(states.last());
    QList<int> entries;
    const VTLE2EWindow styles = openStylesPanelBeside(page, QStringLiteral("Road-styles-panel.png"), &entries);
    ASSERT_NE(styles.id, 0u) << qPrintable(diagnostics());
    ASSERT_GE(entries.size(), 2) << "the panel lists no style besides the box's own";
    const QPoint line = selectLineOfSecondBox(page, 7);
    pressDragRelease(styles.frame.topLeft() + QPoint(60, entries.last() + 6), line, QStringLiteral("0.4"));
    refocus();
    EXPECT_TRUE(saveStep(QStringLiteral("styled"))) << qPrintable(states.last());
    // While the box is being edited the style and the bold are a step each; leaving the box makes
    // its editing one step of the page.
    undoAndRedoSteps(0, 2, QStringLiteral("text"));
    key(QStringLiteral("Escape"));
    settle(400);

    // The first box: X and width in Arrange, a size and red in its own tab; the box selected once
    // its frame and handles show.
    const QImage unselected = grab(m_window);
    click(page + QPoint(20 + 50, 20 + 100));
    EXPECT_TRUE(waitFor([&] { return differingPixels(unselected, grab(m_window), boxInWindow(page, 20).adjusted(-6, -6, 6, 6)) > 20; },
                        kSettleTimeoutMs)) << "the first box did not show selected";
    ASSERT_TRUE(clickInspectorTab(barTop, kInspectorArrangeTab)) << "the Arrange tab did not take the click";
    typeIntoInspectorField(barTop, kInspectorXField, QStringLiteral("300"));
    EXPECT_TRUE(saveStep(QStringLiteral("moved"))) << qPrintable(states.last());
    typeIntoInspectorField(barTop, kInspectorWidthField, QStringLiteral("160"));
    EXPECT_TRUE(saveStep(QStringLiteral("widened"))) << qPrintable(states.last());
    ASSERT_TRUE(clickInspectorTab(barTop, kInspectorOwnTab)) << "the box's own tab did not take the click";
    typeIntoInspectorField(barTop, kInspectorFontSizeField, QStringLiteral("24"));
    EXPECT_TRUE(saveStep(QStringLiteral("grown"))) << qPrintable(states.last());
    click(inspectorPoint(barTop, kInspectorFontColourWell));
    const VTLE2EWindow colours = waitForWindow(QStringLiteral("^Select Colou?r"), kSettleTimeoutMs);
    ASSERT_NE(colours.id, 0u) << "no colour panel";
    const QImage swatches = grab(colours);
    swatches.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Road-colour-panel.png"));
    QPoint red;
    for (int y = 0; y < swatches.height() && red.isNull(); ++y)
        for (int x = 0; x < swatches.width() / 2 && red.isNull(); ++x)
            if (swatches.pixel(x, y) == qRgb(255, 0, 0))
                red = QPoint(x + 4, y + 4);
    ASSERT_FALSE(red.isNull()) << "no red swatch in the colour panel";
    click(colours.frame.topLeft() + red);
    settle(600);
    xdotool({QStringLiteral("windowclose"), QString::number(colours.id)});
    refocus();
    EXPECT_TRUE(saveStep(QStringLiteral("red"))) << qPrintable(states.last());
    ASSERT_EQ(states.size(), 7) << qPrintable(states.join(QLatin1Char('\n')));
    EXPECT_TRUE(states[6].startsWith(QStringLiteral("x 300 width 160 size 24 colour #ff0000 "))) << qPrintable(states[6]);

    // The colour, size, width and X each taken back by a Ctrl+Z and brought again by a redo.
    undoAndRedoSteps(2, 6, QStringLiteral("inspector"));

    // The flow form (Ctrl+Alt+2) of the page with two image boxes more, the outline's first two
    // rows above its main text: the second box hidden by its row's button, the first box's row
    // dragged to just above the main text's, after the second box.
    key(QStringLiteral("Escape"));
    insert(1);
    insert(1);
    QStringList imageBoxes;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) {
        imageBoxes.clear();
        for (const QJsonValue& child : storedFirstPageChildren(path))
            if (child.toObject().value(QStringLiteral("___objc_cls_name")).toString() == QLatin1String("VTLContentImageBox"))
                imageBoxes << child.toObject().value(QStringLiteral("identifier")).toString();
        return imageBoxes.size() == 2;
    })) << "the two image boxes were not stored";
    key(QStringLiteral("ctrl+alt+2"));
    const bool outlined = waitFor([&] { return findFlowOutline() && inkPixels(m_shown, QRect(34, m_firstRowTop + 2 * kRowHeight + 4, 120, 20)) > 40; },
                                  kSettleTimeoutMs);
    shoot(QStringLiteral("flow"));
    ASSERT_TRUE(outlined) << "no rows of the two boxes in the flow outline\n" << qPrintable(diagnostics());
    click(onScreen(button(1)));
    settle(800);
    shoot(QStringLiteral("flow-hidden"));
    dragWithin(title(0), QPoint(title(2).x(), m_firstRowTop + 2 * kRowHeight + 2));
    settle(800);
    shoot(QStringLiteral("flow-reordered"));
    QJsonObject flow;
    const auto position = [&](const QString& box) {
        const QJsonObject places = flow.value(QStringLiteral("boxesByPositionIndex")).toObject();
        for (auto it = places.begin(); it != places.end(); ++it)
            if (it.value().toString() == box)
                return it.key().toInt();
        return -1;
    };
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) {
        flow = storedFlowConfiguration(path);
        return flow.value(QStringLiteral("hiddenBoxesIdentifiers")).toObject().keys() == QStringList{imageBoxes[1]}
            && position(imageBoxes[0]) > position(imageBoxes[1]);
    })) << "the first box " << qPrintable(imageBoxes[0]) << ", the second " << qPrintable(imageBoxes[1]) << ", the flow form:\n"
        << QJsonDocument(flow).toJson().constData();
}
