// The store of lazily loaded sub-trees (pages' elements, articles' data): loading and sharing
// them, giving references back, writing them back into the base, deleting them into the trash.
// What a save does with them lies in VTLPersistenceManagerSubtreeSave.cpp.
#include "model/VTLPersistenceManagerInternal.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLModelChangeTracking.h"
#include "model/VTLModelObject.h"
#include "platform/VTLDispatchQueue.h"

#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace VTLPersistenceInternal {

bool sameSubtree(const QVariant& a, const QVariant& b)
{
    if (VTLVariantHoldsObject(a) || VTLVariantHoldsObject(b))
        return VTLObjectFromVariant(a) == VTLObjectFromVariant(b);
    return VTLKeyValueEqual(a, b);
}

} // namespace VTLPersistenceInternal


std::shared_ptr<VTLPersistenceManager::SubtreeList> VTLPersistenceManager::subtreeList(const QString& identifier,
                                                                                      bool create) const
{
    std::lock_guard guard(m_subtreesLock);
    auto it = m_subtrees.find(identifier);
    if (it != m_subtrees.end())
        return it.value();
    if (!create)
        return nullptr;
    auto list = std::make_shared<SubtreeList>();
    const_cast<VTLPersistenceManager*>(this)->m_subtrees.insert(identifier, list);
    return list;
}

QUrl VTLPersistenceManager::URLForTrashedSubtreeWithPath(const QString& relativePath) const
{
    const QUrl trashes = trashesURL();
    if (trashes.isEmpty() || !VTLPersistenceIsSafeRelativePath(relativePath))
        return {};
    const QFileInfo info(relativePath);
    const QString folder = info.path() == QLatin1String(".") ? QString() : info.path();
    return QUrl::fromLocalFile(
        VTLPersistenceInternal::joined(VTLPersistenceInternal::joined(trashes.toLocalFile(), folder),
                                       kVTLPersistenceTrashedSubtreePrefix + info.fileName()));
}

