/*
 * Tells whether the caller is on the application's thread and hands violations to a replaceable
 * handler, guarded by a mutex because reports come from other threads.
 */
#include "model/VTLModelThreading.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

namespace {
std::mutex gHandlerMutex;
VTLModelThreadViolationHandler gHandler;
}

bool VTLModelIsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

VTLModelThreadViolationHandler VTLModelSetThreadViolationHandler(VTLModelThreadViolationHandler handler)
{
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    std::swap(gHandler, handler);
    return handler;
}

void VTLModelReportThreadViolation(const char* where)
{
    VTLModelThreadViolationHandler handler;
    {
        // The handler is copied under the lock and called after its release, so it may install
        // another handler without deadlocking.
        std::lock_guard<std::mutex> lock(gHandlerMutex);
        handler = gHandler;
    }
    if (handler) {
        handler(where);
        return;
    }
    qFatal("%s: a model object of an open document was changed off the main thread", where);
}
