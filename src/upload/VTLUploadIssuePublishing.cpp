/*
 * Publishes folders and files by transferring them under a temporary name beside the target and
 * renaming them afterwards, so an unfinished transfer does not bear the final name. Folder
 * publishing and issue placing share publishingTransferBeside and then differ: one swaps the
 * target, the other picks a name that is not taken. The index path sends the covers and then the
 * index file, each through publishingPutFile. Leftovers are recognised by name alone, so the
 * function that makes the names and the one that tests them must change together. The unsent-cover
 * functions work on local files and need no engine.
 */
#include "upload/VTLUploadIssuePublishing.h"

#include "foundation/VTLResources.h"
#include "upload/VTLUploadController.h"
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Names beside the target: "<name>.vtl-new-<id>" (being transferred) and "<name>.vtl-old-<id>"
// (the replaced one, until it is deleted). Not hidden: some servers leave dot names out of their
// listings, and the next run must find them.
QString publishingAsideName(const QString& target, const char* kind)
{
    // For a target named "may" and the kind "new" this gives "may.vtl-new-" and 12 characters:
    // Id128 writes the UUID as 32 lowercase hex digits without dashes, and left(12) cuts it.
    return QStringLiteral("%1.vtl-%2-%3")
        .arg(VTLUploadControllerLastPathComponent(target), QString::fromLatin1(kind),
             QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Callers delete or rename what matches, so the whole form is tested: "may.vtl-old-0123456789ab"
// passes, while "may.vtl-old-backup" has 6 characters after the prefix instead of 12 and is left
// alone.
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
    // Being listable is the test for existence. With only "/a" present, "/a/b/c" recurses up to
    // "/a", then makes "b" and "c" on the way back.
    if (VTLUploadRemoteFolderContents(engine, path))
        return true;
    // An empty parent, or one equal to the path, ends the recursion at the top.
    const QString parent = VTLUploadControllerParentPath(path);
    if (!parent.isEmpty() && parent != path && !publishingMakeFolders(engine, parent))
        return false;
    VTLError ignored;
    // The result is not used, as the listing below decides: a folder that someone else made in the
    // meantime counts as success.
    engine.createDirectoryAtAbsolutePath(path, &ignored);
    return bool(VTLUploadRemoteFolderContents(engine, path));
}

struct PublishingEntry
{
    QString name;
    // Chooses between the folder and the file deletion when a leftover is removed.
    bool directory;
};

// Returns the entries whose names pass the safety check, since callers join them to paths that
// they delete or rename. A folder that cannot be listed gives an empty list, just like an empty
// one.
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

// A step that failed because the user cancelled ends the run as cancelled, not as an error.
VTLUploadPublishResult publishingFailure(VTLUploadController& engine, QList<VTLError>* errors, const VTLError& e)
{
    // Asked first, so a cancelled run adds nothing to `errors`, which may also be null.
    if (engine.isStopped())
        return VTLUploadPublishResult::Cancelled;
    if (errors)
        errors->append(e);
    return VTLUploadPublishResult::Failed;
}

std::function<void(const char*)>& publishingStepObserver()
{
    // One observer for the whole process, made on first use. Nothing locks it, so it is set while
    // no publication runs; an empty function switches it off.
    static std::function<void(const char*)> observer;
    return observer;
}

void publishingStep(const char* step)
{
    if (const auto& observer = publishingStepObserver())
        observer(step);
}

// Puts one local file at `remoteFolder`/`name` so that readers see the old file or the new one
// whole: the transfer goes under a name of its own, which is then renamed over the old file.
VTLUploadPublishResult publishingPutFile(VTLUploadController& engine, const QString& localFile, const QString& remoteFolder,
                                         const QString& name, QList<VTLError>* errors)
{
    auto fail = [&engine, errors](const VTLError& e) { return publishingFailure(engine, errors, e); };
    const QString target = VTLUploadControllerJoinPath(remoteFolder, name);
    // Must come before the new name is made and sent: it deletes every "new" leftover of this
    // target.
    VTLUploadRecoverInterruptedReplacement(engine, target);
    const QString freshName = publishingAsideName(target, "new");
    const QString fresh = VTLUploadControllerJoinPath(remoteFolder, freshName);
    // The file goes alone, under its temporary name, through the engine's transfer.
    QTemporaryDir single;
    // The engine transfers a folder's contents, so the file is copied alone into a temporary
    // folder that already gives it its temporary name.
    if (!single.isValid() || !QFile::copy(localFile, single.filePath(freshName)))
        return fail(VTLError::genericErrorInternalWithInvalidArguments());
    QList<VTLError> transferErrors;
    if (!engine.uploadBundleFrom(single.path(), remoteFolder, true, &transferErrors)) {
        VTLError ignored;
        // Part of the file may have arrived. Its removal is only tried, and the transfer's own
        // outcome is what gets reported.
        engine.deleteFileAtPath(fresh, &ignored);
        // A failed transfer without errors is how the engine's cancel shows here.
        if (transferErrors.isEmpty())
            return VTLUploadPublishResult::Cancelled;
        if (errors)
            errors->append(transferErrors);
        return VTLUploadPublishResult::Failed;
    }
    VTLError error;
    if (engine.moveItemAtAbsolutePath(fresh, target, &error))
        return VTLUploadPublishResult::Done;
    // A server that cannot rename over a file: the old file aside, the new one in, the old one gone.
    const QString old = VTLUploadControllerJoinPath(remoteFolder, publishingAsideName(target, "old"));
    VTLError ignored;
    // Fails when there is no old file, which is no error: `moved` stays false and nothing has to
    // be put back or deleted later.
    const bool moved = engine.moveItemAtAbsolutePath(target, old, &ignored);
    if (!engine.moveItemAtAbsolutePath(fresh, target, &error)) {
        // The new file could not take the name, so the old one gets it back before the new one is
        // dropped.
        if (moved)
            engine.moveItemAtAbsolutePath(old, target, &ignored);
        engine.deleteFileAtPath(fresh, &ignored);
        return fail(error);
    }
    if (moved)
        engine.deleteFileAtPath(old, &ignored);
    return VTLUploadPublishResult::Done;
}

// Checks the target, makes its parent, clears what interrupted runs left and transfers the
// folder complete into a fresh folder beside the target (`fresh`); a failed or cancelled
// transfer leaves nothing.
VTLUploadPublishResult publishingTransferBeside(VTLUploadController& engine, const QString& localFolder, const QString& target,
                                                QString* fresh, QList<VTLError>* errors)
{
    auto fail = [&engine, errors](const VTLError& e) { return publishingFailure(engine, errors, e); };
    // Tested before anything on the server is touched, because later steps rename or delete the
    // target.
    if (VTLUploadRemotePathIsProtected(engine, target) || !VTLUploadControllerIsSafeRemotePath(target))
        return fail(publishingError(VTLLocalizedString(QStringLiteral("UploadTargetIsRootReason"), QStringLiteral("DocumentLocalizable"))));
    const QString parent = VTLUploadControllerParentPath(target);
    if (!publishingMakeFolders(engine, parent))
        return fail(publishingError(QStringLiteral("The folder “%1” cannot be made on the server.").arg(parent)));
    // Runs once the parent exists and before the fresh folder is made, which it would otherwise
    // take for a leftover and delete.
    VTLUploadRecoverInterruptedReplacement(engine, target);

    *fresh = VTLUploadControllerJoinPath(parent, publishingAsideName(target, "new"));
    VTLError error;
    // From here on the caller's `fresh` names a folder on the server, and whoever gives up has to
    // delete it.
    if (!engine.createDirectoryAtAbsolutePath(*fresh, &error))
        return fail(error);
    QList<VTLError> transferErrors;
    if (!engine.uploadBundleFrom(localFolder, *fresh, true, &transferErrors)) {
        VTLError ignored;
        // Takes the partly filled folder away, so callers only discard `fresh` for failures after
        // a Done.
        engine.deleteDirectoryAtPath(*fresh, &ignored);
        if (transferErrors.isEmpty())
            return VTLUploadPublishResult::Cancelled;
        if (errors)
            errors->append(transferErrors);
        return VTLUploadPublishResult::Failed;
    }
    return VTLUploadPublishResult::Done;
}

// A step after the transfer failed: the fresh folder goes, and the failure is reported.
VTLUploadPublishResult publishingDiscardFresh(VTLUploadController& engine, const QString& fresh, QList<VTLError>* errors,
                                              const VTLError& error)
{
    VTLError ignored;
    engine.deleteDirectoryAtPath(fresh, &ignored);
    return publishingFailure(engine, errors, error);
}

} // namespace

