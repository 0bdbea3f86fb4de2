// The first steps of a working day through the program: it starts on its Hello page, text typed into
// the boxes flows on and is saved as typed, Save As and a quit reopen the project, a kill in the
// middle of saving leaves it whole, and the windows a project window opens come up over it
// (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"
#include "VTLE2EWindowsTest.h"

TEST_F(VTLEndToEndTest, StartOpensANewProjectOnItsHelloPage)
{
    const qint64 shown = startEditor();
    ASSERT_GE(shown, 0) << "no project window\n" << qPrintable(diagnostics());
    std::printf("the window showed after %lld ms (goal %d ms)\n", static_cast<long long>(shown), kWindowGoalMs);
    EXPECT_LE(shown, kWindowTimeoutMs) << "the window took " << shown << " ms";
    QElapsedTimer timer;
    timer.start();
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull()) << "the page's three text columns never showed";
    std::printf("the Hello! page showed after %lld ms (goal %d ms)\n", static_cast<long long>(shown + timer.elapsed()), kWindowGoalMs);
    EXPECT_LE(shown + timer.elapsed(), kWindowTimeoutMs) << "the Hello! page showed after " << shown + timer.elapsed() << " ms";
    const QImage image = shoot(QStringLiteral("main-window"));
    // Three boxes of text, each with ink of several lines; nothing in the page below them.
    for (const double x : {20.0, 140.0, 260.0})
        EXPECT_GT(inkPixels(image, boxInWindow(page, x)), 500) << "box at x " << x;
    EXPECT_EQ(inkPixels(image, boxInWindow(page, 20).translated(0, 240)), 0);
}

TEST_F(VTLEndToEndTest, TypingIntoTheSecondBoxFlowsOnAndIsSaved)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QImage before = shoot(QStringLiteral("before"));
    startEditingSecondBox(page);
    type(kSentence);
    // The typed text is laid out at the program's pace: the picture is taken once the overflow
    // reached the third box.
    waitFor([&] { return differingPixels(before, grab(m_window), boxInWindow(page, 260)) > 300; }, kSettleTimeoutMs);
    settle(300);
    const QImage after = shoot(QStringLiteral("typed"));
    // The second box shows other text, and so does the third: the overflow moved on.
    EXPECT_GT(differingPixels(before, after, boxInWindow(page, 140)), 300);
    EXPECT_GT(differingPixels(before, after, boxInWindow(page, 260)), 300);
    EXPECT_GT(inkPixels(after, boxInWindow(page, 260)), 500);

    const QString path = projectPath(QStringLiteral("Typed"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return readFirstPage(path).text.contains(QStringLiteral("herons")); }, kSettleTimeoutMs));
    shoot(QStringLiteral("saved"));
    expectSentenceStored(readFirstPage(path));

    // Typing on in the same box, then Save: the package holds the new words as well.
    type(QStringLiteral("zebra "));
    settle(300);
    EXPECT_TRUE(saveAndWait(path, [](const VTLE2EStoredPage& p) { return p.text.contains(QStringLiteral("zebra ")); }))
        << "Save while a text box is being edited did not store the words typed since the previous save";
    shoot(QStringLiteral("typed-on"));

    // Once the editing ends, the words stand where they were typed: right after the sentence.
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);
    ASSERT_TRUE(saveAndWait(path, [](const VTLE2EStoredPage& p) { return p.text.contains(QStringLiteral("zebra ")); }))
        << "the words typed on never reached the disk";
    const QString text = readFirstPage(path).text;
    EXPECT_TRUE(text.contains(kSentence + QStringLiteral("zebra "))) << "the words typed after the text flowed into the third box "
                                                                        "did not follow the sentence; the chain's text is:\n"
                                                                     << qPrintable(text);
}

