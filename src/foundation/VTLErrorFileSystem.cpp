// File-system errors, with the mapping of POSIX error numbers to their texts.
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLErrorImages.h"

#include <cerrno>

namespace {

QString text(const QString& key, const QVariantList& args = {})
{
    return VTLErrorTableText(key, kVTLErrorsStringTable, args);
}

QImage emoji(const char* utf8)
{
    return VTLErrorImageWithString(QString::fromUtf8(utf8));
}

QVariant underlyingReason(const VTLError& e)
{
    // An underlying error without a reason gives its description here rather than "(null)".
    if (e.isNull())
        return QVariant();
    return e.userInfo().contains(kVTLLocalizedFailureReasonKey) ? e.localizedFailureReason() : e.localizedDescription();
}

QVariant underlyingDescription(const VTLError& e)
{
    return e.isNull() ? QVariant() : QVariant(e.localizedDescription());
}

// With a source: the target's path then the source's; without: the target's alone.
VTLError sourceTargetError(int64_t code, const QString& descriptionKey, const QString& sourceTargetKey,
                           const QString& targetKey, const QUrl& target, const QUrl& source, const char* badge)
{
    const QString reason = source.isEmpty()
                               ? text(targetKey, {VTLErrorURLPathArgument(target)})
                               : text(sourceTargetKey, {VTLErrorURLPathArgument(target), VTLErrorURLPathArgument(source)});
    return VTLErrorMakeFactoryError(code, text(descriptionKey), reason, emoji(badge));
}

// The reason names the path, then the underlying error's reason and description.
VTLError readWriteError(int64_t code, const QString& descriptionKey, const QString& reasonKey,
                        const VTLError& underlying, const QUrl& url)
{
    return VTLErrorMakeFactoryError(
        code, text(descriptionKey),
        text(reasonKey, {VTLErrorURLPathArgument(url), underlyingReason(underlying), underlyingDescription(underlying)}),
        emoji("\U0001F4A3"));
}

} // namespace

VTLError VTLError::fileSystemErrorGenericWriteErrorWithNSError(const VTLError& underlying, const QUrl& url)
{
    return readWriteError(kVTLErrorFileSystemGenericWriteErrorCode, QStringLiteral("ErrorFileSystemGenericWriteErrorDescription"),
                          QStringLiteral("ErrorFileSystemGenericWriteErrorReasonFmt"), underlying, url);
}

VTLError VTLError::fileSystemErrorGenericReadErrorWithNSError(const VTLError& underlying, const QUrl& url)
{
    return readWriteError(kVTLErrorFileSystemGenericReadErrorCode, QStringLiteral("ErrorFileSystemGenericReadErrorDescription"),
                          QStringLiteral("ErrorFileSystemGenericReadErrorReasonFmt"), underlying, url);
}

VTLError VTLError::fileSystemDirectoryNotFoundErrorForURL(const QUrl& url)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemDirectoryNotFoundErrorCode, text(QStringLiteral("ErrorFileSystemDirectoryNotFoundDescription")),
        text(QStringLiteral("ErrorFileSystemDirectoryNotFoundReasonFmt"), {VTLErrorURLPathArgument(url)}),
        VTLErrorSystemBadgeImage(VTLErrorSystemImage::Folder));
}

VTLError VTLError::fileSystemDirectoryCreationErrorForURL(const QUrl& url)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemDirectoryCreationErrorCode, text(QStringLiteral("ErrorFileSystemDirectoryCreationDescription")),
        text(QStringLiteral("ErrorFileSystemDirectoryCreationReasonFmt"), {VTLErrorURLPathArgument(url)}),
        VTLErrorSystemBadgeImage(VTLErrorSystemImage::Folder));
}

VTLError VTLError::fileSystemObjectSerializationErrorForObjectName(const QString& name)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemObjectSerializationErrorCode,
        text(QStringLiteral("ErrorFileSystemObjectSerializationDescription")),
        text(QStringLiteral("ErrorFileSystemObjectSerializationReasonFmt"), {VTLErrorTextArgument(name)}),
        emoji("\U0001F4C3"));
}

VTLError VTLError::fileSystemInvalidArgumentsErrorWithDescription(const QString& description)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemInvalidArgumentsErrorCode,
        kVTLErrorInternalErrorPrefix + text(QStringLiteral("ErrorFileSystemInvalidArgumentsDescription")),
        text(QStringLiteral("ErrorFileSystemInvalidArgumentsReasonFmt"), {VTLErrorTextArgument(description)}),
        emoji("\U0001F648"));
}

