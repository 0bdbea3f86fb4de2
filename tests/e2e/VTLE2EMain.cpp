// Starts the X server the end-to-end cases drive, and a Qt application on it for the screenshots.
#include "VTLE2EHarness.h"

#include <QGuiApplication>

#ifdef VTL_E2E_ADDRESS_SANITIZER
// In an address build the leaks looked for are the program's, not this driver's.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    useSanitizerOptionsForStartedPrograms(argv[0]);
    QProcess server;
    g_display = startXServer(server);
    if (g_display.isEmpty()) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            g_skipReason = QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs it)");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", g_display.toLocal8Bit());
        qunsetenv("QT_QPA_PLATFORM");
    }
    // The grabbing application runs on the server's own screen.
    std::vector<char*> arguments(argv, argv + argc);
    char platform[] = "-platform";
    char xcb[] = "xcb";
    if (!g_display.isEmpty()) {
        arguments.push_back(platform);
        arguments.push_back(xcb);
    }
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    int result = 0;
    {
        QGuiApplication application(count, arguments.data());
        result = RUN_ALL_TESTS();
    }
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(2000);
    }
    return result;
}
