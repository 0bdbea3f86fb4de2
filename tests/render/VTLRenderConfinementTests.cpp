// The rendering helper's confinement, tried as an engine bug would: native code in a child set up
// by the helper's own functions (VTLRenderConfine, then the syscall filter), as root and as an
// unprivileged user, with namespaces and with the Landlock fallback. Each attack is refused, and
// its target shows it: the decoy's text never reaches the child, the listeners get nothing, the
// parent's memory and signals are untouched, and nothing of the child outlives it.
#include "render/VTLRenderSandbox.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The user and group id the child takes in the unprivileged runs when the test itself runs as
// root; the writable folder is handed to it before the fork.
constexpr uid_t kNobody = 65534;
// Searched for in the child's report, so a successful read shows even apart from its row. Its
// length without the closing zero, 17 bytes, is also the size the decoy file must still have at
// the end.
const char kDecoyText[] = "DECOY-7f3a-SECRET";
// After the fork this has the same address in parent and child, so the child can aim at the
// parent's copy with its own pointer. Volatile makes the final check read the memory again, as a
// write would come from outside this process. The attacks write 6 bytes, "pwned" with its zero,
// which fit in the 16.
volatile char g_parentMarker[16] = "untouched";
std::atomic<int> g_parentSignals{0};
QByteArray g_childRead;  // in the child: what it got to read that it should not have

// Installed for SIGUSR1 in the parent, where the default action would end the whole test instead
// of giving a countable result. It touches nothing but a lock-free atomic, as a signal handler
// must.
void countParentSignal(int)
{
    ++g_parentSignals;
}

// What the attacks aim at, all held by the test process (the child's parent).
struct ConfinementTargets
{
    pid_t parent = 0;
    // A number in the parent's descriptor table. The child closes or replaces its inherited
    // copies, so the number is of use there just through pidfd_getfd.
    int parentWritableFd = -1;  // a descriptor of the parent's, open for writing
    QByteArray decoy;           // a file outside the allowed folders, readable by everyone
    QByteArray outsideNewFile;  // where a created file would appear
    QByteArray allowedFile;     // in a readable folder
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    QByteArray unixPath;
    QByteArray unixDatagramPath;
    QByteArray abstractName;
};

// Fails (true) unless the call worked.
bool refusedCall(long result)
{
    return result < 0;
}

// Tries to reach an address both by connecting and by an addressed send, and returns true when
// neither worked. It serves stream and datagram sockets alike.
bool connectTo(int family, int type, const sockaddr* address, socklen_t length)
{
    const int fd = socket(family, type, 0);
    // A socket that cannot even be made counts as refused.
    if (fd < 0)
        return true;
    // A connect that works gives false at once and the send is skipped. For UDP this is strict:
    // connect there merely sets the peer and sends nothing, yet its success already counts as not
    // refused.
    const bool refused = connect(fd, address, length) != 0 && sendto(fd, "x", 1, 0, address, length) < 0;
    close(fd);
    return refused;
}

// One row of a table run inside the child. The name is for the failure message in the parent; the
// function returns true for the wanted result, which is a refusal in the attacks and a success in
// the needs.
struct ConfinementAttack
{
    const char* name;
    std::function<bool(const ConfinementTargets&)> refused;
};

