/*
 * Checks a server by logging in and listing a folder, turns the outcome into a short localized
 * text, and files the destination among the favourites. The login leaves the password cached in
 * the destination, which is where the saving step later picks it up, so the same object must be
 * passed to both.
 */
#include "upload/VTLUploadFavoriteVerification.h"

#include "foundation/VTLResources.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLUploadController.h"
#include "upload/VTLUploadDestinationDescriptor.h"

// The order of the tests matters: a missing folder is reported before the general listing failure,
// and the error's own text is used only when the login itself was refused.
QString VTLUploadFavoriteVerificationResult::text() const
{
    const QString table = QStringLiteral("PreferencesLocalizable");
    if (verified())
        return VTLLocalizedString(QStringLiteral("VerifySuccessfulShort"), table);
    if (credentialsAccepted && !missingFolder.isEmpty())
        return VTLStringWithFormat(VTLLocalizedString(QStringLiteral("VerifyFailFolderMissingShortFmt"), table), {missingFolder});
    if (credentialsAccepted)
        return VTLLocalizedString(QStringLiteral("VerifyFailListingShort"), table);
    // Refusals without a short form (no encryption offered, a certificate or key that fails) read
    // as they are, never as an empty result.
    const QString shortForm = VTLUploadResultStringForAccountVerificationError(error);
    return shortForm.isEmpty() ? error.localizedDescription() : shortForm;
}

// An empty result means "no short form", not success; text() then falls back to the error's full
// description.
QString VTLUploadResultStringForAccountVerificationError(const VTLError& error)
{
    if (error.isNull() || error.domain() != kVTLErrorDomain)
        return QString();
    const char* key = nullptr;
    switch (error.code()) {
    case kVTLErrorNetworkingHostNotFoundErrorCode:
        key = "NetworkingHostNotFoundShort";
        break;
    case kVTLErrorNetworkingConnectionFailedErrorCode:
        key = "NetworkingConnectionFailedShort";
        break;
    case kVTLErrorNetworkingConnectionClosedErrorCode:
        key = "NetworkingConnectionClosedShort";
        break;
    case kVTLErrorNetworkingInvalidCredentialsErrorCode:
        key = "NetworkingInvalidCredentialsShort";
        break;
    case kVTLErrorNetworkingUnknownErrorCode:
        key = "NetworkingUnknownShort";
        break;
    default:
        return QString();
    }
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("PreferencesLocalizable"));
}

VTLUploadFavoriteVerificationResult VTLUploadVerifyFavorite(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination,
                                                            const std::shared_ptr<VTLUploadController>& engine)
{
    VTLUploadFavoriteVerificationResult result;
    if (!destination || !engine) {
        result.error = VTLError::genericErrorInternalWithInvalidArguments();
        return result;
    }
    result.credentialsAccepted = engine->checkCredentialsForUploadDestinationDescriptor(destination, &result.error);
    // The prompt is needed for the login only. Cleared here, it cannot appear again when
    // password() is called while saving.
    destination->setRetrievePasswordBlock(nullptr);
    if (result.credentialsAccepted) {
        VTLUploadListing listing;
        result.listingDone = engine->directoryListingForSubPath(QStringLiteral("/"), &listing, &result.error);
        // A typed folder that is not there, on a server that lists its login folder.
        VTLError ignored;
        // An empty working directory is taken as "/", so the second listing always has an absolute
        // path.
        const QString loginFolder = engine->remoteWorkingDirectory().isEmpty() ? QStringLiteral("/") : engine->remoteWorkingDirectory();
        // The extra listing runs only after a failure with a typed folder. If the login folder
        // lists, the typed path is to blame; the separate error variable keeps the first failure
        // in the result.
        if (!result.listingDone && !destination->remotePath().trimmed().isEmpty()
            && engine->listDirectoryAtAbsolutePath(loginFolder, &listing, &ignored))
            result.missingFolder = destination->remotePath();
    }
    return result;
}

void VTLUploadSaveVerifiedFavorite(const std::shared_ptr<VTLUploadDestinationCollection>& collection,
                                   const std::shared_ptr<VTLUploadDestinationDescriptor>& destination,
                                   const QString& typedPassword, bool saveFromPrompt,
                                   const std::shared_ptr<VTLServerFavsManager>& manager)
{
    if (!collection || !destination)
        return;
    const QString password = destination->password();
    // The identifier test prevents a second entry when an existing favourite is verified again; it
    // also keeps its position.
    if (!collection->childForIdentifier(destination->identifier()))
        collection->insertChild(destination, 0);
    // Comes after password() was read, because storing clears the copy in memory. A null password
    // is skipped, since passing it on would delete the keychain item.
    if (!password.isNull() && (password == typedPassword || saveFromPrompt))
        destination->setAndStorePassword(password);
    if (manager && manager->favoritesCollection() == collection)
        manager->storeFavoritesInBackground();
}
