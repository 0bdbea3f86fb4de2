/*
 * Drops null blocks, then passes the others to the main queue or runs them in place.
 */
#include "foundation/VTLThreading.h"

#include "platform/VTLDispatchQueue.h"


bool VTLThreadingIsMainThread()
{
    return VTLDispatchQueue::isMainThread();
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
    // Run in place, the block overtakes blocks already queued; from another thread it waits behind
    // them.
    if (VTLThreadingIsMainThread())
        block();
    else
        VTLDispatchQueue::main().async(std::move(block));
}
