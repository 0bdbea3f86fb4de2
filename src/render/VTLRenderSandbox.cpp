#include "render/VTLRenderSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

quint64 VTLRenderAddressSpaceInUse()
{
    // The first field of statm is the mapped size in pages.
    FILE* statm = fopen("/proc/self/statm", "re");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    const int read = fscanf(statm, "%llu", &pages);
    fclose(statm);
    return read == 1 ? quint64(pages) * quint64(sysconf(_SC_PAGESIZE)) : 0;
}

bool VTLRenderLimitMemoryGrowth(quint64 bytes, QString* error)
{
    const quint64 total = VTLRenderAddressSpaceInUse() + bytes;
    struct rlimit limit{rlim_t(total), rlim_t(total)};
    if (setrlimit(RLIMIT_AS, &limit) == 0)
        return true;
    if (error)
        *error = QStringLiteral("setrlimit: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
}

void VTLRenderDieWithParent()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

namespace {

struct RenderFilterContext
{
    scmp_filter_ctx context = nullptr;
    ~RenderFilterContext()
    {
        if (context)
            seccomp_release(context);
    }
};

}  // namespace

bool VTLRenderInstallSyscallFilter(QString* error)
{
    RenderFilterContext filter;
    filter.context = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter.context) {
        if (error)
            *error = QStringLiteral("seccomp_init failed");
        return false;
    }
    scmp_filter_ctx ctx = filter.context;
    const uint32_t refuse = SCMP_ACT_ERRNO(EACCES);
    int failures = 0;
    const auto add = [&](uint32_t action, int syscall, std::initializer_list<scmp_arg_cmp> args) {
        if (seccomp_rule_add_array(ctx, action, syscall, unsigned(args.size()), args.size() ? args.begin() : nullptr) != 0)
            ++failures;
    };

    // Network: only local sockets (the engine and its libraries may use them among themselves).
    add(refuse, SCMP_SYS(socket), {SCMP_A0(SCMP_CMP_NE, AF_UNIX)});
    add(refuse, SCMP_SYS(socketpair), {SCMP_A0(SCMP_CMP_NE, AF_UNIX)});

    // Files: reading only. Every flag that writes, creates or truncates is refused, each bit by
    // its own rule (rules of one call are alternatives).
    for (const scmp_datum_t flag : {scmp_datum_t(O_WRONLY), scmp_datum_t(O_RDWR), scmp_datum_t(O_CREAT), scmp_datum_t(O_TRUNC),
                                    scmp_datum_t(O_APPEND), scmp_datum_t(O_TMPFILE & ~O_DIRECTORY)}) {
        add(refuse, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag)});
        add(refuse, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag)});
    }
    // openat2 keeps its flags in a structure the filter cannot read; the C library falls back.
    add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), {});
    for (const int call : {SCMP_SYS(creat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(unlink),
                           SCMP_SYS(unlinkat), SCMP_SYS(rmdir), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
                           SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(truncate),
                           SCMP_SYS(chmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(lchown), SCMP_SYS(fchownat),
                           SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(utimensat), SCMP_SYS(futimesat), SCMP_SYS(setxattr),
                           SCMP_SYS(lsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr), SCMP_SYS(mount),
                           SCMP_SYS(name_to_handle_at), SCMP_SYS(open_by_handle_at)})
        add(refuse, call, {});

    // No other programs, no tracing of others, no way out of this filter.
    for (const int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev), SCMP_SYS(process_vm_readv)})
        add(refuse, call, {});

    if (failures) {
        if (error)
            *error = QStringLiteral("%1 seccomp rules could not be added").arg(failures);
        return false;
    }
    if (const int rc = seccomp_load(ctx); rc != 0) {
        if (error)
            *error = QStringLiteral("seccomp_load: %1").arg(QString::fromLocal8Bit(strerror(-rc)));
        return false;
    }
    return true;
}
