// VTLThumbnailExporter: pictures of one page at a time in every size a thumbnail recipe asks for,
// rendered by the page thumbnail renderer (assets/VTLPageThumbnailRendering.h) once at the largest
// size, the smaller sizes reduced from that picture, and written as PNG or JPEG (quality 0.5)
// below a base folder.
//
// Where a size's picture goes depends on its key: "@1x" is the file name itself, any other key
// beginning with "@" is appended to the file name ("@2x" gives "p3@2x"), a key holding ":fileName:"
// is a relative path with the file name put in, any other key is a sub-folder holding the file.
// Keys and sizes come from templates: checkedOutputPathsAndSizes() refuses (1027, naming the
// value) a key that is not a plain relative path staying inside the folder, and a size that is not
// finite, positive and within the image pipeline's pixel limit. Nothing is rendered for a refused
// entry, and no picture is written through a link.
//
// The call is made on the main thread; renderings and writing run on the queue, and the finish
// callback comes on the main thread once every size is done, with NO and the files not written
// when any size failed (the others are still written).
//
// With an image cache (VTLExportImageCache), a re-export copies the pictures of pages that look
// as they did: each picture is kept under a digest of the page as it goes to the render helper
// (its HTML, base URL, size and scale), the contents of every local file the page refers to
// (style sheets followed), the helper program, and the picture's size, format and quality. A
// page whose files cannot all be named (a reference the digest cannot follow) is rendered anew.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QMutex>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QImage;
class VTLExportImageCache;
class VTLManagedDispatchQueue;
class VTLModelObject;
struct VTLWebForeignContentPage;

extern const double kVTLThumbnailExporterCompressionQuality;  // 0.5

class VTLThumbnailExporter : public std::enable_shared_from_this<VTLThumbnailExporter>
{
public:
    // (every size written, the files that were not, relative to the base folder)
    using FinishBlock = std::function<void(bool written, const QStringList& failedFiles)>;

    struct Output
    {
        QString key;
        QSizeF size;
    };
    // The entries of a template's paths-and-sizes dictionary, in its order; NO with a 1027 error
    // naming the first refused key or size.
    static bool checkedOutputPathsAndSizes(const QVariantMap& pathsAndSizes, QList<Output>* outputs, VTLError* error);
    // The picture's path below the base folder for a (checked) key, without its extension.
    static QString relativePathForKey(const QString& key, const QString& baseSuffix, const QString& fileName);

    // `outputs` checked as above; `imageFormat` 1 = JPEG, 2 = PNG.
    VTLThumbnailExporter(const QUrl& baseURL, int imageFormat, QList<Output> outputs);

    QUrl baseURL() const { return m_baseURL; }
    int imageFormat() const { return m_imageFormat; }
    // The queue the pictures are encoded on; the global managed queue unless set. Held weakly by
    // the caller's keeping it alive for the exports.
    void setManagedDispatchQueue(VTLManagedDispatchQueue* queue) { m_queue = queue; }
    // Pictures of earlier exports; none (every page rendered) unless set.
    void setImageCache(std::shared_ptr<VTLExportImageCache> cache) { m_cache = std::move(cache); }

    // The digest a page's pictures are kept under (see above); empty when the page refers to
    // something it cannot follow: a script, another scheme than file and data, an escape it does
    // not read, or more files than it follows. Any thread.
    static QByteArray pageDigest(const VTLWebForeignContentPage& page, VTLExportImageCache& cache);

    // "jpg" for JPEG, "png" otherwise; the file type identifier likewise (PNG only for format 2).
    QString pathExtensionForImage() const;
    QString fileTypeForImage() const;

    // Renders `page` at every size and writes the pictures below baseURL / baseSuffix. Always YES;
    // the result comes through `finish` on the main thread.
    bool exportPageThumbnail(const std::shared_ptr<VTLModelObject>& page, const QString& baseSuffix, const QString& fileName,
                             const QVariantMap& contentAttributes, FinishBlock finish);
    // Writes one picture to `url` (its extension may be corrected); NO, with the error gathered
    // when there is one, when nothing was written.
    bool saveThumbnail(const QImage& image, QUrl* url);

    QList<VTLError> errors() const;
    void addError(const VTLError& error);

private:
    QUrl m_baseURL;
    int m_imageFormat = 1;
    QList<Output> m_outputs;
    VTLManagedDispatchQueue* m_queue = nullptr;
    std::shared_ptr<VTLExportImageCache> m_cache;
    mutable QMutex m_lock;
    QList<VTLError> m_errors;
};
