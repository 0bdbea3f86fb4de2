// Putting an exported issue and the issues index on a server so that a failure, a cancel or a
// kill at any moment leaves readers the old state or the new one, never a half of either:
// - the issue goes into a hidden folder beside its target; only when that transfer is complete
//   is the old folder renamed aside, the new one renamed in and the old one deleted;
// - covers go before the index; the index goes under a hidden name and is then renamed into
//   place (when the server cannot rename over a file, the old one is renamed aside first).
// Leftovers of an interrupted run are cleared (or, when the kill fell between the two renames,
// the old folder is put back) by the next run to the same target. The server's root and the
// login folder are never replaced. Blocking; call off the main thread or through the modal driver.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class VTLUploadController;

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
// Transfers the staging folder's covers into `remoteFolder`, then its `jsonFileName` as above.
VTLUploadPublishResult VTLUploadPublishIssuesIndex(VTLUploadController& engine, const QString& stagingFolder,
                                                   const QString& remoteFolder, const QString& jsonFileName,
                                                   QList<VTLError>* errors);
