// Templates and text styles through the program: a page made a template and dragged back, the
// template manager's own commands, the text styles panel and a style dragged onto text
// (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

// Templates: the Hello page made a template through Window > Make Template…, shown with its
// thumbnail in Window > Template Manager, dragged onto the structure list as a new page, and
// still in the store after quitting and starting again.
TEST_F(VTLEndToEndTest, AHelloPageTemplateIsListedWithItsThumbnailAndDraggedBackAsANewPage)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString path = projectPath(QStringLiteral("Templated"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    ASSERT_EQ(readFirstArticlePageIdentifiers(path).size(), 2);

    // Window > Make Template…, then Window > Template Manager: "Cover" with the page's picture.
    ASSERT_TRUE(makeTemplateThroughMenu(QStringLiteral("Cover"))) << qPrintable(storedTemplateTitles().join(QLatin1Char(',')));
    EXPECT_EQ(storedTemplateTitles(), QStringList{QStringLiteral("Cover")});
    // Over the project's page, clear of its structure list, so that both can be seen and dragged between.
    const VTLE2EWindow manager = openTemplateManagerAt(QPoint(420, 300));
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    const QRect thumbnail = kTemplateManagerFirstThumbnail;
    // The grey placeholder gives way to the page's picture: white with the text's ink.
    const auto drawn = [&] {
        const QImage image = grab(manager);
        int placeholder = 0, white = 0, text = 0;
        for (int y = thumbnail.top(); y <= thumbnail.bottom(); ++y)
            for (int x = thumbnail.left(); x <= thumbnail.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                placeholder += qRed(pixel) == 235 && qGreen(pixel) == 235 && qBlue(pixel) == 235;
                white += qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250;
                // The page's text, drawn small: grey strokes.
                text += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 600;
            }
        return placeholder < 100 && white > 2000 && text > 20;
    };
    const bool thumbnailDrawn = waitFor(drawn, kSettleTimeoutMs);
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-cover.png"));
    ASSERT_TRUE(thumbnailDrawn) << "no thumbnail; stored: " << qPrintable(storedTemplateTitles().join(QLatin1Char(',')));
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-cover.png"));

    // Dragged onto the lower half of the article's last page row: a third page after it.
    const QPoint from = manager.frame.topLeft() + thumbnail.center();
    const QPoint to = m_window.frame.topLeft() + QPoint(100, 250);
    pressDragRelease(from, to, QStringLiteral("0.4"));
    settle(800);
    shoot(QStringLiteral("dropped"));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
    QStringList pages;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (pages = readFirstArticlePageIdentifiers(path)).size() == 3; }))
        << "pages: " << qPrintable(pages.join(QLatin1Char(' ')));
    if (pages.size() == 3) {
        // The new page holds the Hello page's three boxes and its text.
        const QJsonObject elements = readJson(path + QStringLiteral("/page-elements/") + pages.last() + QStringLiteral("/elements.json"));
        EXPECT_EQ(elements.value(QStringLiteral("children")).toArray().size(), 3) << qPrintable(QJsonDocument(elements).toJson().left(400));
    }

    // After quitting (cleanly) and starting again, the template is in the store.
    stopEditor();
    EXPECT_EQ(m_editor.exitStatus(), QProcess::NormalExit) << qPrintable(diagnostics());
    ASSERT_GE(startEditor(QStringLiteral("Templated")), 0) << qPrintable(diagnostics());
    EXPECT_EQ(storedTemplateTitles(), QStringList{QStringLiteral("Cover")});
}

// ---- The text styles panel ----