// 200 keys into the first box of the chain as a person types them (20 ms apart, with pauses
// shorter and longer than the typing step's 0.75 s): letters, spaces, Return, Backspace and Delete,
// arrows moving the caret within what was typed, runs of Undo followed by as many Redo, and a save
// midway. Each save holds the text as it was, with exactly what the keys made of it where the caret
// stood.
TEST_F(VTLEndToEndTest, TwoHundredKeysWithPausesAreSavedExactlyAsTyped)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Keys"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    const QString original = readFirstPage(path).text;
    ASSERT_FALSE(original.isEmpty());

    // Into the first box, near its top: what is typed pushes the placeholder on through the chain
    // while the caret stays in boxes that show it (a key whose caret would leave the last box is
    // refused, which this comparison does not expect).
    const QPoint inside = page + QPoint(20 + 50, 20 + 30);
    click(inside);
    settle(800);
    click(inside);
    settle(500);
    // The keys from a fixed seed. The caret stays within what was typed (Backspace, Delete and the
    // arrows only reach typed characters), so the result is known without knowing where the click
    // put the caret: `typed` with the caret at `caret`.
    quint32 seed = 86;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    QString typed;
    int caret = 0;
    // The saved chain holds `typed` where the click put the caret, spaces kept visible being stored
    // as no-break spaces.
    const auto holdsTyped = [&original](const QString& saved, const QString& expected) {
        QString plain = saved;
        plain.replace(QChar(0x00A0), QLatin1Char(' '));
        for (int at = 0; at <= original.size(); ++at)
            if (plain == original.left(at) + expected + original.mid(at))
                return true;
        return false;
    };
    const auto keyAs = [&](const char* name) { key(QLatin1String(name)); };
    int keys = 0;
    bool savedMidway = false;
    bool pausedLong = false;
    while (keys < 200) {
        // Right after a pause the typing step has closed with the caret where it is: a run of Undo
        // and as many Redo gives the same text with the caret back in place.
        if (pausedLong && next(3) == 0) {
            const int run = 1 + int(next(3));
            for (int i = 0; i < run; ++i, ++keys)
                keyAs("ctrl+z");
            settle(300);
            for (int i = 0; i < run; ++i, ++keys)
                keyAs("ctrl+shift+z");
            settle(300);
        }
        if (!savedMidway && keys >= 100) {
            savedMidway = true;
            settle(300);
            const QString expected = typed;
            EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return holdsTyped(p.text, expected); }))
                << "saved midway while editing:\n" << qPrintable(readFirstPage(path).text) << "\ntyped:\n" << qPrintable(expected);
        }
        // Letters and spaces go in bursts, typed in one go; any other key first sends the burst.
        QString burst;
        const auto sendBurst = [&] {
            if (burst.isEmpty())
                return;
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), burst}, 120000);
            typed.insert(caret, burst);
            caret += int(burst.size());
            burst.clear();
        };
        const int length = 3 + int(next(12));
        for (int i = 0; i < length && keys < 200; ++i, ++keys) {
            const quint32 roll = next(100);
            const int at = caret + int(burst.size());
            const QChar before = !burst.isEmpty() ? burst.back() : caret > 0 ? typed.at(caret - 1) : QChar();
            const QChar after = caret < typed.size() ? typed.at(caret) : QChar();
            const char* special = roll < 7 && at > 0                     ? "BackSpace"
                                  : roll < 12 && caret < typed.size()    ? "Delete"
                                  : roll < 18 && at > 0                  ? "Left"
                                  : roll < 22 && caret < typed.size()    ? "Right"
                                  : roll < 26                            ? "Return"
                                                                         : nullptr;
            if (!special) {
                const bool space = roll < 42 && !before.isNull() && before != QLatin1Char(' ') && after != QLatin1Char(' ');
                burst += space ? QLatin1Char(' ') : QChar(char('a' + next(26)));
                continue;
            }
            sendBurst();
            keyAs(special);
            switch (special[0]) {
            case 'B': typed.remove(--caret, 1); break;
            case 'D': typed.remove(caret, 1); break;
            case 'L': --caret; break;
            case 'R': special[1] == 'i' ? void(++caret) : void(typed.insert(caret++, QLatin1Char('\n'))); break;
            }
        }
        sendBurst();
        pausedLong = next(3) == 0;
        settle(pausedLong ? 1000 : 20 + int(next(400)));
    }
    settle(1000);
    shoot(QStringLiteral("typed"));
    key(QStringLiteral("Escape"));
    settle(500);
    click(page + QPoint(600, 500));
    settle(500);
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) { return holdsTyped(p.text, typed); }))
        << "typed:\n" << qPrintable(typed) << "\nsaved:\n" << qPrintable(readFirstPage(path).text) << "\noriginal:\n"
        << qPrintable(original) << "\n" << qPrintable(diagnostics());
}

