// VTLPackageLock: who holds a project package, across processes.
//
// One lock file beside the package (".VANTOLO_LOCK_<package name>", so that it never travels
// with the package) carries two open-file-description locks (fcntl F_OFD_SETLK), which hold
// between processes and between two opens in one process alike, and go when their holder ends,
// also when it is killed:
// - Open (byte 0): the document that has the package open. A second open, here or in another
//   instance, is refused; so is a save as or save to over a package another document holds.
// - Save (byte 1): one save transaction of the package at a time. Leftovers of earlier saves are
//   removed only under it, so a save never removes another running save's temporary package.
// The lock file is removed by the last holder that lets go.
// A package is one package whatever path reaches it: locks are taken on its resolved path (links
// followed), so a link to a package and the package's own path share one lock.
#pragma once

#include "foundation/VTLError.h"

#include <QString>

#include <memory>

extern const QString kVTLPackageLockPrefix;  // ".VANTOLO_LOCK_"

class VTLPackageLock
{
public:
    enum class Kind { Open, Save };

    // The lock, or null with `error` telling the user why (held elsewhere, or the lock file can't
    // be made). `packagePath` need not exist yet (save as).
    static std::unique_ptr<VTLPackageLock> acquire(const QString& packagePath, Kind kind, VTLError* error = nullptr);
    ~VTLPackageLock();
    VTLPackageLock(const VTLPackageLock&) = delete;
    VTLPackageLock& operator=(const VTLPackageLock&) = delete;

    // The resolved path the lock was taken for.
    QString packagePath() const { return m_packagePath; }
    // `packagePath` with every symbolic link on its way and at its end followed (also one that
    // points at a package not made yet); the clean path itself when nothing resolves.
    static QString resolvedPackagePath(const QString& packagePath);
    Kind kind() const { return m_kind; }
    // "<parent>/.VANTOLO_LOCK_<name>".
    static QString lockFilePath(const QString& packagePath);

private:
    VTLPackageLock(const QString& packagePath, Kind kind, int fd);
    QString m_packagePath;
    Kind m_kind;
    int m_fd;
};
