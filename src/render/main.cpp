// vantolo-render: the helper that renders pages with foreign scripts for the editor
// (web/VTLWebForeignContentRenderer.h starts it; web/VTLWebForeignContentProtocol.h is its
// channel). It runs offscreen, confined by namespaces (or Landlock), setrlimit and an allow-list
// seccomp filter (render/VTLRenderSandbox.h).
//
// Usage: vantolo-render [--read <folder>]...  (folders its pages may read; HOME is its own
// writable folder for the engine's start-up caches)
#include "render/VTLRenderHelper.h"
#include "render/VTLRenderSandbox.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    // Nothing the editor may have left open is written through: only the three standard streams stay.
    close_range(3, ~0u, 0);
    signal(SIGPIPE, SIG_IGN);

    VTLRenderConfinement confinement;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--read") == 0)
            confinement.readableFolders << QFile::decodeName(argv[++i]);
    confinement.writableFolder = QFile::decodeName(qgetenv("HOME"));
    QString error;
    // Before anything starts a thread: namespaces are only made by a process of one thread.
    if (VTLRenderConfine(confinement, &error) == VTLRenderConfinementKind::None) {
        fprintf(stderr, "vantolo-render: not confined: %s\n", qPrintable(error));
        return 3;
    }
    // Answers go on the standard output the editor reads; anything a library prints there would
    // break the channel, so its descriptor is kept aside and standard output becomes standard error.
    const int answerFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answerFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;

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
