/*
 * Hands a function to another thread and waits for it, either through a blocking call onto the
 * application's thread or with a local event loop that the finished worker stops.
 */
#include "upload/VTLUploadThreading.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <thread>

void VTLUploadRunOnMainThreadAndWait(const std::function<void()>& work)
{
    // A blocking queued call to the caller's own thread would deadlock.
    if (QThread::currentThread() == qApp->thread())
        work();
    else
        QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

void VTLUploadRunOnWorkerWhileTheMainLoopTurns(const std::function<void()>& work)
{
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    // The worker still uses `loop` after setting `done`, so it must end before `loop` is
    // destroyed.
    worker.join();
}