QVariant VTLPersistenceManager::loadSubTreeFromRelativePath(const QString& relativePath,
                                                            const VTLKeyValueObjectPtr& container,
                                                            const QString& keyPath, const QVariant& defaultValue,
                                                            const QString& subtreeIdentifier, const QUrl& baseURL,
                                                            VTLError* error, bool fileExpected)
{
    if (subtreeIdentifier.isEmpty() || !container || !VTLPersistenceIsSafeRelativePath(relativePath))
        return {};
    // What was read ahead for this file is taken now or never: a later load reads it afresh.
    std::shared_ptr<ParsedFile> readAhead;
    if (VTLDispatchQueue::isMainThread() && m_parsedAhead && m_parsedAheadPath == relativePath) {
        readAhead = std::move(m_parsedAhead);
        m_parsedAheadPath.clear();
    }
    auto list = subtreeList(subtreeIdentifier, true);
    const void* identity = container.get();

    const auto reuse = [&]() -> std::optional<QVariant> {
        std::lock_guard guard(list->lock);
        const int own = list->indexMatching(identity, keyPath);
        if (own >= 0) {
            SubtreeEntry& entry = list->entries[own];
            if (entry.relPath != relativePath)
                return QVariant();
            if (entry.unreferenced) {
                entry.unreferenced = false;  // the kept entry becomes the new reference
                return entry.subtree;
            }
            list->entries.append(entry);
            return entry.subtree;
        }
        const int shared = list->indexOfLivePath(relativePath);
        if (shared >= 0) {
            SubtreeEntry entry = list->entries[shared];
            entry.target = container;
            entry.targetIdentity = identity;
            entry.keyPath = keyPath;
            entry.unreferenced = false;
            list->entries.append(entry);
            return entry.subtree;
        }
        return std::nullopt;
    };
    if (auto found = reuse())
        return *found;

    // One reader per file: a second load of the same file waits and then shares the first one's
    // object; loads of different files do not wait for each other.
    std::shared_ptr<std::mutex> fileLock;
    {
        std::lock_guard guard(list->loadsLock);
        auto& slot = list->loads[relativePath];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        fileLock = slot;
    }
    std::lock_guard loadGuard(*fileLock);
    if (auto found = reuse())
        return *found;

    QVariant subtree;
    // Read unchanged from the base's file: that file holds the sub-tree until it changes.
    QString cleanPath;
    FileIdentity cleanFile;
    const QUrl trashed = URLForTrashedSubtreeWithPath(relativePath);
    if (!trashed.isEmpty() && VTLFileSysFileExistsAtPath(trashed.toLocalFile())) {
        subtree = readSerializableObjectFromURL(trashed);
        VTLFileSysSafeDeleteFileAtPath(trashed.toLocalFile());
    } else if (!baseURL.isEmpty()) {
        VTLError readError;
        const QString path = VTLPersistenceInternal::joined(baseURL.toLocalFile(), relativePath);
        const FileIdentity before = VTLPersistenceInternal::fileIdentity(path);
        const quint64 migrations = VTLModelStoredFormReadScope::migrationCount();
        // Read ahead from the file as it still stands: taken as read (a file replaced since is
        // read again).
        if (readAhead && readAhead->file.size >= 0 && readAhead->file == before)
            subtree = objectFromParsedFile(*readAhead, relativePath, &readError);
        else
            subtree = readSerializableObjectBelowBaseURL(baseURL, relativePath, &readError, kVTLPersistenceMaximumSubtreeFileSize);
        if (subtree.isValid() && migrations == VTLModelStoredFormReadScope::migrationCount() &&
            before.size >= 0 && VTLPersistenceInternal::fileIdentity(path) == before) {
            cleanPath = path;
            cleanFile = before;
        }
        // A page or article never written has neither its file nor its folder; a file that is
        // there but unusable, or missing from a folder that is there, is damage.
        struct stat status;
        const QString folder = QFileInfo(VTLPersistenceInternal::joined(baseURL.toLocalFile(), relativePath)).path();
        const bool neverWritten =
            lstat(QFile::encodeName(VTLPersistenceInternal::joined(baseURL.toLocalFile(), relativePath)).constData(),
                  &status) != 0 &&
            lstat(QFile::encodeName(folder).constData(), &status) != 0;
        if (!subtree.isValid() && !neverWritten)
            VTLError::set(error, readError);
        else if (!subtree.isValid() && fileExpected)
            VTLError::set(error, VTLPersistenceDamagedFileError(
                                     relativePath, QStringLiteral("it is missing with its folder, although the project was saved with it")));
    }
    if (!subtree.isValid())
        subtree = defaultValue;

    std::lock_guard guard(list->lock);
    SubtreeEntry entry;
    entry.target = container;
    entry.targetIdentity = identity;
    entry.keyPath = keyPath;
    entry.relPath = relativePath;
    entry.subtree = subtree;
    if (const auto root = VTLObjectFromVariant<VTLModelObject>(subtree)) {
        root->setStoredFormRole(VTLModelObject::StoredFormRole::LoadedSubtreeRoot);
        // Clean only after the comparison with its file, on the main thread once the loader (and
        // whatever the container does with a new sub-tree: defaults, repairs) is done. A sub-tree
        // loaded elsewhere stays changed and becomes clean with its first save.
        if (!cleanPath.isEmpty() && VTLDispatchQueue::isMainThread()) {
            entry.verifyAt = root->storedFormChangeCount();
            entry.cleanPath = cleanPath;
            entry.cleanNativePath = QFile::encodeName(cleanPath);
            entry.cleanFile = cleanFile;
            list->toVerify.emplace_back(relativePath, root);
            scheduleSubtreeVerification(list);
        }
    }
    list->entries.append(entry);
    return subtree;
}

bool VTLPersistenceManager::synchronizeEntry(SubtreeList& list, SubtreeEntry& entry, const QUrl& baseURL,
                                             bool* writtenNow)
{
    *writtenNow = false;
    if (baseURL.isEmpty() || entry.relPath.isEmpty() || !VTLPersistenceIsSafeRelativePath(entry.relPath))
        return false;
    bool ok = false;
    const QByteArray data = VTLPersistenceInternal::compactJSON(entry.subtree, &ok);
    if (!ok)
        return false;
    const QString path = VTLPersistenceInternal::joined(baseURL.toLocalFile(), entry.relPath);
    bool held = false;
    {
        std::lock_guard guard(m_writeLock);
        held = m_asyncCopyingActive && isHeldBackTarget(path);
    }
    if (held) {
        writeData(data, QUrl::fromLocalFile(path), {});
        return true;  // goes into the package being saved once its copies have ended
    }
    // After a save's write of older bytes taken before, never before it (see VTLOrderedFileWrites).
    const quint64 ticket = list.order.ticket();
    bool success = false;
    list.order.run(VTLPersistenceInternal::cleanPath(path), ticket, [&] {
        // Held back after all (a save began meanwhile): not written now.
        VTLPersistenceWriteAnswer answer;
        writeData(data, QUrl::fromLocalFile(path), answer.handler());
        return answer.take(&success) && success;
    });
    *writtenNow = success;
    return success;
}

