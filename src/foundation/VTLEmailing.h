// Hands a new mail to the user's mail program as a "mailto:" URL.
#pragma once

#include <QString>
#include <QUrl>

// "mailto:<address>?subject=<subject>&body=<body>": the address as it is, subject and body
// percent-escaped as query values (a missing one gives an empty value).
QUrl VTLEmailingMailtoURL(const QString& address, const QString& subject, const QString& body);

void VTLEmailingOpenDefaultEmailClientForAddressAndSubjectAndBody(const QString& address, const QString& subject,
                                                                  const QString& body);
void VTLEmailingOpenDefaultEmailClientForAddressAndSubject(const QString& address, const QString& subject);
void VTLEmailingOpenDefaultEmailClientForAddress(const QString& address);
