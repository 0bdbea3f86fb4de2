// Saving the text assets' files. A long text's format list takes seconds to serialise, so a save
// serialises and writes only the texts that changed since the package it saves over and the working
// copy last held them: the unchanged ones come into the new package with the rest of the old one.
//
// Before the text folder is copied (saving thread), the changed texts are taken as bytes on the
// main thread and written into the working copy; after the copy started they are written into the
// package being built (held back until the copies end). A text counts as saved only once the
// document reports the save done; a failed or cancelled save leaves it changed. A text whose
// working-copy files are not what its last save left there (a restored deletion, anything that
// wrote or removed them) is serialised again.
#include "assets/VTLAssetCollection.h"

#include "assets/VTLTextAsset.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentPackage.h"
#include "platform/VTLDispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString& textFilesFolderPartial()
{
    static const QString partial = VTLDocumentPathPartialForDirectoryType(VTLDocumentDirectoryTypeTextAssets);
    return partial;
}

// The bytes a file holds now, or a null array (missing, unreadable, too large to compare).
QByteArray textFileBytesNow(const QString& path)
{
    QFile file(path);
    if (file.size() > 64 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString textFilePath(const QString& folder, const QString& identifier, const QString& name)
{
    return folder + QLatin1Char('/') + identifier + QLatin1Char('/') + name;
}

} // namespace

struct VTLAssetCollection::TextFilesSave
{
    struct Item
    {
        std::weak_ptr<VTLTextAsset> asset;
        VTLTextAsset::FilesState state;
        bool unchanged = false;              // not serialised: the package and the working copy hold it
        QHash<QString, QByteArray> files;    // file name -> bytes, for a changed text
        VTLPersistenceManager::FileIdentity text, formatList;  // its working-copy files after the write
        bool writtenIntoWorkingCopy = false;
        // A text whose files were over the bounds when read holds a repaired stand-in: its files
        // are never written, and a save that would carry them fails with this.
        VTLError unread;
    };
    QString packagePath;
    QString workingFolder;
    QHash<QString, Item> items;  // identifier ->
};

void VTLAssetCollection::snapshotTextFiles(TextFilesSave& save, const QSet<QString>* only) const
{
    for (const VTLAssetPtr& asset : mappedAssets()) {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset);
        if (!text || !VTLPersistenceIsSafePathComponent(text->identifier()))
            continue;
        if (only && !only->contains(text->identifier()))
            continue;
        TextFilesSave::Item item;
        item.asset = text;
        item.state = text->filesState();
        if (!text->filesOverBoundsError().isNull()) {
            item.unchanged = true;
            item.unread = VTLError::genericErrorWithDescription(
                VTLLocalizedFormat(QStringLiteral("ErrorTextAssetUnreadSaveDescriptionFmt"), QStringLiteral("ErrorsLocalizable"),
                                   {text->abbreviation().isEmpty() ? text->identifier() : text->abbreviation()}),
                VTLLocalizedFormat(QStringLiteral("ErrorTextAssetUnreadSaveReasonFmt"), QStringLiteral("ErrorsLocalizable"),
                                   {QDir::cleanPath(textFilesFolderPartial() + QLatin1Char('/') + text->identifier())}));
            save.items.insert(text->identifier(), item);
            continue;
        }
        const auto& saved = text->savedFiles();
        if (!only && saved && saved->state == item.state && saved->packagePath == save.packagePath) {
            item.unchanged = true;
            item.text = saved->text;
            item.formatList = saved->formatList;
        } else {
            item.files = text->assetSpecificFiles();
            if (item.files.isEmpty())
                continue;  // placeholder texts have no files
        }
        save.items.insert(text->identifier(), item);
    }
}

