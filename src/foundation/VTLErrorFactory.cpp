/*
 * Shared steps behind the error factories: looking up a text, turning URLs and strings into format
 * arguments, and building the finished error with its badge. Callers prepare the texts first and
 * pass them on as final.
 */
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLResources.h"

const QString kVTLErrorsStringTable = QStringLiteral("ErrorsLocalizable");
const QString kVTLAPIStringTable = QStringLiteral("APILocalizable");

QString VTLErrorTableText(const QString& key, const QString& table, const QVariantList& args)
{
    if (key.endsWith(QLatin1String("Fmt")))
        return VTLLocalizedFormat(key, table, args);
    return VTLLocalizedString(key, table);
}

VTLError VTLErrorMakeFactoryError(int64_t code, const QString& description, const QString& reason,
                                  const QImage& badge, const QVariantMap& extraUserInfo)
{
    QVariantMap info = extraUserInfo;
    // Inserted after the extra entries were copied, so the two texts win over equal keys in
    // extraUserInfo.
    info.insert(kVTLLocalizedDescriptionKey, description);
    info.insert(kVTLLocalizedFailureReasonKey, reason);
    VTLError error(kVTLErrorDomain, code, info);
    error.setCautionImageWithSubImage(badge);
    return error;
}

QVariant VTLErrorURLPathArgument(const QUrl& url)
{
    if (url.isEmpty())
        return QVariant();
    // Percent escapes are decoded for display. With the loop below, "/a/b%20c//" becomes "/a/b c",
    // while a lone "/" stays.
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    // A URL's path is written without a trailing separator, as the platform does.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QVariant VTLErrorTextArgument(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}
