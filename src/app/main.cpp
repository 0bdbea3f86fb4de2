// The process entry: makes the application object and its delegate, hands the files given on the
// command line to a running instance when there is one, and otherwise runs the launch sequence.
//
// Usage: vantolo [--print-state] [file ...]. --print-state prints one line per launch event on
// standard output ("opened <path>", "opened-untitled <working copy>", "recent-not-opened <path>",
// "recovered <path>", "recovery-offered", "launch-finished"), for tests of the launch.
#include "app/VTLAppAssetWindow.h"
#include "app/VTLAppLocalPreview.h"
#include "app/VTLAppDelegate.h"
#include "app/VTLAppTags.h"
#include "app/VTLApplication.h"
#include "app/VTLMainWindow.h"
#include "app/VTLAppPanelWindows.h"
#include "app/VTLSingleInstance.h"

#include "foundation/VTLResources.h"
#include "service/VTLServiceAppServices.h"
#include "templates/VTLTemplatesAppServices.h"
#include "upload/VTLServerFavsPreferencesViewController.h"
#include "web/VTLWebEngineProcess.h"

#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_terminationPipe[2] = {-1, -1};

void noteTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a session ending, a terminal's Ctrl-C) end the run through the event loop,
// so that termination work and pending preference writes happen. Nothing is asked: unsaved
// changes stay in their working copies for the next start to offer.
void quitOnTerminationSignals(VTLAppDelegate* context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_terminationPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [context] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_terminationPipe[0], &byte, 1);
        context->terminateWithoutQuestions();
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    VTLApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantolo"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantolo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantolo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vantolo"));
    QGuiApplication::setWindowIcon(QIcon(VTLResourcePath(QStringLiteral("desktop/vantolo.svg"))));

    bool printsState = false;
    QStringList files;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--print-state"))
            printsState = true;
        else if (!argument.startsWith(QLatin1String("--")))
            files << argument;
    }

    VTLSingleInstance instance;
    if (instance.handOffOrListen(files)) {
        if (!instance.runningInstanceDoesNotAnswer())
            return 0;
        // A running instance that stays busy keeps its files and its socket: this start ends.
        const QString text = QObject::tr("Vantolo is already running but does not answer.");
        const QString info = QObject::tr("Wait until it responds and try again, or end it if it stays unresponsive.");
        std::fprintf(stderr, "%s %s\n", qPrintable(text), qPrintable(info));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Vantolo"), text, QMessageBox::Ok);
        box.setObjectName(QStringLiteral("instanceDoesNotAnswerMessage"));
        box.setInformativeText(info);
        box.exec();
        return 1;
    }

    VTLServiceRegisterAppServices();
    VTLUploadRegisterAppServices();  // the Servers pane, after the service folder's panes
    VTLTemplatesRegisterAppServices();
    VTLAppInstallTags();
    VTLAppInstallAssetWindow();
    VTLAppInstallPanelWindows();
    VTLAppInstallLocalPreview();
    VTLAppDelegate delegate;
    delegate.setPrintsState(printsState);
    QObject::connect(&instance, &VTLSingleInstance::filesReceived, &delegate, [&delegate](const QStringList& paths) {
        if (!paths.isEmpty()) {
            delegate.openFiles(paths);
            return;
        }
        // A start without files brings this instance forward, with a project when none is open.
        const QList<VTLMainWindow*> windows = delegate.projectWindows();
        if (windows.isEmpty()) {
            if (delegate.applicationShouldOpenUntitledFile())
                delegate.newProject();
            return;
        }
        VTLAppBringWindowForward(windows.first());
    });
    QObject::connect(&delegate, &VTLAppDelegate::quitAgreed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });

    quitOnTerminationSignals(&delegate);
    delegate.applicationWillFinishLaunching();
    if (!files.isEmpty())
        delegate.openFiles(files);
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
