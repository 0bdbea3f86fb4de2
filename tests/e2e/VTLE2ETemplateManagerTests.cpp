// The template manager window through the program.
#include "VTLE2EHarness.h"

// Pixels of a strong red in the image (VTLE2EAssetLibraryTests.cpp).
int redPixels(const QImage& image);

namespace {

class VTLE2ETemplateManagerTest : public VTLEndToEndTest
{
protected:
    // Window > Template Manager (the menu's third item) from the project window.
    VTLE2EWindow openTemplateManager()
    {
        key(QStringLiteral("alt+w"));
        settle(400);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        return waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
    }
};

} // namespace

// The project's save keys keep working while the template manager is in front: Ctrl+S there
// asks where to save the frontmost project and saves it.
TEST_F(VTLE2ETemplateManagerTest, CtrlSInTheTemplateManagerSavesTheFrontmostProject)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow manager = openTemplateManager();
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    settle(300);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(manager.id)});
    settle(300);
    // The keys go to the template manager, not to the project window.
    ASSERT_EQ(xdotool({QStringLiteral("getwindowfocus")}, 5000).trimmed(), QString::number(manager.id));
    const QString path = projectPath(QStringLiteral("SavedFromTemplates"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    EXPECT_EQ(readFirstArticlePageIdentifiers(path).size(), 2);
}

// A picture dragged from another program onto the grid of a pack's assets becomes an asset of the
// pack, shown with its thumbnail, its file in the pack's folder of the store.
TEST_F(VTLE2ETemplateManagerTest, APictureDroppedOnAPacksAssetsBecomesAnAssetOfThePack)
{
    const QString picture = m_root.filePath(QStringLiteral("Meadow.png"));
    QImage red(200, 150, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(picture, "PNG"));
    const QString store = m_root.filePath(QStringLiteral("home/.local/share/quillmere/TemplatePacks"));
    const auto storedPictures = [&] {
        QStringList files;
        for (const QString& pack : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files << QDir(store + QLatin1Char('/') + pack + QStringLiteral("/assets/images/original")).entryList(QDir::Files);
        return files;
    };
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    VTLE2EWindow manager = openTemplateManager();
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowmove"), QString::number(manager.id), QStringLiteral("300"), QStringLiteral("60")});
    settle(600);
    manager = waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
    // The default pack's Assets row (below the header, all templates and the pack).
    click(manager.frame.topLeft() + QPoint(65, 108));
    settle(500);
    EXPECT_LT(redPixels(grab(manager)), 100);

    // The other program: a window that drags the file's URL when pressed and moved.
    QProcess source;
    source.setProcessEnvironment(m_environment);
    source.start(QStringLiteral(VTL_E2E_DRAG_SOURCE), {picture});
    const VTLE2EWindow from = waitForWindow(QStringLiteral("^Drag Source$"), kSettleTimeoutMs);
    ASSERT_NE(from.id, 0u) << "the drag source did not show";
    dragFromSourceOntoGrid(from, manager, QPoint(520, 250));
    const bool shown = waitFor([&] { return redPixels(grab(manager)) > 300; }, kSettleTimeoutMs);
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-dropped-picture.png"));
    source.terminate();
    source.waitForFinished(5000);
    EXPECT_TRUE(shown) << "the dropped picture's thumbnail never showed\n" << qPrintable(diagnostics());
    EXPECT_TRUE(waitFor([&] { return storedPictures().size() == 1; }, kSettleTimeoutMs)) << qPrintable(storedPictures().join(QLatin1Char(',')));
}
