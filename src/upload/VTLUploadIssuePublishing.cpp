#include "upload/VTLUploadIssuePublishing.h"

#include "foundation/VTLResources.h"
#include "upload/VTLUploadController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Names beside the target: "<name>.vtl-new-<id>" (being transferred) and "<name>.vtl-old-<id>"
// (the replaced one, until it is deleted). Not hidden: some servers leave dot names out of their
// listings, and the next run must find them.
QString publishingAsideName(const QString& target, const char* kind)
{
    return QStringLiteral("%1.vtl-%2-%3")
        .arg(VTLUploadControllerLastPathComponent(target), QString::fromLatin1(kind),
             QUuid::createUuid().toString(QUuid::Id128).left(12));
}

bool publishingIsAsideOf(const QString& name, const QString& target, const char* kind)
{
    const QString prefix = QStringLiteral("%1.vtl-%2-").arg(VTLUploadControllerLastPathComponent(target), QString::fromLatin1(kind));
    if (!name.startsWith(prefix) || name.size() != prefix.size() + 12)
        return false;
    for (const QChar c : name.mid(prefix.size()))
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return false;
    return true;
}

VTLError publishingError(const QString& reason)
{
    return VTLError::genericErrorWithDescription(
        VTLLocalizedString(QStringLiteral("UploadPublishFailed"), QStringLiteral("DocumentLocalizable")), reason);
}

// Makes the folder and the ones above it that are missing; true when it exists afterwards.
bool publishingMakeFolders(VTLUploadController& engine, const QString& path)
{
    if (VTLUploadRemoteFolderContents(engine, path))
        return true;
    const QString parent = VTLUploadControllerParentPath(path);
    if (!parent.isEmpty() && parent != path && !publishingMakeFolders(engine, parent))
        return false;
    VTLError ignored;
    engine.createDirectoryAtAbsolutePath(path, &ignored);
    return bool(VTLUploadRemoteFolderContents(engine, path));
}

struct PublishingEntry
{
    QString name;
    bool directory;
};

QList<PublishingEntry> publishingEntries(VTLUploadController& engine, const QString& folder)
{
    QList<PublishingEntry> out;
    VTLUploadListing listing;
    VTLError ignored;
    if (!engine.listDirectoryAtAbsolutePath(folder, &listing, &ignored))
        return out;
    for (const QVariantMap& entry : listing) {
        const QString name = entry.value(kVTLUploadControllerListingFileNameKey).toString();
        if (VTLUploadControllerIsSafeListedName(name))
            out.append({name, entry.value(kVTLUploadControllerListingFileTypeKey).toInt() == 4});
    }
    return out;
}

} // namespace

bool VTLUploadRemotePathIsProtected(VTLUploadController& engine, const QString& path)
{
    const auto clean = [](const QString& p) {
        QString c = QDir::cleanPath(QStringLiteral("/") + p);
        return c;
    };
    const QString target = clean(path);
    return path.trimmed().isEmpty() || target == QLatin1String("/") || target == clean(engine.remoteBasePath());
}

std::optional<QStringList> VTLUploadRemoteFolderContents(VTLUploadController& engine, const QString& path)
{
    VTLUploadListing listing;
    VTLError ignored;
    if (!engine.listDirectoryAtAbsolutePath(path, &listing, &ignored))
        return std::nullopt;
    QStringList names;
    for (const QVariantMap& entry : listing) {
        const QString name = entry.value(kVTLUploadControllerListingFileNameKey).toString();
        if (VTLUploadControllerIsSafeListedName(name))
            names << name;
    }
    return names;
}

void VTLUploadRecoverInterruptedReplacement(VTLUploadController& engine, const QString& target)
{
    const QString parent = VTLUploadControllerParentPath(target);
    const auto entries = publishingEntries(engine, parent);
    bool targetExists = false;
    for (const auto& e : entries)
        targetExists |= e.name == VTLUploadControllerLastPathComponent(target);
    VTLError ignored;
    for (const auto& e : entries) {
        const QString path = VTLUploadControllerJoinPath(parent, e.name);
        if (publishingIsAsideOf(e.name, target, "old") && !targetExists) {
            // Killed between the two renames: the old one goes back in place.
            targetExists = engine.moveItemAtAbsolutePath(path, target, &ignored);
            continue;
        }
        if (publishingIsAsideOf(e.name, target, "new") || publishingIsAsideOf(e.name, target, "old"))
            e.directory ? engine.deleteDirectoryAtPath(path, &ignored) : engine.deleteFileAtPath(path, &ignored);
    }
}

