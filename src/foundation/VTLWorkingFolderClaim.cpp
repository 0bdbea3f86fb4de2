/*
 * Keeps killed runs from leaving hidden working folders behind, with a flock on the parent folder
 * as the sign of a live run. A claim tries for the exclusive lock, cleans up if it gets it, then
 * changes to the shared lock and writes a note naming the parent and its prefixes. The start-up
 * pass reads those notes, cleans each parent under the exclusive lock and drops the notes that are
 * done. A claim must be held before its working folders are created, since leftovers are told from
 * live folders by the lock alone.
 */
#include "foundation/VTLWorkingFolderClaim.h"

#include "foundation/VTLFileSys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 kNoteMaximumSize = 64 * 1024;

QString notesFolder()
{
    return QDir(VTLFileSysUserApplicationSupportDirectory()).filePath(QStringLiteral("WorkingFolders"));
}

// Prefixes read back from a note pass through this exact match. An empty line taken as a prefix
// would match every name in the parent.
bool isKnownPrefix(const QString& prefix)
{
    return prefix == kVTLWorkingFolderExportPrefix || prefix == kVTLWorkingFolderCopyPrefix ||
           prefix == kVTLWorkingFolderReplacedPrefix || prefix == kVTLWorkingFolderTemporaryExportPrefix;
}

// O_CLOEXEC matters for the lock: a flock lives as long as any copy of the descriptor, so a child
// program inheriting it could hold the parent after this run has ended.
int openParent(const QString& parent)
{
    return ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Retries only when a signal interrupts the wait. With LOCK_NB a lock held elsewhere fails with
// another errno, so the loop ends at once.
int lockWithoutSignals(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// With the parent locked exclusively: its working folders (and unfinished removals of them) go.
void removeLeftoversIn(const QString& parent, const QStringList& prefixes)
{
    const QDir folder(parent);
    const auto uid = ::getuid();
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A removal that was itself cut short while removing an earlier one is set aside twice.
        QString removed = VTLFileSysNameOfUnfinishedDeletion(name);
        for (QString inner = removed; !inner.isEmpty(); inner = VTLFileSysNameOfUnfinishedDeletion(inner))
            removed = inner;
        bool ours = false;
        for (const QString& prefix : prefixes)
            ours = ours || name.startsWith(prefix) || (!removed.isEmpty() && removed.startsWith(prefix));
        if (!ours)
            continue;
        // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test and stays.
        struct stat status = {};
        const QString path = folder.filePath(name);
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != uid)
            continue;
        VTLFileSysSafeDeleteFileAtPath(path);
    }
}

QStringList knownPrefixes(const QStringList& prefixes)
{
    QStringList known;
    for (const QString& prefix : prefixes)
        if (isKnownPrefix(prefix))
            known.append(prefix);
    return known;
}

} // namespace

// A missing parent counts as done, which lets the caller drop its note. Any other failure to open
// returns false, so the note stays for a later start.
bool VTLWorkingFolderRemoveLeftovers(const QString& parent, const QStringList& prefixes)
{
    const int fd = openParent(parent);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = lockWithoutSignals(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        removeLeftoversIn(parent, knownPrefixes(prefixes));
    ::close(fd);
    return free;
}

VTLWorkingFolderClaim::VTLWorkingFolderClaim(const QString& parent, const QStringList& prefixes)
{
    const int fd = openParent(parent);
    if (fd < 0)
        return;
    // When another run holds the parent, cleaning is skipped rather than waited for. The shared
    // request below can block, but only while someone holds the lock exclusively.
    if (lockWithoutSignals(fd, LOCK_EX | LOCK_NB) == 0)
        removeLeftoversIn(parent, knownPrefixes(prefixes));
    // Shared from here on: other runs into the same folder go on, and nobody removes ours. (The
    // change from exclusive is not atomic; there is nothing of ours to remove yet.)
    if (lockWithoutSignals(fd, LOCK_SH) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    // The note is written before the first working folder is made, so a kill leaves it behind.
    if (QDir().mkpath(notesFolder())) {
        m_note = QDir(notesFolder()).filePath(VTLUUIDString());
        QFile note(m_note);
        if (!note.open(QIODevice::WriteOnly) || note.write((QStringList{parent} + knownPrefixes(prefixes)).join(QLatin1Char('\n')).toUtf8()) < 0)
            m_note.clear();
    }
}

VTLWorkingFolderClaim::~VTLWorkingFolderClaim()
{
    // Closing the descriptor releases the shared lock, and from then on another run may delete
    // what is left, so the claim must outlive all use of its working folders.
    if (!m_note.isEmpty())
        QFile::remove(m_note);
    if (m_fd >= 0)
        ::close(m_fd);
}

void VTLWorkingFolderRemoveAllLeftovers()
{
    const QDir notes(notesFolder());
    for (const QString& name : notes.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        QFile note(notes.filePath(name));
        if (note.size() > kNoteMaximumSize || !note.open(QIODevice::ReadOnly)) {
            note.remove();
            continue;
        }
        const QStringList lines = QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'));
        note.close();
        const QString parent = lines.value(0);
        if (parent.isEmpty() || QDir::isRelativePath(parent) || VTLWorkingFolderRemoveLeftovers(parent, lines.mid(1)))
            note.remove();
    }
    VTLWorkingFolderRemoveLeftovers(VTLTemporaryDirectory(), {kVTLWorkingFolderTemporaryExportPrefix});
}

bool VTLWorkingFolderSwapIn(const QString& staging, const QString& target)
{
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    struct stat status = {};
    // lstat makes a dangling link at the target count as an existing item.
    if (::lstat(to.constData(), &status) != 0) {
        if (errno != ENOENT)
            return false;
        // RENAME_NOREPLACE fails if an item has appeared since the check, instead of replacing it.
        // Only EINVAL and ENOSYS, meaning the flag is not supported here, lead on to the plain
        // rename.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A sibling of the target stays in the same directory, so setting the old item aside is a
    // plain rename and not a copy.
    const QString replaced = QDir(QFileInfo(target).absolutePath()).filePath(kVTLWorkingFolderReplacedPrefix + VTLUUIDString());
    const QByteArray aside = QFile::encodeName(replaced);
    if (::rename(to.constData(), aside.constData()) != 0)
        return false;
    if (::rename(from.constData(), to.constData()) != 0) {
        ::rename(aside.constData(), to.constData());
        return false;
    }
    VTLFileSysSafeDeleteFileAtPath(replaced);
    return true;
}