bool VTLPersistenceManager::needsSubtreeFileReadAhead(const QString& relativePath, const QString& subtreeIdentifier,
                                                      const QUrl& baseURL) const
{
    if (subtreeIdentifier.isEmpty() || baseURL.isEmpty() || !VTLPersistenceIsSafeRelativePath(relativePath))
        return false;
    if (const auto list = subtreeList(subtreeIdentifier, false)) {
        std::lock_guard guard(list->lock);
        // Loaded (or kept after a failed write-back): the next load shares it.
        for (const SubtreeEntry& entry : list->entries)
            if (entry.relPath == relativePath)
                return false;
    }
    const QUrl trashed = URLForTrashedSubtreeWithPath(relativePath);
    if (!trashed.isEmpty() && VTLFileSysFileExistsAtPath(trashed.toLocalFile()))
        return false;
    return VTLPersistenceInternal::fileIdentity(VTLPersistenceInternal::joined(baseURL.toLocalFile(), relativePath)).size >=
           kVTLPersistenceSubtreeReadAheadSize;
}

void VTLPersistenceManager::adoptParsedSubtreeFile(const QString& relativePath, ParsedFile parsed)
{
    if (!VTLDispatchQueue::isMainThread())
        return;
    m_parsedAheadPath = relativePath;
    m_parsedAhead = std::make_shared<ParsedFile>(std::move(parsed));
}

void VTLPersistenceManager::dropParsedSubtreeFile(const QString& relativePath)
{
    if (VTLDispatchQueue::isMainThread() && m_parsedAheadPath == relativePath) {
        m_parsedAheadPath.clear();
        m_parsedAhead.reset();
    }
}

bool VTLPersistenceManager::unloadSubtreeForContainerElement(const VTLKeyValueObjectPtr& container,
                                                             const QString& keyPath, const QString& subtreeIdentifier,
                                                             const QUrl& baseURL)
{
    if (subtreeIdentifier.isEmpty() || !container)
        return false;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return false;
    std::lock_guard guard(list->lock);
    const int index = list->indexMatching(container.get(), keyPath);
    if (index < 0)
        return false;
    SubtreeEntry entry = list->entries.takeAt(index);
    const bool stillHeld = std::any_of(list->entries.begin(), list->entries.end(), [&](const SubtreeEntry& other) {
        return !other.unreferenced && VTLPersistenceInternal::sameSubtree(other.subtree, entry.subtree);
    });
    if (!entry.doNotSave && !stillHeld) {
        bool writtenNow = false;
        if (!synchronizeEntry(*list, entry, baseURL, &writtenNow) || !writtenNow) {
            // Kept so that the data is not lost: a later load or save still has it.
            entry.unreferenced = true;
            list->entries.append(entry);
        }
    }
    return stillHeld;
}

void VTLPersistenceManager::synchronizeLoadedSubtreesWithBaseURL(const QUrl& baseURL, const QString& subtreeIdentifier)
{
    if (subtreeIdentifier.isEmpty())
        return;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return;
    std::lock_guard guard(list->lock);
    QHash<QString, QVariant> written;
    for (int i = 0; i < list->entries.size();) {
        SubtreeEntry& entry = list->entries[i];
        if (entry.doNotSave || entry.relPath.isEmpty() ||
            (written.contains(entry.relPath) &&
             VTLPersistenceInternal::sameSubtree(written.value(entry.relPath), entry.subtree))) {
            ++i;
            continue;
        }
        bool writtenNow = false;
        const bool ok = synchronizeEntry(*list, entry, baseURL, &writtenNow);
        if (ok && !written.contains(entry.relPath))
            written.insert(entry.relPath, entry.subtree);
        // An entry kept after a failed write-back leaves once its data is really on disk.
        if (entry.unreferenced && writtenNow) {
            list->entries.removeAt(i);
            continue;
        }
        ++i;
    }
}

