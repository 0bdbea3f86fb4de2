/*
 * Confines the calling process to a few readable paths and one writable folder, with no
 * capabilities left. VTLRenderConfine tries namespaces first and turns to Landlock when unshare
 * was refused or namespaces were not asked for. The namespace way forks: the original process
 * becomes a waiter that passes on the exit status, and the child goes on inside a new root. Both
 * ways take their readable paths from one list and end by dropping capabilities, since the mounts
 * need them until then. The kind reached is noted for the system call filter, which has to be
 * installed afterwards.
 */
#include "render/VTLRenderSandbox.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/securebits.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What every helper reads: the dynamic linker's and the libraries' folders, font configuration and
// caches, the time zone. Links among them (merged /usr) are made again as links.
const char* const kConfinedSystemPaths[] = {
    "/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d",
    "/etc/fonts", "/etc/localtime", "/var/cache/fontconfig",
};
const char* const kConfinedDevices[] = {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"};

// Landlock's numbers beyond what older headers name (the kernel says which it knows).
constexpr quint64 kLandlockFsAll[] = {
    (1ull << 13) - 1,   // ABI 1: execute .. make_sym
    (1ull << 14) - 1,   // ABI 2: refer
    (1ull << 15) - 1,   // ABI 3: truncate
    (1ull << 15) - 1,   // ABI 4
    (1ull << 16) - 1,   // ABI 5: ioctl on devices
};
constexpr quint64 kLandlockFsRead = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr quint64 kLandlockNetTcp = 3;             // bind and connect (ABI 4)
constexpr quint64 kLandlockScopeAll = 3;           // abstract local sockets and signals (ABI 6)

// The kernel's ruleset structure, spelled out so that older headers will do. The order of the
// fields is fixed by the kernel, and the size passed with it says how many of them count.
struct LandlockRulesetAttributes
{
    quint64 handledAccessFs;
    quint64 handledAccessNet;
    quint64 scoped;
};

// Answers false so that a caller can return it directly. The default `code` reads errno at the
// call, so nothing that may change errno should come between the failure and this call; failures
// that set no errno pass their own code.
bool confineFail(QString* error, const QString& what, int code = errno)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(code));
    return false;
}

// The id map files under /proc take their whole content in a single write, so a short write counts
// as failure and is not continued. The file must exist already.
bool writeWholeFile(const char* path, const QByteArray& bytes)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    close(fd);
    return written;
}

