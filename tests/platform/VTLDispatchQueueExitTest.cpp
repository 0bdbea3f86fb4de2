// The shared queues while the process exits: work still running on a worker or the timer thread
// (a spinner's next frame, the last step of an import) asks for the main and the global queues
// after the static destructors have run, and must find them whole.
#include "platform/VTLDispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

TEST(VTLDispatchQueueExitTest, TheMainAndGlobalQueuesStayWholeForThreadsRunningWhileTheProcessExits)
{
    // Made before the child is forked, so that its exit runs whatever the process registered for them.
    ASSERT_TRUE(VTLDispatchQueue::main().isMain());
    ASSERT_EQ(VTLDispatchQueue::global(kVTLDispatchQueuePriorityLow).label(), QLatin1String("global.low"));
    EXPECT_EXIT(
        {
            // An exit that hangs (a sanitizer's report stuck behind the exit) fails, too.
            alarm(60);
            std::atomic<bool> running{false};
            std::thread([&running] {
                for (;;) {
                    const VTLDispatchQueue main = VTLDispatchQueue::main();
                    const VTLDispatchQueue global = VTLDispatchQueue::global(kVTLDispatchQueuePriorityLow);
                    if (!main.isMain() || main.label() != QLatin1String("main") || global.label() != QLatin1String("global.low")) {
                        std::fputs("a shared queue was destroyed\n", stderr);
                        std::_Exit(3);
                    }
                    running = true;
                }
            }).detach();
            while (!running)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