TEST_F(VTLEndToEndTest, ViewTextStylesOpensThePanelWithTheSelectedBoxsStylesAndClosesAgain)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    click(page + QPoint(20 + 50, 20 + 60));
    settle(800);
    key(QStringLiteral("ctrl+alt+t"));
    VTLE2EWindow styles;
    ASSERT_TRUE(waitFor([&] { return (styles = findWindow(QStringLiteral("^Text Styles$"))).id != 0; }, kSettleTimeoutMs))
        << qPrintable(diagnostics());
    // The list fills once its page has loaded and the box's styles have arrived.
    QImage image;
    EXPECT_TRUE(waitFor(
        [&] {
            image = grab(styles);
            return inkPixels(image, QRect(0, 40, image.width(), image.height() - 40)) > 200;
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());
    image.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ViewTextStyles-panel.png"));

    // The same command from the project window closes it (a click on the empty page makes the
    // window key).
    click(page + QPoint(60, 400));
    settle(600);
    key(QStringLiteral("ctrl+alt+t"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Text Styles$")).id == 0; }, kSettleTimeoutMs)) << qPrintable(diagnostics());
}

// The template manager's own commands through the program: its plus button adds a pack (stored at
// once), the Delete key on the default pack is refused with an alert and the pack stays, and
// Ctrl+Z in the window takes the new pack back; after quitting, the store holds the default pack.
TEST_F(VTLEndToEndTest, TheTemplateManagersPlusButtonAddsAPackItsUndoTakesItBackAndTheDefaultPackCannotBeDeleted)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const QString store = m_root.filePath(QStringLiteral("home/.local/share/quillmere/TemplatePacks"));
    const auto packTitles = [&] {
        QStringList titles;
        for (const QString& pack : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            titles << readJson(store + QLatin1Char('/') + pack + QStringLiteral("/template-info.json")).value(QStringLiteral("title")).toString();
        titles.sort();
        return titles;
    };
    const auto managerWindows = [] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Template Manager$")}, 5000)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };

    // Window > Template Manager (the third item).
    key(QStringLiteral("alt+w"));
    settle(400);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    VTLE2EWindow manager = waitForWindow(QStringLiteral("^Template Manager$"), kSettleTimeoutMs);
    ASSERT_NE(manager.id, 0u) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return packTitles() == QStringList{QStringLiteral("My Templates")}; }, kSettleTimeoutMs))
        << qPrintable(packTitles().join(QLatin1Char(',')));

    // The plus button (bottom left) with all templates chosen: a new pack, stored under its title.
    click(manager.frame.topLeft() + QPoint(20, manager.frame.height() - 17));
    ASSERT_TRUE(waitFor([&] { return packTitles() == QStringList{QStringLiteral("My Templates"), QStringLiteral("Untitled Template Pack")}; },
                        kSettleTimeoutMs))
        << qPrintable(packTitles().join(QLatin1Char(',')));
    settle(300);
    grab(manager).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/TemplateManager-new-pack.png"));

    // The default pack's row (below the header and all templates), then Delete: an alert, no deletion.
    click(manager.frame.topLeft() + QPoint(80, 30 + 56));
    settle(300);
    key(QStringLiteral("Delete"));
    EXPECT_TRUE(waitFor([&] { return managerWindows() >= 2; }, kSettleTimeoutMs)) << "no alert";
    shoot(QStringLiteral("default-pack-alert"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return managerWindows() == 1; }, kSettleTimeoutMs));
    EXPECT_EQ(packTitles(), (QStringList{QStringLiteral("My Templates"), QStringLiteral("Untitled Template Pack")}));

    // Undo in the window takes the new pack back (its folder leaves the store).
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(manager.id)});
    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return packTitles() == QStringList{QStringLiteral("My Templates")}; }, kSettleTimeoutMs))
        << qPrintable(packTitles().join(QLatin1Char(',')));

    stopEditor();
    EXPECT_EQ(m_editor.exitStatus(), QProcess::NormalExit) << qPrintable(diagnostics());
    EXPECT_EQ(packTitles(), QStringList{QStringLiteral("My Templates")});
}

// Two words of the second box made bold show as a style in the styles panel; while the box is
// edited, that style dragged with the mouse onto another selected line of it makes that line bold
// in one step, and Ctrl+Z takes it back.
TEST_F(VTLEndToEndTest, AStyleDraggedFromTheStylesPanelOntoSelectedTextRestylesItAndUndoTakesItBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Styled"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());

    startEditingSecondBox(page);
    key(QStringLiteral("ctrl+shift+Right"));
    key(QStringLiteral("ctrl+shift+Right"));
    key(QStringLiteral("ctrl+b"));
    settle(600);
    QList<int> entries;
    const VTLE2EWindow styles = openStylesPanelBeside(page, QStringLiteral("StyleDrag-panel.png"), &entries);
    ASSERT_NE(styles.id, 0u) << qPrintable(diagnostics());
    ASSERT_GE(entries.size(), 2) << "the panel lists no style besides the box's own";

    // The eighth line of the second box ("text flows") selected in the edited box.
    const QPoint line = selectLineOfSecondBox(page, 7);
    const QRect lineRect(line - m_window.frame.topLeft() - QPoint(30, 9), QSize(100, 19));
    int boldBefore = 0;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (boldBefore = storedBoldRuns(path)) > 0; }))
        << "the bold words were not stored";
    const QImage selected = shoot(QStringLiteral("selected"));

    // The bold style, the last entry (its text the last run of ink), dragged onto the selection.
    pressDragRelease(styles.frame.topLeft() + QPoint(60, entries.last() + 6), line, QStringLiteral("0.4"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(selected, grab(m_window), lineRect) > 100; }, kSettleTimeoutMs))
        << "the selected line did not change";
    shoot(QStringLiteral("dropped"));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
    int bold = 0;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (bold = storedBoldRuns(path)) > boldBefore; }))
        << "bold runs stored after the drop: " << bold << ", before: " << boldBefore;

    key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([&] { return differingPixels(selected, grab(m_window), lineRect) < 100; }, kSettleTimeoutMs))
        << "Undo did not take the style back";
    shoot(QStringLiteral("undone"));
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage&) { return (bold = storedBoldRuns(path)) == boldBefore; }))
        << "bold runs stored after Undo: " << bold << ", before: " << boldBefore;
}
