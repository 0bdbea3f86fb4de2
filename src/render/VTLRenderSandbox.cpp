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
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <ucontext.h>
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
// writing descriptors the process already holds and their metadata, and links' targets.
const int kRenderAllowedCalls[] = {
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(preadv2),
    SCMP_SYS(close), SCMP_SYS(close_range), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(fstatfs), SCMP_SYS(readlink),
    SCMP_SYS(readlinkat), SCMP_SYS(getdents64), SCMP_SYS(getcwd), SCMP_SYS(fadvise64), SCMP_SYS(dup), SCMP_SYS(dup2),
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

// Calls that look at a path's metadata. Namespaces hide what the helper may not see; Landlock
// decides only what may be opened, so under it each of these is answered by opening the path for
// reading (which Landlock checks) and asking the descriptor.
const int kRenderPathMetadataCalls[] = {
    SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(newfstatat), SCMP_SYS(statfs), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
};

VTLRenderConfinementKind g_confinementKind = VTLRenderConfinementKind::None;

#if defined(__x86_64__)
// In the SIGSYS handler: raw calls only, each result as the kernel gives it (minus an error number).
long openToLookAt(long directory, const char* path, bool follow)
{
    const long fd = syscall(SYS_openat, directory, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    return fd < 0 ? -errno : fd;
}

long lookAtPath(long directory, const char* path, struct stat* into, bool follow)
{
    long fd = openToLookAt(directory, path, follow);
    // A link not followed: shown as a link when what it leads to may be opened.
    const bool link = fd == -ELOOP && !follow;
    if (link)
        fd = openToLookAt(directory, path, true);
    if (fd < 0)
        return fd;
    const long result = syscall(SYS_fstat, fd, into) < 0 ? -errno : 0;
    syscall(SYS_close, fd);
    if (result == 0 && link) {
        into->st_mode = S_IFLNK | 0777;
        into->st_size = 0;
    }
    return result;
}

long mayAccessPath(long directory, const char* path, long mode)
{
    struct stat info{};
    if (const long result = lookAtPath(directory, path, &info, true); result < 0)
        return result;
    // Nothing is opened for writing once the filter holds.
    if ((mode & W_OK) || ((mode & X_OK) && !(info.st_mode & 0111)))
        return -EACCES;
    return 0;
}

void answerPathMetadataCall(int, siginfo_t* info, void* context)
{
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const int savedErrno = errno;
    const long a0 = registers[REG_RDI], a1 = registers[REG_RSI], a2 = registers[REG_RDX], a3 = registers[REG_R10];
    const auto path = [](long argument) { return reinterpret_cast<const char*>(argument); };
    long result = -ENOSYS;
    switch (info->si_syscall) {
    case SYS_stat:
    case SYS_lstat:
        result = lookAtPath(AT_FDCWD, path(a0), reinterpret_cast<struct stat*>(a1), info->si_syscall == SYS_stat);
        break;
    case SYS_newfstatat:
        // The C library's fstat: an empty path with AT_EMPTY_PATH is the descriptor itself.
        if ((a3 & AT_EMPTY_PATH) && path(a1) && !path(a1)[0])
            result = syscall(SYS_fstat, a0, a2) < 0 ? -errno : 0;
        else
            result = lookAtPath(a0, path(a1), reinterpret_cast<struct stat*>(a2), !(a3 & AT_SYMLINK_NOFOLLOW));
        break;
    case SYS_statfs:
        if (const long fd = openToLookAt(AT_FDCWD, path(a0), true); fd < 0) {
            result = fd;
        } else {
            result = syscall(SYS_fstatfs, fd, a1) < 0 ? -errno : 0;
            syscall(SYS_close, fd);
        }
        break;
    case SYS_access:
        result = mayAccessPath(AT_FDCWD, path(a0), a1);
        break;
    case SYS_faccessat:
    case SYS_faccessat2:
        result = mayAccessPath(a0, path(a1), a2);
        break;
    default:
        result = -EPERM;
        break;
    }
    registers[REG_RAX] = result;
    errno = savedErrno;
}
#endif

}  // namespace

void VTLRenderNoteConfinementKind(VTLRenderConfinementKind kind)
{
    g_confinementKind = kind;
}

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
    bool lookingThroughOpens = false;
#if defined(__x86_64__)
    lookingThroughOpens = g_confinementKind == VTLRenderConfinementKind::Landlock;
    if (lookingThroughOpens) {
        struct sigaction answer{};
        answer.sa_sigaction = answerPathMetadataCall;
        answer.sa_flags = SA_SIGINFO;
        sigemptyset(&answer.sa_mask);
        if (sigaction(SIGSYS, &answer, nullptr) != 0)
            ++failures;
    }
#endif
    for (const int call : kRenderPathMetadataCalls)
        add(lookingThroughOpens ? SCMP_ACT_TRAP : SCMP_ACT_ALLOW, call, {});
    // statx has no answer from a descriptor's fstat worth making up: under Landlock the C library
    // and Qt fall back to the calls above.
    add(lookingThroughOpens ? SCMP_ACT_ERRNO(ENOSYS) : SCMP_ACT_ALLOW, SCMP_SYS(statx), {});

    // Files: opened for reading only (no write, create, truncate or append flag). Under Landlock
    // also never as a bare path (O_PATH), which Landlock does not check and fstat would answer.
    constexpr scmp_datum_t writingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    const scmp_datum_t writing = writingFlags | (lookingThroughOpens ? scmp_datum_t(O_PATH) : 0);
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