void VTLPersistenceManager::deleteSubtreeFromRelativePath(const QString& relativePath,
                                                          const VTLKeyValueObjectPtr& container, const QString& keyPath,
                                                          const QString& subtreeIdentifier, const QString& targetPath)
{
    if (subtreeIdentifier.isEmpty() || !VTLPersistenceIsSafeRelativePath(relativePath))
        return;
    std::optional<SubtreeEntry> removed;
    auto list = subtreeList(subtreeIdentifier, false);
    quint64 ticket = 0;
    if (list) {
        std::lock_guard guard(list->lock);
        ticket = list->order.ticket();
        const int index = container ? list->indexMatching(container.get(), keyPath) : -1;
        if (index >= 0) {
            removed = list->entries.at(index);
            list->entries.erase(
                std::remove_if(list->entries.begin(), list->entries.end(),
                               [&](const SubtreeEntry& e) { return e.matches(container.get(), keyPath); }),
                list->entries.end());
        }
        for (SubtreeEntry& entry : list->entries)
            if (entry.relPath == relativePath)
                entry.doNotSave = true;
    }
    if (targetPath.isEmpty())
        return;
    // The file must be the relative path inside some package: its folder (the page's or article's
    // own) is removed, never anything above it.
    const QString file = VTLPersistenceInternal::cleanPath(targetPath);
    const QString relative = VTLPersistenceInternal::cleanPath(relativePath);
    if (!file.endsWith(QLatin1Char('/') + relative))
        return;
    const QString folder = QFileInfo(file).path();
    if (!VTLPersistenceInternal::pathIsInside(folder, file.left(file.size() - relative.size() - 1)) ||
        QFileInfo(relative).path() == QLatin1String("."))
        return;

    const auto moveToTrash = [&] {
        const QUrl trashed = URLForTrashedSubtreeWithPath(relativePath);
        if (!trashed.isEmpty() && VTLFileSysDirectoryExistsAtPath(QFileInfo(trashed.toLocalFile()).path(), true)) {
            // A loaded sub-tree holds what changed since the file was written (the file is only as
            // new as the last save): an undo brings back what was deleted, not that save's copy.
            bool ok = false;
            const QByteArray data = removed ? VTLPersistenceInternal::compactJSON(removed->subtree, &ok) : QByteArray();
            if (ok)
                performWrite(data, trashed.toLocalFile(), {});  // the trash lies in the working copy
            else if (VTLFileSysFileExistsAtPath(file))
                VTLFileSysMoveFile(file, trashed.toLocalFile(), true);
        }
        VTLFileSysSafeDeleteFileAtPath(folder);
        return true;
    };
    // A save still to write this file's earlier bytes must not bring it back.
    if (list)
        list->order.run(file, ticket, moveToTrash);
    else
        moveToTrash();
}

void VTLPersistenceManager::migrateSubTreeForContainerElement(const VTLKeyValueObjectPtr& container,
                                                              const QString& keyPath, const QString& subtreeIdentifier,
                                                              const QString& relativePath)
{
    if (subtreeIdentifier.isEmpty() || !container || !VTLPersistenceIsSafeRelativePath(relativePath))
        return;
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return;
    std::lock_guard guard(list->lock);
    const int index = list->indexMatching(container.get(), keyPath);
    if (index < 0)
        return;
    SubtreeEntry copy = list->entries.at(index);
    copy.relPath = relativePath;
    list->entries.append(copy);
}

int VTLPersistenceManager::loadedSubtreeEntryCount(const QString& subtreeIdentifier) const
{
    auto list = subtreeList(subtreeIdentifier, false);
    if (!list)
        return 0;
    std::lock_guard guard(list->lock);
    return list->entries.size();
}

void VTLPersistenceManager::discardLoadedSubtrees()
{
    QHash<QString, std::shared_ptr<SubtreeList>> lists;
    {
        std::lock_guard guard(m_subtreesLock);
        lists = m_subtrees;
    }
    for (const auto& list : lists) {
        std::lock_guard guard(list->lock);
        list->entries.clear();
    }
}
