#pragma once

// Which folders below a root changed since a point in time, as the kernel saw them (inotify):
// writes by any code of this process or any other process are seen, not only those that report
// themselves. A folder counts as changed when an entry in it was made, removed, renamed in or out,
// written or had its attributes set; a folder that appears counts as changed with everything
// below it. Whatever the record may have missed (a watch that could not be added, the kernel's
// queue overflowing, a watched top folder replaced or gone, a file system unmounted) makes the
// record of that top folder incomplete, and callers then look at everything in it. Writes through
// a shared memory mapping are not seen; nothing writes package files that way.
//
// Thread-safe. Reports wait in the kernel until `takeChanges` reads them.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class VTLFolderChangeRecord
{
public:
    // Starts watching each of `subPaths` (clean paths relative to `root`) and every folder below
    // it. A sub-path that is missing, a link, or could not be watched whole is incomplete.
    VTLFolderChangeRecord(const QString& root, const QStringList& subPaths);
    ~VTLFolderChangeRecord();
    VTLFolderChangeRecord(const VTLFolderChangeRecord&) = delete;
    VTLFolderChangeRecord& operator=(const VTLFolderChangeRecord&) = delete;

    QString root() const;

    struct Changes
    {
        QSet<QByteArray> complete;  // sub-paths watched whole since the start (or the last take)
        QSet<QByteArray> changed;   // folders (relative to the root) that changed, in complete sub-paths
        QSet<QByteArray> touched;   // those and the folders above them
        // A sub-path that is not complete is a real folder now (tracking was lost, or it appeared):
        // a new record would watch it whole.
        bool worthRenewing = false;
        // Counts a folder (relative to the root) as changed.
        void addChanged(const QByteArray& folder);
        // Takes in another record's changes of the same tree: complete where both are.
        void merge(const Changes& other);
        // True when `relative` (a folder in a complete sub-path) and everything below it is unchanged.
        bool treeIsUnchanged(const QByteArray& relative) const;
    };
    // Reads what the kernel reported and hands out the changes since the start or the last take;
    // the record then starts afresh from now. An incomplete sub-path stays incomplete for good.
    Changes takeChanges();
    // Gives changes back (a save that took them failed), so that the next take has them again.
    void restoreChanges(const Changes& changes);

private:
    struct State;
    std::unique_ptr<State> d;
};
