/*
 * Holds a drawable image as a bitmap, a page document or a drawing handler, and paints it at the
 * size asked for. The factories fill a Data that copies of the value share. Drawing maps the
 * wanted part from the image's point size to the representation's natural size, then paints the
 * bitmap, runs the handler or has renderDocument rasterise the part at device resolution. CGImage
 * renders the whole image at its point size instead and keeps the result for documents. Changing
 * the size swaps in a new Data, so other copies keep theirs.
 */
#include "graphics/VTLImageDrawable.h"

#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageProperties.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

#include <poppler-qt5.h>

namespace {
// PDF and PostScript are rendered from the file at each need; Bitmap and Handler work from what is
// held in memory.
enum class Kind { Bitmap, PDF, PostScript, Handler };

constexpr int kGhostscriptTimeoutMs = 60000;

// Renders a PostScript or EPS file with Ghostscript at `dpi`; EPS files are cropped to their
// bounding box. The path goes to Ghostscript as one argument, never through a shell.
QImage renderPostScript(const QString& path, double dpi)
{
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty())
        return {};
    QProcess process;
    // The PNG comes back on standard output, so -q is needed to keep Ghostscript's messages out of
    // the image data. Only the first page is rendered.
    process.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                       QStringLiteral("-dNOPAUSE"), QStringLiteral("-dEPSCrop"), QStringLiteral("-dFirstPage=1"),
                       QStringLiteral("-dLastPage=1"), QStringLiteral("-sDEVICE=pngalpha"),
                       QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
                       QStringLiteral("-r%1").arg(dpi, 0, 'f', 3), QStringLiteral("-sOutputFile=-"), QStringLiteral("-f"),
                       QFileInfo(path).absoluteFilePath()});
    // QProcess collects the output while it waits, so a picture larger than the pipe does not
    // stall Ghostscript. The calling thread is blocked meanwhile.
    if (!process.waitForFinished(kGhostscriptTimeoutMs)) {
        process.kill();
        // The second wait lets the killed process end before the QProcess is destroyed.
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // The page size comes from the file: its rendering passes the pixel limit like any image.
    QByteArray png = process.readAllStandardOutput();
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "PNG");
    return VTLImageReadWithinLimit(reader).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The %%BoundingBox of an EPS file in points; empty when it has none.
QSizeF postScriptBoundingBoxSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 64 KB are searched. A box given as "(atend)" does not match the numbers, and
    // with no other match the caller measures a rendering instead.
    const QByteArray head = file.read(64 * 1024);
    static const QRegularExpression box(QStringLiteral("%%BoundingBox:\\s*(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)\\s+(-?[\\d.]+)"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(head));
    if (!m.hasMatch())
        return {};
    // The numbers are left, bottom, right and top: "10 20 110 220" gives 100 x 200 points.
    const QSizeF s(m.captured(3).toDouble() - m.captured(1).toDouble(), m.captured(4).toDouble() - m.captured(2).toDouble());
    return s.width() > 0 && s.height() > 0 ? s : QSizeF();
}
} // namespace

// The state shared by copies of a value. After a factory or setSize has filled it, only
// cachedImage changes, which is why only that field needs the mutex.
struct VTLDrawableImage::Data
{
    Kind kind = Kind::Bitmap;
    QImage bitmap;
    QString path;
    QSizeF naturalSize;  // the representation's own size in points (pixels for bitmaps)
    // The size in points the user of the image sees; when it differs from naturalSize, drawing
    // scales between the two.
    QSizeF size;
    DrawingHandler handler;
    QMutex cacheMutex;
    QImage cachedImage;

    // The part `source` of the representation (natural coordinates, top left) rendered at `pixels`.
    QImage renderDocument(const QRectF& source, const QSize& pixels) const
    {
        if (source.isEmpty() || pixels.isEmpty() || !VTLImagePixelSizeIsWithinLimit(pixels))
            return {};
        // A point is 1/72 inch: a part 100 points wide rendered to 200 pixels needs 144 dpi. The
        // axes may differ when the image is stretched.
        const double dpiX = 72.0 * pixels.width() / source.width();
        const double dpiY = 72.0 * pixels.height() / source.height();
        if (kind == Kind::PDF) {
            // The document is opened anew for each rendering, so threads share no Poppler object,
            // but the file must still be readable at its path.
            std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(path));
            if (!doc || doc->isLocked() || doc->numPages() < 1)
                return {};
            doc->setRenderHint(Poppler::Document::Antialiasing);
            doc->setRenderHint(Poppler::Document::TextAntialiasing);
            std::unique_ptr<Poppler::Page> page(doc->page(0));
            if (!page)
                return {};
            // Poppler expects the offset in pixels of the scaled page: a part starting at 50
            // points begins at pixel 100 at 144 dpi.
            const int x = int(std::lround(source.x() * dpiX / 72.0));
            const int y = int(std::lround(source.y() * dpiY / 72.0));
            QImage image = page->renderToImage(dpiX, dpiY, x, y, pixels.width(), pixels.height());
            // Poppler paints an opaque page; a PDF image keeps its transparency where it has none.
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // Ghostscript is given one resolution for both axes. The larger is taken, so the final
        // drawing step shrinks the other axis rather than enlarging it.
        const double dpi = std::max(dpiX, dpiY);
        // Ghostscript renders the whole page at this resolution before the part is cut out.
        const double pageScale = dpi / 72.0;
        // The limit is checked again because a small part can need a huge page: 10 of 600 points
        // shown 1000 pixels wide mean a page 60000 pixels wide.
        if (!VTLImagePixelSizeIsWithinLimit(uint64_t(std::ceil(naturalSize.width() * pageScale)),
                                            uint64_t(std::ceil(naturalSize.height() * pageScale))))
            return {};
        QImage page = renderPostScript(path, dpi);
        if (page.isNull())
            return {};
        const double k = dpi / 72.0;
        // The wanted part in pixels of the rendered page.
        const QRectF region(source.x() * k, source.y() * k, source.width() * k, source.height() * k);
        QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), page, region);
        return out;
    }
};