std::shared_ptr<VTLAssetCollection::TextFilesSave> VTLAssetCollection::takeTextFilesSave(const QString& packagePath,
                                                                                         const QString& workingFolder)
{
    auto save = std::make_shared<TextFilesSave>();
    save->packagePath = packagePath;
    save->workingFolder = workingFolder;
    VTLDispatchQueue::main().sync([&] { snapshotTextFiles(*save, nullptr); });
    // Two stats per unchanged text, here and not on the main thread.
    QSet<QString> stale;
    for (auto item = save->items.cbegin(); item != save->items.cend(); ++item) {
        if (!item->unchanged)
            continue;
        if (VTLPersistenceManager::identityOfFileAtPath(textFilePath(workingFolder, item.key(), kVTLTextAssetTextContentFileName)) != item->text
            || VTLPersistenceManager::identityOfFileAtPath(textFilePath(workingFolder, item.key(), kVTLTextAssetFormatListFileName))
                   != item->formatList)
            stale.insert(item.key());
    }
    if (!stale.isEmpty()) {
        TextFilesSave fresh;
        fresh.packagePath = packagePath;
        VTLDispatchQueue::main().sync([&] { snapshotTextFiles(fresh, &stale); });
        for (const QString& identifier : std::as_const(stale))
            save->items.remove(identifier);
        for (auto item = fresh.items.cbegin(); item != fresh.items.cend(); ++item)
            save->items.insert(item.key(), item.value());
    }
    return save;
}

void VTLAssetCollection::writeTextFilesIntoWorkingCopy(TextFilesSave& save, VTLError* error)
{
    for (auto item = save.items.begin(); item != save.items.end(); ++item) {
        if (!item->unread.isNull() && error && error->isNull())
            *error = item->unread;
        if (item->unchanged)
            continue;
        bool written = true;
        for (auto file = item->files.cbegin(); file != item->files.cend(); ++file) {
            const QString path = textFilePath(save.workingFolder, item.key(), file.key());
            if (textFileBytesNow(path) == file.value())
                continue;  // unchanged files keep their time: the next save links them
            int err = 0;
            if (!VTLFileSysDirectoryExistsAtPath(QFileInfo(path).path(), true)
                || !VTLFileSysWriteFileAtomically(path, file.value(), &err, false)) {
                written = false;
                if (error && error->isNull())
                    *error = VTLError::fileSystemPOSIXErrorWithErrno(err ? err : EIO, QUrl::fromLocalFile(path));
            }
        }
        item->writtenIntoWorkingCopy = written;
        item->text = VTLPersistenceManager::identityOfFileAtPath(
            textFilePath(save.workingFolder, item.key(), kVTLTextAssetTextContentFileName));
        item->formatList = VTLPersistenceManager::identityOfFileAtPath(
            textFilePath(save.workingFolder, item.key(), kVTLTextAssetFormatListFileName));
    }
}

void VTLAssetCollection::writeTextFilesThroughPersistenceManager(const TextFilesSave& save, const QUrl& folder)
{
    std::shared_ptr<VTLDocument> project = m_registeredDocument.lock();
    if (!project)
        return;
    std::weak_ptr<VTLDocument> weak = project;
    for (auto item = save.items.cbegin(); item != save.items.cend(); ++item) {
        if (item->unchanged)
            continue;
        for (auto file = item->files.cbegin(); file != item->files.cend(); ++file) {
            const QUrl url = VTLAssetURLInsideBase(folder, item.key() + QLatin1Char('/') + file.key());
            if (url.isEmpty())
                continue;
            // Held back while the save copies into the package; a failure then fails the save.
            project->persistenceManager().writeData(file.value(), url, [weak](bool ok, const VTLError& failure) {
                if (ok)
                    return;
                if (const auto document = weak.lock())
                    if (const auto errors = document->savingErrorCollection())
                        errors->addError(failure);
            });
        }
    }
}

void VTLAssetCollection::storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(const QString& subPath,
                                                                                                       const QUrl& fromBaseURL,
                                                                                                       const QUrl& toBaseURL)
{
    (void)toBaseURL;
    if (subPath != textFilesFolderPartial())
        return;
    // The working copy gets the changed texts before it is copied, like the changed pages.
    const QUrl folder = VTLAssetURLInsideBase(fromBaseURL, subPath);
    VTLError error;
    std::shared_ptr<TextFilesSave> save;
    if (folder.isEmpty() || !VTLFileSysDirectoryExistsAtPath(folder.toLocalFile(), true)) {
        error = VTLError::fileSystemDirectoryCreationErrorForURL(folder);
    } else {
        const std::shared_ptr<VTLDocument> project = m_registeredDocument.lock();
        const QString package = project ? project->persistenceManager().propagationDestinationPath() : QString();
        save = takeTextFilesSave(package, QDir::cleanPath(folder.toLocalFile()));
        writeTextFilesIntoWorkingCopy(*save, &error);
    }
    m_preparationError = error;
    std::lock_guard guard(m_textSaveLock);
    m_preparedTextSave = save;
}