TEST_F(VTLEndToEndTest, SaveAsThenQuitReopensTheProjectAsMostRecent)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    startEditingSecondBox(page);
    type(kSentence);
    key(QStringLiteral("Escape"));
    settle(500);
    const QPoint grip = page + QPoint(20 + 50, 20 + 100);
    click(grip);
    settle(600);
    xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
             QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"), QString::number(grip.x() + 25), QString::number(grip.y()),
             QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"), QString::number(grip.x() + 50), QString::number(grip.y()),
             QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(500);

    const QString path = projectPath(QStringLiteral("Reopened"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+shift+s"), path)) << qPrintable(diagnostics());
    const VTLE2EStoredPage saved = readFirstPage(path);
    EXPECT_EQ(saved.boxes.value(0).frame.x(), 70);
    EXPECT_TRUE(saved.text.contains(QStringLiteral("herons")));

    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "Quit did not end the program\n" << qPrintable(diagnostics());

    ASSERT_GE(startEditor(QStringLiteral("Reopened")), 0) << "the saved project did not reopen as the most recent\n" << qPrintable(diagnostics());
    // The first box shows 50 points right of where a new project has it, left of the second.
    EXPECT_TRUE(waitForInk(page, {QRect(70, 20, 65, 200), QRect(260, 20, 100, 200)})) << "the moved first box or the third shows no text";
    // The window may still be drawing the page for a moment after opening (grey where the page
    // is not drawn yet): the picture is taken once the old place is clear and the text shows.
    const QRect oldPlace(page - m_window.frame.topLeft() + QPoint(15, 20), QSize(50, 200));
    EXPECT_TRUE(waitFor([&] {
        const QImage shown = grab(m_window);
        return inkPixels(shown, oldPlace) == 0 && inkPixels(shown, boxInWindow(page, 260)) > 500;
    }, kSettleTimeoutMs));
    const QImage image = shoot(QStringLiteral("reopened"));
    EXPECT_EQ(inkPixels(image, oldPlace), 0) << "text where the first box stood before the move";
    EXPECT_GT(inkPixels(image, boxInWindow(page, 260)), 500);
    const VTLE2EStoredPage reopened = readFirstPage(path);
    EXPECT_EQ(reopened.boxes.value(0).frame.x(), 70);
    EXPECT_TRUE(reopened.text.contains(QStringLiteral("herons")));
}

TEST_F(VTLEndToEndTest, KilledDuringASaveLoopTheNextStartOpensTheProjectWhole)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    const QString path = projectPath(QStringLiteral("Killed"));
    ASSERT_TRUE(saveThroughDialog(QStringLiteral("ctrl+s"), path)) << qPrintable(diagnostics());
    // The first box selected, each round nudges it a point to the right (Right arrow) and saves;
    // the stored frame tells which saves finished. The program is killed right after the
    // thirteenth Ctrl+S of twenty, while that save runs.
    click(page + QPoint(20 + 50, 20 + 100));
    settle(600);
    constexpr int kKilledAt = 12;
    for (int i = 0; i < 20; ++i) {
        key(QStringLiteral("Right"));
        settle(100);
        if (i == kKilledAt) {
            key(QStringLiteral("ctrl+s"));
            settle(5);
            break;
        }
        const bool saved = saveAndWait(path, [&](const VTLE2EStoredPage& p) { return p.boxes.value(0).frame.x() == 21 + i; });
        if (!saved)
            shoot(QStringLiteral("save-%1").arg(i));
        ASSERT_TRUE(saved) << "save " << i << " never reached the disk (stored x " << readFirstPage(path).boxes.value(0).frame.x() << ")\n"
                           << qPrintable(diagnostics());
    }
    m_editor.kill();  // SIGKILL while it runs; a gone process has pid 0, which would be our whole group
    m_editor.waitForFinished(5000);

    const VTLE2EStoredPage killed = readFirstPage(path);
    EXPECT_TRUE(killed.whole) << "the package is damaged after the kill";
    ASSERT_GE(startEditor(QStringLiteral("Killed")), 0) << "the project did not reopen after the kill\n" << qPrintable(diagnostics());
    // The working copy the kill left behind is offered first, over the window; Escape is "Later".
    const VTLE2EWindow offer = waitForWindow(QStringLiteral("^Vantolo"), kSettleTimeoutMs);
    ASSERT_NE(offer.id, 0u) << "the working copy left by the kill was not offered";
    // The key goes to the question once the question has the keyboard (given, then checked), and
    // the answer is that window gone, whatever other window carries the program's name meanwhile.
    // A loaded machine may take the program a while to answer; a key that went elsewhere is sent
    // again with the focus given again.
    const QString question = QString::number(offer.id);
    const auto questionShown = [&] { return visibleWindowIds(QStringLiteral("^Vantolo")).contains(question); };
    const auto focus = [] { return xdotool({QStringLiteral("getwindowfocus")}, 5000).trimmed(); };
    // The question can be unmapped for a moment while it is placed over the window that shows meanwhile
    // (seen on a loaded machine: gone when first looked at, back a moment later): it counts as
    // answered once it stays gone.
    const auto goneForGood = [&] {
        if (questionShown())
            return false;
        settle(500);
        return !questionShown();
    };
    for (int attempt = 0; attempt < 3 && !goneForGood(); ++attempt) {
        waitFor([&] {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question}, 5000);
            return focus() == question || !questionShown();
        }, kSettleTimeoutMs);
        if (!questionShown())
            break;
        key(QStringLiteral("Escape"));
        waitFor([&] { return !questionShown(); }, kSettleTimeoutMs);
    }
    ASSERT_FALSE(questionShown()) << "Escape did not answer the question " << qPrintable(question) << " (focus on " << qPrintable(focus())
                                  << ", windows named Vantolo: " << qPrintable(visibleWindowIds(QStringLiteral("^Vantolo")).join(QLatin1Char(' ')))
                                  << ")\n" << qPrintable(diagnostics());
    refocus();
    const VTLE2EStoredPage stored = readFirstPage(path);
    // Found again: the reopened window may show the page scrolled otherwise than the first start.
    const QPoint reopenedPage = waitForHelloPage(kSettleTimeoutMs, int(stored.boxes.value(0).frame.x()));
    ASSERT_FALSE(reopenedPage.isNull()) << "the reopened page does not show its three boxes of text";
    EXPECT_TRUE(waitForInk(reopenedPage, {QRect(int(stored.boxes.value(0).frame.x()), 20, 100, 200), QRect(140, 20, 100, 200), QRect(260, 20, 100, 200)}))
        << "the reopened page does not show its three boxes of text";
    // The page may be shown a second time once the structure list restores its selection a turn
    // after opening (a moment of grey between): the picture is taken once the text shows again.
    const QList<QRect> boxesOfText{QRect(140, 20, 100, 200), QRect(260, 20, 100, 200)};
    EXPECT_TRUE(waitForInk(reopenedPage, boxesOfText));
    const QImage image = shoot(QStringLiteral("after-kill"));
    for (const double x : {140.0, 260.0})
        EXPECT_GT(inkPixels(image, boxInWindow(reopenedPage, x)), 500) << "box at x " << x;
    EXPECT_TRUE(stored.whole);
    // The killed save either finished or left the previous one whole.
    const double x = stored.boxes.value(0).frame.x();
    EXPECT_TRUE(x == 20 + kKilledAt || x == 21 + kKilledAt) << "stored x " << x;
    EXPECT_TRUE(stored.text.trimmed().startsWith(QStringLiteral("Welcome"))) << qPrintable(stored.text);
    for (int i = 1; i < stored.boxes.size(); ++i)
        EXPECT_EQ(stored.boxes[i].textStart, stored.boxes[i - 1].textStart + stored.boxes[i - 1].textLength);
}

