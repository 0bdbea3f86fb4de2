// The loaded sub-trees in a save: which ones count as unchanged since their file (verified after a
// load, confirmed after a save), the snapshot of the changed ones, their writes into the base on
// the saving thread, and the check that the skipped ones' files are still as the marks say.
#include "model/VTLPersistenceManagerInternal.h"
#include "model/VTLModelChangeTracking.h"
#include "model/VTLModelObject.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLDispatchQueue.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// `base` as joined() writes it before a relative path.
QString joinedBase(const QString& base)
{
    QString b = base;
    while (b.endsWith(QLatin1Char('/')) && b.size() > 1)
        b.chop(1);
    return b;
}

// A file's bytes, never through a link; null when it cannot be read.
QByteArray readRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    QByteArray data;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        data = file.readAll();
    else
        ::close(fd);
    return data;
}

// The stored form of a loaded sub-tree into `buffer` (reused); false when it has none.
bool serialiseSubtree(const QVariant& subtree, QByteArray& buffer)
{
    if (const auto storable = VTLObjectFromVariant<VTLStorableObject>(subtree))
        return storable->writePropertiesJSONData(buffer) && !buffer.isEmpty();
    bool ok = false;
    buffer = VTLPersistenceInternal::compactJSON(subtree, &ok);
    return ok;
}

} // namespace

void VTLPersistenceManager::scheduleSubtreeVerification(const std::shared_ptr<SubtreeList>& list)
{
    if (list->verifying)
        return;
    list->verifying = true;
    VTLDispatchQueue::main().async([weak = std::weak_ptr<SubtreeList>(list)] {
        if (const auto list = weak.lock())
            verifyLoadedSubtrees(list);
    });
}

void VTLPersistenceManager::verifyLoadedSubtrees(const std::shared_ptr<SubtreeList>& list)
{
    // In slices, so that loading many pages at once never keeps the main thread from its loop long.
    QElapsedTimer slice;
    slice.start();
    QByteArray buffer;
    std::lock_guard guard(list->lock);
    list->verifying = false;
    while (!list->toVerify.empty()) {
        if (slice.elapsed() >= 8) {
            scheduleSubtreeVerification(list);
            return;
        }
        const auto [relPath, weakRoot] = list->toVerify.front();
        list->toVerify.pop_front();
        const auto root = std::dynamic_pointer_cast<VTLModelObject>(weakRoot.lock());
        if (!root)
            continue;
        const QVariant subtree = VTLVariantFromObject(root);
        const int index = list->indexOfLivePath(relPath);
        if (index < 0 || !VTLPersistenceInternal::sameSubtree(list->entries[index].subtree, subtree))
            continue;
        const SubtreeEntry& entry = list->entries[index];
        // Changed since (it is written anyway), or its file changed behind it.
        if (!entry.verifyAt || *entry.verifyAt != root->storedFormChangeCount() ||
            VTLPersistenceInternal::fileIdentity(entry.cleanPath) != entry.cleanFile)
            continue;
        if (!serialiseSubtree(subtree, buffer) || readRegularFile(entry.cleanPath) != buffer ||
            VTLPersistenceInternal::fileIdentity(entry.cleanPath) != entry.cleanFile)
            continue;
        const quint64 at = *entry.verifyAt;
        const QString path = entry.cleanPath;
        const FileIdentity identity = entry.cleanFile;
        for (SubtreeEntry& same : list->entries) {
            if (same.relPath != relPath || same.doNotSave ||
                !VTLPersistenceInternal::sameSubtree(same.subtree, subtree))
                continue;
            same.verifyAt.reset();
            same.cleanAt = at;
            same.cleanPath = path;
            same.cleanNativePath = QFile::encodeName(path);
            same.cleanFile = identity;
        }
        list->written.insert(path, {QByteArray(buffer.constData(), buffer.size()), identity});
    }
}

