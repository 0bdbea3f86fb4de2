// Errors of the areas: document loading, font conversion, asset importing, networking and the
// publishing service.
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLErrorImages.h"

#include <QFileInfo>

namespace {

// Looks up a text in the general error table and fills in its arguments. Keys ending in "Fmt" are
// given arguments here and the other keys none, so a new call should keep key and argument list in
// step.
QString text(const QString& key, const QVariantList& args = {})
{
    return VTLErrorTableText(key, kVTLErrorsStringTable, args);
}

// Counterpart of text() for the publishing service's table. The "UploadError..." keys go through
// this one and the "Error..." keys through text().
QString apiText(const QString& key, const QVariantList& args = {})
{
    return VTLErrorTableText(key, kVTLAPIStringTable, args);
}

// Makes a badge from a character. The bytes are read as UTF-8, so the "\U..." literals passed in
// need a build whose execution character set is UTF-8.
QImage emoji(const char* utf8)
{
    return VTLErrorImageWithString(QString::fromUtf8(utf8));
}

// Shared by both publishing-service helpers further down, so these errors all carry the same
// badge.
QImage apiBadge()
{
    return VTLErrorResourceImage(QStringLiteral("quillmere_api_logo_128x128"));
}

// The last path component of a remote name; missing stays missing.
QVariant lastComponent(const QString& name)
{
    // An invalid QVariant marks a missing name, which stays distinct from a name that is present
    // but empty.
    if (name.isNull())
        return QVariant();
    QString trimmed = name;
    // Trailing slashes go first, otherwise "site/img/" would end in an empty component instead of
    // "img". The size check leaves one character, so "//" becomes "/" and the root does not
    // vanish.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // Three cases: "a.png" has no slash and is returned whole; "/" is returned as it is, because
    // cutting after its slash would leave nothing; "/site/a.png" has its last slash at 5, so the
    // text from 6 on, "a.png", is returned.
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

// Common path of the networking factories: both keys are resolved to finished texts here, at
// creation, and the error is made from those strings. The argument lists are positional, so their
// order must match the placeholders of the table texts. An empty reason list goes with a reason
// that has no placeholders.
VTLError networkError(int64_t code, const QString& descriptionKey, const QVariantList& descriptionArgs,
                      const QString& reasonKey, const QVariantList& reasonArgs, const QImage& badge)
{
    return VTLErrorMakeFactoryError(code, text(descriptionKey, descriptionArgs), text(reasonKey, reasonArgs), badge);
}

// Used where the host or the connection itself is the problem: host not found, connection failed
// and connection closed.
QImage networkBadge()
{
    return VTLErrorSystemBadgeImage(VTLErrorSystemImage::Network);
}

// Marks the remote folder operations: create, list and delete.
QImage folderBadge()
{
    return VTLErrorSystemBadgeImage(VTLErrorSystemImage::OpenFolder);
}

// Marks the remote file operations: upload, rename, delete and download.
QImage documentBadge()
{
    return VTLErrorSystemBadgeImage(VTLErrorSystemImage::Document);
}

} // namespace

// Document loading.

VTLError VTLError::documentLoadingFontNotFoundErrorForFontName(const QString& fontName)
{
    // Only the description names the font; the reason is a fixed text. The import variant below
    // has the same shape and badge but its own code and keys, so the two situations can be told
    // apart by code.
    return VTLErrorMakeFactoryError(
        kVTLErrorDocumentLoadingMissingFontErrorCode,
        text(QStringLiteral("ErrorDocLoadingMissingFontDescriptionFmt"), {VTLErrorTextArgument(fontName)}),
        text(QStringLiteral("ErrorDocLoadingMissingFontReason")),
        VTLErrorSystemBadgeImage(VTLErrorSystemImage::FontApplication));
}

// The kind of asset goes into the description and the asset's name into the reason. Type 2, for
// example, looks up the image text and places it in the description, whatever the name is.
VTLError VTLError::documentLoadingDamagedAssetOfType(uint64_t assetType, const QString& assetName)
{
    QString typeText;  // empty for an unknown type: the error is still made
    if (assetType == 1)
        typeText = text(QStringLiteral("ErrorDocLoadingTextAssetType"));
    else if (assetType == 2)
        typeText = text(QStringLiteral("ErrorDocLoadingImageAssetType"));
    else if (assetType == 3)
        typeText = text(QStringLiteral("ErrorDocLoadingFontAssetType"));
    // typeText is handed over directly, so an unknown type arrives as an empty string argument and
    // not as an invalid QVariant.
    return VTLErrorMakeFactoryError(
        kVTLErrorDocumentLoadingDamagedAssetErrorCode,
        text(QStringLiteral("ErrorDocLoadingDamagedAssetDescriptionFmt"), {typeText}),
        text(QStringLiteral("ErrorDocLoadingDamagedAssetReasonFmt"), {VTLErrorTextArgument(assetName)}),
        emoji("\U0001F4A5"));
}

// Translates the text form to the number and delegates, so both overloads give the same code,
// texts and badge. The match is exact and case-sensitive: "image" becomes 2, while "Image" or an
// empty string becomes 0 and leaves the kind text empty. The numbers must stay in step with the
// branches of the numeric overload.
VTLError VTLError::documentLoadingDamagedAssetOfType(const QString& assetType, const QString& assetName)
{
    const uint64_t type = assetType == QLatin1String("text")    ? 1
                          : assetType == QLatin1String("image") ? 2
                          : assetType == QLatin1String("font")  ? 3
                                                                : 0;
    return documentLoadingDamagedAssetOfType(type, assetName);
}

// Font conversion.

VTLError VTLError::fontConversionNotSupportedErrorForFontURL(const QUrl& fontURL, const QString& fontName)
{
    const QVariant path = VTLErrorURLPathArgument(fontURL);
    // QFileInfo only parses the string here, so the font need not exist. "/fonts/Demo.woff2" gives
    // "WOFF2", "/fonts/Demo.tar.gz" gives just "GZ", and a name without a dot gives an empty
    // string. A missing path is passed on as missing, not as an empty extension.
    const QVariant extension = path.isNull() ? QVariant() : QVariant(QFileInfo(path.toString()).suffix().toUpper());
    // The caller's name wins; without one the file name from the path stands in, such as
    // "Demo.woff2". With neither, the argument is an invalid QVariant.
    const QVariant name = !fontName.isEmpty() ? QVariant(fontName)
                          : path.isNull()     ? QVariant()
                                              : QVariant(QFileInfo(path.toString()).fileName());
    return VTLErrorMakeFactoryError(kVTLErrorFontConversionUnsupportedFileTypeErrorCode,
                                    text(QStringLiteral("ErrorFontConversionUnsupportedUrlDescriptionFmt"), {name}),
                                    text(QStringLiteral("ErrorFontConversionUnsupportedUrlReasonFmt"), {extension}),
                                    emoji("\U0001F30D"));
}

// Asset importing.

VTLError VTLError::assetImportingFontNotFoundErrorForFontName(const QString& fontName)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorAssetImportingMissingFontErrorCode,
        text(QStringLiteral("ErrorAssetImportingMissingFontDescriptionFmt"), {VTLErrorTextArgument(fontName)}),
        text(QStringLiteral("ErrorAssetImportingMissingFontReason")),
        VTLErrorSystemBadgeImage(VTLErrorSystemImage::FontApplication));
}

