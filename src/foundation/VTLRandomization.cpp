/*
 * Builds upper-case UUID strings; percent-encoded output is pure ASCII, so reading it as Latin-1
 * loses nothing.
 */
#include "foundation/VTLRandomization.h"

#include <QUrl>
#include <QUuid>

QString VTLRandomizationGloballyUniqueString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString VTLRandomizationURLSafeGloballyUniqueString()
{
    return QString::fromLatin1(QUrl::toPercentEncoding(VTLRandomizationGloballyUniqueString()));
}
