/*
 * Builds, shortens and compares URLs, and works out file types. The path functions work on decoded
 * paths and write them back in decoded mode, so a percent sign in a file name survives the trip.
 * Type questions go to Qt's MIME database, with a table translating platform identifiers into MIME
 * names. Functions that cut off a leading part answer a bare relative path without scheme or host,
 * while those that edit the end keep the rest of the URL.
 */
#include "foundation/VTLURLAdditions.h"
#include "foundation/VTLRandomization.h"
#include "foundation/VTLStringAdditions.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QMimeDatabase>
#include <QNetworkReply>

namespace {

// Platform type identifiers and the MIME types they stand for; "/*" stands for every subtype.
const QHash<QString, QString>& utiToMime()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("public.item"), QStringLiteral("*")},
        {QStringLiteral("public.data"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("public.image"), QStringLiteral("image/*")},
        {QStringLiteral("public.jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("public.png"), QStringLiteral("image/png")},
        {QStringLiteral("public.tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("com.compuserve.gif"), QStringLiteral("image/gif")},
        {QStringLiteral("org.webmproject.webp"), QStringLiteral("image/webp")},
        {QStringLiteral("public.svg-image"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("com.adobe.pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("com.adobe.postscript"), QStringLiteral("application/postscript")},
        {QStringLiteral("public.font"), QStringLiteral("font/*")},
        {QStringLiteral("public.truetype-ttf-font"), QStringLiteral("font/ttf")},
        {QStringLiteral("public.opentype-font"), QStringLiteral("font/otf")},
        {QStringLiteral("public.text"), QStringLiteral("text/*")},
        {QStringLiteral("public.plain-text"), QStringLiteral("text/plain")},
        {QStringLiteral("public.utf8-plain-text"), QStringLiteral("text/plain")},
        {QStringLiteral("public.html"), QStringLiteral("text/html")},
        {QStringLiteral("public.xml"), QStringLiteral("application/xml")},
        {QStringLiteral("public.json"), QStringLiteral("application/json")},
        {QStringLiteral("public.folder"), QStringLiteral("inode/directory")},
        {QStringLiteral("public.directory"), QStringLiteral("inode/directory")},
        {QStringLiteral("public.zip-archive"), QStringLiteral("application/zip")},
    };
    return table;
}

// A URL that is not a local file gives an invalid type, which mimeConforms() then rejects.
QMimeType mimeTypeOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return QMimeType();
    return QMimeDatabase().mimeTypeForFile(url.toLocalFile());
}

bool mimeConforms(const QMimeType& type, const QString& uti)
{
    if (!type.isValid() || uti.isEmpty())
        return false;
    // A MIME name passes through untranslated, so what VTLURLFileUTI() answers can be used as the
    // identifier here. An identifier missing from the table gives an empty target and conforms to
    // nothing.
    const QString target = uti.contains(QLatin1Char('/')) || uti == QLatin1String("*") ? uti : utiToMime().value(uti);
    if (target.isEmpty())
        return false;
    if (target == QLatin1String("*"))
        return true;
    if (target.endsWith(QLatin1String("/*"))) {
        const QString group = target.left(target.size() - 1);
        if (type.name().startsWith(group))
            return true;
        for (const QString& parent : type.allAncestors()) {
            if (parent.startsWith(group))
                return true;
        }
        return false;
    }
    return type.inherits(target);
}

QStringList pathComponentsOf(const QUrl& url)
{
    // Resolves "." and ".." before splitting and drops empty parts, so "/a/./b/" and "/a/b" give
    // the same list.
    return url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QUrl relativeURL(const QStringList& components)
{
    QUrl result;
    result.setPath(components.join(QLatin1Char('/')), QUrl::DecodedMode);
    return result;
}

} // namespace

QUrl VTLURLSafeURLFromString(const QString& string)
{
    if (string.isNull())
        return QUrl();
    // Strict mode refuses text that Qt's tolerant mode would repair, such as a lone percent sign.
    const QUrl url(string, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QUrl VTLURLSafeFileURLWithPath(const QString& path)
{
    return path.isNull() ? QUrl() : QUrl::fromLocalFile(path);
}

QUrl VTLURLBaseDirectoryURL(const QUrl& url)
{
    return url.resolved(QUrl(QStringLiteral(".")));
}

QUrl VTLURLByAppendingQueryParameter(const QUrl& url, const QString& name, const QString& value)
{
    if (name.isNull() || value.isNull())
        return url;
    const QString text = url.toString(QUrl::FullyEncoded) + (url.hasQuery() ? QLatin1Char('&') : QLatin1Char('?'))
                         + name + QLatin1Char('=') + value;
    return QUrl(text);
}

QUrl VTLURLWithRandomGETParameterToForceReloading(const QUrl& url)
{
    // A fresh name and value on each call make the address differ from one that a cache has
    // already stored.
    return VTLURLByAppendingQueryParameter(url, VTLRandomizationURLSafeGloballyUniqueString(),
                                           VTLRandomizationURLSafeGloballyUniqueString());
}

QUrl VTLURLByRemovingBaseDirectory(const QUrl& url, const QString& baseDirectoryPath)
{
    if (baseDirectoryPath.isEmpty())
        return url;
    QString base = baseDirectoryPath;
    // The closing slash keeps "/a/b" from matching inside "/a/bc". With it, "/a/b/c.txt" is cut to
    // "c.txt".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString path = url.path(QUrl::FullyDecoded);
    // Only the first occurrence (the leading one when the base holds the URL) is removed: a
    // folder name that recurs deeper in the path stays part of it.
    const int at = path.indexOf(base);
    if (at >= 0)
        path.remove(at, base.size());
    QUrl result;
    result.setPath(path, QUrl::DecodedMode);
    return result;
}

QUrl VTLURLByRemovingBaseDirectoryWithPathExtension(const QUrl& url, const QString& pathExtension)
{
    const QStringList components = pathComponentsOf(url);
    for (int i = 0; i < components.size(); ++i) {
        // The first component with the extension decides, compared with case:
        // "/w/Book.ext/img/a.png" and "ext" give "img/a.png". When nothing follows that component,
        // the URL comes back unchanged.
        if (QFileInfo(components.at(i)).suffix() == pathExtension && !pathExtension.isEmpty())
            return i + 1 < components.size() ? relativeURL(components.mid(i + 1)) : url;
    }
    return url;
}

QUrl VTLURLByRemovingBaseDirectoryUpUntilSubfolderWithName(const QUrl& url, const QString& folderName)
{
    const QStringList components = pathComponentsOf(url);
    const int at = components.indexOf(folderName);
    if (at < 0 || at + 1 >= components.size())
        return url;
    // The named folder itself stays: "/w/img/a.png" and "img" give "img/a.png".
    return relativeURL(components.mid(at));
}

QUrl VTLURLByRemovingRelativePath(const QUrl& url, const QString& relativePath)
{
    QStringList relative = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = url.path(QUrl::FullyDecoded);
    // With a trailing slash the last component would be empty and the loop below would stop at
    // once.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Compares from the end, one component a turn: for "/a/b/c.txt" and "b/c.txt", "c.txt" goes,
    // then "b", leaving "/a".
    while (!relative.isEmpty() && VTLStringIsNotEmptyString(relative.join(QLatin1Char('/')))) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString last = path.mid(slash + 1);
        if (last.isEmpty() || relative.last() != last)
            break;
        relative.removeLast();
        path = path.left(slash >= 0 ? slash : 0);
    }
    QUrl result = url;
    result.setPath(path, QUrl::DecodedMode);
    return result;
}

QUrl VTLURLWithIsDirectoryFlag(const QUrl& url, bool isDirectory)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (isDirectory && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The length test spares the root, whose path is nothing but a slash.
    while (!isDirectory && path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl result = url;
    result.setPath(path, QUrl::DecodedMode);
    return result;
}

QString VTLURLFileUTI(const QUrl& url)
{
    const QMimeType type = mimeTypeOf(url);
    // The answer is a MIME name such as "image/png", not a platform identifier.
    return type.isValid() ? type.name() : QString();
}

bool VTLURLFileUTIConformsToUTI(const QUrl& url, const QString& uti)
{
    return mimeConforms(mimeTypeOf(url), uti);
}

bool VTLURLIsFileURLForUTI(const QUrl& url, const QString& uti)
{
    return url.isLocalFile() && !uti.isEmpty() && VTLURLFileUTIConformsToUTI(url, uti);
}

bool VTLURLIsFileURLForAnyUTI(const QUrl& url, const QStringList& utis)
{
    for (const QString& uti : utis) {
        if (VTLURLIsFileURLForUTI(url, uti))
            return true;
    }
    return false;
}

bool VTLURLIsURLParentOfURL(const QUrl& url, const QUrl& other)
{
    // Components, not text: "/a/b" is not the parent of "/a/bc".
    if (url.isEmpty() || other.isEmpty())
        return false;
    const QUrl a = url.adjusted(QUrl::NormalizePathSegments);
    const QUrl b = other.adjusted(QUrl::NormalizePathSegments);
    if (a.scheme() != b.scheme() || a.host() != b.host() || a.port() != b.port() || a.userInfo() != b.userInfo())
        return false;
    const QStringList parent = pathComponentsOf(a);
    const QStringList child = pathComponentsOf(b);
    // Equal lists pass too, so a URL counts as its own parent.
    return parent.size() <= child.size() && child.mid(0, parent.size()) == parent;
}

QString VTLURLMimeType(const QUrl& url)
{
    // Web fonts keep the type the export has always written for them.
    if (QFileInfo(url.path()).suffix().toLower() == QLatin1String("woff"))
        return QStringLiteral("application/font-woff");
    const QMimeType type = url.isLocalFile() ? QMimeDatabase().mimeTypeForFile(url.toLocalFile())
                                             : QMimeDatabase().mimeTypeForUrl(url);
    // The default type stands for unknown content and is answered as null. Qt gives that type for
    // http addresses, so apart from the web font case above they have no type here.
    if (!type.isValid() || type.isDefault())
        return QString();
    return type.name();
}

QString VTLURLPreferredFileExtensionForUTI(const QString& uti)
{
    if (uti.isEmpty())
        return QString();
    const QString mime = uti.contains(QLatin1Char('/')) ? uti : utiToMime().value(uti);
    const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
    return type.isValid() ? type.preferredSuffix() : QString();
}

QUrl VTLURLFileURLFromPasteboardItem(const QMimeData* item)
{
    if (!item || !item->hasFormat(QStringLiteral("text/uri-list")))
        return QUrl();
    const QList<QUrl> urls = item->urls();
    return urls.isEmpty() ? QUrl() : urls.first();
}

QUrl VTLURLAbsoluteURLOrRelativeURLWithString(const QString& string, const QUrl& baseURL)
{
    if (string.isNull())
        return baseURL;
    for (const char* scheme : {"http://", "https://", "ftp://"}) {
        if (string.startsWith(QLatin1String(scheme)))
            return VTLURLSafeURLFromString(string);
    }
    QUrl result = baseURL;
    QString path = baseURL.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    result.setPath(path + string, QUrl::DecodedMode);
    return result;
}

bool VTLURLResponseIsSuccessfulHTTPResponse(const QNetworkReply* reply)
{
    if (!reply)
        return false;
    // The attribute is invalid when the reply carries no HTTP status, as before the headers
    // arrive; that counts as no success.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}
