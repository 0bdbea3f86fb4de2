// URL helpers. An empty QUrl stands for a missing URL; failures come back as an empty URL or
// NO, never as an error.
//
// Item types: on this system a file's type identifier is its MIME type name (read from its name
// and contents); the common platform identifiers ("public.image", "public.jpeg",
// "com.adobe.pdf", ...) are understood as the MIME types they stand for.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;
class QNetworkReply;

// Parsed strictly; empty for a null string or one that is not a URL.
QUrl VTLURLSafeURLFromString(const QString& string);
// Empty for a null path.
QUrl VTLURLSafeFileURLWithPath(const QString& path);

// "." resolved against the URL: the folder of its last component, or itself when it ends in "/".
QUrl VTLURLBaseDirectoryURL(const QUrl& url);
// Appends "?name=value" (or "&name=value" when there is a query); name and value as they are.
// The URL unchanged when either is null.
QUrl VTLURLByAppendingQueryParameter(const QUrl& url, const QString& name, const QString& value);
// Appends a query parameter of two new UUIDs, so that caches load the URL again.
QUrl VTLURLWithRandomGETParameterToForceReloading(const QUrl& url);
// The path relative to `baseDirectoryPath` ("/" added when missing); the URL unchanged for an
// empty base.
QUrl VTLURLByRemovingBaseDirectory(const QUrl& url, const QString& baseDirectoryPath);
// The relative URL of the path components after the first one with `pathExtension`.
QUrl VTLURLByRemovingBaseDirectoryWithPathExtension(const QUrl& url, const QString& pathExtension);
// The relative URL of the path components from the first one named `folderName` onwards.
QUrl VTLURLByRemovingBaseDirectoryUpUntilSubfolderWithName(const QUrl& url, const QString& folderName);
// Removes the trailing components that the URL shares with `relativePath`, last first.
QUrl VTLURLByRemovingRelativePath(const QUrl& url, const QString& relativePath);
// The URL marked as a folder (ending in "/") or not.
QUrl VTLURLWithIsDirectoryFlag(const QUrl& url, bool isDirectory);

QString VTLURLFileUTI(const QUrl& url);  // empty when it cannot be read
bool VTLURLFileUTIConformsToUTI(const QUrl& url, const QString& uti);
bool VTLURLIsFileURLForUTI(const QUrl& url, const QString& uti);  // NO for an empty identifier
bool VTLURLIsFileURLForAnyUTI(const QUrl& url, const QStringList& utis);
// Whether `other` lies inside `url` (or is `url`): same scheme, host and port, and the
// components of `url`'s path begin `other`'s path. NO for an empty URL.
bool VTLURLIsURLParentOfURL(const QUrl& url, const QUrl& other);
// The item's MIME type; "application/font-woff" for ".woff"; empty when unknown.
QString VTLURLMimeType(const QUrl& url);
QString VTLURLPreferredFileExtensionForUTI(const QString& uti);
// The first URL of a pasteboard item's URL list; empty when it offers none.
QUrl VTLURLFileURLFromPasteboardItem(const QMimeData* item);
// http, https and ftp strings are parsed; a null string gives the base; any other string is
// appended to the base as one path component.
QUrl VTLURLAbsoluteURLOrRelativeURLWithString(const QString& string, const QUrl& baseURL);

// An HTTP reply whose status code lies in 200 to 299.
bool VTLURLResponseIsSuccessfulHTTPResponse(const QNetworkReply* reply);
