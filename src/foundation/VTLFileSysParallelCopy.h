// The parallel directory copy: mirrors a source tree into a destination, many files at once (one
// VTLFileCopier each, at most the private queue's limit in flight), and reports through one
// progress callback.
//
// Reports: (source, destination, bytes copied, bytes in total, finished, error). Per-item
// failures come with finished false and the item's paths; progress comes every 0.1 s after the
// first second with finished false (answer false to stop the copy); exactly one report with
// finished true ends every copy, after the last file has ended, also after a stop or a failure.
// No report follows it, and nothing is written into the destination after it.
//
// The destination's old content is removed first; then the folders (empty ones too), files
// (empty ones too) and symbolic links of the source are recreated with their permission bits
// (never set-user/group-ID) and modification times. A destination inside the source or the
// other way round is refused. Reports come on worker threads, one at a time.
//
// Copy options, for files already present (the file or its temporary twin
// kVTLFileSysTempItemRenamePrefix + name exists in the destination folder) and listed (the
// sub-path relative to the source root is in the change list):
//   0: present files skipped;                                  written to their own names
//   1: present files overwritten;                              own names
//   2, 3: present files overwritten;                           temporary twins
//   4, 6: skipped unless listed or no change list is given;    own names
//   5: skipped unless listed or no change list is given;       temporary twins
//   7 and above: as 1.
// A skipped file's existing twin is renamed to kVTLFileSysTempCopiedItemRenamePrefix + name.
// kVTLFileSysCopyOptionRefuseLinks may be added to any of them: symbolic links are then neither
// copied nor followed, and each is reported as a per-item error naming it (project packages:
// a link would make a package read or write outside itself).
#pragma once

#include "foundation/VTLError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

using VTLFileSysCopyProgressBlock =
    std::function<bool(const QString& sourcePath, const QString& destinationPath, uint64_t bytesCopied,
                       uint64_t bytesTotal, bool finished, const VTLError& error)>;

constexpr uint64_t kVTLFileSysCopyOptionRefuseLinks = uint64_t(1) << 32;

// Seconds before the first progress report, and between progress reports.
constexpr double kAsyncCopySleepTimeBeforeStartNotifyingCopyProgress = 1.0;
constexpr double kAsyncCopyNotifyingCopyProgressInterval = 0.1;

// Starts the copy and returns at once. A null block does nothing. `leavesOut` (optional, called on
// the walking thread) names entries, by sub-path relative to the source root, that are not copied;
// a folder left out is left out whole.
void VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeListAndCopyOptions(
    const QString& sourcePath, const QString& destinationPath, uint64_t options,
    const std::optional<QStringList>& changeList, const VTLFileSysCopyProgressBlock& block,
    const std::function<bool(const QString& subPath)>& leavesOut = {});
void VTLFileSysParallelAsyncCopyDirectoryRecursive(const QString& sourcePath, const QString& destinationPath,
                                                   uint64_t options, const VTLFileSysCopyProgressBlock& block);
// Options 4.
void VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeList(const QString& sourcePath,
                                                                            const QString& destinationPath,
                                                                            const QStringList& changeList,
                                                                            const VTLFileSysCopyProgressBlock& block);
// Runs the copy and waits until its final report. False when the block answered false to any
// report (the copy is then stopped); true otherwise, also without a block.
bool VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(const QString& sourcePath,
                                                                    const QString& destinationPath, uint64_t options,
                                                                    const VTLFileSysCopyProgressBlock& block = {});
