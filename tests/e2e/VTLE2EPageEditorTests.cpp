// The page editor as a user touches it: what a right click, the Edit menu and the keyboard act on.
#include "VTLE2EHarness.h"

namespace {

class VTLE2EPageEditorTest : public VTLEndToEndTest
{
protected:
    // Right-clicks at `at` and waits for the context menu (a window that was not there before).
    static bool rightClickOpeningMenu(const QPoint& at)
    {
        const QStringList before = visibleWindowIds(QStringLiteral(".*"));
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("3")});
        return waitFor([&] {
            const QStringList now = visibleWindowIds(QStringLiteral(".*"));
            return std::any_of(now.begin(), now.end(), [&](const QString& id) { return !before.contains(id); });
        }, kSettleTimeoutMs);
    }

    // The editor started on a new project saved as `name`: the Hello! page's corner on the screen
    // (null when it did not come), the package in `path`.
    QPoint startOnSavedProject(const QString& name, QString* path)
    {
        if (startEditor() < 0)
            return {};
        const QPoint page = waitForHelloPage();
        *path = projectPath(name);
        return !page.isNull() && saveThroughDialog(QStringLiteral("ctrl+s"), *path) ? page : QPoint();
    }

    // The middle of the Hello! page's box at `x` on the screen.
    static QPoint boxCentre(const QPoint& page, double x) { return page + QPoint(int(x) + 50, 20 + 100); }

    // The left edges of the boxes the saved first page holds, once `done` holds for them.
    QList<double> storedBoxLefts(const QString& path, const std::function<bool(const QList<double>&)>& done)
    {
        QList<double> lefts;
        saveAndWait(path, [&](const VTLE2EStoredPage& page) {
            lefts.clear();
            for (const VTLE2EStoredBox& box : page.boxes)
                lefts << box.frame.x();
            std::sort(lefts.begin(), lefts.end());
            return !page.title.isEmpty() && done(lefts);  // the page itself was read
        });
        return lefts;
    }
};

} // namespace

// A right click on a box that is not selected selects it first: the menu and the keys after it
// act on that box, not on the one selected before. On a box of the selection it keeps the whole
// selection.
TEST_F(VTLE2EPageEditorTest, ARightClickSelectsTheBoxUnderItUnlessItIsSelectedAlready)
{
    QString path;
    const QPoint page = startOnSavedProject(QStringLiteral("RightClicked"), &path);
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());

    click(boxCentre(page, 20));
    settle(600);
    ASSERT_TRUE(rightClickOpeningMenu(boxCentre(page, 140))) << "no context menu";
    shoot(QStringLiteral("menu-on-second-box"));
    key(QStringLiteral("Escape"));
    settle(400);
    key(QStringLiteral("Delete"));
    const QList<double> afterFirst =
        storedBoxLefts(path, [](const QList<double>& lefts) { return lefts.size() == 2; });
    EXPECT_EQ(afterFirst, (QList<double>{20, 260})) << "the right-clicked second box was not the one deleted";

    // Both remaining boxes selected; a right click on one of them keeps both.
    click(boxCentre(page, 20));
    settle(600);
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    click(boxCentre(page, 260));
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    settle(600);
    ASSERT_TRUE(rightClickOpeningMenu(boxCentre(page, 260))) << "no context menu";
    key(QStringLiteral("Escape"));
    settle(400);
    key(QStringLiteral("Delete"));
    const QList<double> afterSecond = storedBoxLefts(path, [](const QList<double>& lefts) { return lefts.isEmpty(); });
    EXPECT_TRUE(afterSecond.isEmpty()) << "boxes left: " << afterSecond.size();
}

// Tab on the page keeps the keyboard there (the Delete key after it still deletes the selected
// box), and Edit > Delete deletes the selected box as the Delete key does.
TEST_F(VTLE2EPageEditorTest, TabKeepsTheKeyboardOnThePageAndEditDeleteDeletesTheSelectedBox)
{
    QString path;
    const QPoint page = startOnSavedProject(QStringLiteral("TabAndDelete"), &path);
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());

    click(boxCentre(page, 20));
    settle(600);
    key(QStringLiteral("Tab"));
    settle(300);
    key(QStringLiteral("Delete"));
    EXPECT_EQ(storedBoxLefts(path, [](const QList<double>& lefts) { return lefts.size() == 2; }), (QList<double>{140, 260}))
        << "after Tab the Delete key no longer reached the page";

    // Edit's last two items are Delete and Select All: up twice from the menu's end.
    click(boxCentre(page, 140));
    settle(600);
    key(QStringLiteral("alt+e"));
    settle(400);
    key(QStringLiteral("Up"));
    key(QStringLiteral("Up"));
    shoot(QStringLiteral("edit-menu"));
    key(QStringLiteral("Return"));
    EXPECT_EQ(storedBoxLefts(path, [](const QList<double>& lefts) { return lefts.size() == 1; }), (QList<double>{260}))
        << "Edit > Delete did not delete the selected box";
}

