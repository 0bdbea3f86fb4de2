// The flat title-bar window resized the way a person does it: a real X server (Xvfb), real mouse
// drags through xdotool (XTEST). The test program runs itself again as the client of that server
// (the offscreen platform of the other tests has no pointer to drag).
#include "ui/VTLFlatTitleBarWindow.h"

#include "common/VTLTestSupport.h"
#include "common/VTLTestXServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTest>

namespace {

// Set by the outer test for the process it starts. Only its presence is checked, so the value does
// not matter.
constexpr char kChildVariable[] = "VTL_UI_FLAT_WINDOW_RESIZE_CHILD";

// One press-drag-release of the left button from `from` by `by`, in screen coordinates.
bool dragWithRealMouse(const QPoint& from, const QPoint& by)
{
    // Going by way of the midpoint gives a movement in two steps with the button held, rather than
    // one jump.
    const QPoint mid = from + by / 2, to = from + by;
    const QStringList arguments = {
        "mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
        "mousemove", QString::number(mid.x()), QString::number(mid.y()),
        "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"};
    // The whole sequence is one xdotool run, carried out in order. execute() blocks until it ends
    // and returns a negative number if the program cannot start or crashes, which counts as
    // failure here too.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

TEST(VTLFlatWindowResize, ResizesWithARealMouseDragUnderXvfb)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/install-deps.sh installs them)";
    QProcess server;
    const QString display = VTLTest::startXServer(server);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    QProcess child;
    // Starts from the full current environment, so that the child keeps the search path and
    // library settings; only three variables are changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names the other suite, with the dot after its full name, so the child does not
    // run this test again and start a further server.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VTLFlatWindowResizeInServer.*"});
    const bool finished = child.waitForFinished(120000);
    // The output is read before any assertion, so that each failure message can show what the
    // child printed.
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        child.kill();
    // The server is stopped before the assertions, because a failed ASSERT leaves the function at
    // once.
    server.kill();  // ends with its last client too; a failed child may have left none
    server.waitForFinished();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a skipped test, or a filter that matches nothing, also ends with
    // 0. This line appears only if one test really passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Runs only as the child above, inside the X server.
TEST(VTLFlatWindowResizeInServer, EdgesAndCornerFollowTheMouse)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "runs inside the X server of ResizesWithARealMouseDragUnderXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case
    {
        const char* handle;
        QPoint drag;
        QRect expected;  // relative to the starting frame (100, 100, 400, 300)
    };
    // A handle moves only its own edges: the left case drags by (-50, 30), and x goes to 50 and
    // the width to 450 while the 30 is ignored. In the last case 400 - 350 = 50 and 300 - 280 = 20
    // fall below the minimum, so the size stops at 200 by 150.
    const Case cases[] = {
        {"corner", {60, 40}, {100, 100, 460, 340}},
        {"right", {-80, 0}, {100, 100, 320, 300}},
        {"bottom", {0, 70}, {100, 100, 400, 370}},
        {"left", {-50, 30}, {50, 100, 450, 300}},
        {"top", {0, 40}, {100, 140, 400, 260}},
        {"bottom-left", {30, 20}, {130, 100, 370, 320}},
        {"corner below the minimum", {-350, -280}, {100, 100, 200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        // A new window for each case, so that each drag starts from the same frame.
        VTLIOs7StyleWindow window;
        window.setWindowTitle(QStringLiteral("Assets"));
        window.setMinimumSize(200, 150);
        window.setGeometry(100, 100, 400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The drag starts from the handle's position on screen, so the window must have reached
        // its requested place first.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return window.geometry() == QRect(100, 100, 400, 300); }));
        QWidget* handle = nullptr;
        const QString name = QString::fromLatin1(c.handle);
        // Matches both corner cases, including the one below the minimum.
        if (name.startsWith("corner")) {
            handle = window.sizeGrip();
        } else {
            // A name not listed falls through to bottom-left, so a new handle needs its own branch
            // here.
            const Qt::Edges wanted = name == "right" ? Qt::RightEdge
                                     : name == "bottom" ? Qt::BottomEdge
                                     : name == "left" ? Qt::LeftEdge
                                     : name == "top" ? Qt::TopEdge
                                                     : Qt::Edges(Qt::BottomEdge | Qt::LeftEdge);
            // An edge without the property reads as 0 and matches nothing; the handle then stays
            // null and the assertion below stops the test.
            for (QWidget* edge : window.resizeEdges())
                if (edge->property("vtlEdges").toInt() == int(wanted))
                    handle = edge;
        }
        ASSERT_TRUE(handle);
        ASSERT_TRUE(handle->isVisible());
        // xdotool moves the pointer in screen coordinates, hence the mapping to global ones.
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        ASSERT_TRUE(dragWithRealMouse(from, c.drag));
        // The drag call has blocked this thread until the button was released, so the geometry may
        // still be catching up and is polled for up to five seconds.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return window.geometry() == c.expected; }, 5000))
            << "now " << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x"
            << window.height();
        window.close();
    }
}
