// The operating system's confinement of the rendering helper, on top of the web layer's own
// policy. Foreign code in the helper is assumed to reach native code (an engine bug): what holds
// is what the kernel enforces, in three layers set up in this order.
//
// - VTLRenderConfine (at start, while the process has one thread): new user, PID, network, IPC
//   and mount namespaces. The mount namespace's root is an empty read-only tmpfs holding
//   read-only binds of the system's libraries and fonts, the helper's own folder, the readable
//   folders asked for, a few device nodes, a /proc of the new PID namespace (the editor is not in
//   it) and a writable tmpfs at `writableFolder` (start-up caches; nothing is kept). The calling
//   process stays outside the PID namespace as a waiter under a filter of its own and ends with
//   the helper's status; the helper is the namespace's first process, so every process it could
//   make dies with it, and it dies with the waiter, which dies with the editor (parent-death
//   signals). Where namespaces are refused (a system that forbids them), Landlock instead: reading
//   only the same folders (and /proc/self), writing only `writableFolder`, no TCP, no signals or
//   abstract local sockets out of the process. With neither, the helper does not run.
//   Either way, no capabilities afterwards (also when started as root), no new privileges,
//   not dumpable.
// - VTLRenderLimitMemoryGrowth: the address space limit (RLIMIT_AS), set to what the process has
//   mapped so far plus `bytes`, after the engine's start-up (the script engine reserves a large
//   range for its compiled code at start and does not start under a plain 1 GiB limit), and the
//   file size limit (RLIMIT_FSIZE, kVTLRenderFileSizeLimitBytes), which bounds memory files.
// - VTLRenderInstallSyscallFilter: an allow-list seccomp filter on every thread for the rest of
//   the process's life: the calls the engine needs after its start-up, files opened for reading
//   only, threads but no processes, signals to itself only, local stream socket pairs and sends
//   without an address; everything else fails with EPERM (io_uring, pidfd_*, ptrace,
//   process_vm_*, sockets, datagram pairs, connect, memfd_create, unshare/setns, mount, exec, ...).
//   Under Landlock a path's metadata is answered only where the path may be opened for reading.
#pragma once

#include <QString>
#include <QStringList>

struct VTLRenderConfinement
{
    // Folders the helper reads besides the system's libraries, fonts and its own program folder
    // (resources, the pages' readable roots).
    QStringList readableFolders;
    // Where the engine's start-up writes its caches (the helper's home); must exist. In the mount
    // namespace it is a fresh tmpfs at the same path.
    QString writableFolder;
    // False: Landlock without trying namespaces (tests of the fallback).
    bool tryNamespaces = true;
};

enum class VTLRenderConfinementKind { None, Namespaces, Landlock };

// Returns in the confined process only (with namespaces, the caller becomes the waiter and never
// returns). None and `error` when the helper cannot be confined.
VTLRenderConfinementKind VTLRenderConfine(const VTLRenderConfinement& confinement, QString* error);

// What a file the helper holds may grow to (RLIMIT_FSIZE, set with the address space limit).
inline constexpr quint64 kVTLRenderFileSizeLimitBytes = 64ull * 1024 * 1024;

bool VTLRenderLimitMemoryGrowth(quint64 bytes, QString* error);
// The process's mapped address space in bytes (0 when unknown).
quint64 VTLRenderAddressSpaceInUse();
bool VTLRenderInstallSyscallFilter(QString* error);
// Set by VTLRenderConfine: under Landlock the filter answers a path's metadata only where the path
// may be opened for reading (stat, lstat, fstatat, statfs, access; statx fails with ENOSYS, O_PATH
// opens are refused).
void VTLRenderNoteConfinementKind(VTLRenderConfinementKind kind);
