// The operating system's confinement of the rendering helper, on top of the web layer's own
// policy (whose gaps are the reason for it: workers of documents without a policy open sockets).
//
// - VTLRenderLimitMemoryGrowth: the address space limit (RLIMIT_AS), set to what the process has
//   mapped so far plus `bytes`; an allocation past it fails and the engine ends the process. It
//   is set after the engine's start-up: the script engine reserves a large range for its
//   compiled code when it starts (mostly never touched) and does not start under a plain 1 GiB
//   limit, so the limit bounds what pages add, not what the engine reserved.
// - VTLRenderInstallSyscallFilter: a seccomp filter, for the rest of the process's life, that
//   refuses sockets of every family but local ones, opening files for writing or creating them,
//   every call that makes, removes, renames or changes a file system entry, and running programs.
//   The helper has written what it needed (caches of the start-up, in its own temporary folder)
//   before it is installed; afterwards it writes nowhere.
#pragma once

#include <QString>

bool VTLRenderLimitMemoryGrowth(quint64 bytes, QString* error);
// The process's mapped address space in bytes (0 when unknown).
quint64 VTLRenderAddressSpaceInUse();
bool VTLRenderInstallSyscallFilter(QString* error);
// The helper ends with its parent (the editor), also when a page keeps it busy.
void VTLRenderDieWithParent();
