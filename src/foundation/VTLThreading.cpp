#include "foundation/VTLThreading.h"

#include "platform/VTLDispatchQueue.h"

#include <QCoreApplication>
#include <QThread>

bool VTLThreadingIsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void VTLThreadingDispatchBlockOnMainThread(std::function<void()> block, bool wait)
{
    if (!block)
        return;
    if (!wait)
        VTLDispatchQueue::main().async(std::move(block));
    else
        VTLDispatchQueue::main().sync(std::move(block));
}

void VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible(std::function<void()> block)
{
    if (!block)
        return;
    if (VTLThreadingIsMainThread())
        block();
    else
        VTLDispatchQueue::main().async(std::move(block));
}
