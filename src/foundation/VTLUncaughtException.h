// The handler of uncaught exceptions: logs a report text and captures the exception through
// the crash reporter. Installed once per process at the end of the launch.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What is known of an exception: its name (type), reason, user info and call stack.
struct VTLException
{
    QString name;
    QString reason;
    QVariantMap userInfo;
    QStringList callStackSymbols;
};

// "Name: <name> – Reason: <reason> – OS: <version>\nUserInfo: <info>\nBacktrace:\n<frames>"
// (en dashes); a missing user info reads "(null)", the frames are listed one a line in
// parentheses.
QString VTLUncaughtExceptionReportText(const VTLException& exception);

// The current call stack, one symbolised frame a string, innermost first.
QStringList VTLCallStackSymbols();

// The exception being handled now (inside std::terminate or a catch block): its demangled type
// and what() text, with the current call stack.
VTLException VTLExceptionFromCurrentException();

// Runs the handler for an exception the application reports: the text goes to the system log
// on the main thread (queued) and the exception is captured, to be sent at once.
void VTLApplicationReportException(const VTLException& exception);

// Installs the handler for exceptions that nothing catches (std::terminate), once per process;
// there the text is logged at once and the report kept on disk, since the process ends.
void VTLInstallUncaughtExceptionHandler();
