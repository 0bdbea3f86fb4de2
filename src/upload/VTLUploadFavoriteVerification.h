// Verifying a server before it becomes a favourite: the server must accept the login and list its
// root folder. The check runs off the main thread (it may ask for the password through the
// destination's callback); saving the verified favourite happens on the main thread.
#pragma once

#include "foundation/VTLError.h"

#include <QString>

#include <memory>

class VTLServerFavsManager;
class VTLUploadController;
class VTLUploadDestinationCollection;
class VTLUploadDestinationDescriptor;

struct VTLUploadFavoriteVerificationResult
{
    bool credentialsAccepted = false;
    bool listingDone = false;
    // The typed folder is not there (the login folder lists): named, rather than "cannot be listed".
    QString missingFolder;
    VTLError error;
    bool verified() const { return credentialsAccepted && listingDone; }
    // "VerifySuccessfulShort", the missing folder, "VerifyFailListingShort" or the refusal's text; "✅" or "⛔".
    QString text() const;
    QString symbol() const { return verified() ? QStringLiteral("✅") : QStringLiteral("⛔"); }
};

// The short text of a refused check: only networking errors of our domain have one.
QString VTLUploadResultStringForAccountVerificationError(const VTLError& error);

// Logs in with `engine` (made by the destination) and lists "/" below the login folder. Blocks.
VTLUploadFavoriteVerificationResult VTLUploadVerifyFavorite(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination,
                                                            const std::shared_ptr<VTLUploadController>& engine);

// After a verified check: the destination goes to the top of the collection unless it is there
// already; the password is stored in the keychain when it is the one typed into the form or the
// prompt's save box was ticked (one from the keychain is left as it is); the favourites are
// stored when `manager` holds this collection.
void VTLUploadSaveVerifiedFavorite(const std::shared_ptr<VTLUploadDestinationCollection>& collection,
                                   const std::shared_ptr<VTLUploadDestinationDescriptor>& destination,
                                   const QString& typedPassword, bool saveFromPrompt,
                                   const std::shared_ptr<VTLServerFavsManager>& manager);
