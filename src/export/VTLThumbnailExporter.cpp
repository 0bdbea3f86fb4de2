/*
 * Writes a page's thumbnails in all requested sizes, drawing the page as few times as it can.
 * checkedOutputPathsAndSizes turns the raw map of paths and sizes into outputs, and
 * exportPageThumbnail groups these so that one rendering serves several pictures. With an enabled
 * cache, pageDigest first hashes the page and the files it refers to, and pictures found under the
 * resulting keys are copied instead of drawn. Hashing, reducing and encoding run on a queue, while
 * the outcome is reported on the main thread, so the error list and each call's results are
 * guarded by locks.
 */
#include "export/VTLThumbnailExporter.h"

#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLPage.h"
#include "export/VTLExportImageCache.h"
#include "export/VTLExportTemplate.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLImageWriting.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLKeyValueFormats.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>

// This value is also part of every picture's cache key, so changing it makes pictures kept under
// the former value unreachable.
const double kVTLThumbnailExporterCompressionQuality = 0.5;

namespace {

const QString kFileNamePlaceholder = QStringLiteral(":fileName:");
constexpr int kThumbnailKeyMaximumLength = 512;

// A key beginning with "@" is appended to the file name, so a separator in it would turn the name
// into a folder.
bool isPlainSuffix(const QString& suffix)
{
    if (suffix.size() > kThumbnailKeyMaximumLength)
        return false;
    for (const QChar c : suffix)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool isAcceptableKey(const QString& key)
{
    if (key.isEmpty() || key.size() > kThumbnailKeyMaximumLength)
        return false;
    if (key.startsWith(QLatin1Char('@')))
        return isPlainSuffix(key);
    // The placeholder is judged as the name it will become: "small/:fileName:" is tested as
    // "small/f". A trailing slash would leave no file name and is refused.
    QString path = key;
    path.replace(kFileNamePlaceholder, QStringLiteral("f"));
    return !path.endsWith(QLatin1Char('/')) && VTLExportTemplateIsSafeRelativePath(path);
}

bool isAcceptableSize(const QSizeF& size)
{
    // NaN and infinity survive ceil, so testing the rounded values covers the given ones too. The
    // bound of 1e9 must come before the casts, because converting a double that does not fit into
    // uint64_t is undefined. A size of 0.5 by 0.5 counts as 1 by 1 pixel.
    const double w = std::ceil(size.width()), h = std::ceil(size.height());
    return std::isfinite(w) && std::isfinite(h) && size.width() > 0 && size.height() > 0 && w < 1e9 && h < 1e9 &&
           VTLImagePixelSizeIsWithinLimit(uint64_t(w), uint64_t(h));
}

// The most files a page's picture may depend on for it to be kept.
constexpr int kThumbnailMaximumReferencedFiles = 512;
// Raised whenever what a kept picture depends on is read differently.
constexpr int kThumbnailCacheVersion = 1;

// HTML's character references in an attribute value; false for one it does not read.
bool decodeCharacterReferences(QString* text)
{
    if (!text->contains(QLatin1Char('&')))
        return true;
    static const QHash<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")}, {QStringLiteral("quot"), QStringLiteral("\"")},
                                               {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("lt"), QStringLiteral("<")},
                                               {QStringLiteral("gt"), QStringLiteral(">")}};
    // Built apart from the input, so a reference that cannot be read leaves the caller's text as
    // it was.
    QString decoded;
    for (int i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c != QLatin1Char('&')) {
            decoded += c;
            continue;
        }
        const int end = text->indexOf(QLatin1Char(';'), i);
        // A bare "&" without a later semicolon, as in "a?b=1&c=2", ends here with false.
        // "&#x1F600;" has its semicolon 8 places after the "&" and is within the limit of 12.
        if (end < 0 || end - i > 12)
            return false;
        const QString name = text->mid(i + 1, end - i - 1);
        bool ok = false;
        // "&#x41;" gives the name "#x41", whose digits after the prefix read as 65, the letter
        // "A". Zero and values beyond the last Unicode code point make the whole text unreadable.
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"))) {
            const uint code = name.mid(2).toUInt(&ok, 16);
            if (!ok || code == 0 || code > 0x10FFFF)
                return false;
            decoded += QString::fromUcs4(&code, 1);
        } else if (name.startsWith(QLatin1Char('#'))) {
            const uint code = name.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF)
                return false;
            decoded += QString::fromUcs4(&code, 1);
        } else if (named.contains(name)) {
            decoded += named.value(name);
        } else {
            return false;
        }
        // Continues at the semicolon, which the loop's own step then passes.
        i = end;
    }
    *text = decoded;
    return true;
}

