// Files in the asset folders that no asset names. An import copies its files into the working copy
// before its asset joins the collection; a save carrying them would leave them in the package for
// good when its run is killed. So a save carries of the asset folders only what assets name when
// it begins; and before a save with no import or paste running they move to the trash, where a
// removal puts an asset's files (an undo that looks for files there still finds them).
#include "assets/VTLAssetCollection.h"

#include "assets/VTLAsset.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLPersistenceManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <optional>

namespace {

// Moves one file or folder of the working copy to the same place below the trash's associated
// files; the document then counts it deleted.
bool unnamedFilesMoveToTrash(VTLDocument& project, const QUrl& trash, const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QString relative = project.activeDocumentRelativePathForURL(url);
    if (relative.isNull())
        return false;
    const QUrl destination =
        VTLAssetURLInsideBase(trash, kVTLAssetTrashAssetAssociatedFolderName + QLatin1Char('/') + relative);
    if (destination.isEmpty() ||
        !VTLFileSysDirectoryExistsAtPath(QFileInfo(destination.toLocalFile()).absolutePath(), true) ||
        !VTLFileSysMoveFile(path, destination.toLocalFile(), true))
        return false;
    project.registerFileDeleted(url);
    return true;
}

// The files the collection's assets name (clean local paths), and the folders of those files: a
// text's folder is its own.
struct NamedAssetFiles
{
    QSet<QString> files;
    QSet<QString> folders;
};

} // namespace

namespace {

std::optional<NamedAssetFiles> namedAssetFilesOf(const VTLAssetCollection& collection, const QList<VTLAssetPtr>& assets)
{
    for (const VTLModelObjectPtr& child : collection.children())
        if (!std::dynamic_pointer_cast<VTLAsset>(child))
            return std::nullopt;  // a child kept as read may name files we cannot see
    NamedAssetFiles named;
    for (const VTLAssetPtr& asset : assets) {
        if (!asset)
            continue;
        for (const QUrl& url : asset->associatedFileURLsForKeys()) {
            const QString path = QDir::cleanPath(url.toLocalFile());
            named.files.insert(path);
            named.folders.insert(QFileInfo(path).absolutePath());
        }
    }
    return named;
}

} // namespace

void VTLAssetCollection::selectFilesAssetsNameForSave()
{
    VTLDocument* project = owningDocument();
    if (!project || project->savesOnlyToNewPackage())
        return;
    const QString workingCopy = QDir::cleanPath(project->activeDocumentURL().toLocalFile());
    if (workingCopy.isEmpty() || workingCopy == QLatin1String("."))
        return;
    const std::optional<NamedAssetFiles> named = namedAssetFilesOf(*this, mappedAssets());
    if (!named)
        return;
    QStringList fileFolders, textFolder;
    for (quint64 type : {1, 2, 4})
        fileFolders << VTLAssetCollectionPathPartialForDirectoryType(type);
    textFolder << VTLAssetCollectionPathPartialForDirectoryType(3);
    auto selection = std::make_shared<VTLPersistenceSaveSelection>(fileFolders + textFolder);
    const QString prefix = workingCopy + QLatin1Char('/');
    const auto relativeOf = [&prefix](const QString& path) {
        return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
    };
    for (const QString& path : named->files)
        if (const QString relative = relativeOf(path); !relative.isEmpty())
            selection->addNamed(relative);
    // A text's folder goes whole: a write of that text may be under way.
    for (const QString& path : named->folders)
        if (const QString relative = relativeOf(path); relative.startsWith(textFolder.first()))
            selection->addNamed(relative);
    project->persistenceManager().setSaveSelection(std::move(selection));
}

int VTLAssetCollection::setAsideFilesNoAssetNames()
{
    VTLDocument* project = owningDocument();
    if (!project || project->savesOnlyToNewPackage())
        return 0;
    // An import's files are there before its asset is; a paste copies files for assets on its way.
    if (m_importingAssetsCount.load() != 0 || m_groupImportCount.load() != 0 || m_importPreparationCount.load() != 0 ||
        VTLModelObjectsPBoardContext::currentContextForDocument(project))
        return 0;
    const QUrl workingCopy = project->activeDocumentURL();
    const QUrl trash = project->trashesDocumentURL();
    if (workingCopy.isEmpty() || trash.isEmpty() || !VTLAssetFolderStaysInsideRoot(trash, workingCopy) ||
        VTLAssetURLIsInsideBase(trash, VTLAssetURLInsideBase(workingCopy, QStringLiteral("assets"))))
        return 0;
    const std::optional<NamedAssetFiles> named = namedAssetFilesOf(*this, mappedAssets());
    if (!named)
        return 0;
    const QSet<QString>& namedFiles = named->files;
    const QSet<QString>& textFolders = named->folders;

    int moved = 0;
    // Images and fonts: each file on its own.
    for (quint64 type : {1, 2, 4}) {
        const QUrl folder = VTLAssetURLInsideBase(workingCopy, VTLAssetCollectionPathPartialForDirectoryType(type));
        if (folder.isEmpty() || !QFileInfo(folder.toLocalFile()).isDir() || !VTLAssetFolderStaysInsideRoot(folder, workingCopy))
            continue;  // a link planted in the package may lead anywhere
        QStringList unnamed;
        QDirIterator entries(folder.toLocalFile(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = QDir::cleanPath(entries.next());
            if (!namedFiles.contains(path))
                unnamed << path;
        }
        for (const QString& path : std::as_const(unnamed))
            moved += unnamedFilesMoveToTrash(*project, trash, path) ? 1 : 0;
    }
    // Texts: a folder per text asset; a folder no text asset owns goes whole. Stray files inside a
    // named folder stay (a write of that text may be under way).
    const QUrl texts = VTLAssetURLInsideBase(workingCopy, VTLAssetCollectionPathPartialForDirectoryType(3));
    if (!texts.isEmpty() && QFileInfo(texts.toLocalFile()).isDir() && VTLAssetFolderStaysInsideRoot(texts, workingCopy)) {
        const QFileInfoList folders =
            QDir(texts.toLocalFile()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : folders) {
            const QString path = QDir::cleanPath(entry.absoluteFilePath());
            if (!textFolders.contains(path) && !namedFiles.contains(path))
                moved += unnamedFilesMoveToTrash(*project, trash, path) ? 1 : 0;
        }
    }
    return moved;
}