struct VTLPersistenceManager::SubtreeSaveMarks
{
    struct Mark
    {
        QString relPath;
        QVariant subtree;
        quint64 changeCount = 0;
        QString path;
        FileIdentity file;
    };
    // Counted unchanged and taken from the base, on condition that their files there are still
    // as the marks say (checked on the writing thread: checkSkippedSubtrees).
    struct Skipped
    {
        QString relPath;
        std::weak_ptr<VTLKeyValueObject> root;
        QByteArray nativePath;
        FileIdentity file;
    };
    // Changed sub-trees taken for the base, written there on the saving thread
    // (writeSubtreesIntoBase) in their ticket's order.
    struct Pending
    {
        QString relPath;
        QVariant subtree;
        quint64 changeCount = 0;
        QString path;
        QByteArray bytes;
        quint64 ticket = 0;
        bool unreferenced = false;
    };
    std::weak_ptr<SubtreeList> list;
    std::vector<Mark> marks;
    std::vector<Skipped> skipped;
    std::vector<Pending> pending;
    QString base;
};

QHash<QString, QByteArray> VTLPersistenceManager::snapshotAndSynchronizeLoadedSubtrees(
    const QUrl& baseURL, const QString& subtreeIdentifier, std::shared_ptr<SubtreeSaveMarks>* marks)
{
    QHash<QString, QByteArray> snapshot;
    auto list = subtreeList(subtreeIdentifier, false);
    if (marks)
        marks->reset();
    if (!list)
        return snapshot;
    auto saveMarks = std::make_shared<SubtreeSaveMarks>();
    saveMarks->list = list;
    std::lock_guard guard(list->lock);
    // A change no root could be told for may lie in any sub-tree.
    // Every entry then counts as changed until a save writes it (a failed save included).
    const quint64 unplaced = VTLModelUnplacedChangeCount();
    if (unplaced != list->unplacedSeen) {
        for (SubtreeEntry& entry : list->entries)
            entry.cleanAt.reset();
        list->unplacedSeen = unplaced;
    }
    // One file per path (entries sharing a file share its object): the first entry of each path,
    // found by sorting indexes, which costs no allocation per entry.
    std::vector<int> order;
    order.reserve(size_t(list->entries.size()));
    for (int i = 0; i < list->entries.size(); ++i) {
        const SubtreeEntry& entry = list->entries[i];
        if (!entry.doNotSave && VTLPersistenceIsSafeRelativePath(entry.relPath))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return list->entries[a].relPath < list->entries[b].relPath; });
    std::vector<int> firsts;
    firsts.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || list->entries[order[k]].relPath != list->entries[order[k - 1]].relPath)
            firsts.push_back(order[k]);
    std::sort(firsts.begin(), firsts.end());
    // An unchanged sub-tree whose file in the base is as the last save (or the load) found it is
    // neither serialised nor written: the base holds it, and the save takes it from there.
    const QString base = baseURL.isEmpty() ? QString() : joinedBase(baseURL.toLocalFile());
    saveMarks->base = base;
    // The files of unchanged entries are checked later, off the main thread (500 stats cost
    // milliseconds on a busy machine).
    const auto unchanged = [&](const SubtreeEntry& entry, const VTLModelObject* root) {
        return entryCountsAsUnchanged(entry, root, base, false);
    };
    std::vector<QByteArray> bytes(size_t(firsts.size()));
    std::vector<char> serialised(size_t(firsts.size()), 0);
    std::vector<quint64> counts(size_t(firsts.size()), 0);
    // Pages are serialised into one reused buffer and compared with what was last written: an
    // unchanged page shares the earlier bytes, so only changed pages cost new memory.
    QByteArray buffer;
    buffer.reserve(1 << 16);
    for (int k = 0; k < int(firsts.size()); ++k) {
        const SubtreeEntry& entry = list->entries[firsts[k]];
        const auto root = VTLObjectFromVariant<VTLModelObject>(entry.subtree);
        if (unchanged(entry, root.get())) {
            saveMarks->skipped.push_back({entry.relPath, root, entry.cleanNativePath, entry.cleanFile});
            continue;
        }
        counts[size_t(k)] = root ? root->storedFormChangeCount() : 0;
        bool ok = serialiseSubtree(entry.subtree, buffer);
        if (ok) {
            const auto known =
                baseURL.isEmpty()
                    ? list->written.cend()
                    : list->written.constFind(VTLPersistenceInternal::joined(baseURL.toLocalFile(), entry.relPath));
            bytes[size_t(k)] = known != list->written.cend() && known->first == buffer
                                   ? known->first
                                   : QByteArray(buffer.constData(), buffer.size());
        }
        serialised[size_t(k)] = ok;
    }
    QSet<QString> onDisk;
    for (int k = 0; k < int(firsts.size()); ++k) {
        if (!serialised[size_t(k)])
            continue;
        const SubtreeEntry& entry = list->entries[firsts[k]];
        const QString& relPath = entry.relPath;
        snapshot.insert(relPath, bytes[size_t(k)]);
        if (baseURL.isEmpty())
            continue;
        // Into the working copy only what changed since the last write there; the writes
        // themselves wait for the saving thread, in the order of the tickets taken here.
        const QString path = VTLPersistenceInternal::joined(baseURL.toLocalFile(), relPath);
        const auto known = list->written.constFind(path);
        if (known != list->written.cend() && known->first == bytes[size_t(k)] &&
            known->second == VTLPersistenceInternal::fileIdentity(path)) {
            onDisk.insert(relPath);
            if (!entry.unreferenced)
                saveMarks->marks.push_back({relPath, entry.subtree, counts[size_t(k)], path, known->second});
            continue;
        }
        saveMarks->pending.push_back({relPath, entry.subtree, counts[size_t(k)], path, bytes[size_t(k)],
                                      list->order.ticket(), entry.unreferenced});
    }
    // Entries kept after a failed write-back leave once their data is really on disk.
    removeWrittenUnreferencedEntries(*list, onDisk);
    if (marks)
        *marks = std::move(saveMarks);
    else
        writeSubtreesIntoBase(saveMarks, *list, true);  // nobody to carry them: written now
    return snapshot;
}

