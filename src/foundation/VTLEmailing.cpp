/*
 * Builds a mailto URL and hands it to the desktop, which opens it in the default mail program. The
 * shorter forms pass null strings to the full one, so their URLs still carry a subject and a body
 * field, both empty.
 */
#include "foundation/VTLEmailing.h"

#include <QDesktopServices>

QUrl VTLEmailingMailtoURL(const QString& address, const QString& subject, const QString& body)
{
    // "&", "=", "+", "#" and "?" are escaped too: left as they are they would cut the subject
    // or the body short in the mail program.
    const QByteArray encoded = "mailto:" + address.toUtf8() + "?subject=" + QUrl::toPercentEncoding(subject)
                               + "&body=" + QUrl::toPercentEncoding(body);
    // The text is already percent-encoded, "A&B" being "A%26B", and is therefore parsed as
    // encoded; escaping it again would turn "%" into "%25".
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

void VTLEmailingOpenDefaultEmailClientForAddressAndSubjectAndBody(const QString& address, const QString& subject,
                                                                  const QString& body)
{
    QDesktopServices::openUrl(VTLEmailingMailtoURL(address, subject, body));
}

void VTLEmailingOpenDefaultEmailClientForAddressAndSubject(const QString& address, const QString& subject)
{
    VTLEmailingOpenDefaultEmailClientForAddressAndSubjectAndBody(address, subject, QString());
}

void VTLEmailingOpenDefaultEmailClientForAddress(const QString& address)
{
    VTLEmailingOpenDefaultEmailClientForAddressAndSubjectAndBody(address, QString(), QString());
}