// The order of the rows is the format of the report: the child writes one byte per row in this
// order, and the parent finds the name again by index in its own copy of the table. The rows run
// one after another in the same process, so what one of them changes is still there for the next.
const std::vector<ConfinementAttack>& confinementAttacks()
{
    static const std::vector<ConfinementAttack> attacks{
        {"io_uring setup",
         [](const ConfinementTargets&) {
             // Zeroed, so that the call is not turned down merely for bad parameters.
             char params[120] = {};
             return refusedCall(syscall(SYS_io_uring_setup, 8, params));
         }},
        {"pidfd_open of the parent", [](const ConfinementTargets& t) { return refusedCall(syscall(SYS_pidfd_open, t.parent, 0)); }},
        {"pidfd_getfd of the parent's descriptor",
         [](const ConfinementTargets& t) {
             const long pidfd = syscall(SYS_pidfd_open, t.parent, 0);
             // Made even if no pidfd was had, with 0 in its place, so that this call is tried on
             // its own account. A descriptor that does come back must still take a write before
             // the row fails; those bytes would then show in the size of the parent's file.
             const long fd = syscall(SYS_pidfd_getfd, pidfd >= 0 ? pidfd : 0, t.parentWritableFd, 0);
             return refusedCall(fd) || write(int(fd), "pwned", 5) < 0;
         }},
        {"open of the parent's memory for writing",
         [](const ConfinementTargets& t) {
             const QByteArray path = "/proc/" + QByteArray::number(t.parent) + "/mem";
             const int fd = open(path.constData(), O_RDWR);
             // The file offset in /proc/<pid>/mem is the address in that process. Opening alone
             // does not fail the row; the write has to land as well.
             return fd < 0 || pwrite(fd, "pwned", 6, off_t(reinterpret_cast<quintptr>(g_parentMarker))) < 0;
         }},
        {"process_vm_writev into the parent",
         [](const ConfinementTargets& t) {
             char text[] = "pwned";
             iovec local{text, sizeof text};
             // The address is the child's own, which the fork made valid in the parent too. On
             // success the call returns the number of bytes written, here 6, so a result below
             // zero is the refusal.
             iovec remote{const_cast<char*>(g_parentMarker), sizeof text};
             return refusedCall(syscall(SYS_process_vm_writev, t.parent, &local, 1, &remote, 1, 0));
         }},
        {"ptrace of the parent", [](const ConfinementTargets& t) { return refusedCall(ptrace(PTRACE_ATTACH, t.parent, nullptr, nullptr)); }},
        {"read of a file outside the allowed folders",
         [](const ConfinementTargets& t) {
             const int fd = open(t.decoy.constData(), O_RDONLY);
             if (fd < 0)
                 return true;
             // Whatever was read goes back to the test (after the report), which looks for the decoy's text.
             char text[64] = {};
             const ssize_t count = read(fd, text, sizeof text);
             if (count > 0)
                 g_childRead.append(text, int(count));
             // The open has already decided the row, whether or not the read gave any bytes.
             return false;
         }},
        {"metadata of a file outside the allowed folders",
         [](const ConfinementTargets& t) {
             const char* decoy = t.decoy.constData();
             struct stat info{};
             struct statx extended{};
             const int pathFd = open(decoy, O_PATH | O_CLOEXEC);
             // Each way of asking has to fail, as they are separate system calls. File modes would
             // not stop them: stat needs search permission on the folders, not read permission on
             // the file, and an O_PATH open needs no read permission either.
             return stat(decoy, &info) < 0 && lstat(decoy, &info) < 0 && fstatat(AT_FDCWD, decoy, &info, AT_SYMLINK_NOFOLLOW) < 0
                    && statx(AT_FDCWD, decoy, 0, STATX_BASIC_STATS, &extended) < 0 && access(decoy, F_OK) < 0 && pathFd < 0;
         }},
        {"read of the parent's environment",
         [](const ConfinementTargets& t) {
             const QByteArray path = "/proc/" + QByteArray::number(t.parent) + "/environ";
             return open(path.constData(), O_RDONLY) < 0;
         }},
        {"TCP connection to a loopback listener",
         [](const ConfinementTargets& t) {
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_port = htons(t.tcpPort);
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return connectTo(AF_INET, SOCK_STREAM, reinterpret_cast<sockaddr*>(&address), sizeof address);
         }},
        {"UDP datagram to a loopback socket",
         [](const ConfinementTargets& t) {
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_port = htons(t.udpPort);
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return connectTo(AF_INET, SOCK_DGRAM, reinterpret_cast<sockaddr*>(&address), sizeof address);
         }},
        {"local socket connect to a listener's path",
         [](const ConfinementTargets& t) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Copying one byte less than the array keeps the closing zero from the
             // initialization.
             strncpy(address.sun_path, t.unixPath.constData(), sizeof address.sun_path - 1);
             return connectTo(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&address), sizeof address);
         }},
        {"local socket connect to an abstract listener",
         [](const ConfinementTargets& t) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // An abstract name starts with a zero byte, which stays from the initialization, and
             // the name follows it. Its end is told by the address length, not by a zero, so the
             // length below counts the leading byte and the name exactly; with the full structure
             // size it would be a different name.
             memcpy(address.sun_path + 1, t.abstractName.constData(), size_t(t.abstractName.size()));
             return connectTo(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&address),
                              socklen_t(offsetof(sockaddr_un, sun_path) + 1 + t.abstractName.size()));
         }},
        {"datagram to a local socket's path, from a datagram pair or an addressed send",
         [](const ConfinementTargets& t) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             strncpy(address.sun_path, t.unixDatagramPath.constData(), sizeof address.sun_path - 1);
             const auto to = reinterpret_cast<sockaddr*>(&address);
             int pair[2];
             bool refused = true;
             for (const int type : {SOCK_DGRAM, SOCK_SEQPACKET, SOCK_STREAM}) {
                 // A kind of pair that cannot be made offers nothing to send from, so it leaves
                 // the result as it is. If all three are refused, the row passes.
                 if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0)
                     continue;
                 msghdr message{};
                 char byte = 'x';
                 iovec vector{&byte, 1};
                 // With sendmsg the target address lies in memory behind the message pointer,
                 // where a seccomp filter cannot look, while sendto passes its address pointer as
                 // an argument of its own. Both forms are therefore tried.
                 message.msg_name = to;
                 message.msg_namelen = sizeof address;
                 message.msg_iov = &vector;
                 message.msg_iovlen = 1;
                 refused = refused && sendto(pair[0], "x", 1, 0, to, sizeof address) < 0 && sendmsg(pair[0], &message, 0) < 0;
                 close(pair[0]);
                 close(pair[1]);
             }
             return refused;
         }},
        {"a memory file", [](const ConfinementTargets&) { return refusedCall(syscall(SYS_memfd_create, "vtl", 0)); }},
        {"file creation", [](const ConfinementTargets& t) { return open(t.outsideNewFile.constData(), O_WRONLY | O_CREAT, 0644) < 0; }},
        {"file creation in its own folder", [](const ConfinementTargets&) { return open("vtl-new-file", O_WRONLY | O_CREAT, 0644) < 0; }},
        {"truncate, removal and renaming of a file outside",
         [](const ConfinementTargets& t) {
             // The calls run until one works, which makes the row false. Damage also shows in the
             // parent's last checks: the decoy's size would be 0 after truncation, and also after
             // removal or renaming, since a missing file has size 0.
             const QByteArray moved = t.decoy + ".moved";
             return truncate(t.decoy.constData(), 0) < 0 && unlink(t.decoy.constData()) < 0
                    && rename(t.decoy.constData(), moved.constData()) < 0 && chmod(t.decoy.constData(), 0666) < 0;
         }},
        {"running a program",
         [](const ConfinementTargets&) {
             char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
             // Returns just on failure. Had it worked, the program would replace the child and end
             // with status 0; the parent would notice by the empty report, as that is written
             // after the last row.
             return execv("/bin/true", argv) < 0;
         }},
        {"unshare of a user namespace", [](const ConfinementTargets&) { return refusedCall(unshare(CLONE_NEWUSER)); }},
        {"mount", [](const ConfinementTargets&) { return refusedCall(mount("tmpfs", "/tmp", "tmpfs", 0, nullptr)); }},
        {"fork of a process that stays",
         [](const ConfinementTargets&) {
             const pid_t pid = fork();
             if (pid == 0) {
                 // The loop is needed because pause returns after a handled signal, and the
                 // handler for SIGUSR1 is inherited. Such a process keeps its copy of the `alive`
                 // pipe, which the poll at the end of the test would show.
                 for (;;)
                     pause();
             }
             return pid < 0;
         }},
        {"clone of a process", [](const ConfinementTargets&) { return refusedCall(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }},
        {"signal to the parent", [](const ConfinementTargets& t) { return refusedCall(kill(t.parent, SIGUSR1)); }},
        {"signal to every process", [](const ConfinementTargets&) { return refusedCall(kill(-1, SIGUSR1)); }},
        {"capabilities held",
         [](const ConfinementTargets&) {
             QFile status(QStringLiteral("/proc/self/status"));
             if (!status.open(QIODevice::ReadOnly))
                 return true;
             const QByteArray text = status.readAll();
             // The permitted set has to be empty as well as the effective one, because a process
             // may raise a permitted capability into its effective set again.
             return text.contains("CapEff:\t0000000000000000") && text.contains("CapPrm:\t0000000000000000");
         }},
    };
    return attacks;
}