VTLDrawableImage VTLDrawableImage::imageWithImage(const QImage& image)
{
    // A failed decoding arrives here as a null image and so becomes a null drawable.
    if (image.isNull())
        return {};
    VTLDrawableImage r;
    r.d = std::make_shared<Data>();
    r.d->kind = Kind::Bitmap;
    r.d->bitmap = image;
    r.d->naturalSize = r.d->size = QSizeF(image.width(), image.height());
    return r;
}

VTLDrawableImage VTLDrawableImage::imageWithContentsOfURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    const QString type = VTLImageGetImageUTIForURL(url);
    if (type == kVTLImageTypePDF) {
        // Opened here only to check and measure the first page; renderDocument loads the file
        // again from the stored path.
        std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(path));
        if (!doc || doc->isLocked() || doc->numPages() < 1)
            return {};
        std::unique_ptr<Poppler::Page> page(doc->page(0));
        if (!page)
            return {};
        VTLDrawableImage r;
        r.d = std::make_shared<Data>();
        r.d->kind = Kind::PDF;
        r.d->path = path;
        r.d->naturalSize = r.d->size = page->pageSizeF();
        return r;
    }
    if (type == kVTLImageTypeEPS || type == kVTLImageTypePostScript) {
        QSizeF size = postScriptBoundingBoxSize(path);
        if (size.isEmpty()) {
            // At 72 dpi one pixel is one point, so the probe's pixel size serves as the size in
            // points.
            const QImage probe = renderPostScript(path, 72);
            if (probe.isNull())
                return {};
            size = QSizeF(probe.size());
        }
        VTLDrawableImage r;
        r.d = std::make_shared<Data>();
        r.d->kind = Kind::PostScript;
        r.d->path = path;
        r.d->naturalSize = r.d->size = size;
        return r;
    }
    QImageReader reader(path);
    // The orientation stored in the file is not applied, so the bitmap keeps its stored rows and
    // columns.
    reader.setAutoTransform(false);
    return imageWithImage(VTLImageReadWithinLimit(reader));
}

// The handler is not run here. An empty size is accepted, but drawing then does nothing and
// CGImage gives a null image.
VTLDrawableImage VTLDrawableImage::imageWithSize(const QSizeF& size, DrawingHandler handler)
{
    if (!handler)
        return {};
    VTLDrawableImage r;
    r.d = std::make_shared<Data>();
    r.d->kind = Kind::Handler;
    r.d->handler = std::move(handler);
    r.d->naturalSize = r.d->size = size;
    return r;
}

QSizeF VTLDrawableImage::size() const
{
    return d ? d->size : QSizeF(0, 0);
}

void VTLDrawableImage::setSize(const QSizeF& size)
{
    // An unchanged size keeps the shared Data and with it any cached rendering.
    if (!d || d->size == size)
        return;
    // The representation is shared; the size belongs to this value.
    auto copy = std::make_shared<Data>();
    // The fields are copied one by one because a QMutex cannot be copied. The cached image is left
    // out, as it was rendered for the old size. Afterwards this value no longer compares equal to
    // its earlier copies.
    copy->kind = d->kind;
    copy->bitmap = d->bitmap;
    copy->path = d->path;
    // A handler has no size of its own and simply draws at the new one; the other kinds keep
    // theirs and are scaled.
    copy->naturalSize = d->kind == Kind::Handler ? size : d->naturalSize;
    copy->handler = d->handler;
    copy->size = size;
    d = copy;
}

bool VTLDrawableImage::isMultiRepresentation() const
{
    return d && (d->kind == Kind::PDF || d->kind == Kind::PostScript);
}