void VTLPersistenceManager::removeWrittenUnreferencedEntries(SubtreeList& list, const QSet<QString>& onDisk)
{
    if (onDisk.isEmpty())
        return;
    for (int i = list.entries.size() - 1; i >= 0; --i)
        if (list.entries[i].unreferenced && onDisk.contains(list.entries[i].relPath))
            list.entries.removeAt(i);
}

void VTLPersistenceManager::writeSubtreesIntoBase(const std::shared_ptr<SubtreeSaveMarks>& marks)
{
    const auto list = marks ? marks->list.lock() : nullptr;
    if (list)
        writeSubtreesIntoBase(marks, *list, false);
}

void VTLPersistenceManager::writeSubtreesIntoBase(const std::shared_ptr<SubtreeSaveMarks>& marks, SubtreeList& list,
                                                  bool listLocked)
{
    // The writes take only the order's lock, so the main thread is not kept from the list while
    // the saving thread writes; the bookkeeping takes the list's.
    std::vector<std::pair<const SubtreeSaveMarks::Pending*, FileIdentity>> done;
    for (const SubtreeSaveMarks::Pending& pending : marks->pending) {
        FileIdentity file;
        const auto outcome = list.order.run(VTLPersistenceInternal::cleanPath(pending.path), pending.ticket, [&] {
            bool success = false;
            performWrite(pending.bytes, pending.path, [&](bool ok, const VTLError&) { success = ok; });
            if (success)
                file = VTLPersistenceInternal::fileIdentity(pending.path);
            return success;
        });
        // Superseded: newer bytes (an unload) or a deletion came first, and this entry stays
        // changed. Failed: it stays changed too, and the next save writes it again.
        if (outcome == VTLOrderedFileWrites::Outcome::Done)
            done.emplace_back(&pending, file);
    }
    const auto record = [&] {
        QSet<QString> onDisk;
        for (const auto& [pending, file] : done) {
            list.written.insert(pending->path, {pending->bytes, file});
            onDisk.insert(pending->relPath);
            if (!pending->unreferenced)
                marks->marks.push_back({pending->relPath, pending->subtree, pending->changeCount, pending->path, file});
        }
        removeWrittenUnreferencedEntries(list, onDisk);
    };
    if (listLocked) {
        record();
    } else {
        std::lock_guard guard(list.lock);
        record();
    }
    marks->pending.clear();
}