VTLError VTLError::assetImportingAssetNotFoundErrorForAssetPath(const QString& assetPath)
{
    // The whole path as given goes into the description, not just its last component.
    return VTLErrorMakeFactoryError(
        kVTLErrorAssetImportingMissingAssetErrorCode,
        text(QStringLiteral("ErrorAssetImportingMissingAssetDescriptionFmt"), {VTLErrorTextArgument(assetPath)}),
        text(QStringLiteral("ErrorAssetImportingMissingAssetReason")), emoji("\U0001F306"));
}

// Networking.

VTLError VTLError::networkHostNotFoundErrorForHost(const QString& host)
{
    // The host appears in the description alone; the reason takes no arguments. The other
    // connection-level errors below follow the same split.
    return networkError(kVTLErrorNetworkingHostNotFoundErrorCode, QStringLiteral("ErrorNetworkingHostNotFoundDescriptionFmt"),
                        {VTLErrorTextArgument(host)}, QStringLiteral("ErrorNetworkingHostNotFoundReason"), {},
                        networkBadge());
}

VTLError VTLError::networkConnectionFailedErrorForHost(const QString& host, int port)
{
    // The port is made unsigned at 32 bits before it is widened. 8080 stays 8080, and -1 becomes
    // 4294967295; widening straight to 64 bits would sign-extend it to 18446744073709551615.
    return networkError(kVTLErrorNetworkingConnectionFailedErrorCode,
                        QStringLiteral("ErrorNetworkingConnectionFailedDescriptionFmt"),
                        {VTLErrorTextArgument(host), quint64(quint32(port))},
                        QStringLiteral("ErrorNetworkingConnectionFailedReason"), {}, networkBadge());
}

