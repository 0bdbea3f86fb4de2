// The rendering helper's address space limit, checked in a child process: memory past the limit
// cannot be had, memory below it can.
#include "render/VTLRenderSandbox.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

TEST(VTLRenderSandbox, MemoryPastTheLimitCannotBeHad)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!VTLRenderLimitMemoryGrowth(256ull * 1024 * 1024, nullptr))
            _exit(100);
        // Below the limit still works.
        void* small = malloc(size_t(64) * 1024 * 1024);
        if (!small)
            _exit(2);
        void* big = malloc(size_t(512) * 1024 * 1024);
        _exit(big == nullptr ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