// Text boxes inserted one after the other do not hide each other or the page's boxes: each
// lands down and right of an equal box already there.
TEST_F(VTLE2EPageEditorTest, InsertedBoxesCascadeOffEachOther)
{
    QString path;
    ASSERT_FALSE(startOnSavedProject(QStringLiteral("InsertedTwice"), &path).isNull()) << qPrintable(diagnostics());
    for (int i = 0; i < 3; ++i)
        insert(0);
    shoot(QStringLiteral("inserted"));
    QList<QPointF> corners;
    EXPECT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& page) {
        corners.clear();
        for (const VTLE2EStoredBox& box : page.boxes)
            corners << box.frame.topLeft();
        return corners.size() == 6;
    })) << "boxes stored: " << corners.size();
    ASSERT_EQ(corners.size(), 6);
    QList<QPointF> added;
    for (const QPointF& corner : std::as_const(corners)) {
        EXPECT_EQ(corners.count(corner), 1) << "two boxes at " << corner.x() << ", " << corner.y();
        if (corner != QPointF(20, 20) && corner != QPointF(140, 20) && corner != QPointF(260, 20))
            added << corner;
    }
    ASSERT_EQ(added.size(), 3);
    std::sort(added.begin(), added.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    for (int i = 1; i < added.size(); ++i)
        EXPECT_TRUE(added[i].x() > added[i - 1].x() && added[i].y() > added[i - 1].y()) << "box " << i << " is not down and right of the one before";
}

// A click right of a wrapped line's end puts the caret where the line ends: a letter typed there
// follows the line's last word instead of joining the next line's first word.
TEST_F(VTLE2EPageEditorTest, AClickRightOfAWrappedLinesEndTypesAtThatLinesEnd)
{
    QString path;
    const QPoint page = startOnSavedProject(QStringLiteral("LineEnd"), &path);
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());

    // The first box's first line, just inside its right edge: a first click selects the box, a
    // second short one starts editing there.
    const QPoint lineEnd = page + QPoint(20 + 97, 20 + 8);
    click(lineEnd);
    settle(800);
    click(lineEnd);
    settle(500);
    type(QStringLiteral("Q"));
    settle(300);
    shoot(QStringLiteral("typed"));
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);
    QString text;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        text = p.text;
        return text.contains(QLatin1Char('Q'));
    })) << "the typed letter never reached the disk";
    const int at = text.indexOf(QLatin1Char('Q'));
    const QString around = text.mid(qMax(0, at - 12), 24).replace(QLatin1Char('\n'), QLatin1Char('|'));
    ASSERT_GT(at, 0);
    EXPECT_TRUE(text.at(at - 1).isLetter()) << "the letter joined the next line's word: " << qPrintable(around);
    EXPECT_TRUE(text.at(at + 1).isSpace()) << qPrintable(around);
}

// Spaces typed at the end of what the chain's last box shows, with more text hidden after it, are
// refused as letters are there: the saved text stays as it was.
TEST_F(VTLE2EPageEditorTest, KeysTypedWhereTheLastBoxHidesTheRestChangeNothing)
{
    QString path;
    const QPoint page = startOnSavedProject(QStringLiteral("PastTheEnd"), &path);
    ASSERT_FALSE(page.isNull()) << qPrintable(diagnostics());
    // The sentence typed into the second box pushes the chain's end past the third box.
    startEditingSecondBox(page);
    type(kSentence);
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);
    QString before;
    ASSERT_TRUE(saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        before = p.text;
        return p.whole && before.contains(kSentence.trimmed());
    })) << "the sentence never reached the disk";

    // The third box's last line, just inside its right edge.
    const QPoint lastLineEnd = page + QPoint(260 + 97, 20 + 190);
    click(lastLineEnd);
    settle(800);
    click(lastLineEnd);
    settle(500);
    type(QStringLiteral("   "));
    settle(300);
    shoot(QStringLiteral("typed"));
    key(QStringLiteral("Escape"));
    click(page + QPoint(600, 500));
    settle(500);
    QString after;
    saveAndWait(path, [&](const VTLE2EStoredPage& p) {
        after = p.text;
        return p.whole && after != before;
    });
    EXPECT_EQ(after.toStdU16String(), before.toStdU16String()) << "spaces the last box refused changed the saved text";
    EXPECT_FALSE(after.contains(QChar(0x00A0))) << "no-break spaces were saved";
}