bool VTLAssetCollection::storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString& subPath,
                                                                                          const QUrl& baseURL, VTLError* error)
{
    if (subPath != textFilesFolderPartial())
        return true;
    const VTLError prepared = std::exchange(m_preparationError, VTLError());
    std::shared_ptr<TextFilesSave> save;
    {
        std::lock_guard guard(m_textSaveLock);
        save = std::exchange(m_preparedTextSave, nullptr);
        m_textSaveToConfirm.reset();
    }
    const QUrl folder = VTLAssetURLInsideBase(baseURL, subPath);
    // A text folder that cannot be made fails the save, with an error that says so.
    if (folder.isEmpty() || !VTLFileSysDirectoryExistsAtPath(folder.toLocalFile(), true)) {
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(folder.isEmpty() ? baseURL : folder));
        return false;
    }
    if (!prepared.isNull()) {
        VTLError::set(error, prepared);
        return false;
    }
    if (!save) {
        // Saved into the working copy itself (nothing prepared): the changed texts are written there
        // through the persistence manager; without working-copy identities nothing counts as saved.
        const std::shared_ptr<VTLDocument> project = m_registeredDocument.lock();
        const QString package = project ? project->persistenceManager().propagationDestinationPath() : QString();
        save = takeTextFilesSave(package, QDir::cleanPath(folder.toLocalFile()));
        for (const TextFilesSave::Item& item : std::as_const(save->items))
            if (!item.unread.isNull()) {
                VTLError::set(error, item.unread);
                return false;
            }
        writeTextFilesThroughPersistenceManager(*save, folder);
        return true;
    }
    writeTextFilesThroughPersistenceManager(*save, folder);
    std::lock_guard guard(m_textSaveLock);
    m_textSaveToConfirm = save;
    return true;
}

void VTLAssetCollection::confirmSavedTextFiles()
{
    std::shared_ptr<TextFilesSave> save;
    {
        std::lock_guard guard(m_textSaveLock);
        save = std::exchange(m_textSaveToConfirm, nullptr);
    }
    if (!save || save->packagePath.isEmpty())
        return;
    for (auto item = save->items.cbegin(); item != save->items.cend(); ++item) {
        const auto asset = item->asset.lock();
        if (!asset || item->unchanged || !item->writtenIntoWorkingCopy)
            continue;
        asset->setSavedFiles(VTLTextAsset::SavedFiles{item->state, save->packagePath, item->text, item->formatList});
    }
}

void VTLAssetCollection::noteTextFilesReadFromPackage(VTLDocument* project, const QUrl& folder)
{
    // The working copy was copied from the package just read: a text read as its files stand is
    // what both hold.
    if (!project || folder.isEmpty() || project->userDocumentURL().isEmpty())
        return;
    const QString package = QDir::cleanPath(VTLPackageLock::resolvedPackagePath(project->userDocumentURL().toLocalFile()));
    const QString root = QDir::cleanPath(folder.toLocalFile());
    for (const VTLAssetPtr& asset : mappedAssets()) {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset);
        if (!text || !VTLPersistenceIsSafePathComponent(text->identifier()))
            continue;
        if (!text->loadedFilesAsStored()) {
            text->setSavedFiles(std::nullopt);
            continue;
        }
        text->setSavedFiles(VTLTextAsset::SavedFiles{
            text->filesState(), package,
            VTLPersistenceManager::identityOfFileAtPath(textFilePath(root, text->identifier(), kVTLTextAssetTextContentFileName)),
            VTLPersistenceManager::identityOfFileAtPath(textFilePath(root, text->identifier(), kVTLTextAssetFormatListFileName))});
    }
}

void VTLAssetCollection::observeSavesOfDocument(VTLDocument* project)
{
    m_didSaveToken.reset();
    if (!project)
        return;
    m_didSaveToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentDidSaveNotification, project, [this](const VTLNotification&) { confirmSavedTextFiles(); });
}
