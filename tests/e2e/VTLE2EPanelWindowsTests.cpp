// The panels a project window opens (asset library, tags, template manager, text styles, fonts)
// and a second start, with no window manager and under openbox.
#include "VTLE2EWindowsTest.h"

namespace {

// The window that has the keyboard.
qulonglong focusedWindow()
{
    return xdotool({QStringLiteral("getwindowfocus")}, 5000).trimmed().toULongLong();
}

} // namespace

// Each panel opens beside its project window or over it, never in the screen's corner over the
// project's menu bar; Escape or Ctrl+W closes it, and the project window has the keyboard again
// (the next panel is opened from its menus).
TEST_P(VTLEndToEndWindowsTest, PanelsOpenBesideTheProjectWindowCloseByKeyAndGiveTheKeyboardBack)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const struct
    {
        const char* what;
        QStringList keys;
        QString title;
        QString close;
    } panels[] = {
        {"the asset library", {QStringLiteral("alt+w"), QStringLiteral("Return")}, QStringLiteral("^Assets of "), QStringLiteral("Escape")},
        {"Tags", {QStringLiteral("alt+w"), QStringLiteral("Down"), QStringLiteral("Return")}, QStringLiteral("^Tags$"), QStringLiteral("ctrl+w")},
        {"Template Manager", {QStringLiteral("alt+w"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")},
         QStringLiteral("^Template Manager$"), QStringLiteral("Escape")},
        {"Text Styles", {QStringLiteral("ctrl+alt+t")}, QStringLiteral("^Text Styles$"), QStringLiteral("ctrl+w")},
        {"Fonts", {QStringLiteral("ctrl+t")}, QStringLiteral("^Fonts$"), QStringLiteral("Escape")},
        {"Fonts", {QStringLiteral("ctrl+t")}, QStringLiteral("^Fonts$"), QStringLiteral("ctrl+w")},
    };
    const QRect menuBar(m_window.frame.topLeft(), QSize(240, 20));
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.what);
        for (const QString& keys : panel.keys) {
            key(keys);
            if (keys == QLatin1String("alt+w"))
                settle(400);
        }
        const VTLE2EWindow window = waitForWindow(panel.title, kSettleTimeoutMs);
        expectOverProjectWindow(window, panel.what);
        EXPECT_FALSE(window.frame.intersects(menuBar)) << panel.what << " covers the project's menu bar";
        shoot(QStringLiteral("panel-") + QString::fromLatin1(panel.what).remove(QLatin1Char(' ')));

        // As the user clicks into it: the panel has the keyboard.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window.id)});
        settle(300);
        key(panel.close);
        EXPECT_TRUE(waitFor([&] { return findWindow(panel.title).id == 0; }, kSettleTimeoutMs))
            << panel.what << " stayed open after " << qPrintable(panel.close);
        EXPECT_TRUE(waitFor([&] { return focusedWindow() == m_window.id; }, kSettleTimeoutMs))
            << "the project window did not get the keyboard back from " << panel.what;
        if (focusedWindow() != m_window.id)
            refocus();  // the next panel is opened from the project window
    }
}

// A second start while the project window is minimized brings that window back, active.
TEST_P(VTLEndToEndWindowsTest, ASecondStartBringsTheMinimizedProjectWindowBack)
{
    if (QLatin1String(GetParam()) == QLatin1String("none"))
        GTEST_SKIP() << "without a window manager no window is minimized";
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(m_window.id)});
    ASSERT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Untitled Project$")).id == 0; }, kSettleTimeoutMs))
        << "the window was not minimized";

    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(QStringLiteral(VTL_E2E_PROGRAM), QStringList());
    ASSERT_TRUE(second.waitForFinished(kSettleTimeoutMs)) << "the second start did not hand over";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Untitled Project$")).id == m_window.id; }, kSettleTimeoutMs))
        << "the project window stayed minimized";
    EXPECT_TRUE(waitFor([&] { return focusedWindow() == m_window.id; }, kSettleTimeoutMs)) << "the project window is not active";
    shoot(QStringLiteral("brought-back"));
}
