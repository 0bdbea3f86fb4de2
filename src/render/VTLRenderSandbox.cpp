#include "render/VTLRenderSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <sched.h>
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
    // Files in memory (a memory file made before the filter, the home tmpfs) count against neither
    // the address space nor the helper's resident size: their growth is bounded here, and a write
    // past it fails (or the process ends on SIGXFSZ) instead of holding the machine's memory.
    struct rlimit files{rlim_t(kVTLRenderFileSizeLimitBytes), rlim_t(kVTLRenderFileSizeLimitBytes)};
    if (setrlimit(RLIMIT_AS, &limit) == 0 && setrlimit(RLIMIT_FSIZE, &files) == 0)
        return true;
    if (error)
        *error = QStringLiteral("setrlimit: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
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

// Calls allowed whatever their arguments: memory, time, waiting, threads' bookkeeping, reading and
// writing descriptors the process already holds, and what reads file system metadata.
const int kRenderAllowedCalls[] = {
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(preadv2),
    SCMP_SYS(close), SCMP_SYS(close_range), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(newfstatat),
    SCMP_SYS(statx), SCMP_SYS(statfs), SCMP_SYS(fstatfs), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents64), SCMP_SYS(getcwd), SCMP_SYS(fadvise64), SCMP_SYS(dup), SCMP_SYS(dup2),
    SCMP_SYS(dup3), SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(eventfd2), SCMP_SYS(fcntl), SCMP_SYS(flock),
    SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(mincore),
    SCMP_SYS(mlock), SCMP_SYS(munlock), SCMP_SYS(membarrier),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(select), SCMP_SYS(pselect6), SCMP_SYS(epoll_create), SCMP_SYS(epoll_create1),
    SCMP_SYS(epoll_ctl), SCMP_SYS(epoll_wait), SCMP_SYS(epoll_pwait), SCMP_SYS(epoll_pwait2), SCMP_SYS(futex), SCMP_SYS(futex_waitv),
    SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq), SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getparam), SCMP_SYS(sched_getscheduler), SCMP_SYS(getpriority),
    SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
    SCMP_SYS(time), SCMP_SYS(timerfd_create), SCMP_SYS(timerfd_settime), SCMP_SYS(timerfd_gettime),
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigpending), SCMP_SYS(rt_sigtimedwait),
    SCMP_SYS(rt_sigsuspend), SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
    SCMP_SYS(getresuid), SCMP_SYS(getresgid), SCMP_SYS(getgroups), SCMP_SYS(getpgrp), SCMP_SYS(getpgid), SCMP_SYS(getsid),
    SCMP_SYS(getrusage), SCMP_SYS(getrlimit), SCMP_SYS(sysinfo), SCMP_SYS(uname), SCMP_SYS(getrandom), SCMP_SYS(umask),
    SCMP_SYS(recvmsg), SCMP_SYS(recvfrom), SCMP_SYS(sendmsg), SCMP_SYS(shutdown), SCMP_SYS(getsockname),
    SCMP_SYS(getsockopt), SCMP_SYS(setsockopt), SCMP_SYS(inotify_init1), SCMP_SYS(inotify_add_watch), SCMP_SYS(inotify_rm_watch),
};

}  // namespace

bool VTLRenderInstallSyscallFilter(QString* error)
{
    RenderFilterContext filter;
    // Anything not allowed below fails with EPERM: the engine copes with a refused call where it
    // would not with a killed process, and nothing refused does anything.
    filter.context = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter.context) {
        if (error)
            *error = QStringLiteral("seccomp_init failed");
        return false;
    }
    scmp_filter_ctx ctx = filter.context;
    int failures = 0;
    // On every thread (the engine's threads exist already).
    if (seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        ++failures;
    const auto add = [&](uint32_t action, int syscall, std::initializer_list<scmp_arg_cmp> args) {
        if (seccomp_rule_add_array(ctx, action, syscall, unsigned(args.size()), args.size() ? args.begin() : nullptr) != 0)
            ++failures;
    };
    for (const int call : kRenderAllowedCalls)
        add(SCMP_ACT_ALLOW, call, {});

    // Files: opened for reading only (no write, create, truncate or append flag).
    constexpr scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    add(SCMP_ACT_ALLOW, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)});
    add(SCMP_ACT_ALLOW, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)});
    // openat2 keeps its flags where the filter cannot read them: the C library falls back to openat.
    add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), {});
    // Threads, never processes: clone only with CLONE_THREAD; clone3 keeps its flags in memory the
    // filter cannot read, and the C library falls back to clone.
    add(SCMP_ACT_ALLOW, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | CLONE_VM, CLONE_THREAD | CLONE_VM)});
    add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {});
    // Signals to itself only.
    const scmp_datum_t self = scmp_datum_t(getpid());
    add(SCMP_ACT_ALLOW, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self)});
    add(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)});
    add(SCMP_ACT_ALLOW, SCMP_SYS(rt_sigqueueinfo), {SCMP_A0(SCMP_CMP_EQ, self)});
    add(SCMP_ACT_ALLOW, SCMP_SYS(rt_tgsigqueueinfo), {SCMP_A0(SCMP_CMP_EQ, self)});
    // Local stream pairs among its own threads; no socket of any family to anywhere. A datagram
    // pair could send to any local socket by its path, a stream ignores or refuses an address
    // given to sendmsg (whose address the filter cannot read); sendto takes none.
    add(SCMP_ACT_ALLOW, SCMP_SYS(socketpair),
        {SCMP_A0(SCMP_CMP_EQ, AF_UNIX), SCMP_A1(SCMP_CMP_MASKED_EQ, ~scmp_datum_t(SOCK_CLOEXEC | SOCK_NONBLOCK), SOCK_STREAM)});
    add(SCMP_ACT_ALLOW, SCMP_SYS(sendto), {SCMP_A4(SCMP_CMP_EQ, 0)});
    // Memory files (memfd_create) are refused: their pages count against no limit of the process.
    // Limits read, never raised; thread names; no other process control.
    add(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_GET_SECCOMP, PR_GET_NO_NEW_PRIVS})
        add(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(option))});
    // Descriptor queries the libraries make on their pipes (no terminal input injection).
    for (const unsigned long request : {FIONREAD, FIONBIO, FIOCLEX, FIONCLEX, TCGETS})
        add(SCMP_ACT_ALLOW, SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(request))});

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
