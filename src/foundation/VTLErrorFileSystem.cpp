// File-system errors, with the mapping of POSIX error numbers to their texts.
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLErrorImages.h"

#include <cerrno>

namespace {

// Binds the lookups of these factories to the one errors table. Arguments matter only for a key
// ending in "Fmt"; for other keys they are ignored.
QString fileSystemErrorText(const QString& key, const QVariantList& args = {})
{
    return VTLErrorTableText(key, kVTLErrorsStringTable, args);
}

// The bytes must be UTF-8, because the badge is passed as a narrow literal. The image comes from
// the per-process cache, so repeated errors share one drawing.
QImage fileSystemErrorEmoji(const char* utf8)
{
    return VTLErrorImageWithString(QString::fromUtf8(utf8));
}

// Gives the reason argument for readWriteError(). A null QVariant stands for a missing underlying
// error.
QVariant underlyingReason(const VTLError& e)
{
    // An underlying error without a reason gives its description here rather than "(null)".
    if (e.isNull())
        return QVariant();
    // The user info is asked first because a reason is optional there. An error holding only the
    // description "Disk full" therefore yields "Disk full" here.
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
    // The two cases use different keys because their texts take a different number of arguments.
    // An empty source URL, not only a null one, selects the text with the target alone.
    const QString reason = source.isEmpty()
                               ? fileSystemErrorText(targetKey, {VTLErrorURLPathArgument(target)})
                               : fileSystemErrorText(sourceTargetKey, {VTLErrorURLPathArgument(target), VTLErrorURLPathArgument(source)});
    return VTLErrorMakeFactoryError(code, fileSystemErrorText(descriptionKey), reason, fileSystemErrorEmoji(badge));
}

// The reason names the path, then the underlying error's reason and description.
VTLError readWriteError(int64_t code, const QString& descriptionKey, const QString& reasonKey,
                        const VTLError& underlying, const QUrl& url)
{
    // The order of the three arguments is fixed by the format text. An underlying error with a
    // description but no reason fills both the second and the third argument with that
    // description. Only the texts of the underlying error are carried over; the error object is
    // not put into the user info.
    return VTLErrorMakeFactoryError(
        code, fileSystemErrorText(descriptionKey),
        fileSystemErrorText(reasonKey, {VTLErrorURLPathArgument(url), underlyingReason(underlying), underlyingDescription(underlying)}),
        fileSystemErrorEmoji("\U0001F4A3"));
}

} // namespace

// Differs from the read variant only in its code and text keys; the layout of the reason comes
// from readWriteError() for both, so their formats must take the same three arguments.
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

// Uses the drawn folder badge instead of an emoji, so the badge appears even in a process that
// cannot draw text.
VTLError VTLError::fileSystemDirectoryNotFoundErrorForURL(const QUrl& url)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemDirectoryNotFoundErrorCode, fileSystemErrorText(QStringLiteral("ErrorFileSystemDirectoryNotFoundDescription")),
        fileSystemErrorText(QStringLiteral("ErrorFileSystemDirectoryNotFoundReasonFmt"), {VTLErrorURLPathArgument(url)}),
        VTLErrorSystemBadgeImage(VTLErrorSystemImage::Folder));
}

VTLError VTLError::fileSystemDirectoryCreationErrorForURL(const QUrl& url)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemDirectoryCreationErrorCode, fileSystemErrorText(QStringLiteral("ErrorFileSystemDirectoryCreationDescription")),
        fileSystemErrorText(QStringLiteral("ErrorFileSystemDirectoryCreationReasonFmt"), {VTLErrorURLPathArgument(url)}),
        VTLErrorSystemBadgeImage(VTLErrorSystemImage::Folder));
}

// Takes a name instead of a URL, since the object that failed to serialize need not have a file
// yet. A null name is passed on as a missing argument, while an empty one stays an empty text.
VTLError VTLError::fileSystemObjectSerializationErrorForObjectName(const QString& name)
{
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemObjectSerializationErrorCode,
        fileSystemErrorText(QStringLiteral("ErrorFileSystemObjectSerializationDescription")),
        fileSystemErrorText(QStringLiteral("ErrorFileSystemObjectSerializationReasonFmt"), {VTLErrorTextArgument(name)}),
        fileSystemErrorEmoji("\U0001F4C3"));
}

VTLError VTLError::fileSystemInvalidArgumentsErrorWithDescription(const QString& description)
{
    // The prefix is joined to the description in code, so the table text must not contain it as
    // well. The caller's description goes into the reason, not into the error's own description.
    return VTLErrorMakeFactoryError(
        kVTLErrorFileSystemInvalidArgumentsErrorCode,
        kVTLErrorInternalErrorPrefix + fileSystemErrorText(QStringLiteral("ErrorFileSystemInvalidArgumentsDescription")),
        fileSystemErrorText(QStringLiteral("ErrorFileSystemInvalidArgumentsReasonFmt"), {VTLErrorTextArgument(description)}),
        fileSystemErrorEmoji("\U0001F648"));
}

// The target comes first and the source may be left empty, in which case the reason names the
// target alone. Swapping the two URLs would still compile and would name the wrong file.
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

// Looks the number up in a small table and falls back to a text that shows the number itself. The
// number is a parameter, so a caller must save errno before any call that may change it, such as
// close().
VTLError VTLError::fileSystemPOSIXErrorWithErrno(int32_t errnum, const QUrl& target)
{
    // Texts of the error numbers a user meets; ENFILE shares the texts of EMFILE.
    struct Known { int number; const char* reasonKey; const char* descriptionKey; };
    // Reason keys end in "Fmt" and are filled with the path; description keys do not and are used
    // as plain text. A new row has to keep to that, or its path would be dropped. A used-up quota
    // (EDQUOT) reads like a full disk (ENOSPC).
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
    // Computed once, because both the known and the unknown reason need it. An empty target gives
    // a null argument.
    const QVariant path = VTLErrorURLPathArgument(target);
    QString reason;
    QString description;
    for (const Known& k : known) {
        if (k.number == errnum) {
            reason = fileSystemErrorText(QString::fromLatin1(k.reasonKey), {path});
            description = fileSystemErrorText(QString::fromLatin1(k.descriptionKey));
            break;
        }
    }
    // A null reason serves as the sign that no row matched. ETIMEDOUT, for example, has no row and
    // ends here, and so does 0.
    if (reason.isNull()) {
        // Here the number comes before the path, unlike the rows above, which take the path alone.
        // The description is a format too, so both texts show the number.
        reason = fileSystemErrorText(QStringLiteral("ErrorFileSystemErrnoUnknownReasonFmt"), {qint64(errnum), path});
        description = fileSystemErrorText(QStringLiteral("ErrorFileSystemErrnoUnknownDescriptionFmt"), {qint64(errnum)});
    }
    // Every error number shares this one error code, so the number is also stored in the user
    // info, as a plain int and not as a VTLError. Code that must tell ENOSPC from EACCES reads it
    // there.
    return VTLErrorMakeFactoryError(kVTLErrorFileSystemPOSIXErrorCode, description, reason, fileSystemErrorEmoji("\U0001F4BB"),
                                    {{kVTLUnderlyingErrorKey, int(errnum)}});
}
