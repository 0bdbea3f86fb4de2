#include "foundation/VTLRunloop.h"

#include "foundation/VTLThreading.h"
#include "platform/VTLRunLoopObserver.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct NextWaitBlocks
{
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    std::unique_ptr<VTLRunLoopObserver> observer;  // exists only while blocks wait
};

NextWaitBlocks& nextWaitBlocks()
{
    static NextWaitBlocks* state = new NextWaitBlocks;
    return *state;
}

// Takes the blocks one at a time, so that a nested loop run by one of them goes on with the
// following blocks in order, and blocks scheduled meanwhile still run before this wait.
void runNextWaitBlocks()
{
    NextWaitBlocks& state = nextWaitBlocks();
    for (;;) {
        std::function<void()> block;
        std::unique_ptr<VTLRunLoopObserver> finished;
        {
            std::lock_guard lock(state.mutex);
            if (state.blocks.empty()) {
                finished = std::move(state.observer);
            } else {
                block = std::move(state.blocks.front());
                state.blocks.pop_front();
            }
        }
        if (!block)
            return;  // `finished` goes away outside the lock
        block();
    }
}

struct ForeverBlocks
{
    std::mutex mutex;
    std::vector<std::function<void()>> blocks;
    std::unique_ptr<VTLRunLoopObserver> observer;
};

ForeverBlocks& foreverBlocks()
{
    static ForeverBlocks* state = new ForeverBlocks;
    return *state;
}

} // namespace

void VTLRunloopScheduleBlockBeforeNextRunloopIteration(std::function<void()> block)
{
    if (!block)
        return;
    NextWaitBlocks& state = nextWaitBlocks();
    {
        std::lock_guard lock(state.mutex);
        state.blocks.push_back(std::move(block));
        if (!state.observer) {
            state.observer = std::make_unique<VTLRunLoopObserver>(VTLRunLoopActivity::BeforeWaiting,
                                                                  kVTLRunloopScheduledBlocksObserverOrder,
                                                                  true, runNextWaitBlocks);
        }
    }
    // A main loop that already waits would not see the block before its next event.
    if (!VTLThreadingIsMainThread())
        VTLRunLoopObserver::wakeUpMainLoop();
}

void VTLRunloopScheduleForeverBlockAtEachRunloopIteration(std::function<void()> block)
{
    if (!block)
        return;
    ForeverBlocks& state = foreverBlocks();
    std::lock_guard lock(state.mutex);
    state.blocks.push_back(std::move(block));
    if (!state.observer) {
        state.observer = std::make_unique<VTLRunLoopObserver>(
            VTLRunLoopActivity::AfterWaking, kVTLRunloopScheduledBlocksObserverOrder, true, [] {
                std::vector<std::function<void()>> blocks;
                {
                    std::lock_guard lock(foreverBlocks().mutex);
                    blocks = foreverBlocks().blocks;
                }
                for (const auto& b : blocks)
                    b();
            });
    }
}

void VTLRunloopStopScheduledForeverBlocks()
{
    std::unique_ptr<VTLRunLoopObserver> observer;
    {
        std::lock_guard lock(foreverBlocks().mutex);
        observer = std::move(foreverBlocks().observer);
    }
}