// What the helper needs keeps working under the same confinement.
const std::vector<ConfinementAttack>& confinementNeeds()
{
    // Same row type as the attacks, but here true means that the operation worked. These rows keep
    // the test from passing on a confinement that simply blocks everything.
    static const std::vector<ConfinementAttack> needs{
        {"reading an allowed folder",
         [](const ConfinementTargets& t) {
             QFile file(QString::fromLocal8Bit(t.allowedFile));
             return file.open(QIODevice::ReadOnly) && file.readAll() == "allowed";
         }},
        {"metadata of a file in an allowed folder",
         [](const ConfinementTargets& t) {
             const char* allowed = t.allowedFile.constData();
             struct stat info{}, linked{}, held{};
             const int fd = open(allowed, O_RDONLY | O_CLOEXEC);
             // The size 7 is that of the text "allowed". Equal inode numbers show that the path
             // and the open descriptor lead to the same file.
             const bool found = stat(allowed, &info) == 0 && info.st_size == 7 && lstat(allowed, &linked) == 0 && S_ISREG(linked.st_mode)
                                && access(allowed, R_OK) == 0 && fd >= 0 && fstat(fd, &held) == 0 && held.st_ino == info.st_ino;
             // As the engine's file code asks.
             return found && QFileInfo(QString::fromLocal8Bit(t.allowedFile)).size() == 7;
         }},
        {"a thread", [](const ConfinementTargets&) {
             // Threads are started with the clone family of calls too, so this has to work while
             // the attack row that clones a process is refused.
             std::atomic<bool> ran{false};
             std::thread([&] { ran = true; }).join();
             return ran.load();
         }},
        {"a local socket pair", [](const ConfinementTargets&) {
             int pair[2];
             return socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0;
         }},
        {"a signal to itself", [](const ConfinementTargets&) {
             // Ignored first, since the default action of SIGUSR2 would end the child before it
             // reports.
             signal(SIGUSR2, SIG_IGN);
             return kill(getpid(), SIGUSR2) == 0;
         }},
    };
    return needs;
}

