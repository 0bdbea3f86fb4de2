// Generic errors: an operating-system error passed on, a reason alone, caller's texts, and the
// internal error for invalid arguments.
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLErrorImages.h"

namespace {

QString genericErrorText(const QString& key, const QVariantList& args = {})
{
    return VTLErrorTableText(key, kVTLErrorsStringTable, args);
}

QImage sadFace()
{
    return VTLErrorImageWithString(QStringLiteral("\U0001F614"));
}

} // namespace

VTLError VTLError::genericOperatingSystemErrorWithError(const VTLError& underlying)
{
    // A missing underlying error reads as code 0 and missing texts.
    const QVariant code = qint64(underlying.code());
    const QVariant domain = underlying.isNull() ? QVariant() : QVariant(underlying.domain());
    const QVariant description = underlying.isNull() ? QVariant() : QVariant(underlying.localizedDescription());
    return VTLErrorMakeFactoryError(
        kVTLErrorGenericOperatingSystemErrorCode,
        genericErrorText(QStringLiteral("ErrorGenericOperatingSystemErrorDescriptionFmt"), {code}),
        genericErrorText(QStringLiteral("ErrorGenericOperatingSystemErrorReasonFmt"), {domain, code, description}), sadFace());
}

VTLError VTLError::genericErrorWithReason(const QString& reason)
{
    return VTLErrorMakeFactoryError(kVTLErrorGenericErrorCode, genericErrorText(QStringLiteral("ErrorGenericWithReasonDescription")),
                                    genericErrorText(QStringLiteral("ErrorGenericWithReasonReasonFmt"), {VTLErrorTextArgument(reason)}),
                                    sadFace());
}

VTLError VTLError::genericErrorWithDescription(const QString& description, const QString& reason, const QImage& badge)
{
    // A missing text is left out of the user info, so the platform's generic description shows.
    QVariantMap info;
    if (!description.isEmpty())
        info.insert(kVTLLocalizedDescriptionKey, description);
    if (!reason.isEmpty())
        info.insert(kVTLLocalizedFailureReasonKey, reason);
    VTLError error(kVTLErrorDomain, kVTLErrorGenericErrorCode, info);
    error.setCautionImageWithSubImage(badge.isNull() ? sadFace() : badge);
    return error;
}

VTLError VTLError::genericErrorInternalWithInvalidArguments()
{
    return VTLErrorMakeFactoryError(
        kVTLErrorGenericInvalidArgumentsErrorCode,
        genericErrorText(QStringLiteral("ErrorGenericInvalidArgumentsDescriptionFmt"), {kVTLErrorInternalErrorPrefix}),
        genericErrorText(QStringLiteral("ErrorGenericInvalidArgumentsReason")), VTLErrorImageWithString(QStringLiteral("\U0001F633")));
}
