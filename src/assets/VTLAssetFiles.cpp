// The imported files of assets: where they go in the working copy and how they get there. Copies
// run on worker threads; nothing here touches a model object except the two members that read the
// asset's own identifier and collection on the main thread.
#include "assets/VTLAsset.h"

#include "assets/VTLAssetCollection.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLPersistenceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

namespace {

const QString kAssetFilesErrorsTable = QStringLiteral("ErrorsLocalizable");

QString assetFilesFileName(const QUrl& url)
{
    const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString();
    return name.left(255);
}

bool assetFilesCopyBytes(QFile& in, QFile& out)
{
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.write(chunk.constData(), n) != n)
            return false;
    }
}

} // namespace

QUrl VTLAsset::importedURLInFolder(const QUrl& folder, const QString& identifier, const QString& extension)
{
    if (folder.isEmpty() || !VTLPersistenceIsSafePathComponent(identifier))
        return {};
    const QString name = extension.isEmpty() ? identifier : identifier + QLatin1Char('.') + extension;
    return VTLAssetURLInsideBase(folder, name);
}

bool VTLAssetFolderStaysInsideRoot(const QUrl& folder, const QUrl& root)
{
    if (!folder.isLocalFile() || !root.isLocalFile())
        return false;
    const QString rootPath = QFileInfo(root.toLocalFile()).canonicalFilePath();
    if (rootPath.isEmpty())
        return false;
    // The nearest folder that exists decides: a link planted in a package may point anywhere.
    QString existing = QDir::cleanPath(folder.toLocalFile());
    while (!existing.isEmpty() && !QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical == rootPath || canonical.startsWith(rootPath + QLatin1Char('/'));
}

QUrl VTLAsset::importedURLForDirectoryType(quint64 type, const std::shared_ptr<VTLAssetCollection>& collection,
                                           const QString& extension) const
{
    if (!collection)
        return {};
    const QUrl folder = collection->URLForAssetCollectionDirectoryType(type);
    const auto* document = dynamic_cast<VTLDocument*>(collection->document().get());
    if (!document || !VTLAssetFolderStaysInsideRoot(folder, document->activeDocumentURL()))
        return {};
    return importedURLInFolder(folder, identifier(), extension);
}

QString VTLAsset::importedExtensionForURL(const QUrl& source)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    const QString suffix = QFileInfo(source.path()).suffix();
    return plain.match(suffix).hasMatch() ? suffix : QString();
}

QString VTLAsset::importedExtensionForContentOfURL(const QUrl& source)
{
    if (!source.isLocalFile())
        return {};
    // A pipe or a device given a picture's or a font's name has no content to name.
    QFile file;
    if (!VTLFileSysOpenRegularFileForReading(source.toLocalFile(), file))
        return {};
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForData(&file);
    if (!type.isValid() || type.isDefault() || type.name() == QLatin1String("text/plain"))
        return {};
    // One type names both forms of a Type 1 font: binary segments (first byte 0x80) or text.
    if (type.name() == QLatin1String("application/x-font-type1")) {
        char first = 0;
        return file.seek(0) && file.getChar(&first) && uchar(first) == 0x80 ? QStringLiteral("pfb") : QStringLiteral("pfa");
    }
    const QString named = importedExtensionForURL(source);
    for (const QString& suffix : type.suffixes())
        if (!named.isEmpty() && suffix.compare(named, Qt::CaseInsensitive) == 0)
            return named;
    const QString preferred = type.preferredSuffix();
    return preferred.contains(QLatin1Char('.')) ? QString() : preferred;
}

VTLError VTLAsset::importErrorForFile(const QUrl& source, const QString& reason)
{
    const QString format = VTLLocalizedString(QStringLiteral("ErrorAssetImportingFileFailedDescriptionFmt"), kAssetFilesErrorsTable);
    return VTLError::errorWithDescription(kVTLErrorDomain, kVTLErrorAssetImportingDamagedAssetErrorCode,
                                          QString(format).replace(QLatin1String("%@"), assetFilesFileName(source)), reason);
}

namespace {

std::function<void(const QUrl&)>& assetFilesCheckedHook()
{
    static std::function<void(const QUrl&)> hook;
    return hook;
}

VTLError assetFilesOpenError(const QUrl& source, int failure)
{
    const bool special = failure == EISDIR || failure == ENODEV;
    return VTLAsset::importErrorForFile(source, VTLLocalizedString(special ? QStringLiteral("ErrorAssetImportingNotAFileReason")
                                                                           : QStringLiteral("ErrorAssetImportingFileMissingReason"),
                                                                   kAssetFilesErrorsTable));
}

} // namespace

bool VTLAsset::checkURLForImport(const QUrl& source, VTLError* error)
{
    // Opened as the reading will open it: a readable regular file, never a pipe or a device.
    QFile file;
    int failure = ENOENT;
    if (source.isLocalFile() && VTLFileSysOpenRegularFileForReading(source.toLocalFile(), file, &failure))
        return true;
    VTLError::set(error, assetFilesOpenError(source, failure));
    return false;
}

std::shared_ptr<VTLFileSysCheckedFile> VTLAsset::openCheckedFileForImport(const QUrl& source, VTLError* error)
{
    auto checked = std::make_shared<VTLFileSysCheckedFile>(source.isLocalFile() ? source.toLocalFile() : QString());
    if (!checked->isOpen()) {
        VTLError::set(error, assetFilesOpenError(source, checked->error()));
        return nullptr;
    }
    if (const auto& hook = assetFilesCheckedHook())
        hook(source);
    return checked;
}

void VTLAsset::setImportFileCheckedHookForTesting(std::function<void(const QUrl&)> hook)
{
    assetFilesCheckedHook() = std::move(hook);
}

bool VTLAsset::copyImportedFile(const QUrl& source, const QUrl& destination, VTLError* error)
{
    if (!checkURLForImport(source, error))
        return false;
    // An empty file is no asset of any kind; said so, not blamed on the copy.
    if (QFileInfo(source.toLocalFile()).size() == 0) {
        VTLError::set(error, importErrorForFile(source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingEmptyFileReason"),
                                                                           kAssetFilesErrorsTable)));
        return false;
    }
    const QString target = destination.toLocalFile();
    if (destination.isEmpty() || !VTLFileSysDirectoryExistsAtPath(QFileInfo(target).absolutePath(), true)) {
        VTLError::set(error, importErrorForFile(source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingNoDestinationReason"),
                                                                           kAssetFilesErrorsTable)));
        return false;
    }
    // Written aside and renamed: a failed or interrupted copy never leaves a part of a file under
    // the name the asset will use.
    const QString aside = target + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The bytes, read through any link in the source's path: a link copied as a link would name a
    // file outside the package, which no save can carry.
    const bool copied = VTLFileSysManageBytewiseCopyForPaths(source.toLocalFile(), aside, assetFilesCopyBytes)
                        && QFileInfo(aside).size() > 0 && VTLFileSysMoveFile(aside, target, true);
    QFile::remove(aside);
    if (copied && QFileInfo(target).size() > 0)
        return true;
    VTLError::set(error, importErrorForFile(source, VTLLocalizedString(QStringLiteral("ErrorAssetImportingWriteFailedReason"),
                                                                       kAssetFilesErrorsTable)));
    return false;
}

QUrl VTLAsset::workingCopyURLForRelativePath(const QString& relativePath) const
{
    VTLDocument* document = owningDocument();
    return document ? VTLAssetURLInsideBase(document->activeDocumentURL(), relativePath) : QUrl();
}