VTLError VTLError::networkConnectionClosedErrorForHost(const QString& host)
{
    return networkError(kVTLErrorNetworkingConnectionClosedErrorCode,
                        QStringLiteral("ErrorNetworkingConnectionClosedDescriptionFmt"), {VTLErrorTextArgument(host)},
                        QStringLiteral("ErrorNetworkingConnectionClosedReason"), {}, networkBadge());
}

VTLError VTLError::networkInvalidCredentialsErrorForHost(const QString& host)
{
    // Has an emoji badge of its own instead of the network badge, which sets a login problem apart
    // visually from an unreachable host.
    return networkError(kVTLErrorNetworkingInvalidCredentialsErrorCode,
                        QStringLiteral("ErrorNetworkingInvalidCredentialsDescriptionFmt"), {VTLErrorTextArgument(host)},
                        QStringLiteral("ErrorNetworkingInvalidCredentialsReason"), {}, emoji("\U0001F50C"));
}

VTLError VTLError::networkUnknownErrorForHost(const QString& host)
{
    return networkError(kVTLErrorNetworkingUnknownErrorCode, QStringLiteral("ErrorNetworkingUnknownDescriptionFmt"),
                        {VTLErrorTextArgument(host)}, QStringLiteral("ErrorNetworkingUnknownReason"), {},
                        emoji("\u26D4"));
}

