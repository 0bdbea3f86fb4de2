// VTLError: the error value of the whole system. Failures come back as VTLError values (never
// exceptions): functions that can fail answer bool / a null result and fill `VTLError* error`
// when the caller passes one.
//
// An error has a domain, a signed code and a user-info dictionary; at creation it stamps its
// time, severity 2, copies of its description and failure reason, and an icon. Factories make
// the errors of each area with texts from the string tables (see VTLResources.h).
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>

// Domains.
extern const QString kVTLErrorDomain;            // "VTLErrorDomain"
extern const QString VTLApplicationErrorDomain;  // the application's own domain (reverse DNS)
extern const QString kVTLPOSIXErrorDomain;       // plain errno errors from the platform layers

// Keys of the user info (the platform's standard keys).
extern const QString kVTLLocalizedDescriptionKey;    // "NSLocalizedDescription"
extern const QString kVTLLocalizedFailureReasonKey;  // "NSLocalizedFailureReason"
extern const QString kVTLUnderlyingErrorKey;         // "NSUnderlyingError"
extern const QString kVTLFilePathErrorKey;           // "NSFilePath"

// Key names of the captured properties.
extern const QString kVTLErrorLocalizedDescriptionKey;  // "vtlLocalizedDescription"
extern const QString kVTLErrorLocalizedReasonKey;       // "vtlLocalizedReason"
extern const QString kVTLErrorImageKey;                 // "vtlErrorImage"
extern const QString kVTLErrorInternalErrorPrefix;      // "[INTERNAL] "

// Codes in kVTLErrorDomain.
constexpr int64_t kVTLErrorGenericOperatingSystemErrorCode = 31338;
constexpr int64_t kVTLErrorGenericErrorCode = 31339;
constexpr int64_t kVTLErrorGenericInvalidArgumentsErrorCode = 31340;
constexpr int64_t kVTLErrorDocumentLoadingMissingFontErrorCode = 31438;
constexpr int64_t kVTLErrorDocumentLoadingDamagedAssetErrorCode = 31439;
constexpr int64_t kVTLErrorFontConversionUnsupportedFileTypeErrorCode = 31538;
constexpr int64_t kVTLErrorAssetImportingMissingFontErrorCode = 31638;
constexpr int64_t kVTLErrorAssetImportingDamagedAssetErrorCode = 31639;
constexpr int64_t kVTLErrorAssetImportingMissingAssetErrorCode = 31640;
constexpr int64_t kVTLErrorNetworkingHostNotFoundErrorCode = 31738;
constexpr int64_t kVTLErrorNetworkingConnectionFailedErrorCode = 31739;
constexpr int64_t kVTLErrorNetworkingConnectionClosedErrorCode = 31740;
constexpr int64_t kVTLErrorNetworkingInvalidCredentialsErrorCode = 31741;
constexpr int64_t kVTLErrorNetworkingUnknownErrorCode = 31742;
constexpr int64_t kVTLErrorNetworkingFailedToCreateFolderErrorCode = 31743;
constexpr int64_t kVTLErrorNetworkingFailedToUploadFileErrorCode = 31744;
constexpr int64_t kVTLErrorNetworkingFailedToListFolderErrorCode = 31745;
constexpr int64_t kVTLErrorNetworkingFailedToRenameFileErrorCode = 31746;
constexpr int64_t kVTLErrorNetworkingFailedToDeleteFolderErrorCode = 31747;
constexpr int64_t kVTLErrorNetworkingFailedToDeleteFileErrorCode = 31748;
constexpr int64_t kVTLErrorNetworkingFailedToDownloadFileErrorCode = 31749;
constexpr int64_t kVTLErrorFileSystemGenericWriteErrorCode = 31838;
constexpr int64_t kVTLErrorFileSystemGenericReadErrorCode = 31839;
constexpr int64_t kVTLErrorFileSystemDirectoryNotFoundErrorCode = 31840;
constexpr int64_t kVTLErrorFileSystemDirectoryCreationErrorCode = 31841;
constexpr int64_t kVTLErrorFileSystemObjectSerializationErrorCode = 31842;
constexpr int64_t kVTLErrorFileSystemInvalidArgumentsErrorCode = 31843;
constexpr int64_t kVTLErrorFileSystemHardlinkingErrorCode = 31844;
constexpr int64_t kVTLErrorFileSystemCopyingErrorCode = 31845;
constexpr int64_t kVTLErrorFileSystemPOSIXErrorCode = 31846;
constexpr int64_t kVTLErrorAPIUploadGenericErrorCode = 41338;
constexpr int64_t kVTLErrorAPIPublisherNotFoundErrorCode = 41339;
constexpr int64_t kVTLErrorAPIPublisherUploadNotAuthorizedErrorCode = 41340;
constexpr int64_t kVTLErrorAPIPublisherUploadNoNetworkErrorCode = 41341;
constexpr int64_t kVTLErrorAPIPublisherUploadInternalErrorCode = 41342;
constexpr int64_t kVTLErrorAPIPublisherUploadTimeoutErrorCode = 41343;
constexpr int64_t kVTLErrorAPIPublisherUploadFileNotFoundErrorCode = 41344;
constexpr int64_t kVTLErrorAPIPublisherUploadFilesMissingErrorCode = 41345;
constexpr int64_t kVTLErrorAPIPublisherUploadManifestMissingErrorCode = 41346;