bool VTLPersistenceManager::entryCountsAsUnchanged(const SubtreeEntry& entry, const VTLModelObject* root,
                                                   const QString& base, bool checkFile)
{
    // cleanPath is joined(base, relPath): compared by its parts, without making the path again.
    const qsizetype baseSize = base.size();
    return !entry.unreferenced && root && entry.cleanAt && *entry.cleanAt == root->storedFormChangeCount() &&
           !base.isEmpty() && entry.cleanPath.size() == baseSize + 1 + entry.relPath.size() &&
           entry.cleanPath.startsWith(base) && entry.cleanPath.at(baseSize) == QLatin1Char('/') &&
           QStringView(entry.cleanPath).mid(baseSize + 1) == entry.relPath &&
           (!checkFile || VTLPersistenceInternal::fileIdentity(entry.cleanNativePath.constData()) == entry.cleanFile);
}

bool VTLPersistenceManager::loadedSubtreesAwaitVerification(const QString& subtreeIdentifier) const
{
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return false;
    std::lock_guard guard(list->lock);
    return !list->toVerify.empty();
}

QStringList VTLPersistenceManager::loadedSubtreesWithUnreportedChanges(const QUrl& baseURL,
                                                                      const QString& subtreeIdentifier) const
{
    QStringList missed;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list || baseURL.isEmpty())
        return missed;
    std::lock_guard guard(list->lock);
    // A change no root could be told for makes every entry count as changed at the next save.
    if (VTLModelUnplacedChangeCount() != list->unplacedSeen)
        return missed;
    const QString base = joinedBase(baseURL.toLocalFile());
    QByteArray buffer;
    for (const SubtreeEntry& entry : list->entries) {
        const auto root = VTLObjectFromVariant<VTLModelObject>(entry.subtree);
        if (entry.doNotSave || !entryCountsAsUnchanged(entry, root.get(), base, true))
            continue;
        if (!serialiseSubtree(entry.subtree, buffer) || readRegularFile(entry.cleanPath) != buffer)
            missed.append(entry.relPath);
    }
    missed.removeDuplicates();
    return missed;
}