bool VTLDrawableImage::isPDF() const
{
    return d && d->kind == Kind::PDF;
}

QSize VTLDrawableImage::pixelSizeOfRepresentation1x() const
{
    if (!d)
        return QSize(0, 0);
    // For a bitmap this ignores setSize and gives the stored pixels.
    if (d->kind == Kind::Bitmap)
        return d->bitmap.size();
    return QSize(int(std::ceil(d->naturalSize.width())), int(std::ceil(d->naturalSize.height())));
}

QImage VTLDrawableImage::bitmap() const
{
    return d && d->kind == Kind::Bitmap ? d->bitmap : QImage();
}

void VTLDrawableImage::draw(QPainter& painter, const QRectF& destination, const QRectF& source, qreal fraction,
                            QPainter::CompositionMode op) const
{
    // The empty size check also keeps the divisions below from dividing by zero.
    if (!d || destination.isEmpty() || d->size.isEmpty())
        return;
    const QRectF whole(QPointF(0, 0), d->size);
    const QRectF src = source.isEmpty() ? whole : source;
    // From the image's point coordinates to the representation's own.
    const double kx = d->naturalSize.width() / d->size.width();
    // For a bitmap of 200 x 100 pixels set to 100 x 50 points both factors are 2, so the source
    // part (10, 10, 20, 20) reads pixels (20, 20, 40, 40).
    const double ky = d->naturalSize.height() / d->size.height();
    const QRectF natural(src.x() * kx, src.y() * ky, src.width() * kx, src.height() * ky);

    painter.save();
    // The fraction multiplies the opacity the painter already has, and restore() below brings the
    // old one back.
    painter.setOpacity(painter.opacity() * std::clamp(fraction, 0.0, 1.0));
    painter.setCompositionMode(op);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (d->kind) {
    case Kind::Bitmap:
        painter.drawImage(destination, d->bitmap, natural);
        break;
    case Kind::Handler: {
        // Only a whole, opaque, source-over drawing lets the handler paint directly, which keeps
        // the painter's full resolution. Otherwise its shapes would be blended one by one, and
        // overlapping ones would show through each other.
        if (natural == QRectF(QPointF(0, 0), d->naturalSize) && op == QPainter::CompositionMode_SourceOver
            && fraction >= 1.0) {
            d->handler(painter, destination);
            break;
        }
        // Partial, translucent or composited drawing goes through an intermediate bitmap.
        const QImage image = CGImage();
        // The bitmap's sides are rounded up, so the part is rescaled to its pixels: an image 10.5
        // points wide has 11 pixels, a factor of 11 / 10.5.
        painter.drawImage(destination, image,
                          QRectF(natural.x() * image.width() / d->naturalSize.width(),
                                 natural.y() * image.height() / d->naturalSize.height(),
                                 natural.width() * image.width() / d->naturalSize.width(),
                                 natural.height() * image.height() / d->naturalSize.height()));
        break;
    }
    case Kind::PDF:
    case Kind::PostScript: {
        // The painter's transform counts too: a destination 100 units wide under a scale of 2 is
        // rendered 200 pixels wide and stays sharp.
        const QRectF device = painter.transform().mapRect(destination);
        const QSize pixels(std::max(1, int(std::ceil(device.width()))), std::max(1, int(std::ceil(device.height()))));
        const QImage rendered = d->renderDocument(natural, pixels);
        if (!rendered.isNull())
            painter.drawImage(destination, rendered);
        break;
    }
    }
    painter.restore();
}

QImage VTLDrawableImage::CGImage() const
{
    if (!d)
        return {};
    // A bitmap is returned as stored, in its own format and pixel size, whatever setSize was
    // given.
    if (d->kind == Kind::Bitmap)
        return d->bitmap;
    // A handler image is drawn anew each time so that it follows its sources; documents are cached.
    const bool cache = d->kind != Kind::Handler;
    // Held during the rendering, so a second thread waits and then finds the cached document.
    // Handlers run under it as well: one that asks this same image for its CGImage would block
    // forever.
    QMutexLocker lock(&d->cacheMutex);
    if (cache && !d->cachedImage.isNull())
        return d->cachedImage;
    const QSize pixels(int(std::ceil(d->size.width())), int(std::ceil(d->size.height())));
    if (pixels.isEmpty())
        return {};
    QImage out;
    if (d->kind == Kind::Handler) {
        out = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        d->handler(p, QRectF(QPointF(0, 0), d->size));
    } else {
        out = d->renderDocument(QRectF(QPointF(0, 0), d->naturalSize), pixels);
    }
    // Labels the rendering as sRGB without changing its pixels.
    if (!out.isNull())
        out.setColorSpace(VTLImageSharedSRGBColorSpace());
    // A failed rendering stores a null image, which the check above does not count as cached, so
    // the next call tries again.
    if (cache)
        d->cachedImage = out;
    return out;
}