void VTLUploadSetPublishingStepObserver(std::function<void(const char* step)> observer)
{
    publishingStepObserver() = std::move(observer);
}

bool VTLUploadIsIssueFolderName(const QString& name, const QString& folderName)
{
    // Without the test for empty, an entry with no folder name would match an empty name.
    return !folderName.isEmpty() && (name == folderName || publishingIsAsideOf(name, folderName, "issue"));
}

VTLUploadPublishResult VTLUploadPlaceIssueFolder(VTLUploadController& engine, const QString& localFolder, const QString& target,
                                                 QString* placed, QList<VTLError>* errors)
{
    const QString parent = VTLUploadControllerParentPath(target);
    QString fresh;
    const auto transferred = publishingTransferBeside(engine, localFolder, target, &fresh, errors);
    if (transferred != VTLUploadPublishResult::Done)
        return transferred;
    publishingStep("transferred");
    // The target's own name while nothing holds it; else a name no index names yet.
    bool targetTaken = false;
    // Looks at files as well as folders: either one holding the name makes a rename onto it
    // unsuitable.
    for (const auto& e : publishingEntries(engine, parent))
        targetTaken |= e.name == VTLUploadControllerLastPathComponent(target);
    const QString destination = targetTaken ? VTLUploadControllerJoinPath(parent, publishingAsideName(target, "issue")) : target;
    VTLError error;
    // The only change to visible names: the old copy stays where it is, and a failure costs just
    // the fresh folder.
    if (!engine.moveItemAtAbsolutePath(fresh, destination, &error))
        return publishingDiscardFresh(engine, fresh, errors, error);
    if (placed)
        *placed = destination;
    publishingStep("placed");
    return VTLUploadPublishResult::Done;
}