VTLError VTLError::fileSystemHardLinkingFailedErrorWithTargetURL(const QUrl& target, const QUrl& source)
{
    return sourceTargetError(kVTLErrorFileSystemHardlinkingErrorCode,
                             QStringLiteral("ErrorFileSystemHardLinkFailedDescription"),
                             QStringLiteral("ErrorFileSystemHardLinkFailedSourceTargetReasonFmt"),
                             QStringLiteral("ErrorFileSystemHardLinkFailedTargetReasonFmt"), target, source,
                             "\U0001F503");
}

VTLError VTLError::fileSystemCopyingFailedErrorWithTargetURL(const QUrl& target, const QUrl& source)
{
    return sourceTargetError(kVTLErrorFileSystemCopyingErrorCode,
                             QStringLiteral("ErrorFileSystemCopyingFailedDescription"),
                             QStringLiteral("ErrorFileSystemCopyingFailedSourceTargetReasonFmt"),
                             QStringLiteral("ErrorFileSystemCopyingFailedTargetReasonFmt"), target, source,
                             "\U0001F46F");
}

VTLError VTLError::fileSystemPOSIXErrorWithErrno(int32_t errnum, const QUrl& target)
{
    // Texts of the error numbers a user meets; ENFILE shares the texts of EMFILE.
    struct Known { int number; const char* reasonKey; const char* descriptionKey; };
    static const Known known[] = {
        {EPERM, "ErrorFileSystemErrnoEPERMReasonFmt", "ErrorFileSystemErrnoEPERMDescription"},
        {ENOENT, "ErrorFileSystemErrnoENOENTReasonFmt", "ErrorFileSystemErrnoENOENTDescription"},
        {EIO, "ErrorFileSystemErrnoEIOReasonFmt", "ErrorFileSystemErrnoEIODescription"},
        {EACCES, "ErrorFileSystemErrnoEACCESReasonFmt", "ErrorFileSystemErrnoEACCESDescription"},
        {ENFILE, "ErrorFileSystemErrnoEMFILEReasonFmt", "ErrorFileSystemErrnoEMFILEDescription"},
        {EMFILE, "ErrorFileSystemErrnoEMFILEReasonFmt", "ErrorFileSystemErrnoEMFILEDescription"},
        {ENOSPC, "ErrorFileSystemErrnoENOSPCReasonFmt", "ErrorFileSystemErrnoEENOSPCDescription"},
        {EDQUOT, "ErrorFileSystemErrnoENOSPCReasonFmt", "ErrorFileSystemErrnoEENOSPCDescription"},
        {ELOOP, "ErrorFileSystemErrnoELOOPReasonFmt", "ErrorFileSystemErrnoELOOPDescription"},
        {EBUSY, "ErrorFileSystemErrnoEBUSYReasonFmt", "ErrorFileSystemErrnoEBUSYDescription"},
        {EROFS, "ErrorFileSystemErrnoEROFSReasonFmt", "ErrorFileSystemErrnoEROFSDescription"},
        {EFBIG, "ErrorFileSystemErrnoEFBIGReasonFmt", "ErrorFileSystemErrnoEFBIGDescription"},
        {ENOTDIR, "ErrorFileSystemErrnoENOTDIRReasonFmt", "ErrorFileSystemErrnoENOTDIRDescription"},
        {EISDIR, "ErrorFileSystemErrnoEISDIRReasonFmt", "ErrorFileSystemErrnoEISDIRDescription"},
        {ENAMETOOLONG, "ErrorFileSystemErrnoENAMETOOLONGReasonFmt", "ErrorFileSystemErrnoENAMETOOLONGDescription"},
    };
    const QVariant path = VTLErrorURLPathArgument(target);
    QString reason;
    QString description;
    for (const Known& k : known) {
        if (k.number == errnum) {
            reason = text(QString::fromLatin1(k.reasonKey), {path});
            description = text(QString::fromLatin1(k.descriptionKey));
            break;
        }
    }
    if (reason.isNull()) {
        reason = text(QStringLiteral("ErrorFileSystemErrnoUnknownReasonFmt"), {qint64(errnum), path});
        description = text(QStringLiteral("ErrorFileSystemErrnoUnknownDescriptionFmt"), {qint64(errnum)});
    }
    return VTLErrorMakeFactoryError(kVTLErrorFileSystemPOSIXErrorCode, description, reason, emoji("\U0001F4BB"),
                                    {{kVTLUnderlyingErrorKey, int(errnum)}});
}