// Files a page shows as they are: pictures, fonts, media. Any other file it refers to is read as a
// style sheet, whose own references count too.
bool isLeafReference(const QString& path)
{
    static const QSet<QString> leaves{QStringLiteral("png"),  QStringLiteral("jpg"),   QStringLiteral("jpeg"), QStringLiteral("gif"),
                                      QStringLiteral("webp"), QStringLiteral("bmp"),   QStringLiteral("tif"),  QStringLiteral("tiff"),
                                      QStringLiteral("svg"),  QStringLiteral("ico"),   QStringLiteral("woff"), QStringLiteral("woff2"),
                                      QStringLiteral("ttf"),  QStringLiteral("otf"),   QStringLiteral("eot"),  QStringLiteral("mp4"),
                                      QStringLiteral("m4v"),  QStringLiteral("mov"),   QStringLiteral("webm"), QStringLiteral("mp3"),
                                      QStringLiteral("m4a"),  QStringLiteral("ogg")};
    // Only the last suffix counts and its case does not: "photo.JPG" is a leaf, while a path
    // without a suffix is treated as a style sheet.
    return leaves.contains(QFileInfo(path).suffix().toLower());
}

// The files a page (or a style sheet) refers to, resolved against `base`; false when one cannot
// be followed.
bool collectReferencedFiles(const QString& text, const QUrl& base, bool html, int depth, QStringList* files, QSet<QString>* seen)
{
    // Scripts may read any file and draw what they like, frames and objects load pages of their
    // own, a base element moves every reference, picture sets name files without url(), escapes
    // (a backslash anywhere) hide names: such a page is not kept.
    static const QRegularExpression unfollowed(
        QStringLiteral("<\\s*(?:script|iframe|frame|object|embed|base|portal|applet)\\b|[\\s/]on[a-z]+\\s*=|javascript:|"
                       "http-equiv\\s*=\\s*[\"']?\\s*refresh|image-set|[\\s/]srcset\\s*=|\\brel\\s*=\\s*[\"']?import|"
                       "expression\\s*\\(|behavior\\s*:|-moz-binding|\\\\"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("[\\s/](?:src|href|poster|data|background|xlink:href)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssURL(QStringLiteral("url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"')]*))\\s*\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssImport(QStringLiteral("@import\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"';]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyURL(QStringLiteral("url\\("), QRegularExpression::CaseInsensitiveOption);
    // The page itself has depth 0, so style sheets are followed down to depth 4; a deeper one
    // makes the whole page one that is not kept.
    if (depth > 4 || unfollowed.match(text).hasMatch())
        return false;
    QStringList references;
    // The three groups stand for a double-quoted, a single-quoted and a bare value. A group that
    // took no part gives a null string, whereas an empty quoted value is empty but not null, so
    // the loop stops at the group that matched.
    auto gather = [&](const QRegularExpression& expression) {
        for (auto it = expression.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            QString value;
            for (int group = 1; group <= 3 && value.isNull(); ++group)
                value = match.captured(group);
            references.append(value);
        }
    };
    if (html)
        gather(attribute);
    // Attribute values come first in the list, so their number can be taken off again below. With
    // 3 attributes and 5 references in all, exactly 2 occurrences of "url(" are accepted; a third
    // would be one that the stricter expression could not read.
    const int attributeCount = int(references.size());
    gather(cssURL);
    // Every url( must be one read above.
    int urls = 0;
    for (auto it = anyURL.globalMatch(text); it.hasNext(); it.next())
        ++urls;
    if (urls != int(references.size()) - attributeCount)
        return false;
    // Imports are added only after the comparison, because @import "a.css" contains no "url(" and
    // would upset the count.
    gather(cssImport);
    QStringList values;
    for (const QString& reference : std::as_const(references)) {
        values.append(reference);
        // In a page, a reference may hold character references (decoded in attributes, not in
        // style elements): both readings count, and one not read here is not followed.
        if (html && reference.contains(QLatin1Char('&'))) {
            QString decoded = reference;
            if (!decodeCharacterReferences(&decoded))
                return false;
            decoded = decoded.trimmed();
            // In a style attribute, url(&quot;a.png&quot;) is captured as a bare value with its
            // character references. Decoding brings out the quotes, which must come off before the
            // name is resolved.
            if (decoded.size() >= 2 && (decoded.front() == QLatin1Char('"') || decoded.front() == QLatin1Char('\''))
                && decoded.back() == decoded.front())
                decoded = decoded.mid(1, decoded.size() - 2);
            values.append(decoded);
        }
    }
    for (QString value : std::as_const(values)) {
        value = value.trimmed();
        // A fragment points into a document and a data: URL carries its content in the text, so
        // neither adds a file.
        if (value.isEmpty() || value.startsWith(QLatin1Char('#')) || value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            continue;
        const QUrl url = base.resolved(QUrl(value));
        // A reference that does not lead to a local file cannot be hashed here, so it rules out
        // keeping the page.
        if (!url.isValid() || !url.isLocalFile())
            return false;
        const QString path = QDir::cleanPath(url.toLocalFile());
        // Paths are compared after cleaning, so "a/../b.css" and "b.css" are one file. The same
        // test ends the recursion when two style sheets import each other.
        if (seen->contains(path))
            continue;
        seen->insert(path);
        // The set is shared through the whole recursion, so the limit covers the page and all its
        // style sheets together.
        if (seen->size() > kThumbnailMaximumReferencedFiles)
            return false;
        // Listed before the file is known to exist, so the name of a missing file takes part in
        // the digest as well.
        files->append(path);
        if (isLeafReference(path))
            continue;
        // A style sheet that is there is read when it is a plain file of a bounded size; anything
        // else (a link, a pipe, a device) is not followed.
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        QByteArray sheet;
        // The sheet's own path becomes the base, since references in a style sheet are relative to
        // it and not to the page. A sheet above 16777216 bytes is not followed.
        if (info.isSymLink() || !info.isFile() || info.size() > 16 * 1024 * 1024 || !VTLExportImageCache::readPlainFile(path, &sheet)
            || !collectReferencedFiles(QString::fromUtf8(sheet), QUrl::fromLocalFile(path), false, depth + 1, files, seen))
            return false;
    }
    return true;
}

// What decides how the helper draws: its program, the engine's and this program's versions.
QByteArray thumbnailHelperFingerprint()
{
    // Computed once per process; a helper program exchanged while this one runs is noticed only
    // after a restart. Size and modification time stand in for the helper's content, which is not
    // read.
    static const QByteArray fingerprint = [] {
        const QFileInfo helper(VTLWebForeignContentRenderer::helperProgramPath());
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream << helper.absoluteFilePath() << helper.size() << helper.lastModified().toMSecsSinceEpoch() << QByteArray(qVersion())
               << QCoreApplication::applicationVersion();
        return data;
    }();
    return fingerprint;
}

QString shownValue(const QVariant& value)
{
    const QString text = value.toString();
    // Keeps error messages short: a text of 81 or more characters is shown as its first 80 and an
    // ellipsis.
    return text.size() > 80 ? text.left(80) + QStringLiteral("…") : text;
}

} // namespace

bool VTLThumbnailExporter::checkedOutputPathsAndSizes(const QVariantMap& pathsAndSizes, QList<Output>* outputs, VTLError* error)
{
    // The list is filled apart and handed over at the very end, so one refused entry leaves the
    // caller's outputs untouched. The first refusal ends the check; both pointers may be null.
    QList<Output> read;
    for (auto it = pathsAndSizes.cbegin(); it != pathsAndSizes.cend(); ++it) {
        if (!isAcceptableKey(it.key())) {
            if (error)
                *error = VTLExportMakeError(kVTLApplicationErrorExportPathsAndSizesCode,
                                            QStringLiteral("The thumbnail path \"%@\" is refused: it must be a relative path inside the export."),
                                            {shownValue(it.key())});
            return false;
        }
        // Only sizes given as strings are read; a value of another type, even a QSizeF, is refused
        // like an unreadable one.
        const std::optional<QSizeF> size =
            it.value().userType() == QMetaType::QString ? VTLSizeFromString(it.value().toString()) : std::nullopt;
        if (!size || !isAcceptableSize(*size)) {
            if (error)
                *error = VTLExportMakeError(kVTLApplicationErrorExportPathsAndSizesCode,
                                            QStringLiteral("The thumbnail size \"%@\" of \"%@\" is refused: it must be positive and not too large."),
                                            {shownValue(it.value()), shownValue(it.key())});
            return false;
        }
        read.append({it.key(), *size});
    }
    if (outputs)
        *outputs = read;
    return true;
}

// For the file name "p1", "@1x" gives "p1", "@2x" gives "p1@2x", "small/:fileName:" gives
// "small/p1" and "thumbs" gives "thumbs/p1". A base suffix "img" puts "img/" in front. The file
// extension is not included; the caller appends it.
QString VTLThumbnailExporter::relativePathForKey(const QString& key, const QString& baseSuffix, const QString& fileName)
{
    QString path;
    if (key.startsWith(QLatin1Char('@')))
        path = key == QLatin1String("@1x") ? fileName : fileName + key;
    else if (key.contains(kFileNamePlaceholder))
        path = QString(key).replace(kFileNamePlaceholder, fileName);
    else
        path = key + QLatin1Char('/') + fileName;
    return baseSuffix.isEmpty() ? path : baseSuffix + QLatin1Char('/') + path;
}

VTLThumbnailExporter::VTLThumbnailExporter(const QUrl& baseURL, int imageFormat, QList<Output> outputs)
    : m_baseURL(baseURL)
    , m_imageFormat(imageFormat)
    , m_outputs(std::move(outputs))
{
}

QString VTLThumbnailExporter::pathExtensionForImage() const
{
    return m_imageFormat == 1 ? QStringLiteral("jpg") : QStringLiteral("png");
}

QString VTLThumbnailExporter::fileTypeForImage() const
{
    return m_imageFormat == 2 ? kVTLImageTypePNG : kVTLImageTypeJPEG;
}

QList<VTLError> VTLThumbnailExporter::errors() const
{
    // Returns a copy made under the lock, because saveThumbnail may be adding errors from the
    // queue at the same moment.
    QMutexLocker guard(&m_lock);
    return m_errors;
}

void VTLThumbnailExporter::addError(const VTLError& error)
{
    QMutexLocker guard(&m_lock);
    m_errors.append(error);
}

QByteArray VTLThumbnailExporter::pageDigest(const VTLWebForeignContentPage& page, VTLExportImageCache& cache)
{
    QStringList files;
    QSet<QString> seen;
    // An empty digest tells the caller that the page's pictures must be neither looked up nor
    // kept.
    if (!collectReferencedFiles(QString::fromUtf8(page.html), page.baseURL, true, 0, &files, &seen))
        return {};
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // Pins the form in which values are written, so the bytes do not follow the default of the Qt
    // in use; the version itself counts through the fingerprint.
    stream.setVersion(QDataStream::Qt_5_15);
    stream << kThumbnailCacheVersion << thumbnailHelperFingerprint() << VTLWebForeignContentPageDigest(page) << page.size << page.scale
           << page.baseURL << page.readableRoots << int(page.mode);
    // Name and content digest go in together and in order of discovery, so changing a referenced
    // picture or style sheet gives a new key even when the page's own text is the same.
    for (const QString& file : std::as_const(files))
        stream << file << cache.sourceDigest(file);
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool VTLThumbnailExporter::saveThumbnail(const QImage& image, QUrl* url)
{
    const QString folder = QFileInfo(url->toLocalFile()).absolutePath();
    // mkpath also succeeds when the folder is a link to an existing one, so the link has to be
    // tested separately. A refusal here returns false without adding an error.
    if (!QDir().mkpath(folder) || QFileInfo(folder).isSymLink())
        return false;
    const QVariantMap options{{kVTLImageWritingOptionForcedCompressionQualityKey, kVTLThumbnailExporterCompressionQuality}};
    VTLError error;
    // The writer receives the URL by pointer; after a success the caller takes the file's path
    // from it.
    if (VTLImageWriteCGImageToFileWithExportOptimizations(image, fileTypeForImage(), options, url, &error))
        return true;
    if (error)
        addError(error);
    return false;
}

bool VTLThumbnailExporter::exportPageThumbnail(const std::shared_ptr<VTLModelObject>& page, const QString& baseSuffix,
                                               const QString& fileName, const QVariantMap& contentAttributes, FinishBlock finish)
{
    // The state of one call, shared by all its blocks and alive until the last of them is gone.
    // The lock guards the outcome, since pictures end on different threads.
    struct Call
    {
        std::atomic<int> pending{0};
        QMutex lock;
        bool written = true;
        QStringList failed;
        FinishBlock finish;
    };
    const auto call = std::make_shared<Call>();
    call->finish = std::move(finish);
    // Must run exactly once per output, and only after that output's failure has been recorded.
    // When the count reaches 0 no picture is left to change the outcome, so the finish block reads
    // it without the lock.
    auto end = [call] {
        if (--call->pending > 0)
            return;
        VTLDispatchQueue::main().async([call] {
            if (call->finish)
                call->finish(call->written, call->failed);
        });
    };
    const auto renderer = VTLPageThumbnailRenderer::create(page);
    // The extra 1 belongs to this function and is given back at its end. Two outputs start at 3,
    // so even if both fail at once the finish block waits until everything has been started, and
    // with no outputs it still runs.
    call->pending = int(m_outputs.size()) + 1;
    const QString base = QDir::cleanPath(m_baseURL.toLocalFile());
    VTLManagedDispatchQueue& queue = m_queue ? *m_queue : VTLManagedDispatchQueue::globalQueue();
    // Keeps the exporter alive until the queued blocks have saved their pictures. The exporter
    // must therefore be owned by a shared_ptr, or this call throws.
    const auto self = shared_from_this();

    // Every size shows the whole page: the page is rendered once at the largest, and the smaller
    // pictures are reduced from it (a size the largest does not cover gets a rendering of its own).
    struct Picture
    {
        QString target, relative;
        QSize pixels;
    };
    struct Rendering
    {
        QSizeF size;
        QSize pixels;
        QList<Picture> pictures;
    };
    const auto* pageObject = dynamic_cast<const VTLPage*>(page.get());
    const QSizeF pageSize = pageObject ? QSizeF(double(pageObject->width()), double(pageObject->height())) : QSizeF();
    QList<Output> largestFirst = m_outputs;
    auto pixelsOf = [&](const Output& output) { return VTLPageThumbnailRenderer::geometryForPageSize(pageSize, output.size).target; };
    // Going from the largest area down lets smaller pictures find a rendering that covers them.
    // The product is taken in 64 bits, as 50000 by 50000 would overflow an int.
    std::stable_sort(largestFirst.begin(), largestFirst.end(), [&](const Output& a, const Output& b) {
        const QSize pa = pixelsOf(a), pb = pixelsOf(b);
        return qint64(pa.width()) * pa.height() > qint64(pb.width()) * pb.height();
    });
    QList<Rendering> renderings;
    for (const Output& output : largestFirst) {
        const QString relative = relativePathForKey(output.key, baseSuffix, fileName) + QLatin1Char('.') + pathExtensionForImage();
        // Checked keys stay inside the folder; no existing link on the way is followed.
        const QString target = VTLExportTemplateResolvePathBelowRoot(base, relative);
        const QSize pixels = pixelsOf(output);
        // An output that cannot be drawn or has no usable target is reported as failed at once and
        // gives back its share of the count; the others go on.
        if (!renderer || target.isEmpty() || pixels.isEmpty()) {
            {
                QMutexLocker guard(&call->lock);
                call->written = false;
                call->failed.append(relative);
            }
            end();
            continue;
        }
        // Both sides must be covered, not just the area. After 800 by 600, a target of 400 by 300
        // joins that rendering, while 100 by 700 is taller than 600 and starts its own.
        auto covering = std::find_if(renderings.begin(), renderings.end(), [&](const Rendering& r) {
            return r.pixels.width() >= pixels.width() && r.pixels.height() >= pixels.height();
        });
        // A new rendering takes the size of its first picture, the one that later needs no
        // reduction if the image arrives at the expected size.
        if (covering == renderings.end())
            covering = renderings.insert(renderings.end(), Rendering{output.size, pixels, {}});
        covering->pictures.append({target, relative, pixels});
    }
    // Without a renderer every output has failed above and the list of renderings is empty, so the
    // loop below never touches the null pointer.
    if (renderer) {
        renderer->setContentAttributes(contentAttributes);
        renderer->setHighQualityRendering(true);
    }
    const std::shared_ptr<VTLExportImageCache> cache = m_cache && m_cache->isEnabled() ? m_cache : nullptr;
    const QString extension = pathExtensionForImage();
    const int format = m_imageFormat;
    for (const Rendering& rendering : renderings) {
        const QList<Picture> pictures = rendering.pictures;
        // Per picture: its cache key (empty: not kept) and whether it was copied from the cache.
        struct Kept
        {
            QStringList keys;
            QList<bool> copied;
        };
        // Shared by the snapshot source, which fills it, and the end of the rendering, which reads
        // it. The initial values mean "draw and do not keep", which is what holds when there is no
        // cache or no digest.
        const auto kept = std::make_shared<Kept>();
        for (int i = 0; i < pictures.size(); ++i) {
            kept->keys.append(QString());
            kept->copied.append(false);
        }
        VTLPageThumbnailRenderer::SnapshotSource source;
        // The queue is captured by reference, so it must outlive the rendering and the blocks put
        // on it.
        if (cache)
            source = [cache, kept, pictures, extension, format, &queue](const VTLWebForeignContentPage& page,
                                                                       VTLPageThumbnailRenderer::FinishBlock finish) {
                // Hashing the page's files and copying never hold the main thread.
                queue.enqueueBlock([cache, kept, pictures, extension, format, page, finish](VTLManagedDispatchQueue&) {
                    const QByteArray digest = pageDigest(page, *cache);
                    QStringList keys;
                    QList<bool> copied;
                    // With an empty digest the loop does not run and both lists stay empty;
                    // otherwise each gets one entry per picture, so the indexes agree with the
                    // pictures later.
                    for (int i = 0; !digest.isEmpty() && i < pictures.size(); ++i) {
                        const Picture& picture = pictures[i];
                        // The digest covers the page and its files; the rest of the key separates
                        // pictures of one page by pixel size, format and quality.
                        keys.append(VTLExportImageCache::keyForImage(digest, QVariantList{QStringLiteral("page-thumbnail"), picture.pixels,
                                                                                         page.size, format,
                                                                                         kVTLThumbnailExporterCompressionQuality}));
                        const QString folder = QFileInfo(picture.target).absolutePath();
                        // The folder is prepared under the same rule as in saveThumbnail, since a
                        // copy from the cache does not pass through that method.
                        copied.append(QDir().mkpath(folder) && !QFileInfo(folder).isSymLink() &&
                                      cache->copyCachedImage(keys.last(), extension, picture.target));
                    }
                    // An empty list contains no false either. Without the first test a page that
                    // cannot be kept would pass for fully copied, and no picture would be drawn.
                    const bool all = !copied.isEmpty() && !copied.contains(false);
                    // Handed over on the main thread, where the rendering's end reads them.
                    VTLDispatchQueue::main().async([kept, keys, copied, page, finish, all] {
                        // The results must be in place before finish is called below, because the
                        // rendering's end decides by them which pictures are still to be made.
                        if (!keys.isEmpty()) {
                            kept->keys = keys;
                            kept->copied = copied;
                        }
                        // When all pictures were copied, a null image does no harm, as each of
                        // them is skipped at the rendering's end. If only some were copied, the
                        // page is drawn once for the rest.
                        if (all)
                            finish(QImage());
                        else
                            VTLPageThumbnailRenderer::snapshotWithHelper(page, finish);
                    });
                });
            };
        renderer->renderAtSize(rendering.size, source, [self, call, pictures, kept, cache, end, &queue](const QImage& image) {
            // Reducing and encoding never hold the main thread.
            for (int i = 0; i < pictures.size(); ++i) {
                // The file is already in place, so only the count is left to settle.
                if (kept->copied[i]) {
                    end();
                    continue;
                }
                // The picture and its key are copied into the block, which may run after this loop
                // has ended.
                queue.enqueueBlock([self, call, image, picture = pictures[i], key = kept->keys[i], cache, end](VTLManagedDispatchQueue&) {
                    // A null image is passed through and reported as a failure below; one that
                    // already has the right size is saved without scaling, and others are brought
                    // to the picture's size.
                    const QImage sized = image.isNull() || image.size() == picture.pixels
                                             ? image
                                             : VTLImageScaleAndSharpen(image, picture.pixels.width(), picture.pixels.height(), 0);
                    QUrl url = QUrl::fromLocalFile(picture.target);
                    // The failed picture is recorded by its relative path, so the caller can tell
                    // which outputs are missing.
                    if (sized.isNull() || !self->saveThumbnail(sized, &url)) {
                        QMutexLocker guard(&call->lock);
                        call->written = false;
                        call->failed.append(picture.relative);
                    } else if (cache && !key.isEmpty()) {
                        // Only a picture that was saved reaches the cache, taken from the path the
                        // URL holds after saving. An empty key marks one that is not to be kept.
                        cache->storeImage(key, QFileInfo(url.toLocalFile()).suffix(), url.toLocalFile());
                    }
                    end();
                });
            }
        });
    }
    // Gives back this function's own share of the count; if nothing else is pending, this is the
    // call that sends the finish block.
    end();
    // The result says only that the work was started; failures are told through the finish block.
    return true;
}