// Codes in VTLApplicationErrorDomain (export and asset import).
constexpr int64_t kVTLApplicationErrorExportRootNotTreeCode = 1024;
constexpr int64_t kVTLApplicationErrorExportPageTypeCode = 1025;
constexpr int64_t kVTLApplicationErrorExportPathFragmentCode = 1026;
constexpr int64_t kVTLApplicationErrorExportPathsAndSizesCode = 1027;
constexpr int64_t kVTLApplicationErrorExportScalesCode = 1028;
constexpr int64_t kVTLApplicationErrorUnknownDeploymentCode = 1029;
constexpr int64_t kVTLApplicationErrorExportImageFormatCode = 1030;
constexpr int64_t kVTLApplicationErrorExportEditorStyleSheetCode = 1031;
constexpr int64_t kVTLApplicationErrorIssueDescriptionCode = 1033;
constexpr int64_t kVTLApplicationErrorAssetImportBusyCode = 1034;

class VTLError
{
public:
    // A null error (no failure).
    VTLError();
    // Out of line: the shared data is private to the implementation.
    ~VTLError();
    VTLError(const VTLError& other);
    VTLError& operator=(const VTLError& other);
    VTLError(VTLError&& other) noexcept;
    VTLError& operator=(VTLError&& other) noexcept;
    // Creation: stamps the time (seconds since 2001-01-01 UTC), severity 2, captures the
    // description and reason from the user info and sets the plain caution image.
    VTLError(const QString& domain, int64_t code, const QVariantMap& userInfo = {});
    // A plain platform-style error with English texts (domain, code, description[, reason]).
    static VTLError errorWithDescription(const QString& domain, int64_t code, const QString& description,
                                         const QString& reason = {});
    // The conversion used by the error collection: same domain, code and user info, new stamp.
    static VTLError errorWithError(const VTLError& error);

    bool isNull() const { return !d; }
    explicit operator bool() const { return d; }

    QString domain() const;
    int64_t code() const;
    QVariantMap userInfo() const;
    // The platform's derived texts: the user info's description, else a generic text.
    QString localizedDescription() const;
    QString localizedFailureReason() const;

    double timestamp() const;
    void setTimestamp(double t);
    uint64_t severity() const;
    void setSeverity(uint64_t s);
    QString vtlLocalizedDescription() const;
    void setVtlLocalizedDescription(const QString& s);
    QString vtlLocalizedReason() const;
    void setVtlLocalizedReason(const QString& s);
    QImage vtlErrorImage() const;
    void setVtlErrorImage(const QImage& image);

    // MD5 of "%@-%ld-%@-%lu" (domain, code, description, severity), 32 lower-case hex digits.
    QString errorHash() const;
    // The caution image with `badge` composited into its bottom-right corner (plain without one).
    void setCautionImageWithSubImage(const QImage& badge);

    // Generic factories.
    static VTLError genericOperatingSystemErrorWithError(const VTLError& underlying);
    static VTLError genericErrorWithReason(const QString& reason);
    static VTLError genericErrorWithDescription(const QString& description, const QString& reason,
                                                const QImage& badge = {});
    static VTLError genericErrorInternalWithInvalidArguments();

