/*
 * Turns exceptions into a report text for the system log and hands them to the crash reporter. Two
 * paths share the formatting and the handler constants: the installed terminate handler works on
 * the exception in flight, while VTLApplicationReportException() takes one from its caller and
 * returns. Installation saves the handler it replaces, and the terminate handler runs that one
 * last before aborting.
 */
#include "foundation/VTLUncaughtException.h"
#include "foundation/VTLCrashReporter.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLSystemOS.h"

#include <QCoreApplication>
#include <QThread>

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <execinfo.h>
#include <mutex>
#include <typeinfo>

namespace {

// A name that cannot be demangled is kept raw; "St13runtime_error" becomes "std::runtime_error".
QString demangle(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = status == 0 && text ? QString::fromUtf8(text) : QString::fromUtf8(name);
    std::free(text);
    return result;
}

const char* const kHandlerMethod = "_UncaughtExceptionHandler";
const char* const kHandlerFile = "VTLUncaughtException.cpp";
constexpr int kHandlerLine = 50;

std::terminate_handler& previousTerminateHandler()
{
    static std::terminate_handler handler = nullptr;
    return handler;
}

void terminateHandler()
{
    const VTLException exception = VTLExceptionFromCurrentException();
    // The process ends right after: the text is logged at once, and the report is kept on disk
    // by the capture so the next launch sends it.
    VTLSystemLog(VTLUncaughtExceptionReportText(exception));
    VTLSentryClient::sharedClient().captureException(exception, kHandlerMethod, kHandlerFile, kHandlerLine, true);
    if (std::terminate_handler previous = previousTerminateHandler())
        previous();
    // A terminate handler must not return, so this covers both a missing previous handler and one
    // that returns.
    std::abort();
}

} // namespace

QString VTLUncaughtExceptionReportText(const VTLException& exception)
{
    const QString userInfo = exception.userInfo.isEmpty() ? QStringLiteral("(null)") : VTLDescriptionOfValue(exception.userInfo);
    return QStringLiteral("Name: ") + exception.name + QStringLiteral(" \u2013 Reason: ") + exception.reason
           + QStringLiteral(" \u2013 OS: ") + VTLSystemOSVersionString() + QStringLiteral("\nUserInfo: ") + userInfo
           + QStringLiteral("\nBacktrace:\n") + VTLDescriptionOfValue(QVariant(exception.callStackSymbols));
}

QStringList VTLCallStackSymbols()
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    QStringList symbols;
    // The pointers and strings lie in one malloc block: the strings are copied first, then the
    // block is freed once. On failure the list stays empty.
    if (char** names = backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            symbols.append(QString::fromLocal8Bit(names[i]));
        std::free(names);
    }
    return symbols;
}

VTLException VTLExceptionFromCurrentException()
{
    VTLException result;
    result.name = QStringLiteral("std::terminate");
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            result.name = demangle(typeid(e).name());
            result.reason = QString::fromUtf8(e.what());
        } catch (...) {
            // Outside std::exception only the type is known: `throw 42` gives the name "int" and
            // an empty reason.
            const std::type_info* type = abi::__cxa_current_exception_type();
            result.name = type ? demangle(type->name()) : QStringLiteral("unknown exception");
        }
    } else {
        result.reason = QStringLiteral("terminate called without an active exception");
    }
    result.callStackSymbols = VTLCallStackSymbols();
    return result;
}

void VTLApplicationReportException(const VTLException& exception)
{
    // Built here so that the queued call owns its text and needs nothing of the caller's exception
    // later.
    const QString text = VTLUncaughtExceptionReportText(exception);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [text] { VTLSystemLog(text); }, Qt::QueuedConnection);
    else
        VTLSystemLog(text);
    VTLSentryClient::sharedClient().captureException(exception, kHandlerMethod, kHandlerFile, kHandlerLine, true);
}

void VTLInstallUncaughtExceptionHandler()
{
    static std::once_flag once;
    // A second set_terminate() would return terminateHandler itself as the previous handler, which
    // would then call itself without end.
    std::call_once(once, [] { previousTerminateHandler() = std::set_terminate(terminateHandler); });
}