// The windows a project window opens come up over it, with and without a window manager, and
// close with Escape; an ending by SIGTERM keeps the unsaved edit for the next start.
TEST_P(VTLEndToEndWindowsTest, QuestionsAndPreferencesComeUpOverTheWindowAndSIGTERMKeepsTheEdit)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const QPoint page = waitForHelloPage();
    ASSERT_FALSE(page.isNull());
    startEditingSecondBox(page);
    type(QStringLiteral("zebra herons "));
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);

    // Ctrl+W with an unsaved edit: the question, over the window; Escape is Cancel.
    key(QStringLiteral("ctrl+w"));
    const QString questionTitle = QStringLiteral("^Vantolo");
    const VTLE2EWindow question = waitForWindow(questionTitle, kSettleTimeoutMs);
    expectOverProjectWindow(question, "the close question");
    EXPECT_TRUE(m_window.frame.intersects(question.frame)) << "the close question is away from its window";
    shoot(QStringLiteral("close-question"));
    closeWithEscape(question, questionTitle, "the close question");
    EXPECT_NE(findWindow(QStringLiteral("^Untitled Project")).id, 0u) << "Cancel closed the window";

    // Preferences: over or beside the window, not in the corner over the menu bar.
    key(QStringLiteral("ctrl+comma"));
    const QString preferencesTitle = QStringLiteral("^Preferences");
    const VTLE2EWindow preferences = waitForWindow(preferencesTitle, kSettleTimeoutMs);
    expectOverProjectWindow(preferences, "Preferences");
    EXPECT_GE(preferences.frame.width(), 400);
    EXPECT_GE(preferences.frame.height(), 200);
    closeWithEscape(preferences, preferencesTitle, "Preferences");

    // SIGTERM (a session's logout): no question, and the edit waits for the next start.
    m_editor.terminate();
    ASSERT_TRUE(m_editor.waitForFinished(kSettleTimeoutMs)) << "SIGTERM did not end the program\n" << qPrintable(diagnostics());
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    const VTLE2EWindow offer = waitForWindow(questionTitle, kSettleTimeoutMs);
    expectOverProjectWindow(offer, "the recovered projects dialog");
    shoot(QStringLiteral("recovery"));
    closeWithEscape(offer, questionTitle, "the recovered projects dialog");
    const QString recoveredFolder = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/Recovered Projects");
    const QStringList recovered = QDir(recoveredFolder).entryList({QStringLiteral("*.vantoloproject")}, QDir::Dirs);
    ASSERT_EQ(recovered.size(), 1) << qPrintable(recovered.join(QLatin1Char(' ')));
    EXPECT_TRUE(readFirstPage(QDir(recoveredFolder).filePath(recovered.first())).text.contains(QStringLiteral("zebra herons")))
        << "the recovered project lacks the edit";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, VTLEndToEndWindowsTest, ::testing::Values("none", "openbox"));