VTLUploadPublishResult VTLUploadPublishFolder(VTLUploadController& engine, const QString& localFolder, const QString& target,
                                              QList<VTLError>* errors)
{
    auto fail = [errors](const VTLError& e) {
        if (errors)
            errors->append(e);
        return VTLUploadPublishResult::Failed;
    };
    if (VTLUploadRemotePathIsProtected(engine, target) || !VTLUploadControllerIsSafeRemotePath(target))
        return fail(publishingError(VTLLocalizedString(QStringLiteral("UploadTargetIsRootReason"), QStringLiteral("DocumentLocalizable"))));
    const QString parent = VTLUploadControllerParentPath(target);
    if (!publishingMakeFolders(engine, parent))
        return fail(publishingError(QStringLiteral("The folder “%1” cannot be made on the server.").arg(parent)));
    VTLUploadRecoverInterruptedReplacement(engine, target);

    const QString fresh = VTLUploadControllerJoinPath(parent, publishingAsideName(target, "new"));
    VTLError error;
    if (!engine.createDirectoryAtAbsolutePath(fresh, &error))
        return fail(error);
    QList<VTLError> transferErrors;
    if (!engine.uploadBundleFrom(localFolder, fresh, true, &transferErrors)) {
        VTLError ignored;
        engine.deleteDirectoryAtPath(fresh, &ignored);
        if (transferErrors.isEmpty())
            return VTLUploadPublishResult::Cancelled;
        if (errors)
            errors->append(transferErrors);
        return VTLUploadPublishResult::Failed;
    }
    // Complete beside the target: swap.
    const bool hadTarget = bool(VTLUploadRemoteFolderContents(engine, target));
    const QString old = VTLUploadControllerJoinPath(parent, publishingAsideName(target, "old"));
    if (hadTarget && !engine.moveItemAtAbsolutePath(target, old, &error)) {
        VTLError ignored;
        engine.deleteDirectoryAtPath(fresh, &ignored);
        return fail(error);
    }
    if (!engine.moveItemAtAbsolutePath(fresh, target, &error)) {
        VTLError ignored;
        if (hadTarget)
            engine.moveItemAtAbsolutePath(old, target, &ignored);
        engine.deleteDirectoryAtPath(fresh, &ignored);
        return fail(error);
    }
    if (hadTarget) {
        VTLError ignored;
        engine.deleteDirectoryAtPath(old, &ignored);  // a leftover is removed by the next run
    }
    return VTLUploadPublishResult::Done;
}

VTLUploadPublishResult VTLUploadPublishIssuesIndex(VTLUploadController& engine, const QString& stagingFolder,
                                                   const QString& remoteFolder, const QString& jsonFileName,
                                                   QList<VTLError>* errors)
{
    auto fail = [errors](const VTLError& e) {
        if (errors)
            errors->append(e);
        return VTLUploadPublishResult::Failed;
    };
    if (!VTLUploadControllerIsSafeListedName(jsonFileName) || !VTLUploadControllerIsSafeRemotePath(remoteFolder))
        return fail(VTLError::genericErrorInternalWithInvalidArguments());
    const QString covers = QDir(stagingFolder).filePath(QStringLiteral("covers"));
    if (QFileInfo(covers).isDir() && !QDir(covers).isEmpty()) {
        QList<VTLError> transferErrors;
        if (!engine.uploadBundleFrom(covers, VTLUploadControllerJoinPath(remoteFolder, QStringLiteral("covers")), true, &transferErrors)) {
            if (transferErrors.isEmpty())
                return VTLUploadPublishResult::Cancelled;
            if (errors)
                errors->append(transferErrors);
            return VTLUploadPublishResult::Failed;
        }
    }
    const QString target = VTLUploadControllerJoinPath(remoteFolder, jsonFileName);
    VTLUploadRecoverInterruptedReplacement(engine, target);
    const QString freshName = publishingAsideName(target, "new");
    const QString fresh = VTLUploadControllerJoinPath(remoteFolder, freshName);
    // The index goes alone, under its temporary name, through the engine's transfer.
    QTemporaryDir single;
    if (!single.isValid() || !QFile::copy(QDir(stagingFolder).filePath(jsonFileName), single.filePath(freshName)))
        return fail(VTLError::genericErrorInternalWithInvalidArguments());
    QList<VTLError> transferErrors;
    if (!engine.uploadBundleFrom(single.path(), remoteFolder, true, &transferErrors)) {
        VTLError ignored;
        engine.deleteFileAtPath(fresh, &ignored);
        if (transferErrors.isEmpty())
            return VTLUploadPublishResult::Cancelled;
        if (errors)
            errors->append(transferErrors);
        return VTLUploadPublishResult::Failed;
    }
    VTLError error;
    if (engine.moveItemAtAbsolutePath(fresh, target, &error))
        return VTLUploadPublishResult::Done;
    // A server that cannot rename over a file: the old index aside, the new one in, the old one gone.
    const QString old = VTLUploadControllerJoinPath(remoteFolder, publishingAsideName(target, "old"));
    VTLError ignored;
    const bool moved = engine.moveItemAtAbsolutePath(target, old, &ignored);
    if (!engine.moveItemAtAbsolutePath(fresh, target, &error)) {
        if (moved)
            engine.moveItemAtAbsolutePath(old, target, &ignored);
        engine.deleteFileAtPath(fresh, &ignored);
        return fail(error);
    }
    if (moved)
        engine.deleteFileAtPath(old, &ignored);
    return VTLUploadPublishResult::Done;
}