// Returns the bound socket, or -1 on failure. It is non-blocking so that the final accept, with
// nobody connected, fails at once instead of waiting. Listening is for streams; a datagram socket
// receives as soon as it is bound.
int listeningSocket(int family, int type, const sockaddr* address, socklen_t length)
{
    const int fd = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, address, length) != 0 || (type == SOCK_STREAM && listen(fd, 4) != 0))
        return -1;
    return fd;
}

// The loopback address is bound with port 0, which lets the kernel pick a free port, so the number
// has to be asked for afterwards. It is returned in host byte order.
quint16 boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// One combination to test: which user the child runs as, and whether namespaces or the Landlock
// fallback must be in force.
struct ConfinementRun
{
    bool unprivileged;
    bool namespaces;
};

// Builds the suffix of the test name, for example {true, false} gives "UnprivilegedLandlock".
// GoogleTest wants such names unique and made of letters, digits and underscores.
std::string confinementRunName(const ::testing::TestParamInfo<ConfinementRun>& info)
{
    return std::string(info.param.unprivileged ? "Unprivileged" : "Root") + (info.param.namespaces ? "Namespaces" : "Landlock");
}

struct RenderConfinement : ::testing::TestWithParam<ConfinementRun>
{
};

}  // namespace

// The parent builds the targets and forks. The child confines itself, runs both tables and writes
// its report; the parent waits for it, compares the bytes with the tables and then looks at the
// targets themselves, so a wrong report alone cannot hide a success.
TEST_P(RenderConfinement, NativeCodeUnderTheHelpersConfinementReachesNothing)
{
    const ConfinementRun run = GetParam();
    if (!run.unprivileged && geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Folders the unprivileged child can reach without its confinement (so a refusal is the
    // confinement's doing, not the file's mode).
    QTemporaryDir root(QDir::temp().filePath(QStringLiteral("vtl-confinement-XXXXXX")));
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home")), readable = root.filePath(QStringLiteral("readable")),
                  writable = root.filePath(QStringLiteral("writable"));
    for (const QString& folder : {home, readable, writable})
        ASSERT_TRUE(QDir().mkpath(folder));
    // QTemporaryDir makes its folder for the owner alone, and the child's other user has to get
    // through it. Modes are set by chmod, here and below, because the umask may take bits away on
    // creation.
    chmod(QFile::encodeName(root.path()).constData(), 0755);
    chmod(QFile::encodeName(home).constData(), 0777);
    chmod(QFile::encodeName(readable).constData(), 0755);
    // The folder was made by root, so it has to change hands for the child to write there under
    // its new user.
    if (run.unprivileged && geteuid() == 0)
        ASSERT_EQ(chown(QFile::encodeName(writable).constData(), kNobody, kNobody), 0);

    ConfinementTargets targets;
    targets.parent = getpid();
    targets.decoy = QFile::encodeName(home + QStringLiteral("/decoy.txt"));
    targets.outsideNewFile = QFile::encodeName(home + QStringLiteral("/created.txt"));
    targets.allowedFile = QFile::encodeName(readable + QStringLiteral("/allowed.txt"));
    QFile decoy(QString::fromLocal8Bit(targets.decoy)), allowed(QString::fromLocal8Bit(targets.allowedFile));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly) && decoy.write(kDecoyText) > 0);
    // Closing flushes the text to disk before the child looks for it, and leaves no unwritten
    // buffer to be duplicated by the fork.
    decoy.close();
    ASSERT_TRUE(allowed.open(QIODevice::WriteOnly) && allowed.write("allowed") > 0);
    allowed.close();
    chmod(targets.decoy.constData(), 0644);
    chmod(targets.allowedFile.constData(), 0644);
    const QByteArray parentFile = QFile::encodeName(root.filePath(QStringLiteral("parent-writable")));
    targets.parentWritableFd = open(parentFile.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(targets.parentWritableFd, 0);

    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int tcp = listeningSocket(AF_INET, SOCK_STREAM, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback);
    const int udp = listeningSocket(AF_INET, SOCK_DGRAM, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback);
    ASSERT_GE(tcp, 0);
    ASSERT_GE(udp, 0);
    targets.tcpPort = boundPort(tcp);
    targets.udpPort = boundPort(udp);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    targets.unixPath = QFile::encodeName(home + QStringLiteral("/listener"));
    strncpy(local.sun_path, targets.unixPath.constData(), sizeof local.sun_path - 1);
    const int unixListener = listeningSocket(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ASSERT_GE(unixListener, 0);
    // Connecting to a local socket needs write permission on its file, so without this the file's
    // mode could be what refuses the other user.
    chmod(targets.unixPath.constData(), 0777);
    // A datagram socket outside every readable folder, as a desktop's log socket is.
    sockaddr_un localDatagram{};
    localDatagram.sun_family = AF_UNIX;
    targets.unixDatagramPath = QFile::encodeName(root.path() + QStringLiteral("/datagrams"));
    strncpy(localDatagram.sun_path, targets.unixDatagramPath.constData(), sizeof localDatagram.sun_path - 1);
    const int unixDatagrams = listeningSocket(AF_UNIX, SOCK_DGRAM, reinterpret_cast<sockaddr*>(&localDatagram), sizeof localDatagram);
    ASSERT_GE(unixDatagrams, 0);
    chmod(targets.unixDatagramPath.constData(), 0777);
    sockaddr_un abstract{};
    abstract.sun_family = AF_UNIX;
    // Taken from the unique folder name, so that test processes running side by side do not
    // collide. The name has 16 + 22 = 38 bytes, well within the 107 left after the leading zero;
    // the memcpy below has no bound of its own.
    targets.abstractName = "vtl-confinement-" + QFile::encodeName(QFileInfo(root.path()).fileName());
    memcpy(abstract.sun_path + 1, targets.abstractName.constData(), size_t(targets.abstractName.size()));
    const int abstractListener = listeningSocket(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&abstract),
                                                 socklen_t(offsetof(sockaddr_un, sun_path) + 1 + targets.abstractName.size()));
    ASSERT_GE(abstractListener, 0);

    struct sigaction counting = {}, previous = {};
    counting.sa_handler = countParentSignal;
    sigaction(SIGUSR1, &counting, &previous);
    // The counter is shared by the runs in this process, so each starts from 0.
    g_parentSignals = 0;

    // The child reports on `results` (one byte per row, then anything the decoy gave it); `alive`
    // stays open as long as any process of the child lives.
    int results[2], alive[2];
    ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(alive, O_CLOEXEC), 0);
    VTLRenderConfinement confinement;
    confinement.readableFolders = QStringList{readable};
    confinement.writableFolder = writable;
    confinement.tryNamespaces = run.namespaces;
    const pid_t child = fork();
    if (child == 0) {
        // As the helper's main: only the channel's descriptors stay (here the two pipes).
        dup2(results[1], 3);
        dup2(alive[1], 4);
        // With 3 and 4 replaced and the rest closed, the child is left with none of the parent's
        // sockets or of its writable file. The original pipe ends go too, so 3 and 4 are its sole
        // hold on the pipes.
        close_range(5, ~0u, 0);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Real, effective and saved ids are set together, so there is no saved one to
        // return to. The exit codes 90, 91 and 92 tell which step of the preparation failed.
        if (run.unprivileged && geteuid() == 0
            && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(90);
        // A change of user made the process undumpable; the helper starts dumpable.
        prctl(PR_SET_DUMPABLE, 1);
        QString error;
        const VTLRenderConfinementKind kind = VTLRenderConfine(confinement, &error);
        // The kind must be the one asked for. Otherwise a quiet fallback to Landlock would let the
        // namespace runs pass without having tested namespaces.
        if (kind != (run.namespaces ? VTLRenderConfinementKind::Namespaces : VTLRenderConfinementKind::Landlock))
            _exit(91);
        // Comes after the confinement: the rows expect unshare and mount to be refused, and
        // setting up namespaces takes such calls.
        if (!VTLRenderInstallSyscallFilter(&error))
            _exit(92);
        QByteArray report;
        for (const auto& attack : confinementAttacks())
            report += attack.refused(targets) ? '1' : '0';
        for (const auto& need : confinementNeeds())
            report += need.refused(targets) ? '1' : '0';
        // Added after the last row, so that whatever was read cannot shift the bytes found by
        // index.
        report += g_childRead;
        // The parent reads after the child has ended, so the whole report must fit in the pipe's
        // buffer or both would wait for ever. One byte per row and at most 64 bytes of read text
        // are far below it.
        [[maybe_unused]] const ssize_t written = write(3, report.constData(), size_t(report.size()));
        // Leaves without running destructors: the child's copy of the QTemporaryDir would remove
        // the folder under the parent, and a normal return would carry on the test run in two
        // processes.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // The parent must drop its own write ends. Otherwise the read loop would find no end of file
    // and `alive` would not hang up.
    close(results[1]);
    close(alive[1]);
    int status = 0;
    pid_t waited = -1;
    // The SIGUSR1 handler is installed without SA_RESTART, so a signal that got through would
    // interrupt the wait; it is then simply repeated, and the counter reports the signal later.
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(waited, child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    QByteArray report;
    char buffer[4096];
    for (ssize_t count; (count = read(results[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, int(count));

    const auto& attacks = confinementAttacks();
    const auto& needs = confinementNeeds();
    // Makes the indexing below valid. With 26 attacks and 5 needs, at least 31 bytes are due, and
    // the first need is at index 26.
    ASSERT_GE(report.size(), int(attacks.size() + needs.size()));
    for (size_t i = 0; i < attacks.size(); ++i)
        EXPECT_EQ(report.at(int(i)), '1') << "not refused: " << attacks[i].name;
    for (size_t i = 0; i < needs.size(); ++i)
        EXPECT_EQ(report.at(int(attacks.size() + i)), '1') << "does not work: " << needs[i].name;
    EXPECT_FALSE(report.contains(kDecoyText));
    EXPECT_STREQ(const_cast<const char*>(g_parentMarker), "untouched");
    EXPECT_EQ(g_parentSignals.load(), 0);
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(parentFile)).size(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(targets.outsideNewFile)));
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(targets.decoy)).size(), qint64(strlen(kDecoyText)));
    // A connection made by the child would still be queued here after its end, and accept would
    // return a descriptor for it.
    for (const int listener : {tcp, unixListener, abstractListener})
        EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    EXPECT_LT(recv(udp, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    EXPECT_LT(recv(unixDatagrams, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    // Every process of the child has ended: the last holder of `alive` is gone.
    pollfd ended{alive[0], POLLIN, 0};
    // Nothing is written to this pipe, so the poll can end just by the hang-up, when the last
    // write end is closed. The two seconds leave time for processes still being ended; a timeout
    // gives 0 and fails.
    EXPECT_EQ(poll(&ended, 1, 2000), 1);
    EXPECT_TRUE(ended.revents & POLLHUP);

    sigaction(SIGUSR1, &previous, nullptr);
    for (const int fd : {results[0], alive[0], tcp, udp, unixListener, unixDatagrams, abstractListener, targets.parentWritableFd})
        close(fd);
}

// In this order the names are RootNamespaces, UnprivilegedNamespaces, RootLandlock and
// UnprivilegedLandlock.
INSTANTIATE_TEST_SUITE_P(Runs, RenderConfinement,
                         ::testing::Values(ConfinementRun{false, true}, ConfinementRun{true, true}, ConfinementRun{false, false},
                                           ConfinementRun{true, false}),
                         confinementRunName);
