// Putting an exported issue and the issues index on a server so that a failure, a cancel or a
// kill at any moment leaves readers the old state or the new one, never a half of either:
// - a folder goes into a folder beside its target; only when that transfer is complete is it
//   put in: a plain folder by renaming the old one aside, the new one in and deleting the old;
//   an issue of an index under a name the live index does not use, the index then switched to
//   it, and only then the old copy removed (the live index never names a missing folder);
// - covers go before the index; each file goes under a name of its own and is then renamed into
//   place (when the server cannot rename over a file, the old one is renamed aside first).
// Leftovers of an interrupted run are cleared (or, when the kill fell between the two renames,
// the old folder is put back) by the next run to the same target. The server's root and the
// login folder are never replaced. Blocking; call off the main thread or through the modal driver.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class VTLUploadController;
class VTLUploadRemoteExportedIssuesCollection;

enum class VTLUploadPublishResult { Done, Cancelled, Failed };

// True for "/" and for the folder the login lands in: replacing them would empty the account.
bool VTLUploadRemotePathIsProtected(VTLUploadController& engine, const QString& path);
// The names in a remote folder (for the question before replacing it); null when it does not
// exist or cannot be listed.
std::optional<QStringList> VTLUploadRemoteFolderContents(VTLUploadController& engine, const QString& path);
// Puts back or removes what an interrupted replacement of `target` left beside it.
void VTLUploadRecoverInterruptedReplacement(VTLUploadController& engine, const QString& target);
// Replaces (or makes) the remote folder `target` with the contents of `localFolder`.
VTLUploadPublishResult VTLUploadPublishFolder(VTLUploadController& engine, const QString& localFolder, const QString& target,
                                              QList<VTLError>* errors);
// An issue named by an index is never renamed away while the index may name it: it is placed
// complete under a name the live index does not use (`target` itself when free, else
// "<name>.vtl-issue-<id>" beside it), the index is then switched to that name, and only then are
// the other copies removed. `placed` gets the path used.
VTLUploadPublishResult VTLUploadPlaceIssueFolder(VTLUploadController& engine, const QString& localFolder, const QString& target,
                                                 QString* placed, QList<VTLError>* errors);
// True for `folderName` itself and for the names VTLUploadPlaceIssueFolder places it under.
bool VTLUploadIsIssueFolderName(const QString& name, const QString& folderName);
// Once the index names `placed`: removes the other copies of `target` and what interrupted runs left.
void VTLUploadRemoveReplacedIssueFolders(VTLUploadController& engine, const QString& target, const QString& placed);
// Called with a short name at each point between the steps of a publication (tests kill there).
void VTLUploadSetPublishingStepObserver(std::function<void(const char* step)> observer);
// Covers changed by the user but not yet on the server outlive the run that failed to send them:
// kept in a folder of the application's data (one per server and index), given back to the
// entries of the index as changed covers before the next staging, and forgotten once an upload
// of that index has put them in place.
QString VTLUploadUnsentCoversFolder(const QString& serverKey, const QString& indexPath);
void VTLUploadKeepUnsentCovers(const QString& stagingFolder, const QString& keptFolder);
void VTLUploadRestoreUnsentCovers(VTLUploadRemoteExportedIssuesCollection& collection, const QString& keptFolder);
void VTLUploadForgetUnsentCovers(const QString& keptFolder);
// Transfers the staging folder's covers into `remoteFolder`, then its `jsonFileName` as above.
VTLUploadPublishResult VTLUploadPublishIssuesIndex(VTLUploadController& engine, const QString& stagingFolder,
                                                   const QString& remoteFolder, const QString& jsonFileName,
                                                   QList<VTLError>* errors);