void VTLPersistenceManager::checkSkippedSubtrees(const std::shared_ptr<SubtreeSaveMarks>& marks,
                                                 QHash<QString, QByteArray>* snapshot)
{
    if (!marks || !snapshot || marks->skipped.empty())
        return;
    std::vector<const SubtreeSaveMarks::Skipped*> behind;
    {
        // A file found as its mark says at the last check, in a folder nobody changed since, is
        // still so: only the others are looked at.
        QSet<QString> folders;
        for (const SubtreeSaveMarks::Skipped& skipped : marks->skipped)
            folders.insert(skipped.relPath.left(skipped.relPath.indexOf(QLatin1Char('/'))));
        QStringList subPaths(folders.cbegin(), folders.cend());
        subPaths.sort();
        const QString key = marks->base + QLatin1Char('\n') + subPaths.join(QLatin1Char('\n'));
        std::lock_guard guard(m_recordLock);
        // Records of an earlier working copy (before a revert) watch nothing anybody needs.
        for (auto it = m_skippedChecks.begin(); it != m_skippedChecks.end();)
            it = it.key().startsWith(marks->base + QLatin1Char('\n')) ? std::next(it) : m_skippedChecks.erase(it);
        SkippedCheck& check = m_skippedChecks[key];
        VTLFolderChangeRecord::Changes changes;
        if (check.record)
            changes = check.record->takeChanges();
        if (!check.record || changes.worthRenewing) {
            // Every file is looked at this time; the record starts before the look.
            check.record = std::make_shared<VTLFolderChangeRecord>(marks->base, subPaths);
            changes = {};
        }
        QHash<QByteArray, FileIdentity> verified;
        for (const SubtreeSaveMarks::Skipped& skipped : marks->skipped) {
            const auto known = check.verified.constFind(skipped.nativePath);
            const bool asChecked = known != check.verified.cend() && known.value() == skipped.file &&
                                   changes.treeIsUnchanged(QFile::encodeName(
                                       skipped.relPath.left(skipped.relPath.lastIndexOf(QLatin1Char('/')))));
            if (asChecked || VTLPersistenceInternal::fileIdentity(skipped.nativePath.constData()) == skipped.file)
                verified.insert(skipped.nativePath, skipped.file);
            else
                behind.push_back(&skipped);
        }
        check.verified = std::move(verified);
    }
    if (behind.empty())
        return;
    // A file changed behind its sub-tree: the sub-tree is written again, as it is now (the model
    // belongs to the main thread, which turns its event loop while a save writes).
    const auto rewrite = [&] {
        const auto list = marks->list.lock();
        if (!list)
            return;
        std::lock_guard guard(list->lock);
        QByteArray buffer;
        for (const SubtreeSaveMarks::Skipped* skipped : behind) {
            const auto root = std::dynamic_pointer_cast<VTLModelObject>(skipped->root.lock());
            if (!root)
                continue;
            const QVariant subtree = VTLVariantFromObject(root);
            for (SubtreeEntry& entry : list->entries) {
                if (entry.relPath == skipped->relPath && VTLPersistenceInternal::sameSubtree(entry.subtree, subtree)) {
                    entry.cleanAt.reset();
                    entry.verifyAt.reset();
                }
            }
            const quint64 count = root->storedFormChangeCount();
            if (!serialiseSubtree(subtree, buffer))
                continue;
            const QByteArray bytes(buffer.constData(), buffer.size());
            snapshot->insert(skipped->relPath, bytes);
            const QString path = VTLPersistenceInternal::joined(marks->base, skipped->relPath);
            bool written = false;
            list->order.run(VTLPersistenceInternal::cleanPath(path), list->order.ticket(), [&] {
                // A write held back is not written now.
                VTLPersistenceWriteAnswer answer;
                writeData(bytes, QUrl::fromLocalFile(path), answer.handler());
                return answer.take(&written) && written;
            });
            if (!written)
                continue;
            const FileIdentity file = VTLPersistenceInternal::fileIdentity(path);
            list->written.insert(path, {bytes, file});
            marks->marks.push_back({skipped->relPath, subtree, count, path, file});
        }
    };
    if (VTLDispatchQueue::isMainThread())
        rewrite();
    else
        VTLDispatchQueue::main().sync(rewrite);
}

void VTLPersistenceManager::confirmSavedSubtrees(const std::shared_ptr<SubtreeSaveMarks>& marks)
{
    const auto list = marks ? marks->list.lock() : nullptr;
    if (!list)
        return;
    std::lock_guard guard(list->lock);
    for (const SubtreeSaveMarks::Mark& mark : marks->marks) {
        for (SubtreeEntry& entry : list->entries) {
            if (entry.relPath != mark.relPath || entry.doNotSave ||
                !VTLPersistenceInternal::sameSubtree(entry.subtree, mark.subtree))
                continue;
            entry.verifyAt.reset();
            entry.cleanAt = mark.changeCount;
            entry.cleanPath = mark.path;
            entry.cleanNativePath = QFile::encodeName(mark.path);
            entry.cleanFile = mark.file;
        }
    }
}

QHash<QString, QByteArray> VTLPersistenceManager::snapshotLoadedSubtrees(const QString& subtreeIdentifier) const
{
    QHash<QString, QByteArray> snapshot;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return snapshot;
    std::lock_guard guard(list->lock);
    for (const SubtreeEntry& entry : list->entries) {
        if (entry.doNotSave || snapshot.contains(entry.relPath) || !VTLPersistenceIsSafeRelativePath(entry.relPath))
            continue;
        bool ok = false;
        const QByteArray data = VTLPersistenceInternal::compactJSON(entry.subtree, &ok);
        if (ok)
            snapshot.insert(entry.relPath, data);
    }
    return snapshot;
}
