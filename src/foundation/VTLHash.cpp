/*
 * Turns values, strings, buffers, files and folders into text or digests that can be compared,
 * mostly MD5 as lowercase hex. Colours become CSS text through a replaceable provider, the one
 * piece of shared state, guarded by a mutex; other values go to VTLDescriptionOfValue. The folder
 * digest runs the file digest on each file it finds and keys the results by relative path.
 */
#include "foundation/VTLHash.h"
#include "foundation/VTLLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cmath>

namespace {

QMutex& providerMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<QString(const QColor&)>& colorProvider()
{
    static std::function<QString(const QColor&)> provider;
    return provider;
}

QString srgbCSS(const QColor& color)
{
    const QColor c = color.toRgb();
    auto byte = [](double v) { return int(std::lround(v * 255.0)); };
    // Opaque red gives "#ff0000"; at zero alpha it gives "rgba(255,0,0,0.00)".
    if (c.alphaF() == 1.0)
        return QString::asprintf("#%02x%02x%02x", byte(c.redF()), byte(c.greenF()), byte(c.blueF()));
    return QString::asprintf("rgba(%.0f,%.0f,%.0f,%.2f)", c.redF() * 255.0, c.greenF() * 255.0, c.blueF() * 255.0,
                             c.alphaF());
}

QString hexOf(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex());
}

} // namespace

void VTLHashSetColorCSSRepresentationProvider(std::function<QString(const QColor&)> provider)
{
    QMutexLocker lock(&providerMutex());
    colorProvider() = std::move(provider);
}

QString VTLHashHashableStringForObject(const QVariant& value)
{
    if (value.type() == QVariant::Color) {
        std::function<QString(const QColor&)> provider;
        {
            // The provider is copied under the lock and called after its release, so a provider
            // that hashes another colour or installs a replacement cannot deadlock on this
            // non-recursive mutex.
            QMutexLocker lock(&providerMutex());
            provider = colorProvider();
        }
        const QColor color = value.value<QColor>();
        return provider ? provider(color) : srgbCSS(color);
    }
    return VTLDescriptionOfValue(value);
}

QString VTLHashForString(const QString& string)
{
    // Null and empty strings share 32 zeros, as long as a real MD5 in hex, instead of the digest
    // of no bytes.
    if (string.isEmpty())
        return QString(32, QLatin1Char('0'));
    return hexOf(QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Md5));
}

// The caller provides at least 16 bytes at digest; they stay untouched when a pointer is null or
// length is 0.
void VTLHashMD5ForBytes(unsigned char* digest, const void* bytes, size_t length)
{
    if (!digest || !bytes || length == 0)
        return;
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(static_cast<const char*>(bytes), int(length));
    const QByteArray result = hash.result();
    memcpy(digest, result.constData(), 16);
}

QString VTLHashMD5ForFileAtPath(const QString& path)
{
    QFile file(path);
    // Failure is reported in the return value, so callers must tell this text from a digest.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("ERROR GETTING FILE MD5");
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Bounded memory for large files.
    QByteArray chunk;
    while (!(chunk = file.read(1000000)).isEmpty())
        hash.addData(chunk);
    return hexOf(hash.result());
}

QMap<QString, QString> VTLHashMD5ForDirectoryAtURL(const QUrl& folder)
{
    QMap<QString, QString> result;
    const QString root = QFileInfo(folder.toLocalFile()).canonicalFilePath();
    if (root.isEmpty())
        return result;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString resolved = QFileInfo(path).canonicalFilePath();
        // A dangling link has no canonical path, so its own path supplies the key. The slash in
        // the prefix test keeps /a/bc from counting as inside /a/b.
        if (resolved.isEmpty())
            resolved = path;
        // Files reached through links outside the folder keep their path below it.
        const QString relative = resolved.startsWith(root + QLatin1Char('/')) ? resolved.mid(root.size() + 1)
                                                                             : path.mid(root.size() + 1);
        // A link to a file within the folder resolves to its target's key, so both collapse into
        // one entry.
        result.insert(relative, VTLHashMD5ForFileAtPath(path));
    }
    return result;
}

QString VTLCryptoSHA1OfString(const QString& string)
{
    // Null stays null, while an empty non-null string is hashed.
    if (string.isNull())
        return QString();
    return hexOf(QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Sha1));
}

// Works in place on a NUL-terminated buffer; a second call restores the text, as 'a' becomes 'n'
// and 'n' becomes 'a'.
void VTLCryptoStringROT13(char* bytes)
{
    if (!bytes)
        return;
    for (char* p = bytes; *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'M'))
            *p = char(c + 13);
        else if ((c >= 'n' && c <= 'z') || (c >= 'N' && c <= 'Z'))
            *p = char(c - 13);
    }
}
