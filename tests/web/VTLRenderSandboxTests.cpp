// The rendering helper's operating-system confinement, checked in a child process that installs
// the same filter and limit: network sockets and every kind of file write are refused, reading
// and local sockets still work, and memory past the limit cannot be had.
#include "VTLWebTestSupport.h"
#include "render/VTLRenderSandbox.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `probe` in a forked child after the filter is installed; answers the child's exit code.
template<typename Probe>
int sandboxedChild(Probe probe)
{
    const pid_t pid = fork();
    if (pid == 0) {
        QString error;
        if (!VTLRenderInstallSyscallFilter(&error))
            _exit(100);
        _exit(probe());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace

TEST(VTLRenderSandbox, TheFilterRefusesNetworkSocketsAndFileWrites)
{
    QTemporaryDir folder;
    const QByteArray existing = QFile::encodeName(folder.filePath(QStringLiteral("existing")));
    ASSERT_TRUE(VTLTest::writeFile(QString::fromLocal8Bit(existing), "x"));
    const QByteArray fresh = QFile::encodeName(folder.filePath(QStringLiteral("fresh")));
    const struct
    {
        const char* name;
        std::function<bool()> refused;  // true when the call failed with EACCES (or ENOSYS)
    } calls[] = {
        {"IPv4 socket", [] { return socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EACCES; }},
        {"IPv6 socket", [] { return socket(AF_INET6, SOCK_DGRAM, 0) < 0 && errno == EACCES; }},
        {"packet socket", [] { return socket(AF_PACKET, SOCK_RAW, 0) < 0 && errno == EACCES; }},
        {"netlink socket", [] { return socket(AF_NETLINK, SOCK_RAW, 0) < 0 && errno == EACCES; }},
        {"create", [&] { return open(fresh.constData(), O_WRONLY | O_CREAT, 0600) < 0 && errno == EACCES; }},
        {"write existing", [&] { return open(existing.constData(), O_RDWR) < 0 && errno == EACCES; }},
        {"append", [&] { return openat(AT_FDCWD, existing.constData(), O_WRONLY | O_APPEND) < 0 && errno == EACCES; }},
        {"truncate", [&] { return truncate(existing.constData(), 0) < 0 && errno == EACCES; }},
        {"make folder", [&] { return mkdir(fresh.constData(), 0700) < 0 && errno == EACCES; }},
        {"remove", [&] { return unlink(existing.constData()) < 0 && errno == EACCES; }},
        {"rename", [&] { return rename(existing.constData(), fresh.constData()) < 0 && errno == EACCES; }},
        {"run a program", [] {
             char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
             return execv("/bin/true", argv) < 0 && errno == EACCES;
         }},
    };
    for (const auto& call : calls)
        EXPECT_EQ(sandboxedChild([&] { return call.refused() ? 0 : 1; }), 0) << call.name;
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(existing)));
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(fresh)));

    // What the helper needs still works: reading files, local sockets, its pipes.
    EXPECT_EQ(sandboxedChild([&] {
                  const int file = open(existing.constData(), O_RDONLY);
                  const int local = socket(AF_UNIX, SOCK_STREAM, 0);
                  int pipes[2];
                  return file >= 0 && local >= 0 && pipe(pipes) == 0 && write(pipes[1], "x", 1) == 1 ? 0 : 1;
              }),
              0);
}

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