VTLError VTLError::networkRemoteFolderFailedToCreateForHost(const QString& host, const QString& folderName)
{
    // The description names only the folder, while the reason takes the host first and the folder
    // second. The folder name is passed whole in both places, as it also is for listing and
    // deleting.
    return networkError(kVTLErrorNetworkingFailedToCreateFolderErrorCode,
                        QStringLiteral("ErrorNetworkingFolderCreationFailedDescriptionFmt"),
                        {VTLErrorTextArgument(folderName)}, QStringLiteral("ErrorNetworkingFolderCreationFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(folderName)}, folderBadge());
}

VTLError VTLError::networkRemoteFileFailedToUploadForHost(const QString& host, const QString& fileName)
{
    // The description gets the short name and the reason the full one: for "/site/img/a.png" they
    // receive "a.png" and "/site/img/a.png". A missing file name reaches the description as an
    // invalid QVariant.
    return networkError(kVTLErrorNetworkingFailedToUploadFileErrorCode,
                        QStringLiteral("ErrorNetworkingFileUploadFailedDescriptionFmt"), {lastComponent(fileName)},
                        QStringLiteral("ErrorNetworkingFileUploadFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(fileName)}, documentBadge());
}

VTLError VTLError::networkRemoteFolderFailedToListForHost(const QString& host, const QString& folderName)
{
    return networkError(kVTLErrorNetworkingFailedToListFolderErrorCode,
                        QStringLiteral("ErrorNetworkingFolderListingFailedDescriptionFmt"),
                        {VTLErrorTextArgument(folderName)}, QStringLiteral("ErrorNetworkingFolderListingFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(folderName)}, folderBadge());
}

VTLError VTLError::networkRemoteFileFailedToRenameForHost(const QString& host, const QString& fileName)
{
    // Unlike upload and download, the description here takes the name exactly as given, with any
    // folders in it. There is one name only, so the texts cannot show both the old and the new
    // one.
    return networkError(kVTLErrorNetworkingFailedToRenameFileErrorCode,
                        QStringLiteral("ErrorNetworkingFileRenameFailedDescriptionFmt"), {VTLErrorTextArgument(fileName)},
                        QStringLiteral("ErrorNetworkingFileRenameFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(fileName)}, documentBadge());
}

VTLError VTLError::networkRemoteFolderFailedToDeleteForHost(const QString& host, const QString& folderName)
{
    return networkError(kVTLErrorNetworkingFailedToDeleteFolderErrorCode,
                        QStringLiteral("ErrorNetworkingFolderDeletionFailedDescriptionFmt"),
                        {VTLErrorTextArgument(folderName)}, QStringLiteral("ErrorNetworkingFolderDeletionFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(folderName)}, folderBadge());
}

VTLError VTLError::networkRemoteFileFailedToDeleteForHost(const QString& host, const QString& fileName)
{
    // Passes the full name to both texts, like rename. Switching to lastComponent() would change
    // the visible description for names that contain folders.
    return networkError(kVTLErrorNetworkingFailedToDeleteFileErrorCode,
                        QStringLiteral("ErrorNetworkingFileDeletionFailedDescriptionFmt"), {VTLErrorTextArgument(fileName)},
                        QStringLiteral("ErrorNetworkingFileDeletionFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(fileName)}, documentBadge());
}

VTLError VTLError::networkRemoteFileFailedToDownloadForHost(const QString& host, const QString& fileName)
{
    // Shortens the name in the description just as upload does, and leaves the full path to the
    // reason.
    return networkError(kVTLErrorNetworkingFailedToDownloadFileErrorCode,
                        QStringLiteral("ErrorNetworkingFileDownloadFailedDescriptionFmt"), {lastComponent(fileName)},
                        QStringLiteral("ErrorNetworkingFileDownloadFailedReasonFmt"),
                        {VTLErrorTextArgument(host), VTLErrorTextArgument(fileName)}, documentBadge());
}

// Publishing service (texts from "APILocalizable").

namespace {

// For service errors with fixed texts: neither key gets arguments, so nothing specific to the call
// can appear in the message.
VTLError apiError(int64_t code, const QString& descriptionKey, const QString& reasonKey)
{
    return VTLErrorMakeFactoryError(code, apiText(descriptionKey), apiText(reasonKey), apiBadge());
}

// For service errors about one publisher. The description receives the name alone; the reason
// receives the name and then the identifier, and that order has to fit the table text.
VTLError apiPublisherError(int64_t code, const QString& descriptionKey, const QString& reasonKey,
                           const QString& name, const QVariant& identifier)
{
    return VTLErrorMakeFactoryError(code, apiText(descriptionKey, {VTLErrorTextArgument(name)}),
                                    apiText(reasonKey, {VTLErrorTextArgument(name), identifier}), apiBadge());
}

} // namespace

VTLError VTLError::apiUploadGenericError()
{
    return apiError(kVTLErrorAPIUploadGenericErrorCode, QStringLiteral("UploadErrorGenericDescription"),
                    QStringLiteral("UploadErrorGenericReason"));
}

VTLError VTLError::apiPublisherNotFoundErrorWithPublisherName(const QString& name, uint64_t apiIdentifier)
{
    // The conversion to quint64 selects QVariant's unsigned long long constructor. On platforms
    // where uint64_t is unsigned long, passing it directly would be ambiguous.
    return apiPublisherError(kVTLErrorAPIPublisherNotFoundErrorCode,
                             QStringLiteral("UploadErrorPublisherNotFoundDescriptionFmt"),
                             QStringLiteral("UploadErrorPublisherNotFoundReasonFmt"), name, quint64(apiIdentifier));
}

VTLError VTLError::apiPublisherNotFoundErrorWithPublisherName(const QString& name, const QString& apiIdentifier)
{
    // toULongLong() reads decimal digits and answers 0 when the text is not a valid number, so
    // "42" gives 42, while "", "abc" and "12a" give 0. The error is made in each case, with the
    // same code and texts as the numeric overload.
    return apiPublisherError(kVTLErrorAPIPublisherNotFoundErrorCode,
                             QStringLiteral("UploadErrorPublisherNotFoundDescriptionFmt"),
                             QStringLiteral("UploadErrorPublisherNotFoundReasonFmt"), name, quint64(apiIdentifier.toULongLong()));
}

VTLError VTLError::apiPublisherUploadNotAllowedErrorWithPublisherName(const QString& name, uint64_t apiIdentifier)
{
    // Differs from the publisher-not-found error in code and keys only; name and identifier take
    // the same route.
    return apiPublisherError(kVTLErrorAPIPublisherUploadNotAuthorizedErrorCode,
                             QStringLiteral("UploadErrorPublisherUploadNotAllowedDescriptionFmt"),
                             QStringLiteral("UploadErrorPublisherUploadNotAllowedReasonFmt"), name, quint64(apiIdentifier));
}

VTLError VTLError::apiPublisherUploadNotAllowedErrorWithPublisherName(const QString& name, const QString& apiIdentifier)
{
    // The same reading of the text form as for publisher-not-found, including 0 for text that is
    // not a number.
    return apiPublisherError(kVTLErrorAPIPublisherUploadNotAuthorizedErrorCode,
                             QStringLiteral("UploadErrorPublisherUploadNotAllowedDescriptionFmt"),
                             QStringLiteral("UploadErrorPublisherUploadNotAllowedReasonFmt"), name,
                             quint64(apiIdentifier.toULongLong()));
}

VTLError VTLError::apiPublisherUploadNoNetworkConnectionError()
{
    // Carries the service badge and not the network badge, since it goes through apiError() like
    // the other upload failures.
    return apiError(kVTLErrorAPIPublisherUploadNoNetworkErrorCode, QStringLiteral("UploadErrorPublisherUploadNoNetworkDescription"),
                    QStringLiteral("UploadErrorPublisherUploadNoNetworkReason"));
}

VTLError VTLError::apiPublisherUploadInternalError()
{
    return apiError(kVTLErrorAPIPublisherUploadInternalErrorCode,
                    QStringLiteral("UploadErrorPublisherUploadInternalErrorDescription"),
                    QStringLiteral("UploadErrorPublisherUploadInternalErrorReason"));
}

VTLError VTLError::apiPublisherUploadTimeoutError()
{
    return apiError(kVTLErrorAPIPublisherUploadTimeoutErrorCode,
                    QStringLiteral("UploadErrorPublisherUploadTimeoutErrorDescription"),
                    QStringLiteral("UploadErrorPublisherUploadTimeoutErrorReason"));
}

VTLError VTLError::apiPublisherUploadFileNotFoundError()
{
    // Takes no file name, so the texts cannot say which file was concerned; a caller that needs
    // the name has to report it separately.
    return apiError(kVTLErrorAPIPublisherUploadFileNotFoundErrorCode,
                    QStringLiteral("UploadErrorPublisherUploadFileNotFoundErrorDescription"),
                    QStringLiteral("UploadErrorPublisherUploadFileNotFoundErrorReason"));
}

VTLError VTLError::apiPublisherUploadFilesMissingError()
{
    // Has a code of its own, 41345, next to 41344 for the single-file error above, so callers can
    // tell the two apart without comparing texts.
    return apiError(kVTLErrorAPIPublisherUploadFilesMissingErrorCode,
                    QStringLiteral("UploadErrorPublisherUploadFilesMissingErrorDescription"),
                    QStringLiteral("UploadErrorPublisherUploadFilesMissingErrorReason"));
}

VTLError VTLError::apiPublisherUploadManifestMissingError()
{
    return apiError(kVTLErrorAPIPublisherUploadManifestMissingErrorCode,
                    QStringLiteral("UploadErrorPublisherUploadManifestMissingErrorDescription"),
                    QStringLiteral("UploadErrorPublisherUploadManifestMissingErrorReason"));
}
