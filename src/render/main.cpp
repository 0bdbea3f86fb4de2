// vantolo-render: the helper that renders pages with foreign scripts for the editor
// (web/VTLWebForeignContentRenderer.h starts it; web/VTLWebForeignContentProtocol.h is its
// channel). It runs offscreen, confined by setrlimit and seccomp (render/VTLRenderSandbox.h).
#include "render/VTLRenderHelper.h"
#include "render/VTLRenderSandbox.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    VTLRenderDieWithParent();
    // Nothing the editor may have left open is written through: only the three standard streams stay.
    close_range(3, ~0u, 0);
    signal(SIGPIPE, SIG_IGN);
    // Answers go on the standard output the editor reads; anything a library prints there would
    // break the channel, so its descriptor is kept aside and standard output becomes standard error.
    const int answerFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answerFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;

    QString error;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantolo-render"));

    VTLRenderHelper helper(STDIN_FILENO, answerFd);
    helper.warmUp();
    if (!VTLRenderLimitMemoryGrowth(kVTLForeignContentMemoryLimitBytes, &error)) {
        fprintf(stderr, "vantolo-render: %s\n", qPrintable(error));
        return 3;
    }
    if (!VTLRenderInstallSyscallFilter(&error)) {
        fprintf(stderr, "vantolo-render: %s\n", qPrintable(error));
        return 3;
    }
    helper.start();
    return app.exec();
}