    // File-system factories.
    static VTLError fileSystemErrorGenericWriteErrorWithNSError(const VTLError& underlying, const QUrl& url);
    static VTLError fileSystemErrorGenericReadErrorWithNSError(const VTLError& underlying, const QUrl& url);
    static VTLError fileSystemDirectoryNotFoundErrorForURL(const QUrl& url);
    static VTLError fileSystemDirectoryCreationErrorForURL(const QUrl& url);
    static VTLError fileSystemObjectSerializationErrorForObjectName(const QString& name);
    static VTLError fileSystemInvalidArgumentsErrorWithDescription(const QString& description);
    static VTLError fileSystemHardLinkingFailedErrorWithTargetURL(const QUrl& target, const QUrl& source = {});
    static VTLError fileSystemCopyingFailedErrorWithTargetURL(const QUrl& target, const QUrl& source = {});
    static VTLError fileSystemPOSIXErrorWithErrno(int32_t errnum, const QUrl& target);

    // Document loading, font conversion and asset importing factories.
    static VTLError documentLoadingFontNotFoundErrorForFontName(const QString& fontName);
    // assetType: 1 text, 2 image, 3 font (selects the asset kind text; any other: an empty one).
    static VTLError documentLoadingDamagedAssetOfType(uint64_t assetType, const QString& assetName);
    // assetType: "image", "text" or "font".
    static VTLError documentLoadingDamagedAssetOfType(const QString& assetType, const QString& assetName);
    static VTLError fontConversionNotSupportedErrorForFontURL(const QUrl& fontURL, const QString& fontName);
    static VTLError assetImportingFontNotFoundErrorForFontName(const QString& fontName);
    static VTLError assetImportingAssetNotFoundErrorForAssetPath(const QString& assetPath);

    // Networking factories.
    static VTLError networkHostNotFoundErrorForHost(const QString& host);
    static VTLError networkConnectionFailedErrorForHost(const QString& host, int port);
    static VTLError networkConnectionClosedErrorForHost(const QString& host);
    static VTLError networkInvalidCredentialsErrorForHost(const QString& host);
    static VTLError networkUnknownErrorForHost(const QString& host);
    static VTLError networkRemoteFolderFailedToCreateForHost(const QString& host, const QString& folderName);
    static VTLError networkRemoteFileFailedToUploadForHost(const QString& host, const QString& fileName);
    static VTLError networkRemoteFolderFailedToListForHost(const QString& host, const QString& folderName);
    static VTLError networkRemoteFileFailedToRenameForHost(const QString& host, const QString& fileName);
    static VTLError networkRemoteFolderFailedToDeleteForHost(const QString& host, const QString& folderName);
    static VTLError networkRemoteFileFailedToDeleteForHost(const QString& host, const QString& fileName);
    static VTLError networkRemoteFileFailedToDownloadForHost(const QString& host, const QString& fileName);

    // Publishing-service factories (texts from "APILocalizable").
    static VTLError apiUploadGenericError();
    // The publisher's identifier is an unsigned number; the text form is read as one.
    static VTLError apiPublisherNotFoundErrorWithPublisherName(const QString& name, uint64_t apiIdentifier);
    static VTLError apiPublisherNotFoundErrorWithPublisherName(const QString& name, const QString& apiIdentifier);
    static VTLError apiPublisherUploadNotAllowedErrorWithPublisherName(const QString& name, uint64_t apiIdentifier);
    static VTLError apiPublisherUploadNotAllowedErrorWithPublisherName(const QString& name,
                                                                       const QString& apiIdentifier);
    static VTLError apiPublisherUploadNoNetworkConnectionError();
    static VTLError apiPublisherUploadInternalError();
    static VTLError apiPublisherUploadTimeoutError();
    static VTLError apiPublisherUploadFileNotFoundError();
    static VTLError apiPublisherUploadFilesMissingError();
    static VTLError apiPublisherUploadManifestMissingError();

    // Fills `out` when the caller passed one; convenient at every failure site.
    static void set(VTLError* out, const VTLError& error)
    {
        if (out)
            *out = error;
    }

private:
    struct Data;
    QExplicitlySharedDataPointer<Data> d;
};

Q_DECLARE_METATYPE(VTLError)
