/*
 * Keeps one process-wide table from document key to folder list, with a mutex around each access.
 * Paths are normalised before they are stored, and the lookups return lists by value, so callers
 * hold nothing that a later registration could change.
 */
#include "foundation/VTLDocumentFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

QMutex& foldersMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, QStringList>& foldersByKey()
{
    static QHash<QString, QStringList> folders;
    return folders;
}

} // namespace

void VTLDocumentFoldersRegister(const QString& documentKey, const QStringList& folders)
{
    QStringList cleaned;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfo info(folder);
        // Resolves symbolic links and dots, but yields an empty string for a path that does not
        // exist; that one is stored as a cleaned absolute path. The tests below see the resolved
        // form, so "/." is dropped as the root.
        QString path = info.canonicalFilePath();
        if (path.isEmpty())
            path = QDir::cleanPath(info.absoluteFilePath());
        // The root would open the whole disk.
        if (path != QLatin1String("/") && !cleaned.contains(path))
            cleaned << path;
    }
    QMutexLocker lock(&foldersMutex());
    // A list with nothing usable in it also removes what the key had before.
    if (cleaned.isEmpty())
        foldersByKey().remove(documentKey);
    else
        foldersByKey().insert(documentKey, cleaned);
}

void VTLDocumentFoldersUnregister(const QString& documentKey)
{
    QMutexLocker lock(&foldersMutex());
    foldersByKey().remove(documentKey);
}

QStringList VTLDocumentFoldersForKey(const QString& documentKey)
{
    QMutexLocker lock(&foldersMutex());
    return foldersByKey().value(documentKey);
}

QStringList VTLDocumentFoldersAll()
{
    QMutexLocker lock(&foldersMutex());
    QStringList all;
    for (const QStringList& folders : std::as_const(foldersByKey()))
        for (const QString& folder : folders)
            if (!all.contains(folder))
                all << folder;
    return all;
}
