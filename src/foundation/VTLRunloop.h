// Blocks run by the main event loop: once just before it next waits for events (used to collate
// user-interface updates and to end the current event's work), or every time it wakes up.
// Both run in every event loop of the main thread, nested loops and modal dialogs included.
#pragma once

#include <functional>

// Order of the observer that runs the scheduled blocks among the main loop's observers (lower
// orders run first).
constexpr int kVTLRunloopScheduledBlocksObserverOrder = 1000;

// Runs the block once on the main thread just before the main loop next waits. Blocks run in the
// order they were scheduled; a block scheduled by one of them (or from a nested loop one of them
// runs) still runs before the loop waits. Callable from any thread; a null block is ignored.
void VTLRunloopScheduleBlockBeforeNextRunloopIteration(std::function<void()> block);

// Runs the block on the main thread every time the main loop wakes up, until
// VTLRunloopStopScheduledForeverBlocks() (which keeps the list; a later forever block starts the
// observer again with every listed block). A null block is ignored.
void VTLRunloopScheduleForeverBlockAtEachRunloopIteration(std::function<void()> block);
void VTLRunloopStopScheduledForeverBlocks();
