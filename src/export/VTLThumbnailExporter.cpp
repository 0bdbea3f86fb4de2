#include "export/VTLThumbnailExporter.h"

#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLPage.h"
#include "export/VTLExportTemplate.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLImageWriting.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLKeyValueFormats.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>

const double kVTLThumbnailExporterCompressionQuality = 0.5;

namespace {

const QString kFileNamePlaceholder = QStringLiteral(":fileName:");
constexpr int kThumbnailKeyMaximumLength = 512;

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
    QString path = key;
    path.replace(kFileNamePlaceholder, QStringLiteral("f"));
    return !path.endsWith(QLatin1Char('/')) && VTLExportTemplateIsSafeRelativePath(path);
}

bool isAcceptableSize(const QSizeF& size)
{
    const double w = std::ceil(size.width()), h = std::ceil(size.height());
    return std::isfinite(w) && std::isfinite(h) && size.width() > 0 && size.height() > 0 && w < 1e9 && h < 1e9 &&
           VTLImagePixelSizeIsWithinLimit(uint64_t(w), uint64_t(h));
}

QString shownValue(const QVariant& value)
{
    const QString text = value.toString();
    return text.size() > 80 ? text.left(80) + QStringLiteral("…") : text;
}

} // namespace

bool VTLThumbnailExporter::checkedOutputPathsAndSizes(const QVariantMap& pathsAndSizes, QList<Output>* outputs, VTLError* error)
{
    QList<Output> read;
    for (auto it = pathsAndSizes.cbegin(); it != pathsAndSizes.cend(); ++it) {
        if (!isAcceptableKey(it.key())) {
            if (error)
                *error = VTLExportMakeError(kVTLApplicationErrorExportPathsAndSizesCode,
                                            QStringLiteral("The thumbnail path \"%@\" is refused: it must be a relative path inside the export."),
                                            {shownValue(it.key())});
            return false;
        }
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
    QMutexLocker guard(&m_lock);
    return m_errors;
}

void VTLThumbnailExporter::addError(const VTLError& error)
{
    QMutexLocker guard(&m_lock);
    m_errors.append(error);
}

bool VTLThumbnailExporter::saveThumbnail(const QImage& image, QUrl* url)
{
    const QString folder = QFileInfo(url->toLocalFile()).absolutePath();
    if (!QDir().mkpath(folder) || QFileInfo(folder).isSymLink())
        return false;
    const QVariantMap options{{kVTLImageWritingOptionForcedCompressionQualityKey, kVTLThumbnailExporterCompressionQuality}};
    VTLError error;
    if (VTLImageWriteCGImageToFileWithExportOptimizations(image, fileTypeForImage(), options, url, &error))
        return true;
    if (error)
        addError(error);
    return false;
}

bool VTLThumbnailExporter::exportPageThumbnail(const std::shared_ptr<VTLModelObject>& page, const QString& baseSuffix,
                                               const QString& fileName, const QVariantMap& contentAttributes, FinishBlock finish)
{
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
    auto end = [call] {
        if (--call->pending > 0)
            return;
        VTLDispatchQueue::main().async([call] {
            if (call->finish)
                call->finish(call->written, call->failed);
        });
    };
    const auto renderer = VTLPageThumbnailRenderer::create(page);
    call->pending = int(m_outputs.size()) + 1;
    const QString base = QDir::cleanPath(m_baseURL.toLocalFile());
    VTLManagedDispatchQueue& queue = m_queue ? *m_queue : VTLManagedDispatchQueue::globalQueue();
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
        if (!renderer || target.isEmpty() || pixels.isEmpty()) {
            {
                QMutexLocker guard(&call->lock);
                call->written = false;
                call->failed.append(relative);
            }
            end();
            continue;
        }
        auto covering = std::find_if(renderings.begin(), renderings.end(), [&](const Rendering& r) {
            return r.pixels.width() >= pixels.width() && r.pixels.height() >= pixels.height();
        });
        if (covering == renderings.end())
            covering = renderings.insert(renderings.end(), Rendering{output.size, pixels, {}});
        covering->pictures.append({target, relative, pixels});
    }
    if (renderer) {
        renderer->setContentAttributes(contentAttributes);
        renderer->setHighQualityRendering(true);
    }
    for (const Rendering& rendering : renderings) {
        const QList<Picture> pictures = rendering.pictures;
        renderer->renderAtSize(rendering.size, queue, [self, call, pictures, end, &queue](const QImage& image) {
            // Reducing and encoding never hold the main thread.
            for (const Picture& picture : pictures)
                queue.enqueueBlock([self, call, image, picture, end](VTLManagedDispatchQueue&) {
                    const QImage sized = image.isNull() || image.size() == picture.pixels
                                             ? image
                                             : VTLImageScaleAndSharpen(image, picture.pixels.width(), picture.pixels.height(), 0);
                    QUrl url = QUrl::fromLocalFile(picture.target);
                    if (sized.isNull() || !self->saveThumbnail(sized, &url)) {
                        QMutexLocker guard(&call->lock);
                        call->written = false;
                        call->failed.append(picture.relative);
                    }
                    end();
                });
        });
    }
    end();
    return true;
}