// Makes `path` (and the folders above it) inside `root`, as a folder or an empty file.
bool makeMountPoint(const QByteArray& root, const QByteArray& path, bool folder)
{
    QByteArray so = root;
    const QList<QByteArray> parts = path.split('/');
    // With root /r, path /etc/ld.so.cache and `folder` false, this makes the folders /r and /r/etc
    // as needed, then the empty file /r/etc/ld.so.cache. The empty part before the leading slash
    // is skipped.
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        so += '/' + parts[i];
        const bool last = i == parts.size() - 1;
        if (last && !folder) {
            const int fd = open(so.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            close(fd);
        } else if (mkdir(so.constData(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// A read-only bind of `source` at the same path under `root`. The mount's locked flags (those the
// original had) stay, or the remount is refused.
bool bindReadOnly(const QByteArray& root, const QByteArray& source, QString* error)
{
    // lstat, not stat: where /lib is a link to usr/lib it must be seen as a link, not as the
    // folder it leads to.
    struct stat info{};
    if (lstat(source.constData(), &info) != 0)
        return true;  // what this system does not have is not needed
    const QByteArray target = root + source;
    if (S_ISLNK(info.st_mode)) {
        char link[4096];
        const ssize_t length = readlink(source.constData(), link, sizeof link - 1);
        if (length <= 0)
            return true;
        link[length] = 0;
        // For /lib the slash is at 0, so the parent is an empty path and makeMountPoint has
        // nothing to make. The link's text is copied unchanged and resolves inside the new root
        // later.
        const int slash = source.lastIndexOf('/');
        if (!makeMountPoint(root, source.left(slash), true) || (symlink(link, target.constData()) != 0 && errno != EEXIST))
            return confineFail(error, QStringLiteral("link ") + QString::fromLocal8Bit(source));
        return true;
    }
    if (!makeMountPoint(root, source, S_ISDIR(info.st_mode)))
        return confineFail(error, QStringLiteral("mount point ") + QString::fromLocal8Bit(source));
    if (mount(source.constData(), target.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return confineFail(error, QStringLiteral("bind ") + QString::fromLocal8Bit(source));
    // A new bind ignores the read-only flag, so a second, remounting call sets it. For a source
    // mounted nodev and relatime, the flags become the four below plus MS_NODEV and MS_RELATIME.
    struct statvfs fs{};
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID;
    if (statvfs(target.constData(), &fs) == 0) {
        if (fs.f_flag & ST_NODEV)
            flags |= MS_NODEV;
        if (fs.f_flag & ST_NOEXEC)
            flags |= MS_NOEXEC;
        if (fs.f_flag & ST_NOATIME)
            flags |= MS_NOATIME;
        if (fs.f_flag & ST_NODIRATIME)
            flags |= MS_NODIRATIME;
        if (fs.f_flag & ST_RELATIME)
            flags |= MS_RELATIME;
    }
    if (mount(nullptr, target.constData(), nullptr, flags, nullptr) != 0)
        return confineFail(error, QStringLiteral("read-only ") + QString::fromLocal8Bit(source));
    return true;
}

QList<QByteArray> confinedReadablePaths(const VTLRenderConfinement& confinement)
{
    QList<QByteArray> paths;
    for (const char* path : kConfinedSystemPaths)
        paths << QByteArray(path);
    // The helper's own folder (its program, libraries built beside it).
    char program[4096];
    // For /opt/app/bin/helper this adds /opt/app/bin.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) {
        QByteArray exe(program, int(length));
        paths << exe.left(exe.lastIndexOf('/'));
    }
    for (const QString& folder : confinement.readableFolders) {
        // Links resolved: the bind is made at the folder's real place, where the engine's paths lead.
        char* real = realpath(QFile::encodeName(folder).constData(), nullptr);
        // A folder that does not exist gives null and is left out. "/" is left out too, since it
        // would open the whole file system to reading.
        if (real && strcmp(real, "/") != 0)
            paths << QByteArray(real);
        free(real);
    }
    return paths;
}

bool dropCapabilities(QString* error)
{
    // Locked: no way back to capabilities through uid 0 or a program's file capabilities.
    prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED
                                 | SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED);
    // Needs CAP_SETPCAP, so it comes before capset gives that up. EINVAL marks the first number
    // past the kernel's last capability; other errors, such as EPERM in an ordinary process, do
    // not stop the loop.
    for (int cap = 0; cap < 64; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL)
            break;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the 64 capability bits over two 32-bit halves, hence two elements;
    // capability 40 is bit 8 of the second. All zero clears the effective, permitted and
    // inheritable sets.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capset, &header, data) != 0)
        return confineFail(error, QStringLiteral("capset"));
    if (syscall(SYS_capget, &header, data) != 0 || data[0].effective || data[0].permitted || data[1].effective || data[1].permitted)
        return confineFail(error, QStringLiteral("capabilities remain"), EPERM);
    // With CAP_SYS_ADMIN gone, the kernel accepts a Landlock ruleset or a seccomp filter only from
    // a process that has set this.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return confineFail(error, QStringLiteral("no_new_privs"));
    return true;
}

// The waiter outside the PID namespace: waits for the helper and ends as it did, under a filter
// that lets it do nothing else.
[[noreturn]] void waitForConfinedHelper(pid_t helper, int alive)
{
    // Only the pipe that tells the helper its waiter lives stays open.
    if (alive > 0)
        close_range(0, unsigned(alive) - 1, 0);
    // With `alive` at 5, descriptors 0 to 4 and 6 upward are closed. The waiter's copies of the
    // helper's channels go with them, so they cannot hold a channel open after the helper has
    // ended.
    close_range(unsigned(alive) + 1, ~0u, 0);
    if (scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS)) {
        for (const int call : {SCMP_SYS(wait4), SCMP_SYS(waitid), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn),
                               SCMP_SYS(restart_syscall)})
            seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0);
        seccomp_load(ctx);
    }
    int status = 0;
    while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 is passed on as 3; death by SIGKILL, signal 9, becomes 137.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

bool buildMountNamespace(const VTLRenderConfinement& confinement, QString* error)
{
    const QByteArray base = QFile::encodeName(confinement.writableFolder);
    // Keeps the mounts made below from spreading out of this namespace and later outside mounts
    // from appearing in it; pivot_root also refuses shared mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return confineFail(error, QStringLiteral("private mounts"));
    // The sources are read before the new root covers the writable folder.
    const QList<QByteArray> readable = confinedReadablePaths(confinement);
    if (mount("tmpfs", base.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
        return confineFail(error, QStringLiteral("root tmpfs"));
    for (const QByteArray& path : readable)
        if (!bindReadOnly(base, path, error))
            return false;
    // Device nodes cannot be created in a user namespace, so the existing ones are bound over
    // empty files. The root's nodev flag belongs to its own mount and does not reach these.
    for (const char* device : kConfinedDevices) {
        if (!makeMountPoint(base, device, false) || mount(device, (base + device).constData(), nullptr, MS_BIND, nullptr) != 0)
            return confineFail(error, QStringLiteral("device ") + QLatin1String(device));
        mount(nullptr, (base + device).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_NOSUID | MS_NOEXEC, nullptr);
    }
    // A proc mount shows the PID namespace of the process that mounts it, so this has to run in
    // the forked child.
    if (!makeMountPoint(base, "/proc", true)
        || mount("proc", (base + "/proc").constData(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return confineFail(error, QStringLiteral("proc"));
    // The writable folder keeps its path in the new root: for /h/run the mount goes to
    // /h/run/h/run. It is a fresh tmpfs, so what the helper writes stays in memory and the real
    // folder is not touched.
    if (!makeMountPoint(base, base, true) || !makeMountPoint(base, "/tmp", true)
        || mount("tmpfs", (base + base).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64m,mode=0700") != 0)
        return confineFail(error, QStringLiteral("home tmpfs"));
    // Entering `base` first makes "." the new root. pivot_root with "." twice stacks the old root
    // on top of it, and the detach then takes the old one away.
    if (chdir(base.constData()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 || umount2(".", MNT_DETACH) != 0 || chdir("/") != 0)
        return confineFail(error, QStringLiteral("pivot_root"));
    // Comes after the last mount point is made, since none can be added to the root afterwards.
    // The writable folder is a mount of its own and stays writable.
    if (mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
        return confineFail(error, QStringLiteral("read-only root"));
    if (chdir(base.constData()) != 0)
        return confineFail(error, QStringLiteral("home"));
    return true;
}

// On success this returns in the forked child, as the original process never leaves the waiter.
// `refused` becomes true only when unshare itself is denied; later failures answer None with the
// namespaces already entered, and Landlock is not tried.
VTLRenderConfinementKind confineWithNamespaces(const VTLRenderConfinement& confinement, bool* refused, QString* error)
{
    // Read before unshare, because inside a new user namespace the ids show as the overflow id
    // until the maps are written. Id 1000 gives the line "1000 1000 1". Denying setgroups has to
    // come before the group map, or the kernel refuses that map to an unprivileged process.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Root gives up its supplementary groups while it still may.
    if (uid == 0 && setgroups(0, nullptr) != 0) {
        confineFail(error, QStringLiteral("setgroups"));
        return VTLRenderConfinementKind::None;
    }
    // A process with several threads gets EINVAL here, so the call belongs before threads start.
    // CLONE_NEWPID applies to later children only, which is why a fork follows.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS) != 0) {
        *refused = errno == EPERM || errno == EINVAL || errno == ENOSPC || errno == EUSERS;
        confineFail(error, QStringLiteral("unshare"));
        return VTLRenderConfinementKind::None;
    }
    // The same ids inside.
    if (!writeWholeFile("/proc/self/setgroups", "deny")
        || !writeWholeFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
        || !writeWholeFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")) {
        confineFail(error, QStringLiteral("id maps"));
        return VTLRenderConfinementKind::None;
    }
    // Nothing is ever written to this pipe: the waiter holds the write end, and its closing tells
    // the helper that the waiter has died.
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0) {
        confineFail(error, QStringLiteral("pipe"));
        return VTLRenderConfinementKind::None;
    }
    const pid_t helper = fork();
    if (helper < 0) {
        confineFail(error, QStringLiteral("fork"));
        return VTLRenderConfinementKind::None;
    }
    if (helper > 0)
        waitForConfinedHelper(helper, alive[1]);
    // The namespace's first process: it dies with the waiter, and the waiter may already be gone.
    close(alive[1]);
    // A fork clears the death signal set in VTLRenderConfine, so the child sets its own.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd waiter{alive[0], POLLIN, 0};
    // A hang-up seen here means the waiter died before the death signal was set. The parent's id
    // could not show this, as a parent outside the PID namespace reads as 0.
    if (poll(&waiter, 1, 0) != 0)
        _exit(3);
    close(alive[0]);
    if (!buildMountNamespace(confinement, error) || !dropCapabilities(error))
        return VTLRenderConfinementKind::None;
    return VTLRenderConfinementKind::Namespaces;
}

long landlockCall(long number, const void* a, size_t b, unsigned c)
{
    return syscall(number, a, b, c);
}

VTLRenderConfinementKind confineWithLandlock(const VTLRenderConfinement& confinement, QString* error)
{
    // With the version flag the call answers the ABI number instead of a descriptor, or -1 where
    // Landlock is missing or disabled.
    const long abi = landlockCall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        confineFail(error, QStringLiteral("landlock"));
        return VTLRenderConfinementKind::None;
    }
    // ABI 3 picks the third mask, no network or scope bits and a size of 8 bytes; ABI 7 picks the
    // fifth mask, both extra fields and 24 bytes. What is handled is denied unless a rule allows
    // it, and no network rule is added, so from ABI 4 on TCP bind and connect are refused.
    LandlockRulesetAttributes attributes{kLandlockFsAll[std::min<long>(abi, 5) - 1], abi >= 4 ? kLandlockNetTcp : 0,
                                         abi >= 6 ? kLandlockScopeAll : 0};
    const size_t size = abi >= 6 ? sizeof attributes : abi >= 4 ? 2 * sizeof(quint64) : sizeof(quint64);
    const int ruleset = int(landlockCall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0) {
        confineFail(error, QStringLiteral("landlock ruleset"));
        return VTLRenderConfinementKind::None;
    }
    // Adds one rule for a path and everything below it; a path that cannot be opened gets none.
    const auto allow = [&](const QByteArray& path, quint64 access) {
        const int fd = open(path.constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info{};
        fstat(fd, &info);
        // Rights on a file are those that apply to files.
        const quint64 fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | (1ull << 14);
        // The kernel rejects a rule with folder rights on a file, so kLandlockFsRead on
        // /etc/localtime loses its READ_DIR bit.
        landlock_path_beneath_attr rule{access & (S_ISDIR(info.st_mode) ? attributes.handledAccessFs : fileRights), fd};
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        close(fd);
    };
    for (const QByteArray& path : confinedReadablePaths(confinement))
        allow(path, kLandlockFsRead);
    allow("/proc/" + QByteArray::number(getpid()), kLandlockFsRead);
    for (const char* device : kConfinedDevices)
        allow(device, kLandlockFsRead);
    // Rules for the same file add up, so /dev/null can now be read and written.
    allow("/dev/null", LANDLOCK_ACCESS_FS_WRITE_FILE);
    // Here the real folder is written to, unlike the tmpfs of the namespace way. Without the
    // execute right, a file put there cannot be run.
    allow(QFile::encodeName(confinement.writableFolder), attributes.handledAccessFs & ~LANDLOCK_ACCESS_FS_EXECUTE);
    // dropCapabilities goes first because it sets no_new_privs, which the restricting call needs.
    const bool ok = dropCapabilities(error) && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    if (!ok && error && error->isEmpty())
        confineFail(error, QStringLiteral("landlock_restrict_self"));
    close(ruleset);
    return ok ? VTLRenderConfinementKind::Landlock : VTLRenderConfinementKind::None;
}

}  // namespace

// Judge the outcome by the returned kind, not by `error`: a refused unshare leaves its text there
// even when Landlock then succeeds.
VTLRenderConfinementKind VTLRenderConfine(const VTLRenderConfinement& confinement, QString* error)
{
    // Dies with the editor from here on (the namespace's process sets its own).
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Had the parent died before the prctl, no signal would ever come; a changed parent id reveals
    // that.
    if (getppid() != parent)
        _exit(3);
    struct stat home{};
    if (confinement.writableFolder.isEmpty() || stat(QFile::encodeName(confinement.writableFolder).constData(), &home) != 0
        || !S_ISDIR(home.st_mode)) {
        confineFail(error, QStringLiteral("no writable folder"), ENOENT);
        return VTLRenderConfinementKind::None;
    }
    VTLRenderConfinementKind kind = VTLRenderConfinementKind::None;
    bool refused = !confinement.tryNamespaces;
    if (confinement.tryNamespaces)
        kind = confineWithNamespaces(confinement, &refused, error);
    if (kind == VTLRenderConfinementKind::None && refused)
        kind = confineWithLandlock(confinement, error);
    // Stops core dumps and tracing by the user's other processes. It waits until here because a
    // process that is not dumpable has its /proc files owned by root, which would get in the way
    // of writing the id maps.
    if (kind != VTLRenderConfinementKind::None)
        prctl(PR_SET_DUMPABLE, 0);
    // VTLRenderInstallSyscallFilter reads this kind to decide whether path metadata calls are
    // trapped, so it has to be noted first.
    VTLRenderNoteConfinementKind(kind);
    return kind;
}
