// Main-thread dispatch. The main queue is the Qt event loop of the main thread: queued blocks run
// in the order they were queued, also inside nested event loops and modal dialogs.
#pragma once

#include <functional>

bool VTLThreadingIsMainThread();

// wait false: queues the block on the main queue. wait true: runs it at once on the main thread,
// else queues it and blocks the calling thread until the main thread has run it (a managed block
// gives back its share of the process-wide limit meanwhile). A null block is ignored.
void VTLThreadingDispatchBlockOnMainThread(std::function<void()> block, bool wait);

// Runs the block at once on the main thread, else queues it on the main queue.
void VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible(std::function<void()> block);