// Sweeps the parent for the plain name and the "issue", "new" and "old" forms, sparing `placed`.
// With target "may" and placed "may.vtl-issue-0123456789ab", the folder "may" goes and the placed
// one stays. Failed deletions are ignored; what remains matches again on the next call.
void VTLUploadRemoveReplacedIssueFolders(VTLUploadController& engine, const QString& target, const QString& placed)
{
    const QString parent = VTLUploadControllerParentPath(target);
    const QString name = VTLUploadControllerLastPathComponent(target);
    VTLError ignored;
    for (const auto& e : publishingEntries(engine, parent)) {
        const QString path = VTLUploadControllerJoinPath(parent, e.name);
        if (path == placed
            || !(VTLUploadIsIssueFolderName(e.name, name) || publishingIsAsideOf(e.name, target, "new")
                 || publishingIsAsideOf(e.name, target, "old")))
            continue;
        e.directory ? engine.deleteDirectoryAtPath(path, &ignored) : engine.deleteFileAtPath(path, &ignored);
        publishingStep("removed");
    }
}

bool VTLUploadRemotePathIsProtected(VTLUploadController& engine, const QString& path)
{
    const auto clean = [](const QString& p) {
        // Both paths are made absolute and normalised before they are compared, so "x/.." counts
        // as the root and a trailing slash does not hide the login folder.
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
    // Null and an empty list differ: null means that the listing failed, an empty list that the
    // folder is there without usable names. Callers turn this into a bool to test for existence.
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

// Compares the names in the parent with the temporary forms of the target. "issue" folders are
// left alone, since a live index may name one of them.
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
        // Only one "old" copy can go back. With the target missing and two copies listed, the
        // first is renamed and sets targetExists, and the second is deleted below. If the rename
        // fails the copy is kept, as it may be the last one.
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
    const QString parent = VTLUploadControllerParentPath(target);
    QString fresh;
    const auto transferred = publishingTransferBeside(engine, localFolder, target, &fresh, errors);
    if (transferred != VTLUploadPublishResult::Done)
        return transferred;
    // Complete beside the target: swap.
    VTLError error;
    // Asked after the transfer, so it reflects the server right before the swap. Without a target
    // there is nothing to move aside and the fresh folder is simply renamed.
    const bool hadTarget = bool(VTLUploadRemoteFolderContents(engine, target));
    const QString old = VTLUploadControllerJoinPath(parent, publishingAsideName(target, "old"));
    // Nothing has changed for readers yet, so a failure here only costs the fresh folder.
    if (hadTarget && !engine.moveItemAtAbsolutePath(target, old, &error))
        return publishingDiscardFresh(engine, fresh, errors, error);
    // Between the rename above and this one the target's name is free. A run killed here leaves
    // the "old" folder, which VTLUploadRecoverInterruptedReplacement puts back.
    if (!engine.moveItemAtAbsolutePath(fresh, target, &error)) {
        VTLError ignored;
        if (hadTarget)
            engine.moveItemAtAbsolutePath(old, target, &ignored);
        return publishingDiscardFresh(engine, fresh, errors, error);
    }
    if (hadTarget) {
        VTLError ignored;
        engine.deleteDirectoryAtPath(old, &ignored);  // a leftover is removed by the next run
    }
    return VTLUploadPublishResult::Done;
}

// The line feed keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share a
// digest. The first 32 of the 64 hex digits form the name. A change to this recipe would leave
// covers kept earlier unfound.
QString VTLUploadUnsentCoversFolder(const QString& serverKey, const QString& indexPath)
{
    // Named by a digest: the server and path are outside text, never a path of ours.
    const QByteArray key = QCryptographicHash::hash((serverKey + QLatin1Char('\n') + indexPath).toUtf8(), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/server-favs/unsent-covers/")
        + QString::fromLatin1(key.toHex().left(32));
}

void VTLUploadKeepUnsentCovers(const QString& stagingFolder, const QString& keptFolder)
{
    const QDir covers(QDir(stagingFolder).filePath(QStringLiteral("covers")));
    const QStringList names = covers.entryList({QStringLiteral("*.jpg")}, QDir::Files);
    // With no covers to keep, no folder is made.
    if (names.isEmpty() || !QDir().mkpath(keptFolder))
        return;
    for (const QString& name : names) {
        const QString kept = QDir(keptFolder).filePath(name);
        // QFile::copy does not overwrite, so an earlier kept cover of the same name has to go
        // first.
        QFile::remove(kept);
        QFile::copy(covers.filePath(name), kept);
    }
}

void VTLUploadRestoreUnsentCovers(VTLUploadRemoteExportedIssuesCollection& collection, const QString& keptFolder)
{
    for (const auto& issue : collection.issues) {
        // A cover the user changed since wins; an identifier that is no plain name is refused later.
        if (issue->issueCoverImageIsDirty || !VTLUploadRemoteExportedIssuesCollection::isSafeIssueIdentifier(issue->issueIdentifier))
            continue;
        // The identifier becomes a file name here, which is why it is checked above. The name must
        // match the "<identifier>.jpg" that the staging folder uses.
        const QString kept = QDir(keptFolder).filePath(issue->issueIdentifier + QStringLiteral(".jpg"));
        QImage cover;
        // The size is tested before decoding: a file of 16 MB or more is passed over, and so is
        // one that does not load as JPEG.
        if (QFileInfo(kept).isFile() && QFileInfo(kept).size() < 16 * 1024 * 1024 && cover.load(kept, "JPEG")) {
            issue->issueCoverImage = cover;
            // Marks the cover as still to be sent; the picture alone would look like one that the
            // server already has.
            issue->issueCoverImageIsDirty = true;
        }
    }
}

// Deletes the folder with all it holds. The path must not be empty, because QDir takes an empty
// path for the current directory.
void VTLUploadForgetUnsentCovers(const QString& keptFolder)
{
    QDir(keptFolder).removeRecursively();
}

VTLUploadPublishResult VTLUploadPublishIssuesIndex(VTLUploadController& engine, const QString& stagingFolder,
                                                   const QString& remoteFolder, const QString& jsonFileName,
                                                   QList<VTLError>* errors)
{
    // Both names end up in remote paths, so they are refused before anything is sent.
    if (!VTLUploadControllerIsSafeListedName(jsonFileName) || !VTLUploadControllerIsSafeRemotePath(remoteFolder))
        return publishingFailure(engine, errors, VTLError::genericErrorInternalWithInvalidArguments());
    // Covers first, each written beside its old one and renamed over it: the live index names
    // covers that are whole at every moment.
    const QDir covers(QDir(stagingFolder).filePath(QStringLiteral("covers")));
    const QString remoteCovers = VTLUploadControllerJoinPath(remoteFolder, QStringLiteral("covers"));
    const QStringList coverNames = covers.entryList(QDir::Files, QDir::Name);
    // Made only when there are covers to send; the missing folders above it, `remoteFolder`
    // included, are made along with it.
    if (!coverNames.isEmpty() && !publishingMakeFolders(engine, remoteCovers))
        return publishingFailure(engine, errors, publishingError(QStringLiteral("The folder “%1” cannot be made on the server.").arg(remoteCovers)));
    for (const QString& cover : coverNames) {
        if (!VTLUploadControllerIsSafeListedName(cover))
            continue;
        const auto result = publishingPutFile(engine, covers.filePath(cover), remoteCovers, cover, errors);
        // The first failure or cancel stops the run before the index is sent. Covers already
        // renamed stay in place, and the old index remains the live one.
        if (result != VTLUploadPublishResult::Done)
            return result;
        publishingStep("cover");
    }
    // Last on purpose: the new index becomes visible only once the covers sent with it are in
    // place.
    const auto result = publishingPutFile(engine, QDir(stagingFolder).filePath(jsonFileName), remoteFolder, jsonFileName, errors);
    if (result == VTLUploadPublishResult::Done)
        publishingStep("indexed");
    return result;
}
