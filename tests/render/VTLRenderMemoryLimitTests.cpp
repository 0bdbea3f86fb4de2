// The rendering helper's memory limits, checked in a child process: memory past the limit cannot
// be had, memory below it can, and memory files neither be made nor grow past their bound.
#include "render/VTLRenderSandbox.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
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

TEST(VTLRenderSandbox, AMemoryFileCannotBeMadeNorHoldMorePagesThanTheBound)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // One made before the limits (as a library's at start-up), then filled.
        const int early = memfd_create("vtl-early", MFD_CLOEXEC);
        if (early < 0)
            _exit(100);
        signal(SIGXFSZ, SIG_IGN);
        if (!VTLRenderLimitMemoryGrowth(256ull * 1024 * 1024, nullptr) || !VTLRenderInstallSyscallFilter(nullptr))
            _exit(101);
        if (memfd_create("vtl-late", MFD_CLOEXEC) >= 0)
            _exit(1);
        static char block[1024 * 1024];
        qint64 total = 0;
        for (int i = 0; i < 512; ++i) {
            const ssize_t count = write(early, block, sizeof block);
            if (count <= 0)
                break;
            total += count;
        }
        struct stat info{};
        fstat(early, &info);
        _exit(total <= qint64(kVTLRenderFileSizeLimitBytes) && info.st_size <= qint64(kVTLRenderFileSizeLimitBytes) ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
