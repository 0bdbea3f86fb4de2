// Private to the VTLPersistenceManager*.cpp files: the helpers several of them share and the types
// of the sub-tree store, which both its halves (VTLPersistenceManagerSubtrees.cpp and
// VTLPersistenceManagerSubtreeSave.cpp) work on. Nothing outside the persistence manager includes it.
#pragma once

#include "model/VTLModelChangeTracking.h"
#include "model/VTLOrderedFileWrites.h"
#include "model/VTLPersistenceManager.h"

#include <deque>
#include <optional>
#include <unistd.h>

namespace VTLPersistenceInternal {

using FileIdentity = VTLPersistenceManager::FileIdentity;

// `relative` below `base`, neither with a trailing separator; `base` alone for an empty relative.
QString joined(const QString& base, const QString& relative);
// QDir::cleanPath, null for an empty path.
QString cleanPath(const QString& path);
// YES when `path` is `root` or lies below it (components, not string prefixes).
bool pathIsInside(const QString& path, const QString& root);
// A stored object's, a map's or a list's compact JSON; `ok` NO when it has none.
QByteArray compactJSON(const QVariant& value, bool* ok);
// The regular file at the path as it stands (size -1 when there is none), never through a link.
FileIdentity fileIdentity(const char* nativePath);
FileIdentity fileIdentity(const QString& path);

// A file descriptor closed when it goes.
class FileHandle
{
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Folders inside packages are opened only as folders, never through a link in their place.
int openFolder(const QByteArray& path, bool followLink = false);
// The same loaded sub-tree: the same object, or equal values.
bool sameSubtree(const QVariant& a, const QVariant& b);
// A propagated folder can move out of the old package when it is a real folder there (no link on
// its way) and no other propagated folder lies inside it or around it.
bool folderCanMove(const QString& package, const QString& subPath, const QStringList& propagated);

} // namespace VTLPersistenceInternal

struct VTLPersistenceManager::SubtreeEntry
{
    std::weak_ptr<VTLKeyValueObject> target;
    const void* targetIdentity = nullptr;
    QString keyPath;
    QString relPath;
    QVariant subtree;
    bool unreferenced = false;
    bool doNotSave = false;
    // Unchanged since its file at `cleanPath` had identity `cleanFile`: the root's change count
    // then (none: changed, or never written nor read from a base).
    std::optional<quint64> cleanAt;
    QString cleanPath;
    QByteArray cleanNativePath;  // cleanPath encoded once: a save stats every clean entry's file
    FileIdentity cleanFile;
    // Read unchanged from `cleanPath` (the root's change count then), but clean only once its
    // stored form, after everything its loading did, is found equal to that file.
    std::optional<quint64> verifyAt;

    bool matches(const void* container, const QString& key) const
    {
        return targetIdentity == container && keyPath == key;
    }
};

struct VTLPersistenceManager::SubtreeList
{
    std::mutex lock;
    QList<SubtreeEntry> entries;
    // One load per file at a time, so that concurrent first loads give one object.
    std::mutex loadsLock;
    QHash<QString, std::shared_ptr<std::mutex>> loads;
    // What a save last wrote (or found) in a base's file: absolute path -> bytes and the file's
    // identity then, so that an unchanged sub-tree is neither written nor read again.
    QHash<QString, std::pair<QByteArray, FileIdentity>> written;
    // Writes, moves and deletions of the files (keyed by their clean path) in the order their
    // bytes were taken: a save writes its pages into the base on its own thread, while the main
    // thread may unload or delete them.
    VTLOrderedFileWrites order;
    // VTLModelUnplacedChangeCount() when a save last took it into account: a change since then
    // that no root could be told for makes every entry count as changed. Earlier changes are in
    // no entry read from a file (entries made otherwise start as changed).
    quint64 unplacedSeen = VTLModelUnplacedChangeCount();
    // Loaded sub-trees waiting for the comparison with their file (main thread), and whether a
    // turn of the main queue is asked for it.
    std::deque<std::pair<QString, std::weak_ptr<VTLKeyValueObject>>> toVerify;
    bool verifying = false;

    int indexMatching(const void* container, const QString& key) const
    {
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].matches(container, key))
                return i;
        return -1;
    }
    // A deleted sub-tree is never shared: a container that loads the file again (undo) takes it
    // back from the trash and is saved again.
    int indexOfLivePath(const QString& relPath) const
    {
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].relPath == relPath && !entries[i].doNotSave)
                return i;
        return -1;
    }
};

struct VTLPersistenceManager::HeldWrite
{
    QByteArray data;
    QString path;
    VTLPersistenceResultHandler handler;
};

